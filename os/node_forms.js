// SPDX-License-Identifier: MIT
// Makes the program for node, one file that plain node runs, from its two
// forms as emcc links them (each one file, its module inside): the plain
// form and the SIMD form, whose module has SIMD128 instructions. Where the
// engine has no WebAssembly SIMD (or has it switched off) it refuses such a
// module whole, at compile time, so the file runs the SIMD form only where
// the engine takes it (wasm_form.js), else the plain one. Each form runs
// inside a function of its own, as emcc wrote it: its top-level names stay
// its own.
//   node node_forms.js PLAIN_JS SIMD_JS OUTPUT_JS
'use strict';

const fs = require('fs');
const path = require('path');

const [plainFile, simdFile, outputFile] = process.argv.slice(2);
const plain = fs.readFileSync(plainFile, 'utf8');
const simd = fs.readFileSync(simdFile, 'utf8');
const formChoice = fs.readFileSync(path.join(__dirname, 'wasm_form.js'), 'utf8');
for (const [name, text] of [[plainFile, plain], [simdFile, simd]]) {
  if (text.includes('function pinkgenForm('))
    throw new Error(name + ' already holds both forms');
}

const program = `// The WebAssembly program for node, in two forms: with SIMD128 where
// the engine validates a SIMD module, else without.
(function () {
${formChoice}
  if (pinkgenForm() === 'simd') {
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
