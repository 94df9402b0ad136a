#include "models/glypho/FMEngine.h"

#include <cmath>

#include "models/glypho/Tables.h"

namespace glypho {

using dspkit::Clamp;
using dspkit::PhaseToUint32;
using dspkit::Sine;

void FMEngine::Init(dspkit::BufferAllocator*) noexcept {
    carrier_phase_ = modulator_phase_ = sub_phase_ = 0;
    previous_amount_ = previous_feedback_ = previous_sample_ = 0.0f;
    sub_fir_ = carrier_fir_ = 0.0f;
    Reset();
}

void FMEngine::Reset() noexcept {
    previous_carrier_frequency_ = 55.0f / SampleRate();
    previous_modulator_frequency_ = previous_carrier_frequency_;
}

FMEngine::Ramps FMEngine::BeginBlock(const EngineParameters& parameters) noexcept {
    // Four-fold oversampling moves every frequency two octaves down.
    const float carrier_note = parameters.note - 24.0f;
    const float modulator_note = carrier_note + FmInterval(parameters.harmonics);
    const float carrier_frequency = NoteFrequency(carrier_note);
    const float modulator_frequency = Clamp(NoteFrequency(modulator_note), 0.0f, 0.5f);
    // Very high modulators would only alias: their depth fades out above note 72 (of the
    // oversampled scale).
    const float hf = Clamp(1.0f - 0.025f * (modulator_note - 72.0f), 0.0f, 1.0f);
    const float amount = 2.0f * parameters.timbre * parameters.timbre * hf * hf;
    const float feedback = 2.0f * parameters.morph - 1.0f;

    Ramps ramps;
    ramps.start = {previous_carrier_frequency_, previous_modulator_frequency_, previous_amount_,
                   previous_feedback_};
    ramps.target = {carrier_frequency, modulator_frequency, amount, feedback};
    ramps.steady = previous_carrier_frequency_ == carrier_frequency &&
                   previous_modulator_frequency_ == modulator_frequency && previous_amount_ == amount &&
                   previous_feedback_ == feedback;
    previous_carrier_frequency_ = carrier_frequency;
    previous_modulator_frequency_ = modulator_frequency;
    previous_amount_ = amount;
    previous_feedback_ = feedback;
    return ramps;
}

void FMEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                      bool*) noexcept {
    const Ramps ramps = BeginBlock(parameters);
    dspkit::BlockRamp carrier_m(ramps.start.carrier_frequency, ramps.target.carrier_frequency, size);
    dspkit::BlockRamp modulator_m(ramps.start.modulator_frequency, ramps.target.modulator_frequency, size);
    dspkit::BlockRamp amount_m(ramps.start.amount, ramps.target.amount, size),
        feedback_m(ramps.start.feedback, ramps.target.feedback, size);
    // Controls that hold still ramp by exactly 0, so such blocks take them once; and then either
    // the frequency or the phase feedback is 0 and its terms (a product with 0, an offset of 0)
    // are left out: the same numbers with fewer instructions.
    const bool steady = ramps.steady;

    auto next = [&]() noexcept {
        const float cf = carrier_m.Next();
        const float mf = modulator_m.Next();
        const float a = amount_m.Next();
        const float fb = feedback_m.Next();
        // Below the centre the feedback bends the modulator's frequency, above it its phase.
        const float fm = fb < 0.0f ? 0.5f * fb * fb : 0.0f;
        const float pm = fb > 0.0f ? 0.25f * fb * fb : 0.0f;
        return Controls{mf, a, fm, pm, static_cast<uint32_t>(cf * 4294967296.0f)};
    };
    if (steady) {
        const Controls c = next();
        auto same = [&]() noexcept { return c; };
        if (c.fm == 0.0f)
            Loop<Feedback::kPhaseOnly>(same, out, aux, size);
        else
            Loop<Feedback::kFrequencyOnly>(same, out, aux, size);
    } else {
        Loop<Feedback::kBoth>(next, out, aux, size);
    }
}

template <FMEngine::Feedback kFeedback, typename NextControls>
void FMEngine::Loop(NextControls next_controls, float* out, float* aux, std::size_t size) noexcept {
    // The state lives in locals through the loop (the output pointers could alias members).
    uint32_t carrier_phase = carrier_phase_, modulator_phase = modulator_phase_, sub_phase = sub_phase_;
    float previous_sample = previous_sample_, carrier_fir = carrier_fir_, sub_fir = sub_fir_;
    for (std::size_t i = 0; i < size; ++i) {
        const Controls c = next_controls();
        const float mf = c.mf, a = c.a, fm = c.fm, pm = c.pm;
        const uint32_t increment = c.increment;
        const uint32_t steady_modulator_increment = static_cast<uint32_t>(mf * 4294967296.0f);

        float carrier_this = carrier_fir, carrier_next = 0.0f;
        float sub_this = sub_fir, sub_next = 0.0f;
        for (int k = 0; k < 4; ++k) {
            // With no frequency feedback the factor is 1 + x * 0 = 1; with no phase feedback the
            // offset is PhaseToUint32(0 * x) = 0 (the sample stays finite, so both are exact).
            if constexpr (kFeedback == Feedback::kPhaseOnly)
                modulator_phase += steady_modulator_increment;
            else
                modulator_phase += static_cast<uint32_t>(mf * (1.0f + previous_sample * fm) * 4294967296.0f);
            float modulator;
            if constexpr (kFeedback == Feedback::kFrequencyOnly)
                modulator = Sine(modulator_phase);
            else
                modulator = Sine(modulator_phase + PhaseToUint32(pm * previous_sample));
            carrier_phase += increment;
            const float carrier = Sine(carrier_phase + PhaseToUint32(a * modulator));
            sub_phase += increment >> 1;
            const float sub = Sine(sub_phase + PhaseToUint32(0.25f * a * carrier));
            previous_sample += 0.05f * (carrier - previous_sample);

            carrier_this += carrier * lut_4x_downsampler_fir[3 - k];
            carrier_next += carrier * lut_4x_downsampler_fir[k];
            sub_this += sub * lut_4x_downsampler_fir[3 - k];
            sub_next += sub * lut_4x_downsampler_fir[k];
        }
        out[i] = carrier_this;
        aux[i] = sub_this;
        carrier_fir = carrier_next;
        sub_fir = sub_next;
    }
    carrier_phase_ = carrier_phase;
    modulator_phase_ = modulator_phase;
    sub_phase_ = sub_phase;
    previous_sample_ = previous_sample;
    carrier_fir_ = carrier_fir;
    sub_fir_ = sub_fir;
}

} // namespace glypho
