#!/usr/bin/env node
'use strict';
// unwoff2 FONT... : converts each font, by default beside its input: a WOFF2
// or WOFF file is decoded to the TrueType or OpenType font or collection it holds
// (.ttf, .otf or .ttc, from what the output turned out to be), and a
// TrueType or OpenType font or collection (by its first four bytes) is
// encoded to WOFF2; --to names the format to make whatever the input looks
// like. The output's name is the input's with a known font extension
// replaced (or the new one appended), in the input's directory or in
// --out-dir's.
//
// An output file appears whole or not at all: the font goes to a temporary
// file in the output's own directory (so that the rename cannot cross file
// systems) and is renamed into place once it is written and flushed; a
// temporary file that a killed run left there is removed the next time the
// same output is written. An output that is a FIFO or a device is written
// into as it is. A failed input is reported and the others are still
// processed. Several inputs are converted at once, on libuv's thread pool
// (decodeAsync, encodeAsync); their messages come out in the order of the
// inputs all the same. On a terminal, each finished file gets a line and
// work that takes longer than a second a progress line.
//
// unwoff2 --info FONT... prints what each file holds (inspect), a short
// table or, with --json, one JSON line per file; unwoff2 --check FONT...
// prints each file's problems (validate) and exits 1 when any file is
// invalid. --metadata FILE.xml and --private FILE give the extended
// metadata and private data blocks of the fonts encoded.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const crypto = require('node:crypto');
const os = require('node:os');
const tty = require('node:tty');
const util = require('node:util');

// The formats that --to names: what makes an input's output in the format
// (through the package's asynchronous calls, so that -j inputs run at
// once), the output's extension (from the output's bytes where they decide
// it) and the word for the work in the progress line. Adding a format is
// one entry here.
const FORMATS = {
  woff2: {
    verb: 'encoding',
    convert: async (api, bytes, opts) => api.encodeAsync(await fontOf(api, bytes, opts), encodeOptions(opts)),
    extension: () => '.woff2',
  },
  woff: {
    verb: 'encoding',
    convert: async (api, bytes, opts) => api.encodeAsync(await fontOf(api, bytes, opts), encodeOptions(opts, 'woff')),
    extension: () => '.woff',
  },
  sfnt: {
    verb: 'decoding',
    convert: (api, bytes, opts) => api.decodeAsync(bytes, decodeOptions(opts)),
    extension: sfntExtension,
  },
};
const FORMAT_NAMES = Object.keys(FORMATS).join(', ');

// The extensions that an output's name replaces, rather than appends to.
const FONT_EXTENSION = /\.(?:woff2|woff|ttf|otf|ttc|otc)$/i;

const USAGE = 'usage: unwoff2 [-fq] [-j N] [-o OUT | -d DIR] [--to FORMAT] [--max-size BYTES] [--quality N] FONT...\n' +
  '       unwoff2 --info | --check [--json] [-q] [-j N] [--max-metadata BYTES] FONT...';

const HELP = `${USAGE}

Decodes WOFF2 and WOFF web fonts back into TrueType (.ttf), OpenType (.otf) fonts
and TrueType collections (.ttc), and encodes TrueType and OpenType fonts
and collections (those starting with 00 01 00 00, 'true', 'OTTO' or
'ttcf') to WOFF2. Each output is written beside its input, or into DIR: a
final .woff2, .woff, .ttf, .otf, .ttc or .otc is replaced by the output's
extension, any other name gets it appended. A name that would be the
input's own is refused.

  --to FORMAT       make FORMAT whatever the input looks like: ${FORMAT_NAMES}
                    (sfnt: a TrueType or OpenType font or collection)
  -o, --output OUT  write the one input's output to OUT ('-': standard output)
  -d, --out-dir DIR write the outputs into DIR (made if missing)
  --quality N       quality of the fonts encoded, 0 to 11 (WOFF2: Brotli's,
                    default 11; WOFF: default 10, 11 the smallest)
  -f, --force       replace existing files, keeping their mode and owner
                    (through a symlink: the file it points to, keeping the
                    link); write to a terminal
  -j, --jobs N      convert up to N inputs at once (default: the number of
                    CPUs, ${os.availableParallelism()} here); messages keep the inputs' order
  --max-size BYTES  refuse any font that would decode to more than BYTES
  --metadata XML    the extended metadata (a file of XML) of the fonts encoded
  --private FILE    the private data block (a file's bytes) of the fonts encoded
  --info            print what each file holds (format, flavor, header fields,
                    tables, fonts) instead of converting it
  --check           print each file's problems (every requirement of the WOFF2
                    or WOFF format) instead of converting it; exit 1 when any
                    is invalid
  --json            with --info or --check: one JSON line per file
  --max-metadata BYTES
                    with --info or --check: read metadata blocks of up to
                    BYTES decompressed (default 1048576)
  -q, --quiet       print only failures (on a terminal, a line for each
                    file written and a progress line are printed otherwise)
  -h, --help        print this help and exit
  -V, --version     print the version and exit
  --                end of options

FONT '-' reads standard input; its output goes to standard output unless -o
says otherwise. An OUT that is a FIFO or a device (/dev/stdout, >(cmd)) is
written into, without --force (a terminal only with it); a directory is
refused. A reader that closes the pipe early ends the run quietly, with
status 141 (as SIGPIPE would). Exit status: 0 when every input was
converted and written, 1 when any failed (a closed standard output
included), 2 for a usage error. With --info, 1 when a file cannot be read
or inspected; with --check, 1 when a file is invalid or cannot be read.
`;

