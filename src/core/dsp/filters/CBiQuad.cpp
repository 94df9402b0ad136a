#include "core/dsp/filters/CBiQuad.h"

#include <algorithm>
#include <numbers>

namespace {
// Closest a corner may come to 0 Hz or to Nyquist, as a fraction of the rate: below this the
// float coefficients can no longer tell the poles from the unit circle.
constexpr double kMinRelativeFreq = 1e-4;
// Bandwidth limits in octaves: 0 would put the poles on the unit circle (an oscillator).
constexpr double kMinBandwidth = 1e-3;
constexpr double kMaxBandwidth = 16.0;
// Gain limits in dB: beyond these A overflows in the shelf formulas.
constexpr double kMaxGainDb = 120.0;
// Largest pole radius we let through after rounding to float.
constexpr float kMaxPoleNorm = 0.999999f;
} // namespace

void CBiQuad::SetFilter(int type, float dBgain, float freq, float srate, float bandwidth) {
    if (type < kLowPass || type > kHighShelf) return;
    if (!std::isfinite(dBgain) || !std::isfinite(freq) || !std::isfinite(srate) ||
        !std::isfinite(bandwidth) || !(srate > 0.0f))
        return;

    const double rate = srate;
    const double f = std::clamp(double(freq), kMinRelativeFreq * rate, (0.5 - kMinRelativeFreq) * rate);
    const double bw = std::clamp(double(bandwidth), kMinBandwidth, kMaxBandwidth);
    const double dB = std::clamp(double(dBgain), -kMaxGainDb, kMaxGainDb);

    const double A = std::pow(10.0, dB / 40.0);
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double sn = std::sin(w);
    const double cs = std::cos(w);
    const double alpha = sn * std::sinh(std::numbers::ln2 / 2.0 * bw * w / sn);
    const double beta = std::sqrt(2.0 * A); // 2 sqrt(A) alpha of the shelves becomes beta * sin w

    double b0, b1, b2, a0, a1, a2;
    switch (type) {
    case kLowPass:
        b0 = (1.0 - cs) / 2.0;
        b1 = 1.0 - cs;
        b2 = (1.0 - cs) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha;
        break;
    case kHighPass:
        b0 = (1.0 + cs) / 2.0;
        b1 = -(1.0 + cs);
        b2 = (1.0 + cs) / 2.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha;
        break;
    case kBandPass: // 0 dB peak gain
        b0 = alpha;
        b1 = 0.0;
        b2 = -alpha;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha;
        break;
    case kNotch:
        b0 = 1.0;
        b1 = -2.0 * cs;
        b2 = 1.0;
        a0 = 1.0 + alpha;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha;
        break;
    case kPeaking:
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cs;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a1 = -2.0 * cs;
        a2 = 1.0 - alpha / A;
        break;
    case kLowShelf:
        b0 = A * ((A + 1.0) - (A - 1.0) * cs + beta * sn);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs);
        b2 = A * ((A + 1.0) - (A - 1.0) * cs - beta * sn);
        a0 = (A + 1.0) + (A - 1.0) * cs + beta * sn;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs);
        a2 = (A + 1.0) + (A - 1.0) * cs - beta * sn;
        break;
    default: // kHighShelf
        b0 = A * ((A + 1.0) + (A - 1.0) * cs + beta * sn);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs);
        b2 = A * ((A + 1.0) + (A - 1.0) * cs - beta * sn);
        a0 = (A + 1.0) - (A - 1.0) * cs + beta * sn;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cs);
        a2 = (A + 1.0) - (A - 1.0) * cs - beta * sn;
        break;
    }

    // Keep the rounded poles strictly inside the unit circle (stability triangle with a margin).
    float fa2 = float(a2 / a0);
    fa2 = std::clamp(fa2, -kMaxPoleNorm, kMaxPoleNorm);
    const float a1Limit = std::nextafter(1.0f + fa2, 0.0f);
    const float fa1 = std::clamp(float(a1 / a0), -a1Limit, a1Limit);

    gain = float(A);
    m_a0 = float(b0 / a0);
    m_a1 = float(b1 / a0);
    m_a2 = float(b2 / a0);
    m_a3 = fa1;
    m_a4 = fa2;
    coeffTransfer[0] = m_a0;
    coeffTransfer[1] = m_a1;
    coeffTransfer[2] = m_a2;
    coeffTransfer[3] = m_a3;
    coeffTransfer[4] = m_a4;
    m_srate = srate;
}

void CBiQuad::CopyParamFrom(const CBiQuad* other) noexcept {
    if (!other) return;
    gain = other->gain;
    m_a0 = other->m_a0;
    m_a1 = other->m_a1;
    m_a2 = other->m_a2;
    m_a3 = other->m_a3;
    m_a4 = other->m_a4;
}
