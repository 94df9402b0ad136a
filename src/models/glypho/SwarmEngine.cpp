#include "models/glypho/SwarmEngine.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/PolyBlep.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

void SwarmVoice::Init(float spread_position) noexcept {
    spread_position_ = spread_position;
    start_ = 0.0f;
    interval_ = 1.0f;
    phase_ = 1.0f;
    fm_ = 0.0f;
    amplitude_ = 0.5f;
    previous_size_ratio_ = 0.0f;
    filter_coefficient_ = 0.0f;
    saw_phase_ = 0.0f;
    saw_next_sample_ = 0.0f;
    saw_frequency_ = 0.01f;
    saw_gain_ = 0.0f;
    sine_.Init();
}

void SwarmVoice::NewGrain(bool burst_mode, dspkit::Random& random) noexcept {
    start_ += interval_;
    interval_ = random.GetFloat() - start_;
    const float r = random.GetFloat();
    // In a burst the grains slow down one after another; free-running they keep a random rate.
    fm_ = burst_mode ? fm_ * (0.8f + 0.2f * r) : 0.5f + 1.5f * r;
}

void SwarmVoice::Render(float f0, float density, bool burst_mode, bool start_burst, float spread,
                        float size_ratio, float* out, float* aux, std::size_t size,
                        dspkit::Random& random) noexcept {
    if (start_burst) {
        phase_ = 0.5f;
        fm_ = 16.0f;
        NewGrain(burst_mode, random);
    } else {
        phase_ += density * fm_;
        if (phase_ >= 1.0f) {
            phase_ -= std::floor(phase_);
            NewGrain(burst_mode, random);
        }
    }

    float target;
    if (size_ratio >= 1.0f) {
        // cos(pi x) as a phase in cycles.
        target = 0.5f + 0.5f * dspkit::Cosine(0.5f * Clamp((phase_ - 0.5f) * size_ratio, -1.0f, 1.0f));
        if (previous_size_ratio_ < 1.0f) filter_coefficient_ = 0.5f;
    } else {
        target = 1.0f;
        if (previous_size_ratio_ >= 1.0f) filter_coefficient_ = 0.5f;
    }
    amplitude_ += (0.5f - 0.95f * filter_coefficient_) * (target - amplitude_);
    filter_coefficient_ *= 0.95f;
    previous_size_ratio_ = size_ratio;

    const float walk = size_ratio < 1.0f ? 2.0f * (start_ + interval_ * phase_) - 1.0f : start_;
    const float p = spread_position_;
    const float frequency =
        f0 * dspkit::PitchRatio(48.0f * spread * p * walk) * (1.0f + 0.25f * spread * p * (p + 0.01f));

    const float f = std::min(frequency, 0.25f);
    const float gain = amplitude_ * 0.125f;
    dspkit::BlockRamp fm(saw_frequency_, f, size), gm(saw_gain_, gain, size);
    saw_frequency_ = f;
    saw_gain_ = gain;
    for (std::size_t i = 0; i < size; ++i) {
        const float fi = std::max(fm.Next(), 1.0e-9f);
        float this_sample = saw_next_sample_;
        float next_sample = 0.0f;
        saw_phase_ += fi;
        if (saw_phase_ >= 1.0f) {
            saw_phase_ -= 1.0f;
            const float t = Clamp(saw_phase_ / fi, 0.0f, 1.0f);
            this_sample -= dspkit::ThisBlepSample(t);
            next_sample -= dspkit::NextBlepSample(t);
        }
        next_sample += saw_phase_;
        saw_next_sample_ = next_sample;
        out[i] += (2.0f * this_sample - 1.0f) * gm.Next();
    }
    sine_.Render(frequency, 0.125f * amplitude_, aux, size);
}

void SwarmEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    swarm_voice_ = allocator ? allocator->Allocate<SwarmVoice>(kNumSwarmVoices) : nullptr;
    Reset();
}

void SwarmEngine::Reset() noexcept {
    if (swarm_voice_ == nullptr) return;
    for (int i = 0; i < kNumSwarmVoices; ++i) swarm_voice_[i].Init(static_cast<float>(i - 3) / 3.0f);
}

void SwarmEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool*) noexcept {
    detail::FlushDenormals flush_denormals;
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);
    if (swarm_voice_ == nullptr) return;
    const float f0 = NoteFrequency(parameters.note);
    const float timbre = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float morph = Clamp(parameters.morph, 0.0f, 1.0f);
    const float harmonics = Clamp(parameters.harmonics, 0.0f, 1.0f);
    const float density = NoteFrequency(timbre * 120.0f) * 0.025f * static_cast<float>(size);
    const float spread = harmonics * harmonics * harmonics;
    float size_ratio = 0.25f * dspkit::PitchRatio((1.0f - morph) * 84.0f);
    const bool burst_mode = !(parameters.trigger & TRIGGER_UNPATCHED);
    const bool start_burst = (parameters.trigger & TRIGGER_RISING_EDGE) != 0;
    for (int i = 0; i < kNumSwarmVoices; ++i) {
        swarm_voice_[i].Render(f0, density, burst_mode, start_burst, spread, size_ratio, out, aux, size,
                               random_);
        size_ratio *= 0.97f;
    }
}

} // namespace glypho