class UsageError extends Error {}

const JOBS_NEEDED = 'option -j/--jobs needs a whole number of at least 1';

const OPTIONS = {
  to: { type: 'string' },
  output: { type: 'string', short: 'o' },
  'out-dir': { type: 'string', short: 'd' },
  quality: { type: 'string' },
  force: { type: 'boolean', short: 'f' },
  jobs: { type: 'string', short: 'j' },
  'max-size': { type: 'string' },
  'max-metadata': { type: 'string' },
  quiet: { type: 'boolean', short: 'q' },
  metadata: { type: 'string' },
  private: { type: 'string' },
  info: { type: 'boolean' },
  check: { type: 'boolean' },
  json: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean', short: 'V' },
};

// What the value of each option that takes one must be, for the message
// of one given without it.
const VALUE_NEEDED = {
  to: `one of ${FORMAT_NAMES}`,
  output: 'a file name',
  'out-dir': 'a directory name',
  quality: 'a number from 0 to 11',
  'max-size': 'a number of bytes',
  'max-metadata': 'a number of bytes',
  metadata: 'a file of XML',
  private: 'a file name',
};

function parseArgs(argv) {
  let parsed;
  try {
    parsed = util.parseArgs({ args: argv, options: OPTIONS, allowPositionals: true, strict: true, tokens: true });
  } catch (err) {
    if (err.code === 'ERR_PARSE_ARGS_UNKNOWN_OPTION') {
      // node:util names the option in quotes; its own texts are long.
      throw new UsageError(`unknown option ${String(err.message).match(/'(-[^',]*)/)?.[1] ?? ''}`);
    }
    if (err.code === 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE') {
      // "Option '-o, --output <value>' argument missing", "Option '-o'
      // argument is ambiguous. ...", "Option '-f, --force' does not take
      // an argument": the option is the first one named.
      const m = /^Option '(?:-(\w)(?:, |'))?(?:--([\w-]+))?/.exec(String(err.message));
      const short = m?.[1];
      const long = m?.[2] ?? Object.keys(OPTIONS).find((name) => short !== undefined && OPTIONS[name].short === short);
      if (long === undefined) throw new UsageError(err.message);
      if (OPTIONS[long].type === 'boolean') throw new UsageError(`option --${long} takes no value`);
      if (long === 'jobs') throw new UsageError(JOBS_NEEDED);
      const given = argv.findLast((a) => a === `--${long}` || (short !== undefined && a === `-${short}`)) ?? `--${long}`;
      throw new UsageError(`option ${given} needs ${VALUE_NEEDED[long] ?? 'a value'}`);
    }
    throw new UsageError(err.message);
  }
  const rawName = (name) => parsed.tokens.filter((t) => t.kind === 'option' && t.name === name).pop().rawName;
  for (const name of ['output', 'out-dir']) {
    const given = parsed.tokens.filter((t) => t.kind === 'option' && t.name === name);
    for (const t of given) {
      if (t.value === '') throw new UsageError(`option ${t.rawName} needs ${VALUE_NEEDED[name]}`);
    }
    const flags = name === 'output' ? '-o/--output' : '-d/--out-dir';
    if (given.length > 1) throw new UsageError(`only one ${flags} may be given`);
  }
  const { values } = parsed;
  if (values.output !== undefined && values['out-dir'] !== undefined) {
    throw new UsageError('-o/--output and -d/--out-dir do not go together');
  }
  if (values.to !== undefined && !Object.hasOwn(FORMATS, values.to)) {
    throw new UsageError(`option --to needs one of ${FORMAT_NAMES}, not '${values.to}'`);
  }
  // --max-size and --max-metadata: a positive whole number of bytes.
  const bytesOption = (name) => {
    const value = values[name];
    if (value === undefined) return undefined;
    const n = /^[0-9]+$/.test(value) ? Number(value) : NaN;
    if (!Number.isSafeInteger(n) || n < 1) {
      throw new UsageError(`option --${name} needs a positive whole number of bytes, not '${value}'`);
    }
    return n;
  };
  const maxSize = bytesOption('max-size');
  const maxMetadata = bytesOption('max-metadata');
  let quality;
  if (values.quality !== undefined) {
    if (!/^(?:[0-9]|1[01])$/.test(values.quality)) {
      throw new UsageError(`option ${rawName('quality')} needs a number from 0 to 11, not '${values.quality}'`);
    }
    quality = Number(values.quality);
  }
  if (values.jobs !== undefined && !/^[1-9][0-9]*$/.test(values.jobs)) throw new UsageError(JOBS_NEEDED);
  for (const name of ['metadata', 'private']) {
    if (values[name] === '') throw new UsageError(`option --${name} needs ${VALUE_NEEDED[name]}`);
  }
  // --info and --check read their inputs and write nothing but what they
  // print: no option of converting goes with them.
  const mode = values.info === true ? 'info' : values.check === true ? 'check' : 'convert';
  if (values.info === true && values.check === true) throw new UsageError('--info and --check do not go together');
  if (mode !== 'convert') {
    const converting = parsed.tokens.find((t) => t.kind === 'option' &&
      ['to', 'output', 'out-dir', 'quality', 'force', 'max-size', 'metadata', 'private'].includes(t.name));
    if (converting) throw new UsageError(`${converting.rawName} does not go with --${mode}`);
  } else if (values.json === true) {
    throw new UsageError('--json goes with --info or --check');
  } else if (maxMetadata !== undefined) {
    throw new UsageError('--max-metadata goes with --info or --check');
  }
  if (values.to === 'sfnt' && (values.metadata !== undefined || values.private !== undefined)) {
    throw new UsageError('--metadata and --private are for fonts that are encoded, not with --to sfnt');
  }
  const opts = {
    mode,
    json: values.json === true,
    metadataFile: values.metadata,
    privateFile: values.private,
    inputs: parsed.positionals,
    to: values.to,
    output: values.output,
    outDir: values['out-dir'],
    maxSize,
    maxMetadata,
    force: values.force === true,
    quiet: values.quiet === true,
    jobs: values.jobs === undefined ? os.availableParallelism() : Number(values.jobs),
    help: values.help === true,
    version: values.version === true,
    quality,
  };
  if (opts.help || opts.version) return opts;
  if (opts.inputs.length === 0) throw new UsageError('no input files');
  if (opts.output !== undefined && opts.inputs.length > 1) {
    throw new UsageError('-o/--output takes a single input file');
  }
  return opts;
}

