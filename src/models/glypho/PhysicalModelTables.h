#pragma once

// Tables of the string and modal engines, computed when the program starts and read-only after.

#include <array>

#include "models/dspkit/Math.h"

namespace glypho {

// 1 - atan(2^(-i/12)) / pi: the share of a string's period left to its delay line when a
// two-pole low-pass i semitones above the note sits in the loop (0.75 at i = 0, rising toward 1).
inline constexpr int kSvfShiftSize = 257;
extern const std::array<float, kSvfShiftSize> lut_svf_shift;

// Stiffness by structure x 64: negative for a curved bridge, 0 for a pure string, rising for
// stiffer, more inharmonic bars.
inline constexpr int kStiffnessSize = 65;
extern const std::array<float, kStiffnessSize> lut_stiffness;

// Linear lookup at a real index, held inside the table.
template <std::size_t N> float Interpolate(const std::array<float, N>& table, float index) noexcept {
    const float x = dspkit::Clamp(index, 0.0f, static_cast<float>(N - 1) - 0.001f);
    const auto i = static_cast<std::size_t>(x);
    const float t = x - static_cast<float>(i);
    return table[i] + (table[i + 1] - table[i]) * t;
}

} // namespace glypho
