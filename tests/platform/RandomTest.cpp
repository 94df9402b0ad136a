/*
 * Tests that a seed fixes the whole sequence, that the floats keep to their half-open ranges and
 * spread evenly, and that no bit of the raw output is stuck. The seeds are constants, so the
 * statistical limits meet the same numbers on each run.
 */
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace zoma {
namespace {

TEST(Random, SameSeedSameSequenceDifferentSeedDifferentSequence) {
    Random a(1234), b(1234), c(1235);
    int differences = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t x = a.next();
        ASSERT_EQ(x, b.next());
        differences += x != c.next();
    }
    // Unrelated sequences may agree now and then, so up to 9 equal values in 1000 are accepted.
    EXPECT_GT(differences, 990);

    // This generator is already 1000 draws into its sequence, so a match with a fresh one shows
    // that reseeding drops the old state.
    a.setSeed(1234);
    Random fresh(1234);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.nextFloat(), fresh.nextFloat()) << "reseeding restarts";
}

TEST(Random, FloatsStayInRangeAndSpreadEvenly) {
    constexpr int kSamples = 160000;
    constexpr int kBins = 16;
    Random random(42);
    std::array<int, kBins> unipolar{};
    std::array<int, kBins> bipolar{};
    double sumU = 0.0;
    double sumB = 0.0;
    for (int i = 0; i < kSamples; ++i) {
        const float u = random.nextFloat();
        const float b = random.nextBipolar();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        ASSERT_GE(b, -1.0f);
        ASSERT_LT(b, 1.0f);
        sumU += u;
        sumB += b;
        // With u below 1 the product stays below 16, so the index ends at 15; 0.5 falls in bin 8.
        ++unipolar[static_cast<int>(u * kBins)];
        ++bipolar[static_cast<int>((b + 1.0f) * 0.5f * kBins)];
    }
    EXPECT_NEAR(sumU / kSamples, 0.5, 0.01);
    EXPECT_NEAR(sumB / kSamples, 0.0, 0.01);
    // Each bin expects 10000 hits; five standard deviations is about 500.
    for (int k = 0; k < kBins; ++k) {
        EXPECT_NEAR(unipolar[k], kSamples / kBins, 500) << "bin " << k;
        EXPECT_NEAR(bipolar[k], kSamples / kBins, 500) << "bin " << k;
    }
}

TEST(Random, EveryOutputBitToggles) {
    Random random(7);
    std::uint32_t ones = 0;
    std::uint32_t zeros = 0;
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t x = random.next();
        // One mask collects bits seen as 1, the other bits seen as 0. A stuck bit leaves a hole in
        // one of them.
        ones |= x;
        zeros |= ~x;
    }
    EXPECT_EQ(ones, 0xFFFFFFFFu);
    EXPECT_EQ(zeros, 0xFFFFFFFFu);
}

} // namespace
} // namespace zoma
