#include "models/glypho/VirtualAnalogVCFEngine.h"

#include <algorithm>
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

    // The filters' coefficients at both ends of the block, ramped in between: no tangent or
    // division per sample, and the same numbers whenever the controls hold still.
    struct Coefficients {
        float g, r1, h1, r2, h2;
    };
    auto coefficients = [](float f, float resonance) {
        Coefficients c;
        c.g = dspkit::TanQuintic(std::min(0.25f, f));
        c.r1 = 1.0f / (resonance + 0.5f);
        c.h1 = dspkit::Svf::H(c.g, c.r1);
        c.r2 = 1.0f / (0.5f + 0.025f * resonance);
        c.h2 = dspkit::Svf::H(c.g, c.r2);
        return c;
    };
    const Coefficients from = coefficients(previous_cutoff_, previous_q_);
    const Coefficients to = coefficients(cutoff, q);
    dspkit::BlockRamp g_m(from.g, to.g, size), r1_m(from.r1, to.r1, size), h1_m(from.h1, to.h1, size);
    dspkit::BlockRamp r2_m(from.r2, to.r2, size), h2_m(from.h2, to.h2, size);
    dspkit::BlockRamp stage2_m(previous_stage2_gain_, stage2_gain, size);
    dspkit::BlockRamp gain_m(previous_gain_, gain, size);
    dspkit::BlockRamp sub_m(previous_sub_gain_, sub_gain, size);
    previous_cutoff_ = cutoff;
    previous_stage2_gain_ = stage2_gain;
    previous_q_ = q;
    previous_gain_ = gain;
    previous_sub_gain_ = sub_gain;

    for (std::size_t i = 0; i < size; ++i) {
        const float g = g_m.Next();
        const float r1 = r1_m.Next(), h1 = h1_m.Next();
        const float r2 = r2_m.Next(), h2 = h2_m.Next();
        const float s2 = stage2_m.Next();
        const float g_in = gain_m.Next();
        const float sub = sub_m.Next();

        const float x = (out[i] + aux[i] * sub) * g_in;
        float lp1, bp1, hp1;
        svf_[0].Step(SoftLimit(x), g, r1, h1, lp1, bp1, hp1);
        const float a = SoftLimit(g_in * lp1);
        float lp2, bp2, hp2;
        svf_[1].Step(a, g, r2, h2, lp2, bp2, hp2);
        const float b = SoftLimit(lp2);
        out[i] = a + (b - a) * s2;
        aux[i] = SoftLimit(g_in * hp1);
    }
}

} // namespace glypho
