#pragma once

// A TOLLA voice driven as the voice render drives it, with measurements of what it renders.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "models/tolla/Voice.h"

namespace tollatest {

constexpr int kBlock = zoma::models::kBlockFrames;
constexpr double kPi = 3.14159265358979323846;

// The voice's pitch input for a key: (semitones above key 69, plus 15) / 24.
inline float pitchInput(int key) {
    return (static_cast<float>(key - 69) + 15.0f) / 24.0f;
}

struct Rig {
    std::unique_ptr<tolla::Voice> voice = std::make_unique<tolla::Voice>();
    tolla::Patch patch;
    tolla::Modulations m;
    tolla::Voice::Rows rows{};
    float rate;

    explicit Rig(float sampleRate, int model = 2, int key = 69) : rate(sampleRate) {
        voice->setRate(sampleRate);
        voice->reset();
        patch.frequency = 0.5f; // transpose at its centre
        patch.structure = 0.25f;
        patch.brightness = 0.5f;
        patch.damping = 0.5f;
        patch.position = 0.5f;
        patch.frequency_mod = patch.structure_mod = patch.brightness_mod = patch.damping_mod =
            patch.position_mod = 0.5f;
        patch.engine = model;
        patch.poly = 1;
        patch.fxtype = 0;
        m.pitch_patched = true;
        m.trigger_patched = true;
        m.pitch = pitchInput(key);
    }
    // One block; the trigger line as given.
    void block(bool trigger = false) {
        m.trigger = trigger;
        tolla::Patch copy = patch; // the render gets a fresh copy every block, as from the engine
        voice->render(copy, m, rows);
    }
    // A strum: one block with the trigger line up, one with it down.
    void strum() {
        block(true);
        block(false);
    }
    // Renders `blocks` blocks of the main (or aux) output.
    std::vector<float> render(int blocks, bool aux = false) {
        std::vector<float> out;
        out.reserve(static_cast<std::size_t>(blocks) * kBlock);
        for (int b = 0; b < blocks; ++b) {
            block(false);
            const float* row = aux ? rows.aux : rows.out;
            out.insert(out.end(), row, row + kBlock);
        }
        return out;
    }
    int blocksFor(double seconds) const { return static_cast<int>(seconds * rate / kBlock) + 1; }
};

inline double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Magnitude of the Hann-windowed spectrum of x at frequency f (Hz).
inline double magnitudeAt(const std::vector<float>& x, double f, double rate) {
    double re = 0.0, im = 0.0;
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
        const double phase = 2.0 * kPi * f * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
    }
    return std::sqrt(re * re + im * im) / static_cast<double>(n);
}

// The strongest spectral peak within +-range cents of f: its frequency (Hz) and magnitude.
struct Peak {
    double frequency = 0.0, magnitude = 0.0;
};
inline Peak peakNear(const std::vector<float>& x, double f, double rate, double rangeCents = 60.0) {
    Peak best;
    const int steps = 120;
    double previous = 0.0;
    for (int k = 0; k <= steps; ++k) {
        const double cents = -rangeCents + 2.0 * rangeCents * k / steps;
        const double fk = f * std::pow(2.0, cents / 1200.0);
        const double m = magnitudeAt(x, fk, rate);
        if (m > best.magnitude) best = {fk, m};
        previous = m;
    }
    (void)previous;
    // Refine by golden-section search around the best grid point.
    double lo = best.frequency * std::pow(2.0, -2.0 * rangeCents / steps / 1200.0);
    double hi = best.frequency * std::pow(2.0, 2.0 * rangeCents / steps / 1200.0);
    for (int it = 0; it < 40; ++it) {
        const double a = hi - (hi - lo) * 0.618, b = lo + (hi - lo) * 0.618;
        if (magnitudeAt(x, a, rate) > magnitudeAt(x, b, rate))
            hi = b;
        else
            lo = a;
    }
    best.frequency = 0.5 * (lo + hi);
    best.magnitude = magnitudeAt(x, best.frequency, rate);
    return best;
}

// The fundamental by normalised autocorrelation: the first lag past the zero-lag lobe whose
// correlation comes within 10% of the highest, refined by a parabola.
inline double fundamentalOf(const std::vector<float>& x, double rate, double lowest = 40.0,
                            double highest = 4000.0) {
    const auto minLag = static_cast<std::size_t>(rate / highest);
    const auto maxLag = static_cast<std::size_t>(rate / lowest);
    const std::size_t n = x.size() - maxLag - 2;
    std::vector<double> r(maxLag + 2, 0.0);
    for (std::size_t lag = minLag; lag <= maxLag + 1; ++lag) {
        double s = 0.0, e0 = 0.0, e1 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            s += static_cast<double>(x[i]) * x[i + lag];
            e0 += static_cast<double>(x[i]) * x[i];
            e1 += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        r[lag] = s / std::sqrt(e0 * e1 + 1e-30);
    }
    const double top = *std::max_element(r.begin() + static_cast<std::ptrdiff_t>(minLag), r.end());
    for (std::size_t lag = minLag + 1; lag <= maxLag; ++lag) {
        if (r[lag] >= 0.9 * top && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double d = a - 2.0 * b + c;
            const double offset = d != 0.0 ? 0.5 * (a - c) / d : 0.0;
            return rate / (static_cast<double>(lag) + offset);
        }
    }
    return 0.0;
}

inline double cents(double f, double reference) {
    return 1200.0 * std::log2(f / reference);
}

} // namespace tollatest
