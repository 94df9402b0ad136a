#pragma once

// Measuring helpers for the filter tests: impulse responses, their spectrum at a frequency,
// steady-state sine gains, and the extreme settings and loud noise of the bounds tests.

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace filtertest {

inline double dB(double gain) {
    return 20.0 * std::log10(gain);
}

// n samples of the response to an impulse of the given height.
template <typename Tick> std::vector<double> impulseResponse(Tick&& tick, int n, float height = 1.0f) {
    std::vector<double> h(n);
    for (int i = 0; i < n; ++i) h[i] = tick(i == 0 ? height : 0.0f) / height;
    return h;
}

// The spectrum of a response at freq Hz (a DFT at one frequency).
inline std::complex<double> responseAt(const std::vector<double>& h, double freq, double rate) {
    std::complex<double> sum = 0.0;
    const double w = 2.0 * std::numbers::pi * freq / rate;
    const std::complex<double> rotate = std::polar(1.0, -w);
    std::complex<double> phasor = 1.0;
    for (size_t n = 0; n < h.size(); ++n) {
        if (n % 1024 == 0) phasor = std::polar(1.0, -w * double(n)); // no drift from the recurrence
        sum += h[n] * phasor;
        phasor *= rotate;
    }
    return sum;
}
inline double magnitudeAt(const std::vector<double>& h, double freq, double rate) {
    return std::abs(responseAt(h, freq, rate));
}

// Peak amplitude ratio of a sine through the filter once it has settled.
template <typename Tick>
double sineGain(Tick&& tick, double freq, double rate, float amplitude = 1.0f, int settle = 20000,
                int measure = 20000) {
    const double w = 2.0 * std::numbers::pi * freq / rate;
    double peak = 0.0;
    for (int i = 0; i < settle + measure; ++i) {
        const double y = tick(float(amplitude * std::sin(w * i)));
        if (i >= settle) peak = std::max(peak, std::fabs(y));
    }
    return peak / amplitude;
}

// Settings for bounds tests: zero, one, ordinary, beyond every sensible range, and non-numbers.
inline std::vector<float> extremeSettings() {
    const float inf = std::numeric_limits<float>::infinity();
    return {0.0f,  1.0f,   -1.0f,  0.5f,     0.999f, 1.001f,
            2.0f,  15.0f,  1e3f,   22050.0f, -1e6f,  1e9f,
            1e30f, -1e30f, 1e-30f, inf,      -inf,   std::numeric_limits<float>::quiet_NaN()};
}

// Loud random input: uniform noise of +-amplitude with occasional spikes ten times louder.
inline std::vector<float> loudNoise(int n, float amplitude = 100.0f, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = (i % 97 == 0) ? 10.0f * u(rng) : u(rng);
    return v;
}

} // namespace filtertest
