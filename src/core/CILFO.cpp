/*
 * Runs a low-frequency oscillator at two rates: a control tick advances the phase and computes a
 * target, and the per-sample tick() glides toward it. The rate setting reaches the phase through
 * setValue() and setFreq(), which leave a step for the next control tick. Until one of them has
 * run, that step is 0 and the phase stands still.
 */
#include "core/CILFO.h"

#include <cmath>
#include <cstdio>

#include "core/ParamId.h"
#include "core/Rates.h"
#include "core/dsp/CFastMath.h"
#include "core/CUFile.h"

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kHalfPi = 1.57079632679490f;
constexpr float kMaxStep = 0.5f; // rad per control tick

// The fast cosine is valid on -pi/2..5pi/2; the phase runs on -pi..pi.
float cosOfPhase(float phase) {
    // A phase of -3 lies left of the valid range and becomes about 3.28, one full turn on, with
    // the same cosine.
    return CFastMath::fastCos(phase < -kHalfPi ? phase + kTwoPi : phase);
}
} // namespace

CILFO::CILFO() {
    iparam[0] = 0.5f;
}

void CILFO::setFreq(float hz) {
    if (!std::isfinite(hz) || hz < 0.0f) hz = 0.0f;
    m_frequency = hz;
    const float step = hz * kTwoPi / MODRATE;
    // The cap touches the step alone; m_frequency keeps the requested rate, which getValueText()
    // shows.
    dp = step < kMaxStep ? step : kMaxStep;
}

void CILFO::advancePhase() {
    p += dp;
    // One subtraction is enough, because a step is at most 0.5 rad.
    if (p > kPi) p -= kTwoPi;
}

void CILFO::modtick(float scale, float centre, float depth) {
    advancePhase();
    switch (m_waveform) {
    case kCosine:
        raw_output = cosOfPhase(p);
        break;
    case kTriangle: {
        // Rising from 0 at -pi to +1 at -pi/2, back to 0 at 0, down to -1 at pi/2.
        float g;
        // Each half folds at its middle: p = -pi/4 gives 1.5, folded to 0.5; p = 3pi/4 does the
        // same and is then negated.
        if (p < 0.0f) {
            g = (p + kPi) / kHalfPi;
            if (g > 1.0f) g = 2.0f - g;
        } else {
            g = p / kHalfPi;
            if (g > 1.0f) g = 2.0f - g;
            g = -g;
        }
        raw_output = g;
        break;
    }
    default:
        raw_output = 0.0f;
        break;
    }
    output = scale * (centre + centre * depth * raw_output);
    output_D = (output - output_II) / 32.0f;
}

void CILFO::modtick2(float low, float high) {
    advancePhase();
    raw_output = cosOfPhase(p);
    output = low + (high - low) * 0.5f * (raw_output + 1.0f);
    output_D = (output - output_II) / 32.0f;
}

float CILFO::tick() {
    // After 200 samples about 37 % of the distance to an unchanged target is left.
    output_II = static_cast<float>(output_II + (static_cast<double>(output) - output_II) * 0.005);
    return output_II;
}

int CILFO::setValue(int id, float value) {
    if (zoma::paramIndex(id) != 0) return 0;
    if (!std::isfinite(value)) value = 0.5f;
    iparam[0] = value;
    // Settings 0, 0.5 and 1 give 0.01, 1 and 100 Hz. The range is not enforced here; load() clamps
    // before it calls.
    setFreq(std::pow(10.0f, 4.0f * value) * 0.01f);
    return 0;
}

float CILFO::getValue(int id) {
    return iparam[zoma::paramIndex(id)];
}

const char* CILFO::getValueText(int id) {
    sValueText[0] = 0;
    if (zoma::paramIndex(id) == 0)
        std::snprintf(sValueText, kTextSize, "%-8.2f Hz", static_cast<float>(m_frequency));
    return sValueText;
}

const char* CILFO::getLabelText(int id) {
    return zoma::paramIndex(id) == 0 ? "Rate" : "";
}

int CILFO::save(CUFile* stream) {
    stream->writeItem("LFO ");
    stream->writeFloat(iparam[0]);
    return 1;
}

int CILFO::load(CUFile* stream) {
    stream->readItem();
    // On a mismatch the tag stays pending, so another loader can still test it.
    if (!stream->isItem("LFO ")) return 0;
    stream->takeItem();
    const float v = stream->readFloat();
    // A rate from a file is held to the parameter's range.
    setValue(0, std::isfinite(v) ? (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) : 0.5f);
    return 1;
}
