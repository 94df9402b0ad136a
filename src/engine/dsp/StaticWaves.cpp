/*
 * Builds the static oscillator waves by additive synthesis. staticWaveAmplitude gives the level of
 * a harmonic and phaseKind its phase; buildWave sets these as a spectrum, turns it into one cycle
 * with an inverse FFT, scales it and stores it as straight line segments. It repeats this per
 * level with that level's harmonic limit, and scales the levels independently. staticWaveTables
 * runs the whole build on its first call and hands out the same memory afterwards.
 */
#include "engine/dsp/StaticWaves.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "engine/dsp/CTLWaves.h"
#include "platform/Fft.h"

namespace zoma {
namespace {

enum { kSawtooth = 0, kParabolic = 1, kSquare = 2, kTriangle = 3, kSine = 4 };
// Every wave's index, named also where only its neighbours are computed with.
enum : int {
    // Some values stand for the first wave of a run: 5 to 16, 31 to 42, 43 to 54 and 55 to 63.
    // staticWaveAmplitude tells the waves of a run apart by their offset from it.
    kFormant1 = 5,
    kVocSource = 17,
    kVocFilter = 18,
    kVocalA = 19,
    kVocalE = 20,
    kVocalI = 21,
    kVocalO = 22,
    kVocalU = 23,
    kAdd3 = 24,
    kAdd5 = 25,
    kOctave = 26,
    kQuint = 27,
    kPrime1 = 28,
    kPrime2 = 29,
    kNoPrime = 30,
    kResoPulse1 = 31,
    kSlope1 = 43,
    kNegSlope1 = 55
};

// Trial division up to the square root is enough, since a larger factor would have a smaller
// partner; for harmonics up to 255 that means divisors up to 15.
bool isPrime(int h) {
    if (h < 2) return false;
    for (int d = 2; d * d <= h; ++d)
        if (h % d == 0) return false;
    return true;
}

struct Partial {
    int h;
    double a;
};

// The named harmonics of the voice waves; between them, up to `weakUpTo`, a faint floor that
// falls with the harmonic number so the spectrum has no holes.
struct VoiceRecipe {
    std::vector<Partial> named;
    int weakUpTo;
    double weakLevel;
};

// The recipes stand in enum order from kVocSource to kVocalU, because wave - 17 is the index. The
// caller must pass a wave in 17..23, which staticWaveAmplitude checks before it comes here.
const VoiceRecipe& voiceRecipe(int wave) {
    static const VoiceRecipe kRecipes[] = {
        // VOCSOURCE
        {{{1, 1.00}, {2, 0.25}, {3, 0.22}, {4, 0.18}, {5, 0.14}, {6, 0.11}}, 67, 0.09},
        // VOCFILTER
        {{{1, 1.00},
          {2, 0.45},
          {3, 0.32},
          {4, 0.16},
          {5, 0.20},
          {6, 0.63},
          {7, 0.50},
          {8, 0.25},
          {9, 0.14},
          {10, 0.11}},
         59,
         0.08},
        // VOCAL A
        {{{1, 0.50},
          {2, 0.30},
          {3, 0.25},
          {4, 0.25},
          {5, 0.30},
          {6, 0.40},
          {7, 0.70},
          {8, 1.00},
          {9, 0.25},
          {10, 0.20},
          {11, 0.50},
          {12, 0.15}},
         47,
         0.08},
        // VOCAL E
        {{{1, 0.61},
          {2, 0.61},
          {3, 1.00},
          {4, 0.76},
          {5, 0.10},
          {12, 0.10},
          {14, 0.71},
          {15, 0.81},
          {16, 0.20},
          {17, 0.15},
          {18, 0.40},
          {19, 0.41},
          {20, 0.40},
          {21, 0.20},
          {22, 0.40},
          {23, 0.35},
          {24, 0.20},
          {25, 0.10}},
         26,
         0.05},
        // VOCAL I
        {{{1, 0.91},
          {2, 1.00},
          {3, 1.00},
          {4, 0.51},
          {13, 0.15},
          {14, 0.20},
          {15, 0.40},
          {19, 0.10},
          {20, 0.81},
          {21, 1.00},
          {22, 0.71},
          {23, 0.86},
          {24, 0.81},
          {25, 0.61},
          {26, 0.20}},
         29,
         0.05},
        // VOCAL O
        {{{1, 0.81},
          {2, 0.91},
          {3, 1.00},
          {4, 0.91},
          {5, 0.30},
          {6, 0.25},
          {7, 0.20},
          {8, 0.10},
          {22, 0.15},
          {23, 0.81},
          {24, 0.51},
          {25, 0.15},
          {26, 0.10}},
         0,
         0.0},
        // VOCAL U
        {{{1, 0.81},
          {2, 0.91},
          {3, 1.00},
          {4, 0.30},
          {5, 0.20},
          {6, 0.15},
          {20, 0.10},
          {21, 0.11},
          {22, 0.10}},
         23,
         0.05},
    };
    return kRecipes[wave - kVocSource];
}

// A named harmonic wins over the floor. For kVocalE, harmonic 24 is named and gives 0.20, while
// harmonic 10 is not and gives 0.05 * 0.5^(10/24), about 0.037; above 26 there is nothing.
double voiceAmplitude(int wave, int h) {
    const VoiceRecipe& recipe = voiceRecipe(wave);
    for (const Partial& p : recipe.named)
        if (p.h == h) return p.a;
    if (h > recipe.weakUpTo) return 0.0;
    return recipe.weakLevel * std::pow(0.5, static_cast<double>(h) / 24.0);
}

// Signed 1 / (2 (h - n) + 1): a formant centred on harmonic n.
double formant(int h, int n) {
    // The denominator is odd, so it cannot be zero. With n = 5, harmonic 5 gives 1, harmonic 6
    // gives 1/3, harmonic 4 gives -1 and harmonic 3 gives -1/3.
    return 1.0 / (2.0 * (h - n) + 1.0);
}

// Sine phases for the classic waves, cosine for PARABOLIC, the shared spread for the rest.
enum class PhaseKind { Sine, Cosine, Spread };

PhaseKind phaseKind(int wave) {
    if (wave == kParabolic) return PhaseKind::Cosine;
    return wave < kVocSource ? PhaseKind::Sine : PhaseKind::Spread;
}

// Builds one wave's 16 levels into `out`.
void buildWave(int wave, Fft& fft, float* out) {
    constexpr int n = CTLWaves::kSegments;
    std::vector<std::complex<float>> bins(fft.bins());
    std::vector<float> cycle(n);
    for (int level = 0; level < CTLWaves::kNumLevels; ++level) {
        // Without clearing, a level with fewer harmonics than the one before would keep the upper
        // ones. Bin 0 stays zero, so the cycle has no DC offset.
        std::fill(bins.begin(), bins.end(), std::complex<float>(0.0f, 0.0f));
        for (int h = 1; h <= CTLWaves::kLevelHarmonics[level]; ++h) {
            const double a = staticWaveAmplitude(wave, h);
            if (a == 0.0) continue;
            // Bin h of (a/2) e^(i psi) becomes a cos(h theta + psi) after the inverse transform.
            double psi = -std::numbers::pi / 2.0; // sine phase
            if (phaseKind(wave) == PhaseKind::Cosine) psi = 0.0;
            // A phase that grows with the square of the harmonic number keeps the partials from
            // peaking together, so peak scaling costs less loudness. Harmonic 1 is turned by
            // 221/512 of a cycle, harmonic 2 by 884 % 512 = 372/512.
            if (phaseKind(wave) == PhaseKind::Spread)
                psi += 2.0 * std::numbers::pi * static_cast<double>((221 * h * h) % 512) / 512.0;
            bins[h] = std::polar(static_cast<float>(a / 2.0), static_cast<float>(psi));
        }
        fft.inverse(bins.data(), cycle.data());
        float lo = 0.0f, hi = 0.0f;
        for (float v : cycle) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // Stays 0 for a silent cycle, which avoids a division by zero: kPrime1 has no partial
        // below harmonic 3, so a level limited to fewer harmonics would be empty.
        double scale = 0.0;
        if (wave == kParabolic) {
            // Peak-to-peak 1: the full band spans -2/3 .. 1/3, the top level +-0.5.
            if (hi - lo > 0.0f) scale = 1.0 / (hi - lo);
        } else {
            const double peak = std::max(-lo, hi);
            const double target = wave == kSquare && level == 0 ? 0.75 : 1.0; // no Gibbs overshoot past 0.75
            if (peak > 0.0) scale = target / peak;
        }
        float* pairs = out + level * CTLWaves::kLevelFloats;
        for (int k = 0; k < n; ++k) {
            const double y0 = cycle[k] * scale;
            // The wrap makes the last segment lead back to the first sample, so the cycle closes
            // without a step.
            const double y1 = cycle[(k + 1) % n] * scale;
            const double slope = (y1 - y0) / 65536.0;
            pairs[2 * k] = static_cast<float>(slope);
            // The intercept is taken at phase 0 of the cycle, not at the start of the segment, so
            // a reader computes slope * phase + intercept with the full phase. For k = 3, y0 = 0.2
            // and y1 = 0.3 the intercept is -0.1, and phase 3.5 * 65536 gives 0.35 - 0.1 = 0.25.
            pairs[2 * k + 1] = static_cast<float>(y0 - slope * 65536.0 * k);
        }
    }
}

} // namespace

double staticWaveAmplitude(int wave, int h) {
    // Harmonic 256 would fall on the Nyquist bin of a 512-point cycle, so 255 is the highest one
    // used.
    if (h < 1 || h > 255) return 0.0;
    const double hd = h;
    switch (wave) {
    case kSawtooth:
        return 1.0 / hd;
    case kParabolic:
        return -1.0 / (hd * hd); // cosine phase: -cos(h theta) / h^2
    case kSquare:
        return h % 2 == 1 ? 1.0 / hd : 0.0;
    case kTriangle:
        if (h % 2 == 0) return 0.0;
        // The sign alternates over the odd harmonics: 1, -1/9, 1/25, -1/49.
        return (((h - 1) / 2) % 2 == 0 ? 1.0 : -1.0) / (hd * hd);
    case kSine:
        return h == 1 ? 1.0 : 0.0;
    case kAdd3:
        return h % 3 == 1 ? 1.0 / std::sqrt(hd) : 0.0;
    case kAdd5:
        return h % 4 == 1 ? 1.0 / std::sqrt(hd) : 0.0;
    case kOctave:
        // h & (h - 1) clears the lowest set bit, so it is zero just for the powers of two 1, 2, 4
        // .. 128.
        return (h & (h - 1)) == 0 && h <= 128 ? 1.0 / std::sqrt(hd) : 0.0;
    case kQuint:
        if (h == 1) return 0.5;
        // The fundamental is set apart because the square root below needs h above 2; harmonics 3,
        // 6 and 12 give 1, 0.5 and about 0.32.
        return h == 3 || h == 6 || h == 12 || h == 24 || h == 48 || h == 96 || h == 192
                   ? 1.0 / std::sqrt(hd - 2.0)
                   : 0.0;
    case kPrime1:
        return h == 3 || h == 7 || h == 9 || h == 11 || h == 13 || h == 17 || h == 19 || h == 23 || h == 29
                   ? 1.0
                   : 0.0;
    case kPrime2:
        // The odd test leaves out 2, and 9 is let in although it is not prime. The level starts at
        // 1 for harmonic 3 and falls from there.
        return h == 9 || (h >= 3 && h <= 251 && h % 2 == 1 && isPrime(h)) ? std::sqrt(3.0 / hd) : 0.0;
    case kNoPrime:
        return h == 1 || (h > 3 && h != 9 && !isPrime(h)) ? 1.0 / hd : 0.0;
    default:
        break;
    }
    // The twelve waves of this run are centred on harmonics 1 to 12.
    if (wave >= kFormant1 && wave < kFormant1 + 12) return formant(h, wave - kFormant1 + 1);
    if (wave >= kVocSource && wave <= kVocalU) return voiceAmplitude(wave, h);
    if (wave >= kResoPulse1 && wave < kResoPulse1 + 12) {
        const double f = formant(h, wave - kResoPulse1 + 1);
        return (f < 0.0 ? -0.2 : 0.2) + 0.8 * f; // 0.2 + 0.8 / (...), with the formant's sign
    }
    if (wave >= kSlope1 && wave < kSlope1 + 12) {
        const int n = wave - kSlope1 + 1;
        // The first wave of the run has base 11/11, so its harmonics are equally strong; the
        // twelfth has base 0, which leaves a pure sine.
        return h == 1 ? 1.0 : std::pow((12.0 - n) / 11.0, hd - 1.0);
    }
    if (wave >= kNegSlope1 && wave < kNegSlope1 + 9) {
        // The peak harmonic p runs over 3, 5 .. 19. For p = 3, harmonic 4 gives 0.95 and harmonic
        // 1 gives 1/1.96, about 0.51.
        const int p = 2 * (wave - kNegSlope1 + 1) + 1;
        return h >= p ? std::pow(0.95, hd - p) : std::pow(1.0 / 1.4, static_cast<double>(p - h));
    }
    return 0.0;
}

const float* staticWaveTables() {
    // Initialisation of a local static runs once even when several threads call at the same time;
    // the others wait for it. A null result is kept too, so later calls do not try again.
    static const std::unique_ptr<float[]> tables = [] {
        constexpr std::size_t kFloats = std::size_t{CTLWaves::kNumStaticWaves} * CTLWaves::kWaveFloats;
        std::unique_ptr<float[]> out(new (std::nothrow) float[kFloats]());
        Fft fft(9); // 512 points
        if (!out || !fft.valid()) return std::unique_ptr<float[]>();
        for (int w = 0; w < CTLWaves::kNumStaticWaves; ++w)
            buildWave(w, fft, out.get() + w * CTLWaves::kWaveFloats);
        return out;
    }();
    return tables.get();
}

} // namespace zoma
