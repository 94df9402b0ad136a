#pragma once

#include <cstdint>

#include "engine/CIModule.h"

// The engine's musical time base: tempo, shuffle and song position in quarter notes,
// advanced by the engine every 4th sample.
//
// Stand-in: only the straight position and the tempo are kept here; tempo parameters,
// shuffle, sync and the "CLCK" item arrive with the master clock itself.
class CIMasterClock : public CIModule {
public:
    CIMasterClock();

    // Render thread: advance to the given sample count; true when a new 1/96-quarter tick was reached.
    bool run(unsigned long sampleTick);
    // Render thread: position in quarter notes.
    double getPPQPos() const { return m_ShufflePPQ + m_MasterPPQ - m_KeySyncPPQ; }
    // Any thread: a bpm of at least 1 becomes the tempo.
    void setTempo(float bpm);

    bool m_bTick = false;
    int32_t m_iSampleTick = 0;
    int32_t m_Curr384th = 0;
    int32_t m_Last384th = 0;
    double m_KeySyncPPQ = 0.0;
    double m_MasterPPQ = 0.0;
    double m_ShufflePPQ = 0.0;
    double ppq_per_sample = 0.0;
    double subtempo = 1.0;
    bool m_bPlay = false;
    float m_fTempo = 120.0f;
};
