// SPDX-License-Identifier: MIT
// The host of the WebAssembly program under node, run before the program
// starts. The run is one synchronous call, during which node's event loop
// does not turn: a signal that node leaves at its default action would end
// the process at once, with the temporary file of the run left behind (the
// program's own signal handlers are never called there). So the host
// listens for SIGINT, SIGTERM and SIGHUP, and node calls the listener only
// when its event loop turns: before the run, while the module is compiled,
// when there is nothing yet to clean up, or once the run has returned, with
// the file in place or the run failed and cleaned up. Either way the
// listener removes itself and sends the signal to the process again, which
// then ends by that signal, as the native program does; the folder holds
// the older pink3.wav or the complete new one, never a temporary name. Any
// other signal ends the run at once.
(function () {
  const HELD_SIGNALS = ['SIGINT', 'SIGTERM', 'SIGHUP'];

  function endBy(signal) {
    for (const name of HELD_SIGNALS)
      process.removeListener(name, endBy);
    process.kill(process.pid, signal);
  }

  for (const name of HELD_SIGNALS)
    process.on(name, endBy);

  // The program's exit. The event loop turns once more before the process
  // ends, and in that turn node delivers a signal that came during the run
  // before it calls the immediate callback: the process then ends by the
  // signal, not with the run's status.
  Module['quit'] = function (status, toThrow) {
    setImmediate(function () {
      process.exit(status);
    });
    throw toThrow;
  };
})();
