#include "models/glypho/VirtualAnalogVCFEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace glypho {

using dspkit::Clamp;
using dspkit::SoftLimit;

namespace {

// Four samples as the lanes of one vector register: loops of SoftLimit do not vectorise by
// themselves (the compiler specialises its clamped ends into branches).
using Quad = float __attribute__((vector_size(4 * sizeof(float))));

Quad Load(const float* p) noexcept {
    Quad v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void Store(float* p, Quad v) noexcept {
    std::memcpy(p, &v, sizeof v);
}
// SoftLimit lane by lane.
Quad SoftLimit(Quad x) noexcept {
    SoftLimitInPlace(x);
    return x;
}

} // namespace

void VirtualAnalogVCFEngine::Init(dspkit::BufferAllocator*) noexcept {
    oscillator_.Init();
    sub_oscillator_.Init();
    svf_[0].Init();
    svf_[1].Init();
    previous_cutoff_ = previous_stage2_gain_ = previous_q_ = previous_gain_ = previous_sub_gain_ = 0.0f;
}

VirtualAnalogVCFEngine::BlockSettings
VirtualAnalogVCFEngine::BeginBlock(const EngineParameters& parameters) noexcept {
    BlockSettings s;
    s.f0 = NoteFrequency(parameters.note);
    const float morph = parameters.morph;
    const float harmonics = parameters.harmonics;

    s.pw = Clamp(morph > 0.75f ? 2.5f - 2.0f * morph : 0.5f + 2.0f * (morph - 0.5f), 0.5f, 0.98f);
    s.waveshape = Clamp(0.5f + 2.0f * (morph - 0.25f), 0.5f, 1.0f);

    const float cutoff = s.f0 * PitchRatio((parameters.timbre - 0.2f) * 120.0f);
    const float stage2_gain = Clamp(1.0f - 4.0f * (harmonics - 0.4f), 0.0f, 1.0f);
    const float o = 2.667f * dspkit::AtLeast(std::fabs(harmonics - 0.5f) - 0.125f, 0.0f);
    const float o2 = o * o;
    const float q = 48.0f * o2 * o2;
    const float gain = Clamp(harmonics + 0.15f, 0.7f - 0.3f * o2, 1.0f);
    const float sub_gain = 5.0f * dspkit::AtLeast(std::fabs(morph - 0.5f) - 0.3f, 0.0f);

    // The filters' coefficients at both ends of the block, ramped in between: no tangent or
    // division per sample, and the same numbers whenever the controls hold still.
    auto coefficients = [](float f, float resonance) {
        Coefficients c;
        c.g = dspkit::TanQuintic(std::min(0.25f, f));
        c.r1 = 1.0f / (resonance + 0.5f);
        c.h1 = dspkit::Svf::H(c.g, c.r1);
        c.r2 = 1.0f / (0.5f + 0.025f * resonance);
        c.h2 = dspkit::Svf::H(c.g, c.r2);
        return c;
    };
    s.from = coefficients(previous_cutoff_, previous_q_);
    s.to = coefficients(cutoff, q);
    s.steady_filter = s.from.g == s.to.g && s.from.r1 == s.to.r1 && s.from.h1 == s.to.h1 &&
                      s.from.r2 == s.to.r2 && s.from.h2 == s.to.h2;
    s.stage2_from = previous_stage2_gain_;
    s.gain_from = previous_gain_;
    s.sub_from = previous_sub_gain_;
    s.stage2_to = previous_stage2_gain_ = stage2_gain;
    s.gain_to = previous_gain_ = gain;
    s.sub_to = previous_sub_gain_ = sub_gain;
    previous_cutoff_ = cutoff;
    previous_q_ = q;
    return s;
}

void VirtualAnalogVCFEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                                    std::size_t size, bool*) noexcept {
    const BlockSettings s = BeginBlock(parameters);
    oscillator_.Render(s.f0, s.pw, s.waveshape, out, size);
    sub_oscillator_.Render(s.f0 * 0.501f, 0.5f, 1.0f, aux, size);

    const Coefficients from = s.from, to = s.to;
    dspkit::BlockRamp g_m(from.g, to.g, size), r1_m(from.r1, to.r1, size), h1_m(from.h1, to.h1, size);
    dspkit::BlockRamp r2_m(from.r2, to.r2, size), h2_m(from.h2, to.h2, size);
    dspkit::BlockRamp stage2_m(s.stage2_from, s.stage2_to, size);
    dspkit::BlockRamp gain_m(s.gain_from, s.gain_to, size);
    dspkit::BlockRamp sub_m(s.sub_from, s.sub_to, size);

    // Only the two filters and the limiter between them are a serial chain. The ramps are taken
    // first, the limited input before the chain and the outputs after it, as loops over
    // independent samples that vectorise; each sample's arithmetic is the same as in one pass.
    if (size > kMaxBlockSize) size = kMaxBlockSize;
    float stage2[kMaxBlockSize], g_in[kMaxBlockSize], sub[kMaxBlockSize];
    for (std::size_t i = 0; i < size; ++i) {
        stage2[i] = stage2_m.Next();
        g_in[i] = gain_m.Next();
        sub[i] = sub_m.Next();
    }
    float x[kMaxBlockSize];
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4)
        Store(x + i, SoftLimit((Load(out + i) + Load(aux + i) * Load(sub + i)) * Load(g_in + i)));
    for (; i < size; ++i) x[i] = SoftLimit((out[i] + aux[i] * sub[i]) * g_in[i]);

    float a[kMaxBlockSize], lp2[kMaxBlockSize], hp1[kMaxBlockSize];
    auto chain = [&](auto next_coefficients) noexcept {
        dspkit::Svf first = svf_[0], second = svf_[1];
        for (std::size_t k = 0; k < size; ++k) {
            const Coefficients c = next_coefficients();
            float lp1, bp1, bp2, hp2;
            first.Step(x[k], c.g, c.r1, c.h1, lp1, bp1, hp1[k]);
            a[k] = SoftLimit(g_in[k] * lp1);
            second.Step(a[k], c.g, c.r2, c.h2, lp2[k], bp2, hp2);
        }
        svf_[0] = first;
        svf_[1] = second;
    };
    if (s.steady_filter) {
        chain([&]() noexcept { return to; });
    } else {
        chain([&]() noexcept {
            Coefficients c;
            c.g = g_m.Next();
            c.r1 = r1_m.Next();
            c.h1 = h1_m.Next();
            c.r2 = r2_m.Next();
            c.h2 = h2_m.Next();
            return c;
        });
    }

    for (i = 0; i + 4 <= size; i += 4) {
        const Quad a4 = Load(a + i);
        Store(out + i, a4 + (SoftLimit(Load(lp2 + i)) - a4) * Load(stage2 + i));
        Store(aux + i, SoftLimit(Load(g_in + i) * Load(hp1 + i)));
    }
    for (; i < size; ++i) {
        const float b = SoftLimit(lp2[i]);
        out[i] = a[i] + (b - a[i]) * stage2[i];
        aux[i] = SoftLimit(g_in[i] * hp1[i]);
    }
}

} // namespace glypho
