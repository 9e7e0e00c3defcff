// SPDX-License-Identifier: MIT
#include "random_source.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Equals 2^19. WholeRunStatistics draws this many values one at a time, and
// FillMatchesOneValueAtATime splits the same total into batches, so both tests must end in the
// same state.
constexpr int RUN_VALUES = 524288;

// The centred sum behind a value: value = 0.1 * sum with |sum| < 2^18.
std::int64_t sum_of(double value)
{
    // Multiplying by 10 undoes the 0.1 only up to rounding error. With sums this small the error
    // is far below one half, so the nearest integer is the exact sum: -4046.6 gives back -40466.
    return std::llround(value * 10.0);
}

// The generator's state is a global that each draw advances, so every test starts by putting the
// seeds back. Without that, the expected numbers would depend on which tests ran before.
class RandomSource : public testing::Test {
protected:
    void SetUp() override { random_state = RANDOM_SEEDS; }
};

} // namespace

TEST_F(RandomSource, FirstCallsStepEveryStage)
{
    struct Step {
        RandomState state;
        std::uint32_t result;
    };
    // Each row is the state after one more call, together with that call's result. The first stage
    // shows the stepping: 171, then 171 * 171 = 29241, then 29241 * 171 reduced modulo 30269 =
    // 5826.
    const Step steps[] = {{{171, 22808, 24832}, 0x8CA60800u},
                          {{29241, 13373, 6543}, 0xB6E5453Bu},
                          {{5826, 27131, 20682}, 0x25D15E9Cu},
                          {{27638, 29561, 28795}, 0x81D694A2u},
                          {{4134, 23223, 13147}, 0xDEC789EEu}};
    for (const Step& step : steps) {
        const std::int32_t r = random_next();
        EXPECT_EQ(static_cast<std::uint32_t>(r), step.result);
        EXPECT_EQ(random_state.x, step.state.x);
        EXPECT_EQ(random_state.y, step.state.y);
        EXPECT_EQ(random_state.z, step.state.z);
    }
}

TEST_F(RandomSource, DrawsAreBits16To30)
{
    // The first draw follows from the first result of the test above: 0x8CA60800 has the upper
    // half 0x8CA6, and the mask clears its top bit, leaving 0x0CA6 = 3238.
    const std::int32_t draws[] = {3238, 14053, 9681, 470, 24263, 22716, 10738, 10387, 25526, 2302};
    std::int32_t sum = 0;
    for (const std::int32_t draw : draws) {
        const std::int32_t r = random_next();
        EXPECT_EQ((r >> 16) & 0x7FFF, draw);
        // Subtracting 16384, half of the 15-bit range, centres each draw. Ten draws keep the sum
        // within 163840 either way, inside the 2^18 that sum_of relies on.
        sum += draw - 16384;
    }
    EXPECT_EQ(sum, -40466);
    // The loop has used up the ten draws that make one value, so the state goes back to the seeds
    // before white_noise_value draws the same ten.
    random_state = RANDOM_SEEDS;
    EXPECT_EQ(bits(white_noise_value()), bits(-40466 * 0.1));
}

// 0.1 times the sum, rounded once: -40466 / 10 would give ...333 instead of ...334.
static_assert(bits(-40466.0 / 10.0) == 0xC0AF9D3333333333);
TEST_F(RandomSource, FirstValuesAreTheSumTimesOneTenth)
{
    const std::uint64_t expected[] = {0xC0AF9D3333333334, 0xC0AE6B999999999A, 0xC0B070E666666667,
                                      0xC0404CCCCCCCCCCD, 0x40A1DFCCCCCCCCCD};
    for (const std::uint64_t e : expected)
        EXPECT_EQ(bits(white_noise_value()), e);
    // Starting over isolates one value: the state checked below is the one after exactly ten steps
    // of every stage.
    random_state = RANDOM_SEEDS;
    white_noise_value();
    EXPECT_EQ(random_state.x, 18240);
    EXPECT_EQ(random_state.y, 17723);
    EXPECT_EQ(random_state.z, 20388);
}

