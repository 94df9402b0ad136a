/*
 * Checks the conversion tables TLParameter builds for a sample rate against formulas computed here
 * in double precision. The fixture's at() sets the global rate, rebuilds the tables and returns
 * the published set; formulas() pairs each table with its expected function of u and the rate, and
 * the main test reads both at every interior grid point through CTLBase::Lookup. The other tests
 * pin end points and worked values, the interpolation helper, behaviour at low rates and the
 * lifetime of a set across rate changes. The rate and TLParameter are global state, so a new test
 * should go through the fixture to leave 44100 Hz behind.
 */
#include "core/dsp/CTLParameter.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Rates.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Sets a rate, publishes its tables, and puts 44100 Hz back afterwards.
class ConversionTables : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a failing test does not leave its rate to the next one.
    void TearDown() override {
        zoma::setSampleRate(44100.0f);
        TLParameter.InitTransTables();
    }
    static const CTLParameterTables& at(float rate) {
        // The rate goes first: InitTransTables takes no argument and builds for the current global
        // rate.
        zoma::setSampleRate(rate);
        TLParameter.InitTransTables();
        return TLParameter.tables();
    }
};

// One row of the comparison: how to find a table in a set, its grid size, and the value it should
// hold.
struct Formula {
    std::string name;
    // An accessor instead of a data pointer, because each rate has its own set and the rows are
    // built without one.
    const float* (*table)(const CTLParameterTables&);
    // Grid point k stands for u = k / size, so this must match the real table; it is also the size
    // handed to Lookup.
    int size;
    // Value at u (0..1) for sample rate sr, written from the definition of each table.
    std::function<double(double u, double sr)> f;
};

// The cutoff of u: 20 Hz .. 20480 Hz, held just below Nyquist where the rate is low.
double fc(double u, double sr) {
    // At 22050 Hz the limit is 10804.5 Hz, reached near u = 0.908. At 44100 Hz it is 21609 Hz,
    // above the 20480 Hz top, so the limit has no effect there.
    return std::min(20.0 * std::pow(2.0, 10.0 * u), 0.49 * sr);
}
double bLow(double u, double sr) {
    return std::tan(kPi * fc(u, sr) / sr);
}
// tan(pi/2 - x) is 1 / tan(x), so this is the reciprocal of bLow. That lets the high-pass tables
// share A, C and D with the low-pass ones.
double bHigh(double u, double sr) {
    return std::tan(kPi / 2 - kPi * fc(u, sr) / sr);
}
// Feed-forward gain of a second-order section with damping k. For b = 1 and k = 0.7071 it is 1 /
// 3.414 = 0.293.
double A(double b, double k) {
    return b * b / (b * b + 2 * k * b + 1);
}
// Feedback weight of y[-1]. Replacing b by 1 / b flips the sign of b * b - 1, so low-pass rows
// pass -1 and high-pass rows +1, and both get the same weight for the same cutoff.
double C(double b, double k, double sign) {
    return sign * 2 * (b * b - 1) / (b * b + 2 * k * b + 1);
}
// Feedback weight of y[-2]. When kn * kn + kd * kd = 1, the numerator holds den as a factor and
// the result reduces to -(b * b - 2 * kd * b + 1) / den. The rows keep to that pairing; kd must be
// the k given to C of the same section.
double D(double b, double kn, double kd) {
    const double den = b * b + 2 * kd * b + 1;
    return -((1 - b * b) * (1 - b * b) + 4 * kn * kn * b * b) / (den * den);
}

// Straight lines between breakpoints; xs must ascend and ys must be as long as xs. With {0, 0.5,
// 0.7} and {5, 5, 6}, x = 0.6 gives 5 + 1 * 0.1 / 0.2 = 5.5.
double interp(double x, const std::vector<double>& xs, const std::vector<double>& ys) {
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
        if (x <= xs[i + 1]) return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
    return ys.back();
}

// A lambda without captures converts to the plain function pointer in Formula.
#define TABLE(name) [](const CTLParameterTables& t) -> const float* { return t.name; }

