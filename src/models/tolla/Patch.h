#pragma once

// What a part hands its TOLLA voices (the part's settings) and what the voice render feeds each
// voice every block (its modulation inputs).

#include <cstdint>

#include "core/RelaxedAccess.h"

namespace tolla {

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
    // Set by the voice render on its copy: the part plays one voice at a time.
    bool monophonic = false;
};

// Render thread: a copy of a part's patch for one block, read field by field as the parameter
// writer stores it. A field added to Patch is added here.
inline Patch snapshot(const Patch& shared) noexcept {
    using zoma::loadRelaxed;
    Patch p;
    p.frequency = loadRelaxed(shared.frequency);
    p.structure = loadRelaxed(shared.structure);
    p.brightness = loadRelaxed(shared.brightness);
    p.damping = loadRelaxed(shared.damping);
    p.position = loadRelaxed(shared.position);
    p.frequency_msource = loadRelaxed(shared.frequency_msource);
    p.structure_msource = loadRelaxed(shared.structure_msource);
    p.brightness_msource = loadRelaxed(shared.brightness_msource);
    p.damping_msource = loadRelaxed(shared.damping_msource);
    p.position_msource = loadRelaxed(shared.position_msource);
    p.frequency_mod = loadRelaxed(shared.frequency_mod);
    p.structure_mod = loadRelaxed(shared.structure_mod);
    p.brightness_mod = loadRelaxed(shared.brightness_mod);
    p.damping_mod = loadRelaxed(shared.damping_mod);
    p.position_mod = loadRelaxed(shared.position_mod);
    p.trigger_msource = loadRelaxed(shared.trigger_msource);
    p.pitch_msource = loadRelaxed(shared.pitch_msource);
    p.input_source = loadRelaxed(shared.input_source);
    p.input_msource = loadRelaxed(shared.input_msource);
    p.engine = loadRelaxed(shared.engine);
    p.poly = loadRelaxed(shared.poly);
    p.fxtype = loadRelaxed(shared.fxtype);
    p.monophonic = loadRelaxed(shared.monophonic);
    return p;
}

// The modulation inputs of one voice, filled by the voice render before every block. The knob
// and amount inputs (6-15 of the control scaler) and model, polyphony and effect type come from
// the patch.
struct Modulations {
    // True when the matching source of the part's patch is not 0.
    bool frequency_patched = false;
    bool structure_patched = false;
    bool brightness_patched = false;
    bool damping_patched = false;
    bool position_patched = false;
    bool input_patched = false;
    bool trigger_patched = false;
    bool pitch_patched = false;
    // The block in which a new key strikes the resonator (a part playing one voice at a time with
    // the key trigger as its trigger source).
    bool key_trigger = false;
    // The trigger line: the trigger source above one half.
    bool trigger = false;
    // Control inputs 0-4: the sampled sources of frequency, structure, brightness, damping and position.
    float sources[5] = {};
    // Control input 5: (note relative to key 69, plus 15) / 24; written only while pitch_patched.
    float pitch = 0.0f;
};

} // namespace tolla
