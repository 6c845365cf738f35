'use strict';
// The package's install step: builds the native module with cmake-js.
// `--force` rebuilds even when a built module is present.

const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { ensure } = require('./system-deps');

const root = path.resolve(__dirname, '..');

function build() {
  ensure('build');
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js', { paths: [root] });
  execFileSync(process.execPath, [cmakeJs, 'compile', '--out', path.join('build', 'addon')], { cwd: root, stdio: 'inherit' });
}

module.exports = { build };

if (require.main === module) build();
