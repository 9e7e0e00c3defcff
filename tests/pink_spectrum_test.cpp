// SPDX-License-Identifier: MIT
#include "pink_spectrum.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

double weights[BIN_COUNT + 1];
Spectrum master;
SineTable table;

} // namespace

TEST(PinkWeights, FallAsOneOverTheRootOfTheBin)
{
    build_pink_weights(weights);
    EXPECT_EQ(bits(weights[0]), bits(0.0));
    EXPECT_EQ(bits(weights[1]), bits(256.3653651955523));
    EXPECT_EQ(bits(weights[BIN_COUNT]), bits(0.500713603897563));
    // w[4k] is w[k] / 2 up to one rounding of the quotient and of the product.
    EXPECT_NEAR(weights[400], weights[100] / 2, 1e-13);
    // Adding in ascending order is part of the expectation: the exact bits include the accumulated
    // rounding, 0xB4 = 180 steps of 2^-34 above 2^18, so another order of summing could change
    // them.
    double sum = 0.0;
    for (int k = 1; k <= BIN_COUNT; ++k)
        sum = sum + weights[k];
    EXPECT_EQ(bits(sum), 0x41100000000000B4u);  // 262144.0000000105
}

TEST(PinkSpectrum, HasNoDcComponent)
{
    build_pink_spectrum(master, weights, table);
    EXPECT_EQ(master[0], 0.0);
    EXPECT_EQ(master[1], 0.0);
}
