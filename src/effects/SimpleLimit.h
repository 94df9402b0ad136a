#pragma once

namespace chunkware_simple {

// Look-ahead peak limiter (one per voice behind each filter, and on the amplifier).
//
// Stand-in: keeps its settings; the limiting itself arrives with the peak limiter.
class SimpleLimit {
public:
    virtual ~SimpleLimit() = default;
    // Main thread.
    virtual void setThresh(double dB) { threshdB_ = dB; }
    virtual void setAttack(double ms) { attackMs_ = ms; }
    virtual void setRelease(double ms) { releaseMs_ = ms; }
    virtual void initRuntime() {}

    double threshdB_ = 0.0;
    double attackMs_ = 1.0;
    double releaseMs_ = 10.0;
};

} // namespace chunkware_simple
