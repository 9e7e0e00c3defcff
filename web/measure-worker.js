// SPDX-License-Identifier: MIT
// Measures one recording with pinkgen-measure, built for this worker
// (pinkgen-measure.js), in a fresh instance made for this recording. The
// recording is the browser's File, mounted read-only by WORKERFS: each read
// of the program is a slice of the File (Blob.slice), read as the program
// asks for it, so a recording is never held whole. The program writes its
// CSV into its in-memory file system, from where it goes to the page as
// text, with the very digits that pinkgen-measure --csv writes.
//
// Messages to the page: {read, size} as the reading goes on (the furthest
// byte read so far, and the file's size), then {status, lines, errors, csv}
// when the measure is over: the program's exit status (-1 when it could not
// start), its standard output and its error lines, and the CSV (null where
// the program wrote none).
'use strict';

// In the one-file page the program comes first in the worker's own source,
// inside a function (pinkgenMeasure).
const createMeasure = typeof pinkgenMeasure !== 'undefined' ? pinkgenMeasure() :
  (importScripts('pinkgen-measure.js'), createPinkgenMeasure);

// The names the program sees: its messages name the recording so, and the
// page says what they mean in its own words.
const FOLDER = '/recording';
const RECORDING = 'recording.wav';
const CSV = '/measure.csv';

// The File as WORKERFS reads it, telling the page how far the reading has
// gone, about a hundred times over the file.
function slicesOf(file) {
  let read = 0;
  let told = 0;
  return {
    size: file.size,
    slice(start, end) {
      read = Math.max(read, Math.min(end, file.size));
      if (read - told >= file.size / 100 || read === file.size) {
        told = read;
        self.postMessage({ read: read, size: file.size });
      }
      return file.slice(start, end);
    },
  };
}

self.onmessage = async function (event) {
  const lines = [];
  const errors = [];
  let status = -1;
  let csv = null;
  try {
    const program = await createMeasure({
      print: (line) => lines.push(line),
      printErr: (line) => errors.push(line),
    });
    program.FS.mkdir(FOLDER);
    program.FS.mount(program.FS.filesystems.WORKERFS, { blobs: [{ name: RECORDING, data: slicesOf(event.data.file) }] },
                     FOLDER);
    program.FS.chdir(FOLDER);
    status = program.callMain([RECORDING, '--csv', CSV]);
    if (program.FS.analyzePath(CSV).exists)
      csv = program.FS.readFile(CSV, { encoding: 'utf8' });
  } catch (error) {
    // With the error's kind, as the page's own worker keeps it.
    errors.push(String(error));
    status = -1;
    csv = null;
  }
  self.postMessage({ status: status, lines: lines, errors: errors, csv: csv });
};
