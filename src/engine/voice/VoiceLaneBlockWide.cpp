// The block-wise lane render (VoiceLaneBlock.cpp) for eight lanes, compiled for AVX2 and called
// only where the processor has it. FMA stays off (AVX2 alone does not allow the compiler to
// fuse a multiply and an add), so every lane computes exactly what the four-lane build computes.
//
// Render thread only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <immintrin.h>

#include "engine/voice/VoiceLanes.h"

// Everything included above keeps the build's own target; only the code below uses AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace zoma::voice {

namespace {

constexpr int W = 8;
// Lanes per vector of the limiters' doubles: four in AVX's 32 bytes.
constexpr int P = 4;

using vi8 = int32_t __attribute__((vector_size(32)));
using vl4 = int64_t __attribute__((vector_size(32)));
inline bool anyLane(const vi8& mask) {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0;
}
inline bool anyLane(const vl4& mask) {
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(mask)) != 0;
}
using vf8 = float __attribute__((vector_size(32)));

// Lane k of a and b: p[k][0] and p[k][1]; each pair in one load.
[[gnu::always_inline]] inline __m128 loadTwoPairs(const float* first, const float* second) {
    const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(first));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(second));
}
[[gnu::always_inline]] inline void readPairs(const float* const* p, vf8& a, vf8& b) {
    // Lanes 0-3 in the low halves, 4-7 in the high ones, as the shuffles below take them.
    const __m256 lo = _mm256_set_m128(loadTwoPairs(p[4], p[5]), loadTwoPairs(p[0], p[1]));
    const __m256 hi = _mm256_set_m128(loadTwoPairs(p[6], p[7]), loadTwoPairs(p[2], p[3]));
    a = reinterpret_cast<vf8>(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    b = reinterpret_cast<vf8>(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Transposes eight rows of eight lanes in place: row k then holds lane k of the eight rows.
[[gnu::always_inline]] inline void transposeLanes(vf8* rows) {
    __m256 r[8], t[8];
    for (int k = 0; k < 8; ++k) r[k] = reinterpret_cast<__m256>(rows[k]);
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        r[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        r[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        r[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        r[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k) {
        rows[k] = reinterpret_cast<vf8>(_mm256_permute2f128_ps(r[k], r[k + 4], 0x20));
        rows[k + 4] = reinterpret_cast<vf8>(_mm256_permute2f128_ps(r[k], r[k + 4], 0x31));
    }
}

#include "engine/voice/VoiceLaneBlockBody.h"

} // namespace

bool renderLaneBlockWide(CEngineZOMA& e, const PartBlock& pb, const int* slots, int count,
                         const float* master) {
    return renderBlock(e, pb, slots, count, master);
}

} // namespace zoma::voice

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
