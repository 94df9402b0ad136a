#pragma once

// The curve step of a voice's four multi-segment envelopes, four-wide, and their products. Render
// thread.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "engine/ZomaRecords.h"

namespace zoma::mod {

namespace megcurve {

using f4 = float __attribute__((vector_size(16)));
using i4 = int32_t __attribute__((vector_size(16)));

// Output, origin, amount and growth of the four envelopes are one block of 16 floats, envelope
// by envelope; their landing levels and each product are four floats in envelope order.
static_assert(offsetof(sVoiceI, cEG4_C_I) - offsetof(sVoiceI, cEG1_V_I) == 15 * sizeof(float));
static_assert(offsetof(sVoiceI, cEG2_V_I) - offsetof(sVoiceI, cEG1_V_I) == 4 * sizeof(float));
static_assert(offsetof(sVoiceI, cEG1_O_I) - offsetof(sVoiceI, cEG1_V_I) == 1 * sizeof(float));
static_assert(offsetof(sVoiceI, cEG1_A_I) - offsetof(sVoiceI, cEG1_V_I) == 2 * sizeof(float));
static_assert(offsetof(sVoiceI, cEG1_C_I) - offsetof(sVoiceI, cEG1_V_I) == 3 * sizeof(float));
static_assert(offsetof(sVoiceI, cEG4_L_I) - offsetof(sVoiceI, cEG1_L_I) == 3 * sizeof(float));
static_assert(offsetof(sVoiceI, cEG4VV_I) - offsetof(sVoiceI, cEG1VV_I) == 3 * sizeof(float));
static_assert(offsetof(sVoiceI, cMEG4MW_I) - offsetof(sVoiceI, cMEG1MW_I) == 3 * sizeof(float));

inline f4 load4(const float* p) {
    f4 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

inline void store4(float* p, f4 x) {
    std::memcpy(p, &x, sizeof x);
}

template <typename T> inline T select(i4 mask, T yes, T no) {
    return mask ? yes : no;
}

// x where the mask is clear, 0 where it is set.
inline f4 clearWhere(i4 mask, f4 x) {
    return std::bit_cast<f4>(std::bit_cast<i4>(x) & ~mask);
}

// x > 0 ? (x < 1 ? x : 1) : 0 in each lane, so a NaN reads as 0. maxps and minps return their
// second operand unless the first one compares greater (less): the same choices, one instruction
// each.
inline f4 clamp01(f4 x) {
#if defined(__SSE__)
    return _mm_min_ps(_mm_max_ps(x, f4{}), f4{} + 1.0f);
#else
    const f4 positive = select(x > 0.0f, x, f4{});
    return select(positive < 1.0f, positive, f4{} + 1.0f);
#endif
}

// Rows in, columns out (and back: the transpose is its own inverse).
inline void transpose(f4& a, f4& b, f4& c, f4& d) {
    const f4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const f4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const f4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const f4 cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

} // namespace megcurve

// One tick of the four curves: each running one (growth not 0) moves along O + A with A scaled by
// the growth, and lands on its level (and stops) where it would pass it. The same operations as
// one envelope at a time, lane by lane, so the result is the same to the bit. Then the products
// of the outputs with velocity and wheel.
[[gnu::always_inline]] inline void megCurveSteps(sVoiceI& v, float velocity, float wheel) {
    using namespace megcurve;
    f4 out = load4(&v.cEG1_V_I);
    f4 origin = load4(&v.cEG2_V_I);
    f4 amount = load4(&v.cEG3_V_I);
    f4 growth = load4(&v.cEG4_V_I);
    transpose(out, origin, amount, growth);
    const f4 target = load4(&v.cEG1_L_I);
    const f4 zero = {};

    const i4 running = growth != zero;
    f4 a = amount * growth;
    // No denormals in a long shrinking curve (a NaN stays).
    const f4 magnitude = std::bit_cast<f4>(std::bit_cast<i4>(a) & 0x7FFFFFFF);
    a = clearWhere(magnitude < 1e-30f, a);
    const f4 next = origin + a;
    // The curve never passes its target.
    const i4 rising = out <= target;
    const i4 below = next < target;
    const i4 above = next > target;
    const i4 onCourse = select(rising, below, above);
    const i4 lands = running & ~onCourse;
    const f4 clamped = clamp01(next);

    out = select(lands, target, select(running, clamped, out));
    origin = select(lands, target, origin);
    amount = clearWhere(lands, select(running, a, amount));
    growth = clearWhere(lands, growth);
    const f4 output = out;
    transpose(out, origin, amount, growth);
    store4(&v.cEG1_V_I, out);
    store4(&v.cEG2_V_I, origin);
    store4(&v.cEG3_V_I, amount);
    store4(&v.cEG4_V_I, growth);

    store4(&v.cEG1VV_I, output * velocity);
    store4(&v.cMEG1MW_I, output * wheel);
}

} // namespace zoma::mod
