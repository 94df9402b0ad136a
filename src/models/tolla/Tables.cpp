/*
 * Fills the lookup tables from formulas during static initialisation, computing in double and
 * rounding each entry to float. Four tables take one rule per index, while the FM ratios are built
 * as a sorted list and copied. Static initialisers in other source files can't rely on these
 * tables being filled yet.
 */
#include "models/tolla/Tables.h"

#include <cmath>
#include <vector>

namespace tolla {

namespace {

constexpr double kPi = 3.14159265358979323846;

template <std::size_t N, typename F> std::array<float, N> make(F rule) {
    std::array<float, N> t{};
    for (std::size_t i = 0; i < N; ++i) t[i] = static_cast<float>(rule(static_cast<double>(i)));
    return t;
}

// Rises from -0.0625 to 0 at g = 0.25, stays at 0 up to 0.3, grows exponentially to about 1 at
// 0.9, then follows a cosine to 2. The last two entries are both 2.
double stiffness(double i) {
    if (i >= 255.0) return 2.0;
    const double g = i / 256.0;
    if (g < 0.25) return -(0.25 - g) / 4.0;
    if (g < 0.3) return 0.0;
    if (g < 0.9) return 0.01 * std::pow(10.0, 2.005 * (g - 0.3) / 0.6) - 0.01;
    const double x = (g - 0.9) / 0.1;
    return 1.5 - std::cos(kPi * x * x) / 2.0;
}

std::array<float, 129> fmQuantizer() {
    const double cent16 = std::pow(2.0, 16.0 / 1200.0);
    const double ratios[] = {0.5,
                             0.5 * cent16,
                             std::sqrt(2.0) / 2.0,
                             kPi / 4.0,
                             1.0,
                             cent16,
                             std::sqrt(2.0),
                             kPi / 2.0,
                             7.0 / 4.0,
                             2.0,
                             2.0 * cent16,
                             9.0 / 4.0,
                             11.0 / 4.0,
                             2.0 * std::sqrt(2.0),
                             3.0,
                             kPi,
                             2.0 * std::sqrt(3.0),
                             4.0,
                             3.0 * std::sqrt(2.0),
                             3.0 * kPi / 2.0,
                             5.0,
                             4.0 * std::sqrt(2.0),
                             8.0};
    std::vector<double> v;
    // Three equal entries make a plateau. The 23 ratios give 69 entries and must ascend, since the
    // gap search expects a sorted list.
    for (double r : ratios)
        for (int k = 0; k < 3; ++k) v.push_back(12.0 * std::log2(r));
    // Fill the widest gaps first, so the knob spends its travel between distant ratios evenly.
    while (v.size() < 128) {
        std::size_t widest = 0;
        double gap = -1.0;
        for (std::size_t i = 0; i + 1 < v.size(); ++i)
            if (v[i + 1] - v[i] > gap) {
                // Zero gaps inside a plateau lose to wider ones, so plateaus stay whole. The first
                // value added is 33, midway between 30 and 36.
                gap = v[i + 1] - v[i];
                widest = i;
            }
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(widest) + 1, (v[widest] + v[widest + 1]) / 2.0);
    }
    std::array<float, 129> t{};
    for (std::size_t i = 0; i < 128; ++i) t[i] = static_cast<float>(v[i]);
    // Gives interpolation from entry 127 a right-hand neighbour.
    t[128] = t[127];
    return t;
}

} // namespace

const std::array<float, 5121> lut_sine =
    make<5121>([](double i) { return std::sin(2.0 * kPi * i / 4096.0); });
const std::array<float, 257> lut_4_decades =
    make<257>([](double i) { return std::pow(10.0, 4.0 * i / 256.0); });
// Falls from 0.25 at i = 0 to about 0.148 at i = 12.
const std::array<float, 257> lut_svf_shift =
    make<257>([](double i) { return std::atan(std::pow(2.0, -i / 12.0)) / kPi; });
const std::array<float, 257> lut_stiffness = make<257>(stiffness);
const std::array<float, 129> lut_fm_frequency_quantizer = fmQuantizer();

} // namespace tolla
