#pragma once

#include <cstdint>

namespace tolla {

// The resonator's voice.
//
// Stand-in: the resonator arrives with its own work.
class Voice {
public:
    // Main thread.
    void Init() { m_ready = true; }

    bool m_ready = false;
};

// The TOLLA settings of one part, written by the parameter table and read by the part's voices.
struct Patch {
    float frequency = 0.0f, structure = 0.0f, brightness = 0.0f, damping = 0.0f, position = 0.0f;
    // Modulation sources (0 = none) and amounts (0..1, 0.5 = none).
    uint16_t frequency_msource = 0, structure_msource = 0, brightness_msource = 0, damping_msource = 0,
             position_msource = 0;
    float frequency_mod = 0.0f, structure_mod = 0.0f, brightness_mod = 0.0f, damping_mod = 0.0f,
          position_mod = 0.0f;
    uint16_t trigger_msource = 0, pitch_msource = 0;
    uint16_t input_source = 0; // cooked module input: an output slot of the voice
    uint16_t input_msource = 0;
    int32_t engine = 0; // model 0..6
    int32_t poly = 0;   // polyphony 1..4
    int32_t fxtype = 0; // effect type 0..6
    bool monophonic = false;
};

struct Modulations {
    float note = 0.0f;
};

} // namespace tolla
