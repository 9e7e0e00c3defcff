// SPDX-License-Identifier: MIT
// glibc allocates standard output's buffer at the first line, and decides
// only then whether a terminal gets it line by line. Before that it says
// whether the stream is to be line-buffered (__flbf: stdbuf -oL sets it at
// start-up) and how large a buffer it has (__fbufsize: 1 when unbuffered, by
// stdbuf -o0; the size given to stdbuf -o). musl's buffer is static from the
// start, so there the stream is left as it is; a C library without these
// calls keeps its own buffering too.
#include "stdout_storage.h"

#include <cstdio>
#include <unistd.h>
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#endif

namespace {

char storage[STDOUT_STORAGE_BYTES];

} // namespace

void stdout_give_storage()
{
#if __has_include(<stdio_ext.h>)
    if (__fbufsize(stdout) != 0)
        return;
    const int mode = __flbf(stdout) || isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF;
    std::setvbuf(stdout, storage, mode, sizeof storage);
#endif
}
