/*
 * Checks lookup tables that approximate a function by straight segments, each stored as a slope
 * and intercept pair. Two tests build tables from small callbacks and compare the pairs with
 * hand-worked lines. The last builds a table and reads it back through Lookup, including inputs
 * outside 0..1.
 */
#include "core/dsp/CTLBase.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Shared by the callback and its test, so it must be cleared before each build whose calls are
// compared.
std::vector<int> gCalls;
float squareRecording(float x, int i) {
    gCalls.push_back(i);
    return x * x;
}

// Neighbours differ by 0.05, 0.45, -0.25 and 0.5, giving one small rise, two large ones and a
// fall.
const float kSamples[] = {0.0f, 0.05f, 0.5f, 0.25f, 0.75f};
float fromSamples(float, int i) {
    return kSamples[i];
}

float line(float x, int) {
    return 3.0f * x + 1.0f;
}

} // namespace

TEST(CTLBase, MakeIPTableJoinsSamplesWithFlatEnds) {
    gCalls.clear();
    float t[8] = {};
    CTLBase::MakeIPTable(squareRecording, t, 4, -1.0f, 0.5f); // samples at -1, -0.5, 0, 0.5, 1
    EXPECT_EQ(gCalls, (std::vector<int>{0, 1, 2, 3, 4}));
    const float expected[8] = {0.0f,  1.0f,  // first segment holds y_0
                               -0.5f, 0.0f,  // through (-0.5, 0.25) and (0, 0)
                               0.5f,  0.0f,  // through (0, 0) and (0.5, 0.25)
                               0.0f,  1.0f}; // last segment holds y_n
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(t[k], expected[k]) << "entry " << k;
}

TEST(CTLBase, MakeIPTable2StepsOnLargeRisesUnlessSmooth) {
    float t[8] = {};
    CTLBase::MakeIPTable2(fromSamples, t, 4, 0.0f, 2.0f, false); // x = 0, 2, 4, 6, 8
    struct Case {
        int pair;
        float slope, intercept;
    };
    // Intercepts are taken at x = 0, not at the segment's start: pair 2 falls 0.25 over 2, and 0.5
    // + 0.125 * 4 = 1.
    const Case cases[] = {
        {0, 0.025f, 0.0f},  // small rise: line
        {1, 0.0f, 0.05f},   // rise 0.45: step holding y_1
        {2, -0.125f, 1.0f}, // fall: always a line
        {3, 0.0f, 0.25f},   // rise 0.5: step
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(t[2 * c.pair], c.slope) << "pair " << c.pair;
        EXPECT_FLOAT_EQ(t[2 * c.pair + 1], c.intercept) << "pair " << c.pair;
    }

    // With smoothing, every segment must meet the samples at both its ends, large rises included.
    CTLBase::MakeIPTable2(fromSamples, t, 4, 0.0f, 2.0f, true);
    for (int k = 0; k < 4; ++k) {
        const float x0 = 2.0f * k;
        EXPECT_NEAR(t[2 * k] * x0 + t[2 * k + 1], kSamples[k], 1e-6f);
        EXPECT_NEAR(t[2 * k] * (x0 + 2.0f) + t[2 * k + 1], kSamples[k + 1], 1e-6f);
    }
}

TEST(CTLBase, LookupReadsNormalisedInputAndStaysInTable) {
    float t[16] = {};
    CTLBase::MakeIPTable(line, t, 8, 0.0f, 1.0f); // 3x + 1 over 0..8, flat end segments
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float u, expected;
    };
    // Input 0..1 spans the 8 segments: 0.3 lands at x = 2.4, giving 3 * 2.4 + 1 = 8.2. Inputs
    // beyond either end read that end's value, and NaN reads the low end.
    const Case cases[] = {
        {0.5f, 13.0f}, {0.3f, 8.2f}, {0.0f, 1.0f}, {1.0f, 25.0f}, {-0.5f, 1.0f},
        {7.0f, 25.0f}, {inf, 25.0f}, {-inf, 1.0f}, {nan, 1.0f},   {1e30f, 25.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(CTLBase::Lookup(t, 8, c.u), c.expected, 1e-5f) << "u = " << c.u;
}
