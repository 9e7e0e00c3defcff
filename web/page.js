// SPDX-License-Identifier: MIT
// The page: starts a worker for each run (worker.js, or in the one-file page
// the worker's source carried inside it), shows the segments as the program
// reports them, hashes the file (the browser's WebCrypto where it has one,
// js-sha256 where it has not), and offers the file and the published
// checksum for download only when the file is the published one. A checked
// file's segments then play from the band table, looped.
'use strict';

const SEGMENT_COUNT = 32;
// The layout of pink3.wav: the 44-byte header (RIFF, fmt and data chunk
// heads), then each segment's samples, one period of the 524288-point
// transform, followed by one second of silence. The header's sample rate
// (bytes 24 to 27) gives the second.
const HEADER_BYTES = 44;
const RATE_OFFSET = 24;
const SEGMENT_SAMPLES = 524288;
// A 16-bit sample as the file's own value over 32768, with no gain.
const SAMPLE_SCALE = 32768;

const generate = document.getElementById('generate');
const status = document.getElementById('status');
const result = document.getElementById('result');
const progress = document.getElementById('progress');
const count = document.getElementById('count');
const report = document.getElementById('report');
const shownDigest = document.getElementById('sha256');
const pinned = document.getElementById('pinned').textContent.trim().toLowerCase();
const verdict = document.getElementById('verdict');
const download = document.getElementById('download');
const checksum = document.getElementById('checksum');
const channel = document.getElementById('channel');
const stop = document.getElementById('stop');
const playerMessage = document.getElementById('player-message');
const playButtons = Array.from(document.querySelectorAll('button.play'));

// The one-file page carries the worker's source and the label track as JSON.
const embeddedElement = document.getElementById('embedded');
const embedded = embeddedElement ? JSON.parse(embeddedElement.textContent) : null;
// js-sha256, loaded before this script, for a browser without WebCrypto.
const fallbackSha256 = globalThis.sha256;

let worker = null;
let workerUrl = null;
// The checked file, for the player, and the player's state.
let madeFile = null;
let audio = null;
const sources = new Map();

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// A link that offers `blob`, or nothing when `blob` is null; the object URL
// it offered before is let go.
function offer(link, blob) {
  const previous = link.getAttribute('href');
  if (previous && previous.startsWith('blob:'))
    URL.revokeObjectURL(previous);
  if (blob) {
    link.href = URL.createObjectURL(blob);
    link.removeAttribute('aria-disabled');
  } else {
    link.removeAttribute('href');
    link.setAttribute('aria-disabled', 'true');
  }
}

// The verdict (or the player's message, `where`) as a plain sentence, with
// what the browser or the program said, where that helps someone who
// reports it, under a details element.
function say(kind, message, details, where = verdict) {
  where.textContent = '';
  where.className = kind;
  const sentence = document.createElement('p');
  sentence.textContent = message;
  where.appendChild(sentence);
  if (details) {
    const more = document.createElement('details');
    const summary = document.createElement('summary');
    summary.textContent = 'What the browser said';
    const text = document.createElement('pre');
    text.textContent = details;
    more.append(summary, text);
    where.appendChild(more);
  }
}

function clear(where) {
  where.textContent = '';
  where.className = '';
}

function finish(state) {
  count.textContent = progress.value + ' of ' + SEGMENT_COUNT;
  status.textContent = state;
  generate.disabled = false;
}

function failed(message, details) {
  say('bad', message, details);
  finish('failed');
}

const FROM_DISK = 'Opened from the disk, this page cannot start the program: the browser runs its ' +
  'worker only for a page that a web server serves. Open pinkgen.html instead (the page in one file, ' +
  'which works from the disk), or serve this folder as plain files with any web server (from the ' +
  'source, node tools/serve-web.js FOLDER) and open the page from there.';
const NO_WORKER = 'This browser cannot run the program: it has no Web Workers, or a policy has switched ' +
  'them off. Try another browser, or a current version of this one.';
