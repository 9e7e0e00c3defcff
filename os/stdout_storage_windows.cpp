// SPDX-License-Identifier: MIT
// On Windows the C library writes to a console as each call prints, and
// buffers a pipe or a file in storage that it allocates at the first line.
#include "stdout_storage.h"

#include <cstdio>
#include <io.h>

namespace {

char storage[STDOUT_STORAGE_BYTES];

} // namespace

void stdout_give_storage()
{
    if (!_isatty(_fileno(stdout)))
        std::setvbuf(stdout, storage, _IOFBF, sizeof storage);
}
