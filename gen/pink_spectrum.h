// SPDX-License-Identifier: MIT
// The master spectrum: white noise, transformed once and weighted by
// 1/sqrt(k) with the DC bin removed, so that power per bin falls as 1/f.
#pragma once

#include "signal_constants.h"

// Fills weights[0 .. BIN_COUNT] (w[0] = 0, the others mean 1) and the master
// spectrum. Draws the run's 524288 noise values and fills the sine table.
void build_pink_spectrum(double* master, double* weights, double* sine_table);

// The weights alone: w[k] = g / sqrt(k), normalised so that w[1 .. BIN_COUNT]
// sum to BIN_COUNT.
void build_pink_weights(double* weights);
