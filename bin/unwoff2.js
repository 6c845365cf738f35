#!/usr/bin/env node
'use strict';
// unwoff2 FONT... : writes each decoded font (of a WOFF2 or WOFF file)
// beside its input, named for what the output turned out to be (.ttf, .otf
// or .ttc); an input that is a
// TrueType or OpenType font or collection (by its first four bytes) is
// encoded instead, to NAME.woff2.
//
// An output file appears whole or not at all: the font goes to a temporary
// file in the output's own directory (so that the rename cannot cross file
// systems) and is renamed into place once it is written and flushed. An
// output that is a FIFO or a device is written into as it is. A failed input
// is reported and the others are still processed. Several inputs are
// decoded at once, on libuv's thread pool (decodeAsync); their messages come
// out in the order of the inputs all the same.

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const crypto = require('node:crypto');
const os = require('node:os');
const tty = require('node:tty');
const util = require('node:util');

const USAGE = 'usage: unwoff2 [-f] [-j N] [-o OUT] [--max-size BYTES] [--quality N] FONT...';

const HELP = `${USAGE}

Decodes WOFF2 and WOFF web fonts back into TrueType (.ttf), OpenType (.otf)
fonts and TrueType collections (.ttc). Each output is written beside its
input: a final .woff2 or .woff is replaced by the extension that the
decoded font calls for, any other name gets that extension appended.

An input that is a TrueType or OpenType font or a TrueType collection (it
starts with 00 01 00 00, 'true', 'OTTO' or 'ttcf') is encoded to WOFF2
instead: a final .ttf, .otf, .ttc or .otc is replaced by .woff2, any other
name gets .woff2 appended.

  -o, --output OUT  write the one input's font to OUT ('-': standard output)
  -q, --quality N   Brotli quality of the fonts encoded, 0 to 11 (default 11)
  -f, --force       replace existing files (through a symlink: the file it
                    points to, keeping the link); write to a terminal
  -j, --jobs N      decode up to N inputs at once (default: the number of
                    CPUs, ${os.availableParallelism()} here); messages keep the inputs' order
  --max-size BYTES  refuse any font that would decode to more than BYTES
  -h, --help        print this help and exit
  -V, --version     print the version and exit
  --                end of options

FONT '-' reads standard input; its font goes to standard output unless -o
says otherwise. An OUT that is a FIFO or a device (/dev/stdout, >(cmd)) is
written into, without --force (a terminal only with it); a directory is
refused. Exit status: 0 when every input was decoded (or encoded) and
written, 1 when any failed, 2 for a usage error.
`;

class UsageError extends Error {}

const JOBS_NEEDED = 'option -j/--jobs needs a whole number of at least 1';

