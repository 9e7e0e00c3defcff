// SPDX-License-Identifier: MIT
// Measures one recording with pinkgen-measure, built for this worker
// (pinkgen-measure.js), in a fresh instance made for this recording. The
// recording is the browser's File, mounted read-only by WORKERFS and read in
// slices (Blob.slice) as the program asks for its pieces, so a recording is
// never held whole. The program writes its CSV into its in-memory file
// system, from where it goes to the page as text, with the very digits that
// pinkgen-measure --csv writes.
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

// The program reads its recording a few kilobytes at a time, through its
// stream's buffer; a slice and a FileReaderSync for each read would take the
// browser far longer than the measure itself (a millisecond each). So each
// read is served from a window of the File, read a megabyte at a time
// (Blob.slice), and the page is told how far the reading has gone, about a
// hundred times over the file. Only the window is ever held.
const WINDOW_BYTES = 1 << 20;

function windowedRead(file) {
  const reader = new FileReaderSync();
  let first = 0;
  let window = new Uint8Array(0);
  let furthest = 0;
  let told = 0;
  return function (stream, buffer, offset, length, position) {
    if (position >= file.size)
      return 0;
    const end = Math.min(position + length, file.size);
    if (position < first || end > first + window.length) {
      first = position;
      const last = Math.min(position + Math.max(WINDOW_BYTES, length), file.size);
      window = new Uint8Array(reader.readAsArrayBuffer(file.slice(first, last)));
      furthest = Math.max(furthest, last);
      if (furthest - told >= file.size / 100 || furthest === file.size) {
        told = furthest;
        self.postMessage({ read: furthest, size: file.size });
      }
    }
    buffer.set(window.subarray(position - first, end - first), offset);
    return end - position;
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
    const workerfs = program.FS.filesystems.WORKERFS;
    workerfs.stream_ops.read = windowedRead(event.data.file);
    program.FS.mount(workerfs, { blobs: [{ name: RECORDING, data: event.data.file }] }, FOLDER);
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
