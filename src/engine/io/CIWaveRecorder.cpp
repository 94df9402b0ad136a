#include "engine/io/CIWaveRecorder.h"

void CIWaveRecorder::putSamples(float*, float*, unsigned int frames, double, bool) {
    if (m_bRecording) m_iFramesSeen += frames;
}

int CIWaveRecorder::stop() {
    const bool wasOpen = m_bRecording || m_bActive;
    m_bRecording = false;
    m_bActive = false;
    return wasOpen ? 1 : 0;
}
