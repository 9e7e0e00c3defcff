// SPDX-License-Identifier: MIT
// The host of the WebAssembly program under node, run before the program
// starts. The run is one synchronous call, during which node's event loop
// does not turn: a signal that node leaves at its default action would end
// the process at once, with the temporary file of the run left behind (the
// program's own signal handlers are never called there). So the host holds
// SIGINT, SIGTERM and SIGHUP while the run goes on, and once it has
// returned, with the file in place or the run failed and cleaned up,
// removes its listener and sends the signal that came to itself: the
// process then ends by that signal, as the native program does, and the
// folder holds the older pink3.wav or the complete new one, never a
// temporary name. Any other signal ends the run at once.
(function () {
  const HELD_SIGNALS = ['SIGINT', 'SIGTERM', 'SIGHUP'];
  let received = null;
  let finished = false;

  function endBy(signal) {
    for (const name of HELD_SIGNALS)
      process.removeListener(name, hold);
    process.kill(process.pid, signal);
  }

  // Signals are delivered to the listener only when the event loop turns,
  // that is after the run; the first one is kept.
  function hold(signal) {
    if (finished)
      endBy(signal);
    else if (received === null)
      received = signal;
  }

  for (const name of HELD_SIGNALS)
    process.on(name, hold);

  // The program's exit. The event loop turns once before the process ends,
  // so that a signal that came during the run reaches the listener first.
  Module['quit'] = function (status, toThrow) {
    finished = true;
    setImmediate(function () {
      if (received !== null)
        endBy(received);
      else
        process.exit(status);
    });
    throw toThrow;
  };
})();