const OPTIONS = {
  output: { type: 'string', short: 'o' },
  quality: { type: 'string', short: 'q' },
  force: { type: 'boolean', short: 'f' },
  jobs: { type: 'string', short: 'j' },
  'max-size': { type: 'string' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean', short: 'V' },
};

function parseArgs(argv) {
  let parsed;
  try {
    parsed = util.parseArgs({ args: argv, options: OPTIONS, allowPositionals: true, strict: true, tokens: true });
  } catch (err) {
    // node:util names the option in quotes; its own texts are long.
    const option = String(err.message).match(/'(-[^',]*)/)?.[1] ?? '';
    if (err.code === 'ERR_PARSE_ARGS_UNKNOWN_OPTION') throw new UsageError(`unknown option ${option}`);
    if (err.code === 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE' && option.startsWith('-j')) throw new UsageError(JOBS_NEEDED);
    if (err.code === 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE') {
      if (option.startsWith('--max-size')) throw new UsageError('option --max-size needs a number of bytes');
      const given = argv.find((a) => ['-o', '--output', '-q', '--quality'].includes(a)) ?? '-o';
      const what = given === '-q' || given === '--quality' ? 'a number from 0 to 11' : 'a file name';
      throw new UsageError(`option ${given} needs ${what}`);
    }
    throw new UsageError(err.message);
  }
  const outputs = parsed.tokens.filter((t) => t.kind === 'option' && t.name === 'output');
  for (const t of outputs) {
    if (t.value === '') throw new UsageError(`option ${t.rawName} needs a file name`);
  }
  if (outputs.length > 1) throw new UsageError('only one -o/--output may be given');
  const { values } = parsed;
  let maxSize;
  if (values['max-size'] !== undefined) {
    const value = values['max-size'];
    maxSize = /^[0-9]+$/.test(value) ? Number(value) : NaN;
    if (!Number.isSafeInteger(maxSize) || maxSize < 1) {
      throw new UsageError(`option --max-size needs a positive whole number of bytes, not '${value}'`);
    }
  }
  let quality;
  if (values.quality !== undefined) {
    const given = parsed.tokens.filter((t) => t.kind === 'option' && t.name === 'quality').pop().rawName;
    if (!/^(?:[0-9]|1[01])$/.test(values.quality)) {
      throw new UsageError(`option ${given} needs a number from 0 to 11, not '${values.quality}'`);
    }
    quality = Number(values.quality);
  }
  if (values.jobs !== undefined && !/^[1-9][0-9]*$/.test(values.jobs)) throw new UsageError(JOBS_NEEDED);
  const opts = {
    inputs: parsed.positionals,
    output: values.output,
    maxSize,
    force: values.force === true,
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
function extensionFor(font) {
  const signature = font.subarray(0, 4).toString('latin1');
  if (signature === '\x00\x01\x00\x00') return '.ttf';
  if (signature === 'OTTO') return '.otf';
  if (signature === 'ttcf') return '.ttc';
  throw new Error(`decoded font has an unknown signature ${font.subarray(0, 4).toString('hex')}`);
}

function outputPathFor(input, font) {
  const base = path.basename(input);
  const m = /\.woff2?$/i.exec(base);
  const stem = m ? input.slice(0, input.length - m[0].length) : input;
  return stem + extensionFor(font);
}

// Whether the bytes are a font or collection to encode, by their first four.
function isSfnt(bytes) {
  const signature = bytes.subarray(0, 4).toString('latin1');
  return ['\x00\x01\x00\x00', 'true', 'OTTO', 'ttcf'].includes(signature);
}

function encodedPathFor(input) {
  const m = /\.(?:ttf|otf|ttc|otc)$/i.exec(path.basename(input));
  return (m ? input.slice(0, input.length - m[0].length) : input) + '.woff2';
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

async function writeStdout(font, force) {
  if (process.stdout.isTTY && !force) {
    throw new InputFailure('not writing a binary font to a terminal (use -o FILE, or --force)');
  }
  // The write's callback reports the failure; the stream's error event
  // would otherwise end the process before the line is printed.
  if (process.stdout.listenerCount('error') === 0) process.stdout.on('error', () => {});
  await new Promise((resolve, reject) => {
    process.stdout.write(font, (err) => (err ? reject(new InputFailure(`cannot write to standard output: ${describe(err)}`)) : resolve()));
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
  return replaceWhole(file, target, font, force);
}

// Writes into what is already open for writing at `file` (a FIFO, a device):
// no temporary file, no rename, and no O_CREAT, so that a name that is gone
// by now is not made into a regular file.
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
    throw new InputFailure(`cannot write ${file}: ${describe(err)}`);
  } finally {
    await handle.close().catch(() => {});
  }
}

// Puts the font at `target` whole or not at all: written to a temporary
// file beside it (so that the rename cannot cross file systems), flushed,
// then renamed over it (--force) or linked to its name when that is free.
// `file` is the name the user gave, for the messages.
async function replaceWhole(file, target, font, force) {
  const dir = path.dirname(target);
  const temp = path.join(dir, `.${path.basename(target)}.${process.pid}-${crypto.randomBytes(4).toString('hex')}.tmp`);
  let handle;
  try {
    handle = await fsp.open(temp, 'wx');
  } catch (err) {
    throw new InputFailure(`cannot write ${file}: ${describe(err)}`);
  }
  pendingTemps.add(temp);
  try {
    try {
      await handle.writeFile(font);
      await handle.sync();
    } finally {
      await handle.close();
    }
    if (force) {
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

async function convert(input, opts, { decodeAsync, encode }) {
  let bytes;
  try {
    bytes = input === '-' ? await readStdin() : await fsp.readFile(input);
  } catch (err) {
    throw new InputFailure(`cannot read: ${describe(err)}`);
  }
  const encoding = isSfnt(bytes);
  let font;
  try {
    font = encoding
      ? encode(bytes, { quality: opts.quality })
      : await decodeAsync(bytes, opts.maxSize === undefined ? undefined : { maxOutputLength: opts.maxSize });
  } catch (err) {
    throw new InputFailure(err.message);
  }
  let target = opts.output;
  if (target === undefined) target = input === '-' ? '-' : encoding ? encodedPathFor(input) : outputPathFor(input, font);
  if (target === '-') {
    await writeStdout(font, opts.force);
  } else {
    await writeFileWhole(target, font, opts.force);
  }
}

function removePendingAndExit(signal) {
  for (const temp of pendingTemps) {
    try {
      fs.rmSync(temp, { force: true });
    } catch {
      // exiting anyway; nothing better to do with this failure
    }
  }
  process.exit(128 + (os.constants.signals[signal] ?? 1));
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

  // As many pool threads as inputs decode at once, unless the environment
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

  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, removePendingAndExit);

  // Up to opts.jobs inputs in flight; each one's message waits until those
  // of the inputs before it are out.
  const messages = new Array(opts.inputs.length);
  let next = 0;
  let printed = 0;
  let failed = false;
  async function lane() {
    while (next < opts.inputs.length) {
      const i = next++;
      const input = opts.inputs[i];
      let message = '';
      try {
        await convert(input, opts, unwoff2);
      } catch (err) {
        failed = true;
        message = `${input}: ${err.message}\n`;
      }
      messages[i] = message;
      for (; printed < messages.length && messages[printed] !== undefined; printed++) {
        if (messages[printed] !== '') process.stderr.write(messages[printed]);
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(opts.jobs, opts.inputs.length) }, lane));
  return failed ? 1 : 0;
}

main(process.argv.slice(2)).then(
  (status) => {
    process.exitCode = status;
  },
  (err) => {
    process.stderr.write(`unwoff2: ${err.stack || err}\n`);
    process.exitCode = 1;
  },
);
