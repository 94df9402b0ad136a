#include "models/glypho/NoiseEngine.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/PolyBlep.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

void ClockedNoise::Render(bool sync, float frequency, float* out, std::size_t size,
                          dspkit::Random& random) noexcept {
    if (sync) phase_ = 1.0f;
    const float target = Clamp(frequency, 0.0f, 1.0f);
    dspkit::BlockRamp fm(frequency_, target, size);
    frequency_ = target;
    for (std::size_t i = 0; i < size; ++i) {
        const float f = fm.Next();
        phase_ += f;
        const float fade = Clamp((f - 0.25f) * 4.0f, 0.0f, 1.0f);
        const float raw = random.GetBipolar();
        float this_sample = next_sample_;
        float next_sample = 0.0f;
        if (phase_ >= 1.0f) {
            phase_ -= std::floor(phase_);
            const float t = f > 0.0f ? Clamp(phase_ / f, 0.0f, 1.0f) : 0.0f;
            const float discontinuity = raw - sample_;
            this_sample += discontinuity * dspkit::ThisBlepSample(t);
            next_sample += discontinuity * dspkit::NextBlepSample(t);
            sample_ = raw;
        }
        next_sample += sample_;
        next_sample_ = next_sample;
        out[i] = this_sample + fade * (raw - this_sample);
    }
}

void NoiseEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    for (ClockedNoise& noise : clocked_noise_) noise.Init();
    lp_hp_filter_.Init();
    for (dspkit::Svf& f : bp_filter_) f.Init();
    previous_f0_ = previous_f1_ = previous_q_ = previous_mode_ = 0.0f;
    temp_buffer_ = allocator ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
}

void NoiseEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool*) noexcept {
    detail::FlushDenormals flush_denormals;
    if (temp_buffer_ == nullptr) {
        std::fill(out, out + size, 0.0f);
        std::fill(aux, aux + size, 0.0f);
        return;
    }
    const float timbre = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float morph = Clamp(parameters.morph, 0.0f, 1.0f);
    const float harmonics = Clamp(parameters.harmonics, 0.0f, 1.0f);
    // Kept below the Nyquist frequency, where the tangent runs away.
    constexpr float kMaxFrequency = 0.49f;
    const float f0 = std::min(NoteFrequency(parameters.note), kMaxFrequency);
    const float f1 = std::min(NoteFrequency(parameters.note + harmonics * 48.0f - 24.0f), kMaxFrequency);
    const float lowest_clock_note = (parameters.trigger & TRIGGER_UNPATCHED) ? 0.0f : -24.0f;
    const float clock = NoteFrequency(lowest_clock_note + timbre * (128.0f - lowest_clock_note));
    const float q = 0.5f * dspkit::PitchRatio(morph * 120.0f);
    const bool sync = (parameters.trigger & TRIGGER_RISING_EDGE) != 0;

    clocked_noise_[0].Render(sync, clock, aux, size, random_);
    clocked_noise_[1].Render(sync, clock * f1 / f0, temp_buffer_, size, random_);

    dspkit::BlockRamp f0_m(previous_f0_, f0, size), f1_m(previous_f1_, f1, size), q_m(previous_q_, q, size),
        mode_m(previous_mode_, harmonics, size);
    previous_f0_ = f0;
    previous_f1_ = f1;
    previous_q_ = q;
    previous_mode_ = harmonics;

    for (std::size_t i = 0; i < size; ++i) {
        const float f0i = std::max(f0_m.Next(), 1.0e-7f), f1i = f1_m.Next(), qi = std::max(q_m.Next(), 0.5f);
        const float mode = mode_m.Next();
        const float g0 = dspkit::TanHighOrder(f0i), g1 = dspkit::TanHighOrder(f1i);
        const float r = 1.0f / qi;
        const float gain = 1.0f / std::sqrt((qi + 0.5f) * 40.0f * f0i);
        lp_hp_filter_.set_g_r(g0, r);
        bp_filter_[0].set_g_r(g0, r);
        bp_filter_[1].set_g_r(g1, r);

        const float n0 = gain * aux[i], n1 = gain * temp_buffer_[i];
        float lp, bp, hp;
        lp_hp_filter_.Step(n0, lp, bp, hp);
        const float l = 1.0f - 2.0f * mode;
        out[i] =
            std::max(l, 0.0f) * lp + std::min(l, 0.0f) * hp + (1.0f - 2.0f * std::fabs(mode - 0.5f)) * bp;
        aux[i] = bp_filter_[0].Process<dspkit::FilterMode::kBandPass>(n0) +
                 bp_filter_[1].Process<dspkit::FilterMode::kBandPass>(n1);
    }
}

} // namespace glypho
