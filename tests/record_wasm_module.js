// SPDX-License-Identifier: MIT
// Preloaded into node (node -r record_wasm_module.js PROGRAM): appends the
// SHA-256 of every WebAssembly module that the program instantiates to the
// file PINKGEN_MODULE_RECORD names, a line each, so that a check can tell
// which form of the program ran.
'use strict';

const crypto = require('crypto');
const fs = require('fs');

const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = function (source) {
  const bytes = source instanceof WebAssembly.Module ? Buffer.from('a module compiled before') :
    ArrayBuffer.isView(source) ? Buffer.from(source.buffer, source.byteOffset, source.byteLength) :
    Buffer.from(source);
  fs.appendFileSync(process.env.PINKGEN_MODULE_RECORD, crypto.createHash('sha256').update(bytes).digest('hex') + '\n');
  return instantiate.apply(this, arguments);
};
