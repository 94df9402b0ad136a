#pragma once

#include "engine/CIModule.h"

// The tape delay unit of an effect chain.
//
// Stand-in: keeps the tempo the voice engine hands it each block; the delay lines
// arrive with the tape delay.
class CEngineDELAY : public CIModule {
public:
    // Render thread, once per block for the sounding bank.
    void setTempo(float bpm) { m_fTempo = bpm; }

    float m_fTempo = 120.0f;
};
