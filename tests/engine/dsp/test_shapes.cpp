/*
 * Checks the waveshaping tables against independent double-precision references: piecewise
 * parabolas, folding curves, cosine sums and Chebyshev sums. The tables hold a slope and an
 * intercept per segment and are read at positions from -2048 to 2048, or from -1 to 1 through
 * getShapeValue. ShapesTest shares one initialised object across its read-only tests, while
 * UserShapeTest builds a new one per test because RecalcShape rewrites the custom shape. The
 * harmonic coefficients and one working shape are static, so they outlive these objects and some
 * tests spoil them on purpose.
 */
#include "core/dsp/CTLShapes.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.14159265358979323846;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Sign of harmonic j: +1, flipping at every odd j.
std::vector<double> harmonicSigns() {
    std::vector<double> s(256, 1.0);
    double sign = 1.0;
    // Gives +1, -1, -1, +1, +1, -1, -1 and so on from harmonic 0, so the fundamental is negative
    // and the third positive.
    for (int j = 1; j < 256; ++j) {
        if (j % 2 == 1) sign = -sign;
        s[j] = sign;
    }
    return s;
}

// Reference harmonic shape: sum of c_j cos(j acos h), normalised over the 4096 points.
std::vector<double> chebyshevShape(const std::vector<double>& c) {
    std::vector<double> e(4096, 0.0);
    double peak = 0.0;
    for (int k = 0; k < 4096; ++k) {
        // Runs from h = -1 to 2047/2048; h = 1 is not among the 4096 points.
        const double theta = std::acos((k - 2048) / 2048.0);
        // cos(j acos h) is the Chebyshev polynomial of degree j at h, so no recurrence is needed.
        for (size_t j = 0; j < c.size() && j < 255; ++j) e[k] += c[j] * std::cos(j * theta);
        peak = std::max(peak, std::fabs(e[k]));
    }
    // Needs at least one non-zero coefficient, otherwise the peak is zero and the division gives
    // NaN.
    for (double& v : e) v /= peak;
    return e;
}

// A straight line up to limit, given in table units, then a parabola that flattens at full scale;
// gain and asym scale the result together.
struct QuadricSettings {
    double gain, limit, linear, quadratic, asym;
};

double quadric(const QuadricSettings& q, double x) {
    const double u = x / 2048.0;
    // The pieces must meet at the limit. With the filter settings, u = 0.8 gives 1.1111 * 0.8 =
    // 0.8889 on the line and 1 - 2.7778 * 0.04 = 0.8889 on the parabola.
    if (x >= 0) return q.gain * q.asym * (x < q.limit ? q.linear * u : 1.0 - q.quadratic * (1 - u) * (1 - u));
    // The negative side mirrors the positive one, so the curve is odd.
    return q.gain * q.asym * (-x < q.limit ? q.linear * u : q.quadratic * (u + 1) * (u + 1) - 1.0);
}

double buchla(double x) {
    const double v = 10.0 * x / 2048.0, a = std::fabs(v), s = v <= 0 ? -1.0 : 1.0;
    double d = 0.0;
    // Each fold term is close to zero at its own threshold, for example 0.8333 * 0.6 - 0.5, so a
    // fold changes the slope without a step. At v = 1 just this one is active and the result is (5
    // - 4) / 4 = 0.25.
    if (a > 0.6) d += -12.0 * (0.8333 * v - 0.5 * s);
    if (a > 2.994) d += -27.777 * (0.3768 * v - 1.1281 * s);
    if (a > 5.46) d += -21.428 * (0.2829 * v - 1.5446 * s);
    if (a > 1.8) d += 17.647 * (0.5743 * v - 1.0338 * s);
    if (a > 4.08) d += 36.363 * (0.2673 * v - 1.0907 * s);
    return (5.0 * v + d) / 4.0;
}

class ShapesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Built once for the suite, since its tests only read the tables.
        shapes = std::make_unique<CTLShapes>();
        shapes->InitWaveShapes();
    }
    static void TearDownTestSuite() { shapes.reset(); }

    // The continuity and out-of-range tests walk this list; a table left out of it escapes both.
    static std::vector<const float*> allTables() {
        std::vector<const float*> t = {shapes->FilterLimiter,      shapes->OutputLimiter,
                                       shapes->WDLimiter,          shapes->DistortionLimiter1,
                                       shapes->DistortionLimiter2, shapes->DistortionLimiter3,
                                       shapes->DistortionLimiter4, shapes->fCustomShapes};
        for (auto& w : shapes->fWaveShapes) t.push_back(w);
        return t;
    }

    static std::unique_ptr<CTLShapes> shapes;
};
std::unique_ptr<CTLShapes> ShapesTest::shapes;

} // namespace

TEST_F(ShapesTest, SaturationCurvesGiveTheirWorkedValues) {
    struct Case {
        const char* name;
        const float* table;
        float x, expected;
    };
    // Worked through the parabola: the filter gives 2 * 0.9 * 1 = 1.8 at full scale, the output 1
    // - 1.3333 * 0.25 = 0.6667 at half scale.
    const Case cases[] = {
        {"FilterLimiter at 1.0", shapes->FilterLimiter, 2048.0f, 1.8f},
        {"FilterLimiter at -1.0", shapes->FilterLimiter, -2048.0f, -1.8f},
        {"OutputLimiter at 0.5", shapes->OutputLimiter, 1024.0f, 0.6667f},
        {"OutputLimiter at 1.0", shapes->OutputLimiter, 2048.0f, 1.0f},
        {"OutputLimiter at 0", shapes->OutputLimiter, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CTLShapes::LookupShape(c.table, c.x), c.expected, 1e-4f) << c.name;
}

TEST_F(ShapesTest, TablesFollowTheFunctionsTheySample) {
    // Limits are fractions of 2048: 0.8 here, then 0.5, 0.9 and 0.99 for the next three.
    const QuadricSettings filter{2, 1638.4, 1.111111111111111, 2.777777777777778, 0.9};
    const QuadricSettings output{1, 1024, 1.3333333333333333, 1.3333333333333333, 1};
    const QuadricSettings wd{1, 1843.2, 1.0526315789473684, 5.263157894736843, 0.95};
    const QuadricSettings dist1{1, 2027.52, 1.0050251256281406, 50.25125628140699, 1};
    auto fm = [](std::vector<double> partials, double scale) {
        // Captures by value, because the returned function outlives the parameters of fm.
        return [=](double x) {
            double s = 0.0;
            for (double p : partials) s += std::cos(p * kPi * x / 2048.0);
            return s / scale;
        };
    };
    struct Case {
        std::string name;
        const float* table;
        std::function<double(double)> f;
        bool smooth;             // also check between samples
        double sampleTol = 2e-5; // a steep curve loses more to the float intercept
    };
    const std::vector<Case> cases = {
        {"FilterLimiter", shapes->FilterLimiter, [&](double x) { return quadric(filter, x); }, true},
        {"OutputLimiter", shapes->OutputLimiter, [&](double x) { return quadric(output, x); }, true},
        {"WDLimiter", shapes->WDLimiter, [&](double x) { return quadric(wd, x); }, true},
        {"DistortionLimiter1", shapes->DistortionLimiter1, [&](double x) { return quadric(dist1, x); }, true},
        {"DistortionLimiter2 (sine)", shapes->DistortionLimiter2,
         [](double x) { return (0.9 - 0.1 * x / 2048.0) * std::sin(kPi * x / 4096.0); }, true},
        {"FMShape3", shapes->fWaveShapes[7], fm({5}, 1), true},
        {"FMShape4", shapes->fWaveShapes[8], fm({14, 5}, 2), true},
        {"FMShape5", shapes->fWaveShapes[9], fm({14, 20}, 2), true},
        {"FMShape6", shapes->fWaveShapes[10], fm({2, 4, 8, 16}, 4), true},
        {"FMShape7", shapes->fWaveShapes[11], fm({3, 5, 7, 9}, 4), true},
        {"FMShape8", shapes->fWaveShapes[12],
         [](double x) { return std::cos(10 * kPi * std::exp(std::pow(x / 2048.0, 2))); }, true},
        {"BuchlaFold", shapes->fWaveShapes[13], buchla, false},
        {"SergeFold", shapes->fWaveShapes[14],
         [](double x) {
             double s = 0.0;
             // A moving average over 128 positions from x - 64 to x + 63, which rounds off the
             // corners of the fold.
             for (int k = 0; k < 128; ++k) s += buchla(x - 64 + k);
             return s / 128.0;
         },
         false},
        {"FreeShape3", shapes->fWaveShapes[15],
         [](double x) { return std::cos(kPi * std::exp(8 * std::pow(x / 2048.0, 2))); }, false, 5e-4},
    };
    // Whole-number points are the samples themselves (2047 is inside the flat last segment).
    const double samples[] = {-2048, -1900, -1537, -600, -1, 0, 1, 257, 1024, 1700, 1999, 2048};
    const double between[] = {-1000.5, -0.25, 0.5, 333.25, 1500.75};
    for (const Case& c : cases) {
        for (double x : samples)
            EXPECT_NEAR(CTLShapes::LookupShape(c.table, float(x)), c.f(x), c.sampleTol)
                << c.name << " at " << x;
        // A straight segment between samples can miss a fold corner or a very fast swing by more
        // than 2e-3, so rows not marked smooth are checked at the samples only.
        if (!c.smooth) continue;
        for (double x : between)
            EXPECT_NEAR(CTLShapes::LookupShape(c.table, float(x)), c.f(x), 2e-3) << c.name << " at " << x;
    }
}

TEST_F(ShapesTest, HarmonicRowsMatchADirectChebyshevSum) {
    const std::vector<double> s = harmonicSigns();
    std::vector<double> dist3 = {0.19, 1.0, 0.08, -0.1, -0.06, 0.06, 0.03, -0.05, -0.02};
    // The wave rows keep the 0.34 constant term of the row built before them.
    std::vector<double> saw(255, 0.0), sixth(255, 0.0);
    // Leaving out this constant would shift the whole curve and also change the peak it is
    // normalised by.
    saw[0] = sixth[0] = 0.34;
    for (int j = 1; j < 255; ++j) {
        saw[j] = s[j] / j;
        // A resonance-like hump around harmonic 10: weight 1 there, 1/2 at harmonics 9 and 11, 1/5
        // at 8 and 12.
        sixth[j] = s[j] / (1.0 + (j - 10.0) * (j - 10.0));
    }
    struct Case {
        const char* name;
        const float* table;
        std::vector<double> ref;
    };
    // The custom shape is compared with the same reference as wave shape 0, its state after
    // initialisation and before any user edit.
    const Case cases[] = {
        {"DistortionLimiter3", shapes->DistortionLimiter3, chebyshevShape(dist3)},
        {"wave shape 0", shapes->fWaveShapes[0], chebyshevShape(saw)},
        {"wave shape 6", shapes->fWaveShapes[6], chebyshevShape(sixth)},
        {"custom shape", shapes->fCustomShapes, chebyshevShape(saw)},
    };
    // Positions stop short of 2048 because the reference has no entry for it: index x + 2048 would
    // be 4096.
    for (const Case& c : cases)
        for (int x : {-2048, -2000, -1234, -77, 0, 5, 640, 1500, 2046})
            EXPECT_NEAR(CTLShapes::LookupShape(c.table, float(x)), c.ref[x + 2048], 2e-5)
                << c.name << " at " << x;
}

TEST_F(ShapesTest, HarmonicRowsAreNormalisedToUnitPeak) {
    const float* rows[] = {shapes->DistortionLimiter3, shapes->DistortionLimiter4, shapes->fCustomShapes};
    std::vector<const float*> all(std::begin(rows), std::end(rows));
    for (int r = 0; r <= 6; ++r) all.push_back(shapes->fWaveShapes[r]);
    for (const float* t : all) {
        float peak = 0.0f;
        // Whole positions suffice: normalising divides by the largest sample, and a straight line
        // between two samples cannot rise above both.
        for (int x = -2048; x < 2048; ++x)
            peak = std::max(peak, std::fabs(CTLShapes::LookupShape(t, float(x))));
        EXPECT_NEAR(peak, 1.0f, 1e-5f);
    }
}

TEST_F(ShapesTest, EveryTableIsFiniteAndContinuousInside) {
    for (const float* t : allTables()) {
        for (int k = 0; k < CTLShapes::kTableSize; ++k) ASSERT_TRUE(std::isfinite(t[k]));
        // Neighbouring segments meet at their shared sample (the flat end segments aside),
        // up to the float rounding of slope * x + intercept.
        for (int k = 1; k < CTLShapes::kPairs - 2; ++k) {
            // The right end of pair k and the left end of pair k + 1; for k = 1 that is x = -2046.
            const float x = float(k - 2048 + 1);
            const float left = t[2 * k] * x + t[2 * k + 1];
            const float right = t[2 * k + 2] * x + t[2 * k + 3];
            // On steep segments slope * x and the intercept are large and nearly cancel, so the
            // tolerance grows with their size, not with that of the result.
            const float scale = std::fabs(t[2 * k] * x) + std::fabs(t[2 * k + 1]) +
                                std::fabs(t[2 * k + 2] * x) + std::fabs(t[2 * k + 3]);
            ASSERT_NEAR(left, right, 1e-6f + 4 * FLT_EPSILON * scale) << "pair " << k;
        }
    }
}

TEST_F(ShapesTest, ShapePointersReachTheirTables) {
    // The pointers have to lead into this object's own arrays, not to copies.
    for (int k = 0; k < CTLShapes::kShapes; ++k) EXPECT_EQ(shapes->iSHBase[k], shapes->fWaveShapes[k]);
    EXPECT_EQ(shapes->iSHBaseCustom, shapes->fCustomShapes);
}

TEST_F(ShapesTest, GetShapeValueReadsRowsAndEdges) {
    struct Case {
        unsigned row;
        float x;
        double expected;
    };
    // getShapeValue takes -1 to 1 where LookupShape takes -2048 to 2048, so 0.05 on row 13 is the
    // fold at 102.4. Row 7 is cos(5 pi x), which is even and gives -1 at both edges.
    const Case cases[] = {
        {7, 0.25f, std::cos(5 * kPi * 0.25)},
        {7, -0.6f, std::cos(5 * kPi * 0.6)},
        {7, 1.0f, -1.0},
        {7, -1.0f, -1.0},
        {10, 0.1f,
         (std::cos(2 * kPi * 0.1) + std::cos(4 * kPi * 0.1) + std::cos(8 * kPi * 0.1) +
          std::cos(16 * kPi * 0.1)) /
             4},
        {13, 0.05f, buchla(0.05 * 2048)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(shapes->getShapeValue(c.row, c.x), c.expected, 2e-3) << "row " << c.row << " x " << c.x;
}

TEST_F(ShapesTest, OutOfRangeInputsStayInTheTables) {
    const float xs[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 1e36f, 1.5f, -1.5f, 1.0f, -1.0f};
    for (unsigned row = 0; row < 16; ++row) {
        // NaN must count as zero input, exactly, not merely give some finite value.
        EXPECT_EQ(shapes->getShapeValue(row, kNaN), shapes->getShapeValue(row, 0.0f)) << row;
        for (float x : xs)
            EXPECT_TRUE(std::isfinite(shapes->getShapeValue(row, x))) << "row " << row << " x " << x;
    }
    // There are 16 rows, so 16 is the first invalid one; it yields silence instead of a read past
    // the tables.
    EXPECT_EQ(shapes->getShapeValue(16, 0.5f), 0.0f);
    EXPECT_EQ(shapes->getShapeValue(UINT_MAX, 0.5f), 0.0f);

    for (const float* t : allTables()) {
        const float lowEdge = CTLShapes::LookupShape(t, -2048.0f);
        const float highEdge = CTLShapes::LookupShape(t, 2048.0f);
        EXPECT_EQ(CTLShapes::LookupShape(t, kNaN), CTLShapes::LookupShape(t, 0.0f));
        EXPECT_EQ(CTLShapes::LookupShape(t, kInf), highEdge);
        // Converting 1e30 to an integer index would be undefined, so the clamp has to come before
        // the conversion.
        EXPECT_EQ(CTLShapes::LookupShape(t, 1e30f), highEdge);
        EXPECT_EQ(CTLShapes::LookupShape(t, 2100.0f), highEdge);
        EXPECT_EQ(CTLShapes::LookupShape(t, -kInf), lowEdge);
        EXPECT_EQ(CTLShapes::LookupShape(t, -1e30f), lowEdge);
        EXPECT_EQ(CTLShapes::LookupShape(t, -2048.5f), lowEdge);
    }
}

TEST(HarmonicGroups, MapHarmonicsToLevelSlots) {
    // Slots grow coarser upwards: 1 and 32 map to themselves, 33 and 34 share slot 33, 64 and 65
    // share 48, 128 and 129 share 64, and 254 to 256 share 79. Anything outside 1 to 256 falls
    // into slot 0.
    const int cases[][2] = {{-5, 0},   {0, 0},    {1, 1},    {32, 32},  {33, 33},
                            {34, 33},  {64, 48},  {65, 48},  {128, 64}, {129, 64},
                            {254, 79}, {255, 79}, {256, 79}, {257, 0},  {300, 0}};
    for (const auto& c : cases) EXPECT_EQ(CTLShapes::_Harmonics2Group(c[0]), c[1]) << "harmonic " << c[0];
}

TEST(GlobalShapes, IsBuiltOnceAndReady) {
    CTLShapes& a = globalShapes();
    // Repeated calls give the same object, already initialised without a call to InitWaveShapes
    // here.
    EXPECT_EQ(&a, &globalShapes());
    EXPECT_NEAR(CTLShapes::LookupShape(a.FilterLimiter, 2048.0f), 1.8f, 1e-5f);
    EXPECT_EQ(a.iSHBaseCustom, a.fCustomShapes);
}

namespace {

class UserShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        shapes = std::make_unique<CTLShapes>();
        shapes->InitWaveShapes();
        // Starts with no level set, so a test states just the harmonics it needs.
        std::fill(std::begin(values), std::end(values), 0.0f);
    }
    // Row 0 is the one that reads the user's shape after a rebuild.
    float custom(double u) const { return shapes->getShapeValue(0, float(u)); }

    std::unique_ptr<CTLShapes> shapes;
    float values[CTLShapes::kUserValues];
};

const double kUserPoints[] = {-1.0, -0.7, -0.25, 0.0, 0.3, 0.8, 0.999};

} // namespace

TEST_F(UserShapeTest, HarmonicLevelsBuildNormalisedChebyshevShapes) {
    values[1] = 1.0f; // fundamental alone: its sign makes the shape -x
    shapes->RecalcShape(values, 0);
    for (double u : kUserPoints) EXPECT_NEAR(custom(u), -u, 1e-4) << u;
    // Row 1 still reads its own fixed shape.
    EXPECT_NE(shapes->getShapeValue(1, 0.5f), custom(0.5));

    values[1] = 0.0f;
    values[3] = 1.0f; // third harmonic alone: T3
    shapes->RecalcShape(values, 0);
    // The third harmonic has a positive sign, so T3 appears unflipped: at u = 0.3 it is 0.108 -
    // 0.9 = -0.792.
    for (double u : kUserPoints) EXPECT_NEAR(custom(u), 4 * u * u * u - 3 * u, 1e-4) << u;
}

TEST_F(UserShapeTest, FmPartialsIgnoreCoefficientsLeftByEarlierBuilds) {
    CTLShapes::SetHarm6();      // leaves a non-zero top coefficient behind
    // The coefficient array is static, so the fresh object from SetUp does not clear it; the FM
    // build has to ignore or reset it.
    CTLShapes::fHk[255] = 0.5f; // make any leftover plainly visible
    values[1] = 1.0f;
    shapes->RecalcShape(values, 1);
    // A full level maps exponentially to about 1.056 and is not normalised back to 1, unlike the
    // harmonic type.
    const double amplitude = std::exp(128.0 / 18.385133067) / 1000.0;
    for (double u : kUserPoints) EXPECT_NEAR(custom(u), amplitude * std::cos(2 * kPi * u), 2e-3) << u;
}

TEST_F(UserShapeTest, DirectPointsDrawALineToTheEdge) {
    CTLShapes::fHk[80] = 100.0f; // a stale coefficient past the user's 79 points
    // Point 0 is not used, so the levels run from 1/79 at j = 1 up to j = 79, which sits at the
    // right edge.
    for (int j = 1; j < CTLShapes::kUserValues; ++j) values[j] = float(j) / 79.0f;
    shapes->RecalcShape(values, 2);
    // Point j sits at 2j/79 - 1 and c = (u + 1) 79/2, so the curve is u + 2/79.
    for (double u : kUserPoints) EXPECT_NEAR(custom(u), u + 2.0 / 79.0, 1e-4) << u;
    // The edge reaches about 1.025, which shows that direct points are not scaled to unit peak.
    EXPECT_NEAR(CTLShapes::LookupShape(shapes->fCustomShapes, 2048.0f), 1.0 + 2.0 / 79.0, 1e-4);
}

TEST_F(UserShapeTest, OtherTypesCopyThePreviousTempShape) {
    values[5] = 0.8f;
    shapes->RecalcShape(values, 0);
    const std::vector<float> temp(std::begin(shapes->fTempShape), std::end(shapes->fTempShape));
    // Cleared so that a match below can come only from the copy made by the next call.
    std::fill(std::begin(shapes->fCustomShapes), std::end(shapes->fCustomShapes), 0.0f);

    values[5] = 0.0f;
    values[9] = 1.0f;
    // The levels have changed since the harmonic build, so a rebuild from them would differ from
    // the saved shape; type 3 must leave the temp shape as it was.
    shapes->RecalcShape(values, 3);
    EXPECT_TRUE(std::equal(temp.begin(), temp.end(), shapes->fTempShape));
    EXPECT_TRUE(std::equal(temp.begin(), temp.end(), shapes->fCustomShapes));
}

TEST_F(UserShapeTest, AllZeroLevelsLeaveTheShapeZero) {
    // The peak is zero here; dividing by it would fill the tables with NaN, which the comparisons
    // with zero would catch.
    shapes->RecalcShape(values, 0);
    EXPECT_TRUE(std::all_of(std::begin(CTLShapes::fTShape), std::end(CTLShapes::fTShape),
                            [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(std::begin(shapes->fCustomShapes), std::end(shapes->fCustomShapes),
                            [](float v) { return v == 0.0f; }));
}

TEST_F(UserShapeTest, HostileLevelsAreClampedToTheirRange) {
    values[1] = 1.0f;
    values[2] = -3.0f;
    shapes->RecalcShape(values, 0);
    // The reference already holds an out-of-range level, -3, for harmonic 2.
    const std::vector<float> reference(std::begin(shapes->fCustomShapes), std::end(shapes->fCustomShapes));

    values[1] = 1e30f;
    values[2] = kNaN;
    shapes->RecalcShape(values, 0);
    // Exact equality means 1e30 acts as 1, and NaN ends up at the same level as -3.
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), shapes->fCustomShapes));

    // For the FM and direct types only finiteness is required: the levels are NaN except for one
    // infinity.
    for (int type : {1, 2}) {
        for (float& v : values) v = kNaN;
        values[7] = kInf;
        shapes->RecalcShape(values, type);
        EXPECT_TRUE(std::all_of(std::begin(shapes->fCustomShapes), std::end(shapes->fCustomShapes),
                                [](float v) { return std::isfinite(v); }))
            << "type " << type;
    }
}
