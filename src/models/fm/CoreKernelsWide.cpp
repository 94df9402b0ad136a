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
// the entries are read one by one from the stored indexes (unsigned: the masked indexes need no
// sign extension).
[[gnu::always_inline]] inline __m256i lookup(const int32_t* t, __m256i index) noexcept {
    alignas(32) uint32_t i[W];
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

[[gnu::always_inline]] inline __m256i load8(const void* from) noexcept {
    return _mm256_loadu_si256(static_cast<const __m256i*>(from));
}

// rows[l][k] = lanes[k][l]: four 8 x 8 transposes.
void transpose(const int32_t (*lanes)[W], int32_t (*rows)[kBlock]) noexcept {
    for (int k0 = 0; k0 < kBlock; k0 += W) {
        __m256i r[W];
        for (int i = 0; i < W; ++i) r[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[k0 + i]));
        const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]), a1 = _mm256_unpackhi_epi32(r[0], r[1]);
        const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]), a3 = _mm256_unpackhi_epi32(r[2], r[3]);
        const __m256i a4 = _mm256_unpacklo_epi32(r[4], r[5]), a5 = _mm256_unpackhi_epi32(r[4], r[5]);
        const __m256i a6 = _mm256_unpacklo_epi32(r[6], r[7]), a7 = _mm256_unpackhi_epi32(r[6], r[7]);
        const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
        const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
        const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
        const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
        const __m256i c[W] = {
            _mm256_permute2x128_si256(b0, b4, 0x20), _mm256_permute2x128_si256(b1, b5, 0x20),
            _mm256_permute2x128_si256(b2, b6, 0x20), _mm256_permute2x128_si256(b3, b7, 0x20),
            _mm256_permute2x128_si256(b0, b4, 0x31), _mm256_permute2x128_si256(b1, b5, 0x31),
            _mm256_permute2x128_si256(b2, b6, 0x31), _mm256_permute2x128_si256(b3, b7, 0x31)};
        for (int l = 0; l < W; ++l) _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[l] + k0), c[l]);
    }
}

// The eight lanes' feedback loops, one sample of every lane per step.
template <typename Sine>
void loops(const Sine& sine, int32_t (*rows)[kBlock], const uint32_t* phase, const uint32_t* freq,
           const int32_t* g1, const int32_t* dg, int32_t* y0, int32_t* y1, int shift) noexcept {
    __m256i p = load8(phase), g = load8(g1), a = load8(y0), b = load8(y1);
    const __m256i f = load8(freq), d = load8(dg);
    const __m128i count = _mm_cvtsi32_si128(shift);
    alignas(32) int32_t lanes[kBlock][W];
    for (int k = 0; k < kBlock; ++k) {
        g = _mm256_add_epi32(g, d);
        const __m256i y = sine(_mm256_add_epi32(p, _mm256_sra_epi32(_mm256_add_epi32(a, b), count)), g);
        a = b;
        b = y;
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[k]), y);
        p = _mm256_add_epi32(p, f);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1), b);
    transpose(lanes, rows);
}

// The linear sine times a gain, eight lanes.
struct LinearSine {
    const int* t;
    [[gnu::always_inline]] __m256i operator()(__m256i p, __m256i gain) const noexcept {
        const __m256i i = _mm256_and_si256(_mm256_srli_epi32(p, 13), _mm256_set1_epi32(0x7FE));
        const __m256i frac = _mm256_and_si256(p, _mm256_set1_epi32(0x3FFF));
        const __m256i s =
            _mm256_add_epi32(lookup(t + 1, i), _mm256_srai_epi32(_mm256_mullo_epi32(lookup(t, i), frac), 14));
        return mulShift24(s, gain);
    }
};

// The Mark I log-domain sine at an attenuation, eight lanes.
struct LogSine {
    const MkITables* t;
    [[gnu::always_inline]] __m256i operator()(__m256i p, __m256i e) const noexcept {
        const __m256i j = _mm256_and_si256(_mm256_srli_epi32(p, 12), _mm256_set1_epi32(0xFFF));
        const __m256i v = _mm256_add_epi32(lookup(t->wave, j), e);
        const __m256i m =
            _mm256_srlv_epi32(lookup(t->exp, _mm256_and_si256(v, _mm256_set1_epi32(0x3FF))),
                              _mm256_and_si256(_mm256_srli_epi32(v, 10), _mm256_set1_epi32(31)));
        const __m256i sign = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 31);
        return _mm256_slli_epi32(_mm256_xor_si256(m, sign), 13);
    }
};

void linearLoops(const void* table, int32_t (*rows)[kBlock], const uint32_t* phase, const uint32_t* freq,
                 const int32_t* g1, const int32_t* dg, int32_t* y0, int32_t* y1, int shift) noexcept {
    loops(LinearSine{static_cast<const int*>(table)}, rows, phase, freq, g1, dg, y0, y1, shift);
}

void logLoops(const void* table, int32_t (*rows)[kBlock], const uint32_t* phase, const uint32_t* freq,
              const int32_t* g1, const int32_t* dg, int32_t* y0, int32_t* y1, int shift) noexcept {
    loops(LogSine{static_cast<const MkITables*>(table)}, rows, phase, freq, g1, dg, y0, y1, shift);
}

void toFloat(const int32_t* in, float* out) noexcept {
    const __m256i lo = _mm256_set1_epi32(-32768), hi = _mm256_set1_epi32(32767);
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    for (int k = 0; k < kBlock; k += W) {
        const __m256i x = _mm256_srai_epi32(load8(in + k), 13);
        const __m256i held = _mm256_min_epi32(_mm256_max_epi32(x, lo), hi);
        _mm256_storeu_ps(out + k, _mm256_mul_ps(_mm256_cvtepi32_ps(held), scale));
    }
}

const Set kWide{linear, log, linearLoops, logLoops, toFloat};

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
