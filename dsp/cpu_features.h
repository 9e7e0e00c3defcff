// What the processor offers to the kernels that have a vector form; each
// such kernel also has a portable form that gives the same bits.
#pragma once

// True on an x86-64 processor that runs AVX2 instructions.
bool cpu_has_avx2();
