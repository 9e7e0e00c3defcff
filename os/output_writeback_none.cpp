// A POSIX system with no call that starts the writeback without waiting for
// it (the WebAssembly build's C library declares Linux's, but has none).
#include "output_file.h"

void output_start_writeback(int)
{
}
