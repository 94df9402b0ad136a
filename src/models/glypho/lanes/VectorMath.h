#pragma once

// Eight-lane forms of the scalar conversions and lookups the engines use, each giving in every lane
// the bits the scalar code gives. Only for files compiled for AVX2 (the lane renderers).

#include <immintrin.h>

#include <cstdint>

#include "models/dspkit/Tables.h"

namespace glypho::lanes {

// The whole-number 32-bit phase of a fraction f of a cycle (|f| < 1): trunc(f 2^32) modulo 2^32.
// Below 2^31 one conversion is exact; from there up f 2^32 is a multiple of 256 and is moved into
// range by 2^31 exactly first.
__attribute__((target("avx2"), always_inline)) inline __m256i FractionToPhase(__m256 f) noexcept {
    const __m256 x = _mm256_mul_ps(f, _mm256_set1_ps(4294967296.0f));
    const __m256 sign = _mm256_and_ps(x, _mm256_set1_ps(-0.0f));
    const __m256 two31 = _mm256_or_ps(_mm256_set1_ps(2147483648.0f), sign);
    const __m256i direct = _mm256_cvttps_epi32(x);
    const __m256i moved =
        _mm256_add_epi32(_mm256_cvttps_epi32(_mm256_sub_ps(x, two31)), _mm256_set1_epi32(INT32_MIN));
    const __m256 large =
        _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), x), _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
    return _mm256_blendv_epi8(direct, moved, _mm256_castps_si256(large));
}

// trunc(c 2^32) modulo 2^32, which is what the scalar code's conversion of c 2^32 to a 64-bit
// integer keeps in its low 32 bits (its float to uint32_t, and PhaseToUint32's int64_t then
// uint32_t): the whole cycles of c drop out, only its fraction counts. Non-numbers give 0, as
// that conversion's "indefinite" value does, and so do values beyond its range (their fraction is 0).
__attribute__((target("avx2"), always_inline)) inline __m256i CyclesToPhase(__m256 c) noexcept {
    const __m256 whole = _mm256_round_ps(c, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 fraction = _mm256_sub_ps(c, whole);
    const __m256 ordered = _mm256_cmp_ps(fraction, fraction, _CMP_ORD_Q);
    return _mm256_and_si256(FractionToPhase(fraction), _mm256_castps_si256(ordered));
}

// dspkit::ClampOrdered: a non-number gives lo.
__attribute__((target("avx2"), always_inline)) inline __m256 ClampOrdered(__m256 x, __m256 lo,
                                                                          __m256 hi) noexcept {
    return _mm256_min_ps(_mm256_max_ps(x, lo), hi);
}

// dspkit::PhaseToUint32.
__attribute__((target("avx2"), always_inline)) inline __m256i PhaseToUint32(__m256 cycles) noexcept {
    return CyclesToPhase(ClampOrdered(cycles, _mm256_set1_ps(-1.0e9f), _mm256_set1_ps(1.0e9f)));
}

// The table's entries i and i + 1 for eight indexes, read as pairs by plain loads (on many
// processors a gather costs more than eight loads).
__attribute__((target("avx2"), always_inline)) inline void TablePairs(const float* table, __m256i index,
                                                                      __m256& a, __m256& b) noexcept {
    // Through memory: eight scalar reloads are cheaper than eight lane extractions, which all queue
    // on one port (the empty asm keeps the compiler from turning the reloads into extractions).
    alignas(32) uint32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    __asm__("" : "+m"(i));
    auto pair = [&](int k, int j) {
        __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(table + i[k])));
        return _mm_castpd_ps(_mm_loadh_pd(_mm_castps_pd(v), reinterpret_cast<const double*>(table + i[j])));
    };
    // Lanes (a0 b0 a1 b1 | a2 b2 a3 b3) and (a4 b4 a5 b5 | a6 b6 a7 b7).
    const __m256 low = _mm256_set_m128(pair(2, 3), pair(0, 1));
    const __m256 high = _mm256_set_m128(pair(6, 7), pair(4, 5));
    // (a0 a1 a4 a5 | a2 a3 a6 a7), then the middle quarters swapped into order.
    const __m256 even = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 odd = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    a = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), _MM_SHUFFLE(3, 1, 2, 0)));
    b = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odd), _MM_SHUFFLE(3, 1, 2, 0)));
}

// dspkit::Sine of a 32-bit phase: the top 9 bits index, the next 23 interpolate.
__attribute__((target("avx2"), always_inline)) inline __m256 Sine(__m256i phase) noexcept {
    const __m256i i = _mm256_srli_epi32(phase, 23);
    const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(phase, _mm256_set1_epi32(0x7FFFFF))),
                                   _mm256_set1_ps(1.0f / 8388608.0f));
    __m256 a, b;
    TablePairs(dspkit::lut_sine.data(), i, a, b);
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t));
}

// Rows r[0..7] of eight floats each become columns: afterwards r[j] holds the old r[0][j] ..
// r[7][j] (eight voices' samples into one vector per sample, and back).
__attribute__((target("avx2"), always_inline)) inline void Transpose8(__m256 r[8]) noexcept {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

} // namespace glypho::lanes
