#pragma once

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

struct Patch {
    int model = 0;
};

struct Modulations {
    float note = 0.0f;
};

} // namespace tolla
