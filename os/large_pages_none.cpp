// SPDX-License-Identifier: MIT
// Systems where the run asks for no large pages: Windows grants them only
// with a privilege that a user's program lacks, and WebAssembly's memory has
// no pages to ask for.
#include "large_pages.h"

void prefer_large_pages(void*, std::size_t)
{
}
