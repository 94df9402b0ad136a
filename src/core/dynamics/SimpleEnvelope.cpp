/*
 * Turns a time constant and a sample rate into a one-pole envelope coefficient, recomputed after
 * every accepted change of either.
 */
#include "core/dynamics/SimpleEnvelope.h"

#include <cmath>

namespace chunkware_simple {

EnvelopeDetector::EnvelopeDetector(double ms, double sampleRate)
    : sampleRate_(sampleRate > 0.0 ? sampleRate : 44100.0), ms_(ms > 0.0 ? ms : 1.0) {
    EnvelopeDetector::setCoef();
}

bool EnvelopeDetector::setTc(double ms) {
    // The negated comparison refuses NaN too, which ms <= 0.0 would let through.
    if (!(ms > 0.0)) {
        failedCheck_ = "ms > 0.0";
        return false;
    }
    ms_ = ms;
    setCoef();
    return true;
}

bool EnvelopeDetector::setSampleRate(double sampleRate) {
    if (!(sampleRate > 0.0)) {
        failedCheck_ = "sampleRate > 0.0";
        return false;
    }
    sampleRate_ = sampleRate;
    setCoef();
    return true;
}

void EnvelopeDetector::setCoef() {
    // For 1 ms at 44100 Hz this is exp(-1000 / 44100), about 0.978.
    coef_ = std::exp(-1000.0 / (ms_ * sampleRate_));
}

} // namespace chunkware_simple
