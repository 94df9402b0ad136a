#pragma once

// The six-operator FM engine of one part.
//
// Stand-in: the FM engine arrives with its own work. Its parameters (ids 3520..4299 of the
// part) are accepted and read back as 0 until then.
class CEngineDX7 {
public:
    virtual ~CEngineDX7() = default;
    // Main thread.
    void init() { m_sampleRate = 44100.0f; }
    void setSampleRate(float rate) { m_sampleRate = rate; }

    // Main, MIDI or host thread: the FM parameters.
    void setValue(int /*id*/, float /*x*/) {}
    float getValue(int /*id*/) { return 0.0f; }
    void setDefault(int /*id*/) {}
    // Main thread: the editor touched this parameter.
    void updateParameter(int id) { lastParameter = id; }
    // Main thread: short and long labels of the FM parameters.
    const char* getLabelText(int /*id*/) { return ""; }
    const char* getLabelTextLong(int /*id*/) { return ""; }

    float m_sampleRate = 44100.0f;
    int lastParameter = 0;
};