std::vector<Formula> formulas() {
    // k1 and k2 are cos and sin of pi / 8, the dampings of a fourth-order Butterworth filter, and
    // h is sin of pi / 4. The squares of k1 and k2 add to 1, as D needs. In the 24 dB rows,
    // section 0 feeds back with k2 but takes its gain A from k1, and section 1 the reverse; the
    // product of the two gains is unaffected. The lambdas capture these by value because they
    // outlive this function.
    const double k1 = 0.9238795325112867, k2 = 0.3826834323650897, k2b = 0.3826834323650899, h = 0.707106781;
    return {
        {"FrqLogtoIncr", TABLE(FrqLogtoIncr), 4096,
         [](double u, double sr) { return std::pow(2.0, 16 * u) * 44100.0 / sr * 256.0; }},
        {"FrqLogtoIncrAFX", TABLE(FrqLogtoIncrAFX), 4096,
         [](double u, double sr) { return std::pow(2.0, 16 * u) * 44100.0 / sr * 128.0; }},
        {"SpectrumConv", TABLE(SpectrumConv), 1024, [](double u, double) { return std::sqrt(u); }},
        {"FrqLogtoDelay", TABLE(FrqLogtoDelay), 4096,
         [](double u, double sr) {
             // The period in samples, 2^25 / FrqLogtoIncr, less half a sample. At 44100 Hz the cap
             // of 2047 holds up to about u = 0.375, where 131072 / 64 - 0.5 = 2047.5.
             return std::min(sr / 44100.0 * 131072.0 / std::pow(2.0, 16 * u) - 0.5, 2047.0);
         }},
        {"FrqLogtoCutoff", TABLE(FrqLogtoCutoff), 4096,
         [](double u, double) { return std::pow(std::atan(u * kPi / 2), 2); }},
        {"AmpLogtoLin", TABLE(AmpLogtoLin), 1024,
         [](double u, double) { return std::pow(10.0, -6 * (0.5 - u)); }},
        {"BLP24dBCutoffToA0", TABLE(BLP24dBCutoffToA0), 4096,
         [=](double u, double sr) { return A(bLow(u, sr), k1); }},
        {"BLP24dBCutoffToC0", TABLE(BLP24dBCutoffToC0), 4096,
         [=](double u, double sr) { return C(bLow(u, sr), k2, -1); }},
        {"BLP24dBCutoffToD0", TABLE(BLP24dBCutoffToD0), 4096,
         [=](double u, double sr) { return D(bLow(u, sr), k1, k2); }},
        {"BLP24dBCutoffToA1", TABLE(BLP24dBCutoffToA1), 4096,
         [=](double u, double sr) { return A(bLow(u, sr), k2b); }},
        {"BLP24dBCutoffToC1", TABLE(BLP24dBCutoffToC1), 4096,
         [=](double u, double sr) { return C(bLow(u, sr), k1, -1); }},
        {"BLP24dBCutoffToD1", TABLE(BLP24dBCutoffToD1), 4096,
         [=](double u, double sr) { return D(bLow(u, sr), k2b, k1); }},
        {"BHP24dBCutoffToA0", TABLE(BHP24dBCutoffToA0), 4096,
         [=](double u, double sr) { return A(bHigh(u, sr), k1); }},
        {"BHP24dBCutoffToC0", TABLE(BHP24dBCutoffToC0), 4096,
         [=](double u, double sr) { return C(bHigh(u, sr), k2, +1); }},
        {"BHP24dBCutoffToD0", TABLE(BHP24dBCutoffToD0), 4096,
         [=](double u, double sr) { return D(bHigh(u, sr), k1, k2); }},
        {"BHP24dBCutoffToA1", TABLE(BHP24dBCutoffToA1), 4096,
         [=](double u, double sr) { return A(bHigh(u, sr), k2b); }},
        {"BHP24dBCutoffToC1", TABLE(BHP24dBCutoffToC1), 4096,
         [=](double u, double sr) { return C(bHigh(u, sr), k1, +1); }},
        {"BHP24dBCutoffToD1", TABLE(BHP24dBCutoffToD1), 4096,
         [=](double u, double sr) { return D(bHigh(u, sr), k2b, k1); }},
        {"BLP12dBCutoffToA0", TABLE(BLP12dBCutoffToA0), 4096,
         [=](double u, double sr) { return A(bLow(u, sr), h); }},
        {"BLP12dBCutoffToC0", TABLE(BLP12dBCutoffToC0), 4096,
         [=](double u, double sr) { return C(bLow(u, sr), h, -1); }},
        {"BLP12dBCutoffToD0", TABLE(BLP12dBCutoffToD0), 4096,
         [=](double u, double sr) { return D(bLow(u, sr), h, h); }},
        {"BHP12dBCutoffToA0", TABLE(BHP12dBCutoffToA0), 4096,
         [=](double u, double sr) { return A(bHigh(u, sr), h); }},
        {"BHP12dBCutoffToC0", TABLE(BHP12dBCutoffToC0), 4096,
         [=](double u, double sr) { return C(bHigh(u, sr), h, +1); }},
        {"BHP12dBCutoffToD0", TABLE(BHP12dBCutoffToD0), 4096,
         [=](double u, double sr) { return D(bHigh(u, sr), h, h); }},
        {"LP6dBCutoffToA", TABLE(LP6dBCutoffToA), 4096,
         [](double u, double sr) {
             // c is at least 1, so the root is real. A quarter of the rate gives c = 2 and a gain
             // of 1 + 1.732 - 2 = 0.732.
             const double c = 2 - std::cos(2 * kPi * fc(u, sr) / sr);
             return 1 + std::sqrt(c * c - 1) - c;
         }},
        {"LP6dBCutoffToB", TABLE(LP6dBCutoffToB), 4096,
         [](double u, double sr) {
             // The feedback half of the same one-pole filter: it and LP6dBCutoffToA add up to 1,
             // which gives unity gain at DC. For c = 2 it is 0.268.
             const double c = 2 - std::cos(2 * kPi * fc(u, sr) / sr);
             return c - std::sqrt(c * c - 1);
         }},
        {"CutoffToReson12", TABLE(CutoffToReson12), 1024,
         [](double u, double) {
             // Breakpoints are shared by position, so an entry added to one list needs its partner
             // in the other. u = 0.2 lies midway between 0.15 and 0.25 and gives 49.5.
             return interp(u, {0,    0.15, 0.25, 0.28, 0.31, 0.34, 0.37, 0.4,  0.43,
                               0.46, 0.5,  0.53, 0.56, 0.59, 0.62, 0.65, 0.68, 0.71,
                               0.75, 0.78, 0.81, 0.84, 0.87, 0.9,  0.93, 0.96, 1.0},
                           {51, 50,  49,  48,  47,  46,  37,  30,   23.9, 19.4, 16,   12.9, 10.4, 8.44,
                            7,  5.7, 4.7, 3.9, 3.2, 2.7, 2.3, 1.94, 1.65, 1.44, 1.25, 1.1,  1.0});
         }},
        {"CutoffToReson24", TABLE(CutoffToReson24), 1024,
         [](double u, double) {
             return interp(u, {0, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9, 1.0},
                           {2.0, 2.0, 1.9, 1.8, 1.72, 1.56, 1.4, 1.36, 1.36});
         }},
        {"CutoffToReson18cc", TABLE(CutoffToReson18cc), 1024,
         [](double u, double) {
             return interp(u, {0, 0.1, 0.3, 0.4, 0.5, 0.6, 0.7, 0.75, 0.76, 0.82, 0.85, 0.9, 0.94, 1.0},
                           {5, 5, 7.2, 8, 8.4, 10, 14, 17.6, 20, 18.4, 11, 5.4, 3.6, 3.0});
         }},
        {"CutoffToReson24cc", TABLE(CutoffToReson24cc), 1024,
         [](double u, double) {
             return interp(u, {0, 0.5, 0.7, 0.8, 0.9, 1.0}, {5, 5, 6, 9, 6, 4.1});
         }},
        {"FFCutoffToFX", TABLE(FFCutoffToFX), 4096,
         [](double u, double sr) { return std::cos(2 * kPi * fc(u, sr) / sr); }},
        {"FFBandwidthToBX", TABLE(FFBandwidthToBX), 4096,
         [](double u, double sr) { return std::exp(-kPi * fc(u, sr) / sr); }},
        {"FFCutoffToAX", TABLE(FFCutoffToAX), 4096, [](double u, double sr) { return 660.0 / fc(u, sr); }},
        {"FFBSBandwidthToA0", TABLE(FFBSBandwidthToA0), 4096,
         [](double u, double sr) { return 1 / (bLow(u, sr) + 1); }},
        {"FFBSBandwidthToB2", TABLE(FFBSBandwidthToB2), 4096,
         [](double u, double sr) { return (1 - bLow(u, sr)) / (bLow(u, sr) + 1); }},
        {"FFBSCutoffToD", TABLE(FFBSCutoffToD), 4096,
         [](double u, double sr) { return 2 * std::cos(2 * kPi * fc(u, sr) / sr); }},
        {"EGTimeToFactor", TABLE(EGTimeToFactor), 128,
         [](double u, double sr) {
             // With 128 entries, x is the grid index itself.
             const double x = u * 128;
             const double ms = x <= 0 ? 0.01 : std::pow(2.0, x * 17.0 / 128.0);
             // A tick lasts 32 samples, 0.726 ms at 44100 Hz.
             const double ticks = ms / (32000.0 / sr);
             // The share of the remaining distance covered per tick, chosen so that a fifth is
             // left after `ticks` ticks.
             return 1 - std::exp(-std::log(5.0) / ticks);
         }},
        {"WDResonToFactor", TABLE(WDResonToFactor), 128,
         [](double u, double sr) {
             const double x = u * 128;
             // The time shrinks with the square root of the rate, not in proportion to it. At
             // 44100 Hz, x = 32 gives 8 * 0.005 = 0.04 s.
             const double seconds = std::pow(2.0, x * 3.0 / 32.0) * 0.005 / std::sqrt(sr / 44100.0);
             // Multiplying by this factor seconds * 441 times leaves a fifth; 0.04 s gives 17.64
             // steps and a factor of about 0.913.
             return std::exp(-std::log(5.0) / (seconds * 441.0));
         }},
    };
}

