// SPDX-License-Identifier: MIT
// tools/serve-web.js on a folder made here: what it serves, with which
// status, type and length, and what it refuses (names outside the folder,
// symbolic links, a folder, a fifo, other methods); then the same server
// while another process swaps a served name for a symbolic link to a file
// outside the folder and back, as fast as it can: no answer may carry that
// file's bytes. It listens on 127.0.0.1 alone, and a port in use or a
// missing folder is an error; so is either for the command, which says
// where it serves.
//   node serve_web_test.js
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { serveFolder } = require('../../tools/serve-web.js');

// An answer that has not come by then is a server that hangs (a fifo
// opened for reading waits for a writer).
const ANSWER_TIMEOUT_MS = 10000;
// The swapping attacker's requests, and how many are in flight at once.
// Checking a name and then opening it again won 21 races in 1,000 requests
// one at a time; these many lose it every time.
const RACE_REQUESTS = 2000;
const RACE_IN_FLIGHT = 8;

let failures = 0;
function fail(message) {
  console.error('FAILED: ' + message);
  failures += 1;
}

function ask(port, method, target) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port: port, method: method, path: target,
                                   agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                          body: Buffer.concat(chunks) }));
      response.on('error', reject);
    });
    request.setTimeout(ANSWER_TIMEOUT_MS, () => request.destroy(new Error('no answer within ' +
                                                                           ANSWER_TIMEOUT_MS + ' ms')));
    request.on('error', reject);
    request.end();
  });
}

// The table: method, path, status, type (for 200), the file whose bytes
// come back (GET) or whose length is announced (HEAD).
async function checkRequests(port, site) {
  const cases = [
    ['GET', '/', 200, 'text/html; charset=utf-8', 'index.html'],
    ['GET', '/index.html', 200, 'text/html; charset=utf-8', 'index.html'],
    ['GET', '/page.js?v=1', 200, 'text/javascript; charset=utf-8', 'page.js'],
    ['GET', '/style.css', 200, 'text/css; charset=utf-8', 'style.css'],
    ['GET', '/notes.txt', 200, 'text/plain; charset=utf-8', 'notes.txt'],
    ['GET', '/data.bin', 200, 'application/octet-stream', 'data.bin'],
    ['GET', '/empty.txt', 200, 'text/plain; charset=utf-8', 'empty.txt'],
    ['GET', '/big.bin', 200, 'application/octet-stream', 'big.bin'],
    ['GET', '/a%20b.txt', 200, 'text/plain; charset=utf-8', 'a b.txt'],
    ['HEAD', '/', 200, 'text/html; charset=utf-8', 'index.html'],
    ['HEAD', '/big.bin', 200, 'application/octet-stream', 'big.bin'],
    ['GET', '/leak.txt', 404],
    ['HEAD', '/leak.txt', 404],
    ['GET', '/same.js', 404],
    ['GET', '/up/secret.txt', 404],
    ['GET', '/%2e%2e/secret.txt', 404],
    ['GET', '/..%2fsecret.txt', 404],
    ['GET', '/%2Findex.html', 404],
    ['GET', '/..%5csecret.txt', 404],
    ['GET', '/folder', 404],
    ['GET', '/fifo', 404],
    ['GET', '/missing.html', 404],
    ['GET', '/nul%00.txt', 404],
    ['GET', '/%E0%A4%A', 400],
    ['POST', '/index.html', 405],
    ['PUT', '/missing.html', 405],
  ];
  for (const [method, target, status, type, file] of cases) {
    const what = method + ' ' + target + ': ';
    let answer;
    try {
      answer = await ask(port, method, target);
    } catch (error) {
      fail(what + error.message);
      continue;
    }
    if (answer.status !== status) {
      fail(what + answer.status + ', not ' + status);
      continue;
    }
    if (status === 405 && answer.headers.allow !== 'GET, HEAD')
      fail(what + 'Allow "' + answer.headers.allow + '", not "GET, HEAD"');
    if (status !== 200) {
      if (answer.body.length !== 0)
        fail(what + answer.body.length + ' bytes of body with ' + status);
      continue;
    }
    const bytes = fs.readFileSync(path.join(site, file));
    if (answer.headers['content-type'] !== type)
      fail(what + 'type "' + answer.headers['content-type'] + '", not "' + type + '"');
    if (answer.headers['content-length'] !== String(bytes.length))
      fail(what + 'Content-Length ' + answer.headers['content-length'] + ', not ' + bytes.length);
    if (answer.headers['x-test'] !== 'sent')
      fail(what + 'the given header is missing');
    const expected = method === 'HEAD' ? Buffer.alloc(0) : bytes;
    if (!answer.body.equals(expected))
      fail(what + answer.body.length + ' bytes of body, not ' + expected.length);
  }
}

