// SPDX-License-Identifier: MIT
// Transparent huge pages, asked for range by range (madvise), which works
// whether the system's setting is "always" or "madvise".
#include "large_pages.h"

#include <cstdint>
#include <sys/mman.h>

void prefer_large_pages(void* begin, std::size_t bytes)
{
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t start = (first + LARGE_PAGE_BYTES - 1) & ~std::uintptr_t{LARGE_PAGE_BYTES - 1};
    const std::uintptr_t end = (first + bytes) & ~std::uintptr_t{LARGE_PAGE_BYTES - 1};
    // A refusal (a kernel without them, an emulator) leaves the usual pages.
    if (end > start)
        (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
