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

// Phase and gain of eight consecutive samples. With p = 0, freq = 100, g1 = 1000 and dg = -2, the
// first vector holds phases 0, 100 .. 700 and gains 998, 996 .. 984; after step() they are 800 ..
// 1500 and 982 .. 968.
struct Ramp {
    __m256i phase, phaseStep, gain, gainStep;
    Ramp(uint32_t p, uint32_t freq, int32_t g1, int32_t dg) noexcept {
        const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i f = _mm256_set1_epi32(static_cast<int32_t>(freq));
        const __m256i d = _mm256_set1_epi32(dg);
        // The first sample is taken at p itself, while the gain below is already one step on (k +
        // 1), as the ramp rule in CoreKernels.h asks.
        phase = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(p)), _mm256_mullo_epi32(k, f));
        gain = _mm256_add_epi32(_mm256_set1_epi32(g1),
                                _mm256_mullo_epi32(_mm256_add_epi32(k, _mm256_set1_epi32(1)), d));
        phaseStep = _mm256_set1_epi32(static_cast<int32_t>(freq * W));
        // Multiplied as unsigned because signed overflow is undefined; a negative dg still comes
        // out right modulo 2^32 (-2 gives -16).
        gainStep = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(dg) * W));
    }
    // Moves on by eight samples; call it once after each vector, when that vector's phase and gain
    // have been used.
    void step() noexcept {
        phase = _mm256_add_epi32(phase, phaseStep);
        gain = _mm256_add_epi32(gain, gainStep);
    }
};

// Eight table entries. A gather instruction is slow on processors whose microcode guards it, so
// the entries are read one by one from the stored indexes (unsigned: the masked indexes need no
// sign extension). The indexes stay in memory: taken out of the register one by one instead, each
// would occupy the shuffle port twice, and that port alone would bound the loops.
[[gnu::always_inline]] inline __m256i lookup(const int32_t* t, __m256i index) noexcept {
    // The aligned store below faults on an address that is not a multiple of 32.
    alignas(32) uint32_t i[W];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    // Kept in memory: eight scalar reloads are cheaper than eight lane extractions, which all
    // queue on one port.
    __asm__("" : "+m"(i));
    // setr puts its first argument in the lowest element, so element n of the result belongs to
    // index n.
    return _mm256_setr_epi32(t[i[0]], t[i[1]], t[i[2]], t[i[3]], t[i[4]], t[i[5]], t[i[6]], t[i[7]]);
}

// The entry pairs t[i], t[i + 1] at eight even indexes, each pair read in one load: the first
// entries into `first`, the second into `second`.
[[gnu::always_inline]] inline void lookupPairs(const int32_t* t, __m256i index, __m256i& first,
                                               __m256i& second) noexcept {
    alignas(32) uint32_t i[W];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    __asm__("" : "+m"(i)); // as in lookup
    // Loads eight bytes, t[k] and t[k + 1], with no alignment needed. The callers mask their
    // indexes with 0x7FE, so the last entry reached is t[2047].
    const auto pair = [t](uint32_t k) noexcept {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + k));
    };
    // The shuffle below works inside each 128-bit half, so the pairs are placed 0 1 | 4 5 here and
    // 2 3 | 6 7 in b; that way the results come out in lane order 0 to 7.
    const __m256i a = _mm256_set_m128i(_mm_unpacklo_epi64(pair(i[4]), pair(i[5])),
                                       _mm_unpacklo_epi64(pair(i[0]), pair(i[1]))); // lanes 0 1 | 4 5
    const __m256i b = _mm256_set_m128i(_mm_unpacklo_epi64(pair(i[6]), pair(i[7])),
                                       _mm_unpacklo_epi64(pair(i[2]), pair(i[3]))); // lanes 2 3 | 6 7
    // 0x88 takes elements 0 and 2 of a, then of b, in each half: the first entry of each pair.
    // 0xDD takes elements 1 and 3, the second entries. The casts change the type, not the bits.
    first = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88));
    second = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xDD));
}

