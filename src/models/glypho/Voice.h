#pragma once

#include <cstddef>
#include <cstdint>

namespace glypho {

// The macro oscillator's voice.
//
// Stand-in: keeps its work memory and rate; the engines arrive with the macro oscillator.
class Voice {
public:
    // Main thread: binds the voice to its fixed work memory.
    void Init(uint8_t* buffer, size_t size) {
        m_buffer = buffer;
        m_bufferSize = size;
    }
    // Main thread.
    void setSampleRate(float rate) { m_sampleRate = rate; }

    uint8_t* m_buffer = nullptr;
    size_t m_bufferSize = 0;
    float m_sampleRate = 44100.0f;
};

// The GLYPHO settings of one part, written by the parameter table and read by the part's voices.
struct Patch {
    float note = 0.0f; // semitones, -48..+48
    float harmonics = 0.0f;
    float timbre = 0.0f;
    float morph = 0.0f;
    float frequency_modulation_amount = 0.0f; // -1..+1
    float timbre_modulation_amount = 0.0f;
    float morph_modulation_amount = 0.0f;
    int32_t engine = 0; // engine slot 0..23
    float decay = 0.0f;
    float lpg_colour = 0.0f;
    // Modulation sources of the eight inputs (0 = none).
    int32_t engine_msource = 0;
    int32_t timbre_msource = 0;
    int32_t fm_msource = 0;
    int32_t morph_msource = 0;
    int32_t harmonics_msource = 0;
    int32_t trigger_msource = 0;
    int32_t level_msource = 0;
    int32_t cvinp_msource = 0;
};

struct Modulations {
    float note = 0.0f;
};

} // namespace glypho
