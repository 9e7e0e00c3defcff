// SPDX-License-Identifier: MIT
// The transform's AVX2 family: the stage passes (stage_passes.h) two points
// a vector; stages 1 to 4 and the split passes in the 256-bit cells
// (x86/cells_256.h). Compiled with -mavx2 and without FMA, on x86-64 only;
// chosen at run time (cpu_features.cpp). The file exports its two rows of
// kernels and nothing else.
#include "stage_passes.h"
#include "x86/cells_256.h"

namespace real_fft_steps {
namespace {

struct Avx2 {
    // A turn with copied twiddles takes a whole cache line of each quarter
    // and of the twiddles: the upper stages' quarters lie 256 KB and more
    // apart and come from L3.
    static constexpr PassShape SHAPE = {2, {2, SPLIT_MAX_SPAN}, 2, 4};

    using Vec = __m256d;
    using Twiddle = SplitTwiddle;

    static Vec load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Vec v) { _mm256_storeu_pd(p, v); }
    static Vec zero() { return _mm256_setzero_pd(); }

    template <bool INVERSE>
    static void butterfly(Vec& top, Vec& bottom, const Twiddle& w)
    {
        split_butterfly<INVERSE>(top, bottom, w);
    }
    static Twiddle copied(const double* w, Index k) { return split_copied(w + 2 * k); }
    static Twiddle split(const double* w, Index k) { return load_split(w + 4 * k); }
    static const double* split_twiddles(const FftTables& tables, Index span) { return split_twiddles_of(tables, span); }
    static void top(const FftTables& tables, Index k, Twiddle* low, Twiddle* high)
    {
        top_split_twiddles(tables, k, low, high);
    }
};

} // namespace

extern const FftKernels AVX2_FFT_FORWARD = {false, first_stages<false>, stage_pair<Avx2, false>, stage<Avx2, false>,
                                            staged_rows<false>, split_passes<false>, nullptr};
extern const FftKernels AVX2_FFT_INVERSE = {true, first_stages<true>, stage_pair<Avx2, true>, stage<Avx2, true>,
                                            staged_rows<true>, split_passes<true>, nullptr};

} // namespace real_fft_steps