const NO_WASM = 'This browser cannot run the program: WebAssembly is switched off (often by a policy of ' +
  'the organisation, or a setting that turns off JavaScript\'s compiler). Ask for WebAssembly to be ' +
  'allowed, or try another browser.';
const POLICY = 'The site\'s Content-Security-Policy does not let the program run: whoever hosts this page ' +
  'must allow WebAssembly (\'wasm-unsafe-eval\'; the read-me gives the policy). The page in one file, ' +
  'pinkgen.html, opened from the disk, needs no host.';
const MEMORY = 'The browser could not give the program the memory it needs (about 100 MB). Close other ' +
  'tabs or programs and try again.';
const DAMAGED = 'The page\'s copy of the program is damaged (its WebAssembly module does not compile), ' +
  'so it cannot run. Get the page again: download it anew, or unpack the zip again.';
const NO_START = 'The program could not start in this browser. Try another browser, or a current ' +
  'version of this one.';
const NO_SOUND = 'The browser started no sound output, so nothing plays: it found no sound device it ' +
  'can use, or it holds back this page\'s sound. Check the sound device and the browser\'s sound ' +
  'settings for this page, then press Play again; or play the downloaded file.';

// What a failure to start or run the program means, from the toolchain's
// or the browser's text. A policy's refusal is a CompileError too, so its
// own words come first; any other CompileError is a module that changed.
function startFailure(text) {
  if (/no native wasm|WebAssembly is not defined/i.test(text))
    return NO_WASM;
  if (/wasm-unsafe-eval|Content.Security.Policy|unsafe-eval/i.test(text))
    return POLICY;
  if (/RangeError|allocation failed|out of memory|Cannot enlarge memory|could not allocate/i.test(text))
    return MEMORY;
  if (/CompileError/.test(text))
    return DAMAGED;
  return NO_START;
}

function makeWorker() {
  if (embedded) {
    workerUrl = URL.createObjectURL(new Blob([embedded.worker], { type: 'text/javascript' }));
    return new Worker(workerUrl);
  }
  return new Worker('worker.js');
}

function endWorker() {
  if (worker)
    worker.terminate();
  worker = null;
  if (workerUrl)
    URL.revokeObjectURL(workerUrl);
  workerUrl = null;
}

// The SHA-256 of `file` as hex digits, and what computed it.
async function hashFile(file) {
  if (globalThis.crypto && crypto.subtle) {
    try {
      return { digest: hex(await crypto.subtle.digest('SHA-256', file)), by: 'WebCrypto' };
    } catch (error) {
      // The page's own SHA-256 below gives the same digits.
    }
  }
  return { digest: fallbackSha256.hex(file), by: 'js-sha256' };
}

async function check(message) {
  status.textContent = 'hashing';
  count.textContent = 'hashing';
  const hashStarted = performance.now();
  const hashed = await hashFile(message.file);
  const hashMilliseconds = performance.now() - hashStarted;
  shownDigest.textContent = hashed.digest;
  shownDigest.dataset.by = hashed.by;
  const times = ' (made in ' + Math.round(message.milliseconds) + ' ms' +
    (message.form === 'simd' ? ' with WebAssembly SIMD' : '') + ', hashed by ' + hashed.by + ' in ' +
    Math.round(hashMilliseconds) + ' ms)';
  if (hashed.digest !== pinned) {
    say('bad', 'The file made here differs from the published one, so it is not offered: do not use it, ' +
        'and please report this browser' + times + '.');
    finish('done');
    return;
  }
  madeFile = new DataView(message.file);
  offer(download, new Blob([message.file], { type: 'audio/wav' }));
  // The published checksum, which sha256sum -c checks a copy against.
  offer(checksum, new Blob([pinned + '  pink3.wav\n'], { type: 'text/plain' }));
  for (const button of playButtons)
    button.disabled = false;
  say('good', 'The file is the published one, byte for byte' + times + '.');
  finish('done');
}

