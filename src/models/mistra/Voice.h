#pragma once

#include <cstdint>

namespace mistra {

// The granular voice (prepared and stored, never rendered).
//
// Stand-in: the granular settings arrive with their own work.
class Voice {
public:
    // Main thread.
    void Init() { sample_loaded = false; }
    void setSampleRate(float rate) { m_sampleRate = rate; }
    // Main thread: writes the voice's recorded state into a part's 200000-byte image.
    void saveAudioBuffer(uint8_t* /*image*/) {}

    bool sample_loaded = false;
    float m_sampleRate = 44100.0f;
};

// The MISTRA settings of one part, written by the parameter table.
struct Parameters {
    float position = 0.0f, size = 0.0f, pitch = 0.0f, density = 0.0f, texture = 0.0f;
    float dry_wet = 0.0f, stereo_spread = 0.0f, feedback = 0.0f, reverb = 0.0f;
    bool freeze = false, trigger = false, gate = false;
    struct {
        float overlap = 0.0f, window_shape = 0.0f, stereo_spread = 0.0f;
        bool use_deterministic_seed = false;
    } granular;
    struct {
        float quantization = 0.0f, refresh_rate = 0.0f, phase_randomization = 0.0f, warp = 0.0f;
    } spectral;
    float blend = 0.0f, gain = 0.0f;
    uint16_t playback_mode = 0, quality = 0, blend_parameter = 0;
    uint16_t input_l_source = 0, input_r_source = 0; // cooked module inputs: output slots
    uint16_t position_msource = 0, size_msource = 0, pitch_msource = 0, density_msource = 0,
             texture_msource = 0, blend_msource = 0, freeze_msource = 0, trigger_msource = 0;
};

} // namespace mistra
