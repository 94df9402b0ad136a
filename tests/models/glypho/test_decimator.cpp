// The decimator that brings the oversampled analogue oscillators back to the output rate,
// measured on sines: what it passes, what it removes before it could fold, and that the block
// size it is fed in changes nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "models/dspkit/Decimator.h"

namespace {

using Decimator = dspkit::Decimator<32>;

// Decimates a sine of `cycles` per output sample (given at twice the rate) in blocks of
// `block` output samples.
std::vector<float> decimateSine(double cycles, std::size_t outputs, std::size_t block = 32) {
    Decimator decimator;
    std::vector<float> in(2 * outputs), out(outputs);
    for (std::size_t j = 0; j < in.size(); ++j)
        in[j] = static_cast<float>(std::sin(std::numbers::pi * cycles * static_cast<double>(j)));
    for (std::size_t i = 0; i < outputs; i += block) {
        const std::size_t n = std::min(block, outputs - i);
        decimator.Process(in.data() + 2 * i, out.data() + i, n);
    }
    return out;
}

// Level in dB of a sine after the decimator, its start-up left out.
double gainDb(double cycles) {
    const std::vector<float> out = decimateSine(cycles, 4096);
    double sum = 0.0;
    for (std::size_t i = 1024; i < out.size(); ++i) sum += static_cast<double>(out[i]) * out[i];
    const double rms = std::sqrt(sum / static_cast<double>(out.size() - 1024));
    return 20.0 * std::log10(rms * std::numbers::sqrt2 + 1e-12);
}

} // namespace

TEST(DspkitDecimator, PassesTheAudibleBandAndRemovesWhatWouldFold) {
    struct Case {
        double cycles; // per output sample
        double atLeastDb, atMostDb;
    };
    const Case cases[] = {
        {0.02, -0.1, 0.1},     {0.1, -0.2, 0.2},      {0.3, -0.3, 0.3},     {0.4, -0.6, 0.3},
        {0.52, -200.0, -28.0}, {0.56, -200.0, -40.0}, {0.7, -200.0, -40.0}, {0.9, -200.0, -40.0},
    };
    for (const Case& c : cases) {
        const double db = gainDb(c.cycles);
        EXPECT_GE(db, c.atLeastDb) << c.cycles << " cycles per sample";
        EXPECT_LE(db, c.atMostDb) << c.cycles << " cycles per sample";
    }
}

// Linear phase: a slow sine comes out as itself, late by half the filter's length at the doubled
// rate (output i holds the input around doubled-rate sample 2i + 1 - (kTaps - 1) / 2).
TEST(DspkitDecimator, ASlowSineComesOutLateByHalfTheFilter) {
    const double cycles = 0.01;
    const std::vector<float> out = decimateSine(cycles, 512);
    for (std::size_t i = Decimator::kTaps; i < out.size(); ++i) {
        const double at = 2.0 * static_cast<double>(i) + 1.0 - (Decimator::kTaps - 1) / 2.0;
        ASSERT_NEAR(out[i], std::sin(std::numbers::pi * cycles * at), 2e-3) << i;
    }
}

TEST(DspkitDecimator, BlocksOfAnySizeGiveTheSameSamples) {
    const std::vector<float> whole = decimateSine(0.123, 500, 32);
    for (std::size_t block : {1, 7, 31}) EXPECT_EQ(decimateSine(0.123, 500, block), whole) << block;
}