// Another process swaps site/swap.txt between a regular file and a link to
// the secret, each by a rename; RACE_REQUESTS GETs of it must each bring
// the regular file or 404, and some of them the regular file.
async function checkSwappingAttacker(port, work, site) {
  const inside = fs.readFileSync(path.join(site, 'swap.txt'));
  const attacker = childProcess.spawn(process.execPath, ['-e', `
    const fs = require('fs');
    const [site, secret] = process.argv.slice(1);
    const name = site + '/swap.txt', link = site + '/.link', file = site + '/.file';
    fs.copyFileSync(name, file + '.kept');
    // The regular file comes back as a new hard link to a kept copy.
    // Bounded: it stops when its standard input ends, or after 2,000,000 swaps.
    let swaps = 0;
    process.stdin.on('end', () => process.exit(0));
    process.stdin.resume();
    function batch() {
      for (let i = 0; i < 200; i++) {
        fs.symlinkSync(secret, link);
        fs.renameSync(link, name);
        fs.linkSync(file + '.kept', file);
        fs.renameSync(file, name);
      }
      swaps += 200;
      if (swaps >= 2000000)
        process.exit(0);
      setImmediate(batch);
    }
    console.log('swapping');
    batch();
  `, site, path.join(work, 'secret.txt')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => attacker.once('exit', resolve));
  try {
    await new Promise((resolve, reject) => {
      attacker.stdout.once('data', resolve);
      attacker.once('exit', () => reject(new Error('the attacker ended before it swapped')));
    });
    const counts = { inside: 0, refused: 0, secret: 0, other: 0 };
    let next = 0;
    async function asker() {
      while (next < RACE_REQUESTS) {
        next += 1;
        const answer = await ask(port, 'GET', '/swap.txt');
        if (answer.status === 404)
          counts.refused += 1;
        else if (answer.status === 200 && answer.body.equals(inside))
          counts.inside += 1;
        else if (answer.body.toString().includes('not to be served'))
          counts.secret += 1;
        else
          counts.other += 1;
      }
    }
    await Promise.all(Array.from({ length: RACE_IN_FLIGHT }, asker));
    console.log('swapping attacker: ' + JSON.stringify(counts));
    if (counts.secret || counts.other)
      fail('while a name was swapped for a link, ' + counts.secret + ' answers carried the file outside the ' +
           'folder and ' + counts.other + ' something else');
    if (!counts.inside)
      fail('while a name was swapped for a link, no answer carried the regular file');
  } finally {
    attacker.stdin.end();
    attacker.kill();
    await exited;
  }
}

// serveFolder where it cannot serve: a rejection, never a throw or a wait.
async function checkRefusals(port, work) {
  const cases = [
    ['a port in use', path.join(work, 'site'), port, 'EADDRINUSE'],
    ['a missing folder', path.join(work, 'missing'), 0, 'ENOENT'],
  ];
  for (const [what, folder, inUse, code] of cases) {
    let outcome;
    let timer;
    try {
      const server = await Promise.race([serveFolder(folder, inUse), new Promise((resolve) => {
        timer = setTimeout(resolve, ANSWER_TIMEOUT_MS);
      })]);
      outcome = server ? 'a server' : 'no outcome within ' + ANSWER_TIMEOUT_MS + ' ms';
      if (server)
        server.close();
    } catch (error) {
      outcome = error.code;
    } finally {
      clearTimeout(timer);
    }
    if (outcome !== code)
      fail('serveFolder on ' + what + ': ' + outcome + ', not ' + code);
  }
}

// The command: on a folder and a port, the line that says where, and the
// files from there; on a missing folder (the default's, build-web, too) one
// line and status 1.
async function checkCommand(work, site) {
  const script = path.join(__dirname, '..', '..', 'tools', 'serve-web.js');
  // A port that was free a moment ago.
  const probe = await serveFolder(site, 0);
  const port = probe.address().port;
  await new Promise((resolve) => probe.close(resolve));
  const server = childProcess.spawn(process.execPath, [script, site, String(port)], { stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => server.once('exit', resolve));
  try {
    const line = await new Promise((resolve) => {
      let text = '';
      server.stdout.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n'))
          resolve(text);
      });
      server.once('exit', () => resolve(text));
    });
    const expected = 'serving ' + site + ' on http://127.0.0.1:' + port + '/ (Ctrl-C ends)\n';
    if (line !== expected)
      fail('the command says "' + line + '", not "' + expected + '"');
    else {
      const answer = await ask(port, 'GET', '/notes.txt');
      if (answer.status !== 200 || answer.body.toString() !== 'notes\n')
        fail('the command serves /notes.txt with ' + answer.status + ' and ' + JSON.stringify(answer.body.toString()));
    }
  } finally {
    server.kill();
    await exited;
  }
  const empty = fs.mkdtempSync(path.join(work, 'empty-'));
  for (const [args, named] of [[[path.join(work, 'missing')], path.join(work, 'missing')], [[], 'build-web']]) {
    const run = childProcess.spawnSync(process.execPath, [script].concat(args), { cwd: empty, encoding: 'utf8',
                                                                                timeout: ANSWER_TIMEOUT_MS });
    const lines = run.stderr.split('\n').filter(Boolean);
    if (run.status !== 1 || lines.length !== 1 || !lines[0].startsWith('serve-web: ') || !lines[0].includes(named))
      fail('the command on ' + named + ': status ' + run.status + ', ' + JSON.stringify(run.stderr));
  }
}

