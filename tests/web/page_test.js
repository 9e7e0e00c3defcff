// SPDX-License-Identifier: MIT
// The page as its visitors meet it, in the system's Chromium, headless,
// driven by puppeteer-core: a table of cases, each a way of opening the
// page (the one-file page from the disk, the served folder from the disk or
// over http, from this machine or by a name that is not a secure origin, a
// copy whose published digest differs) in a browser that may lack Workers,
// WebCrypto, WebAssembly or its SIMD, and what the page must then say and
// offer, and which form of the program (plain or SIMD) the worker ran.
// Where the file is offered, the downloads (the file and its checksum) are
// checked byte for byte; one case also checks the player, the phone widths,
// the dark scheme and axe-core's verdict. The zip's cases also serve its
// pages under the Content-Security-Policies its read-me gives.
//   node page_test.js CHECKSUM_FILE GOLDEN_STDOUT CHROMIUM folder WEB_DIR
//   node page_test.js CHECKSUM_FILE GOLDEN_STDOUT CHROMIUM zip WEB_ZIP    (the zip, unpacked here)
//   node page_test.js CHECKSUM_FILE GOLDEN_STDOUT FIREFOX firefox WEB_DIR (Firefox's cases, by WebDriver BiDi)
'use strict';

const childProcess = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { serveFolder } = require('../../tools/serve-web.js');

const HEADER_BYTES = 44;
const SEGMENT_SAMPLES = 524288;
const RUN_TIMEOUT_MS = 120000;
// A name the browser maps to 127.0.0.1 without knowing it as this machine:
// a page served there is not a secure context, as on an intranet server.
const INSECURE_HOST = 'pinkgen.test';

const [checksumFile, goldenFile, executable, form, given, pinkgenProgram, measureProgram, sox, python] =
  process.argv.slice(2);
const pinned = fs.readFileSync(checksumFile, 'utf8').split(/\s+/)[0];
const readme = fs.readFileSync(path.join(__dirname, '..', '..', 'README.md'), 'utf8');
// The file's size and rate from the pinned report: the RIFF chunk's size
// and its 8-byte head.
const golden = fs.readFileSync(goldenFile, 'utf8');
const FILE_BYTES = Number(/^Chunk size = (\d+)$/m.exec(golden)[1]) + 8;
const SAMPLE_RATE = Number(/^Sample rate = (\d+)$/m.exec(golden)[1]);

// Under the mutation tool (make mutate-web), the mutant that its command
// runner names in the environment, which the browser does not see: set in
// the page and in each of its workers before their scripts run.
const ACTIVE_MUTANT = process.env.__STRYKER_ACTIVE_MUTANT__;

let failures = 0;
function fail(message) {
  console.error('FAILED: ' + message);
  failures += 1;
}

// Scripts that run before the page's own.
const WITHOUT_WORKER = 'delete window.Worker;';
const WITHOUT_SUBTLE = "Object.defineProperty(Crypto.prototype, 'subtle', { get() { return undefined; } });";
// A WebCrypto that refuses to hash (as one may for a large buffer).
const REFUSING_DIGEST = "SubtleCrypto.prototype.digest = () => Promise.reject(new DOMException('refused', 'OperationError'));";
// Scripts that run in the worker before its own: a browser that cannot
// give the program's instance its memory.
const NO_MEMORY = "WebAssembly.instantiate = () => Promise.reject(new RangeError('WebAssembly.instantiate(): " +
  "Out of memory: Cannot allocate Wasm memory for new instance'));";
// Records every source the page starts and stops, and the rate it asks of
// its audio context (a headless browser's device runs at 44100 Hz anyway),
// for the player's checks.
const WATCH_SOURCES = `{
  window.askedRates = [];
  const Context = window.AudioContext;
  window.AudioContext = function (options) {
    window.askedRates.push(options && options.sampleRate);
    return new Context(options);
  };
  window.AudioContext.prototype = Context.prototype;
  window.startedSources = [];
  window.stoppedSources = new Set();
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...rest) {
    window.startedSources.push(this);
    return start.apply(this, rest);
  };
  const stop = AudioBufferSourceNode.prototype.stop;
  AudioBufferSourceNode.prototype.stop = function (...rest) {
    window.stoppedSources.add(this);
    return stop.apply(this, rest);
  };
}`;

// The page's faults seen in browsers, each made here.
// An audio context that stays suspended, as with no sound device: resume()
// never settles.
const SUSPENDED_AUDIO = `{
  const Context = window.AudioContext;
  window.AudioContext = function (options) {
    const context = new Context(options);
    context.suspend();
    return context;
  };
  window.AudioContext.prototype = Context.prototype;
  Context.prototype.resume = () => new Promise(() => {});
}`;
// The page's worker (served: a Blob's worker from a file:// page may not
// load another Blob), started from a prologue that makes the browser's
// memory failure once 14 segments are made: the next time the in-memory
// file system asks for a larger buffer for the file (a megabyte or more),
// the allocation throws as the browser's does.
const FAILING_WORKER = `{
  const Real = window.Worker;
  window.Worker = function (url) {
    const base = new URL(url, location.href).href;
    const prologue = 'const base = ' + JSON.stringify(base) + ';' + \`
      const load = self.importScripts.bind(self);
      self.importScripts = (...urls) => load(...urls.map((name) => new URL(name, base).href));
      const post = self.postMessage.bind(self);
      let made = 0;
      self.postMessage = (message, ...rest) => {
        post(message, ...rest);
        if (message.line !== undefined && message.line.includes('rms '))
          made += 1;
      };
      const Bytes = self.Uint8Array;
      self.Uint8Array = class extends Bytes {
        constructor(...rest) {
          if (made >= 14 && typeof rest[0] === 'number' && rest[0] >= 1 << 20)
            throw new RangeError('Array buffer allocation failed');
          super(...rest);
        }
      };
      importScripts(base);\`;
    return new Real(URL.createObjectURL(new Blob([prologue], { type: 'text/javascript' })));
  };
}`;
// Controls as Firefox restores them after a reload in the middle of a run
// that had made a file: every Play button enabled, #generate disabled, a
// channel chosen. Put in the page before its own scripts.
const RESTORED_CONTROLS = '<script>for (const button of document.querySelectorAll("button.play")) ' +
  'button.disabled = false; document.getElementById("generate").disabled = true; ' +
  'document.getElementById("channel").value = "right";</script>';

// A copy of `from` with `change` made to each file it names.
function copyChanging(from, to, names, change) {
  fs.cpSync(from, to, { recursive: true });
  for (const name of names) {
    const file = path.join(to, name);
    fs.writeFileSync(file, change(fs.readFileSync(file, 'utf8'), name));
  }
}

// The program's module with its version byte 1 made 2: the base64 of its
// first six bytes ("\\0asm", 1, 0) becomes that of "\\0asm", 2, 0, and the
// rest is untouched.
function changeVersionByte(text, name) {
  const modules = text.split('base64,AGFzbQEA').length - 1;
  // The one-file page holds both forms of the program and the measure.
  if (modules !== (name === 'pinkgen.html' ? 3 : 1))
    throw new Error(name + ' holds ' + modules + ' modules');
  return text.replaceAll('base64,AGFzbQEA', 'base64,AGFzbQIA');
}

function restoreControls(text, name) {
  const first = text.indexOf(name === 'pinkgen.html' ? '<script id="embedded"' : '<script src="sha256.js">');
  if (first < 0)
    throw new Error(name + ' has no script to put the restore before');
  return text.slice(0, first) + RESTORED_CONTROLS + '\n' + text.slice(first);
}

// The served folder's index.html alone, as opened from inside a zip: the
// button stays disabled and the page says why.
const NOT_LOADED = 'the page\'s files did not load: unpack the whole zip, or open pinkgen.html';
async function checkAlone(page, label) {
  const shown = await page.evaluate(() => ({
    disabled: document.getElementById('generate').disabled,
    line: (document.getElementById('not-loaded') || { textContent: '' }).textContent,
  }));
  console.log(label + ': #generate ' + (shown.disabled ? 'disabled' : 'enabled') + '; the page says: ' + shown.line);
  if (!shown.disabled || shown.line !== NOT_LOADED)
    fail(label + ': #generate ' + (shown.disabled ? 'disabled' : 'enabled') + ', the page says "' + shown.line + '"');
}

// What the script sets as it starts, whatever the browser restored.
async function checkRestored(page, label) {
  const shown = await page.evaluate(() => ({
    playable: Array.from(document.querySelectorAll('button.play')).filter((button) => !button.disabled).length,
    generate: !document.getElementById('generate').disabled,
    channel: document.getElementById('channel').value,
    notLoaded: Boolean(document.getElementById('not-loaded')),
  }));
  if (shown.playable || !shown.generate || shown.channel !== 'both' || shown.notLoaded)
    fail(label + ': as the page starts ' + JSON.stringify(shown));
}

// Play with no sound output: within about a second the button reads Play
// again, nothing plays, and the page says why.
async function checkSilent(page, label) {
  await page.click('#play-18');
  try {
    await page.waitForFunction(() => document.getElementById('play-18').textContent === 'Play',
                               { timeout: 10000, polling: 100 });
  } catch (error) {
    // What the page shows then is what the failure says.
  }
  const shown = await page.evaluate(() => ({
    button: document.getElementById('play-18').textContent,
    name: document.getElementById('play-18').getAttribute('aria-label'),
    playing: window.startedSources.filter((source) => !window.stoppedSources.has(source)).length,
    message: document.getElementById('player-message').textContent,
    live: document.getElementById('player-message').getAttribute('role'),
  }));
  if (shown.button !== 'Play' || shown.name !== 'Play segment 18, 1 kHz' || shown.playing !== 0 ||
      !/^The browser started no sound output/.test(shown.message) || shown.live !== 'status')
    fail(label + ': a second after Play ' + JSON.stringify(shown));
}

