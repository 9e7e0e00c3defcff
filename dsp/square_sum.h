// SPDX-License-Identifier: MIT
// The exact sum of squares: the energy of a signal, summed as a plain loop
// would sum it, a block at a time where that provably changes no bit.
#pragma once

#include <cstdint>

// E = E + x[j]^2 for j = 0 .. count - 1 in rising order from E = 0, each
// product and each sum rounded to double on its own: exactly that double.
double square_sum(const double* x, std::int32_t count);
