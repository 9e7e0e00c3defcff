// SPDX-License-Identifier: MIT
// Large pages for the run's working storage, where the system has them: the
// part of the system's side that differs between systems, one file per
// system, chosen by the build (large_pages_linux.cpp: transparent huge pages;
// large_pages_none.cpp: nothing to ask for).
#pragma once

#include <cstddef>

// The size of the large pages asked for, a power of two: the alignment of
// the arrays that want them (a cache line where there are none).
inline constexpr std::size_t LARGE_PAGE_BYTES = PINKGEN_LARGE_PAGE_BYTES;

// Asks that the whole large pages within the `bytes` bytes from `begin` be
// backed by large pages when first touched: a 4 MB array then faults in two
// pages instead of 1024, and the transform's long strides stay within a few
// TLB entries. Only a hint: the contents and every result are the same
// whether the system follows it or not, so nothing is reported.
void prefer_large_pages(void* begin, std::size_t bytes);
