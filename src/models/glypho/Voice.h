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

struct Patch {
    int engine = 0;
};

struct Modulations {
    float note = 0.0f;
};

} // namespace glypho
