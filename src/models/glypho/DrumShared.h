#pragma once

// Small pieces the drum engines share: the diode curve of the analogue circuits, and the sustain
// gain that replaces the strikes when no trigger is patched.

#include <cmath>
#include <cstddef>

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

} // namespace glypho
