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
        for (int k = 0; k < N; ++k) {
            const float f = static_cast<float>(kFirstHarmonic + k) * frequency;
            targets[k] = amplitudes[k] * (1.0f - 2.0f * (f < 0.5f ? f : 0.5f));
            steps[k] = size > 0 ? (targets[k] - amplitude_[k]) / static_cast<float>(size) : 0.0f;
        }
        dspkit::BlockRamp fm(frequency_, frequency, size);
        // Chunks of samples: the phase is walked once per sample, then every harmonic runs its
        // recurrence over the whole chunk, a loop over independent samples that vectorises.
        for (std::size_t done = 0; done < size; done += kChunk) {
            const std::size_t n = size - done < kChunk ? size - done : kChunk;
            float two_x[kChunk], previous[kChunk], present[kChunk], sum[kChunk], position[kChunk];
            for (std::size_t i = 0; i < n; ++i) {
                phase_ += fm.Next();
                if (phase_ >= 1.0f) phase_ -= 1.0f;
                two_x[i] = 2.0f * dspkit::Sine(phase_);
                if constexpr (kFirstHarmonic == 1) {
                    previous[i] = 1.0f;
                    present[i] = 0.5f * two_x[i];
                } else {
                    previous[i] = dspkit::Cosine(static_cast<float>(kFirstHarmonic - 1) * phase_);
                    present[i] = dspkit::Sine(static_cast<float>(kFirstHarmonic) * phase_);
                }
                sum[i] = 0.0f;
                position[i] = static_cast<float>(static_cast<int>(done + i) + 1);
            }
            // A short last chunk is padded with silence, so the loops below always run the full
            // length (a fixed trip count vectorises without a scalar tail).
            for (std::size_t i = n; i < kChunk; ++i)
                two_x[i] = previous[i] = present[i] = sum[i] = position[i] = 0.0f;
            for (int k = 0; k < N; ++k) {
                // Amplitude ramps from the previous block's value to the target.
                const float start = amplitude_[k], step = steps[k];
                for (std::size_t i = 0; i < kChunk; ++i) {
                    sum[i] += (start + step * position[i]) * present[i];
                    const float next = two_x[i] * present[i] - previous[i];
                    previous[i] = present[i];
                    present[i] = next;
                }
            }
            for (std::size_t i = 0; i < n; ++i) {
                if constexpr (kAdd)
                    out[done + i] += sum[i];
                else
                    out[done + i] = sum[i];
            }
        }
        frequency_ = frequency;
        for (int k = 0; k < N; ++k) amplitude_[k] = targets[k];
    }

private:
    static constexpr std::size_t kChunk = 32;

    float phase_ = 0.0f;
    float frequency_ = 0.0f;
    float amplitude_[N] = {};
};

} // namespace glypho
