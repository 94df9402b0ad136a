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
    sizeRings();
    return true;
}

void SimpleLimit::sizeRings() {
    uint32_t size = kMinRing;
    while (size <= peakHold_ && size < BUFFER_SIZE) size *= 2;
    const uint32_t mask = size - 1;
    if (mask == mask_) return;
    // The newest samples (those before cur_) move to where the new size reads them; older
    // ones that do not fit are dropped, and slots nothing was written to read as silence.
    const uint32_t keep = std::min(mask, mask_) + 1;
    float kept[2][BUFFER_SIZE];
    for (int c = 0; c < 2; ++c)
        for (uint32_t i = 1; i <= keep; ++i) kept[c][i - 1] = outBuffer_[c][(cur_ - i) & mask_];
    std::fill(&outBuffer_[0][0], &outBuffer_[0][0] + 2 * BUFFER_SIZE, 0.0f);
    const uint32_t cur = cur_ & mask;
    for (int c = 0; c < 2; ++c)
        for (uint32_t i = 1; i <= keep; ++i) outBuffer_[c][(cur - i) & mask] = kept[c][i - 1];
    mask_ = mask;
    cur_ = cur;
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
    std::fill(&outBuffer_[0][0], &outBuffer_[0][0] + 2 * BUFFER_SIZE, 0.0f);
}

void SimpleLimit::restart() noexcept {
    peakTimer_ = 0;
    maxPeak_ = thresh_;
    env_ = thresh_;
    cur_ = 0;
    // The next peakHold_ reads come from the slots just before index 0.
    for (uint32_t i = 1; i <= peakHold_; ++i) {
        const uint32_t slot = (0u - i) & mask_;
        outBuffer_[0][slot] = 0.0f;
        outBuffer_[1][slot] = 0.0f;
    }
}

} // namespace chunkware_simple
