// SPDX-License-Identifier: MIT
// Linked into pinkgen_scalar_kernels, a benchmark build of the whole run:
// the same program with its vector kernels switched off, so that a machine
// can time the run as one without them would run it (the same bits). The
// shipped program has no such switch.
#include "kernel_testing.h"

namespace {

// Set before main, and so before the first kernel asks for its family.
const bool scalar_kernels = (cpu_force_scalar_kernels(true), true);

} // namespace
