// SPDX-License-Identifier: MIT
// tools/serve-web.js on a folder made here: what it serves, with which
// status, type and length, and what it refuses (names outside the folder,
// a symbolic link that leads out of it, a folder, other methods).
//   node serve_web_test.js
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { serveFolder } = require('../../tools/serve-web.js');

let failures = 0;
function fail(message) {
  console.error('FAILED: ' + message);
  failures += 1;
}

function ask(port, method, target) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port: port, method: method, path: target }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                          body: Buffer.concat(chunks) }));
    });
    request.on('error', reject);
    request.end();
  });
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pinkgen-serve-'));
  const site = path.join(work, 'site');
  fs.mkdirSync(site);
  fs.writeFileSync(path.join(work, 'secret.txt'), 'not to be served\n');
  fs.writeFileSync(path.join(site, 'index.html'), '<!DOCTYPE html><title>index</title>\n');
  fs.writeFileSync(path.join(site, 'page.js'), '"use strict";\n');
  fs.writeFileSync(path.join(site, 'style.css'), 'body {}\n');
  fs.writeFileSync(path.join(site, 'notes.txt'), 'notes\n');
  fs.writeFileSync(path.join(site, 'data.bin'), Buffer.from([0, 1, 2]));
  fs.mkdirSync(path.join(site, 'folder'));
  fs.symlinkSync(path.join(work, 'secret.txt'), path.join(site, 'leak.txt'));
  fs.symlinkSync(work, path.join(site, 'up'));
  fs.symlinkSync('page.js', path.join(site, 'same.js'));

  const server = await serveFolder(site, 0);
  const port = server.address().port;
  // method, path, status, type (for 200), the file whose bytes come back
  // (GET) or whose length is announced (HEAD).
  const cases = [
    ['GET', '/', 200, 'text/html; charset=utf-8', 'index.html'],
    ['GET', '/index.html', 200, 'text/html; charset=utf-8', 'index.html'],
    ['GET', '/page.js', 200, 'text/javascript; charset=utf-8', 'page.js'],
    ['GET', '/style.css', 200, 'text/css; charset=utf-8', 'style.css'],
    ['GET', '/notes.txt', 200, 'text/plain; charset=utf-8', 'notes.txt'],
    ['GET', '/data.bin', 200, 'application/octet-stream', 'data.bin'],
    ['GET', '/same.js', 200, 'text/javascript; charset=utf-8', 'page.js'],
    ['HEAD', '/', 200, 'text/html; charset=utf-8', 'index.html'],
    ['HEAD', '/page.js', 200, 'text/javascript; charset=utf-8', 'page.js'],
    ['GET', '/leak.txt', 404],
    ['HEAD', '/leak.txt', 404],
    ['GET', '/up/secret.txt', 404],
    ['GET', '/%2e%2e/secret.txt', 404],
    ['GET', '/..%2fsecret.txt', 404],
    ['GET', '/folder', 404],
    ['GET', '/missing.html', 404],
    ['GET', '/%E0%A4%A', 400],
    ['POST', '/index.html', 405],
  ];
  try {
    for (const [method, target, status, type, file] of cases) {
      const answer = await ask(port, method, target);
      const what = method + ' ' + target + ': ';
      if (answer.status !== status) {
        fail(what + answer.status + ', not ' + status);
        continue;
      }
      if (status !== 200)
        continue;
      const bytes = fs.readFileSync(path.join(site, file));
      if (answer.headers['content-type'] !== type)
        fail(what + 'type "' + answer.headers['content-type'] + '", not "' + type + '"');
      if (answer.headers['content-length'] !== String(bytes.length))
        fail(what + 'Content-Length ' + answer.headers['content-length'] + ', not ' + bytes.length);
      const expected = method === 'HEAD' ? Buffer.alloc(0) : bytes;
      if (!answer.body.equals(expected))
        fail(what + answer.body.length + ' bytes of body, not ' + expected.length);
    }
  } finally {
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(cases.length + ' requests, ' + failures + ' failed');
  process.exitCode = failures ? 1 : 0;
}

main().catch((error) => {
  fail(error.stack || String(error));
  process.exit(1);
});