// The extension that a decoded font's first four bytes call for.
function sfntExtension(font) {
  const signature = font.subarray(0, 4).toString('latin1');
  if (signature === '\x00\x01\x00\x00' || signature === 'true') return '.ttf';
  if (signature === 'OTTO') return '.otf';
  if (signature === 'ttcf') return '.ttc';
  throw new Error(`decoded font has an unknown signature ${font.subarray(0, 4).toString('hex')}`);
}

// Whether the input is a font or collection to encode, by its first four
// bytes; anything else is taken for a web font, to decode.
function isSfnt(bytes) {
  const signature = bytes.subarray(0, 4).toString('latin1');
  return ['\x00\x01\x00\x00', 'true', 'OTTO', 'ttcf'].includes(signature);
}

// The format to make of an input that --to does not name: a font or
// collection becomes WOFF2, anything else is decoded.
function defaultFormat(bytes) {
  return isSfnt(bytes) ? 'woff2' : 'sfnt';
}

// inspect's and validate's options: --max-metadata.
function readOptions(opts) {
  return opts.maxMetadata === undefined ? undefined : { maxMetadataLength: opts.maxMetadata };
}

function decodeOptions(opts) {
  return opts.maxSize === undefined ? undefined : { maxOutputLength: opts.maxSize };
}

// encode's options: the quality, and --metadata and --private.
function encodeOptions(opts, format) {
  return { format, quality: opts.quality, metadata: opts.metadata, privateData: opts.privateData };
}

// The font to encode: the input itself, or, for a web font that --to
// woff or --to woff2 is to make over (a WOFF2 file to WOFF, a WOFF file to
// WOFF2), the font it holds.
async function fontOf(api, bytes, opts) {
  return isSfnt(bytes) ? bytes : api.decodeAsync(bytes, decodeOptions(opts));
}

// The output's name for `input`: its base name with a known font extension
// replaced, or the extension appended, in --out-dir or beside the input.
function outputPathFor(input, extension, outDir) {
  const base = path.basename(input);
  const known = FONT_EXTENSION.exec(base);
  const name = (known ? base.slice(0, base.length - known[0].length) : base) + extension;
  if (outDir !== undefined) return path.join(outDir, name);
  // The input's own spelling of its directory, for the messages.
  return input.slice(0, input.length - base.length) + name;
}

// Whether two names are one file: the same path, or the same file through
// links.
async function sameFile(a, b) {
  if (path.resolve(a) === path.resolve(b)) return true;
  try {
    const [x, y] = await Promise.all([fsp.stat(a), fsp.stat(b)]);
    return x.dev === y.dev && x.ino === y.ino;
  } catch {
    return false;
  }
}

// A file system error's text without Node.js's "ENOENT: " prefix and its
// ", open 'name'" suffix, which would repeat what the line already says.
function describe(err) {
  if (typeof err.code === 'string' && typeof err.syscall === 'string') {
    const m = /^[A-Z0-9_]+: (.*?)(?:, \w+(?: '.*')?)?$/s.exec(err.message);
    if (m) return m[1];
  }
  return err.message;
}

class InputFailure extends Error {}

// The reader of standard output or of a FIFO closed it: the run ends
// quietly, as a command that SIGPIPE ends does.
class BrokenPipe extends Error {}
const BROKEN_PIPE_STATUS = 128 + os.constants.signals.SIGPIPE;

// A failure to write `what`, as the error that ends the input.
function writeFailure(what, err) {
  if (err.code === 'EPIPE') return new BrokenPipe();
  return new InputFailure(`cannot write ${what}: ${describe(err)}`);
}

