// SPDX-License-Identifier: MIT
// Serves the page's folder as plain files on 127.0.0.1, for a browser on
// this machine (the served folder's page, opened from the disk, cannot
// start its worker; build-web/pinkgen.html needs no server).
//   node tools/serve-web.js [FOLDER [PORT]]     (build-web, 8000)
// Only regular files directly in the folder are served, and only where
// their real path lies in it (a symbolic link to elsewhere is not); GET and
// HEAD are answered, with the file's length.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
};

// The real path of the regular file `name` in the folder whose real path is
// `root`, or null.
function servedFile(root, name) {
  if (name.includes('/') || name.includes('\\') || name === '..' || name === '.')
    return null;
  let real;
  try {
    real = fs.realpathSync(path.join(root, name));
  } catch (error) {
    return null;
  }
  if (path.dirname(real) !== root)
    return null;
  try {
    return fs.statSync(real).isFile() ? real : null;
  } catch (error) {
    return null;
  }
}

// A server of `folder`, listening on 127.0.0.1:`port` (0: any free port),
// that sends `headers` with every file (a test's Content-Security-Policy).
function serveFolder(folder, port, headers = {}) {
  const root = fs.realpathSync(folder);
  const server = http.createServer((request, response) => {
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname).replace(/^\/+/, '');
    } catch (error) {
      response.writeHead(400).end();
      return;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const file = servedFile(root, name || 'index.html');
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    // A file that cannot be read (gone since the check, no permission) ends
    // the answer instead of the server: an unhandled stream error would.
    const stream = fs.createReadStream(file);
    stream.on('error', () => {
      if (response.headersSent)
        response.destroy();
      else
        response.writeHead(404).end();
    });
    stream.once('open', (descriptor) => {
      // The length of what is opened, not of what the name held before.
      const size = fs.fstatSync(descriptor).size;
      response.writeHead(200, { ...headers, 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                                'Content-Length': size });
      if (request.method === 'HEAD') {
        stream.destroy();
        response.end();
      } else {
        stream.pipe(response);
      }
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
