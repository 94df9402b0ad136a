#include "models/glypho/VirtualAnalogVCFEngine.h"

#include <cmath>

namespace glypho {

using dspkit::Clamp;
using dspkit::SoftLimit;

void VirtualAnalogVCFEngine::Init(dspkit::BufferAllocator*) noexcept {
    oscillator_.Init();
    sub_oscillator_.Init();
    svf_[0].Init();
    svf_[1].Init();
    previous_cutoff_ = previous_stage2_gain_ = previous_q_ = previous_gain_ = previous_sub_gain_ = 0.0f;
}

void VirtualAnalogVCFEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                                    std::size_t size, bool*) noexcept {
    const float f0 = NoteFrequency(parameters.note);
    const float morph = parameters.morph;
    const float harmonics = parameters.harmonics;

    const float pw = Clamp(morph > 0.75f ? 2.5f - 2.0f * morph : 0.5f + 2.0f * (morph - 0.5f), 0.5f, 0.98f);
    const float waveshape = Clamp(0.5f + 2.0f * (morph - 0.25f), 0.5f, 1.0f);
    oscillator_.Render(f0, pw, waveshape, out, size);
    sub_oscillator_.Render(f0 * 0.501f, 0.5f, 1.0f, aux, size);

    const float cutoff = f0 * PitchRatio((parameters.timbre - 0.2f) * 120.0f);
    const float stage2_gain = Clamp(1.0f - 4.0f * (harmonics - 0.4f), 0.0f, 1.0f);
    const float o = 2.667f * std::fmax(std::fabs(harmonics - 0.5f) - 0.125f, 0.0f);
    const float o2 = o * o;
    const float q = 48.0f * o2 * o2;
    const float gain = Clamp(harmonics + 0.15f, 0.7f - 0.3f * o2, 1.0f);
    const float sub_gain = 5.0f * std::fmax(std::fabs(morph - 0.5f) - 0.3f, 0.0f);

    dspkit::BlockRamp cutoff_m(previous_cutoff_, cutoff, size),
        stage2_m(previous_stage2_gain_, stage2_gain, size);
    dspkit::BlockRamp q_m(previous_q_, q, size), gain_m(previous_gain_, gain, size);
    dspkit::BlockRamp sub_m(previous_sub_gain_, sub_gain, size);
    previous_cutoff_ = cutoff;
    previous_stage2_gain_ = stage2_gain;
    previous_q_ = q;
    previous_gain_ = gain;
    previous_sub_gain_ = sub_gain;

    for (std::size_t i = 0; i < size; ++i) {
        const float f = std::fmin(cutoff_m.Next(), 0.25f);
        const float s2 = stage2_m.Next();
        const float resonance = q_m.Next();
        const float g_in = gain_m.Next();
        const float sub = sub_m.Next();
        const float g = dspkit::TanQuintic(f);
        svf_[0].set_g_r(g, 1.0f / (resonance + 0.5f));
        svf_[1].set_g_r(g, 1.0f / (0.5f + 0.025f * resonance));

        const float x = (out[i] + aux[i] * sub) * g_in;
        float lp1, bp1, hp1;
        svf_[0].Step(SoftLimit(x), lp1, bp1, hp1);
        const float a = SoftLimit(g_in * lp1);
        const float b = SoftLimit(svf_[1].Process<dspkit::FilterMode::kLowPass>(a));
        out[i] = a + (b - a) * s2;
        aux[i] = SoftLimit(g_in * hp1);
    }
}

} // namespace glypho
