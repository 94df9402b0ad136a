#include "engine/modules/CIPolyArpeggiator.h"

#include "engine/Rates.h"

CIPolyArpeggiator::CIPolyArpeggiator() {
    m_fTempoTicks = SAMPLERATE * 60.0f / 11520.0f; // one tick at 120 bpm
    restoreDefault();
}

void CIPolyArpeggiator::SetTempo(float bpm) {
    if (bpm > 0.0f) m_fTempoTicks = SAMPLERATE * 60.0f / (bpm * 96.0f);
}

void CIPolyArpeggiator::GetNextEvent(unsigned int) {}
