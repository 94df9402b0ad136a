#pragma once

// A band-limited oscillator whose shape morphs triangle -> saw -> pulse, with optional hard sync
// to a master phase. Discontinuities are smoothed with polyBLEP residuals, so the output runs one
// sample late. A third form outputs a phase instead of a sample, for phase distortion.

#include <algorithm>
#include <cstddef>

#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"

namespace glypho {

class VariableShapeOscillator {
public:
    void Init() noexcept {
        master_phase_ = 0.0f;
        slave_phase_ = 0.0f;
        next_sample_ = 0.0f;
        high_ = false;
        master_frequency_ = 0.0f;
        slave_frequency_ = 0.01f;
        pw_ = 0.5f;
        waveshape_ = 0.0f;
        phase_modulation_ = 0.0f;
    }

    // Samples in -1..1. With sync, the phase restarts at every cycle of master_frequency.
    template <bool kSync>
    void Render(float master_frequency, float frequency, float pw, float waveshape, float* out,
                std::size_t size) noexcept {
        RenderInternal<kSync, Output::kSample>(master_frequency, frequency, pw, waveshape, 0.0f, out, size);
    }
    void Render(float frequency, float pw, float waveshape, float* out, std::size_t size) noexcept {
        Render<false>(0.0f, frequency, pw, waveshape, out, size);
    }

    // Phases for phase distortion, with c the master (carrier) phase and s the delayed slave sample
    // (0..1). Sync form: c + 2 |pw - 0.5| (c^4 - c) + amount w (2 - w) s with w = 4 c (1 - c);
    // free form: c + amount s. The amount is ramped over the block.
    template <bool kSync>
    void RenderPhase(float master_frequency, float frequency, float pw, float amount, float* out,
                     std::size_t size) noexcept {
        RenderInternal<kSync, Output::kPhase>(master_frequency, frequency, pw, 0.0f, amount, out, size);
    }

private:
    enum class Output { kSample, kPhase };

    static float NaiveSample(float phase, float pw, float up, float down, float square_amount,
                             float triangle_amount) noexcept {
        float v = phase + ((phase < pw ? 0.0f : 1.0f) - phase) * square_amount;
        const float triangle = phase < pw ? phase * up : 1.0f - (phase - pw) * down;
        return v + (triangle - v) * triangle_amount;
    }

    template <bool kSync, Output kOutput>
    void RenderInternal(float master_frequency, float frequency, float pw, float waveshape, float amount,
                        float* out, std::size_t size) noexcept {
        using namespace dspkit;
        if (frequency >= 0.25f) {
            frequency = 0.25f;
            pw = 0.5f;
        } else {
            pw = Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
        }
        if (master_frequency >= 0.25f) master_frequency = 0.25f;

        BlockRamp master_fm(master_frequency_, master_frequency, size), fm(slave_frequency_, frequency, size);
        BlockRamp pwm(pw_, pw, size), waveshape_m(waveshape_, waveshape, size);
        BlockRamp amount_m(phase_modulation_, amount, size);
        // The slopes' reciprocals are ramped between the block's ends instead of divided out per
        // sample: with a steady width they are the same numbers.
        BlockRamp up_m(1.0f / pw_, 1.0f / pw, size), down_m(1.0f / (1.0f - pw_), 1.0f / (1.0f - pw), size);
        master_frequency_ = master_frequency;
        slave_frequency_ = frequency;
        pw_ = pw;
        waveshape_ = waveshape;
        phase_modulation_ = amount;

        float next_sample = next_sample_;
        for (std::size_t i = 0; i < size; ++i) {
            const float mf = master_fm.Next();
            const float f = fm.Next();
            const float p = pwm.Next();
            const float ws = waveshape_m.Next();
            const float a = amount_m.Next();
            const float square_amount = std::max(0.0f, (ws - 0.5f) * 2.0f);
            const float triangle_amount = std::max(0.0f, 1.0f - 2.0f * ws);
            const float up = up_m.Next();
            const float down = down_m.Next();
            const float slope_jump = triangle_amount * (up + down) * f;

            float this_sample = next_sample;
            next_sample = 0.0f;

            bool reset = false;
            float reset_time = 0.0f;
            if constexpr (kSync) {
                master_phase_ += mf;
                if (master_phase_ >= 1.0f) {
                    master_phase_ -= 1.0f;
                    reset_time = master_phase_ / mf;
                    reset = true;
                }
            } else if constexpr (kOutput == Output::kPhase) {
                // The free phase form keeps its carrier phase here.
                master_phase_ += mf;
                if (master_phase_ >= 1.0f) master_phase_ -= 1.0f;
            }

            // Advance to the end of this sample, or to the reset instant, handling the events on
            // the way; t counts samples from the event back from the current sample.
            slave_phase_ += f * (reset ? 1.0f - reset_time : 1.0f);
            if (!high_ && slave_phase_ >= p) {
                const float t = (slave_phase_ - p) / f + reset_time;
                this_sample += square_amount * ThisBlepSample(t) - slope_jump * ThisIntegratedBlepSample(t);
                next_sample += square_amount * NextBlepSample(t) - slope_jump * NextIntegratedBlepSample(t);
                high_ = true;
            }
            if (slave_phase_ >= 1.0f) {
                slave_phase_ -= 1.0f;
                const float t = slave_phase_ / f + reset_time;
                const float step = -(1.0f - triangle_amount);
                this_sample += step * ThisBlepSample(t) + slope_jump * ThisIntegratedBlepSample(t);
                next_sample += step * NextBlepSample(t) + slope_jump * NextIntegratedBlepSample(t);
                high_ = false;
            }
            if (reset) {
                // Hard sync: from wherever the slave is to the start of its cycle (value 0).
                const float at_reset = NaiveSample(slave_phase_, p, up, down, square_amount, triangle_amount);
                this_sample -= at_reset * ThisBlepSample(reset_time);
                next_sample -= at_reset * NextBlepSample(reset_time);
                slave_phase_ = reset_time * f;
                high_ = false;
            }

            next_sample += NaiveSample(slave_phase_, p, up, down, square_amount, triangle_amount);

            if constexpr (kOutput == Output::kSample) {
                out[i] = 2.0f * this_sample - 1.0f;
            } else if constexpr (kSync) {
                const float c = master_phase_;
                const float w = 4.0f * c * (1.0f - c);
                const float c2 = c * c;
                out[i] = c + 2.0f * (p > 0.5f ? p - 0.5f : 0.5f - p) * (c2 * c2 - c) +
                         a * w * (2.0f - w) * this_sample;
            } else {
                out[i] = master_phase_ + a * this_sample;
            }
        }
        next_sample_ = next_sample;
    }

    float master_phase_ = 0.0f;
    float slave_phase_ = 0.0f;
    float next_sample_ = 0.0f;
    bool high_ = false;
    float master_frequency_ = 0.0f;
    float slave_frequency_ = 0.01f;
    float pw_ = 0.5f;
    float waveshape_ = 0.0f;
    float phase_modulation_ = 0.0f;
};

} // namespace glypho
