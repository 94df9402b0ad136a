#pragma once

#include <cstdint>

#include "core/CParam.h"
#include "core/Relaxed.h"

// One line of the tape delay: a ring long enough for 11.8 s at the highest sample rate
// offered (96000 Hz), read at a smoothly gliding, fractionally interpolated delay.
//
// The buffer is a fixed member and is never swept: clear() only restarts the count of samples
// written, and positions older than that count read as silence. So switching the delay on costs
// nothing on any thread, and untouched pages of the buffer are never even faulted in.
class CTapDelay {
public:
    static constexpr float kMaxSeconds = 11.8f;
    static constexpr float kMaxRate = 96000.0f;
    // 11.8 s at 96000 Hz, plus the read window of the interpolation.
    static constexpr uint32_t kLength = 1132808;
    // Longest delay the read window allows (samples).
    static constexpr float kMaxDelay = static_cast<float>(kLength - 4);

    // Main thread.
    CTapDelay();
    CTapDelay(const CTapDelay&) = delete;
    CTapDelay& operator=(const CTapDelay&) = delete;

    // Render thread: the sample `m_LoopDelay` samples behind the one about to be written (after
    // one glide step of the delay), by four-point Lagrange interpolation around that point.
    float readLoop();
    // Render thread: advances the write position and stores x (through the write filter).
    void write(float x);
    // Render thread: the line reads as silence until written again.
    void clear();

    // Render thread: value at an age (1 = the last sample written); silence beyond what was
    // written since the last clear.
    float at(uint32_t age) const {
        if (age > m_iFilled) return 0.0f;
        uint32_t i = m_iWritePtr + 1;
        i = i >= age ? i - age : i + kLength - age;
        return m_aDelay[i];
    }

    CTapDelay* m_pMaster = this;
    uint32_t m_iReadPtr = 0;
    uint32_t m_iWritePtr = 0;
    uint32_t m_iFilled = 0; // samples written since the last clear (at most kLength)
    CParam m_Tempo;
    CParam m_LoopDelay; // delay in samples: set by the parameter threads, glided per sample
    zoma::Relaxed<bool> m_bSync = false;
    zoma::Relaxed<float> m_fRawDelayTime = 0.0f;
    float m_p1 = 1.0f, m_p2 = 0.0f, m_oy = 0.0f;
    float m_aDelay[kLength];
};
