// SPDX-License-Identifier: MIT
// Serves the page's folder as plain files on 127.0.0.1, for a browser on
// this machine (a page opened from the disk cannot start its worker).
//   node tools/serve-web.js [FOLDER [PORT]]     (build-web, 8000)
// Only names directly in the folder are served; nothing else is answered.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.sha256': 'text/plain; charset=utf-8',
  '.wasm': 'application/wasm',
};

// A server of `folder`, listening on 127.0.0.1:`port` (0: any free port).
function serveFolder(folder, port) {
  const server = http.createServer((request, response) => {
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname).replace(/^\/+/, '');
    } catch (error) {
      response.writeHead(400).end();
      return;
    }
    const file = path.join(folder, name || 'index.html');
    if (request.method !== 'GET' || name.includes('/') || name.includes('\\') ||
        !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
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
