#include "core/dsp/filters/FO_HPF.h"

#include <cmath>
#include <numbers>

using zoma::filters::clampFinite;

void FO_HPF::setCutoff(float freq, float sampleRate) noexcept {
    if (!std::isfinite(freq) || !std::isfinite(sampleRate) || !(sampleRate > 0.0f)) return;
    // At 0 Hz the pole would sit on the unit circle; at 3/4 of the rate 1 + sin w reaches 0.
    const double f = clampFinite(double(freq), 1e-5 * double(sampleRate), 0.49 * double(sampleRate));
    const double w = 2.0 * std::numbers::pi * f / double(sampleRate);
    const double x = std::cos(w) / (1.0 + std::sin(w));
    m_coeffs.a0 = float((1.0 + x) / 2.0);
    m_coeffs.a1 = -m_coeffs.a0;
    m_coeffs.a2 = 0.0f;
    m_coeffs.b1 = float(-x);
    m_coeffs.b2 = 0.0f;
    m_coeffs.c0 = 1.0f;
    m_coeffs.d0 = 0.0f;
}
