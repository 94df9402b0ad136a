#pragma once

// Halves the rate of a signal rendered at twice the output rate: a linear-phase low-pass FIR
// (a Kaiser-windowed sinc) evaluated only at the kept samples.
//
// An oscillator band-limited with two-sample residuals lets its partials just above the output's
// Nyquist frequency fold back at little less than their own level. Rendered at twice the rate,
// those partials stay below the higher Nyquist frequency and this filter removes them before the
// rate is halved. In cycles per output sample it passes up to 0.4 within 0.5 dB (-2 dB at 0.43), is
// 30 dB down at 0.52 (where partials just above the output's Nyquist frequency lie) and more than
// 40 dB down from 0.56 on. Output i holds the input around sample 2i + 1 - (kTaps - 1) / 2.

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace dspkit {

template <std::size_t kMaxOutputSize> class Decimator {
public:
    static constexpr std::size_t kTaps = 32;

    Decimator() noexcept { Init(); }

    // Main thread (engine set-up): the taps and a silent history.
    void Init() noexcept {
        // Cutoff (-6 dB) at 0.23 of the doubled rate, Kaiser window with beta 3.2.
        constexpr double kCutoff = 0.23, kBeta = 3.2;
        double sum = 0.0;
        std::array<double, kTaps> h{};
        for (std::size_t k = 0; k < kTaps; ++k) {
            const double m = static_cast<double>(k) - (kTaps - 1) / 2.0;
            const double r = 2.0 * static_cast<double>(k) / (kTaps - 1) - 1.0;
            const double sinc = std::sin(2.0 * std::numbers::pi * kCutoff * m) / (std::numbers::pi * m);
            h[k] = sinc * BesselI0(kBeta * std::sqrt(1.0 - r * r)) / BesselI0(kBeta);
            sum += h[k];
        }
        for (std::size_t k = 0; k < kTaps / 2; ++k) taps_[k] = static_cast<float>(h[k] / sum);
        Reset();
    }
    void Reset() noexcept { line_.fill(0.0f); }

    // Render thread: 2 n input samples in, n output samples out (n <= kMaxOutputSize).
    void Process(const float* in, float* out, std::size_t n) noexcept {
        float* fresh = line_.data() + kTaps - 1;
        for (std::size_t j = 0; j < 2 * n; ++j) fresh[j] = in[j];
        // Output i is centred between line samples 2i + kTaps/2 and 2i + kTaps/2 - 1; the taps
        // are symmetric, so each pair of samples shares one product.
        for (std::size_t i = 0; i < n; ++i) {
            const float* x = line_.data() + 2 * i + 1;
            float acc = 0.0f;
            for (std::size_t k = 0; k < kTaps / 2; ++k) acc += taps_[k] * (x[kTaps - 1 - k] + x[k]);
            out[i] = acc;
        }
        for (std::size_t j = 0; j < kTaps - 1; ++j) line_[j] = line_[2 * n + j];
    }

private:
    static double BesselI0(double x) noexcept {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 32; ++k) {
            const double half = x / (2.0 * k);
            term *= half * half;
            sum += term;
        }
        return sum;
    }

    std::array<float, kTaps / 2> taps_{};
    // The last kTaps - 1 input samples of the previous block, then this block's input.
    std::array<float, kTaps - 1 + 2 * kMaxOutputSize> line_{};
};

} // namespace dspkit
