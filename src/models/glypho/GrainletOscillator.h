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
        const bool steady_shape = carrier_shape_ == carrier_shape;
        carrier_frequency_ = carrier_frequency;
        formant_frequency_ = formant_frequency;
        carrier_shape_ = carrier_shape;
        carrier_bleed_ = carrier_bleed;

        // A shape holding still ramps by exactly 0: its window is worked out once per block.
        if (steady_shape) {
            const Window window = WindowFor(carrier_shape);
            Loop([&]() noexcept { return window; }, cf, ff, bleed_m, norm_m, out, size);
        } else {
            Loop([&]() noexcept { return WindowFor(shape_m.Next()); }, cf, ff, bleed_m, norm_m, out, size);
        }
    }

private:
    // The grain's window (the carrier) over three shapes: what a shape setting makes of it.
    struct Window {
        int segment;
        float stretch; // first shape: the phase's stretch
        float w;       // second shape: where the window peaks
        float rise;    // third shape: the rising phase's slope
    };
    static Window WindowFor(float shape) noexcept {
        const float x = 3.0f * dspkit::ClampOrdered(shape, 0.0f, 1.0f);
        const int segment = static_cast<int>(x);
        const float u = x - static_cast<float>(segment);
        const float v = 1.0f - u;
        return {segment, 1.0f + 15.0f * v * v * v, 0.001f + 0.499f * v * v * v, 0.5f + 14.5f * u * u * u};
    }
    // The window at carrier phase t.
    static float Carrier(float t, const Window& window) noexcept {
        float phase;
        if (window.segment == 0) {
            const float stretched = t * window.stretch;
            phase = 0.75f + (stretched < 1.0f ? stretched : 1.0f);
        } else if (window.segment == 1) {
            const float w = window.w;
            phase = 0.75f + (t < w ? 0.5f * t / w : 0.5f + 0.5f * (t - w) / (1.0f - w));
        } else {
            const float rising = 0.25f + t * window.rise;
            phase = rising < 0.75f ? rising : 0.75f;
        }
        return dspkit::Sine(phase);
    }
    // norm: 0.25 / (1 + bleed). kWrapped: the formant phase is known to lie inside 0..1.
    template <bool kWrapped = false>
    static float Grain(float carrier_phase, float formant_phase, const Window& window, float bleed,
                       float norm) noexcept {
        const float formant = kWrapped ? dspkit::SineOfUnitPhase(formant_phase) : dspkit::Sine(formant_phase);
        return (1.0f + Carrier(carrier_phase, window)) * (bleed + formant) * norm;
    }

    template <typename NextWindow>
    void Loop(NextWindow next_window, dspkit::BlockRamp& cf, dspkit::BlockRamp& ff,
              dspkit::BlockRamp& bleed_m, dspkit::BlockRamp& norm_m, float* out, std::size_t size) noexcept {
        using namespace dspkit;
        // The state lives in locals through the loop, so it stays in registers.
        float carrier_phase = carrier_phase_, formant_phase = formant_phase_;
        float next_sample = next_sample_;
        for (std::size_t i = 0; i < size; ++i) {
            const float f = cf.Next();
            const float formant = ff.Next();
            const Window window = next_window();
            const float bleed = bleed_m.Next();
            const float norm = norm_m.Next();
            float this_sample = next_sample;
            next_sample = 0.0f;

            carrier_phase += f;
            if (carrier_phase >= 1.0f) {
                carrier_phase -= 1.0f;
                const float t = carrier_phase / f;
                const float before = Grain(1.0f, formant_phase + (1.0f - t) * formant, window, bleed, norm);
                const float after = Grain(0.0f, 0.0f, window, bleed, norm);
                const float step = after - before;
                this_sample += step * ThisBlepSample(t);
                next_sample += step * NextBlepSample(t);
                formant_phase = t * formant;
            } else {
                formant_phase += formant;
                if (formant_phase >= 1.0f) formant_phase -= 1.0f;
            }
            next_sample += Grain<true>(carrier_phase, formant_phase, window, bleed, norm);
            out[i] = this_sample;
        }
        carrier_phase_ = carrier_phase;
        formant_phase_ = formant_phase;
        next_sample_ = next_sample;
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