// The low 32 bits of (a x b) >> 24 with a and b signed 32-bit, per lane.
[[gnu::always_inline]] inline __m256i mulShift24(__m256i a, __m256i b) noexcept {
    // The multiply reads the even elements as signed and gives 64-bit products. A logical shift
    // will do, because the wanted bits 24 to 55 are the same either way and the upper word is
    // replaced by the blend.
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 24);
    // The odd elements are moved down to be multiplied, then bits 24 to 55 of the product are
    // needed in the upper word, 8 places higher. For a = 2^24 and b = 5 the product is 5 x 2^24,
    // and shifted left by 8 it leaves 5 in the upper word.
    const __m256i odd =
        _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), 8);
    // 0xAA selects the odd 32-bit elements from `odd` and the even ones from `even`.
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// Both choices are made at compile time, so the loop has no branch per vector, and without kIn a
// null `in` is never touched.
template <bool kIn, bool kAdd>
void linearLoop(const int* t, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
                int32_t dg) noexcept {
    const __m256i idxMask = _mm256_set1_epi32(0x7FE), fracMask = _mm256_set1_epi32(0x3FFF);
    Ramp r(phase, freq, g1, dg);
    for (int k = 0; k < kBlock; k += W) {
        __m256i p = r.phase;
        if constexpr (kIn)
            p = _mm256_add_epi32(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k)));
        // The table holds pairs, difference then value, so the index is even; the mask drops the
        // fraction's top bit. Phase 0xE000 gives 7 & 0x7FE = 6 with fraction 0x2000, so the result
        // is t[7] plus half of t[6].
        const __m256i i = _mm256_and_si256(_mm256_srli_epi32(p, 13), idxMask);
        __m256i diff, value;
        lookupPairs(t, i, diff, value);
        // The arithmetic shift rounds negative products down, exactly as sineAt does; a logical
        // one would break every falling stretch of the wave.
        const __m256i s = _mm256_add_epi32(
            value, _mm256_srai_epi32(_mm256_mullo_epi32(diff, _mm256_and_si256(p, fracMask)), 14));
        __m256i y = mulShift24(s, r.gain);
        // `out` is loaded and stored unaligned, so it needs no more than the alignment of its
        // int32_t elements.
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
        // The ramp's gain is an attenuation here, added to the wave entry's own: adding logarithms
        // multiplies sine and gain. The wave's sign stays in the top bit through the addition.
        const __m256i v = _mm256_add_epi32(lookup(t.wave, j), r.gain);
        const __m256i e = _mm256_and_si256(v, low10);
        // The low ten bits pick the fraction of a halving, the next five count whole halvings. v =
        // 2048 reads exp[0] = 8186 and shifts it by 2, giving 2046. Without the mask the sign bit
        // would push the count past 31, and the shift would then return 0 for the whole lower
        // half.
        const __m256i m =
            _mm256_srlv_epi32(lookup(t.exp, e), _mm256_and_si256(_mm256_srli_epi32(v, 10), low5));
        // All ones in the lower half, so the xor gives the ones' complement: 2046 becomes -2047,
        // not -2046. The scalar logsine does the same, and a true negation would no longer match
        // it.
        const __m256i sign = _mm256_srai_epi32(v, 31);
        __m256i y = _mm256_slli_epi32(_mm256_xor_si256(m, sign), 13);
        __m256i* o = reinterpret_cast<__m256i*>(out + k);
        if constexpr (kAdd) y = _mm256_add_epi32(y, _mm256_loadu_si256(o));
        _mm256_storeu_si256(o, y);
        r.step();
    }
}

void linear(const void* table, int32_t* out, const int32_t* in, uint32_t phase, uint32_t freq, int32_t g1,
            int32_t dg, bool add) noexcept {
    // The table arrives untyped so that both cores share one signature: this function needs the
    // sine table, and passing it an MkITables would go unnoticed by the compiler.
    const int* T = static_cast<const int*>(table);
    if (in != nullptr)
        add ? linearLoop<true, true>(T, out, in, phase, freq, g1, dg)
            : linearLoop<true, false>(T, out, in, phase, freq, g1, dg);
    else
        add ? linearLoop<false, true>(T, out, in, phase, freq, g1, dg)
            : linearLoop<false, false>(T, out, in, phase, freq, g1, dg);
}

