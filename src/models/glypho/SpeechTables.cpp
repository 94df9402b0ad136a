#include "models/glypho/SpeechTables.h"

namespace glypho {

namespace {

// Compile-time sine (range-reduced Taylor series); the tables below are computed from it, so the
// binary holds no hand-typed curves.
constexpr double kPiD = 3.14159265358979323846;
constexpr double SineD(double x) {
    while (x > kPiD) x -= 2.0 * kPiD;
    while (x < -kPiD) x += 2.0 * kPiD;
    double term = x, sum = x;
    for (int n = 1; n < 12; ++n) {
        term *= -x * x / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
constexpr double ArcsineD(double y) {
    double lo = -kPiD / 2.0, hi = kPiD / 2.0;
    for (int i = 0; i < 64; ++i) {
        const double mid = 0.5 * (lo + hi);
        (SineD(mid) < y ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}
constexpr long RoundD(double x) {
    return x >= 0.0 ? static_cast<long>(x + 0.5) : -static_cast<long>(-x + 0.5);
}

// Reflection coefficients near +-1 move the formants most, so the steps are even in arcsine:
// fine near the ends, coarse in the middle.
template <typename T, std::size_t N>
constexpr std::array<T, N> ArcsineSteps(double first, double last, double unit) {
    std::array<T, N> table{};
    const double a = ArcsineD(first / unit), b = ArcsineD(last / unit);
    for (std::size_t i = 0; i < N; ++i) {
        const double angle = a + (b - a) * static_cast<double>(i) / static_cast<double>(N - 1);
        table[i] = static_cast<T>(RoundD(SineD(angle) * unit));
    }
    table[0] = static_cast<T>(first);
    table[N - 1] = static_cast<T>(last);
    return table;
}

// A glottal flow derivative: a rising lobe to 127 over the first 40 % of the pulse (the opening
// glottis), then a shallower negative lobe down to -73 (the closing) that returns to 0.
constexpr std::array<int8_t, kExcitationPulseSize> MakeExcitationPulse() {
    std::array<int8_t, kExcitationPulseSize> pulse{};
    constexpr double kOpening = 0.4;
    for (int i = 0; i < kExcitationPulseSize; ++i) {
        const double x = static_cast<double>(i) / kExcitationPulseSize;
        const double v = x < kOpening ? 127.0 * SineD(kPiD * x / kOpening)
                                      : -73.0 * SineD(kPiD * (x - kOpening) / (1.0 - kOpening));
        pulse[i] = static_cast<int8_t>(RoundD(v));
    }
    return pulse;
}

// The int8 coefficient tables: k2..k6 with 16 steps, k7..k9 with 8 (the rest of their row unused).
constexpr std::array<std::array<int8_t, 16>, 8> MakeHigherCoefficientTables() {
    // Ranges that cover what our encoder's formant frames need (the higher coefficients of a
    // four-formant tract vary little, so their steps are fine).
    constexpr double kRange[8][2] = {{-112, 104}, {-96, 112}, {-72, 88}, {-48, 104},
                                     {-48, 72},   {-56, 40},  {-72, 24}, {-24, 64}};
    std::array<std::array<int8_t, 16>, 8> tables{};
    for (int i = 0; i < 5; ++i) tables[i] = ArcsineSteps<int8_t, 16>(kRange[i][0], kRange[i][1], 128.0);
    for (int i = 5; i < 8; ++i) {
        const auto steps = ArcsineSteps<int8_t, 8>(kRange[i][0], kRange[i][1], 128.0);
        for (int j = 0; j < 8; ++j) tables[i][j] = steps[j];
    }
    return tables;
}

} // namespace

constexpr std::array<int8_t, kExcitationPulseSize> kPulse = MakeExcitationPulse();
static_assert(kPulse[0] == 0 && kPulse[kExcitationPulseSize * 2 / 10] == 127 &&
              kPulse[kExcitationPulseSize * 7 / 10] == -73);
const std::array<int8_t, kExcitationPulseSize> lut_lpc_excitation_pulse = kPulse;

const std::array<uint8_t, 16> energy_lut_ = {0, 2, 3, 4, 5, 7, 10, 15, 20, 32, 41, 57, 81, 114, 161, 255};

const std::array<uint8_t, 64> period_lut_ = {
    0,  16, 17, 18, 19, 20, 21, 22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34, 35, 36,
    37, 38, 39, 40, 41, 42, 43, 45,  47,  49,  51,  53,  54,  57,  59,  61,  63,  66,  69,  71, 73, 77,
    79, 81, 85, 87, 92, 95, 99, 102, 106, 110, 115, 119, 123, 128, 133, 138, 143, 149, 154, 160};

const std::array<int16_t, 32> k0_lut_ = ArcsineSteps<int16_t, 32>(-32064.0, 27968.0, 32768.0);
const std::array<int16_t, 32> k1_lut_ = ArcsineSteps<int16_t, 32>(-20992.0, 32384.0, 32768.0);
const std::array<std::array<int8_t, 16>, 8> k_lut_ = MakeHigherCoefficientTables();

} // namespace glypho
