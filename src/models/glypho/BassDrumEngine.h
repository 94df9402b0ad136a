#pragma once

// Slot 21: an analogue bass drum (a pulse ringing a resonant filter, with attack and self pitch
// modulation, then an overdrive) on out and a synthetic one (a shaped oscillator with a click
// and a noise transient) on aux.

#include "models/dspkit/Filters.h"
#include "models/dspkit/Random.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

namespace lanes {
struct BassDrumLanes;
}

class AnalogBassDrum {
public:
    // What a block computes once before its samples.
    struct Block {
        float scale, q, tone_f, exciter_leak, pulse_decay, pulse_lp_coefficient, retrig_decay;
        // The sustain gain ramps between these over the block.
        float sustain_gain_from, sustain_gain_to;
    };

    void Init() noexcept;
    // Starts a block (a strike starts the pulses here).
    Block Start(bool strike, float accent, float f0, float tone, float decay) noexcept;
    void Render(bool sustain, bool strike, float accent, float f0, float tone, float decay, float attack_fm,
                float self_fm, float* out, std::size_t size) noexcept;

private:
    // Renders several drums side by side from their state here.
    friend struct lanes::BassDrumLanes;

    int trigger_pulse_ = 0;
    int fm_pulse_ = 0;
    float pulse_ = 0.0f;
    float pulse_height_ = 0.0f;
    float pulse_lp_ = 0.0f;
    float fm_pulse_lp_ = 0.0f;
    float retrig_pulse_ = 0.0f;
    float lp_out_ = 0.0f;
    float tone_lp_ = 0.0f;
    float sustain_gain_ = 0.0f;
    float phase_ = 0.0f;
    dspkit::Svf resonator_;
};

class SyntheticBassDrum {
public:
    // What a block computes once before its samples.
    struct Block {
        float dirtiness, fm_decay, body_env_decay, transient_env_decay, tone_f, transient_level;
        // The frequency and the sustain gain ramp between these over the block.
        float f0_from, f0_to, sustain_gain_from, sustain_gain_to;
    };

    void Init() noexcept;
    // Starts a block (a strike starts the envelopes here).
    Block Start(bool strike, float accent, float f0, float tone, float decay, float dirtiness,
                float fm_envelope_decay) noexcept;
    void Render(bool sustain, bool strike, float accent, float f0, float tone, float decay, float dirtiness,
                float fm_envelope_amount, float fm_envelope_decay, float* out, std::size_t size,
                dspkit::Random& random) noexcept;

private:
    friend struct lanes::BassDrumLanes;

    // The body's clipped triangles for a block of phases (each moved by its phase noise times
    // dirtiness), and the phases of the sines it is mixed with.
    static void Bodies(const float* phase, const float* noise, float dirtiness, float* shaped,
                       float* sine_phase, std::size_t size) noexcept;
    float Click(float x) noexcept;
    float AttackNoise(dspkit::Random& random) noexcept;

    float f0_ = 0.0f;
    float phase_ = 0.0f;
    float phase_noise_ = 0.0f;
    float fm_ = 0.0f, fm_lp_ = 0.0f;
    float body_env_ = 0.0f, body_env_lp_ = 0.0f;
    float transient_env_ = 0.0f, transient_env_lp_ = 0.0f;
    float sustain_gain_ = 0.0f;
    float tone_lp_ = 0.0f;
    // Click: attack low-pass, high-pass, and its filter.
    float click_lp_ = 0.0f, click_hp_ = 0.0f;
    dspkit::Svf click_filter_;
    // Attack noise: two one-pole stages.
    float noise_lp_ = 0.0f, noise_hp_ = 0.0f;
    int body_env_pulse_width_ = 0;
    int fm_pulse_width_ = 0;
};

class Overdrive {
public:
    // The gains ramp between these over a block.
    struct Block {
        float pre_from, pre_to, post_from, post_to;
    };

    void Init() noexcept { pre_gain_ = post_gain_ = 0.0f; }
    Block Start(float drive) noexcept;
    void Process(float drive, float* in_out, std::size_t size) noexcept;

private:
    float pre_gain_ = 0.0f;
    float post_gain_ = 0.0f;
};

class BassDrumEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    // Also after a rate change: the synthetic drum's click filter depends on the rate.
    void Reset() noexcept override;
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

private:
    friend struct lanes::BassDrumLanes;

    // The block's settings from the voice's parameters (drive is the overdrive's).
    struct Settings {
        float f0, accent, tone, decay, h;
        bool sustain, strike;
        float attack_fm_amount, self_fm_amount, drive, dirtiness, fm_envelope_amount, fm_envelope_decay;
    };
    static Settings SettingsFor(const EngineParameters& parameters) noexcept;

    // The block's work, run by detail::BlockRunner on its AVX2 copy where the processor has it.
    friend struct detail::BlockRunner;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    AnalogBassDrum analog_bass_drum_;
    SyntheticBassDrum synthetic_bass_drum_;
    Overdrive overdrive_;
    dspkit::Random random_;
};

} // namespace glypho
