#pragma once

// The six-operator FM engine of one part: its voice record, cartridge, controllers and LFO. The
// notes of its voices live in fm::Bank, one per voice slot.
//
// Stand-in: the FM engine arrives with its own work. Its parameters (ids 3520..4299 of the
// part) are accepted and read back as 0 until then.
class CEngineDX7 {
public:
    virtual ~CEngineDX7() = default;
    // Main thread.
    void init() { m_sampleRate = 44100.0f; }
    void setSampleRate(float rate) { m_sampleRate = rate; }

    // Render thread, once per block while the part's FM module is on, before its voices render:
    // the part's control-rate step (its LFO, shared by all its voices).
    void processBlock() noexcept {}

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