// At every grid point the table gives the formula; between grid points it is the straight line
// through the two neighbours (checked at the midpoints against their mean).
TEST_F(ConversionTables, EveryTableFollowsItsFormulaAtSeveralRates) {
    // 22050 Hz is the one rate here at which the limit in fc takes effect.
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f}) {
        const CTLParameterTables& t = at(rate);
        for (const Formula& f : formulas()) {
            SCOPED_TRACE(f.name + " at " + std::to_string(rate));
            const float* table = f.table(t);
            int worst = -1;
            double worstError = 0.0;
            // Pair 0 holds y_0 and the last pair y_N by construction: grid points 1 .. N-2 are exact.
            for (int k = 1; k < f.size - 1; ++k) {
                // The sizes are powers of two, so u and the midpoints below convert to float
                // exactly and land where intended.
                const double u = static_cast<double>(k) / f.size;
                const double want = f.f(u, rate);
                const double got = CTLBase::Lookup(table, f.size, static_cast<float>(u));
                // Relative error for values above 1 and absolute below: FrqLogtoIncr climbs to
                // millions, while filter coefficients pass through zero.
                const double err = std::fabs(got - want) / std::max(1.0, std::fabs(want));
                if (err > worstError) worstError = err, worst = k;
                // Leaves out the midpoint after the last exact grid point, since its right-hand
                // neighbour is not one.
                if (k + 2 < f.size) {
                    const double mid = (k + 0.5) / f.size;
                    const double line = 0.5 * (want + f.f(static_cast<double>(k + 1) / f.size, rate));
                    const double gotMid = CTLBase::Lookup(table, f.size, static_cast<float>(mid));
                    const double errMid = std::fabs(gotMid - line) / std::max(1.0, std::fabs(line));
                    if (errMid > worstError) worstError = errMid, worst = k;
                }
            }
            // One check per table, naming the worst pair, keeps a broken table from printing
            // thousands of failures.
            EXPECT_LT(worstError, 2e-4) << "worst at pair " << worst;
        }
    }
}