// Standard input is read once; a second '-' finds it at its end, empty.
let stdinRead = null;
async function readStdin() {
  if (stdinRead !== null) {
    await stdinRead;
    return Buffer.alloc(0);
  }
  stdinRead = (async () => {
    const chunks = [];
    for await (const chunk of process.stdin) chunks.push(chunk);
    return Buffer.concat(chunks);
  })();
  return stdinRead;
}

// Whether standard output was closed when the process started. Node.js
// opens /dev/null for reading and writing in the place of a closed standard
// stream, where a shell's `>/dev/null` opens it for writing only; Linux
// shows the mode in /proc. Elsewhere it cannot be told, and is not.
const O_ACCMODE = 3; // Linux's mask of the access mode in a file's flags

function standardOutputWasClosed() {
  if (process.platform !== 'linux') return false;
  try {
    const stats = fs.fstatSync(1);
    if (!stats.isCharacterDevice() || stats.rdev !== fs.statSync('/dev/null').rdev) return false;
    const flags = /^flags:\s+([0-7]+)$/m.exec(fs.readFileSync('/proc/self/fdinfo/1', 'utf8'));
    return flags !== null && (parseInt(flags[1], 8) & O_ACCMODE) === fs.constants.O_RDWR;
  } catch {
    return false;
  }
}

let stdoutErrorsHeard = false;

async function writeStdout(font, force) {
  if (standardOutputWasClosed()) throw new InputFailure('cannot write to standard output: it is closed');
  if (process.stdout.isTTY && !force) {
    throw new InputFailure('not writing a binary font to a terminal (use -o FILE, or --force)');
  }
  // The write's callback reports the failure; the stream's error event
  // would otherwise end the process before the line is printed. Other
  // listeners may come and go (worker threads' output is piped into the
  // stream), so this one is always there.
  if (!stdoutErrorsHeard) {
    process.stdout.on('error', () => {});
    stdoutErrorsHeard = true;
  }
  await new Promise((resolve, reject) => {
    process.stdout.write(font, (err) => (err ? reject(writeFailure('to standard output', err)) : resolve()));
  });
}

// The temporary files being written, so that an interrupt can remove them.
const pendingTemps = new Set();

// Where the font for `file` goes, from what is at that name now: nothing or
// a regular file (replaced through a temporary file and a rename), a symlink
// to a regular file (the file it points to is replaced, the link kept), or
// anything else that is not a directory: a FIFO, a device, a terminal, which
// are opened and written into, since writing into them overwrites nothing.
async function writeFileWhole(file, font, force) {
  let stats = null;
  try {
    stats = await fsp.lstat(file);
  } catch (err) {
    if (err.code !== 'ENOENT') throw new InputFailure(`cannot write ${file}: ${describe(err)}`);
  }
  let target = file;
  if (stats !== null && stats.isSymbolicLink()) {
    // What the link leads to, as the kernel follows it (which also goes
    // through /dev/stdout and /dev/fd/N to the pipe or terminal there).
    try {
      stats = await fsp.stat(file);
      if (stats.isFile() && force) target = await fsp.realpath(file);
    } catch (err) {
      if (err.code === 'ENOENT') throw new InputFailure(`${file} is a symlink to nothing (not writing through it)`);
      throw new InputFailure(`cannot write ${file}: ${describe(err)}`);
    }
  }
  if (stats !== null && stats.isDirectory()) throw new InputFailure(`cannot write ${file}: is a directory`);
  if (stats !== null && !stats.isFile()) return writeInto(file, font, force);
  if (stats !== null && !force) throw new InputFailure(`${file} already exists (use --force to overwrite)`);
  return replaceWhole(file, target, font, stats);
}

// Writes into what is already open for writing at `file` (a FIFO, a device):
// no temporary file, no rename, and no O_CREAT, so that a name that is gone
// by now is not made into a regular file. Opening a FIFO waits for its
// reader, on a thread of libuv's pool; a signal ends the process all the
// same (endBySignal).
async function writeInto(file, font, force) {
  let handle;
  try {
    handle = await fsp.open(file, fs.constants.O_WRONLY | fs.constants.O_NOCTTY);
  } catch (err) {
    throw new InputFailure(`cannot write ${file}: ${describe(err)}`);
  }
  try {
    if (!force && tty.isatty(handle.fd)) {
      throw new InputFailure(`not writing a binary font to the terminal ${file} (use --force)`);
    }
    await handle.writeFile(font);
  } catch (err) {
    if (err instanceof InputFailure) throw err;
    throw writeFailure(file, err);
  } finally {
    await handle.close().catch(() => {});
  }
}

// The temporary file's name for `target`: .NAME.PID-RANDOM.tmp, so that a
// later run can tell whose it was.
function temporaryName(target) {
  return path.join(path.dirname(target), `.${path.basename(target)}.${process.pid}-${crypto.randomBytes(4).toString('hex')}.tmp`);
}

const TEMPORARY_NAME = /^\.(.+)\.([1-9][0-9]*)-[0-9a-f]{8}\.tmp$/;

// Each directory's temporary files that processes which no longer exist
// left, by the name of the output they were for; a directory is read once
// a run, the first time an output goes there.
const staleTemps = new Map();

function processExists(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return err.code !== 'ESRCH';
  }
}