function start() {
  stopAll();
  madeFile = null;
  for (const button of playButtons)
    button.disabled = true;
  offer(download, null);
  offer(checksum, null);
  clear(playerMessage);
  shownDigest.textContent = '';
  delete shownDigest.dataset.by;
  delete result.dataset.form;
  clear(verdict);
  report.textContent = '';
  progress.value = 0;
  count.textContent = '0 of ' + SEGMENT_COUNT;
  generate.disabled = true;
  // The disabled button loses the focus; the result is where it goes on.
  result.focus();
  status.textContent = 'making the file';

  if (typeof Worker === 'undefined')
    return failed(NO_WORKER);
  if (typeof WebAssembly !== 'object')
    return failed(NO_WASM);
  // The served folder opened from the disk: the browser refuses its worker,
  // by throwing here or (Firefox) in the worker's onerror.
  const fromDisk = location.protocol === 'file:' && !embedded;
  try {
    worker = makeWorker();
  } catch (error) {
    endWorker();
    // With the error's kind ("SecurityError: ..."), which its message drops.
    return failed(fromDisk ? FROM_DISK : NO_START, String(error));
  }

  let segments = 0;
  // A failure once segments were made stopped a run that had started.
  const stopped = (message, details) => failed(
    segments ? 'The run stopped after ' + segments + ' of ' + SEGMENT_COUNT + ' segments. ' + message : message,
    details);
  worker.onmessage = function (event) {
    const message = event.data;
    if (message.line !== undefined) {
      report.textContent += message.line + '\n';
      // Every segment's report ends with its statistics line.
      if (message.line.includes('rms ')) {
        segments += 1;
        progress.value = segments;
        count.textContent = segments + ' of ' + SEGMENT_COUNT;
      }
      return;
    }
    endWorker();
    // Which form of the program ran, for whoever reports a browser.
    result.dataset.form = message.form || '';
    if (message.status === 0 && message.file) {
      return check(message).catch((error) => failed('The file could not be hashed, so it is not offered.',
                                                    String(error)));
    }
    // The toolchain says some things more than once.
    const errors = Array.from(new Set(message.errors)).join('\n');
    if (message.status > 0)
      return stopped('The program failed (exit status ' + message.status + '): ' + errors);
    stopped(startFailure(errors), errors);
  };
  worker.onerror = function (event) {
    endWorker();
    const text = event.message || 'the worker could not run the program';
    if (fromDisk && segments === 0)
      return failed(FROM_DISK, text);
    stopped(startFailure(text), text);
  };
  worker.postMessage('run');
}

// The player: one looped source per playing segment, each from a 2-channel
// buffer of the segment's samples, the channel not chosen left at zero.
function segmentBuffer(segment) {
  const rate = madeFile.getUint32(RATE_OFFSET, true);
  const first = HEADER_BYTES + 2 * segment * (SEGMENT_SAMPLES + rate);
  const buffer = audio.createBuffer(2, SEGMENT_SAMPLES, rate);
  const choice = channel.value;
  const channels = [];
  if (choice !== 'right')
    channels.push(buffer.getChannelData(0));
  if (choice !== 'left')
    channels.push(buffer.getChannelData(1));
  for (const data of channels) {
    for (let j = 0; j < SEGMENT_SAMPLES; j++)
      data[j] = madeFile.getInt16(first + 2 * j, true) / SAMPLE_SCALE;
  }
  return buffer;
}

// The button's name says its band, as the table built it ("Play segment
// 18, 1 kHz").
function showPlaying(segment, on) {
  const button = document.getElementById('play-' + segment);
  button.textContent = on ? 'Stop' : 'Play';
  button.setAttribute('aria-label', (on ? 'Stop' : 'Play') + ' segment ' + segment + ', ' + button.dataset.band);
  button.classList.toggle('playing', on);
}

function stopSegment(segment) {
  const source = sources.get(segment);
  if (!source)
    return;
  sources.delete(segment);
  source.onended = null;
  source.stop();
  source.disconnect();
  showPlaying(segment, false);
}

function stopAll() {
  for (const segment of Array.from(sources.keys()))
    stopSegment(segment);
}

// A context that is not running a while after Play has no sound output
// (no sound device, or sound held back for the page), and resume() may
// never settle then: the page looks at the state, not at the promise.
const SOUND_START_MS = 1000;
let soundCheck = null;

