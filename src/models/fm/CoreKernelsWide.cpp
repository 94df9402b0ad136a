// The operator loops of CoreKernels.cpp eight samples at a time, compiled for AVX2 and used only
// where the processor has it. Integer arithmetic only, so every sample is the generic loop's.

#include <cstdint>

#include <immintrin.h>

#include "models/fm/CoreKernels.h"

// Everything included above keeps the build's own target; only the code below uses AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace fm::kernels {

namespace {

constexpr int W = 8;

struct Ramp {
    __m256i phase, phaseStep, gain, gainStep;
    Ramp(uint32_t p, uint32_t freq, int32_t g1, int32_t dg) noexcept {
        const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i f = _mm256_set1_epi32(static_cast<int32_t>(freq));
        const __m256i d = _mm256_set1_epi32(dg);
        phase = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(p)), _mm256_mullo_epi32(k, f));
        gain = _mm256_add_epi32(_mm256_set1_epi32(g1),
                                _mm256_mullo_epi32(_mm256_add_epi32(k, _mm256_set1_epi32(1)), d));
        phaseStep = _mm256_set1_epi32(static_cast<int32_t>(freq * W));
        gainStep = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(dg) * W));
    }
    void step() noexcept {
        phase = _mm256_add_epi32(phase, phaseStep);
        gain = _mm256_add_epi32(gain, gainStep);
    }
};

// Eight table entries. A gather instruction is slow on processors whose microcode guards it, so
// the entries are read one by one from the stored indexes.
[[gnu::always_inline]] inline __m256i lookup(const int32_t* t, __m256i index) noexcept {
    alignas(32) int32_t i[W];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    return _mm256_setr_epi32(t[i[0]], t[i[1]], t[i[2]], t[i[3]], t[i[4]], t[i[5]], t[i[6]], t[i[7]]);
}

// The low 32 bits of (a x b) >> 24 with a and b signed 32-bit, per lane.
[[gnu::always_inline]] inline __m256i mulShift24(__m256i a, __m256i b) noexcept {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 24);
    const __m256i odd =
        _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), 8);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

template <bool kIn, bool kAdd>
void linearLoop(const int* t, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
                int32_t dg) noexcept {
    const __m256i idxMask = _mm256_set1_epi32(0x7FE), fracMask = _mm256_set1_epi32(0x3FFF);
    Ramp r(phase, freq, g1, dg);
    for (int k = 0; k < kBlock; k += W) {
        __m256i p = r.phase;
        if constexpr (kIn)
            p = _mm256_add_epi32(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k)));
        const __m256i i = _mm256_and_si256(_mm256_srli_epi32(p, 13), idxMask);
        const __m256i diff = lookup(t, i);
        const __m256i value = lookup(t + 1, i);
        const __m256i s = _mm256_add_epi32(
            value, _mm256_srai_epi32(_mm256_mullo_epi32(diff, _mm256_and_si256(p, fracMask)), 14));
        __m256i y = mulShift24(s, r.gain);
        __m256i* o = reinterpret_cast<__m256i*>(out + k);
        if constexpr (kAdd) y = _mm256_add_epi32(y, _mm256_loadu_si256(o));
        _mm256_storeu_si256(o, y);
        r.step();
    }
}

template <bool kIn, bool kAdd>
void logLoop(const MkITables& t, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
             int32_t dg) noexcept {
    const __m256i low10 = _mm256_set1_epi32(0x3FF), low12 = _mm256_set1_epi32(0xFFF);
    const __m256i low5 = _mm256_set1_epi32(31);
    Ramp r(phase, freq, g1, dg);
    for (int k = 0; k < kBlock; k += W) {
        __m256i p = r.phase;
        if constexpr (kIn)
            p = _mm256_add_epi32(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k)));
        const __m256i j = _mm256_and_si256(_mm256_srli_epi32(p, 12), low12);
        const __m256i v = _mm256_add_epi32(lookup(t.wave, j), r.gain);
        const __m256i e = _mm256_and_si256(v, low10);
        const __m256i m =
            _mm256_srlv_epi32(lookup(t.exp, e), _mm256_and_si256(_mm256_srli_epi32(v, 10), low5));
        const __m256i sign = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 31);
        __m256i y = _mm256_slli_epi32(_mm256_xor_si256(m, sign), 13);
        __m256i* o = reinterpret_cast<__m256i*>(out + k);
        if constexpr (kAdd) y = _mm256_add_epi32(y, _mm256_loadu_si256(o));
        _mm256_storeu_si256(o, y);
        r.step();
    }
}

void linear(const void* table, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
            int32_t dg, bool add) noexcept {
    const int* T = static_cast<const int*>(table);
    if (in != nullptr)
        add ? linearLoop<true, true>(T, out, in, phase, freq, g1, dg)
            : linearLoop<true, false>(T, out, in, phase, freq, g1, dg);
    else
        add ? linearLoop<false, true>(T, out, in, phase, freq, g1, dg)
            : linearLoop<false, false>(T, out, in, phase, freq, g1, dg);
}

void log(const void* table, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
         int32_t dg, bool add) noexcept {
    const MkITables& T = *static_cast<const MkITables*>(table);
    if (in != nullptr)
        add ? logLoop<true, true>(T, out, in, phase, freq, g1, dg)
            : logLoop<true, false>(T, out, in, phase, freq, g1, dg);
    else
        add ? logLoop<false, true>(T, out, in, phase, freq, g1, dg)
            : logLoop<false, false>(T, out, in, phase, freq, g1, dg);
}

const Set kWide{linear, log};

} // namespace

const Set& wide() noexcept {
    return kWide;
}

} // namespace fm::kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