// The names a screen reader reads: each Play button with its band, each
// row by its segment number, the result as a region with a visible focus.
const BAND_NAMES = [[0, 'full band'], [1, '20 Hz'], [3, '31.5 Hz'], [17, '800 Hz'], [18, '1 kHz'],
                    [19, '1.25 kHz'], [29, '12.5 kHz'], [31, '20 kHz']];
async function checkNames(page, label) {
  const shown = await page.evaluate(() => ({
    names: Array.from(document.querySelectorAll('button.play'), (button) => button.getAttribute('aria-label')),
    headers: Array.from(document.querySelectorAll('#segments tbody tr'), (row) => {
      const cell = row.firstElementChild;
      return cell.tagName + ' ' + cell.getAttribute('scope') + ' ' + cell.textContent;
    }),
    role: document.getElementById('result').getAttribute('role'),
    outline: (() => {
      const result = document.getElementById('result');
      result.focus();
      const style = getComputedStyle(result);
      return document.activeElement === result ? style.outlineStyle + ' ' + style.outlineWidth : 'not focused';
    })(),
  }));
  for (const [segment, band] of BAND_NAMES) {
    if (shown.names[segment] !== 'Play segment ' + segment + ', ' + band)
      fail(label + ': #play-' + segment + ' is named "' + shown.names[segment] + '"');
  }
  const headers = Array.from({ length: 32 }, (unused, segment) => 'TH row ' + segment);
  if (shown.headers.join() !== headers.join())
    fail(label + ': the rows begin ' + shown.headers.join());
  if (shown.role !== 'region' || /^(none|not focused)|^\S+ 0px/.test(shown.outline))
    fail(label + ': #result has the role ' + shown.role + ' and, focused, the outline ' + shown.outline);
}

// Presses Tab until the element `id` has the focus, then `key`.
async function press(page, id, key, label) {
  for (let tab = 0; tab < 100; tab++) {
    if (await page.evaluate((wanted) => document.activeElement.id === wanted, id))
      return page.keyboard.press(key);
    await page.keyboard.press('Tab');
  }
  fail(label + ': Tab never reaches #' + id);
}

// The page from the keyboard alone: Tab reaches every control, and the
// keys play, choose the channel and stop.
async function checkKeyboard(page, label) {
  const reached = new Set();
  for (let tab = 0; tab < 100; tab++) {
    await page.keyboard.press('Tab');
    reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
  }
  const controls = ['generate', 'SUMMARY', 'download', 'checksum', 'labels', 'channel', 'stop', 'measure-file',
                    'mic-device', 'mic-start', 'mic-calibration', 'mic-spl', 'mic-spl-band', 'mic-spl-set']
    .concat(Array.from({ length: 32 }, (unused, segment) => 'play-' + segment));
  const missed = controls.filter((id) => !reached.has(id));
  if (missed.length)
    fail(label + ': Tab never reaches ' + missed.join(', '));
  await press(page, 'play-18', 'Space', label);
  await press(page, 'channel', 'ArrowDown', label);
  const playing = await page.evaluate(() => ({
    button: document.getElementById('play-18').textContent,
    channel: document.getElementById('channel').value,
    started: window.startedSources.length,
  }));
  await press(page, 'stop', 'Enter', label);
  const stopped = await page.evaluate(() => ({
    button: document.getElementById('play-18').textContent,
    playing: window.startedSources.filter((source) => !window.stoppedSources.has(source)).length,
  }));
  if (playing.button !== 'Stop' || playing.channel !== 'left' || playing.started !== 2 ||
      stopped.button !== 'Play' || stopped.playing !== 0)
    fail(label + ': from the keyboard ' + JSON.stringify({ playing, stopped }));
}

// Recordings of the file for #measure-file, made here: the file through
// chains made by sox, and files the measure must refuse. Each is measured by
// the build's own pinkgen-measure too, whose CSV, summary and exit status
// the page must show to the printed digit. `verdict` is what the page must
// then say; `by: 'drop'` drops the file on the section instead of choosing it.
const ALL_FOUND = /^All 32 segments were found in /;
const RECORDINGS = [
  { name: 'a gain', file: 'gain.wav', sox: ['pink3.wav', 'gain.wav', 'gain', '-7.5'], verdict: ALL_FOUND },
  { name: 'a filter', file: 'filter.wav', sox: ['pink3.wav', 'filter.wav', 'highpass', '45', 'lowpass', '14000'],
    verdict: ALL_FOUND },
  { name: '48 kHz in 24 bits after a lead-in', file: 'rate.wav',
    sox: ['pink3.wav', '-b', '24', 'rate.wav', 'pad', '0.37', 'rate', '48k'], verdict: ALL_FOUND },
  { name: 'only some segments', file: 'part.wav', sox: ['pink3.wav', 'part.wav', 'trim', '0', '150'],
    verdict: /^Only 11 of the 32 segments were found in this recording; segments 11, 12, .*, 31 are missing/ },
  { name: 'no trace of the file', file: 'noise.wav',
    sox: ['-n', '-r', '44100', '-b', '16', '-c', '1', 'noise.wav', 'synth', '50', 'whitenoise', 'vol', '0.1'],
    verdict: /^There is no trace of pink3\.wav in this recording: no trace of the file in the recording/ },
  { name: 'truncated', file: 'cut.wav', head: 40,
    verdict: /^The recording is cut short, so it cannot be measured: truncated: the file ends inside the header of the chunk at byte 36\. / },
  { name: 'not a WAV', file: 'notes.wav', text: 'These are notes, not samples.\n', by: 'drop',
    verdict: /^This is not a WAV file, so it cannot be measured: not a RIFF file/ },
  // 119 MB, which the page must read in slices, never whole.
  { name: '412 s in stereo at 48 kHz in 24 bits', file: 'long.wav', long: true,
    sox: ['pink3.wav', '-c', '2', '-b', '24', 'long.wav', 'rate', '48k', 'remix', '1', '1'], verdict: ALL_FOUND },
];
// The largest slice of a recording that the measure's worker may read at once.
const LARGEST_READ = 1 << 20;
// The page's workers, each started from a prologue that notes the largest
// slice it reads with FileReaderSync and gives it in every message to the
// page (window.largestRead); the worker's own script then runs as before.
const READS_PROLOGUE = `
  const load = self.importScripts.bind(self);
  self.importScripts = (...urls) => load(...urls.map((name) => new URL(name, base).href));
  let largest = 0;
  const read = FileReaderSync.prototype.readAsArrayBuffer;
  FileReaderSync.prototype.readAsArrayBuffer = function (blob) {
    largest = Math.max(largest, blob.size);
    return read.call(this, blob);
  };
  const post = self.postMessage.bind(self);
  self.postMessage = (message, ...rest) => post(Object.assign({}, message, { largestRead: largest }), ...rest);
  importScripts(base);`;
const WATCH_READS = `{
  const Real = window.Worker;
  window.largestRead = 0;
  window.Worker = function (url) {
    const base = new URL(url, location.href).href;
    const prologue = 'const base = ' + JSON.stringify(base) + ';' + ${JSON.stringify(READS_PROLOGUE)};
    const worker = new Real(URL.createObjectURL(new Blob([prologue], { type: 'text/javascript' })));
    worker.addEventListener('message', (event) => {
      window.largestRead = Math.max(window.largestRead, event.data.largestRead || 0);
    });
    return worker;
  };
}`;

// Makes each recording in `folder` from the file, and measures it with
// the build's pinkgen-measure (run by this node).
function makeRecordings(folder, pinkgenProgram, measureProgram, sox) {
  childProcess.execFileSync(process.execPath, [pinkgenProgram], { cwd: folder, stdio: 'ignore' });
  const file = fs.readFileSync(path.join(folder, 'pink3.wav'));
  if (crypto.createHash('sha256').update(file).digest('hex') !== pinned)
    throw new Error(pinkgenProgram + ' made another pink3.wav');
  for (const recording of RECORDINGS) {
    const made = path.join(folder, recording.file);
    if (recording.sox)
      childProcess.execFileSync(sox, recording.sox, { cwd: folder, stdio: 'ignore' });
    else if (recording.head)
      fs.writeFileSync(made, file.subarray(0, recording.head));
    else
      fs.writeFileSync(made, recording.text);
    const csv = path.join(folder, recording.file + '.csv');
    const run = childProcess.spawnSync(process.execPath, [measureProgram, made, '--csv', csv], { encoding: 'utf8' });
    recording.path = made;
    recording.status = run.status;
    recording.summary = run.stdout.split('\n').filter((line) => /^(delay|clock|polarity|channel|measured): /.test(line));
    recording.csv = fs.existsSync(csv) ? fs.readFileSync(csv, 'utf8') : null;
    console.log('pinkgen-measure ' + recording.file + ': exit ' + run.status + (recording.csv ? '' : ': ' + run.stderr.trim()));
  }
}

