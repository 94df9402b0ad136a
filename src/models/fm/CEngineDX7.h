#pragma once

// The six-operator FM engine of one part.
//
// Stand-in: the FM engine arrives with its own work.
class CEngineDX7 {
public:
    virtual ~CEngineDX7() = default;
    // Main thread.
    void init() { m_sampleRate = 44100.0f; }
    void setSampleRate(float rate) { m_sampleRate = rate; }

    float m_sampleRate = 44100.0f;
};
