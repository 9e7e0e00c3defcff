// SPDX-License-Identifier: MIT
// Which form of the WebAssembly program this engine runs: 'simd' where it
// validates a small module with one SIMD instruction, else 'plain'. An
// engine without WebAssembly SIMD (or with it switched off) refuses a SIMD
// module whole, at compile time. Put in at build time before the code that
// asks: the program for node (os/node_forms.js) and the page's worker
// (web/build_page.py).
function pinkgenForm() {
  // (module (func (result v128) (v128.const i64x2 0 0)))
  var probe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 22, 1,
                              20, 0, 253, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11]);
  try {
    return WebAssembly.validate(probe) ? 'simd' : 'plain';
  } catch (error) {
    // No WebAssembly at all: the plain form says so as it starts.
    return 'plain';
  }
}
