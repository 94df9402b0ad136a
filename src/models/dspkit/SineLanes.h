#pragma once

// The table sines of Tables.h four at a time: the same arithmetic lane by lane, so every lane
// equals the scalar function's value. The table is read entry by entry (there is no gather
// instruction below AVX2); everything else is one vector instruction for four lanes.

#include <bit>
#include <cstdint>
#include <cstring>

#include "models/dspkit/Tables.h"

namespace dspkit {

using Floats4 = float __attribute__((vector_size(4 * sizeof(float))));
using Ints4 = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
using Phases4 = uint32_t __attribute__((vector_size(4 * sizeof(uint32_t))));

// lut_sine[i] + (lut_sine[i + 1] - lut_sine[i]) t for four indexes (0..511) and fractions.
inline Floats4 InterpolateSineTable(Ints4 index, Floats4 t) noexcept {
    alignas(16) int32_t i[4];
    std::memcpy(i, &index, sizeof i);
    const float* table = lut_sine.data();
    const Floats4 y0 = {table[i[0]], table[i[1]], table[i[2]], table[i[3]]};
    const Floats4 y1 = {table[i[0] + 1], table[i[1] + 1], table[i[2] + 1], table[i[3] + 1]};
    return y0 + (y1 - y0) * t;
}

// Sine(float) of four phases in cycles.
inline Floats4 Sines(Floats4 phase) noexcept {
    Floats4 p = phase > -8388608.0f ? phase : -8388608.0f;
    p = p < 8388608.0f ? p : 8388608.0f;
    const Floats4 truncated = __builtin_convertvector(__builtin_convertvector(p, Ints4), Floats4);
    const Floats4 whole = truncated > p ? truncated - 1.0f : truncated;
    const Floats4 x = (p - whole) * 512.0f;
    const Ints4 i = __builtin_convertvector(x, Ints4);
    const Floats4 t = x - __builtin_convertvector(i, Floats4);
    return InterpolateSineTable(i & 511, t);
}

// Sine(uint32_t) of four 32-bit phases.
inline Floats4 Sines(Phases4 phase) noexcept {
    const Floats4 t =
        __builtin_convertvector(std::bit_cast<Ints4>(phase & 0x7FFFFFu), Floats4) * (1.0f / 8388608.0f);
    return InterpolateSineTable(std::bit_cast<Ints4>(phase >> 23), t);
}

} // namespace dspkit