function staleTempsIn(dir) {
  if (!staleTemps.has(dir)) {
    staleTemps.set(dir, (async () => {
      const byTarget = new Map();
      let names = [];
      try {
        names = await fsp.readdir(dir);
      } catch {
        // nothing to clean where nothing can be read
      }
      for (const name of names) {
        const m = TEMPORARY_NAME.exec(name);
        if (m === null || Number(m[2]) === process.pid || processExists(Number(m[2]))) continue;
        if (!byTarget.has(m[1])) byTarget.set(m[1], []);
        byTarget.get(m[1]).push(path.join(dir, name));
      }
      return byTarget;
    })());
  }
  return staleTemps.get(dir);
}

// Removes what killed runs left beside `target`: only regular files, so
// that nothing else that happens to have such a name goes.
async function removeStaleTemps(target) {
  const byTarget = await staleTempsIn(path.dirname(target));
  for (const temp of byTarget.get(path.basename(target)) ?? []) {
    try {
      if ((await fsp.lstat(temp)).isFile()) await fsp.rm(temp, { force: true });
    } catch {
      // gone already, or not ours to remove
    }
  }
  byTarget.delete(path.basename(target));
}

// Puts the font at `target` whole or not at all: written to a temporary
// file beside it (so that the rename cannot cross file systems), flushed,
// then renamed over the file that `replaced` describes (--force), or linked
// to its name when that is free. A replaced file's owner and mode go to the
// temporary file before the font does, so that a private file's font is
// never readable by others. `file` is the name the user gave, for the
// messages.
async function replaceWhole(file, target, font, replaced) {
  await removeStaleTemps(target);
  const temp = temporaryName(target);
  let handle;
  try {
    handle = await fsp.open(temp, 'wx', replaced === null ? 0o666 : 0o600);
  } catch (err) {
    throw new InputFailure(`cannot write ${file}: ${describe(err)}`);
  }
  pendingTemps.add(temp);
  try {
    try {
      if (replaced !== null) await keepOwnerAndMode(handle, replaced);
      await handle.writeFile(font);
      await handle.sync();
    } finally {
      await handle.close();
    }
    if (replaced !== null) {
      await fsp.rename(temp, target);
    } else {
      await placeWithoutOverwrite(temp, target);
    }
  } catch (err) {
    await fsp.rm(temp, { force: true }).catch(() => {});
    if (err instanceof InputFailure) throw err;
    throw new InputFailure(`cannot write ${file}: ${describe(err)}`);
  } finally {
    pendingTemps.delete(temp);
  }
}

// The owner first, since a change of owner clears the set-user-ID and
// set-group-ID bits; as much of it as the user may give (the group alone,
// one the user belongs to, when the owner is someone else).
async function keepOwnerAndMode(handle, replaced) {
  const now = await handle.stat();
  if (now.uid !== replaced.uid || now.gid !== replaced.gid) {
    await handle.chown(replaced.uid, replaced.gid).catch(() => handle.chown(now.uid, replaced.gid)).catch(() => {});
  }
  await handle.chmod(replaced.mode & 0o7777);
}

// A hard link refuses an existing name atomically, which closes the gap
// between the existence check and the rename; file systems without hard
// links fall back to the rename.
async function placeWithoutOverwrite(temp, file) {
  try {
    await fsp.link(temp, file);
  } catch (err) {
    if (err.code === 'EEXIST') throw new InputFailure(`${file} already exists (use --force to overwrite)`);
    if (!['EPERM', 'ENOTSUP', 'EOPNOTSUPP', 'ENOSYS', 'EXDEV'].includes(err.code)) throw err;
    if (fs.existsSync(file)) throw new InputFailure(`${file} already exists (use --force to overwrite)`);
    await fsp.rename(temp, file);
    return;
  }
  // The font is in place; a leftover second name is not worth a failure.
  await fsp.rm(temp, { force: true }).catch(() => {});
}

// --metadata and --private: the XML (a string; encode holds it to the
// metadata checks) and the bytes, read once before any input. A failure to
// read is the run's, as a usage error's would be. XML that is not UTF-8
// fails each input encoded, as encode's refusal does: a string cannot
// carry the bytes that are wrong, and a decoding that replaced them would
// put other text into the font.
async function readBlocks(opts) {
  let xml;
  try {
    if (opts.metadataFile !== undefined) xml = await fsp.readFile(opts.metadataFile);
  } catch (err) {
    throw new InputFailure(`cannot read the metadata ${opts.metadataFile}: ${describe(err)}`);
  }
  if (xml !== undefined) {
    try {
      opts.metadata = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(xml);
    } catch {
      opts.metadataFailure = `${opts.metadataFile}: not valid extended metadata (Metadata is not valid UTF-8)`;
    }
  }
  try {
    if (opts.privateFile !== undefined) opts.privateData = await fsp.readFile(opts.privateFile);
  } catch (err) {
    throw new InputFailure(`cannot read the private data ${opts.privateFile}: ${describe(err)}`);
  }
}

// The failure of a conversion as the line shows it: encode's refusal of
// the metadata names the file it came from and the problem.
function conversionFailure(err, opts) {
  const metadata = /is not valid extended metadata \((.*)\)\. Received /s.exec(err.message);
  if (err.code === 'ERR_INVALID_ARG_VALUE' && metadata) {
    return new InputFailure(`${opts.metadataFile}: not valid extended metadata (${metadata[1]})`);
  }
  return new InputFailure(err.message);
}