// Chooses `recording` in #measure-file (or drops it on the section), waits
// for the measure, and checks what the page shows against the program's
// own CSV, summary and verdict.
async function checkMeasure(page, work, recording, label, how = recording.by) {
  const what = label + ', ' + recording.name + (how ? ' (by ' + how + ')' : '');
  if (how === 'keyboard') {
    const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 10000 }),
                                         press(page, 'measure-file', 'Space', what)]);
    await chooser.accept([recording.path]);
  } else if (how === 'drop') {
    const bytes = fs.readFileSync(recording.path).toString('base64');
    await page.evaluate((name, data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
      document.getElementById('measure').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                                                 cancelable: true }));
    }, recording.file, bytes);
  } else {
    const input = await page.$('#measure-file');
    await input.uploadFile(recording.path);
  }
  try {
    await page.waitForFunction(() => /^(measured|failed)$/.test(document.getElementById('measure-status').textContent),
                               { timeout: RUN_TIMEOUT_MS, polling: 100 });
  } catch (error) {
    // What the page shows then is what the failure says.
  }
  const shown = await page.evaluate(async () => {
    const csv = document.getElementById('measure-csv').getAttribute('href');
    return {
      status: document.getElementById('measure-status').textContent,
      verdict: document.getElementById('measure-verdict').textContent.trim(),
      rows: Array.from(document.querySelectorAll('#measure-result tbody tr'),
                       (row) => [row.dataset.segment, row.dataset.levelDb, row.dataset.snrDb]),
      cells: Array.from(document.querySelectorAll('#measure-result tbody tr'),
                        (row) => Array.from(row.children, (cell) => cell.textContent)),
      summary: Array.from(document.querySelectorAll('#measure-summary dd'),
                          (value) => value.dataset.line + ': ' + value.textContent),
      offered: Boolean(csv),
      // A policy of the host may refuse the page's fetch of its own blob:
      // URL; the CSV is then saved as a download.
      csv: csv ? await fetch(csv).then((response) => response.text(), () => undefined) : null,
      points: document.querySelectorAll('#measure-chart svg circle.point').length,
      styled: document.querySelectorAll('#measure [style]').length,
      progress: document.getElementById('measure-progress').value / document.getElementById('measure-progress').max,
    };
  });
  if (shown.csv === undefined) {
    const folder = fs.mkdtempSync(path.join(work, 'measure-'));
    const saved = await downloadLink(page.browserContext(), page, '#measure-csv', folder,
                                     recording.file.replace(/\.wav$/, '.csv'));
    shown.csv = saved ? saved.toString('utf8') : null;
  }
  console.log(what + ': ' + shown.status + '; the page says: ' + shown.verdict.split('\n')[0]);
  if (!recording.verdict.test(shown.verdict))
    fail(what + ': the page says "' + shown.verdict + '"');
  if (shown.csv !== recording.csv)
    fail(what + ': the page offers the CSV ' + JSON.stringify(shown.csv) + ', the program writes ' +
         JSON.stringify(recording.csv));
  const expected = recording.csv ? recording.csv.trim().split('\n').slice(1).map((line) => line.split(',')) : [];
  const rows = expected.map((cells) => [cells[0], cells[3], cells[6]]);
  if (JSON.stringify(shown.rows) !== JSON.stringify(rows))
    fail(what + ': #measure-result holds ' + JSON.stringify(shown.rows) + ', the program\'s CSV ' + JSON.stringify(rows));
  // The table's cells show the CSV's digits: level, outside, noise, snr (* under 20 dB), clipped, dc_offset;
  // the first row that differs is reported.
  expected.every((cells, i) => {
    const shownCells = shown.cells[i] || [];
    const want = cells[3] === '' ? [cells[0], 'missing'] :
      [cells[0], cells[4] || '–', cells[5] || '–', cells[6] + (Number(cells[6]) < 20 ? ' *' : ''), cells[7], cells[8]];
    const got = cells[3] === '' ? [shownCells[0], shownCells[2]] : [shownCells[0]].concat(shownCells.slice(3));
    if (JSON.stringify(got) === JSON.stringify(want))
      return true;
    fail(what + ': row ' + cells[0] + ' shows ' + JSON.stringify(shownCells) + ' for the CSV\'s ' + cells.join());
    return false;
  });
  if (shown.summary.join('\n') !== recording.summary.join('\n'))
    fail(what + ': the summary reads ' + JSON.stringify(shown.summary) + ', the program prints ' +
         JSON.stringify(recording.summary));
  const found = expected.filter((cells) => cells[0] !== '0' && cells[3] !== '').length;
  if (shown.points !== found)
    fail(what + ': the chart has ' + shown.points + ' points for the ' + found + ' bands found');
  if (shown.status !== (recording.csv ? 'measured' : 'failed') || (recording.csv && shown.progress !== 1))
    fail(what + ': the status reads ' + shown.status + ' with ' + shown.progress + ' of the file read');
  if (shown.styled)
    fail(what + ': ' + shown.styled + ' elements of the measure carry a style attribute');
}

// The microphone: a file that Chromium takes as its microphone, looped,
// made by sox from segment 0 through a chain (three periods through it,
// the last kept: the chain's steady state, which loops as segment 0 does).
// With segment 0 playing, each band's reading after a whole period is the
// chain's gain in that band, which numpy works out from the coefficients
// and segment 0's spectrum (measure_expectation.py --spectrum-of 0).
// Chromium's file device plays its file in blocks of 10 ms, the last padded
// with zeros (61 samples in each loop of a period), so the capture is not
// exactly periodic: within 0.5 dB, not to the digit.
const MIC_TOLERANCE_DB = 0.5;
const HIGH_PASS_45 = ['0.995476663888', '-1.99095332778', '0.995476663888', '1', '-1.99093286749', '0.990973788059'];
const PEAK_100 = ['1.0049940107', '-1.98976246154', '0.984970422541', '1', '-1.98976246154', '0.989964433242'];
const LOW_PASS_14K = ['0.429083114544', '0.858166229088', '0.429083114544', '1', '0.500185542096', '0.216146916081'];
// +12 dB at 25 Hz, Q 10.
const RESONANCE_25 = ['1.00026606272', '-1.99980881265', '0.999555435884', '1', '-1.99980881265', '0.999821498608'];
const MIC_CHAINS = [
  { name: 'the microphone through a gain, the one-file page from the disk', page: 'pinkgen.html', address: 'file',
    effects: ['gain', '-7.5'], gain: -7.5, biquads: [], more: ['calibration', 'axe', 'dark'] },
  { name: 'the microphone through filters, the served folder, from the keyboard', page: 'index.html',
    address: 'http', effects: ['vol', '-9dB', 'biquad', ...HIGH_PASS_45, 'biquad', ...PEAK_100, 'biquad', ...LOW_PASS_14K],
    gain: -9, biquads: [HIGH_PASS_45, PEAK_100, LOW_PASS_14K], keyboard: true },
  { name: 'the microphone through a slow resonance, the one-file page from the disk', page: 'pinkgen.html',
    address: 'file', effects: ['biquad', ...RESONANCE_25], gain: 0, biquads: [RESONANCE_25] },
];

// Each chain's file for the microphone, and its expected readings (index:
// the band), in `folder`, which holds pink3.wav.
function makeMicChains(folder) {
  const period = String(SEGMENT_SAMPLES) + 's';
  childProcess.execFileSync(sox, ['pink3.wav', 'segment0.wav', 'trim', '0', period], { cwd: folder, stdio: 'ignore' });
  MIC_CHAINS.forEach((chain, i) => {
    chain.file = path.join(folder, 'microphone-' + i + '.wav');
    childProcess.execFileSync(sox, ['segment0.wav', chain.file, 'repeat', '2'].concat(chain.effects,
                              ['trim', String(2 * SEGMENT_SAMPLES) + 's', period]), { cwd: folder, stdio: 'ignore' });
    const expectation = path.join(__dirname, '..', 'measure_expectation.py');
    const args = [expectation, 'pink3.wav', String(SAMPLE_RATE), '--gain', String(chain.gain), '--spectrum-of', '0']
      .concat(...chain.biquads.map((biquad) => ['--biquad', biquad.join(',')]));
    const lines = childProcess.execFileSync(python, args, { cwd: folder, encoding: 'utf8' }).trim().split('\n');
    chain.expected = lines.map((line) => Number(line.split(' ')[1]));
  });
}