function checkSound() {
  soundCheck = null;
  if (!audio || audio.state === 'running' || sources.size === 0)
    return;
  stopAll();
  say('bad', NO_SOUND, 'The audio context is ' + audio.state + '.', playerMessage);
}

function playSegment(segment) {
  if (!audio) {
    try {
      // At the file's own rate, so that the page resamples nothing.
      audio = new AudioContext({ sampleRate: madeFile.getUint32(RATE_OFFSET, true) });
    } catch (error) {
      say('bad', 'This browser cannot play the file at its own sample rate, so the page plays nothing; ' +
          'play the downloaded file instead.', String(error), playerMessage);
      return;
    }
  }
  // The state says what came of it.
  audio.resume().catch(() => {});
  clear(playerMessage);
  if (audio.state !== 'running' && !soundCheck)
    soundCheck = setTimeout(checkSound, SOUND_START_MS);
  const source = audio.createBufferSource();
  source.buffer = segmentBuffer(segment);
  source.loop = true;
  source.connect(audio.destination);
  source.onended = () => {
    sources.delete(segment);
    showPlaying(segment, false);
  };
  source.start();
  sources.set(segment, source);
  showPlaying(segment, true);
}

function togglePlay(event) {
  const segment = Number(event.currentTarget.dataset.segment);
  if (!madeFile)
    return;
  if (sources.has(segment))
    stopSegment(segment);
  else
    playSegment(segment);
}

// A new channel choice restarts what plays with it.
function changeChannel() {
  const playing = Array.from(sources.keys());
  stopAll();
  for (const segment of playing)
    playSegment(segment);
}

// Every control's state as the page starts: after a reload Firefox restores
// what they were (the Play buttons enabled with no file made), and the
// page ships #generate disabled until this script has run.
function resetControls() {
  for (const select of document.querySelectorAll('select')) {
    for (const option of select.options)
      option.selected = option.defaultSelected;
  }
  for (const input of document.querySelectorAll('input')) {
    if (input.type === 'checkbox' || input.type === 'radio')
      input.checked = input.defaultChecked;
    else
      input.value = input.type === 'file' ? '' : input.defaultValue;
  }
  progress.value = 0;
  for (const button of playButtons)
    button.disabled = true;
  stop.disabled = false;
  generate.disabled = false;
}

resetControls();
if (embedded)
  offer(document.getElementById('labels'), new Blob([embedded.labels], { type: 'text/plain' }));
generate.addEventListener('click', start);
stop.addEventListener('click', stopAll);
channel.addEventListener('change', changeChannel);
for (const button of playButtons)
  button.addEventListener('click', togglePlay);
// The script ran, so the page's files loaded.
document.getElementById('not-loaded').remove();

// Measuring a recording: a worker for each recording (measure-worker.js, or
// in the one-file page its source carried inside it) runs pinkgen-measure
// on the chosen File, which it reads in slices; the page shows the summary
// the program prints, the table with the very digits of the program's CSV,
// a chart of the level by band drawn from them, and offers the CSV.
const measureSection = document.getElementById('measure');
const measureFile = document.getElementById('measure-file');
const measureStatus = document.getElementById('measure-status');
const measureProgress = document.getElementById('measure-progress');
const measureCount = document.getElementById('measure-count');
const measureVerdict = document.getElementById('measure-verdict');
const measureSummary = document.getElementById('measure-summary');
const measureChart = document.getElementById('measure-chart');
const measureCsv = document.getElementById('measure-csv');
const measureRows = document.querySelector('#measure-result tbody');
let measureWorker = null;
let measureWorkerUrl = null;

function makeMeasureWorker() {
  if (embedded) {
    measureWorkerUrl = URL.createObjectURL(new Blob([embedded.measureWorker], { type: 'text/javascript' }));
    return new Worker(measureWorkerUrl);
  }
  return new Worker('measure-worker.js');
}

function endMeasureWorker() {
  if (measureWorker)
    measureWorker.terminate();
  measureWorker = null;
  if (measureWorkerUrl)
    URL.revokeObjectURL(measureWorkerUrl);
  measureWorkerUrl = null;
}