// --out-dir, made once, the first time an output goes there.
let outDirMade = null;
function makeOutDir(dir) {
  outDirMade ??= fsp.mkdir(dir, { recursive: true }).then(
    () => null,
    (err) => `cannot make the directory ${dir}: ${describe(err)}`,
  );
  return outDirMade;
}

// Converts one input and writes its output; returns what the line for a
// finished file shows. `progress` hears when the work starts.
async function convert(input, opts, api, progress) {
  let bytes;
  try {
    bytes = input === '-' ? await readStdin() : await fsp.readFile(input);
  } catch (err) {
    throw new InputFailure(`cannot read: ${describe(err)}`);
  }
  const format = FORMATS[opts.to ?? defaultFormat(bytes)];
  if (format === FORMATS.sfnt && (opts.metadataFile !== undefined || opts.privateFile !== undefined)) {
    throw new InputFailure('is decoded, and --metadata and --private are for fonts that are encoded');
  }
  if (opts.metadataFailure !== undefined) throw new InputFailure(opts.metadataFailure);
  progress(format.verb, bytes.length);
  let output;
  try {
    output = await format.convert(api, bytes, opts);
  } catch (err) {
    throw conversionFailure(err, opts);
  }
  let target = opts.output;
  if (target === undefined && input === '-') target = '-';
  if (target === undefined) {
    target = outputPathFor(input, format.extension(output), opts.outDir);
    if (await sameFile(target, input)) {
      throw new InputFailure(`the output ${target} would be the input itself (name another with -o or --out-dir)`);
    }
    if (opts.outDir !== undefined) {
      const failure = await makeOutDir(opts.outDir);
      if (failure !== null) throw new InputFailure(failure);
    }
  }
  if (target === '-') {
    await writeStdout(output, opts.force);
  } else {
    await writeFileWhole(target, output, opts.force);
  }
  return { target: target === '-' ? 'standard output' : target, from: bytes.length, to: output.length };
}

// --- --info and --check ----------------------------------------------------

// A tag as it reads: its four characters in quotes where they are
// printable, else its bytes in hexadecimal (TrueType's 00 01 00 00).
function tagText(tag) {
  if (/^[\x20-\x7e]{4}$/.test(tag)) return `'${tag}'`;
  return Buffer.from(tag, 'latin1').toString('hex').replace(/(..)(?!$)/g, '$1 ');
}

