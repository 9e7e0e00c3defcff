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

// The verdict as a plain sentence, with what the browser or the program
// said, where that helps someone who reports it, under a details element.
function say(kind, message, details) {
  verdict.textContent = '';
  verdict.className = kind;
  const sentence = document.createElement('p');
  sentence.textContent = message;
  verdict.appendChild(sentence);
  if (details) {
    const more = document.createElement('details');
    const summary = document.createElement('summary');
    summary.textContent = 'What the browser said';
    const text = document.createElement('pre');
    text.textContent = details;
    more.append(summary, text);
    verdict.appendChild(more);
  }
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
const NO_START = 'The program could not start in this browser. Try another browser, or a current ' +
  'version of this one.';

// What a failure to start or run the program means, from the toolchain's
// or the browser's text.
function startFailure(text) {
  if (/no native wasm|WebAssembly is not defined/i.test(text))
    return NO_WASM;
  if (/CompileError|wasm-unsafe-eval|Content.Security.Policy|unsafe-eval/i.test(text))
    return POLICY;
  if (/RangeError|out of memory|Cannot enlarge memory|could not allocate/i.test(text))
    return MEMORY;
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
  const times = ' (made in ' + Math.round(message.milliseconds) + ' ms, hashed by ' + hashed.by + ' in ' +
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
  shownDigest.textContent = '';
  delete shownDigest.dataset.by;
  verdict.textContent = '';
  verdict.className = '';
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
  try {
    worker = makeWorker();
  } catch (error) {
    endWorker();
    const fromDisk = location.protocol === 'file:' && !embedded;
    return failed(fromDisk ? FROM_DISK : NO_START, String(error && error.message || error));
  }

  let segments = 0;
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
    if (message.status === 0 && message.file) {
      return check(message).catch((error) => failed('The file could not be hashed, so it is not offered.',
                                                    String(error && error.message || error)));
    }
    // The toolchain says some things more than once.
    const errors = Array.from(new Set(message.errors)).join('\n');
    if (message.status > 0)
      return failed('The program failed (exit status ' + message.status + '): ' + errors);
    failed(startFailure(errors), errors);
  };
  worker.onerror = function (event) {
    endWorker();
    const text = event.message || 'the worker could not run the program';
    failed(startFailure(text), text);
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

function showPlaying(segment, on) {
  const button = document.getElementById('play-' + segment);
  button.textContent = on ? 'Stop' : 'Play';
  button.setAttribute('aria-label', (on ? 'Stop segment ' : 'Play segment ') + segment);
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

function playSegment(segment) {
  if (!audio) {
    try {
      // At the file's own rate, so that the page resamples nothing.
      audio = new AudioContext({ sampleRate: madeFile.getUint32(RATE_OFFSET, true) });
    } catch (error) {
      say('bad', 'This browser cannot play the file at its own sample rate, so the page plays nothing; ' +
          'play the downloaded file instead.', String(error && error.message || error));
      return;
    }
  }
  audio.resume();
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

if (embedded)
  offer(document.getElementById('labels'), new Blob([embedded.labels], { type: 'text/plain' }));
generate.addEventListener('click', start);
stop.addEventListener('click', stopAll);
channel.addEventListener('change', changeChannel);
for (const button of playButtons)
  button.addEventListener('click', togglePlay);
