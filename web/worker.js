// SPDX-License-Identifier: MIT
// Runs the program once, in a fresh instance made for this run: its static
// state (the random source, the sine table) would carry over into a second
// run in the same instance. The program writes pink3.wav into its in-memory
// file system, from where the file goes to the page; nothing leaves the
// browser.
//
// The program comes in two forms: with WebAssembly SIMD (pinkgen-simd.js),
// which a browser without it refuses whole, and plain (pinkgen.js). The
// worker loads the form that pinkgenForm (os/wasm_form.js, put before this
// file by web/build_page.py) names.
//
// Messages to the page: {line} for each line of the report as the program
// prints it, then {status, errors, milliseconds, file, form} when the run
// is over (file is an ArrayBuffer, or null when the run failed; status -1
// when the program could not start or its file could not be read; form
// 'simd' or 'plain').
'use strict';

const form = pinkgenForm();
// In the one-file page both forms come first in the worker's own source,
// each inside a function (pinkgenForms); only the chosen one runs.
const createProgram = typeof pinkgenForms !== 'undefined' ? pinkgenForms[form]() :
  (importScripts(form === 'simd' ? 'pinkgen-simd.js' : 'pinkgen.js'), createPinkgen);

// A failure to start or to read the file back is reported as a failed run:
// a rejected promise here would reach neither the page nor its onerror.
self.onmessage = async function () {
  const errors = [];
  let status = -1;
  let milliseconds = 0;
  let file = null;
  try {
    const program = await createProgram({
      print: (line) => self.postMessage({ line: line }),
      printErr: (line) => errors.push(line),
    });
    const started = performance.now();
    status = program.callMain([]);
    milliseconds = performance.now() - started;
    if (status === 0) {
      file = program.FS.readFile('pink3.wav').buffer;
    }
  } catch (error) {
    // With the error's kind: "RangeError: Array buffer allocation failed"
    // is a memory failure, which its message alone does not say.
    errors.push(String(error));
    status = -1;
    file = null;
  }
  self.postMessage({ status: status, errors: errors, milliseconds: milliseconds, file: file, form: form },
                   file ? [file] : []);
};