function clearMeasure() {
  measureRows.textContent = '';
  measureSummary.textContent = '';
  for (const old of measureChart.querySelectorAll('svg'))
    old.remove();
  measureChart.hidden = true;
  offer(measureCsv, null);
  clear(measureVerdict);
  measureProgress.value = 0;
  measureCount.textContent = '';
}

function measureFailed(message, details) {
  say('bad', message, details, measureVerdict);
  measureStatus.textContent = 'failed';
}

// The CSV's rows as objects keyed by its header; the values stay the
// program's text.
function csvRows(text) {
  const lines = text.split('\n').filter((line) => line !== '');
  const header = lines[0].split(',');
  return lines.slice(1).map((line) => {
    const cells = line.split(',');
    return Object.fromEntries(header.map((name, i) => [name, cells[i] === undefined ? '' : cells[i]]));
  });
}

// A value of the CSV as a number: empty is none (NaN), and the infinities
// are written "inf" and "-inf".
function csvNumber(text) {
  if (text === 'inf')
    return Infinity;
  if (text === '-inf')
    return -Infinity;
  return text === '' ? NaN : Number(text);
}

// The summary lines the program prints above its table, in its words.
const SUMMARY_LINE = /^(delay|clock|polarity|channel|measured): (.*)$/;

function showSummary(lines) {
  for (const line of lines) {
    const match = SUMMARY_LINE.exec(line);
    if (!match)
      continue;
    const term = document.createElement('dt');
    term.textContent = match[1];
    const value = document.createElement('dd');
    value.textContent = match[2];
    value.dataset.line = match[1];
    measureSummary.append(term, value);
  }
}

function showRows(rows) {
  for (const row of rows) {
    const tr = document.createElement('tr');
    tr.dataset.segment = row.segment;
    tr.dataset.levelDb = row.level_db;
    tr.dataset.snrDb = row.snr_db;
    const head = document.createElement('th');
    head.scope = 'row';
    head.textContent = row.segment;
    const nominal = document.createElement('td');
    nominal.textContent = row.band === 'full' ? 'full band' : row.nominal_hz;
    tr.append(head, nominal);
    const cell = (text) => {
      const td = document.createElement('td');
      td.className = 'number';
      td.textContent = text;
      tr.appendChild(td);
      return td;
    };
    if (row.level_db === '') {
      const missing = cell('missing');
      missing.colSpan = 6;
      missing.className = 'missing';
    } else {
      const snr = csvNumber(row.snr_db);
      cell(row.level_db);
      cell(row.outside_db || '–');
      cell(row.noise_db || '–');
      cell(row.snr_db + (snr < 20 ? ' *' : ''));
      cell(row.clipped);
      cell(row.dc_offset);
    }
    measureRows.appendChild(tr);
  }
}

// The chart: each band's level (segments 1 to 31) on a scale of whole
// steps of dB, the full band's level as a dashed line, drawn as SVG with
// classes and presentation attributes only (the one-file page's policy
// allows no style attributes); the table is its text alternative.
const SVG = 'http://www.w3.org/2000/svg';
const CHART = { width: 640, height: 260, left: 48, right: 12, top: 12, bottom: 36 };
// The bands whose nominal frequency labels the axis.
const CHART_LABELS = [3, 9, 15, 21, 27];

function svg(name, attributes, text) {
  const element = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes))
    element.setAttribute(key, String(value));
  if (text !== undefined)
    element.textContent = text;
  return element;
}

