// SPDX-License-Identifier: MIT
// Serves the page's folder as plain files on 127.0.0.1, for a browser on
// this machine (the served folder's page, opened from the disk, cannot
// start its worker; build-web/pinkgen.html needs no server).
//   node tools/serve-web.js [FOLDER [PORT]]     (build-web, 8000)
// Only regular files directly in the folder are served; GET and HEAD are
// answered, with the file's length.
//
// Each file is opened once, and what was opened is what is served: a check
// of the name followed by a second open would serve whatever another
// process put under that name in between, a link to anywhere among them.
// The name has no slash and the folder's path is its real one, so only the
// name itself can be a link, and O_NOFOLLOW refuses it. Links inside the
// folder are therefore refused too, even to a file beside them: the page's
// folder has none. O_NONBLOCK keeps a fifo from holding the open; fstat of
// the descriptor then refuses anything but a regular file.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const stream = require('stream');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
};

const { O_RDONLY, O_NOFOLLOW, O_NONBLOCK } = fs.constants;

// The name of a file directly in the folder, from a request's URL, or null
// where it names none; throws URIError on a malformed escape. The URL's
// path has its dot segments resolved and starts with its one slash; a name
// of a folder ("." included) is refused by what is opened.
function fileName(url) {
  const name = decodeURIComponent(new URL(url, 'http://127.0.0.1').pathname.slice(1)) || 'index.html';
  return /[/\0]/.test(name) ? null : name;
}

// Calls back with the descriptor and length of the regular file `name` in
// the folder whose real path is `root`, or with null; the descriptor is the
// caller's to close.
function openServed(root, name, done) {
  fs.open(path.join(root, name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, (error, descriptor) => {
    if (error)
      return done(null);
    fs.fstat(descriptor, (statError, stats) => {
      if (statError || !stats.isFile()) {
        fs.close(descriptor, () => done(null));
        return;
      }
      done(descriptor, stats.size);
    });
  });
}

// A server of `folder`, listening on 127.0.0.1:`port` (0: any free port),
// that sends `headers` with every file (a test's Content-Security-Policy).
function serveFolder(folder, port, headers = {}) {
  if (O_NOFOLLOW === undefined)
    return Promise.reject(new Error('this system cannot open a file without following a link'));
  let root;
  try {
    root = fs.realpathSync(folder);
  } catch (error) {
    return Promise.reject(error);
  }
  const server = http.createServer((request, response) => {
    let name;
    try {
      name = fileName(request.url);
    } catch (error) {
      response.writeHead(400).end();
      return;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    if (!name) {
      response.writeHead(404).end();
      return;
    }
    openServed(root, name, (descriptor, size) => {
      if (descriptor === null) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { ...headers, 'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream',
                                'Content-Length': size });
      // A read that fails, or a client that goes, ends the answer and
      // closes the file, never the server. (To HEAD, node sends no body.)
      stream.pipeline(fs.createReadStream(null, { fd: descriptor }), response, () => {});
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

module.exports = { serveFolder };

if (require.main === module) {
  const folder = process.argv[2] || 'build-web';
  const port = Number(process.argv[3] || 8000);
  serveFolder(folder, port).then((server) => {
    console.log('serving ' + folder + ' on http://127.0.0.1:' + server.address().port + '/ (Ctrl-C ends)');
  }, (error) => {
    console.error('serve-web: ' + error.message);
    process.exit(1);
  });
}
