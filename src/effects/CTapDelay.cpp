/*
 * Runs one delay line sample by sample: readLoop glides the delay and interpolates the stored
 * past, then write filters and stores the next sample.
 */
#include "effects/CTapDelay.h"

CTapDelay::CTapDelay() {
    m_Tempo.set(120.0f, 120.0f, true);
    m_LoopDelay.set(0.01f, 0.01f, true);
    m_LoopDelay.m_fSetFactor = CParam::time2Factor(10.0f);
    m_LoopDelay.m_fTime = 10.0f;
}

void CTapDelay::clear() {
    m_iFilled = 0;
    m_oy = 0.0f;
}

void CTapDelay::write(float x) {
    m_iWritePtr = m_iWritePtr + 1 >= kLength ? 0 : m_iWritePtr + 1;
    const float y = m_p1 * x + m_p2 * m_oy;
    m_oy = y;
    m_aDelay[m_iWritePtr] = y;
    if (m_iFilled < kLength) ++m_iFilled;
}

float CTapDelay::readLoop() {
    float d = m_LoopDelay.modtick();
    // The negated test also sends NaN to 1.
    if (!(d >= 1.0f)) d = 1.0f;
    if (d > kMaxDelay) d = kMaxDelay;
    // Four samples around the delay, never younger than the last one written: ages a0..a0+3
    // with the point at a0 + x.
    const uint32_t whole = static_cast<uint32_t>(d);
    // A delay of 100.25 reads ages 99 to 102 with x = 1.25; a delay of 1 gives x = 0 and returns
    // the newest sample.
    const uint32_t a0 = whole > 1 ? whole - 1 : 1;
    const float x = d - static_cast<float>(a0);
    const float y0 = at(a0), y1 = at(a0 + 1), y2 = at(a0 + 2), y3 = at(a0 + 3);
    const float xm1 = x - 1.0f, xm2 = x - 2.0f, xm3 = x - 3.0f;
    return -xm1 * xm2 * xm3 / 6.0f * y0 + x * xm2 * xm3 / 2.0f * y1 - x * xm1 * xm3 / 2.0f * y2 +
           x * xm1 * xm2 / 6.0f * y3;
}