TEST_F(ConversionTables, EndPointsAndWorkedValues) {
    const CTLParameterTables& t = at(44100.0f);
    // The formula would give 256 here; the table's first value is deliberately different, another
    // reason the comparison above starts at grid point 1.
    EXPECT_EQ(CTLBase::Lookup(t.FrqLogtoIncr, 0.0f), 0.0f); // pitch 0 does not oscillate
    EXPECT_NEAR(CTLBase::Lookup(t.FrqLogtoIncr, 0.5f), 65536.0f, 0.05f);
    // Uncapped, this would be 131071.5; at the other end 131072 / 65536 - 0.5 = 1.5.
    EXPECT_FLOAT_EQ(CTLBase::Lookup(t.FrqLogtoDelay, 0.0f), 2047.0f);
    EXPECT_NEAR(CTLBase::Lookup(t.FrqLogtoDelay, 1.0f), 1.5f, 1e-4f);
    // 0.8 * 1024 = 819.2, so the peak is cut off: the neighbours hold about 8.994 and 8.977, and
    // Lookup returns about 8.991.
    EXPECT_NEAR(CTLBase::Lookup(t.CutoffToReson24cc, 0.8f), 9.0f,
                0.01f); // the breakpoint falls between two samples
    EXPECT_NEAR(CTLBase::Lookup(t.CutoffToReson24cc, 1.0f), 4.1f, 1e-5f);
    // Beyond the end every table holds its last value.
    EXPECT_EQ(CTLBase::Lookup(t.CutoffToReson24cc, 3.0f), CTLBase::Lookup(t.CutoffToReson24cc, 1.0f));
    EXPECT_EQ(CTLBase::Lookup(t.AmpLogtoLin, 1.5f), CTLBase::Lookup(t.AmpLogtoLin, 1.0f));
    EXPECT_NEAR(CTLBase::Lookup(t.AmpLogtoLin, 0.5f), 1.0f, 1e-5f);
    // 440 Hz sits at pitch 0.6470571; the oscillator plays it with a 25-bit phase.
    EXPECT_NEAR(CTLParameter::FrqLogToLin(0.6470571f), 440.0f, 0.02f);
    const double incr = CTLBase::Lookup(t.FrqLogtoIncr, 0.6470571f);
    // 33554432 is 2^25, one full cycle of the phase; the increment for 440 Hz is about 334783.
    EXPECT_NEAR(incr * 44100.0 / 33554432.0, 440.0, 0.05);

    const CTLParameterTables& t48 = at(48000.0f);
    // A higher rate needs a smaller step per sample for the same pitch: 60211.2 instead of 65536.
    EXPECT_NEAR(CTLBase::Lookup(t48.FrqLogtoIncr, 0.5f), 65536.0f * 44100.0f / 48000.0f, 0.05f);
    // FrqLogToLin follows the current global rate, so the same argument now reads about 478.9.
    // This must stay after the switch to 48000 Hz.
    EXPECT_NEAR(CTLParameter::FrqLogToLin(0.6470571f), 440.0f * 48000.0f / 44100.0f, 0.03f);
}

