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

void FMEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                      bool*) noexcept {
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

    dspkit::BlockRamp carrier_m(previous_carrier_frequency_, carrier_frequency, size);
    dspkit::BlockRamp modulator_m(previous_modulator_frequency_, modulator_frequency, size);
    dspkit::BlockRamp amount_m(previous_amount_, amount, size),
        feedback_m(previous_feedback_, feedback, size);
    previous_carrier_frequency_ = carrier_frequency;
    previous_modulator_frequency_ = modulator_frequency;
    previous_amount_ = amount;
    previous_feedback_ = feedback;

    for (std::size_t i = 0; i < size; ++i) {
        const float cf = carrier_m.Next();
        const float mf = modulator_m.Next();
        const float a = amount_m.Next();
        const float fb = feedback_m.Next();
        // Below the centre the feedback bends the modulator's frequency, above it its phase.
        const float fm = fb < 0.0f ? 0.5f * fb * fb : 0.0f;
        const float pm = fb > 0.0f ? 0.25f * fb * fb : 0.0f;
        const auto increment = static_cast<uint32_t>(cf * 4294967296.0f);

        float carrier_this = carrier_fir_, carrier_next = 0.0f;
        float sub_this = sub_fir_, sub_next = 0.0f;
        for (int k = 0; k < 4; ++k) {
            modulator_phase_ += static_cast<uint32_t>(mf * (1.0f + previous_sample_ * fm) * 4294967296.0f);
            const float modulator = Sine(modulator_phase_ + PhaseToUint32(pm * previous_sample_));
            carrier_phase_ += increment;
            const float carrier = Sine(carrier_phase_ + PhaseToUint32(a * modulator));
            sub_phase_ += increment >> 1;
            const float sub = Sine(sub_phase_ + PhaseToUint32(0.25f * a * carrier));
            previous_sample_ += 0.05f * (carrier - previous_sample_);

            carrier_this += carrier * lut_4x_downsampler_fir[3 - k];
            carrier_next += carrier * lut_4x_downsampler_fir[k];
            sub_this += sub * lut_4x_downsampler_fir[3 - k];
            sub_next += sub * lut_4x_downsampler_fir[k];
        }
        out[i] = carrier_this;
        aux[i] = sub_this;
        carrier_fir_ = carrier_next;
        sub_fir_ = sub_next;
    }
}

} // namespace glypho
