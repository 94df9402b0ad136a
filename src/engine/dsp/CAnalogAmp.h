#pragma once

// The analogue output stage (one per part and one on the master output).
//
// Stand-in: passes audio through unchanged; the saturation and oversampling arrive
// with the analogue stage itself.
class CAnalogAmp {
public:
    virtual ~CAnalogAmp() = default;
    // Main thread.
    void init() { oversampling = false; }
    // Render thread: processes both channels of a block in place.
    void processBlock(float** io, unsigned frames) {
        (void)io;
        (void)frames;
    }

    bool oversampling = false;
};
