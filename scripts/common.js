'use strict';
// What the project's scripts share: the repository's root, where the
// module is built, how many jobs a build runs, and running a step.

const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');

// cmake-js builds the module in build/addon; the file lands in Release/.
const moduleBuildDir = path.join('build', 'addon');
const builtModule = path.join(root, moduleBuildDir, 'Release', 'unwoff2.node');

function cores() {
  return os.availableParallelism?.() ?? os.cpus().length;
}

// Parallel build jobs: every core, up to 8.
function buildJobs() {
  return String(Math.max(1, Math.min(cores(), 8)));
}

// Runs a step in the root; on failure prints `prefix: what failed (why)`
// and exits with status 1.
function run(prefix, what, command, args, options = {}) {
  const r = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
  if (r.status !== 0) {
    console.error(`${prefix}: ${what} failed (${r.error ? r.error.message : `exit status ${r.status ?? r.signal}`})`);
    process.exit(1);
  }
  return r;
}

module.exports = { root, moduleBuildDir, builtModule, cores, buildJobs, run };