// Text from a file (a table's tag, a problem's message, which may quote
// one) as it may go to a terminal: a control character, which could move
// the cursor or recolour the screen, as its \xHH escape.
function printable(text) {
  return text.replace(/[\x00-\x1f\x7f-\x9f]/g, (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
}

const FLAVOR_NAMES = { '\x00\x01\x00\x00': 'TrueType', true: 'TrueType', OTTO: 'CFF', ttcf: 'collection' };

// A header and rows of columns, two spaces apart: a column of numbers
// (as the first row has it) right-aligned, its header too.
function columns(header, rows, indent) {
  const all = [header, ...rows];
  const widths = header.map((_, i) => Math.max(...all.map((r) => String(r[i]).length)));
  const numeric = header.map((_, i) => rows.length > 0 && typeof rows[0][i] === 'number');
  return all.map((r) => indent + r.map((c, i) => (numeric[i] ? String(c).padStart(widths[i])
    : String(c).padEnd(widths[i]))).join('  ').trimEnd()).join('\n');
}

// inspect's value as a short table.
function infoText(name, info) {
  const flavor = `flavor ${tagText(info.flavor)}${FLAVOR_NAMES[info.flavor] ? ` (${FLAVOR_NAMES[info.flavor]})` : ''}`;
  const lines = [];
  if (info.format === 'woff2') {
    lines.push(`${name}: WOFF2, ${flavor}, version ${info.majorVersion}.${info.minorVersion}, ${info.length} bytes, ` +
      `totalSfntSize ${info.totalSfntSize}, totalCompressedSize ${info.totalCompressedSize}`);
    const rows = info.tables.map((t) => [printable(t.tag), t.origLength,
      t.transformed ? `transformed (version ${t.transformVersion}), ${t.transformLength} bytes` : '']);
    lines.push(`  ${info.tables.length} tables:`, columns(['tag', 'origLength', ''], rows, '    '));
  } else if (info.format === 'woff') {
    lines.push(`${name}: WOFF 1.0, ${flavor}, version ${info.majorVersion}.${info.minorVersion}, ${info.length} bytes, ` +
      `totalSfntSize ${info.totalSfntSize}`);
    const rows = info.tables.map((t) => [printable(t.tag), t.origLength, t.compLength, t.offset, t.origChecksum.toString(16).padStart(8, '0')]);
    lines.push(`  ${info.tables.length} tables:`, columns(['tag', 'origLength', 'compLength', 'offset', 'origChecksum'], rows, '    '));
  } else {
    lines.push(`${name}: ${info.format === 'sfnt' ? 'sfnt font' : `TrueType collection, version ` +
      `${info.collectionVersion >>> 16}.${info.collectionVersion & 0xffff}`}, ${flavor}`);
    const rows = info.tables.map((t) => [printable(t.tag), t.offset, t.length, t.checksum.toString(16).padStart(8, '0')]);
    lines.push(`  ${info.tables.length} tables:`, columns(['tag', 'offset', 'length', 'checksum'], rows, '    '));
  }
  if (info.flavor === 'ttcf') {
    lines.push(`  ${info.fonts.length} fonts:`);
    info.fonts.forEach((f, i) => lines.push(`    ${i}: ${tagText(f.flavor)}, ${f.tables.map((t) => printable(t.tag)).join(' ')}`));
  }
  if (info.metadata !== undefined) lines.push(`  metadata: ${Buffer.byteLength(info.metadata)} bytes of XML`);
  if (info.privateData !== undefined) lines.push(`  private data: ${info.privateData.length} bytes`);
  return `${lines.join('\n')}\n`;
}

// inspect's value as one JSON line: the private data as base64.
function infoJson(name, info) {
  const privateData = info.privateData === undefined ? undefined : Buffer.from(info.privateData).toString('base64');
  return `${JSON.stringify({ file: name, ...info, privateData })}\n`;
}

// validate's value as lines: the file's verdict, then each problem.
function checkText(name, result, quiet) {
  if (result.valid) return quiet ? '' : `${name}: valid\n`;
  const n = result.problems.length;
  const lines = [`${name}: invalid, ${n} problem${n === 1 ? '' : 's'}`];
  for (const p of result.problems) lines.push(`  ${p.fatal ? 'fatal' : 'not fatal'}: ${p.code}: ${printable(p.message)}`);
  return `${lines.join('\n')}\n`;
}

// --info and --check of every input, up to opts.jobs at once, what each
// prints coming out in the order of the inputs: the table or the JSON line
// on standard output, a failure as FILE: message on standard error.
async function examine(opts, api) {
  const out = new Array(opts.inputs.length);
  let printed = 0;
  const flush = () => {
    for (; printed < out.length && out[printed] !== undefined; printed++) {
      const { stdout, stderr } = out[printed];
      if (stdout) process.stdout.write(stdout);
      if (stderr) process.stderr.write(stderr);
    }
  };
  let failed = false;
  // A reader that closes the pipe early ends the run quietly, as it ends
  // a conversion; other failures to write have no file to blame.
  let brokenPipe = false;
  process.stdout.on('error', (err) => {
    if (err.code === 'EPIPE') brokenPipe = true;
  });
  stdoutErrorsHeard = true;
  let next = 0;
  async function lane() {
    while (next < opts.inputs.length && !brokenPipe) {
      const i = next++;
      const input = opts.inputs[i];
      const name = input === '-' ? 'standard input' : input;
      let bytes;
      try {
        bytes = input === '-' ? await readStdin() : await fsp.readFile(input);
      } catch (err) {
        failed = true;
        out[i] = { stderr: `${input}: cannot read: ${describe(err)}\n` };
        flush();
        continue;
      }
      if (opts.mode === 'info') {
        try {
          const info = api.inspect(bytes, readOptions(opts));
          out[i] = { stdout: opts.json ? infoJson(name, info) : infoText(name, info) };
        } catch (err) {
          failed = true;
          out[i] = opts.json
            ? { stdout: `${JSON.stringify({ file: name, error: { code: err.code, message: err.message } })}\n` }
            : { stderr: `${input}: ${err.message}\n` };
        }
      } else {
        // validate reports a file's faults as problems; what it throws is a
        // failure of the run on that file (memory that the WebAssembly
        // backend cannot have), reported as a file that cannot be read is.
        try {
          const result = await api.validateAsync(bytes, readOptions(opts));
          if (!result.valid) failed = true;
          out[i] = { stdout: opts.json ? `${JSON.stringify({ file: name, ...result })}\n` : checkText(name, result, opts.quiet) };
        } catch (err) {
          failed = true;
          out[i] = { stderr: `${input}: ${err.message}\n` };
        }
      }
      flush();
    }
  }
  await Promise.all(Array.from({ length: Math.min(opts.jobs, opts.inputs.length) }, lane));
  if (brokenPipe) return BROKEN_PIPE_STATUS;
  return failed ? 1 : 0;
}

// --- what a terminal shows -------------------------------------------------

function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

function secondsText(ms) {
  return ms < 10_000 ? `${(ms / 1000).toFixed(2)} s` : `${Math.round(ms / 1000)} s`;
}

// The messages of the run on standard error, in the order of the inputs:
// failures always, and when `verbose` (a terminal, no -q, no output to
// standard output) a line for each file written and, once the work has
// lasted PROGRESS_AFTER_MS, a progress line, redrawn in place.
const PROGRESS_AFTER_MS = 1000;
const PROGRESS_EVERY_MS = 250;

class Report {
  constructor(total, verbose) {
    this.total = total;
    this.verbose = verbose;
    this.messages = new Array(total);
    this.printed = 0;
    this.running = new Map(); // input index -> { name, verb, size, start }
    this.startedAt = Date.now();
    this.shown = false;
    this.timer = verbose ? setInterval(() => this.draw(), PROGRESS_EVERY_MS) : null;
    this.timer?.unref();
  }

  started(i, name, verb, size) {
    this.running.set(i, { name, verb, size, start: Date.now() });
  }

  finished(i, message) {
    this.running.delete(i);
    this.messages[i] = message;
    let out = '';
    for (; this.printed < this.total && this.messages[this.printed] !== undefined; this.printed++) {
      out += this.messages[this.printed];
    }
    if (out === '') return;
    this.clear();
    process.stderr.write(out);
  }

  // "[12/49] 0:41  encoding big.ttf (16.1 MiB, 39 s) and 3 more", the one
  // that has run longest named, cut to the terminal's width.
  draw() {
    const now = Date.now();
    if (now - this.startedAt < PROGRESS_AFTER_MS || this.running.size === 0) return;
    let oldest = null;
    for (const r of this.running.values()) if (oldest === null || r.start < oldest.start) oldest = r;
    const elapsed = Math.floor((now - this.startedAt) / 1000);
    const clock = `${Math.floor(elapsed / 60)}:${String(elapsed % 60).padStart(2, '0')}`;
    const more = this.running.size > 1 ? ` and ${this.running.size - 1} more` : '';
    let line = `[${this.printed}/${this.total}] ${clock}  ${oldest.verb} ${oldest.name} ` +
      `(${sizeText(oldest.size)}, ${Math.floor((now - oldest.start) / 1000)} s)${more}`;
    const width = (process.stderr.columns || 80) - 1;
    if (line.length > width) line = `${line.slice(0, width - 3)}...`;
    process.stderr.write(`\r\x1b[K${line}`);
    this.shown = true;
  }

  clear() {
    if (!this.shown) return;
    process.stderr.write('\r\x1b[K');
    this.shown = false;
  }

  end() {
    if (this.timer !== null) clearInterval(this.timer);
    this.clear();
  }
}

// --- signals ---------------------------------------------------------------

let report = null;

// SIGINT, SIGTERM and SIGHUP end the process at once, with the temporary
// files removed and the progress line cleared, by the signal itself: an exit
// from JavaScript would wait for libuv's pool threads, one of which may be
// blocked for good opening a FIFO that no one reads.
function endBySignal(signal) {
  for (const temp of pendingTemps) {
    try {
      fs.rmSync(temp, { force: true });
    } catch {
      // ending anyway; nothing better to do with this failure
    }
  }
  if (report?.shown) {
    try {
      fs.writeSync(2, '\r\x1b[K');
    } catch {
      // the terminal is gone
    }
  }
  process.removeAllListeners(signal);
  process.kill(process.pid, signal);
}

async function main(argv) {
  let opts;
  try {
    opts = parseArgs(argv);
  } catch (err) {
    if (!(err instanceof UsageError)) throw err;
    process.stderr.write(`unwoff2: ${err.message}\n${USAGE}\n`);
    return 2;
  }
  if (opts.help) {
    process.stdout.write(HELP);
    return 0;
  }
  if (opts.version) {
    process.stdout.write(`${require('../package.json').version}\n`);
    return 0;
  }

  // As many pool threads as inputs convert at once, unless the environment
  // says otherwise; libuv reads this when the pool first starts, which has
  // not happened yet.
  if (process.env.UV_THREADPOOL_SIZE === undefined) {
    process.env.UV_THREADPOOL_SIZE = String(Math.min(Math.max(opts.jobs, 4), 1024));
  }
  let unwoff2;
  try {
    unwoff2 = require('../index.js');
  } catch (err) {
    process.stderr.write(`${err.message}\n`);
    return 1;
  }

  if (opts.mode !== 'convert') return examine(opts, unwoff2);
  try {
    await readBlocks(opts);
  } catch (err) {
    if (!(err instanceof InputFailure)) throw err;
    process.stderr.write(`unwoff2: ${err.message}\n`);
    return 1;
  }

  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, endBySignal);

  const toStandardOutput = opts.output === '-' || (opts.output === undefined && opts.inputs.includes('-'));
  report = new Report(opts.inputs.length, process.stderr.isTTY === true && !opts.quiet && !toStandardOutput);

  // Up to opts.jobs inputs in flight; each one's message waits until those
  // of the inputs before it are out. A closed pipe stops the run.
  let next = 0;
  let failed = false;
  let brokenPipe = false;
  async function lane() {
    while (next < opts.inputs.length && !brokenPipe) {
      const i = next++;
      const input = opts.inputs[i];
      const name = input === '-' ? 'standard input' : input;
      let message = '';
      try {
        const start = Date.now();
        const done = await convert(input, opts, unwoff2, (verb, size) => report.started(i, name, verb, size));
        if (report.verbose) {
          message = `${name} -> ${done.target} (${sizeText(done.from)} -> ${sizeText(done.to)}, ` +
            `${secondsText(Date.now() - start)})\n`;
        }
      } catch (err) {
        if (err instanceof BrokenPipe) {
          brokenPipe = true;
        } else {
          failed = true;
          message = `${input}: ${err.message}\n`;
        }
      }
      report.finished(i, message);
    }
  }
  await Promise.all(Array.from({ length: Math.min(opts.jobs, opts.inputs.length) }, lane));
  report.end();
  if (brokenPipe) return BROKEN_PIPE_STATUS;
  return failed ? 1 : 0;
}

main(process.argv.slice(2)).then(
  (status) => {
    process.exitCode = status;
  },
  (err) => {
    report?.end();
    process.stderr.write(`unwoff2: ${err.stack || err}\n`);
    process.exitCode = 1;
  },
);
