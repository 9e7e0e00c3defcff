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
