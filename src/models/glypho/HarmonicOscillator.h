#pragma once

// Twelve consecutive harmonics of one phase, summed by the Chebyshev recurrence (one multiply-add
// per harmonic and sample). Harmonics that would pass the Nyquist frequency are faded out.

#include <cstddef>
#include <cstring>

#include "models/dspkit/Math.h"
#include "models/dspkit/Tables.h"

namespace glypho {

namespace lanes {
struct AdditiveLaneAccess;
}

// The fundamental's phase that harmonic oscillators share: walked once per block, with twice its
// sine (the recurrence's factor) for every sample.
class HarmonicPhase {
public:
    static constexpr std::size_t kMaxSize = 32;

    void Init() noexcept {
        phase_ = 0.0f;
        frequency_ = 0.0f;
    }
    // size (at most kMaxSize) phases and 2 sin(2 pi phase); the frequency is limited to 0.5.
    void Walk(float frequency, float* phase, float* two_x, std::size_t size) noexcept {
        if (frequency >= 0.5f) frequency = 0.5f;
        dspkit::BlockRamp fm(frequency_, frequency, size);
        float p = phase_;
        for (std::size_t i = 0; i < size; ++i) {
            p += fm.Next();
            if (p >= 1.0f) p -= 1.0f;
            phase[i] = p;
            two_x[i] = 2.0f * dspkit::SineOfUnitPhase(p);
        }
        phase_ = p;
        frequency_ = frequency;
    }

private:
    friend struct lanes::AdditiveLaneAccess; // eight walks side by side

    float phase_ = 0.0f;
    float frequency_ = 0.0f;
};

template <int N> class HarmonicOscillator {
public:
    static constexpr std::size_t kMaxSize = HarmonicPhase::kMaxSize;

    void Init() noexcept {
        for (float& a : amplitude_) a = 0.0f;
    }

    // Harmonics first_harmonic .. first_harmonic + N - 1 with the given amplitudes over a shared
    // phase walk (phase and two_x as HarmonicPhase gives them, size at most kMaxSize). The first
    // oscillator of a buffer writes (kAdd false), the next ones add.
    template <int kFirstHarmonic, bool kAdd>
    void Render(float frequency, const float* phase, const float* two_x, const float* amplitudes, float* out,
                std::size_t size) noexcept {
        if (frequency >= 0.5f) frequency = 0.5f;
        if (size > kMaxSize) size = kMaxSize;
        float targets[N];
        float steps[N];
        for (int k = 0; k < N; ++k) {
            const float f = static_cast<float>(kFirstHarmonic + k) * frequency;
            targets[k] = amplitudes[k] * (1.0f - 2.0f * (f < 0.5f ? f : 0.5f));
            steps[k] = size > 0 ? (targets[k] - amplitude_[k]) / static_cast<float>(size) : 0.0f;
        }
        // Every harmonic runs its recurrence over the whole block, a loop over independent
        // samples that vectorises.
        float factor[kMaxSize], previous[kMaxSize], present[kMaxSize], sum[kMaxSize], position[kMaxSize];
        for (std::size_t i = 0; i < size; ++i) {
            factor[i] = two_x[i];
            if constexpr (kFirstHarmonic == 1) {
                previous[i] = 1.0f;
                present[i] = 0.5f * two_x[i];
            } else {
                previous[i] = dspkit::Cosine(static_cast<float>(kFirstHarmonic - 1) * phase[i]);
                present[i] = dspkit::Sine(static_cast<float>(kFirstHarmonic) * phase[i]);
            }
            sum[i] = 0.0f;
            position[i] = static_cast<float>(static_cast<int>(i) + 1);
        }
        // A short block is padded with silence, so the loops below always run the full length.
        for (std::size_t i = size; i < kMaxSize; ++i)
            factor[i] = previous[i] = present[i] = sum[i] = position[i] = 0.0f;
        // Four samples at a time as the lanes of one vector, which stay in registers while every
        // harmonic runs its recurrence over them (the amplitude ramps from the previous block's
        // value to the target); each lane's arithmetic is that of its sample alone.
        using Quad = float __attribute__((vector_size(4 * sizeof(float))));
        for (std::size_t i = 0; i < kMaxSize; i += 4) {
            Quad x, before, now, total, at;
            std::memcpy(&x, factor + i, sizeof x);
            std::memcpy(&before, previous + i, sizeof before);
            std::memcpy(&now, present + i, sizeof now);
            std::memcpy(&total, sum + i, sizeof total);
            std::memcpy(&at, position + i, sizeof at);
            for (int k = 0; k < N; ++k) {
                total += (amplitude_[k] + steps[k] * at) * now;
                const Quad next = x * now - before;
                before = now;
                now = next;
            }
            std::memcpy(sum + i, &total, sizeof total);
        }
        for (std::size_t i = 0; i < size; ++i) {
            if constexpr (kAdd)
                out[i] += sum[i];
            else
                out[i] = sum[i];
        }
        for (int k = 0; k < N; ++k) amplitude_[k] = targets[k];
    }

private:
    friend struct lanes::AdditiveLaneAccess; // eight oscillators side by side

    float amplitude_[N] = {};
};

} // namespace glypho
