#pragma once

#include <cstdint>

class CEngine;

// Controller bindings: 16 channels by 128 controllers, each a parameter id.
//
// Stand-in: the table only; widget binding and the "midictrl" file arrive with MIDI learn.
class MIDILearn {
public:
    explicit MIDILearn(CEngine* engine) : m_pEngine(engine) {
        for (auto& channel : paramId)
            for (int32_t& id : channel) id = -1;
    }
    // Main thread.
    void saveState() {}

    CEngine* m_pEngine;
    int32_t paramId[16][128];
};
