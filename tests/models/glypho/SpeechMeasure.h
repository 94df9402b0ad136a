#pragma once

// What the speech engine's tests share: the harmonics that pick each synthesis method and word
// bank, and a pitch measurement that holds on speech.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace glyphotest {

// Harmonics that pick each method: 0 the formant filters, 1/6 the SAM phonemes, 1/3 the LPC
// vowels; word bank b sits in the middle of its quantiser step.
inline constexpr float kNaive = 0.0f;
inline constexpr float kSam = 1.0f / 6.0f;
inline constexpr float kLpcVowels = 1.0f / 3.0f;
inline float bankHarmonics(int bank) {
    const float step = static_cast<float>(bank + 1);
    const float x = (step + 0.5f) / 6.0f;
    return (2.0f + x / 0.275f) / 6.0f;
}

// Fundamental by autocorrelation (coarse, but never an octave out): the shortest lag whose correlation comes
// within 10 % of the best one between 50 and 1000 Hz (so a period of two cycles is not taken for one).
inline double pitchHz(const std::vector<float>& x, float rate) {
    const std::size_t n = x.size();
    const std::size_t lo = static_cast<std::size_t>(rate / 1000.0f),
                      hi = static_cast<std::size_t>(rate / 50.0f);
    std::vector<double> r(hi + 2, 0.0);
    for (std::size_t lag = lo - 1; lag <= hi + 1; ++lag) {
        double sum = 0.0, e0 = 0.0, e1 = 0.0;
        for (std::size_t i = 0; i + lag < n; ++i) {
            sum += static_cast<double>(x[i]) * x[i + lag];
            e0 += static_cast<double>(x[i]) * x[i];
            e1 += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        r[lag] = sum / std::sqrt(e0 * e1 + 1e-30);
    }
    double best = 0.0;
    for (std::size_t lag = lo; lag <= hi; ++lag) best = std::max(best, r[lag]);
    for (std::size_t lag = lo; lag <= hi; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double d = a - 2 * b + c;
            const double offset = d != 0.0 ? 0.5 * (a - c) / d : 0.0;
            return rate / (static_cast<double>(lag) + offset);
        }
    return 0.0;
}

} // namespace glyphotest
