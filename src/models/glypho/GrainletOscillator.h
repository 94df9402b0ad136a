#pragma once

// Formant grains: each carrier cycle starts a windowed sine burst at each formant frequency, with
// the carrier's shape as the window. The restart of each burst is band-limited with a step
// residual, so the output runs one sample late.

#include <cstddef>

#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"
#include "models/dspkit/Tables.h"

namespace glypho {

namespace lanes {
struct GrainLanes;
}

// Two formants share one carrier (their grains start together and take the same window), so the
// carrier's phase, window and step residuals are worked out once for both.
class GrainletOscillator {
public:
    static constexpr int kFormants = 2;

    void Init() noexcept {
        carrier_phase_ = 0.0f;
        carrier_frequency_ = 0.0f;
        carrier_shape_ = carrier_bleed_ = 0.0f;
        for (Formant& formant : formants_) formant = Formant{};
    }

    // Formant k's grains into out[k].
    void Render(float carrier_frequency, const float (&formant_frequency)[kFormants], float carrier_shape,
                float carrier_bleed, float* const (&out)[kFormants], std::size_t size) noexcept {
        using namespace dspkit;
        if (carrier_frequency >= 0.125f) carrier_frequency = 0.125f;
        BlockRamp cf(carrier_frequency_, carrier_frequency, size);
        BlockRamp ff[kFormants] = {Ramp(formants_[0], formant_frequency[0], size),
                                   Ramp(formants_[1], formant_frequency[1], size)};
        BlockRamp shape_m(carrier_shape_, carrier_shape, size), bleed_m(carrier_bleed_, carrier_bleed, size);
        // The grain's level, 0.25 / (1 + bleed), ramped between the block's ends rather than divided
        // out per sample.
        BlockRamp norm_m(0.25f / (1.0f + carrier_bleed_), 0.25f / (1.0f + carrier_bleed), size);
        const bool steady_shape = carrier_shape_ == carrier_shape;
        carrier_frequency_ = carrier_frequency;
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
    friend struct lanes::GrainLanes;

    struct Formant {
        float phase = 0.0f;
        float frequency = 0.0f;
        float next_sample = 0.0f; // the output runs one sample late
    };
    // A formant's frequency ramp over the block (the new frequency is kept for the next block).
    static dspkit::BlockRamp Ramp(Formant& formant, float frequency, std::size_t size) noexcept {
        if (frequency >= 0.25f) frequency = 0.25f;
        const dspkit::BlockRamp ramp(formant.frequency, frequency, size);
        formant.frequency = frequency;
        return ramp;
    }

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
    // 1 + the window at carrier phase t.
    static float Envelope(float t, const Window& window) noexcept {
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
        return 1.0f + dspkit::Sine(phase);
    }
    // norm: 0.25 / (1 + bleed).
    static float Grain(float envelope, float formant, float bleed, float norm) noexcept {
        return envelope * (bleed + formant) * norm;
    }

    template <typename NextWindow>
    void Loop(NextWindow next_window, dspkit::BlockRamp& cf, dspkit::BlockRamp (&ff)[kFormants],
              dspkit::BlockRamp& bleed_m, dspkit::BlockRamp& norm_m, float* const (&out)[kFormants],
              std::size_t size) noexcept {
        using namespace dspkit;
        // The state lives in locals through the loop, so it stays in registers.
        float carrier_phase = carrier_phase_;
        float formant_phase[kFormants], next_sample[kFormants];
        for (int k = 0; k < kFormants; ++k) {
            formant_phase[k] = formants_[k].phase;
            next_sample[k] = formants_[k].next_sample;
        }
        for (std::size_t i = 0; i < size; ++i) {
            const float f = cf.Next();
            float formant[kFormants];
            for (int k = 0; k < kFormants; ++k) formant[k] = ff[k].Next();
            const Window window = next_window();
            const float bleed = bleed_m.Next();
            const float norm = norm_m.Next();
            float this_sample[kFormants];
            for (int k = 0; k < kFormants; ++k) {
                this_sample[k] = next_sample[k];
                next_sample[k] = 0.0f;
            }

            carrier_phase += f;
            if (carrier_phase >= 1.0f) {
                carrier_phase -= 1.0f;
                const float t = carrier_phase / f;
                const float end = Envelope(1.0f, window), start = Envelope(0.0f, window);
                const float this_blep = ThisBlepSample(t), next_blep = NextBlepSample(t);
                for (int k = 0; k < kFormants; ++k) {
                    const float before =
                        Grain(end, Sine(formant_phase[k] + (1.0f - t) * formant[k]), bleed, norm);
                    const float after = Grain(start, Sine(0.0f), bleed, norm);
                    const float step = after - before;
                    this_sample[k] += step * this_blep;
                    next_sample[k] += step * next_blep;
                    formant_phase[k] = t * formant[k];
                }
            } else {
                for (int k = 0; k < kFormants; ++k) {
                    formant_phase[k] += formant[k];
                    if (formant_phase[k] >= 1.0f) formant_phase[k] -= 1.0f;
                }
            }
            // The formant phase is known to lie inside 0..1 here.
            const float envelope = Envelope(carrier_phase, window);
            for (int k = 0; k < kFormants; ++k) {
                next_sample[k] += Grain(envelope, SineOfUnitPhase(formant_phase[k]), bleed, norm);
                out[k][i] = this_sample[k];
            }
        }
        carrier_phase_ = carrier_phase;
        for (int k = 0; k < kFormants; ++k) {
            formants_[k].phase = formant_phase[k];
            formants_[k].next_sample = next_sample[k];
        }
    }

    float carrier_phase_ = 0.0f;
    float carrier_frequency_ = 0.0f;
    float carrier_shape_ = 0.0f;
    float carrier_bleed_ = 0.0f;
    Formant formants_[kFormants];
};

} // namespace glypho
