#pragma once

#include <cstdint>
#include <string>

// The recorder held by the engine: the render thread fills it after every block, the
// main thread drains it to a WAV file.
//
// Stand-in: an idle recorder that never records; the ring buffer, the WAV writing and
// the automatic recording arrive with the application's recorder.
class CIWaveRecorder {
public:
    CIWaveRecorder() = default;

    // Render thread, after every block; never blocks, never allocates.
    void putSamples(float* left, float* right, unsigned int frames, double ppq, bool);
    // Main thread.
    void writeSamples() {}
    int stop();
    const char* statusText() const { return "00:00"; }

    bool m_bRecording = false;
    bool m_bActive = false;
    bool autoFinished = false;
    uint64_t m_iFramesSeen = 0; // frames handed over while recording
};
