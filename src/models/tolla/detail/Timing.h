#pragma once

// How TOLLA's constants follow the sample rate.
//
// TOLLA's frequencies, times and rates were tuned as normalised numbers for a 48000 Hz clock and
// then played at 44100 Hz, where its pitch (a note law offset by 1.45 semitones) and every time
// are as intended. Each constant is therefore kept as that number and converted here for the rate
// in use, so that at 44100 Hz nothing changes and at any other rate the same pitches and times
// are heard.

#include <algorithm>
#include <cmath>

namespace tolla::detail {

// The rate at which TOLLA's numbers sound as tuned.
inline constexpr float kTunedRate = 44100.0f;
// The highest rate for which the effect memory holds the effects' full lengths.
inline constexpr float kMaxEffectRate = 96000.0f;

struct Timing {
    float rate = kTunedRate; // the engine's rate, Hz
    float scale = 1.0f;      // samples now per sample as tuned
    float fxScale = 1.0f;    // the same, held to what the effect memory can hold

    static Timing at(float sampleRate) noexcept {
        Timing t;
        t.rate = std::isfinite(sampleRate) && sampleRate >= 1000.0f ? sampleRate : kTunedRate;
        t.scale = t.rate / kTunedRate;
        t.fxScale = std::min(t.rate, kMaxEffectRate) / kTunedRate;
        return t;
    }
    // A normalised frequency as tuned (cycles per sample) at this rate.
    float frequency(float tuned) const noexcept { return tuned / scale; }
    // A length in samples as tuned at this rate.
    float samples(float tuned) const noexcept { return tuned * scale; }
    // A one-pole coefficient per sample (or per block) as tuned, for steps that are now `scale`
    // times as many: the same decay per second.
    float coefficient(float tuned) const noexcept {
        if (scale == 1.0f) return tuned;
        return 1.0f - std::pow(1.0f - std::clamp(tuned, 0.0f, 1.0f), 1.0f / scale);
    }
    // A pole (1 - coefficient) as tuned.
    float pole(float tuned) const noexcept { return scale == 1.0f ? tuned : std::pow(tuned, 1.0f / scale); }
};

} // namespace tolla::detail
