#pragma once

// Twelve consecutive harmonics of one phase, summed by the Chebyshev recurrence (one multiply-add
// per harmonic and sample). Harmonics that would pass the Nyquist frequency are faded out.

#include <cstddef>

#include "models/dspkit/Math.h"
#include "models/dspkit/Tables.h"

namespace glypho {

template <int N> class HarmonicOscillator {
public:
    void Init() noexcept {
        phase_ = 0.0f;
        frequency_ = 0.0f;
        for (float& a : amplitude_) a = 0.0f;
    }

    // Harmonics first_harmonic .. first_harmonic + N - 1 with the given amplitudes. The first
    // oscillator of a buffer writes (kAdd false), the next ones add.
    template <int kFirstHarmonic, bool kAdd>
    void Render(float frequency, const float* amplitudes, float* out, std::size_t size) noexcept {
        if (frequency >= 0.5f) frequency = 0.5f;
        float targets[N];
        float steps[N];
        float current[N];
        for (int k = 0; k < N; ++k) {
            const float f = static_cast<float>(kFirstHarmonic + k) * frequency;
            targets[k] = amplitudes[k] * (1.0f - 2.0f * (f < 0.5f ? f : 0.5f));
            current[k] = amplitude_[k];
            steps[k] = size > 0 ? (targets[k] - current[k]) / static_cast<float>(size) : 0.0f;
        }
        dspkit::BlockRamp fm(frequency_, frequency, size);
        for (std::size_t i = 0; i < size; ++i) {
            phase_ += fm.Next();
            if (phase_ >= 1.0f) phase_ -= 1.0f;
            const float two_x = 2.0f * dspkit::Sine(phase_);
            float previous, present;
            if constexpr (kFirstHarmonic == 1) {
                previous = 1.0f;
                present = 0.5f * two_x;
            } else {
                previous = dspkit::Cosine(static_cast<float>(kFirstHarmonic - 1) * phase_);
                present = dspkit::Sine(static_cast<float>(kFirstHarmonic) * phase_);
            }
            float sum = 0.0f;
            for (int k = 0; k < N; ++k) {
                current[k] += steps[k];
                sum += current[k] * present;
                const float next = two_x * present - previous;
                previous = present;
                present = next;
            }
            if constexpr (kAdd)
                out[i] += sum;
            else
                out[i] = sum;
        }
        frequency_ = frequency;
        for (int k = 0; k < N; ++k) amplitude_[k] = targets[k];
    }

private:
    float phase_ = 0.0f;
    float frequency_ = 0.0f;
    float amplitude_[N] = {};
};

} // namespace glypho
