#pragma once

// The shared lookup tables of the sound models and the conversions that read them: semitones to
// a frequency ratio and the sine of a phase. The tables are computed once when the program starts
// (before main, on the main thread) and are read-only afterwards.

#include <array>
#include <cmath>
#include <cstdint>

#include "models/dspkit/Math.h"

namespace dspkit {

// 2^((i - 128) / 12) for i = 0..255: whole semitones.
extern const std::array<float, 256> lut_pitch_ratio_high;
// 2^(i / 3072) for i = 0..255: fractions of a semitone in steps of 1/256.
extern const std::array<float, 256> lut_pitch_ratio_low;
// sin(2 pi i / 512) for i = 0..640: one period and a quarter, so a cosine read at +128 stays inside.
extern const std::array<float, 641> lut_sine;

// The frequency ratio of an interval in semitones, valid for -128 <= s < 128. Callers keep s in
// that range; a value outside (or a non-number) is limited to it rather than read past the table.
inline float PitchRatio(float semitones) noexcept {
    const float p = Clamp(semitones + 128.0f, 0.0f, 255.99f);
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    return lut_pitch_ratio_high[i] * lut_pitch_ratio_low[static_cast<int>(f * 256.0f)];
}

// Sine of a phase in cycles (any real value). The fractional part is taken from the floor, so a
// negative phase indexes the table from 0 like a positive one.
inline float Sine(float phase) noexcept {
    // The floor through an integer conversion (std::floor is a long sequence without SSE4.1).
    // Beyond 2^23 every float is whole, so the phase is limited there first, which also keeps
    // the conversion defined; a non-number reads as 0 cycles.
    const float p = ClampOrdered(phase, -8388608.0f, 8388608.0f);
    const float truncated = static_cast<float>(static_cast<int32_t>(p));
    const float whole = truncated > p ? truncated - 1.0f : truncated;
    const float x = (p - whole) * 512.0f;
    int i = static_cast<int>(x);
    const float t = x - static_cast<float>(i);
    i &= 511; // a phase that rounds up to a whole cycle reads the start of the table again
    return lut_sine[i] + (lut_sine[i + 1] - lut_sine[i]) * t;
}
inline float Cosine(float phase) noexcept {
    return Sine(phase + 0.25f);
}
// Sine of a phase already inside 0..1, as Sine gives it there, without taking the floor first.
// Any other value is limited to 0..1 (a non-number reads as 0), so it still reads inside the table.
inline float SineOfUnitPhase(float phase) noexcept {
    const float x = ClampOrdered(phase, 0.0f, 1.0f) * 512.0f;
    int i = static_cast<int>(x);
    const float t = x - static_cast<float>(i);
    i &= 511;
    return lut_sine[i] + (lut_sine[i + 1] - lut_sine[i]) * t;
}

// Sine of a 32-bit phase (a full cycle is 2^32): the top 9 bits index, the next ones interpolate.
inline float Sine(uint32_t phase) noexcept {
    const uint32_t i = phase >> 23;
    // Through a signed conversion: the 23 bits fit, and it is one instruction (unsigned is not).
    const float t = static_cast<float>(static_cast<int32_t>(phase & 0x7FFFFFu)) * (1.0f / 8388608.0f);
    return lut_sine[i] + (lut_sine[i + 1] - lut_sine[i]) * t;
}

// A phase offset in cycles as a 32-bit phase (modulo 2^32). The product is formed in 64-bit
// integers, so an offset of a cycle or more wraps instead of overflowing the conversion; a
// non-number gives the most negative offset the clamp allows rather than an undefined value.
inline uint32_t PhaseToUint32(float cycles) noexcept {
    const float limited = ClampOrdered(cycles, -1.0e9f, 1.0e9f);
    return static_cast<uint32_t>(static_cast<int64_t>(limited * 4294967296.0f));
}

} // namespace dspkit
