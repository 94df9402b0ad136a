// The GLYPHO curves whose values are given only at a few points: each is interpolated smoothly
// through those points (a monotone cubic where the curve only rises or falls, a Catmull-Rom cubic
// otherwise); curves with a closed form are computed from it.

#include "models/glypho/Tables.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace glypho {

namespace {

// Cubic Hermite interpolation through knots spaced `spacing` entries apart, written into out from
// entry 0 on ((knots - 1) x spacing + 1 entries). Monotone: Fritsch-Carlson tangents, so the curve
// never overshoots the knots; otherwise Catmull-Rom tangents.
void smoothThrough(const std::vector<double>& knots, int spacing, bool monotone, double* out) {
    const std::size_t n = knots.size();
    std::vector<double> slope(n - 1), tangent(n);
    for (std::size_t i = 0; i + 1 < n; ++i) slope[i] = knots[i + 1] - knots[i];
    tangent[0] = slope[0];
    tangent[n - 1] = slope[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i) tangent[i] = 0.5 * (slope[i - 1] + slope[i]);
    if (monotone) {
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (slope[i] == 0.0) {
                tangent[i] = tangent[i + 1] = 0.0;
                continue;
            }
            if (i > 0 && slope[i - 1] * slope[i] <= 0.0) tangent[i] = 0.0;
            const double a = tangent[i] / slope[i], b = tangent[i + 1] / slope[i];
            const double r = a * a + b * b;
            if (r > 9.0) {
                const double s = 3.0 / std::sqrt(r);
                tangent[i] = s * a * slope[i];
                tangent[i + 1] = s * b * slope[i];
            }
        }
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (int j = 0; j < spacing; ++j) {
            const double t = static_cast<double>(j) / spacing, t2 = t * t, t3 = t2 * t;
            out[i * spacing + j] = (2 * t3 - 3 * t2 + 1) * knots[i] + (t3 - 2 * t2 + t) * tangent[i] +
                                   (-2 * t3 + 3 * t2) * knots[i + 1] + (t3 - t2) * tangent[i + 1];
        }
    }
    out[(n - 1) * spacing] = knots[n - 1];
}

std::array<float, kFmQuantizerSize> fmQuantizer() {
    const std::vector<double> knots = {-12,    -11.84, -9.65, -6.73, -5.546, -4.182, -2.614, -0.523, 0.16,
                                       1.62,   4.54,   6.0,   7.818, 8.753,  9.688,  12.0,   12.16,  13.569,
                                       14.908, 17.513, 18.0,  19.02, 20.664, 22.132, 24.0,   25.02,  26.383,
                                       27.35,  28.397, 30.0,  32.25, 35.25,  36.0};
    double curve[129];
    smoothThrough(knots, 4, true, curve);
    std::array<float, kFmQuantizerSize> t{};
    for (int i = 0; i < 129; ++i) t[i] = static_cast<float>(curve[i]);
    // The top of the range is one plateau at three octaves.
    t[127] = t[128] = t[129] = 36.0f;
    return t;
}

// A folding curve from its values every 32 entries (index 0..512); the guard entries beyond 512
// continue with the last value.
std::array<float, kFoldSize> fold(const std::vector<double>& knots, bool monotone) {
    double curve[513];
    smoothThrough(knots, 32, monotone, curve);
    std::array<float, kFoldSize> t{};
    for (int i = 0; i < kFoldSize; ++i) t[i] = static_cast<float>(curve[i < 513 ? i : 512]);
    return t;
}

WaveshaperCurve curveThrough(const std::vector<double>& knots, bool monotone) {
    double curve[kWaveshaperSize];
    smoothThrough(knots, 32, monotone, curve);
    WaveshaperCurve t{};
    for (int i = 0; i < kWaveshaperSize; ++i)
        t[i] = static_cast<int16_t>(std::lround(std::fmax(-32767.0, std::fmin(32767.0, curve[i]))));
    return t;
}

template <typename F> WaveshaperCurve curveOf(F f) {
    WaveshaperCurve t{};
    for (int i = 0; i < kWaveshaperSize; ++i) {
        const double x = i / 128.0 - 1.0;
        t[i] = static_cast<int16_t>(std::lround(32767.0 * f(x)));
    }
    return t;
}

constexpr double kPiD = 3.14159265358979323846;

} // namespace

const std::array<float, kFmQuantizerSize> lut_fm_frequency_quantizer = fmQuantizer();

const std::array<float, kFoldSize> lut_fold =
    fold({-0.998, -0.963, -0.911, -0.826, -0.679, -0.456, -0.202, -0.034, 0.0, 0.034, 0.202, 0.456, 0.679,
          0.826, 0.911, 0.963, 0.998},
         true);
const std::array<float, kFoldSize> lut_fold_2 =
    fold({1.0, 0.969, 0.904, 0.656, -0.36, 0.589, -0.25, 0.258, 0.0, -0.258, 0.25, -0.589, 0.36, -0.656,
          -0.904, -0.969, -1.0},
         false);

// A steep rise through the middle between two flat shoulders at half scale.
const WaveshaperCurve lut_ws_inverse_tan =
    curveThrough({-32767, -17537, -16384, -15230, 0, 15230, 16384, 17537, 32767}, true);
// (2 / pi) asin of the signed square root of x: the form that meets all its given values.
const WaveshaperCurve lut_ws_inverse_sin = curveOf([](double x) {
    const double r = std::sqrt(std::fabs(x));
    return (2.0 / kPiD) * std::asin(x < 0 ? -r : r);
});
const WaveshaperCurve lut_ws_linear = curveOf([](double x) { return x; });
const WaveshaperCurve lut_ws_bump = curveThrough({0, -28018, -24861, -8990, 0, 8990, 24861, 28018, 0}, false);
// sin(1.5 pi x): one and a half periods, from +1 at x = -1 to -1 at x = 1.
const WaveshaperCurve lut_ws_double_bump = curveOf([](double x) { return std::sin(1.5 * kPiD * x); });

const int16_t* const waveshaper_curves[6] = {lut_ws_inverse_tan.data(), lut_ws_inverse_sin.data(),
                                             lut_ws_linear.data(),      lut_ws_bump.data(),
                                             lut_ws_double_bump.data(), lut_ws_double_bump.data()};

} // namespace glypho
