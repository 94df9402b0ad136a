#pragma once

// The terrains of the wave-terrain engine, written once for a float and for a vector of floats.
// Only templates: WaveTerrainEngine.cpp instantiates them for floats, and the lane renderer, which
// includes this after switching to AVX2, for vectors; no instantiation is shared between the two
// (an AVX2 copy must never stand in for the generic one).

#include "models/glypho/Tables.h"

namespace glypho {

// Every lane of a vector on its own, with the same operations in the same order as a float, so
// both give the same bits. Ops names the
// number type (Value), its integer counterpart (Ints) and what differs between them: the table
// sine, the absolute value, the truncating conversions and three neighbouring samples of the
// integrated waves.
namespace terrain {

template <typename T> [[gnu::always_inline]] inline T ClampOrderedOf(T x, float lo, float hi) noexcept {
    const T t = x > lo ? x : lo;
    return t < hi ? t : hi;
}

// A bank of the integrated waves read as a surface: x picks the wave (a row of 64, blended with
// the next), y the position in it; the value is the wave itself (the first difference of the
// integral, with a second-difference correction for the fraction), about -1..1. Row and column
// are kept inside the bank and the wave whatever the path does.
template <typename Ops, int Bank>
[[gnu::always_inline]] inline typename Ops::Value WaveSurface(typename Ops::Value x,
                                                              typename Ops::Value y) noexcept {
    using T = typename Ops::Value;
    using I = typename Ops::Ints;
    const T r = ClampOrderedOf<T>((x + 1.0f) * 0.5f * 63.0f, 0.0f, 63.0f);
    const T c = ClampOrderedOf<T>((y + 1.0f) * 0.5f * 128.0f, 0.0f, 128.0f);
    const I row = Ops::Truncate(r);
    const I next_row = row < 63 ? row + 1 : 63;
    const I column = Ops::Truncate(c);
    const T u = c - Ops::ToFloat(column);
    auto value = [&](I wave) {
        const I start = (64 * Bank + wave) * kIntegratedWaveSize + column;
        T w0, w1, w2;
        Ops::WaveSamples(start, w0, w1, w2);
        return (w1 - w0) + u * (w2 - 2.0f * w1 + w0);
    };
    const T a = value(row), b = value(next_row);
    return (a + (b - a) * (r - Ops::ToFloat(row))) * (1.0f / kIntegratedWaveScale);
}

// The height of terrain K (0..7) at (x, y).
template <typename Ops, int K>
[[gnu::always_inline]] inline typename Ops::Value At(typename Ops::Value x, typename Ops::Value y) noexcept {
    using T = typename Ops::Value;
    if constexpr (K == 0) {
        const T s = Ops::Sine(1.273f * x);
        return 0.57f * (2.0f * s / (Ops::Abs(2.0f * s) + 1.0f) - Ops::Sine(0.637f * (x + 1.571f) * y));
    } else if constexpr (K == 1) {
        return Ops::Sine(0.159f * Ops::Sine(0.637f * (x + y)) / (x * x * y * y + 0.2f));
    } else if constexpr (K == 2) {
        return Ops::Sine(0.159f * Ops::Sine(2.387f * x * y) / (x * x * y * y + 0.35f));
    } else if constexpr (K == 3) {
        return Ops::Sine(6.366f * x * y / (Ops::Abs((x - 0.25f) * (y + 0.25f) * 5.0f) + 2.0f));
    } else if constexpr (K == 4) {
        return Ops::Sine(0.159f / (Ops::Abs(y - 0.25f) + 0.17f) +
                         0.477f / (Ops::Abs((x + 0.5f) * (y + 1.5f)) + 0.35f));
    } else {
        return WaveSurface<Ops, 7 - K>(x, y);
    }
}

} // namespace terrain

} // namespace glypho
