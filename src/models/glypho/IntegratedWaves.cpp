// The 192 built-in integrated waves, made here from first principles.
//
// Each wave is a single cycle described by its first 32 harmonics: either drawn directly as a
// spectrum (formant and cluster waves) or measured from a plainly drawn shape by a Fourier sum
// (the shape's harmonics above 32 are dropped and the rest softened by Lanczos factors, so the
// cycle is band-limited with little ringing). The cycle is sampled at 128 points without its mean,
// scaled to a peak of 1, integrated by a running sum and stored at 1024 units per unit of the
// wave, centred and, where a wave's integral would not fit 16 bits, scaled down just enough. Four
// guard samples repeat the start of the (periodic) integral. Each bank is an 8 x 8 grid; a row is
// one family of shapes swept by one control, and its eight waves are sorted by spectral centroid,
// dull to bright.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

#include "models/glypho/Tables.h"

namespace glypho {

namespace {

constexpr int kHarmonics = 32;
constexpr int kPoints = 128;
constexpr int kDrawPoints = 2048;
constexpr double kTwoPi = 6.283185307179586476925;

// cos and sin of 2 pi n / 2048: every angle the Fourier sums below need.
struct Rotations {
    double cosine[kDrawPoints], sine[kDrawPoints];
    Rotations() {
        for (int n = 0; n < kDrawPoints; ++n) {
            cosine[n] = std::cos(kTwoPi * n / kDrawPoints);
            sine[n] = std::sin(kTwoPi * n / kDrawPoints);
        }
    }
};
const Rotations& rotations() {
    static const Rotations r;
    return r;
}

struct Spectrum {
    double cosine[kHarmonics + 1] = {};
    double sine[kHarmonics + 1] = {};
};

// The harmonics 1..32 of a shape drawn over one cycle (x in 0..1).
Spectrum measure(const std::function<double(double)>& shape) {
    const Rotations& rot = rotations();
    double drawn[kDrawPoints];
    for (int n = 0; n < kDrawPoints; ++n) drawn[n] = shape(static_cast<double>(n) / kDrawPoints);
    Spectrum s;
    for (int k = 1; k <= kHarmonics; ++k) {
        double c = 0.0, q = 0.0;
        for (int n = 0; n < kDrawPoints; ++n) {
            const int a = (k * n) % kDrawPoints;
            c += drawn[n] * rot.cosine[a];
            q += drawn[n] * rot.sine[a];
        }
        // Lanczos sigma factor: softens the cut at the 32nd harmonic.
        const double x = 3.14159265358979323846 * k / (kHarmonics + 1);
        const double sigma = std::sin(x) / x;
        s.cosine[k] = 2.0 * c / kDrawPoints * sigma;
        s.sine[k] = 2.0 * q / kDrawPoints * sigma;
    }
    return s;
}

double centroid(const Spectrum& s) {
    double weighted = 0.0, total = 0.0;
    for (int k = 1; k <= kHarmonics; ++k) {
        const double e = s.cosine[k] * s.cosine[k] + s.sine[k] * s.sine[k];
        weighted += k * e;
        total += e;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

double frac(double x) {
    return x - std::floor(x);
}
double saw(double x) {
    return 1.0 - 2.0 * frac(x);
}
double square(double x, double pw) {
    return frac(x) < pw ? 1.0 : -1.0;
}

// One family of shapes: the wave of a row at sweep position b (0..1).
using Family = std::function<Spectrum(double b)>;

Family drawn(std::function<double(double, double)> shape) {
    return [shape](double b) { return measure([&](double x) { return shape(x, b); }); };
}

// A spectrum drawn directly: amplitude of harmonic k at sweep b, all in sine phase.
Family drawnSpectrum(std::function<double(int, double)> amplitude) {
    return [amplitude](double b) {
        Spectrum s;
        for (int k = 1; k <= kHarmonics; ++k) s.sine[k] = amplitude(k, b);
        return s;
    };
}

// Formant waves: a spectrum falling as 1 / sqrt(k) with two resonances that glide from one vowel
// to another along the row (formant frequencies in harmonics of a 110 Hz voice).
Family vowelGlide(double f1a, double f2a, double f1b, double f2b) {
    return drawnSpectrum([=](int k, double b) {
        const double f1 = (f1a + (f1b - f1a) * b) / 110.0, f2 = (f2a + (f2b - f2a) * b) / 110.0;
        const double w = 1.2 + 1.5 * b;
        const double r1 = std::exp(-std::pow((k - f1) / w, 2.0));
        const double r2 = 0.7 * std::exp(-std::pow((k - f2) / (1.5 * w), 2.0));
        return (r1 + r2 + 0.04) / std::sqrt(static_cast<double>(k)) * (k % 2 ? 1.0 : -1.0);
    });
}

std::array<Family, 24> families() {
    return {
        // Bank 0: analogue shapes.
        drawn([](double x, double b) {
            const double drive = 0.5 + 12.0 * b * b;
            return std::tanh(drive * std::sin(kTwoPi * x)) / std::tanh(drive);
        }),
        drawn([](double x, double b) {
            const double peak = 0.5 - 0.49 * b;
            return x < peak ? -1.0 + 2.0 * x / peak : 1.0 - 2.0 * (x - peak) / (1.0 - peak);
        }),
        drawn([](double x, double b) { return (1.0 - b) * saw(x) + b * square(x, 0.5); }),
        drawn([](double x, double b) { return square(x, 0.5 - 0.44 * b); }),
        [](double b) {
            Spectrum s = measure([](double x) { return saw(x); });
            const double cutoff = 1.5 + 20.0 * b * b;
            for (int k = 1; k <= kHarmonics; ++k) s.sine[k] /= 1.0 + std::pow(k / cutoff, 4.0);
            return s;
        },
        drawn([](double x, double b) {
            return saw(x) + 0.8 * (1.0 - x) * (1.0 - x) * std::sin(kTwoPi * (2.0 + 12.0 * b) * x);
        }),
        drawn([](double x, double b) { return saw(x * (1.0 + 3.0 * b)); }),
        drawn([](double x, double b) { return std::sin(kTwoPi * x * (1.0 + 5.0 * b)) * (1.0 - x); }),
        // Bank 1: voices, each row gliding between two vowels.
        vowelGlide(730, 1090, 530, 1840), // a to e
        vowelGlide(530, 1840, 270, 2290), // e to i
        vowelGlide(570, 840, 300, 870),   // o to u
        vowelGlide(300, 870, 730, 1090),  // u to a
        vowelGlide(660, 1720, 520, 1190), // ae to uh
        vowelGlide(490, 1350, 270, 2290), // er to i
        vowelGlide(270, 2290, 570, 840),  // i to o
        vowelGlide(520, 1190, 660, 1720), // uh to ae
        // Bank 2: digital shapes.
        drawn([](double x, double b) { return std::sin(kTwoPi * x + 5.0 * b * std::sin(kTwoPi * x)); }),
        drawn([](double x, double b) { return std::sin(kTwoPi * x + 3.0 * b * std::sin(2.0 * kTwoPi * x)); }),
        drawn([](double x, double b) { return std::sin(kTwoPi * x + 2.5 * b * std::sin(3.0 * kTwoPi * x)); }),
        drawn([](double x, double b) {
            const double levels = 12.0 - 10.0 * b;
            return std::round(std::sin(kTwoPi * x) * levels) / levels;
        }),
        drawn(
            [](double x, double b) { return std::sin(1.5707963 * (1.0 + 5.0 * b) * std::sin(kTwoPi * x)); }),
        drawn([](double x, double b) { return std::cos(kTwoPi * (1.0 + 7.0 * b) * x) * (1.0 - x); }),
        drawnSpectrum([](int k, double b) {
            const double centre = 2.0 + 24.0 * b;
            return std::exp(-std::pow((k - centre) / 2.0, 2.0)) + (k == 1 ? 0.3 : 0.0);
        }),
        drawnSpectrum([](int k, double b) {
            // A fixed scatter of levels (a small linear congruential sequence) under a tilt.
            uint32_t state = 12345u + 7919u * static_cast<uint32_t>(k);
            state = state * 1664525u + 1013904223u;
            const double scatter = 0.3 + 0.7 * (state >> 8) / 16777216.0;
            return scatter * std::pow(static_cast<double>(k), -2.0 + 1.6 * b);
        }),
    };
}

// One wave: 128 points of the cycle, integrated, into 132 stored samples.
void store(const Spectrum& s, int16_t* out) {
    const Rotations& rot = rotations();
    double wave[kPoints];
    double peak = 0.0;
    for (int n = 0; n < kPoints; ++n) {
        double v = 0.0;
        for (int k = 1; k <= kHarmonics; ++k) {
            const int a = (k * n * (kDrawPoints / kPoints)) % kDrawPoints;
            v += s.cosine[k] * rot.cosine[a] + s.sine[k] * rot.sine[a];
        }
        wave[n] = v;
        peak = std::max(peak, std::fabs(v));
    }
    double integral[kPoints];
    double sum = 0.0, mean = 0.0;
    for (int n = 0; n < kPoints; ++n) {
        integral[n] = sum;
        sum += peak > 0.0 ? wave[n] / peak : 0.0;
    }
    for (double v : integral) mean += v / kPoints;
    double extent = 0.0;
    for (double& v : integral) {
        v -= mean;
        extent = std::max(extent, std::fabs(v));
    }
    const double scale = extent > 0.0 ? std::min<double>(kIntegratedWaveScale, 32700.0 / extent) : 0.0;
    for (int n = 0; n < kIntegratedWaveSize; ++n)
        out[n] = static_cast<int16_t>(std::lround(integral[n % kPoints] * scale));
}

std::array<int16_t, kNumIntegratedWaves * kIntegratedWaveSize> integratedWaves() {
    std::array<int16_t, kNumIntegratedWaves * kIntegratedWaveSize> table{};
    const std::array<Family, 24> rows = families();
    for (int row = 0; row < 24; ++row) {
        std::array<Spectrum, 8> waves;
        for (int column = 0; column < 8; ++column) waves[column] = rows[row](column / 7.0);
        std::stable_sort(waves.begin(), waves.end(),
                         [](const Spectrum& a, const Spectrum& b) { return centroid(a) < centroid(b); });
        // Row r of bank r / 8 holds waves 8 r .. 8 r + 7 of the whole table.
        for (int column = 0; column < 8; ++column)
            store(waves[column], table.data() + kIntegratedWaveSize * (8 * row + column));
    }
    return table;
}

} // namespace

const std::array<int16_t, kNumIntegratedWaves* kIntegratedWaveSize> wav_integrated_waves = integratedWaves();

} // namespace glypho