TEST_F(RandomSource, WholeRunStatistics)
{
    std::int64_t total = 0;
    // Needs 64 bits: a single square can already pass 2^32, and the whole run adds up to about
    // 4.7e14.
    std::int64_t total_squares = 0;
    std::int64_t min_sum = 0, max_sum = 0;
    int min_index = -1, max_index = -1;
    for (int i = 0; i < RUN_VALUES; ++i) {
        const double value = white_noise_value();
        const std::int64_t sum = sum_of(value);
        // Rebuilding the value from its recovered sum must give the same bits, which shows that it
        // is an integer times 0.1 with a single rounding. The assertion ends the test at the first
        // mismatch instead of reporting thousands.
        ASSERT_EQ(bits(value), bits(static_cast<double>(sum) * 0.1)) << "value " << i;
        if (i == 1799) {
            EXPECT_EQ(bits(value), 0x40932F3333333333u);  // 1227.8, not 1227.8000000000002
        }
        if (i == RUN_VALUES - 1) {
            EXPECT_EQ(bits(value), 0xC0A8FA3333333334u);  // -3197.1000000000004
        }
        total += sum;
        total_squares += sum * sum;
        // The strict comparison keeps the index of the first occurrence when an extreme repeats;
        // the negative index makes the first value the initial extreme.
        if (min_index < 0 || sum < min_sum)
            min_sum = sum, min_index = i;
        if (max_index < 0 || sum > max_sum)
            max_sum = sum, max_index = i;
    }
    EXPECT_EQ(min_sum, -134378);
    EXPECT_EQ(min_index, 169038);
    EXPECT_EQ(max_sum, 132105);
    EXPECT_EQ(max_index, 54196);
    EXPECT_EQ(total, -91812703);
    EXPECT_EQ(total_squares, 469599622332857);
    EXPECT_EQ(random_state.x, 16124);
    EXPECT_EQ(random_state.y, 2710);
    EXPECT_EQ(random_state.z, 16270);
}

TEST_F(RandomSource, StagesReturnToTheirSeedsAfterTheirPeriods)
{
    // Periods 30268, 30306 and 30322: each multiplier is a primitive root.
    int first_return[3] = {0, 0, 0};
    // Runs exactly as long as the longest period. A stage that has not come back by then keeps 0
    // in first_return and fails its check.
    for (int call = 1; call <= 30322; ++call) {
        random_next();
        const std::int32_t now[3] = {random_state.x, random_state.y, random_state.z};
        const std::int32_t seed[3] = {RANDOM_SEEDS.x, RANDOM_SEEDS.y, RANDOM_SEEDS.z};
        for (int s = 0; s < 3; ++s)
            if (first_return[s] == 0 && now[s] == seed[s])
                first_return[s] = call;
    }
    EXPECT_EQ(first_return[0], 30268);
    EXPECT_EQ(first_return[1], 30306);
    EXPECT_EQ(first_return[2], 30322);
}

// The batch form gives the values of the one-by-one form and leaves the
// state where it would, from the seeds and from a state part way through,
// with each kernel family that the processor runs. The AVX2 and AVX-512
// families make a long run's values in their chunk kernel; the others (the
// SIMD128 family's measured no faster) and a short run take the plain loop.
TEST_F(RandomSource, FillMatchesOneValueAtATime)
{
    static double filled[RUN_VALUES];
    for_each_kernel_family([](const KernelFamily& family) {
        SCOPED_TRACE(family.name);
        const std::string_view name = family.name;
        const bool vector_form = name == "avx2" || name == "avx512";
        random_state = RANDOM_SEEDS;
        // The counts add up to RUN_VALUES, since 1 + 3 + 1000 = 1004, and each batch continues
        // from the state the previous one left.
        for (const int count : {1, 3, 1000, RUN_VALUES - 1004}) {
            SCOPED_TRACE(count);
            const RandomState start = random_state;
            const std::int64_t before = noise_vector_values();
            white_noise_fill(family, filled, count);
            // Only the last batch, 523284 values, is long enough for the chunk kernel, so the
            // counter must grow by that count for the two vector families and stay put in all
            // other cases.
            EXPECT_EQ(noise_vector_values() - before, vector_form && count > 1000 ? count : 0);
            const RandomState after_fill = random_state;
            // Rewinds to the batch's start so that the single calls replay the same draws. They
            // leave the state at the batch's end, ready for the next count.
            random_state = start;
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(bits(white_noise_value()), bits(filled[i])) << "value " << i;
            EXPECT_EQ(random_state.x, after_fill.x);
            EXPECT_EQ(random_state.y, after_fill.y);
            EXPECT_EQ(random_state.z, after_fill.z);
        }
        EXPECT_EQ(random_state.x, 16124);
        EXPECT_EQ(random_state.y, 2710);
        EXPECT_EQ(random_state.z, 16270);
    });
}
