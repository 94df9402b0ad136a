#pragma once

#include <cstdint>

#include "effects/CEngineDELAY.h"
#include "engine/CIModule.h"

// The eight-slot effect chain of one part.
//
// Stand-in: the slot order, the tape delay's tempo hand-over and a pass-through block;
// the units, parameters and stored items arrive with the effect chain.
class CIEffect : public CIModule {
public:
    CIEffect();

    // Render thread: does nothing per tick.
    void modtick() override {}
    // Main thread.
    void initState() {}
    void restoreDefault();
    // Render thread: processes a part's stereo bus in place.
    void processBlock(float* left, float* right, unsigned frames) {
        (void)left;
        (void)right;
        (void)frames;
    }

    int32_t m_iEffect = 0;
    uint32_t m_FX[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    CEngineDELAY m_Delay;
};