// The chain's file as the microphone: the page makes the file, starts the
// microphone, plays segment 0, and after a whole period shows rows 2 to 30
// within the tolerance of the chain's expectation, the capture's rate and
// that nothing was left on, and a chart of every band.
async function checkMicChain(work, sites, chain, index) {
  const label = chain.name;
  const browser = await launch(work, 'microphone-' + index, ['--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream', '--use-file-for-fake-audio-capture=' + chain.file]);
  const errors = [];
  try {
    const page = await browser.newPage();
    let pageErred;
    const erred = new Promise((resolve) => { pageErred = resolve; });
    page.on('pageerror', (error) => {
      errors.push(error.message);
      pageErred();
    });
    const site = sites.folder;
    await page.goto(chain.address === 'file' ? 'file://' + path.join(site.folder, chain.page) :
      'http://127.0.0.1:' + site.port + '/' + (chain.page === 'index.html' ? '' : chain.page), { waitUntil: 'load' });
    const made = await makeFile(page, chain.keyboard, label, erred);
    if (made.status !== 'done' || !MADE.test(made.verdict))
      return fail(label + ': the page made no file: ' + made.verdict);
    // Every state the readings take, from the first: provisional until a
    // whole period has been heard.
    await page.evaluate(() => {
      window.micStates = [];
      const table = document.getElementById('mic-result');
      new MutationObserver(() => window.micStates.push(table.dataset.provisional))
        .observe(table, { attributes: true, attributeFilter: ['data-provisional'] });
    });
    if (chain.keyboard) {
      await press(page, 'mic-start', 'Enter', label);
      await press(page, 'play-0', 'Enter', label);
    } else {
      await page.click('#mic-start');
      await page.click('#play-0');
    }
    try {
      await page.waitForFunction(() => document.getElementById('mic-result').dataset.provisional === 'false',
                                 { timeout: RUN_TIMEOUT_MS, polling: 250 });
    } catch (error) {
      // What the page shows then is what the failure says.
    }
    const shown = await page.evaluate(() => ({
      status: document.getElementById('mic-status').textContent,
      message: document.getElementById('mic-message').textContent,
      settings: Array.from(document.querySelectorAll('#mic-settings dd'), (value) => value.dataset.line + ': ' +
                           value.textContent),
      playing: document.getElementById('mic-result').dataset.playing,
      rows: Array.from(document.querySelectorAll('#mic-result tbody tr'),
                       (row) => [row.dataset.segment, row.dataset.levelDb, row.dataset.snrDb]),
      points: document.querySelectorAll('#mic-chart svg circle.point').length,
      styled: document.querySelectorAll('#mic [style]').length,
      states: window.micStates,
      devices: Array.from(document.getElementById('mic-device').options, (option) => option.textContent),
    }));
    console.log(label + ': ' + shown.status + '; ' + shown.settings.join('; '));
    if (shown.status !== 'listening: a whole period heard' || shown.playing !== '0' || shown.message)
      fail(label + ': the microphone shows ' + JSON.stringify(shown));
    if (shown.states[0] !== 'true' || shown.states[shown.states.length - 1] !== 'false')
      fail(label + ': the readings were provisional, in turn, ' + shown.states.join());
    if (!shown.settings.includes('capture rate: ' + SAMPLE_RATE + ' Hz') ||
        !shown.settings.includes('processing: echo cancellation, noise suppression and gain control off'))
      fail(label + ': the settings read ' + JSON.stringify(shown.settings));
    // The inputs to choose from, by their names, once the browser names them.
    if (shown.devices.length < 2 || shown.devices[0] !== 'the browser\'s default' ||
        !shown.devices.slice(1).every((name) => /^Fake /.test(name)))
      fail(label + ': #mic-device offers ' + JSON.stringify(shown.devices));
    if (shown.rows.map((row) => row[0]).join() !== Array.from({ length: 31 }, (unused, i) => i + 1).join())
      fail(label + ': #mic-result has the rows ' + shown.rows.map((row) => row[0]).join());
    let worst = 0;
    for (const [segment, level] of shown.rows) {
      const band = Number(segment);
      if (band < 2 || band > 30)
        continue;
      const off = Math.abs(Number(level) - chain.expected[band]);
      worst = Math.max(worst, Number.isNaN(off) ? Infinity : off);
      if (!(off <= MIC_TOLERANCE_DB))
        fail(label + ': band ' + band + ' reads ' + level + ' dB, expected ' + chain.expected[band].toFixed(2));
    }
    console.log(label + ': rows 2 to 30 within ' + worst.toFixed(3) + ' dB of the expectation');
    if (shown.points !== 31 || shown.styled)
      fail(label + ': the chart has ' + shown.points + ' points; ' + shown.styled + ' elements carry a style attribute');
    if ((chain.more || []).includes('calibration'))
      await checkMicCalibration(page, work, chain, label);
    if ((chain.more || []).includes('axe')) {
      await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
      await checkAxe(page, label);
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
      await checkAxe(page, label + ' (dark)');
    }
    for (const error of errors)
      fail(label + ': ' + error);
  } finally {
    await browser.close();
  }
}

// A calibration file that says the microphone reads 3 dB high everywhere
// (its header and a sensitivity line passed over) takes 3 dB off every
// reading; then a meter's 90 dB SPL for the full band, with segment 0
// playing through the gain, shows each band at its reading plus 90 dB less
// the full band's calibrated reading (the gain less 3 dB).
const CALIBRATION = '"Sens Factor =-1.2dB, SERNO: 1234"\nHz dB\n10 3.0\n1000 3.0\n30000 3.0\n';
async function checkMicCalibration(page, work, chain, label) {
  const file = path.join(work, 'calibration.txt');
  fs.writeFileSync(file, CALIBRATION);
  await (await page.$('#mic-calibration')).uploadFile(file);
  const levels = () => page.evaluate(() => Array.from(document.querySelectorAll('#mic-result tbody tr'),
    (row) => [Number(row.dataset.levelDb), Number(row.cells[4].textContent || NaN)]));
  const before = JSON.stringify(await levels());
  // The next reading shows it.
  await page.waitForFunction((shown) => JSON.stringify(Array.from(document.querySelectorAll('#mic-result tbody tr'),
    (row) => [Number(row.dataset.levelDb), Number(row.cells[4].textContent || NaN)])) !== shown,
  { timeout: 10000, polling: 100 }, before).catch(() => {});
  const calibrated = await levels();
  calibrated.forEach(([level], i) => {
    const band = i + 1;
    if (band >= 2 && band <= 30 && !(Math.abs(level - (chain.expected[band] - 3)) <= MIC_TOLERANCE_DB))
      fail(label + ': calibrated, band ' + band + ' reads ' + level + ' dB, expected ' +
           (chain.expected[band] - 3).toFixed(2));
  });
  await page.type('#mic-spl', '90');
  await page.select('#mic-spl-band', '0');
  await page.click('#mic-spl-set');
  await page.waitForFunction(() => document.querySelector('#mic-result tbody tr').cells[4].textContent !== '',
                             { timeout: 10000, polling: 100 }).catch(() => {});
  const spl = await levels();
  const message = await page.evaluate(() => document.getElementById('mic-message').textContent);
  spl.forEach(([level, shown], i) => {
    if (!(Math.abs(shown - level - (90 - (chain.gain - 3))) <= 0.2))
      fail(label + ': band ' + (i + 1) + ' reads ' + level + ' dB, ' + shown + ' dB SPL for a meter\'s 90 dB');
  });
  if (message)
    fail(label + ': tied to the meter, the page says ' + message);
}

// #mic-start where the page cannot listen: what it must say.
async function checkMicRefused(page, test, label) {
  await page.click('#mic-start');
  try {
    await page.waitForFunction(() => document.getElementById('mic-message').textContent !== '',
                               { timeout: 10000, polling: 100 });
  } catch (error) {
    // What the page shows then is what the failure says.
  }
  const shown = await page.evaluate(() => ({
    message: document.getElementById('mic-message').textContent,
    status: document.getElementById('mic-status').textContent,
    start: !document.getElementById('mic-start').disabled,
  }));
  console.log(label + ': #mic-start: ' + shown.message.split('\n')[0]);
  if (!test.mic.test(shown.message) || shown.status !== 'off' || !shown.start)
    fail(label + ': after #mic-start ' + JSON.stringify(shown));
}

