'use strict';
// Loads the native module and re-exports its one function.

const path = require('node:path');

const binding = require(path.join(__dirname, 'build', 'addon', 'Release', 'unwoff2.node'));

module.exports = { decode: binding.decode };
