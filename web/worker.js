// SPDX-License-Identifier: MIT
// Runs the program once, in a fresh instance made for this run: its static
// state (the random source, the sine table) would carry over into a second
// run in the same instance. The program writes pink3.wav into its in-memory
// file system, from where the file goes to the page; nothing leaves the
// browser.
//
// Messages to the page: {line} for each line of the report as the program
// prints it, then {status, errors, file} when the run is over (file is an
// ArrayBuffer, or null when the run failed).
'use strict';

importScripts('pinkgen.js');

self.onmessage = async function () {
  const errors = [];
  const program = await createPinkgen({
    print: (line) => self.postMessage({ line: line }),
    printErr: (line) => errors.push(line),
  });
  const started = performance.now();
  const status = program.callMain([]);
  const milliseconds = performance.now() - started;
  let file = null;
  if (status === 0) {
    file = program.FS.readFile('pink3.wav').buffer;
  }
  self.postMessage({ status: status, errors: errors, milliseconds: milliseconds, file: file },
                   file ? [file] : []);
};
