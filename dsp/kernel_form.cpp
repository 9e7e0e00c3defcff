// SPDX-License-Identifier: MIT
// A program's form of the kernels: the family that the processor's facts
// choose, or, built with PINKGEN_SCALAR_KERNELS_ONLY (the benchmark build
// of the run without its vector kernels), the scalar family on every
// processor.
#include "kernel_form.h"

#include "cpu_features.h"

#ifdef PINKGEN_SCALAR_KERNELS_ONLY
const KernelForm KERNEL_FORM = {&SCALAR_KERNELS};
#else
const KernelForm KERNEL_FORM = {nullptr};
#endif