// Same choice of four loops as in linear, but g1 and dg describe an attenuation, so a larger value
// is quieter.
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

// Unaligned, because pointers such as y0, y1 and the phase array of LoopsFn come with no promise
// of alignment.
[[gnu::always_inline]] inline __m256i load8(const void* from) noexcept {
    return _mm256_loadu_si256(static_cast<const __m256i*>(from));
}

// rows[l][k] = lanes[k][l]: four 8 x 8 transposes.
void transpose(const int32_t (*lanes)[W], int32_t (*rows)[kBlock]) noexcept {
    for (int k0 = 0; k0 < kBlock; k0 += W) {
        __m256i r[W];
        // An aligned load, so the source must start on a 32-byte boundary. loops passes its own
        // aligned array; lanesToFloat passes on its caller's block, which has to be aligned too.
        for (int i = 0; i < W; ++i) r[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[k0 + i]));
        // First stage: neighbouring samples interleaved within each 128-bit half, so a0 starts
        // with lane 0 of samples 0 and 1, then lane 1 of both.
        const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]), a1 = _mm256_unpackhi_epi32(r[0], r[1]);
        const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]), a3 = _mm256_unpackhi_epi32(r[2], r[3]);
        const __m256i a4 = _mm256_unpacklo_epi32(r[4], r[5]), a5 = _mm256_unpackhi_epi32(r[4], r[5]);
        const __m256i a6 = _mm256_unpacklo_epi32(r[6], r[7]), a7 = _mm256_unpackhi_epi32(r[6], r[7]);
        // Second stage: b0 to b3 hold samples 0 to 3 of lanes 0 | 4, 1 | 5, 2 | 6 and 3 | 7, and
        // b4 to b7 hold samples 4 to 7 in the same arrangement.
        const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
        const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
        const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
        const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
        // Last stage: 0x20 joins the lower halves, giving lanes 0 to 3, and 0x31 the upper halves,
        // giving lanes 4 to 7.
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
    // a is the output before last and b the last one, so y0 must hold the older of the two.
    __m256i p = load8(phase), g = load8(g1), a = load8(y0), b = load8(y1);
    const __m256i f = load8(freq), d = load8(dg);
    // This shift takes a single count for the whole vector, so the eight notes share one feedback
    // shift.
    const __m128i count = _mm_cvtsi32_si128(shift);
    // Each step yields one sample for every lane, so the block is gathered sample by sample and
    // turned into rows once at the end.
    alignas(32) int32_t lanes[kBlock][W];
    for (int k = 0; k < kBlock; ++k) {
        // The gain moves before the sample and the phase after it; swapping either would shift the
        // ramp or the wave by one sample.
        g = _mm256_add_epi32(g, d);
        // Each sample needs the two before it, so the samples of one note cannot be computed
        // together; the eight elements are eight notes instead.
        const __m256i y = sine(_mm256_add_epi32(p, _mm256_sra_epi32(_mm256_add_epi32(a, b), count)), g);
        a = b;
        b = y;
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[k]), y);
        p = _mm256_add_epi32(p, f);
    }
    // The next block continues from here: y0 receives the last sample but one, y1 the last.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1), b);
    transpose(lanes, rows);
}

// The linear sine times a gain, eight lanes.
struct LinearSine {
    // Borrowed, not owned: the table must outlive the call. The result equals linearAt in each
    // lane.
    const int* t;
    [[gnu::always_inline]] __m256i operator()(__m256i p, __m256i gain) const noexcept {
        const __m256i i = _mm256_and_si256(_mm256_srli_epi32(p, 13), _mm256_set1_epi32(0x7FE));
        const __m256i frac = _mm256_and_si256(p, _mm256_set1_epi32(0x3FFF));
        __m256i diff, value;
        lookupPairs(t, i, diff, value);
        const __m256i s = _mm256_add_epi32(value, _mm256_srai_epi32(_mm256_mullo_epi32(diff, frac), 14));
        return mulShift24(s, gain);
    }
};

