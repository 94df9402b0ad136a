#pragma once

#include <cstdint>

class CEngine;

// Held keys per MIDI channel for one timbre.
//
// Stand-in: the fields and Init; note insertion, deletion and the arpeggiator queries
// arrive with note entry.
class CKeyboard {
public:
    void Init();

    CEngine* m_pEngine = nullptr;
    int32_t iaKeyboard[16][256] = {};
    int32_t iaVelocity[16][256] = {};
    int32_t iaLastArpKey[16] = {};
    bool baSustain[16] = {};
    bool baLastKeyMONOFLOP[16] = {};
    int32_t iaLastKey[16] = {};
    int32_t iaLastVelocity[16] = {};
    bool lastLegato[16] = {};
    bool bNote2Retrigger[16] = {};
    int32_t retrigNote[16] = {};
    int32_t retrigVelocity[16] = {};
    bool baSplitKeyEnable[16] = {};
    int32_t iaSplitKey[16] = {};
};
