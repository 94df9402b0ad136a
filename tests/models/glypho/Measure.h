#pragma once

// Measuring what a GLYPHO voice renders: a rig that drives one voice block by block, and the
// spectrum, pitch, level and aliasing of what it played.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/Rates.h"
#include "models/glypho/Voice.h"
#include "platform/Fft.h"

namespace glyphotest {

using glypho::Modulations;
using glypho::Patch;
using glypho::Voice;

// A voice on its own work memory at a given rate; the process-wide rate is set for it and put
// back afterwards.
class VoiceRig {
public:
    explicit VoiceRig(float rate = 44100.0f) : previous_rate_(SAMPLERATE) {
        zoma::setSampleRate(rate);
        voice_ = std::make_unique<Voice>();
        memory_ = std::make_unique<std::byte[]>(Voice::kWorkBytes);
        voice_->bind(std::span<std::byte>(memory_.get(), Voice::kWorkBytes));
        voice_->setRate(rate);
        modulations.note = 60.0f;
    }
    ~VoiceRig() { zoma::setSampleRate(previous_rate_); }

    // Renders whole blocks; returns out and aux as floats of full scale 1 (frames / 32768).
    void render(int blocks, std::vector<float>* out = nullptr, std::vector<float>* aux = nullptr) {
        Voice::Rows rows;
        for (int b = 0; b < blocks; ++b) {
            voice_->render(patch, modulations, rows);
            for (const Voice::Frame& f : rows.frames) {
                if (out) out->push_back(f.out / 32768.0f);
                if (aux) aux->push_back(f.aux / 32768.0f);
            }
        }
    }
    std::vector<float> out(int blocks) {
        std::vector<float> o;
        render(blocks, &o);
        return o;
    }
    Voice::Rows block() {
        Voice::Rows rows;
        voice_->render(patch, modulations, rows);
        return rows;
    }

    Voice& voice() { return *voice_; }
    Patch patch;
    Modulations modulations;

private:
    float previous_rate_;
    std::unique_ptr<Voice> voice_;
    std::unique_ptr<std::byte[]> memory_;
};

// Blocks in the given seconds.
inline int blocksIn(float seconds, float rate) {
    return static_cast<int>(seconds * rate / 32.0f) + 1;
}

inline float rms(const std::vector<float>& x, std::size_t from = 0) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return x.size() > from ? static_cast<float>(std::sqrt(sum / static_cast<double>(x.size() - from))) : 0.0f;
}
inline float peak(const std::vector<float>& x, std::size_t from = 0) {
    float p = 0.0f;
    for (std::size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}
inline float mean(const std::vector<float>& x) {
    double sum = 0.0;
    for (float s : x) sum += s;
    return x.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(x.size()));
}

// Magnitude spectrum (linear) of the last 2^log2n samples with a Blackman-Harris window, the DC
// removed. Bin k is k * rate / 2^log2n Hz.
class Spectrum {
public:
    Spectrum(const std::vector<float>& x, float rate, unsigned log2n = 16) : rate_(rate) {
        const std::size_t n = std::size_t{1} << log2n;
        zoma::Fft fft(log2n);
        std::vector<float> windowed(n, 0.0f);
        const std::size_t start = x.size() > n ? x.size() - n : 0;
        const std::size_t count = std::min(n, x.size());
        double dc = 0.0;
        for (std::size_t i = 0; i < count; ++i) dc += x[start + i];
        dc /= static_cast<double>(count ? count : 1);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count);
            const double w =
                0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
            windowed[i] = static_cast<float>((x[start + i] - dc) * w);
        }
        std::vector<std::complex<float>> bins(fft.bins());
        fft.forward(windowed.data(), bins.data());
        magnitude_.resize(bins.size());
        for (std::size_t k = 0; k < bins.size(); ++k) magnitude_[k] = std::abs(bins[k]);
        binHz_ = rate / static_cast<float>(n);
    }

    float binHz() const { return binHz_; }
    std::size_t bins() const { return magnitude_.size(); }
    float at(std::size_t k) const { return magnitude_[k]; }
    std::size_t binOf(double hz) const { return static_cast<std::size_t>(std::lround(hz / binHz_)); }

    // Strongest bin in a band, its frequency refined by a parabola through the log magnitudes.
    double peakIn(double lowHz, double highHz, float* level = nullptr) const {
        std::size_t lo = std::max<std::size_t>(1, binOf(lowHz)), hi = std::min(bins() - 2, binOf(highHz));
        std::size_t best = lo;
        for (std::size_t k = lo; k <= hi; ++k)
            if (magnitude_[k] > magnitude_[best]) best = k;
        const double a = std::log(magnitude_[best - 1] + 1e-20), b = std::log(magnitude_[best] + 1e-20),
                     c = std::log(magnitude_[best + 1] + 1e-20);
        const double denominator = a - 2 * b + c;
        const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
        if (level) *level = magnitude_[best];
        return (static_cast<double>(best) + offset) * binHz_;
    }
    float strongest() const { return *std::max_element(magnitude_.begin() + 1, magnitude_.end()); }
    // Strongest level in a band.
    float levelIn(double lowHz, double highHz) const {
        float level = 0.0f;
        for (std::size_t k = std::max<std::size_t>(1, binOf(lowHz)); k <= std::min(bins() - 1, binOf(highHz));
             ++k)
            level = std::max(level, magnitude_[k]);
        return level;
    }
    // The lowest frequency whose bin rises within `belowDb` of the strongest and is a local peak.
    double lowestPartial(float belowDb = 20.0f) const {
        const float threshold = strongest() * std::pow(10.0f, -belowDb / 20.0f);
        for (std::size_t k = 2; k + 2 < bins(); ++k)
            if (magnitude_[k] >= threshold && magnitude_[k] >= magnitude_[k - 1] &&
                magnitude_[k] >= magnitude_[k + 1])
                return peakIn((static_cast<double>(k) - 2) * binHz_, (static_cast<double>(k) + 2) * binHz_);
        return 0.0;
    }
    // Strongest component that is not a harmonic of f0 (more than `guardHz` from every multiple
    // below the Nyquist frequency), relative to the level at f0, in dB.
    float strongestInharmonicDb(double f0, double guardHz, double fromHz = 20.0) const {
        const float fundamental = levelIn(f0 - guardHz, f0 + guardHz);
        float worst = 0.0f;
        for (std::size_t k = binOf(fromHz); k < bins(); ++k) {
            const double hz = static_cast<double>(k) * binHz_;
            const double nearest = std::round(hz / f0) * f0;
            if (std::fabs(hz - nearest) <= guardHz && nearest > 0.0) continue;
            worst = std::max(worst, magnitude_[k]);
        }
        return 20.0f * std::log10((worst + 1e-20f) / (fundamental + 1e-20f));
    }

private:
    std::vector<float> magnitude_;
    float rate_;
    float binHz_ = 1.0f;
};

inline double cents(double hz, double reference) {
    return 1200.0 * std::log2(hz / reference);
}
inline double noteHz(double note) {
    return 440.0 * std::exp2((note - 69.0) / 12.0);
}

} // namespace glyphotest