TEST_F(ConversionTables, LinInterpolation) {
    const double xs[] = {0.0, 1.0, 3.0};
    const double ys[] = {10.0, 20.0, 0.0};
    // A count of 0 returns 0 without using the arrays.
    EXPECT_EQ(CTLParameter::LinInterpolation(0.5, xs, ys, 0), 0.0f);
    EXPECT_FLOAT_EQ(CTLParameter::LinInterpolation(0.5, xs, ys, 3), 15.0f);
    EXPECT_FLOAT_EQ(CTLParameter::LinInterpolation(2.0, xs, ys, 3), 10.0f);
    // The first segment's slope of 10 carries on: 10 + 10 * (-1) = 0.
    EXPECT_FLOAT_EQ(CTLParameter::LinInterpolation(-1.0, xs, ys, 3), 0.0f); // extrapolates below xs[0]
    EXPECT_FLOAT_EQ(CTLParameter::LinInterpolation(7.0, xs, ys, 3), 0.0f);  // holds the last value
    // A single point has no segment to interpolate, so its value is held.
    EXPECT_FLOAT_EQ(CTLParameter::LinInterpolation(7.0, xs, ys, 1), 10.0f);
    EXPECT_TRUE(std::isfinite(CTLParameter::LinInterpolation(std::nan(""), xs, ys, 3)));
}

