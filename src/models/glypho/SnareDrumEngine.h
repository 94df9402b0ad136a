#pragma once

// Slot 22: an analogue snare (five shell modes struck by a pulse, plus band-passed noise for the
// wires) on out and a synthetic one (two coupled oscillators and filtered noise) on aux.

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

namespace lanes {
struct SnareDrumLaneAccess;
}

class AnalogSnareDrum {
public:
    static constexpr int kNumModes = 5;
    void Init() noexcept;
    void Render(bool sustain, bool strike, float accent, float f0, float tone, float decay, float snappy,
                float* out, std::size_t size, dspkit::Random& random) noexcept;

private:
    // What every sample of a block uses, set once per block (where a strike starts), so that the
    // drums rendered side by side share it with Render.
    struct Block {
        float gain[kNumModes];
        float phase_step[kNumModes]; // of the held modes
        float noise_envelope_decay;
        float exciter_leak;
        float snappy_amount;
        float pulse_decay;
        dspkit::BlockRamp sustain_gain;
    };
    Block Begin(bool strike, float accent, float f0, float tone, float decay, float snappy,
                std::size_t size) noexcept;
    friend struct lanes::SnareDrumLaneAccess;

    int pulse_remaining_samples_ = 0;
    float pulse_ = 0.0f;
    float pulse_height_ = 0.0f;
    float pulse_lp_ = 0.0f;
    float noise_envelope_ = 0.0f;
    float sustain_gain_ = 0.0f;
    float phase_[kNumModes] = {};
    dspkit::Svf resonator_[kNumModes];
    dspkit::Svf noise_filter_;
};

class SyntheticSnareDrum {
public:
    void Init() noexcept;
    void Render(bool sustain, bool strike, float accent, float f0, float fm_amount, float decay, float snappy,
                float* out, std::size_t size, dspkit::Random& random) noexcept;

private:
    // What every sample of a block uses, set once per block (where a strike starts).
    struct Block {
        float fm_amount;
        float drum_decay;
        float snare_decay;
        float fm_decay;
        float drum_level;
        float snare_level;
        dspkit::BlockRamp sustain_gain;
    };
    Block Begin(bool strike, float accent, float f0, float fm_amount, float decay, float snappy,
                std::size_t size) noexcept;
    friend struct lanes::SnareDrumLaneAccess;

    float phase_[2] = {};
    float drum_amplitude_ = 0.0f;
    float snare_amplitude_ = 0.0f;
    float fm_ = 0.0f;
    float sustain_gain_ = 0.0f;
    int hold_counter_ = 0;
    bool half_rate_phase_ = false;
    dspkit::OnePole drum_lp_;
    dspkit::OnePole snare_hp_;
    dspkit::Svf snare_lp_;
};

class SnareDrumEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    // A block's settings, from the voice's parameters.
    struct Settings {
        float f0, accent, timbre, decay, snappy;
        bool sustain, strike;
    };
    static Settings SettingsOf(const EngineParameters& parameters) noexcept;
    friend struct lanes::SnareDrumLaneAccess;

    // The block's work, run by detail::BlockRunner on its AVX2 copy where the processor has it.
    friend struct detail::BlockRunner;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    AnalogSnareDrum analog_snare_drum_;
    SyntheticSnareDrum synthetic_snare_drum_;
    dspkit::Random random_;
};

} // namespace glypho
