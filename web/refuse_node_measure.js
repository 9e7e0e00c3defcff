// SPDX-License-Identifier: MIT
// The page's measure runs in a browser's worker, which mounts the chosen
// recording for it; under node it would define its factory and exit 0
// having measured nothing. It says so instead, with the way to the measure
// that node runs.
if (typeof process === 'object' && process.versions && process.versions.node &&
    typeof importScripts !== 'function') {
  process.stderr.write('pinkgen-measure: this pinkgen-measure.js is the page\'s measure, for a browser (open' +
                       ' pinkgen.html); for node, build the node program from the source with `make wasm`' +
                       ' and run `node build-wasm/pinkgen-measure.js RECORDING.wav`\n');
  process.exit(1);
}
