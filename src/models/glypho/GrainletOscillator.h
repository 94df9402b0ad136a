#pragma once

// Formant grains: each carrier cycle starts a windowed sine burst at the formant frequency, with
// the carrier's shape as the window. The restart of each burst is band-limited with a step
// residual, so the output runs one sample late.

#include <cstddef>

#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"
#include "models/dspkit/Tables.h"

namespace glypho {

class GrainletOscillator {
public:
    void Init() noexcept {
        carrier_phase_ = formant_phase_ = next_sample_ = 0.0f;
        carrier_frequency_ = formant_frequency_ = 0.0f;
        carrier_shape_ = carrier_bleed_ = 0.0f;
    }

    void Render(float carrier_frequency, float formant_frequency, float carrier_shape, float carrier_bleed,
                float* out, std::size_t size) noexcept {
        using namespace dspkit;
        if (carrier_frequency >= 0.125f) carrier_frequency = 0.125f;
        if (formant_frequency >= 0.25f) formant_frequency = 0.25f;
        BlockRamp cf(carrier_frequency_, carrier_frequency, size),
            ff(formant_frequency_, formant_frequency, size);
        BlockRamp shape_m(carrier_shape_, carrier_shape, size), bleed_m(carrier_bleed_, carrier_bleed, size);
        // The grain's level, 0.25 / (1 + bleed), ramped between the block's ends rather than divided
        // out per sample.
        BlockRamp norm_m(0.25f / (1.0f + carrier_bleed_), 0.25f / (1.0f + carrier_bleed), size);
        carrier_frequency_ = carrier_frequency;
        formant_frequency_ = formant_frequency;
        carrier_shape_ = carrier_shape;
        carrier_bleed_ = carrier_bleed;

        float next_sample = next_sample_;
        for (std::size_t i = 0; i < size; ++i) {
            const float f = cf.Next();
            const float formant = ff.Next();
            const float shape = shape_m.Next();
            const float bleed = bleed_m.Next();
            const float norm = norm_m.Next();
            float this_sample = next_sample;
            next_sample = 0.0f;

            carrier_phase_ += f;
            if (carrier_phase_ >= 1.0f) {
                carrier_phase_ -= 1.0f;
                const float t = carrier_phase_ / f;
                const float before = Grain(1.0f, formant_phase_ + (1.0f - t) * formant, shape, bleed, norm);
                const float after = Grain(0.0f, 0.0f, shape, bleed, norm);
                const float step = after - before;
                this_sample += step * ThisBlepSample(t);
                next_sample += step * NextBlepSample(t);
                formant_phase_ = t * formant;
            } else {
                formant_phase_ += formant;
                if (formant_phase_ >= 1.0f) formant_phase_ -= 1.0f;
            }
            next_sample += Grain(carrier_phase_, formant_phase_, shape, bleed, norm);
            out[i] = this_sample;
        }
        next_sample_ = next_sample;
    }

private:
    // The grain's window (the carrier) for a carrier phase t, over three shapes.
    static float Carrier(float t, float shape) noexcept {
        const float x = 3.0f * dspkit::ClampOrdered(shape, 0.0f, 1.0f);
        const int segment = static_cast<int>(x);
        const float u = x - static_cast<float>(segment);
        float phase;
        if (segment == 0) {
            const float v = 1.0f - u;
            const float stretched = t * (1.0f + 15.0f * v * v * v);
            phase = 0.75f + (stretched < 1.0f ? stretched : 1.0f);
        } else if (segment == 1) {
            const float v = 1.0f - u;
            const float w = 0.001f + 0.499f * v * v * v;
            phase = 0.75f + (t < w ? 0.5f * t / w : 0.5f + 0.5f * (t - w) / (1.0f - w));
        } else {
            const float rising = 0.25f + t * (0.5f + 14.5f * u * u * u);
            phase = rising < 0.75f ? rising : 0.75f;
        }
        return dspkit::Sine(phase);
    }
    // norm: 0.25 / (1 + bleed).
    static float Grain(float carrier_phase, float formant_phase, float shape, float bleed,
                       float norm) noexcept {
        return (1.0f + Carrier(carrier_phase, shape)) * (bleed + dspkit::Sine(formant_phase)) * norm;
    }

    float carrier_phase_ = 0.0f;
    float formant_phase_ = 0.0f;
    float next_sample_ = 0.0f;
    float carrier_frequency_ = 0.0f;
    float formant_frequency_ = 0.0f;
    float carrier_shape_ = 0.0f;
    float carrier_bleed_ = 0.0f;
};

} // namespace glypho
