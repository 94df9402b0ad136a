#pragma once

// The last 32 MIDI clock intervals (microseconds) and the tempo estimate the dispatcher reads:
// the mean of the intervals within 10 % of their median, so a lone late or early clock does not
// move the tempo.
//
// Threads: put on the thread that parses one source; getMedian/getMean on the same thread.

class CCircularBuffer {
public:
    static constexpr int kSize = 32;

    virtual ~CCircularBuffer() = default;

    void put(float value);
    // The last value put while fewer than 32 were put; else the lower middle of the sorted ring.
    float getMedian() const;
    // The last value put while fewer than 32 were put; else the mean of the entries within 10 %
    // of the median (1.0 when fewer than two are).
    float getMean() const;

    float m_queue[kSize] = {};
    int writePtr = 0;
    int maxentries = 0; // not used
    int numentries = 0; // values ever put, capped so it cannot overflow
};
