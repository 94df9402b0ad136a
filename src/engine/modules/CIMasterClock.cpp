#include "engine/modules/CIMasterClock.h"

#include "engine/Rates.h"

CIMasterClock::CIMasterClock() {
    setTempo(120.0f);
}

void CIMasterClock::setTempo(float bpm) {
    if (bpm >= 1.0f) m_fTempo = bpm;
    ppq_per_sample = subtempo * m_fTempo / (SAMPLERATE * 60.0);
}

bool CIMasterClock::run(unsigned long sampleTick) {
    const unsigned long elapsed =
        sampleTick - static_cast<unsigned long>(static_cast<uint32_t>(m_iSampleTick));
    m_iSampleTick = static_cast<int32_t>(sampleTick);
    m_MasterPPQ += static_cast<double>(elapsed & 0xffff) * ppq_per_sample;
    m_Curr384th = static_cast<int32_t>(m_MasterPPQ * 96.0);
    m_bTick = m_Curr384th != m_Last384th;
    m_Last384th = m_Curr384th;
    return m_bTick;
}
