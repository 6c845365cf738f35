'use strict';
// The package's install step: builds the native module with cmake-js,
// unless the package carries a prebuilt module for this platform that
// loads here. `--force` builds in any case, and so does a git working tree,
// whose sources may be newer than any prebuilt module lying in it.

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { ensure } = require('./system-deps');
const { root, moduleBuildDir } = require('./common');

function prebuildPath(dir = root) {
  return path.join(dir, 'prebuilds', `${process.platform}-${process.arch}`, 'unwoff2.node');
}

// Whether `file` is a native module that this Node.js loads and that has
// decode. Checked in a child process, so that a module that crashes on load
// takes only the child with it.
function loads(file) {
  if (!fs.existsSync(file)) return false;
  const check = "if (typeof require(process.argv[1]).decode !== 'function') process.exit(1)";
  const r = spawnSync(process.execPath, ['-e', check, file], { stdio: 'ignore', timeout: 60_000 });
  return r.status === 0;
}

function build() {
  ensure('build');
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js', { paths: [root] });
  execFileSync(process.execPath, [cmakeJs, 'compile', '--out', moduleBuildDir], { cwd: root, stdio: 'inherit' });
}

function install({ force = false } = {}) {
  const prebuilt = prebuildPath();
  const workingTree = fs.existsSync(path.join(root, '.git'));
  if (!force && !workingTree && loads(prebuilt)) {
    console.log(`unwoff2: using the prebuilt module ${path.relative(root, prebuilt)}, not compiling (npm run build compiles anyway)`);
    return;
  }
  build();
}

module.exports = { build, install, loads, prebuildPath };

if (require.main === module) install({ force: process.argv.includes('--force') });
