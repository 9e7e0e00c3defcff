// SPDX-License-Identifier: MIT
// The page's program runs in a browser's worker, started by the page; under
// node it would define its factory, start nothing and exit 0 without a
// file. It says so instead, with the way to the program that node runs.
if (typeof process === 'object' && process.versions && process.versions.node &&
    typeof importScripts !== 'function') {
  process.stderr.write('pinkgen: this pinkgen.js is the page\'s program, for a browser (open pinkgen.html);' +
                       ' for node, build the node program from the source with `make wasm`' +
                       ' and run `node build-wasm/pinkgen.js`\n');
  process.exit(1);
}