// The Mark I log-domain sine at an attenuation, eight lanes.
struct LogSine {
    // Borrowed as in LinearSine. The operator's second argument is an attenuation, and each lane's
    // result equals logsine.
    const MkITables* t;
    [[gnu::always_inline]] __m256i operator()(__m256i p, __m256i e) const noexcept {
        const __m256i j = _mm256_and_si256(_mm256_srli_epi32(p, 12), _mm256_set1_epi32(0xFFF));
        const __m256i v = _mm256_add_epi32(lookup(t->wave, j), e);
        const __m256i m =
            _mm256_srlv_epi32(lookup(t->exp, _mm256_and_si256(v, _mm256_set1_epi32(0x3FF))),
                              _mm256_and_si256(_mm256_srli_epi32(v, 10), _mm256_set1_epi32(31)));
        const __m256i sign = _mm256_srai_epi32(v, 31);
        return _mm256_slli_epi32(_mm256_xor_si256(m, sign), 13);
    }
};

void linearLoops(const void* table, int32_t (*rows)[kBlock], const uint32_t* phase, const uint32_t* freq,
                 const int32_t* g1, const int32_t* dg, int32_t* y0, int32_t* y1, int shift) noexcept {
    // The sine is passed as a type rather than a function pointer, so its call can be inlined into
    // the loop.
    loops(LinearSine{static_cast<const int*>(table)}, rows, phase, freq, g1, dg, y0, y1, shift);
}

void logLoops(const void* table, int32_t (*rows)[kBlock], const uint32_t* phase, const uint32_t* freq,
              const int32_t* g1, const int32_t* dg, int32_t* y0, int32_t* y1, int shift) noexcept {
    loops(LogSine{static_cast<const MkITables*>(table)}, rows, phase, freq, g1, dg, y0, y1, shift);
}

void toFloat(const int32_t* in, float* out) noexcept {
    // Held to 16 bits while still integers, which convert to float exactly; the scale is a power
    // of two, so the product is exact as well. An input of 2^28 shifts to 32768, is held to 32767
    // and becomes just under 1, while the lowest value gives exactly -1.
    const __m256i lo = _mm256_set1_epi32(-32768), hi = _mm256_set1_epi32(32767);
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    for (int k = 0; k < kBlock; k += W) {
        const __m256i x = _mm256_srai_epi32(load8(in + k), 13);
        const __m256i held = _mm256_min_epi32(_mm256_max_epi32(x, lo), hi);
        _mm256_storeu_ps(out + k, _mm256_mul_ps(_mm256_cvtepi32_ps(held), scale));
    }
}

// One operator in eight lanes, one sample of every lane per step.
template <bool kIn, bool kAdd, typename Sine>
void laneLoop(const Sine& sine, int32_t (*dest)[W], const int32_t (*in)[W], const Lanes& r) noexcept {
    __m256i p = load8(r.phase), g = load8(r.g1);
    const __m256i f = load8(r.freq), d = load8(r.dg), mask = load8(r.mask);
    for (int k = 0; k < kBlock; ++k) {
        g = _mm256_add_epi32(g, d);
        // The input row is read before the output row of the same sample is written, so `in` and
        // `dest` may be the same block.
        const __m256i at = kIn ? _mm256_add_epi32(p, load8(in[k])) : p;
        // The mask is needed even at full attenuation: in the lower half LogSine turns a magnitude
        // of 0 into -1 << 13, not 0.
        __m256i y = _mm256_and_si256(sine(at, g), mask);
        __m256i* o = reinterpret_cast<__m256i*>(dest[k]);
        if constexpr (kAdd) y = _mm256_add_epi32(y, _mm256_loadu_si256(o));
        _mm256_storeu_si256(o, y);
        p = _mm256_add_epi32(p, f);
    }
}

template <typename Sine>
void lanes(const Sine& sine, int32_t (*dest)[W], const int32_t (*in)[W], const Lanes& r, bool add) noexcept {
    // `in` and `add` are tested once per block; a null `in` selects the loops that do not read it.
    if (in != nullptr)
        add ? laneLoop<true, true>(sine, dest, in, r) : laneLoop<true, false>(sine, dest, in, r);
    else
        add ? laneLoop<false, true>(sine, dest, in, r) : laneLoop<false, false>(sine, dest, in, r);
}

