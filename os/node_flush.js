// SPDX-License-Identifier: MIT
// The flushes of a WebAssembly program under node, on the real file system:
// emscripten's C library answers fdatasync and fsync with success and does
// nothing, so a run would report a file as on the storage that may still be
// only in the system's cache. Here they are node's own fdatasync and fsync
// of the descriptor below the program's (a file's, or a folder's), and a
// failure is the system's errno.
mergeInto(LibraryManager.library, {
  $nodeFlush__deps: ['$FS', '$ERRNO_CODES'],
  $nodeFlush: function (fd, flush) {
    var stream = FS.getStream(fd);
    if (!stream)
      return {{{ cDefine('EBADF') }}};
    try {
      flush(stream.nfd);
      return 0;
    } catch (e) {
      if (e instanceof FS.ErrnoError)
        return e.errno;
      return ERRNO_CODES[e.code] || {{{ cDefine('EIO') }}};
    }
  },

  // fdatasync: the system call's convention, minus the errno.
  __syscall_fdatasync__deps: ['$nodeFlush'],
  __syscall_fdatasync: function (fd) {
    return -nodeFlush(fd, function (nfd) { require('fs').fdatasyncSync(nfd); });
  },

  // fsync: the WASI call's convention, the errno itself.
  fd_sync__deps: ['$nodeFlush'],
  fd_sync: function (fd) {
    return nodeFlush(fd, function (nfd) { require('fs').fsyncSync(nfd); });
  },
});
