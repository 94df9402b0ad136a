#pragma once

#include "engine/CIModule.h"

class CEngine;
class CIMasterClock;

// The arpeggiator of one part.
//
// Stand-in: the tempo, the back pointers and the automatic-record flag; the pattern,
// key walk, note queue and stored chunk arrive with the arpeggiator itself.
class CIPolyArpeggiator : public CIModule {
public:
    CIPolyArpeggiator();

    // Render thread, once per block.
    void SetTempo(float bpm);
    // Render thread, every 4th sample; the argument is not used.
    void GetNextEvent(unsigned int tick);
    // Main thread.
    void restoreDefault() {}
    // Note-entry threads: whether the arpeggiator takes played keys.
    bool isOn() const { return false; }

    CIMasterClock* m_pClock = nullptr;
    CEngine* m_pEngine = nullptr;
    int timbre = 0;
    bool inAutoRecord = false;
    float m_fTempoTicks = 0.0f; // length of a 1/96-quarter tick in samples
};