void linearLanes(const void* table, int32_t (*dest)[W], const int32_t (*in)[W], const Lanes& r,
                 bool add) noexcept {
    lanes(LinearSine{static_cast<const int*>(table)}, dest, in, r, add);
}

void logLanes(const void* table, int32_t (*dest)[W], const int32_t (*in)[W], const Lanes& r,
              bool add) noexcept {
    lanes(LogSine{static_cast<const MkITables*>(table)}, dest, in, r, add);
}

template <bool kAdd, typename Sine>
void laneFeedback(const Sine& sine, int32_t (*dest)[W], const Lanes& r, int32_t* y0, int32_t* y1,
                  int shift) noexcept {
    __m256i p = load8(r.phase), g = load8(r.g1), a = load8(y0), b = load8(y1);
    const __m256i f = load8(r.freq), d = load8(r.dg), mask = load8(r.mask);
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (int k = 0; k < kBlock; ++k) {
        g = _mm256_add_epi32(g, d);
        // The feedback takes the unmasked y, and the mask is applied to what goes into `dest`
        // alone. A silent lane's y0 and y1 therefore keep moving as they do in a sounding one.
        const __m256i y = sine(_mm256_add_epi32(p, _mm256_sra_epi32(_mm256_add_epi32(a, b), count)), g);
        a = b;
        b = y;
        __m256i* o = reinterpret_cast<__m256i*>(dest[k]);
        __m256i v = _mm256_and_si256(y, mask);
        if constexpr (kAdd) v = _mm256_add_epi32(v, _mm256_loadu_si256(o));
        _mm256_storeu_si256(o, v);
        p = _mm256_add_epi32(p, f);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1), b);
}

void linearLaneLoop(const void* table, int32_t (*dest)[W], const Lanes& r, bool add, int32_t* y0, int32_t* y1,
                    int shift) noexcept {
    const LinearSine sine{static_cast<const int*>(table)};
    // There is no input block here: the lane's own last outputs are its phase input.
    add ? laneFeedback<true>(sine, dest, r, y0, y1, shift)
        : laneFeedback<false>(sine, dest, r, y0, y1, shift);
}

void logLaneLoop(const void* table, int32_t (*dest)[W], const Lanes& r, bool add, int32_t* y0, int32_t* y1,
                 int shift) noexcept {
    const LogSine sine{static_cast<const MkITables*>(table)};
    add ? laneFeedback<true>(sine, dest, r, y0, y1, shift)
        : laneFeedback<false>(sine, dest, r, y0, y1, shift);
}

void lanesToFloat(const int32_t (*in)[W], float* const* rows, int count) noexcept {
    // All eight lanes are transposed whatever the count, so the array has a row for each; `count`
    // must not exceed W.
    alignas(32) int32_t held[W][kBlock];
    transpose(in, held);
    // Row pointers from `count` on are not read, so they need not be valid; a count of 0 writes
    // nothing.
    for (int l = 0; l < count; ++l) toFloat(held[l], rows[l]);
}