// Below 41.8 kHz the top cutoffs would pass Nyquist; the coefficients hold at 0.49 of the rate
// instead of folding into an unstable filter.
TEST_F(ConversionTables, CutoffsAboveNyquistHoldBelowIt) {
    const CTLParameterTables& t = at(22050.0f);
    const float* tables[] = {t.BLP24dBCutoffToA0, t.BLP24dBCutoffToC0, t.BLP24dBCutoffToD0,
                             t.BHP12dBCutoffToC0, t.FFBSBandwidthToB2, t.LP6dBCutoffToA};
    // The u at which the cutoff reaches the limit, about 0.908.
    const float uHold = static_cast<float>(std::log2(0.49 * 22050.0 / 20.0) / 10.0);
    for (const float* table : tables) {
        for (int k = 0; k <= 4096; ++k) ASSERT_TRUE(std::isfinite(CTLBase::Lookup(table, 4096, k / 4096.0f)));
        // The extra 0.001 is about four grid steps, which clears the segment containing the bend,
        // so both reads fall on the flat part.
        EXPECT_NEAR(CTLBase::Lookup(table, 4096, 1.0f), CTLBase::Lookup(table, 4096, uHold + 0.001f), 1e-5f);
    }
    // The two-pole section of the 12 dB low-pass stays stable: its poles lie inside the unit circle.
    for (float u = 0.0f; u <= 1.0f; u += 1.0f / 64.0f) {
        const double c = CTLBase::Lookup(t.BLP12dBCutoffToC0, u);
        const double d = CTLBase::Lookup(t.BLP12dBCutoffToD0, u);
        // y = ... + c y[-1] + d y[-2]: stable when |d| < 1 and |c| < 1 - d.
        EXPECT_LT(std::fabs(d), 1.0) << u;
        // The margin 1 - d - c equals 4 * b * b / den, so it is tightest at low cutoffs: about
        // 3e-5 at 20 Hz.
        EXPECT_LT(std::fabs(c), 1.0 - d) << u;
    }
}

// A rate change publishes another set; a reader that still holds the old one keeps valid data,
// and going back to a rate reuses its set.
TEST_F(ConversionTables, RateChangePublishesWithoutTouchingTheOldSet) {
    // Kept as a pointer because the test compares the identity of the sets as well as their
    // contents.
    const CTLParameterTables* first = &at(44100.0f);
    const float before = CTLBase::Lookup(first->FrqLogtoIncr, 0.5f);
    const CTLParameterTables* second = &at(48000.0f);
    EXPECT_NE(first, second);
    // Exact equality is intended: the old set must not be rewritten at all.
    EXPECT_EQ(CTLBase::Lookup(first->FrqLogtoIncr, 0.5f), before);
    // The same address proves that the set was kept and published again, not rebuilt elsewhere.
    EXPECT_EQ(&at(44100.0f), first);
    EXPECT_DOUBLE_EQ(TLParameter.tablesRate(), 44100.0);
}

} // namespace