function drawChart(rows, figure = measureChart, caption = 'measure-chart-caption') {
  const bands = rows.filter((row) => row.band !== 'full');
  const levels = bands.map((row) => csvNumber(row.level_db)).filter(Number.isFinite);
  if (!levels.length)
    return;
  const full = rows.find((row) => row.band === 'full');
  const fullLevel = full ? csvNumber(full.level_db) : NaN;
  const all = Number.isFinite(fullLevel) ? levels.concat([fullLevel]) : levels;
  let low = Math.min(...all);
  let high = Math.max(...all);
  // At least 12 dB in view, centred on the levels.
  if (high - low < 12) {
    const middle = (high + low) / 2;
    low = middle - 6;
    high = middle + 6;
  }
  const step = high - low <= 24 ? 3 : high - low <= 60 ? 6 : 12;
  low = Math.floor(low / step) * step;
  high = Math.ceil(high / step) * step;
  const plotWidth = CHART.width - CHART.left - CHART.right;
  const plotHeight = CHART.height - CHART.top - CHART.bottom;
  const x = (band) => CHART.left + (band - 0.5) * plotWidth / 31;
  const y = (db) => CHART.top + (high - db) * plotHeight / (high - low);
  const chart = svg('svg', { viewBox: '0 0 ' + CHART.width + ' ' + CHART.height, role: 'img',
                             'aria-labelledby': caption, class: 'levels' });
  for (let db = low; db <= high + 1e-9; db += step) {
    chart.appendChild(svg('line', { class: db === 0 ? 'grid zero' : 'grid', x1: CHART.left, x2: CHART.width - CHART.right,
                                    y1: y(db), y2: y(db), 'stroke-width': 1 }));
    chart.appendChild(svg('text', { class: 'axis', x: CHART.left - 6, y: y(db) + 4, 'text-anchor': 'end' },
                          (db > 0 ? '+' : '') + db));
  }
  for (const band of CHART_LABELS) {
    const row = bands.find((candidate) => Number(candidate.segment) === band);
    if (row)
      chart.appendChild(svg('text', { class: 'axis', x: x(band), y: CHART.height - CHART.bottom + 16,
                                      'text-anchor': 'middle' }, row.nominal_hz));
  }
  chart.appendChild(svg('text', { class: 'axis', x: CHART.width - CHART.right, y: CHART.height - 4,
                                  'text-anchor': 'end' }, 'band centre, Hz'));
  chart.appendChild(svg('text', { class: 'axis', x: 4, y: CHART.top + 4, 'dominant-baseline': 'hanging' }, 'dB'));
  if (Number.isFinite(fullLevel)) {
    chart.appendChild(svg('line', { class: 'full', x1: CHART.left, x2: CHART.width - CHART.right, y1: y(fullLevel),
                                    y2: y(fullLevel), 'stroke-width': 1.5, 'stroke-dasharray': '6 4' }));
  }
  // A line through each run of bands found; a gap where one is missing.
  let run = [];
  const endRun = () => {
    if (run.length > 1)
      chart.appendChild(svg('polyline', { class: 'level', points: run.join(' '), fill: 'none', 'stroke-width': 2 }));
    run = [];
  };
  for (const row of bands) {
    const db = csvNumber(row.level_db);
    if (!Number.isFinite(db)) {
      endRun();
      continue;
    }
    const band = Number(row.segment);
    run.push(x(band).toFixed(1) + ',' + y(db).toFixed(1));
    const point = svg('circle', { class: 'point', cx: x(band), cy: y(db), r: 3 });
    point.appendChild(svg('title', {}, 'segment ' + row.segment + ', ' + row.nominal_hz + ' Hz: ' + row.level_db + ' dB'));
    chart.appendChild(point);
  }
  endRun();
  figure.appendChild(chart);
  figure.hidden = false;
}

// What the program's refusal means, from its last line
// ("pinkgen-measure: recording.wav: byte N: reason", or the measure's own).
function measureRefusal(line) {
  const reason = line.replace(/^pinkgen-measure: (recording\.wav: )?/, '');
  const header = /^byte (\d+): (.*)$/.exec(reason);
  if (header) {
    const [what, at] = [header[2], ' (at byte ' + header[1] + ')'];
    if (/^truncated/.test(what))
      return 'The recording is cut short, so it cannot be measured: ' + what + '. Copy or record it again, whole.';
    if (/^(not a RIFF file|the file is empty|a RIFF file of form)/.test(what))
      return 'This is not a WAV file, so it cannot be measured: ' + what + at + '. Choose the recording as a WAV file.';
    return 'This WAV file cannot be measured: ' + what + at + '.';
  }
  if (/no trace of the file|too short to hold the file/.test(reason))
    return 'There is no trace of pink3.wav in this recording: ' + reason + '. Check that the chain played the file ' +
      'and that the recording was made where it comes out.';
  return 'The recording cannot be measured: ' + reason + '.';
}

