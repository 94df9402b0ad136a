#pragma once

// Small pieces the drum engines share: the diode curve of the analogue circuits, the sustain
// gain that replaces the strikes when no trigger is patched, and a block of sines.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "models/dspkit/Tables.h"
#include "models/glypho/Engine.h"

namespace glypho {

// A diode: passes positive voltages, clips negative ones softly at 0.7.
inline float Diode(float x) noexcept {
    if (x >= 0.0f) return x;
    x *= 2.0f;
    return 0.7f * x / (1.0f + std::fabs(x));
}

// Whether the voice has a trigger patched, and whether it rose in this block.
inline bool Sustained(const EngineParameters& p) noexcept {
    return (p.trigger & TRIGGER_UNPATCHED) != 0;
}
inline bool Struck(const EngineParameters& p) noexcept {
    return (p.trigger & TRIGGER_RISING_EDGE) != 0;
}

// The whole number of samples of a duration at the current rate.
inline int SamplesIn(float seconds) noexcept {
    return static_cast<int>(seconds * SampleRate());
}

// dspkit::Sine of n phases (at most kMaxPhases), in steps the compiler can put in vector
// registers: the index and fraction of each, then the table reads (the one step that cannot),
// then the interpolation, with the same results. A phase less its floor is the exact difference
// from its truncation, a cycle on when negative (one rounding of the same value). From 2^23 cycles
// up every float is whole, so those (and non-numbers) read the start of the table, as the clamped
// phase would; they are found from the exponent bits.
inline constexpr std::size_t kMaxPhases = 5 * 2 * kMaxBlockSize;
inline void Sines(const float* phase, float* out, std::size_t n) noexcept {
    alignas(16) int32_t index[kMaxPhases];
    alignas(16) float fraction[kMaxPhases], low[kMaxPhases], high[kMaxPhases];
    n = std::min(n, kMaxPhases);
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(phase[i]);
        const uint32_t keep = ((bits >> 23) & 0xFFu) < 127u + 23u ? 0xFFFFFFFFu : 0u;
        const float p = std::bit_cast<float>(bits & keep);
        const float fraction_of_cycle = p - static_cast<float>(static_cast<int32_t>(p));
        const float x = (fraction_of_cycle + (fraction_of_cycle < 0.0f ? 1.0f : 0.0f)) * 512.0f;
        const int32_t k = static_cast<int32_t>(x);
        fraction[i] = x - static_cast<float>(k);
        index[i] = k & 511;
    }
    const float* table = dspkit::lut_sine.data();
    for (std::size_t i = 0; i < n; ++i) {
        low[i] = table[index[i]];
        high[i] = table[index[i] + 1];
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = low[i] + (high[i] - low[i]) * fraction[i];
}

} // namespace glypho
