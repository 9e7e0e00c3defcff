// SPDX-License-Identifier: MIT
// The page: starts a worker for each run (worker.js), shows the segments as
// the program reports them, hashes the file with the browser's own SHA-256
// (WebCrypto) and offers the file and its checksum for download.
'use strict';

const SEGMENT_COUNT = 32;

const generate = document.getElementById('generate');
const status = document.getElementById('status');
const progress = document.getElementById('progress');
const report = document.getElementById('report');
const sha256 = document.getElementById('sha256');
const pinned = document.getElementById('pinned').textContent.trim();
const verdict = document.getElementById('verdict');
const download = document.getElementById('download');
const checksum = document.getElementById('checksum');

let worker = null;

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// A link that offers `blob`; the previous run's object URL is let go.
function offer(link, blob) {
  if (link.href && link.href.startsWith('blob:')) {
    URL.revokeObjectURL(link.href);
  }
  link.href = URL.createObjectURL(blob);
  link.removeAttribute('aria-disabled');
}

function withdraw(link) {
  if (link.href && link.href.startsWith('blob:')) {
    URL.revokeObjectURL(link.href);
  }
  link.removeAttribute('href');
  link.setAttribute('aria-disabled', 'true');
}

function start() {
  generate.disabled = true;
  withdraw(download);
  withdraw(checksum);
  sha256.textContent = '';
  verdict.textContent = '';
  verdict.className = '';
  report.textContent = '';
  progress.value = 0;
  status.textContent = 'starting';

  let segments = 0;
  worker = new Worker('worker.js');
  worker.onmessage = async function (event) {
    const message = event.data;
    if (message.line !== undefined) {
      report.textContent += message.line + '\n';
      // Every segment's report ends with its statistics line.
      if (message.line.includes('rms ')) {
        segments += 1;
        progress.value = segments;
        status.textContent = 'segment ' + segments + ' of ' + SEGMENT_COUNT;
      }
      return;
    }
    worker.terminate();
    worker = null;
    if (message.status !== 0) {
      status.textContent = 'failed (exit status ' + message.status + ')';
      verdict.textContent = message.errors.join('\n');
      verdict.className = 'bad';
      generate.disabled = false;
      return;
    }
    status.textContent = 'hashing';
    const hashStarted = performance.now();
    const digest = hex(await crypto.subtle.digest('SHA-256', message.file));
    const hashMilliseconds = performance.now() - hashStarted;
    sha256.textContent = digest;
    offer(download, new Blob([message.file], { type: 'audio/wav' }));
    offer(checksum, new Blob([digest + '  pink3.wav\n'], { type: 'text/plain' }));
    if (digest === pinned) {
      verdict.textContent = 'The file is the published one, byte for byte (made in ' +
        Math.round(message.milliseconds) + ' ms, hashed in ' + Math.round(hashMilliseconds) + ' ms).';
      verdict.className = 'good';
    } else {
      verdict.textContent = 'The file differs from the published one: do not use it, and please report this browser.';
      verdict.className = 'bad';
    }
    status.textContent = 'done';
    generate.disabled = false;
  };
  worker.onerror = function (event) {
    worker.terminate();
    worker = null;
    status.textContent = 'failed';
    verdict.textContent = event.message || 'the worker could not run the program';
    verdict.className = 'bad';
    generate.disabled = false;
  };
  worker.postMessage('run');
}

generate.addEventListener('click', start);