let finished = false;
// A promise that never settles would let node end before the checks, with
// status 0.
process.on('exit', () => {
  if (!finished) {
    console.error('FAILED: node ended before the checks did');
    process.exitCode = 1;
  }
});

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pinkgen-serve-'));
  let server = null;
  try {
    const site = path.join(work, 'site');
    fs.mkdirSync(site);
    fs.writeFileSync(path.join(work, 'secret.txt'), 'not to be served\n');
    fs.writeFileSync(path.join(site, 'index.html'), '<!DOCTYPE html><title>index</title>\n');
    fs.writeFileSync(path.join(site, 'page.js'), '"use strict";\n');
    fs.writeFileSync(path.join(site, 'style.css'), 'body {}\n');
    fs.writeFileSync(path.join(site, 'notes.txt'), 'notes\n');
    fs.writeFileSync(path.join(site, 'empty.txt'), '');
    fs.writeFileSync(path.join(site, 'a b.txt'), 'a space\n');
    fs.writeFileSync(path.join(site, 'data.bin'), Buffer.from([0, 1, 2]));
    // Larger than a read of the stream, so that it takes several.
    fs.writeFileSync(path.join(site, 'big.bin'), Buffer.from(Array.from({ length: 300000 }, (unused, i) => i * 7)));
    fs.writeFileSync(path.join(site, 'swap.txt'), 'the regular file\n');
    fs.mkdirSync(path.join(site, 'folder'));
    childProcess.execFileSync('mkfifo', [path.join(site, 'fifo')]);
    fs.symlinkSync(path.join(work, 'secret.txt'), path.join(site, 'leak.txt'));
    fs.symlinkSync(work, path.join(site, 'up'));
    fs.symlinkSync('page.js', path.join(site, 'same.js'));

    // Served by a path that is itself a link: the folder's real path counts.
    fs.symlinkSync(site, path.join(work, 'site-link'));
    server = await serveFolder(path.join(work, 'site-link'), 0, { 'X-Test': 'sent' });
    const { address, port } = server.address();
    if (address !== '127.0.0.1')
      fail('the server listens on ' + address + ', not 127.0.0.1 alone');
    await checkRequests(port, site);
    await checkSwappingAttacker(port, work, site);
    await checkRefusals(port, work);
    await checkCommand(work, site);
  } finally {
    // A server that opened the fifo to read waits for a writer, and node
    // would wait for it at its exit: give it one.
    try {
      fs.closeSync(fs.openSync(path.join(work, 'site', 'fifo'), fs.constants.O_WRONLY | fs.constants.O_NONBLOCK));
    } catch (error) {
      // ENXIO: nobody reads it, as it should be.
    }
    if (server)
      server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(failures + ' failed');
  finished = true;
  process.exitCode = failures ? 1 : 0;
}

main().catch((error) => {
  fail(error.stack || String(error));
  process.exit(1);
});
