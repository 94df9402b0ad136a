#include "core/dsp/filters/CIIR2Order.h"

#include <cmath>
#include <numbers>

using zoma::filters::clampFinite;

namespace {
// Largest pole radius: keeps the linear part of the section strictly stable.
constexpr double kMaxRadius = 0.99999;
// Limits of the notch's tangent argument (radians).
constexpr double kMinNotchArg = 1e-6;
constexpr double kMaxNotchArg = 1.5;
} // namespace

void CIIR2Order::setPole(float gain, float angle, float radius, bool immediate) noexcept {
    if (!std::isfinite(gain) || !std::isfinite(angle) || !std::isfinite(radius)) return;
    const double r = clampFinite(double(radius), 0.0, kMaxRadius);
    const double gn = clampFinite(double(gain), -1e6, 1e6);
    glideTo(2.0 * r * std::cos(double(angle)), r * r, 1.0, 0.0, -r, gn * (1.0 - 0.98 * r * r), immediate);
}

void CIIR2Order::setNotch(float, float angle, float width, bool immediate) noexcept {
    if (!std::isfinite(angle) || !std::isfinite(width)) return;
    if (width >= 0.999f) {
        glideTo(0.0, 0.0, 1.0, 0.0, 0.0, m_tg, immediate);
        return;
    }
    // The tangent's argument is kept short of its pole at pi/2 (a width below 0 or an angle near
    // pi would pass it) and above 0 (where the poles would sit on the unit circle).
    const double w = clampFinite(double(width), 0.0, 0.999);
    const double A = clampFinite(double(angle), 0.0, std::numbers::pi);
    const double t =
        std::tan(clampFinite(A * std::numbers::pi / 2.0 * (1.0 - w), kMinNotchArg, kMaxNotchArg));
    const double c = 1.0 / (1.0 + t);
    const double cs = std::cos(A);
    glideTo(-2.0 * c * cs, (1.0 - t) * c, c, -2.0 * c * cs, c, m_tg, immediate);
}

void CIIR2Order::glideTo(double ta1, double ta2, double tb0, double tb1, double tb2, double tg,
                         bool immediate) noexcept {
    m_ta1 = ta1;
    m_ta2 = ta2;
    m_tb0 = tb0;
    m_tb1 = tb1;
    m_tb2 = tb2;
    m_tg = tg;
    // A setting equal to the current one (the usual case: a block's setting repeats) lands at once.
    const bool same = ta1 == a1 && ta2 == a2 && tb0 == b0 && tb1 == b1 && tb2 == b2 && tg == g;
    if (immediate || same) {
        m_glideLeft = 0;
        landGlide();
        return;
    }
    da1 = (ta1 - a1) * m_glide;
    da2 = (ta2 - a2) * m_glide;
    db0 = (tb0 - b0) * m_glide;
    db1 = (tb1 - b1) * m_glide;
    db2 = (tb2 - b2) * m_glide;
    dg = (tg - g) * m_glide;
    m_glideLeft = kGlideTicks;
    m_neutral = false;
}

void CIIR2Order::landGlide() noexcept {
    a1 = m_ta1;
    a2 = m_ta2;
    b0 = m_tb0;
    b1 = m_tb1;
    b2 = m_tb2;
    g = m_tg;
    da1 = da2 = db0 = db1 = db2 = dg = 0.0;
    m_neutral = a1 == 0.0 && a2 == 0.0 && b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && g == 1.0;
}
