#include "core/dynamics/SimpleLimit.h"

#include <algorithm>

namespace chunkware_simple {

namespace {
// ln(10) / 20: dB to the exponent of a linear amplitude.
constexpr double kDbToExp = 0.11512925464970228;
} // namespace

void SimpleLimit::FastEnvelope::setCoef() {
    coef_ = std::pow(0.01, 1000.0 / (ms_ * sampleRate_));
}

SimpleLimit::SimpleLimit() {
    setAttack(1.0);
}

bool SimpleLimit::setThresh(double dB) {
    if (std::isnan(dB)) {
        failedCheck_ = "dB is a number";
        return false;
    }
    // Beyond this the linear threshold over- or underflows and the gain turns into a non-number.
    threshdB_ = std::clamp(dB, -kMaxThreshDb, kMaxThreshDb);
    thresh_ = std::exp(threshdB_ * kDbToExp);
    return true;
}

bool SimpleLimit::setAttack(double ms) {
    if (!(ms > 0.0)) {
        failedCheck_ = "ms > 0.0";
        return false;
    }
    // Checked before the conversion: an out-of-range double must never be cast to an integer.
    const double samp = ms * 0.001 * att_.getSampleRate();
    if (!(samp < double(BUFFER_SIZE))) {
        failedCheck_ = "samp < BUFFER_SIZE";
        return false;
    }
    peakHold_ = uint32_t(samp);
    att_.setTc(ms);
    return true;
}

bool SimpleLimit::setRelease(double ms) {
    if (!rel_.setTc(ms)) {
        failedCheck_ = rel_.failedCheck();
        return false;
    }
    return true;
}

bool SimpleLimit::setSampleRate(double sampleRate) {
    if (!(sampleRate > 0.0)) {
        failedCheck_ = "sampleRate > 0.0";
        return false;
    }
    att_.setSampleRate(sampleRate);
    rel_.setSampleRate(sampleRate);
    return true;
}

void SimpleLimit::initRuntime() {
    peakTimer_ = 0;
    maxPeak_ = thresh_;
    env_ = thresh_;
    cur_ = 0;
    std::fill(&outBuffer_[0][0], &outBuffer_[0][0] + 2 * BUFFER_SIZE, 0.0);
}

void SimpleLimit::restart() noexcept {
    peakTimer_ = 0;
    maxPeak_ = thresh_;
    env_ = thresh_;
    cur_ = 0;
    // The next peakHold_ reads come from the slots just before index 0.
    for (uint32_t i = 1; i <= peakHold_; ++i) {
        const uint32_t slot = (0u - i) & mask_;
        outBuffer_[0][slot] = 0.0;
        outBuffer_[1][slot] = 0.0;
    }
}

} // namespace chunkware_simple