function showMeasure(file, message) {
  const errors = Array.from(new Set(message.errors));
  if (message.status < 0 || (message.status > 1) || (message.status === 1 && !message.csv && !errors.length))
    return measureFailed(startFailure(errors.join('\n')), errors.join('\n'));
  if (!message.csv)
    return measureFailed(measureRefusal(errors[errors.length - 1]));
  const rows = csvRows(message.csv);
  showSummary(message.lines);
  showRows(rows);
  drawChart(rows);
  offer(measureCsv, new Blob([message.csv], { type: 'text/csv' }));
  measureCsv.download = file.name.replace(/\.[^.]*$/, '') + '.csv';
  measureStatus.textContent = 'measured';
  // What the program noted on the way (a data chunk whose size runs past
  // the end, as sox writes to a pipe).
  const notes = errors.map((line) => line.replace(/^pinkgen-measure: (recording\.wav: )?/, '')).join('\n');
  const missing = rows.filter((row) => row.level_db === '').map((row) => row.segment);
  if (message.status === 0 && !missing.length)
    return say('good', 'All 32 segments were found in ' + file.name + '.', notes, measureVerdict);
  say('bad', 'Only ' + (rows.length - missing.length) + ' of the 32 segments were found in this recording; ' +
      (missing.length === 1 ? 'segment ' : 'segments ') + missing.join(', ') + (missing.length === 1 ? ' is' : ' are') +
      ' missing (a recording that starts late or stops early, or a chain that lost them). The table shows those found.',
      notes, measureVerdict);
}

function measureRecording(file) {
  endMeasureWorker();
  clearMeasure();
  if (!file) {
    measureStatus.textContent = 'no recording chosen';
    return;
  }
  measureStatus.textContent = 'measuring';
  measureProgress.max = Math.max(file.size, 1);
  if (typeof Worker === 'undefined')
    return measureFailed(NO_WORKER);
  if (typeof WebAssembly !== 'object')
    return measureFailed(NO_WASM);
  const fromDisk = location.protocol === 'file:' && !embedded;
  try {
    measureWorker = makeMeasureWorker();
  } catch (error) {
    endMeasureWorker();
    return measureFailed(fromDisk ? FROM_DISK : NO_START, String(error));
  }
  measureWorker.onmessage = function (event) {
    const message = event.data;
    if (message.read !== undefined) {
      measureProgress.value = message.read;
      measureCount.textContent = Math.round(100 * message.read / Math.max(message.size, 1)) + ' %';
      return;
    }
    endMeasureWorker();
    showMeasure(file, message);
  };
  measureWorker.onerror = function (event) {
    endMeasureWorker();
    const text = event.message || 'the worker could not run the measure';
    measureFailed(fromDisk ? FROM_DISK : startFailure(text), text);
  };
  measureWorker.postMessage({ file: file });
}

// A recording dropped anywhere on the section is measured as if chosen.
function dropRecording(event) {
  event.preventDefault();
  measureSection.classList.remove('dropping');
  const files = event.dataTransfer && event.dataTransfer.files;
  if (!files || !files.length)
    return;
  try {
    measureFile.files = files;
  } catch (error) {
    // A browser that keeps the input's files its own: the drop is measured all the same.
  }
  measureRecording(files[0]);
}

clearMeasure();
measureStatus.textContent = 'no recording chosen';
measureFile.addEventListener('change', () => measureRecording(measureFile.files[0]));
measureSection.addEventListener('dragover', (event) => {
  event.preventDefault();
  measureSection.classList.add('dropping');
});
measureSection.addEventListener('dragleave', () => measureSection.classList.remove('dropping'));
measureSection.addEventListener('drop', dropRecording);