// The generic logLaneStart with the eight operators' words transposed into vectors and back.
bool logLaneStart(int32_t* const* ops, Lanes& r) noexcept {
    // Reads four words from each of two operators, so all eight pointers must be valid, silent
    // lanes included.
    const auto pair = [ops](int l) noexcept {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ops[l]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(ops[l + 4])), 1);
    };
    const __m256i a0 = pair(0), a1 = pair(1), a2 = pair(2), a3 = pair(3); // lanes l and l + 4
    // A transpose by word: the four vectors below each hold one field, in the order the operator
    // stores them, with lanes 0 to 7 in order.
    const __m256i t0 = _mm256_unpacklo_epi32(a0, a1), t1 = _mm256_unpackhi_epi32(a0, a1);
    const __m256i t2 = _mm256_unpacklo_epi32(a2, a3), t3 = _mm256_unpackhi_epi32(a2, a3);
    const __m256i level = _mm256_unpacklo_epi64(t0, t2), reached = _mm256_unpackhi_epi64(t0, t2);
    const __m256i freq = _mm256_unpacklo_epi64(t1, t3), phase = _mm256_unpackhi_epi64(t1, t3);

    const __m256i lo = _mm256_set1_epi32(16), hi = _mm256_set1_epi32(kSilentAtt);
    // A reached gain of 0 means never rendered and must start from near silence. The clamp alone
    // would turn it into 16, almost the loudest, so the blend replaces it with kSilentAtt - 1.
    const __m256i g1 = _mm256_blendv_epi8(_mm256_min_epi32(_mm256_max_epi32(reached, lo), hi),
                                          _mm256_set1_epi32(kSilentAtt - 1),
                                          _mm256_cmpeq_epi32(reached, _mm256_setzero_si256()));
    // Negative levels count as 0, which is silence. A level of 2^26 gives 16384 - 4096 = 12288.
    const __m256i att =
        _mm256_sub_epi32(hi, _mm256_srai_epi32(_mm256_max_epi32(level, _mm256_setzero_si256()), 14));
    const __m256i g2 = _mm256_min_epi32(_mm256_max_epi32(att, lo), hi);
    // Half a block is added so that the shift rounds to nearest. From 16383 to 12288 this is
    // (-4095 + 16) >> 5 = -128, so the ramp ends at 12287, one off its target.
    const __m256i dg = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_sub_epi32(g2, g1), _mm256_set1_epi32(kBlock / 2)), kLogBlock);
    // AVX2 compares signed integers for greater or equal, not for at most, so g <= kAudibleAtt is
    // written as kAudibleAtt + 1 > g.
    const __m256i audibleBelow = _mm256_set1_epi32(kAudibleAtt + 1);
    const __m256i mask =
        _mm256_or_si256(_mm256_cmpgt_epi32(audibleBelow, g1), _mm256_cmpgt_epi32(audibleBelow, g2));
    // Lanes aligns its arrays to 32 bytes, which these stores rely on.
    _mm256_store_si256(reinterpret_cast<__m256i*>(r.phase), phase);
    _mm256_store_si256(reinterpret_cast<__m256i*>(r.freq), freq);
    _mm256_store_si256(reinterpret_cast<__m256i*>(r.g1), g1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(r.dg), dg);
    _mm256_store_si256(reinterpret_cast<__m256i*>(r.mask), mask);

    // The lane loops advance a copy of the phase and do not write it back, so the operator's phase
    // is moved here, by 32 steps and wrapping at 2^32.
    const __m256i next = _mm256_add_epi32(phase, _mm256_slli_epi32(freq, kLogBlock));
    // The words go back in their stored order, level and increment unchanged. The gain kept is the
    // target g2, not the ramp's rounded end, so rounding does not build up over blocks; being at
    // least 16, it cannot be mistaken for never rendered.
    const __m256i u0 = _mm256_unpacklo_epi32(level, g2), u1 = _mm256_unpackhi_epi32(level, g2);
    const __m256i v0 = _mm256_unpacklo_epi32(freq, next), v1 = _mm256_unpackhi_epi32(freq, next);
    const __m256i w[4] = {_mm256_unpacklo_epi64(u0, v0), _mm256_unpackhi_epi64(u0, v0),
                          _mm256_unpacklo_epi64(u1, v1), _mm256_unpackhi_epi64(u1, v1)};
    // w[l] holds operator l in its lower half and l + 4 in its upper, mirroring how pair loaded
    // them.
    for (int l = 0; l < 4; ++l) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ops[l]), _mm256_castsi256_si128(w[l]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ops[l + 4]), _mm256_extracti128_si256(w[l], 1));
    }
    // Collects the top bit of each lane's mask. The lanes are filled and the operators moved on
    // even when the result is false.
    return _mm256_movemask_ps(_mm256_castsi256_ps(mask)) != 0;
}

// Filled by position, so the order must follow Set's members. Several share a type, and swapping
// linear with log, for example, would still compile.
const Set kWide{linear,         log,         linearLoops,  logLoops,    toFloat, linearLanes, logLanes,
                linearLaneLoop, logLaneLoop, lanesToFloat, logLaneStart};

} // namespace

// Makes no check of the processor; wideAvailable() answers that and should be asked before the set
// is used.
const Set& wide() noexcept {
    return kWide;
}

} // namespace fm::kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
