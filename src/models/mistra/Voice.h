#pragma once

namespace mistra {

// The granular voice (prepared and stored, never rendered).
//
// Stand-in: the granular settings arrive with their own work.
class Voice {
public:
    // Main thread.
    void Init() { sample_loaded = false; }
    void setSampleRate(float rate) { m_sampleRate = rate; }

    bool sample_loaded = false;
    float m_sampleRate = 44100.0f;
};

struct Parameters {
    float position = 0.0f;
};

} // namespace mistra
