'use strict';
// `node scripts/check-layers.js`: holds src/ to its layers
// (docs/architecture.md, "Layers"). A folder of src/ includes only the
// folders below it, so no two folders include each other, directly or
// through others; Node-API headers are included in src/node/ alone; and no
// file anywhere includes a .cc file. Run by `npm test` before anything is
// built.

const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');

// Each folder of src/ and the folders it may include (besides itself).
// node/ (the Node.js binding) and wasm/ (the WebAssembly entry) are the
// module's two faces over the same core, and neither includes the other.
const below = {
  base: [],
  metadata: ['base'],
  sfnt: ['base'],
  woff2: ['base', 'sfnt'],
  woff: ['base', 'sfnt'],
  glyf: ['base', 'sfnt', 'woff2'],
  hmtx: ['base', 'sfnt', 'woff2'],
  decode: ['base', 'sfnt', 'woff2', 'woff', 'glyf', 'hmtx'],
  encode: ['base', 'metadata', 'sfnt', 'woff2', 'woff', 'glyf', 'hmtx'],
  inspect: ['base', 'metadata', 'sfnt', 'woff2', 'woff', 'glyf', 'hmtx', 'decode'],
  node: ['base', 'metadata', 'sfnt', 'woff2', 'woff', 'glyf', 'hmtx', 'decode', 'encode', 'inspect'],
  wasm: ['base', 'metadata', 'sfnt', 'woff2', 'woff', 'glyf', 'hmtx', 'decode', 'encode', 'inspect'],
};
const nodeApiHeaders = /^(node_api|node_api_types|js_native_api|js_native_api_types|napi)\.h$/;
const sourceFile = /\.(cc|cpp|h|hpp)$/;

function walk(dir, files = []) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, files);
    else if (sourceFile.test(e.name)) files.push(p);
  }
  return files;
}

function includes(file) {
  const found = [];
  fs.readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
    const m = line.match(/^\s*#\s*include\s*([<"])([^>"]+)[>"]/);
    if (m) found.push({ quoted: m[1] === '"', name: m[2], line: i + 1 });
  });
  return found;
}

function check() {
  const faults = [];
  const src = path.join(root, 'src');
  for (const file of walk(src)) {
    const rel = path.relative(root, file);
    const folder = path.relative(src, file).split(path.sep)[0];
    if (!(folder in below)) {
      faults.push(`${rel}: src/${folder}/ is not a layer of its own (scripts/check-layers.js)`);
      continue;
    }
    for (const inc of includes(file)) {
      const where = `${rel}:${inc.line}: #include ${inc.name}`;
      if (nodeApiHeaders.test(path.basename(inc.name)) && folder !== 'node') {
        faults.push(`${where}: Node-API headers belong in src/node/ alone`);
      }
      if (!inc.quoted) continue;
      const target = inc.name.split('/')[0];
      if (target !== folder && target in below && !below[folder].includes(target)) {
        faults.push(`${where}: src/${folder}/ may include only ${below[folder].map((f) => `${f}/`).join(', ') || 'itself'}`);
      }
    }
  }
  for (const dir of ['src', 'bench', 'test', 'tools']) {
    const full = path.join(root, dir);
    if (!fs.existsSync(full)) continue;
    for (const file of walk(full)) {
      for (const inc of includes(file)) {
        if (/\.(cc|cpp)$/.test(inc.name)) {
          faults.push(`${path.relative(root, file)}:${inc.line}: includes ${inc.name}: link it instead`);
        }
      }
    }
  }
  return faults;
}

module.exports = { check, below };

if (require.main === module) {
  const faults = check();
  for (const f of faults) console.error(f);
  if (faults.length > 0) process.exit(1);
  console.log('src/ layers: every include points down');
}