// Each case: the browser (plain, with WebAssembly switched off, without
// WebAssembly SIMD, or with a microphone), the page (`site`: the served
// folder or its altered copies; `address`: over http on 127.0.0.1, over
// http by INSECURE_HOST, or from the disk), scripts run before the page's,
// the permissions granted (where not the browser's default), and what must
// show after a click on #generate:
// the status, the verdict (`verdict` a pattern of it, or `said` its
// sentence word for word, with `details` a pattern of what the browser said
// under it, null for none), whether the file is offered, and by which hash.
// `inWorker` holds scripts run in the worker before its own. `form` is the
// form of the program that a run must take where it is not the SIMD one;
// `more` names the further checks of the case.
const MADE = /^The file is the published one, byte for byte/;
const MIC_INSECURE = /^This browser offers no microphone to this page: .*Open pinkgen\.html from the disk, or serve the page on localhost or over https/;
const DIFFERS = /^The file made here differs from the published one, so it is not offered: do not use it, and please report this browser \(/;
// What the page says, word for word, where it cannot make the file.
const FROM_DISK = 'Opened from the disk, this page cannot start the program: the browser runs its worker only for a ' +
  'page that a web server serves. Open pinkgen.html instead (the page in one file, which works from the disk), or ' +
  'serve this folder as plain files with any web server (from the source, node tools/serve-web.js FOLDER) and ' +
  'open the page from there.';
const NO_WORKER = 'This browser cannot run the program: it has no Web Workers, or a policy has switched them off. ' +
  'Try another browser, or a current version of this one.';
const NO_WASM = 'This browser cannot run the program: WebAssembly is switched off (often by a policy of the ' +
  'organisation, or a setting that turns off JavaScript\'s compiler). Ask for WebAssembly to be allowed, or try ' +
  'another browser.';
const POLICY = 'The site\'s Content-Security-Policy does not let the program run: whoever hosts this page must ' +
  'allow WebAssembly (\'wasm-unsafe-eval\'; the read-me gives the policy). The page in one file, pinkgen.html, ' +
  'opened from the disk, needs no host.';
const MEMORY = 'The browser could not give the program the memory it needs (about 100 MB). Close other tabs or ' +
  'programs and try again.';
const NO_START = 'The program could not start in this browser. Try another browser, or a current version of this one.';
const NO_PLAYING = 'This browser cannot play the file at its own sample rate, so the page plays nothing; play the ' +
  'downloaded file instead.';
// A browser whose audio refuses the file's rate (after WATCH_SOURCES).
const REFUSED_RATE = "window.AudioContext = function () { throw new DOMException('The rate is not supported', " +
  "'NotSupportedError'); };";
// Every recording but the long one, chosen in #measure-file (the text file dropped).
const MEASURED = RECORDINGS.filter((recording) => !recording.long).map((recording) => recording.name);
const CASES = [
  { name: 'the one-file page from the disk', site: 'folder', page: 'pinkgen.html', address: 'file',
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', more: ['downloads'], measure: MEASURED },
  { name: 'the served folder over http', site: 'folder', page: 'index.html', address: 'http',
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto',
    more: ['again', 'downloads', 'player', 'widths', 'dark', 'axe'], measure: MEASURED },
  { name: 'the served folder from the disk', site: 'folder', page: 'index.html', address: 'file',
    status: 'failed', said: FROM_DISK, details: /Worker/,
    offered: false },
  { name: 'no Worker', site: 'folder', page: 'index.html', address: 'http', before: [WITHOUT_WORKER],
    status: 'failed', said: NO_WORKER, details: null, offered: false },
  { name: 'no Worker, the one-file page', site: 'folder', page: 'pinkgen.html', address: 'file',
    before: [WITHOUT_WORKER],
    status: 'failed', said: NO_WORKER, details: null, offered: false },
  { name: 'no crypto.subtle', site: 'folder', page: 'index.html', address: 'http', before: [WITHOUT_SUBTLE],
    status: 'done', verdict: MADE, offered: true, by: 'js-sha256' },
  { name: 'a WebCrypto that refuses to hash', site: 'folder', page: 'index.html', address: 'http',
    before: [REFUSING_DIGEST], status: 'done', verdict: MADE, offered: true, by: 'js-sha256' },
  { name: 'no memory for the program', site: 'folder', page: 'index.html', address: 'http', inWorker: [NO_MEMORY],
    status: 'failed', said: MEMORY,
    details: /^failed to asynchronously prepare wasm: RangeError: WebAssembly\.instantiate\(\): Out of memory/,
    offered: false },
  { name: 'a browser that cannot play at the file\'s rate', site: 'folder', page: 'index.html', address: 'http',
    before: [REFUSED_RATE], status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', more: ['no playing'] },
  // A host that has not put the SIMD form beside the worker: its load
  // fails, and the worker with it.
  { name: 'a folder without pinkgen-simd.js', site: 'nosimdfile', page: 'index.html', address: 'http',
    missing: 'pinkgen-simd.js', status: 'failed', said: NO_START, details: /importScripts/, offered: false },
  { name: 'an insecure origin', site: 'folder', page: 'index.html', address: 'insecure',
    status: 'done', verdict: MADE, offered: true, by: 'js-sha256', more: ['insecure'], mic: MIC_INSECURE },
  { name: 'the one-file page on an insecure origin', site: 'folder', page: 'pinkgen.html', address: 'insecure',
    status: 'done', verdict: MADE, offered: true, by: 'js-sha256', more: ['insecure'] },
  { name: 'no WebAssembly', browser: 'jitless', site: 'folder', page: 'index.html', address: 'http',
    status: 'failed', said: NO_WASM, offered: false },
  { name: 'no WebAssembly, the one-file page', browser: 'jitless', site: 'folder', page: 'pinkgen.html',
    address: 'file',
    status: 'failed', said: NO_WASM, offered: false },
  // A browser whose WebAssembly has no SIMD (V8 without SSE4.1 validates no
  // SIMD module): the worker loads the plain form, and it makes the file.
  { name: 'no WebAssembly SIMD', browser: 'nosimd', site: 'folder', page: 'index.html', address: 'http',
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', form: 'plain' },
  { name: 'no WebAssembly SIMD, the one-file page', browser: 'nosimd', site: 'folder', page: 'pinkgen.html',
    address: 'file', status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', form: 'plain',
    more: ['downloads'] },
  { name: 'a published digest that differs', site: 'altered', page: 'index.html', address: 'http',
    status: 'done', verdict: DIFFERS,
    offered: false, by: 'WebCrypto' },
  { name: 'a published digest that differs, the one-file page', site: 'altered', page: 'pinkgen.html',
    address: 'file',
    status: 'done', verdict: DIFFERS,
    offered: false, by: 'WebCrypto' },
  { name: 'the published digest in upper case', site: 'upper', page: 'index.html', address: 'http',
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', more: ['downloads'] },
  // The page's faults seen in browsers, each made here.
  { name: 'no sound output', site: 'folder', page: 'index.html', address: 'http', before: [SUSPENDED_AUDIO],
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', more: ['silent'] },
  { name: 'a memory failure in the run', site: 'folder', page: 'index.html', address: 'http',
    before: [FAILING_WORKER], status: 'failed', offered: false,
    verdict: new RegExp('^The run stopped after 14 of 32 segments\\. The browser could not give the program the ' +
                        'memory.*RangeError: Array buffer allocation failed') },
  { name: 'a memory failure in the run, the one-file page', site: 'folder', page: 'pinkgen.html', address: 'http',
    before: [FAILING_WORKER], status: 'failed', offered: false,
    verdict: /^The run stopped after 14 of 32 segments\. The browser could not give the program the memory/ },
  { name: 'a changed version byte in the module', site: 'damaged', page: 'index.html', address: 'http',
    status: 'failed', verdict: /^The page's copy of the program is damaged.*Get the page again.*CompileError/,
    offered: false },
  { name: 'a changed version byte in the module, the one-file page', site: 'damaged', page: 'pinkgen.html',
    address: 'file', status: 'failed', verdict: /^The page's copy of the program is damaged/, offered: false },
  { name: 'controls restored before the script runs', site: 'restored', page: 'index.html', address: 'http',
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', more: ['restored'] },
  { name: 'controls restored before the script runs, the one-file page', site: 'restored', page: 'pinkgen.html',
    address: 'file', status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', more: ['restored'] },
  { name: 'the served folder\'s index.html alone', site: 'alone', page: 'index.html', address: 'file', alone: true },
  { name: 'the microphone refused', browser: 'microphone', site: 'folder', page: 'index.html', address: 'http',
    permissions: [],
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', mic: /^The browser refused the microphone/ },
  { name: 'no microphone', site: 'folder', page: 'index.html', address: 'http', permissions: ['microphone'],
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', mic: /^The browser found no microphone/ },
  { name: 'a long recording, read in slices', site: 'folder', page: 'index.html', address: 'http',
    before: [WATCH_READS], status: 'done', verdict: MADE, offered: true, by: 'WebCrypto',
    measure: ['412 s in stereo at 48 kHz in 24 bits'], slices: true },
  { name: 'the served folder from the keyboard', site: 'folder', page: 'index.html', address: 'http', keyboard: true,
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', more: ['keyboard'] },
];
// Firefox, in the served folder's copies.
const FIREFOX_CASES = [
  { name: 'the one-file page from the disk, in Firefox', site: 'folder', page: 'pinkgen.html', address: 'file',
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', more: ['reload'] },
  { name: 'the served folder over http, in Firefox', site: 'folder', page: 'index.html', address: 'http',
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', measure: MEASURED },
  // Its worker refused in onerror, where Chromium's constructor throws; the
  // browser reports its refusal as an error of the page.
  { name: 'the served folder from the disk, in Firefox', site: 'folder', page: 'index.html', address: 'file',
    status: 'failed', verdict: /^Opened from the disk, this page cannot start the program.*Open pinkgen\.html/,
    offered: false, refused: /^Security Error: Content at file:\S+ may not load data from file:\S+worker\.js\.$/ },
  { name: 'the served folder\'s index.html alone, in Firefox', site: 'alone', page: 'index.html', address: 'file',
    alone: true },
];
// The zip unpacked: its one-file page from the disk, its site/ over http.
const ZIP_CASES = [
  { name: 'the zip\'s pinkgen.html from the disk', site: 'folder', page: 'pinkgen.html', address: 'file',
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', more: ['downloads'] },
  { name: 'the zip\'s site/ over http', site: 'site', page: 'index.html', address: 'http',
    status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', more: ['downloads'] },
  { name: 'the zip\'s site/ from the disk', site: 'site', page: 'index.html', address: 'file',
    status: 'failed', said: FROM_DISK, offered: false },
  // Served with a Content-Security-Policy: the read-me's for each form, and
  // one without WebAssembly allowed.
  { name: 'the zip\'s site/ under its read-me\'s policy', site: 'site', page: 'index.html', address: 'http',
    policy: 'site', status: 'done', verdict: MADE, offered: true, by: 'WebCrypto', measure: ['a gain'] },
  { name: 'the zip\'s pinkgen.html under its read-me\'s policy', site: 'folder', page: 'pinkgen.html',
    address: 'http', policy: 'single', status: 'done', verdict: MADE, offered: true, by: 'WebCrypto',
    measure: ['a gain'] },
  { name: 'the zip\'s site/ under a policy without WebAssembly', site: 'site', page: 'index.html',
    address: 'http', policy: 'strict',
    status: 'failed', said: POLICY, details: /./, offered: false,
    measure: ['a gain'], measureRefused: /^The site's Content-Security-Policy does not let the program run/ },
];

// A copy of `from` whose pages publish `digest` instead of the pinned one.
function copyPublishing(from, to, digest) {
  fs.cpSync(from, to, { recursive: true });
  for (const name of ['index.html', 'pinkgen.html']) {
    const file = path.join(to, name);
    const page = fs.readFileSync(file, 'utf8');
    const shown = '<code id="pinned">' + pinned + '</code>';
    if (!page.includes(shown))
      throw new Error(name + ' shows no ' + shown);
    fs.writeFileSync(file, page.replace(shown, '<code id="pinned">' + digest + '</code>'));
  }
}

// Clicks #generate, checks where the focus went, and waits for #status to
// say done or failed, or for the page's first uncaught error (`erred`),
// which fails the case anyway; returns what the page then shows.
async function makeFile(page, keyboard, label, erred) {
  await page.evaluate(() => {
    if (window.statusChanges === undefined) {
      // Also whether #generate could start another run while one goes on.
      new MutationObserver(() => {
        window.statusChanges += 1;
        if (document.getElementById('status').textContent === 'making the file')
          window.enabledWhileMaking = window.enabledWhileMaking || !document.getElementById('generate').disabled;
      }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
    }
    window.statusChanges = 0;
    window.enabledWhileMaking = false;
  });
  const started = Date.now();
  if (keyboard)
    await press(page, 'generate', 'Enter', label);
  else
    await page.click('#generate');
  try {
    const ended = page.waitForFunction(
      () => /^(done|failed)$/.test(document.getElementById('status').textContent),
      { timeout: RUN_TIMEOUT_MS, polling: 50 });
    ended.catch(() => {});
    await Promise.race([ended, erred]);
  } catch (error) {
    // What the page shows then is what the failure says.
  }
  return page.evaluate((ms) => ({
    status: document.getElementById('status').textContent,
    sha256: document.getElementById('sha256').textContent,
    by: document.getElementById('sha256').dataset.by || '',
    verdict: document.getElementById('verdict').textContent.trim(),
    said: (document.querySelector('#verdict > p') || {}).textContent,
    details: [document.querySelector('#verdict summary'), document.querySelector('#verdict details pre')]
      .map((element) => element && element.textContent),
    report: document.getElementById('report').textContent,
    count: document.getElementById('count').textContent,
    disabledLinks: ['download', 'checksum'].filter((id) => document.getElementById(id).getAttribute('aria-disabled') === 'true')
      .length,
    verdictLive: document.getElementById('verdict').getAttribute('aria-live'),
    kind: document.getElementById('verdict').className,
    download: document.getElementById('download').getAttribute('href'),
    checksum: document.getElementById('checksum').getAttribute('href'),
    playable: Array.from(document.querySelectorAll('button.play')).filter((button) => !button.disabled).length,
    buttonBack: !document.getElementById('generate').disabled,
    form: document.getElementById('result').dataset.form || '',
    focus: document.activeElement === document.body ? 'body' : document.activeElement.id,
    progress: document.getElementById('progress').value,
    statusChanges: window.statusChanges,
    enabledWhileMaking: window.enabledWhileMaking,
    secure: window.isSecureContext,
    ms: ms,
  }), Date.now() - started);
}

// What the build filled in: the published digest, the file's facts, the
// segment table with a play button a row, the notes from the README.
async function checkContents(page, label) {
  const shown = await page.evaluate(() => ({
    pinned: document.getElementById('pinned').textContent.trim(),
    intro: document.querySelector('header').textContent.replace(/\s+/g, ' '),
    rows: document.querySelectorAll('#segments tbody tr').length,
    buttons: Array.from(document.querySelectorAll('#segments tbody button.play'), (button) => button.id),
    headings: Array.from(document.querySelectorAll('#segments thead th'), (cell) => cell.textContent),
    segments: document.getElementById('segments').textContent.replace(/\s+/g, ' '),
    level: /Level\. Every segment has an rms of/.test(document.getElementById('playing').textContent),
    size: document.getElementById('download').textContent.replace(/\s+/g, ' ').trim(),
    progressName: document.getElementById('progress').labels.length > 0,
    notLoaded: Boolean(document.getElementById('not-loaded')),
  }));
  if (shown.notLoaded)
    fail(label + ': the page says its files did not load');
  if (shown.pinned !== pinned)
    fail(label + ': the page shows ' + shown.pinned + ' as the published SHA-256, not ' + pinned);
  if (!shown.intro.includes('16-bit mono PCM at 44100 Hz, 36,376,876 bytes, about 412 seconds'))
    fail(label + ': the intro lacks the file\'s facts: ' + shown.intro);
  const ids = Array.from({ length: 32 }, (unused, segment) => 'play-' + segment);
  if (shown.rows !== 32 || shown.buttons.join() !== ids.join())
    fail(label + ': ' + shown.rows + ' segment rows, with the buttons ' + shown.buttons.join());
  if (shown.headings.includes('Band'))
    fail(label + ': the table keeps the Band column');
  if (!shown.level)
    fail(label + ': no level paragraph in the notes');
  if (shown.size !== 'pink3.wav (' + (FILE_BYTES / 1e6).toFixed(1) + ' MB)')
    fail(label + ': the download reads "' + shown.size + '"');
  if (!shown.progressName)
    fail(label + ': the progress bar has no label');
  // The README's paragraph on another sample rate, where it has one, shows
  // beside the player.
  const rate = readme.match(/\n### Playing at another sample rate\n+([^\n]+)/);
  if (rate) {
    const words = rate[1].replace(/[*`]/g, '').split(/\s+/).slice(0, 6).join(' ');
    if (!shown.segments.includes(words))
      fail(label + ': the player shows nothing of the README\'s "Playing at another sample rate"');
  }
}

// Saves what a link offers where the browser saves downloads; returns its
// bytes, or null.
async function downloadLink(context, page, selector, folder, name) {
  const session = await context.browser().target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true,
                                                      browserContextId: context.id });
  const finished = new Promise((resolve) => {
    session.on('Browser.downloadProgress', (event) => {
      if (event.state !== 'inProgress')
        resolve(event.state);
    });
  });
  await page.click(selector);
  const state = await Promise.race([
    finished, new Promise((resolve) => setTimeout(() => resolve('timed out'), RUN_TIMEOUT_MS).unref())]);
  await session.detach();
  const saved = path.join(folder, name);
  if (state !== 'completed' || !fs.existsSync(saved)) {
    fail(selector + ': the download ended ' + state + ', leaving ' + JSON.stringify(fs.readdirSync(folder)));
    return null;
  }
  return fs.readFileSync(saved);
}

// The file, the published checksum and the label track, as downloaded.
async function checkDownloads(context, page, work, label) {
  const folder = fs.mkdtempSync(path.join(work, 'downloads-'));
  const file = await downloadLink(context, page, '#download', folder, 'pink3.wav');
  if (file) {
    const digest = crypto.createHash('sha256').update(file).digest('hex');
    if (file.length !== FILE_BYTES || digest !== pinned)
      fail(label + ': the downloaded file has ' + file.length + ' bytes and SHA-256 ' + digest);
  }
  const sums = await downloadLink(context, page, '#checksum', folder, 'pink3.wav.sha256');
  if (sums && sums.toString('latin1') !== fs.readFileSync(checksumFile, 'latin1'))
    fail(label + ': the downloaded checksum reads ' + JSON.stringify(sums.toString('latin1')));
  const labels = await downloadLink(context, page, '#labels', folder, 'pink3-labels.txt');
  if (labels && !labels.equals(fs.readFileSync(path.join(__dirname, '..', '..', 'docs', 'pink3-labels.txt'))))
    fail(label + ': the downloaded label track is not docs/pink3-labels.txt');
  // What a visitor then runs beside the two.
  if (file && sums) {
    const check = childProcess.spawnSync('sha256sum', ['-c', 'pink3.wav.sha256'], { cwd: folder, encoding: 'utf8' });
    if (check.status !== 0)
      fail(label + ': sha256sum -c on the downloads: ' + check.stdout + check.stderr);
  }
  return file;
}

// A segment's samples as the file holds them, each over 32768, in the
// bytes of a Float32Array.
function segmentSamples(file, segment) {
  const first = HEADER_BYTES + 2 * segment * (SEGMENT_SAMPLES + SAMPLE_RATE);
  const samples = new Float32Array(SEGMENT_SAMPLES);
  for (let j = 0; j < SEGMENT_SAMPLES; j++)
    samples[j] = file.readInt16LE(first + 2 * j) / 32768;
  return Buffer.from(samples.buffer);
}

// The last source started: its settings, and each channel's samples as
// base64 of their Float32 bytes.
function lastSource(page) {
  return page.evaluate(() => {
    const source = window.startedSources[window.startedSources.length - 1];
    if (!source)
      return null;
    const channel = (c) => {
      const bytes = new Uint8Array(source.buffer.getChannelData(c).buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    return {
      askedRates: window.askedRates,
      started: window.startedSources.length,
      contextRate: source.context.sampleRate,
      bufferRate: source.buffer.sampleRate,
      channels: source.buffer.numberOfChannels,
      length: source.buffer.length,
      loop: source.loop,
      loopStart: source.loopStart,
      loopEnd: source.loopEnd,
      left: channel(0),
      right: channel(1),
    };
  });
}

async function checkPlayer(page, file, label) {
  const expected = segmentSamples(file, 18);
  const silent = Buffer.alloc(expected.length);
  await page.click('#play-18');
  const playingName = await page.evaluate(() => document.getElementById('play-18').getAttribute('aria-label'));
  if (playingName !== 'Stop segment 18, 1 kHz')
    fail(label + ': playing, #play-18 is named "' + playingName + '"');
  let source = await lastSource(page);
  if (!source) {
    fail(label + ': #play-18 started no source');
    return;
  }
  if (source.askedRates.join() !== String(SAMPLE_RATE) || source.contextRate !== SAMPLE_RATE ||
      source.bufferRate !== SAMPLE_RATE)
    fail(label + ': the page asks for contexts at ' + source.askedRates.join() + ' Hz; the context runs at ' +
         source.contextRate + ' Hz, the buffer at ' + source.bufferRate + ' Hz');
  // Looping over the whole buffer: the segment's samples, exactly.
  if (source.channels !== 2 || source.length !== SEGMENT_SAMPLES || !source.loop ||
      source.loopStart !== 0 || source.loopEnd !== 0)
    fail(label + ': the source plays ' + JSON.stringify({ ...source, left: undefined, right: undefined }));
  for (const [side, samples] of [['left', source.left], ['right', source.right]]) {
    if (!Buffer.from(samples, 'base64').equals(expected))
      fail(label + ': with both channels, the ' + side + ' channel is not segment 18\'s samples / 32768');
  }

  // Each channel choice, on what plays: the other channel silent.
  for (const [choice, left, right] of [['left', expected, silent], ['right', silent, expected],
                                       ['both', expected, expected]]) {
    await page.select('#channel', choice);
    source = await lastSource(page);
    if (!Buffer.from(source.left, 'base64').equals(left) || !Buffer.from(source.right, 'base64').equals(right))
      fail(label + ': with the channel set to ' + choice + ', the buffer holds other samples');
  }

  // A playing segment's button says so, and stops it: its text, its class,
  // and the source stopped.
  const button18 = () => page.evaluate(() => {
    const button = document.getElementById('play-18');
    const last = window.startedSources[window.startedSources.length - 1];
    return [button.textContent, button.classList.contains('playing'), window.stoppedSources.has(last)].join();
  });
  const playing = await button18();
  if (playing !== 'Stop,true,false')
    fail(label + ': while segment 18 plays, its button reads ' + playing);
  await page.click('#play-18');
  const toggled = await button18();
  if (toggled !== 'Play,false,true')
    fail(label + ': a second click on #play-18 leaves ' + toggled);

  await page.click('#play-0');
  await page.click('#stop');
  const stopped = await page.evaluate(() => ({
    started: window.startedSources.length,
    playing: window.startedSources.filter((source) => !window.stoppedSources.has(source)).length,
    labels: ['play-0', 'play-18'].map((id) => document.getElementById(id).textContent),
    names: ['play-0', 'play-18'].map((id) => document.getElementById(id).getAttribute('aria-label')),
    contexts: window.askedRates.length,
  }));
  // One audio context for every source: a browser holds only a few.
  if (stopped.contexts !== 1)
    fail(label + ': the player made ' + stopped.contexts + ' audio contexts');
  if (stopped.started !== 5 || stopped.playing !== 0 || stopped.labels.join() !== 'Play,Play' ||
      stopped.names.join() !== 'Play segment 0, full band,Play segment 18, 1 kHz')
    fail(label + ': after #stop, ' + stopped.playing + ' of ' + stopped.started + ' sources play, the buttons read ' +
         stopped.labels.join() + ', named ' + stopped.names.join());
}

// No width from 320 px up scrolls sideways, with the report open too; and
// the file's link is a finger's size.
async function checkWidths(page, label) {
  for (const width of [320, 360, 390]) {
    await page.setViewport({ width: width, height: 844 });
    for (const open of [false, true]) {
      const shown = await page.evaluate((reportOpen) => {
        document.querySelector('#make details').open = reportOpen;
        const link = document.getElementById('download').getBoundingClientRect();
        return { scroll: document.documentElement.scrollWidth, view: window.innerWidth,
                 link: [link.width, link.height] };
      }, open);
      if (shown.scroll > shown.view)
        fail(label + ': at ' + width + ' px' + (open ? ' with the report open' : '') + ' the page is ' +
             shown.scroll + ' px wide');
      if (shown.link[0] < 44 || shown.link[1] < 44)
        fail(label + ': at ' + width + ' px the download is ' + shown.link.join('×') + ' px');
    }
  }
  await page.setViewport({ width: 1000, height: 800 });
}

async function checkAxe(page, label) {
  const violations = await page.evaluate(async () => {
    const results = await window.axe.run(document);
    return results.violations.map((violation) => violation.id + ' at ' +
                                   violation.nodes.map((node) => node.target.join(' ')).join(', '));
  });
  if (violations.length)
    fail(label + ': axe-core finds ' + violations.join(', '));
}

async function runCase(browsers, sites, servers, policies, work, test) {
  const label = test.name;
  const browser = browsers[test.browser || 'plain'];
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const errors = [];
  let pageErred;
  const erred = new Promise((resolve) => { pageErred = resolve; });
  page.on('pageerror', (error) => {
    if (!(test.refused && test.refused.test(error.message))) {
      errors.push(error.message);
      pageErred();
    }
  });
  page.on('response', (response) => {
    if (response.status() >= 400 && !(test.missing && response.url().endsWith('/' + test.missing)))
      errors.push(response.status() + ' for ' + response.url());
  });
  try {
    const workerScripts = (test.inWorker || []).slice();
    if (ACTIVE_MUTANT !== undefined) {
      const mutant = 'globalThis.__stryker__ = { activeMutant: ' + JSON.stringify(ACTIVE_MUTANT) + ' };';
      await page.evaluateOnNewDocument(mutant);
      workerScripts.unshift(mutant);
    }
    // A worker waits for its debugger until puppeteer lets it run, which
    // it asks after this handler's call.
    if (workerScripts.length) {
      page.on('workercreated', (worker) => {
        for (const script of workerScripts) {
          worker.client.send('Runtime.evaluate', { expression: script })
            .catch((error) => errors.push('a script did not run in the worker: ' + error.message));
        }
      });
    }
    for (const script of [WATCH_SOURCES].concat(test.before || []))
      await page.evaluateOnNewDocument(script);
    let site = sites[test.site];
    if (test.policy) {
      const server = await serveFolder(site.folder, 0, { 'Content-Security-Policy': policies[test.policy] });
      servers.push(server);
      site = { folder: site.folder, port: server.address().port };
    }
    const url = test.address === 'file' ? 'file://' + path.join(site.folder, test.page) :
      'http://' + (test.address === 'insecure' ? INSECURE_HOST : '127.0.0.1') + ':' + site.port + '/' +
      (test.page === 'index.html' ? '' : test.page);
    if (test.permissions)
      await context.overridePermissions(new URL(url).origin, test.permissions);
    await page.goto(url, { waitUntil: 'load' });
    if (test.alone)
      return await checkAlone(page, label);
    if (test.more && test.more.includes('restored'))
      await checkRestored(page, label);
    if (!['altered', 'upper', 'damaged', 'restored'].includes(test.site))
      await checkContents(page, label);

    const runs = test.more && test.more.includes('again') ? 2 : 1;
    let offeredAll = true;
    let offeredBefore = [];
    for (let run = 1; run <= runs; run++) {
      const shown = await makeFile(page, test.keyboard, label, erred);
      // What the run before offered is let go: a second run holds one file.
      const kept = await page.evaluate(async (urls) => {
        const fetched = [];
        for (const url of urls) {
          try {
            await fetch(url);
            fetched.push(url);
          } catch (error) {
            // Revoked, as it should be.
          }
        }
        return fetched;
      }, offeredBefore);
      if (kept.length)
        fail(label + ', run ' + run + ': the run before\'s ' + kept.join(', ') + ' can still be fetched');
      offeredBefore = [shown.download, shown.checksum].filter(Boolean);
      const what = label + (runs > 1 ? ', run ' + run : '');
      for (const error of errors.splice(0))
        fail(what + ': ' + error);
      console.log(what + ': ' + shown.status + ' after ' + shown.ms + ' ms' + (shown.by ? ', hashed by ' + shown.by : '') +
                  (shown.form ? ', the ' + shown.form + ' form' : '') + '; the page says: ' + shown.verdict);
      if (shown.status !== test.status)
        fail(what + ': status "' + shown.status + '", not "' + test.status + '"');
      if (test.verdict ? !test.verdict.test(shown.verdict) : shown.said !== test.said)
        fail(what + ': the verdict reads "' + shown.verdict + '"');
      // What the browser said, where the case knows, under its summary.
      if (test.details !== undefined && (test.details === null ? shown.details[0] !== null :
                                         shown.details[0] !== 'What the browser said' || !test.details.test(shown.details[1])))
        fail(what + ': the verdict\'s details are ' + JSON.stringify(shown.details));
      // The program's report, line by line, and the count of its segments.
      if (test.status === 'done' && shown.report !== golden)
        fail(what + ': the report shown is not the program\'s 74 lines');
      if (shown.count !== shown.progress + ' of 32' || (test.status === 'done' && shown.progress !== 32))
        fail(what + ': the count reads "' + shown.count + '", the progress ' + shown.progress);
      if (shown.disabledLinks !== (test.offered ? 0 : 2))
        fail(what + ': ' + shown.disabledLinks + ' links are marked disabled');
      // Good news and bad look different.
      if (shown.kind !== (test.offered ? 'good' : 'bad'))
        fail(what + ': the verdict is of the kind "' + shown.kind + '"');
      if (shown.verdictLive !== 'polite')
        fail(what + ': the verdict is no live region');
      if (!shown.buttonBack)
        fail(what + ': #generate stays disabled');
      if (shown.enabledWhileMaking)
        fail(what + ': #generate could start another run while the file was made');
      if (shown.focus === 'body')
        fail(what + ': the focus fell to the body');
      // The start, the hashing and the end: never a change per segment.
      if (shown.statusChanges > 4)
        fail(what + ': #status changed ' + shown.statusChanges + ' times');
      const offered = Boolean(shown.download) + Boolean(shown.checksum) + shown.playable;
      offeredAll = offeredAll && offered === 34;
      if (test.offered && (offered !== 34 || shown.sha256 !== pinned || shown.progress !== 32))
        fail(what + ': SHA-256 "' + shown.sha256 + '", progress ' + shown.progress + ', ' +
             JSON.stringify({ download: shown.download, checksum: shown.checksum, playable: shown.playable }));
      if (!test.offered && offered !== 0)
        fail(what + ': offers ' + JSON.stringify({ download: shown.download, checksum: shown.checksum,
                                                    playable: shown.playable }));
      if (test.by && (shown.by !== test.by || shown.sha256 !== pinned))
        fail(what + ': hashed by "' + shown.by + '" to "' + shown.sha256 + '", not by ' + test.by);
      // The verdict names the form and the hash's maker, for a report.
      if (test.by && !new RegExp('\\(made in \\d+ ms' + ((test.form || 'simd') === 'simd' ? ' with WebAssembly SIMD' : '') +
                                 ', hashed by ' + test.by + ' in \\d+ ms\\)\\.$').test(shown.verdict))
        fail(what + ': the verdict does not say how the file was made and hashed: ' + shown.verdict);
      // The SIMD form wherever the browser validates SIMD, which this
      // Chromium does unless told otherwise.
      const form = test.form || 'simd';
      if (test.status === 'done' && shown.form !== form)
        fail(what + ': the worker ran the "' + shown.form + '" form of the program, not the ' + form + ' one');
      if (test.more && test.more.includes('insecure') && shown.secure)
        fail(what + ': the page ran in a secure context');
    }

    if (test.mic)
      await checkMicRefused(page, test, label);
    // Where the case refuses the measure, the page shows no table, no CSV and no summary.
    for (const name of test.measure || []) {
      const recording = RECORDINGS.find((candidate) => candidate.name === name);
      await checkMeasure(page, work, test.measureRefused ?
        Object.assign({}, recording, { verdict: test.measureRefused, csv: null, summary: [] }) : recording, label);
    }
    if (test.slices) {
      const largest = await page.evaluate(() => window.largestRead);
      if (!(largest > 0 && largest <= LARGEST_READ))
        fail(label + ': the measure read ' + largest + ' bytes of the recording at once, not at most ' + LARGEST_READ);
      console.log(label + ': the largest slice read at once: ' + largest + ' bytes');
    }

    // Without the file there is nothing to download or play.
    const more = (test.more || []).filter((check) => offeredAll || !['downloads', 'player', 'no playing'].includes(check));
    let file = null;
    if (more.includes('downloads'))
      file = await checkDownloads(context, page, work, label);
    if (more.includes('player') && file)
      await checkPlayer(page, file, label);
    // Where the audio refuses the rate, the page says so and plays nothing.
    if (more.includes('no playing')) {
      await page.click('#play-3');
      const shown = await page.evaluate(() => ({
        said: (document.querySelector('#player-message > p') || {}).textContent,
        details: (document.querySelector('#player-message details pre') || {}).textContent,
        kind: document.getElementById('player-message').className,
        button: document.getElementById('play-3').textContent,
        started: window.startedSources.length,
      }));
      if (shown.said !== NO_PLAYING || shown.details !== 'NotSupportedError: The rate is not supported' ||
          shown.kind !== 'bad' || shown.button !== 'Play' || shown.started !== 0)
        fail(label + ': after #play-3, ' + JSON.stringify(shown));
    }
    if (more.includes('silent'))
      await checkSilent(page, label);
    if (more.includes('keyboard')) {
      await checkKeyboard(page, label);
      // A recording chosen from the keyboard, and its CSV reached by Tab.
      await checkMeasure(page, work, RECORDINGS[0], label, 'keyboard');
      await press(page, 'measure-csv', 'Tab', label);
    }
    // Firefox restores the controls' state on a reload: the Play buttons
    // come back disabled all the same.
    if (more.includes('reload')) {
      await page.reload({ waitUntil: 'load' });
      await checkRestored(page, label + ', reloaded');
    }
    if (more.includes('widths'))
      await checkWidths(page, label);
    if (more.includes('axe')) {
      await checkNames(page, label);
      await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
      await checkAxe(page, label);
    }
    if (more.includes('dark')) {
      const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      const light = await background();
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
      const dark = await background();
      if (light === dark)
        fail(label + ': the dark scheme keeps the background ' + light);
      if (more.includes('axe')) {
        await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
        await checkAxe(page, label + ' (dark)');
      }
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
    }
    for (const error of errors)
      fail(label + ': ' + error);
  } finally {
    await context.close();
  }
}

// Firefox with its own profile, whose preferences puppeteer sets for
// testing: the one that lets a page from the disk read the files beside it
// goes back to Firefox's default, which a visitor has.
function launchFirefox(work) {
  const profile = path.join(work, 'profile-firefox');
  fs.mkdirSync(profile);
  return puppeteer.launch({ browser: 'firefox', executablePath: executable, headless: true, protocol: 'webDriverBiDi',
                            args: ['--profile', profile], env: audioRuntime(work, 'firefox'),
                            extraPrefsFirefox: { 'security.fileuri.strict_origin_policy': true } });
}

// The audio client keeps its runtime folder in XDG_RUNTIME_DIR, or else
// makes one in TMPDIR that outlives the browser: give it one in the work
// folder, which goes at the end.
function audioRuntime(work, name) {
  const runtime = path.join(work, 'runtime-' + name);
  fs.mkdirSync(runtime, { mode: 0o700 });
  return Object.assign({}, process.env, { XDG_RUNTIME_DIR: runtime });
}

function launch(work, name, extra) {
  // The sandbox cannot start as root; as anyone else it stays on.
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--autoplay-policy=no-user-gesture-required',
                '--host-resolver-rules=MAP ' + INSECURE_HOST + ' 127.0.0.1',
                '--user-data-dir=' + path.join(work, 'profile-' + name)].concat(extra);
  if (process.getuid && process.getuid() === 0)
    args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: executable, ignoreDefaultArgs: true, args: args, pipe: true,
                            env: audioRuntime(work, name) });
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pinkgen-page-'));
  const servers = [];
  const browsers = {};
  try {
    const folders = {};
    const policies = { strict: "default-src 'self'" };
    let cases;
    if (form === 'zip') {
      const unpacked = path.join(work, 'zip');
      fs.mkdirSync(unpacked);
      childProcess.execFileSync('cmake', ['-E', 'tar', 'xf', path.resolve(given)], { cwd: unpacked });
      const top = fs.readdirSync(unpacked);
      if (top.length !== 1)
        throw new Error('the zip holds ' + JSON.stringify(top) + ', not one folder');
      const root = path.join(unpacked, top[0]);
      for (const name of ['pinkgen.html', 'README.txt', 'LICENSE.txt', 'LICENSE-js-sha256.txt', 'site/index.html']) {
        if (!fs.existsSync(path.join(root, name)))
          fail('the zip has no ' + top[0] + '/' + name);
      }
      folders.folder = root;
      folders.site = path.join(root, 'site');
      // The read-me's two policies, each on a line of its own, indented.
      const written = fs.readFileSync(path.join(root, 'README.txt'), 'utf8').match(/^    default-src .*$/gm) || [];
      if (written.length !== 2)
        throw new Error('the zip\'s read-me gives ' + written.length + ' policies, not 2');
      policies.site = written[0].trim();
      policies.single = written[1].trim();
      cases = ZIP_CASES;
    } else {
      folders.folder = given;
      folders.altered = path.join(work, 'altered');
      // The same digest with its last digit changed.
      copyPublishing(given, folders.altered, pinned.slice(0, 63) + (pinned[63] === '0' ? '1' : '0'));
      folders.upper = path.join(work, 'upper');
      copyPublishing(given, folders.upper, pinned.toUpperCase());
      folders.nosimdfile = path.join(work, 'nosimdfile');
      fs.cpSync(given, folders.nosimdfile, { recursive: true });
      fs.rmSync(path.join(folders.nosimdfile, 'pinkgen-simd.js'));
      folders.damaged = path.join(work, 'damaged');
      copyChanging(given, folders.damaged, ['pinkgen.js', 'pinkgen-simd.js', 'pinkgen-measure.js', 'pinkgen.html'],
                   changeVersionByte);
      folders.restored = path.join(work, 'restored');
      copyChanging(given, folders.restored, ['index.html', 'pinkgen.html'], restoreControls);
      folders.alone = path.join(work, 'alone');
      fs.mkdirSync(folders.alone);
      fs.copyFileSync(path.join(given, 'index.html'), path.join(folders.alone, 'index.html'));
      cases = form === 'firefox' ? FIREFOX_CASES : CASES;
    }
    const recordings = path.join(work, 'recordings');
    fs.mkdirSync(recordings);
    makeRecordings(recordings, path.resolve(pinkgenProgram), path.resolve(measureProgram), sox);
    const sites = {};
    for (const [key, folder] of Object.entries(folders)) {
      const server = await serveFolder(folder, 0);
      servers.push(server);
      sites[key] = { folder: path.resolve(folder), port: server.address().port };
    }
    if (form === 'firefox')
      browsers.plain = await launchFirefox(work);
    else
      browsers.plain = await launch(work, 'plain', []);
    if (cases.some((test) => test.browser === 'jitless'))
      browsers.jitless = await launch(work, 'jitless', ['--js-flags=--jitless']);
    // A microphone there, which the browser's permission refuses.
    if (cases.some((test) => test.browser === 'microphone'))
      browsers.microphone = await launch(work, 'microphone', ['--use-fake-device-for-media-stream']);
    if (cases.some((test) => test.browser === 'nosimd'))
      browsers.nosimd = await launch(work, 'nosimd', ['--js-flags=--no-enable-sse4-1']);
    for (const test of cases)
      await runCase(browsers, sites, servers, policies, work, test);
    // Chromium takes a file as its microphone; the served folder's row.
    if (form === 'folder') {
      makeMicChains(recordings);
      for (const [index, chain] of MIC_CHAINS.entries())
        await checkMicChain(work, sites, chain, index);
    }
    console.log(cases.length + ' cases, ' + failures + ' failures');
  } finally {
    for (const browser of Object.values(browsers))
      await browser.close();
    for (const server of servers)
      server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  process.exitCode = failures ? 1 : 0;
}

main().catch((error) => {
  fail(error.stack || String(error));
  process.exit(1);
});
