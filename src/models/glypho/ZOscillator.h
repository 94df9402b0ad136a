/*
 * Render glides its four parameters from the previous block's values and hands them to Loop, which
 * steps three phases per sample and evaluates Z, the waveform as a function of those phases. The
 * discontinuity phase runs at twice the carrier's rate, and its wrap restarts the formant phase.
 * At a wrap Loop evaluates Z on both sides of the jump and spreads a correction over two samples.
 * Phases, parameter values and the held-back sample carry over between blocks until Init clears
 * them.
 */
#pragma once

// An imitation of a resonant filter swept by a carrier: a formant sine restarted twice per carrier
// cycle, shaped by the carrier's contour. Mode sets how the restart joins (offset and shift),
// shape the contour. Restarts are band-limited with step residuals (output one sample late).

#include <cstddef>

#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"
#include "models/dspkit/Tables.h"

namespace glypho {

namespace lanes {
struct GrainLanes;
}

class ZOscillator {
public:
    // The parameters start at zero too, so the first block glides up from 0.
    void Init() noexcept {
        carrier_phase_ = discontinuity_phase_ = formant_phase_ = next_sample_ = 0.0f;
        carrier_frequency_ = formant_frequency_ = carrier_shape_ = mode_ = 0.0f;
    }

    void Render(float carrier_frequency, float formant_frequency, float carrier_shape, float mode, float* out,
                std::size_t size) noexcept {
        using namespace dspkit;
        // At 0.125 the discontinuity phase moves 0.25 per sample, so one subtraction wraps it and
        // a sample holds at most one restart.
        if (carrier_frequency >= 0.125f) carrier_frequency = 0.125f;
        if (formant_frequency >= 0.25f) formant_frequency = 0.25f;
        BlockRamp cf(carrier_frequency_, carrier_frequency, size),
            ff(formant_frequency_, formant_frequency, size);
        BlockRamp shape_m(carrier_shape_, carrier_shape, size), mode_m(mode_, mode, size);
        // Compared before mode_ takes the new value below; afterwards it would always be true.
        const bool steady_mode = mode_ == mode;
        carrier_frequency_ = carrier_frequency;
        formant_frequency_ = formant_frequency;
        carrier_shape_ = carrier_shape;
        mode_ = mode;
        // A mode holding still ramps by exactly 0: its join is worked out once per block.
        if (steady_mode) {
            const Join join = JoinFor(mode);
            Loop([&]() noexcept { return join; }, cf, ff, shape_m, out, size);
        } else {
            Loop([&]() noexcept { return JoinFor(mode_m.Next()); }, cf, ff, shape_m, out, size);
        }
    }

private:
    friend struct lanes::GrainLanes;

    // How a restart joins for a mode setting.
    struct Join {
        float offset, shift;
    };
    // Below 0.333 the offset stays 1 and a restart jumps: at mode 0 the shift is 0.25. From there
    // to 0.666 the offset cancels the sine at formant phase 0, so both sides of the restart meet.
    // Above that the offset is nearly nothing.
    static Join JoinFor(float mode) noexcept {
        if (mode < 0.333f) return {1.0f, 0.25f + 1.5f * mode};
        const float shift = 0.7495f - 0.75f * (mode - 0.33f);
        return {mode < 0.666f ? -dspkit::Sine(shift) : 0.001f, shift};
    }

    template <typename NextJoin>
    void Loop(NextJoin next_join, dspkit::BlockRamp& cf, dspkit::BlockRamp& ff, dspkit::BlockRamp& shape_m,
              float* out, std::size_t size) noexcept {
        using namespace dspkit;
        // The state lives in locals through the loop, so it stays in registers.
        float carrier_phase = carrier_phase_, discontinuity_phase = discontinuity_phase_;
        float formant_phase = formant_phase_;

        float next_sample = next_sample_;
        for (std::size_t i = 0; i < size; ++i) {
            const float f = cf.Next();
            const float formant = ff.Next();
            const float shape = shape_m.Next();
            const Join m = next_join();
            // Holding each sample back by one lets a restart still correct the sample before it.
            float this_sample = next_sample;
            next_sample = 0.0f;

            carrier_phase += f;
            discontinuity_phase += 2.0f * f;
            if (discontinuity_phase >= 1.0f) {
                discontinuity_phase -= 1.0f;
                // The fraction of a sample since the wrap: with f = 0.1, a phase going from 0.9 to
                // 1.1 leaves 0.1, and t = 0.1 / 0.2 = 0.5. With f at 0 the phase never wraps, so
                // nothing divides by zero.
                const float t = discontinuity_phase / (2.0f * f);
                const float before = Z(carrier_phase >= 1.0f ? 1.0f : 0.5f, 1.0f,
                                       formant_phase + (1.0f - t) * formant, shape, m);
                const float after = Z(carrier_phase >= 1.0f ? 0.0f : 0.5f, 0.0f, 0.0f, shape, m);
                const float step = after - before;
                this_sample += step * ThisBlepSample(t);
                next_sample += step * NextBlepSample(t);
                formant_phase = t * formant;
                // Relocks the carrier to half the discontinuity phase, so rounding can't make the
                // two drift apart.
                if (carrier_phase > 1.0f) carrier_phase = discontinuity_phase * 0.5f;
            } else {
                formant_phase += formant;
                if (formant_phase >= 1.0f) formant_phase -= 1.0f;
            }
            if (carrier_phase >= 1.0f) carrier_phase -= 1.0f;
            next_sample += Z(carrier_phase, discontinuity_phase, formant_phase, shape, m);
            out[i] = this_sample;
        }
        carrier_phase_ = carrier_phase;
        discontinuity_phase_ = discontinuity_phase;
        formant_phase_ = formant_phase;
        next_sample_ = next_sample;
    }

    // The ramp falls from 1 at d = 0 to 0 at d = 1, fading the formant sine to -offset before each
    // restart. At shape 0 the contour is flat and the second half cycle is silenced to -offset; at
    // 0.5 both branches give a cosine, so the shape sweeps without a jump.
    static float Z(float c, float d, float f, float shape, const Join& join) noexcept {
        using dspkit::Sine;
        // d lies inside 0..1, so the ramp's phase does too.
        float ramp = 0.5f * (1.0f + dspkit::SineOfUnitPhase(0.5f * d + 0.25f));
        const float offset = join.offset, shift = join.shift;
        const float discontinuity = Sine(f + shift) + offset;
        float contour;
        if (shape < 0.5f) {
            contour = 1.0f + 2.0f * shape * (Sine(c + 0.25f) - 1.0f);
            if (c >= 0.5f) ramp *= 2.0f * shape;
        } else {
            contour = Sine(c + 0.5f * shape);
        }
        return (ramp * discontinuity - offset) * contour;
    }

    float carrier_phase_ = 0.0f;
    float discontinuity_phase_ = 0.0f;
    float formant_phase_ = 0.0f;
    float next_sample_ = 0.0f;
    float carrier_frequency_ = 0.0f;
    float formant_frequency_ = 0.0f;
    float carrier_shape_ = 0.0f;
    float mode_ = 0.0f;
};

} // namespace glypho
