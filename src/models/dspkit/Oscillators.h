#pragma once

// Small oscillators shared by several sound-model engines.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "models/dspkit/Math.h"
#include "models/dspkit/Tables.h"

namespace dspkit {

// A sine and cosine pair from a rotation (the "magic circle"): two multiplies a sample. Frequency
// and amplitude are ramped over each block; the pair is renormalised before a block when rounding
// has let its radius drift.
class FastSineOscillator {
public:
    void Init() noexcept {
        x_ = 1.0f;
        y_ = 0.0f;
        epsilon_ = 0.0f;
        amplitude_ = 0.0f;
    }

    // Adds amplitude * sine to out.
    void Render(float frequency, float amplitude, float* out, std::size_t size) noexcept {
        RenderInternal<false>(frequency, amplitude, out, nullptr, size);
    }
    // Writes both components (x into out_x, y into out_y).
    void RenderQuadrature(float frequency, float amplitude, float* out_x, float* out_y,
                          std::size_t size) noexcept {
        RenderInternal<true>(frequency, amplitude, out_x, out_y, size);
    }

    float x() const noexcept { return x_; }
    float y() const noexcept { return y_; }

private:
    // 1 / sqrt(x) from the bit pattern of x and one Newton step.
    static float FastInverseSqrt(float x) noexcept {
        const uint32_t bits = 0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1);
        const float y = std::bit_cast<float>(bits);
        return y * (1.5f - 0.5f * x * y * y);
    }

    template <bool kQuadrature>
    void RenderInternal(float frequency, float amplitude, float* out_x, float* out_y,
                        std::size_t size) noexcept {
        float d, target_amplitude;
        if (frequency >= 0.25f) {
            d = 0.25f * kPi;
            target_amplitude = 0.0f;
        } else {
            d = kPi * frequency;
            target_amplitude = (1.0f - 4.0f * frequency) * amplitude;
        }
        const float target_epsilon = d * (2.0f - 0.32f * d * d);
        const float energy = x_ * x_ + y_ * y_;
        if (!(energy >= 0.5f && energy <= 2.0f)) {
            if (energy > 0.0f && energy < 1.0e30f) {
                const float scale = FastInverseSqrt(energy);
                x_ *= scale;
                y_ *= scale;
            } else {
                // Lost altogether (a non-number or a collapse): start again on the unit circle.
                x_ = 1.0f;
                y_ = 0.0f;
            }
        }
        BlockRamp eps(epsilon_, target_epsilon, size), amp(amplitude_, target_amplitude, size);
        float x = x_, y = y_;
        for (std::size_t i = 0; i < size; ++i) {
            const float e = eps.Next();
            const float a = amp.Next();
            x += e * y;
            if constexpr (kQuadrature) {
                out_x[i] = x * a;
                y -= e * x;
                out_y[i] = y * a;
            } else {
                out_x[i] += x * a;
                y -= e * x;
            }
        }
        x_ = x;
        y_ = y;
        epsilon_ = target_epsilon;
        amplitude_ = target_amplitude;
    }

    float x_ = 1.0f;
    float y_ = 0.0f;
    float epsilon_ = 0.0f;
    float amplitude_ = 0.0f;
};

// A recursive cosine: y[n+1] = c * y[n] - y[n-1]. Value() + 0.5 runs 0..1, so it serves as a
// slow LFO.
class CosineOscillator {
public:
    // frequency: cycles per step. The sequence starts at the top of the cosine.
    void Init(float frequency) noexcept {
        iir_coefficient_ = 2.0f * dspkit::Cosine(frequency);
        initial_amplitude_ = 0.5f;
        Start();
    }
    void Start() noexcept {
        y1_ = initial_amplitude_;
        y0_ = initial_amplitude_ * 0.5f * iir_coefficient_;
    }
    float value() const noexcept { return y1_ + 0.5f; }
    float Next() noexcept {
        const float y = iir_coefficient_ * y0_ - y1_;
        y1_ = y0_;
        y0_ = y;
        return y1_ + 0.5f;
    }

private:
    float y1_ = 0.0f;
    float y0_ = 0.0f;
    float iir_coefficient_ = 0.0f;
    float initial_amplitude_ = 0.0f;
};

} // namespace dspkit
