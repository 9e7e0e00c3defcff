// SPDX-License-Identifier: MIT
// Makes the program for node, one file that plain node runs, from its two
// forms as emcc links them (each one file, its module inside): the plain
// form and the SIMD form, whose module has SIMD128 instructions. Where the
// engine has no WebAssembly SIMD (or has it switched off) it refuses such a
// module whole, at compile time, so the file runs the SIMD form only where
// WebAssembly.validate accepts a small module with one SIMD instruction,
// else the plain one. Each form runs inside a function of its own, as
// emcc wrote it: its top-level names stay its own.
//   node node_forms.js PLAIN_JS SIMD_JS OUTPUT_JS
'use strict';

const fs = require('fs');

const [plainFile, simdFile, outputFile] = process.argv.slice(2);
const plain = fs.readFileSync(plainFile, 'utf8');
const simd = fs.readFileSync(simdFile, 'utf8');
for (const [name, text] of [[plainFile, plain], [simdFile, simd]]) {
  if (text.includes('WebAssembly.validate(SIMD_PROBE)'))
    throw new Error(name + ' already holds both forms');
}

const program = `// The WebAssembly program for node, in two forms: with SIMD128 where
// the engine validates a SIMD module, else without.
(function () {
  // (module (func (result v128) (v128.const i64x2 0 0)))
  var SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 22, 1,
                                   20, 0, 253, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11]);
  var hasSimd = false;
  try {
    hasSimd = WebAssembly.validate(SIMD_PROBE);
  } catch (error) {
    // No WebAssembly at all: the plain form says so.
  }
  if (hasSimd) {
    (function () {
${simd}
    })();
  } else {
    (function () {
${plain}
    })();
  }
})();
`;
fs.writeFileSync(outputFile + '.tmp', program);
fs.renameSync(outputFile + '.tmp', outputFile);
