// The default patch sounds: key 69 gives a tone at 440 Hz shaped by the amplifier envelope of the
// default patch (ADSR 1: a fast attack, a decay to a sustain below the peak, a release to silence).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/EngineFixture.h"

namespace {

constexpr int kRate = 44100;

// Magnitude of frequency f in x[from, from + n), Hann windowed.
double magnitudeAt(const std::vector<float>& x, int from, int n, double f) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        const double phase = 2.0 * std::numbers::pi * f * i / kRate;
        re += w * x[from + i] * std::cos(phase);
        im += w * x[from + i] * std::sin(phase);
    }
    return std::hypot(re, im);
}

// The strongest frequency between lo and hi, to `step` Hz.
double strongest(const std::vector<float>& x, int from, int n, double lo, double hi, double step) {
    double best = lo, bestMag = -1;
    for (double f = lo; f <= hi; f += step) {
        const double m = magnitudeAt(x, from, n, f);
        if (m > bestMag) {
            bestMag = m;
            best = f;
        }
    }
    return best;
}

double rms(const std::vector<float>& x, int from, int n) {
    double sum = 0;
    for (int i = from; i < from + n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / n);
}

class DefaultSoundTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine->m_ZOMA.newInstrument();
    }

    // Holds key 69 for `holdSeconds`, then releases it; the left channel of the whole render.
    std::vector<float> playA4(double holdSeconds, double totalSeconds) {
        const int hold = static_cast<int>(holdSeconds * kRate);
        const int total = static_cast<int>(totalSeconds * kRate);
        engine->noteOn(0, 69, 100);
        std::vector<float> out = render(hold, {256}).first;
        engine->noteOff(0, 69, 0);
        const std::vector<float> tail = render(total - hold, {256}).first;
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }
};

} // namespace

TEST_F(DefaultSoundTest, KeyA4SoundsAt440Hz) {
    const std::vector<float> out = playA4(1.5, 1.5);
    const int from = kRate / 2, n = kRate / 2;
    ASSERT_GT(rms(out, from, n), 1e-3) << "the default patch is silent";
    // The strongest partial below 2 kHz is the fundamental, and it is A4.
    const double coarse = strongest(out, from, n, 50.0, 2000.0, 2.0);
    const double fine = strongest(out, from, n, coarse - 3.0, coarse + 3.0, 0.05);
    EXPECT_NEAR(fine, 440.0, 0.5);
}

TEST_F(DefaultSoundTest, KeyA4FollowsTheAmplifierEnvelopeOfTheDefaultPatch) {
    const std::vector<float> out = playA4(2.0, 5.0);
    const int window = kRate / 100; // 10 ms
    std::vector<double> level;
    for (int from = 0; from + window <= static_cast<int>(out.size()); from += window)
        level.push_back(rms(out, from, window));
    const std::size_t release = 200; // the window where the key is released (2.0 s)
    const auto peakAt = std::max_element(level.begin(), level.begin() + static_cast<long>(release));
    const double peak = *peakAt;
    ASSERT_GT(peak, 1e-3);

    // Attack: it starts below its peak and reaches it early (well inside the first half second).
    EXPECT_LT(level[0], 0.9 * peak);
    EXPECT_LT(peakAt - level.begin(), 50);
    // Decay to a steady sustain below the peak.
    const double sustainA = rms(out, static_cast<int>(1.2 * kRate), kRate / 4);
    const double sustainB = rms(out, static_cast<int>(1.7 * kRate), kRate / 4);
    EXPECT_NEAR(sustainA, sustainB, 0.03 * sustainA);
    EXPECT_LT(sustainA, 0.97 * peak);
    EXPECT_GT(sustainA, 0.3 * peak);
    // Release: falls steadily to silence.
    EXPECT_LT(level[release + 20], sustainA);
    EXPECT_LT(level[release + 20], level[release + 2]);
    EXPECT_LT(rms(out, static_cast<int>(4.5 * kRate), kRate / 2), 1e-3 * sustainA);
}
