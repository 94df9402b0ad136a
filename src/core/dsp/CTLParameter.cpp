/*
 * Builds the tables that map normalised controls to oscillator increments, filter coefficients and
 * envelope factors, so that the costly formulas run at set-up and not at lookup. InitTransTables
 * reads SAMPLERATE and either republishes a set already built for that rate or has
 * CTLParameterTables::build fill a new one. The build passes each sampling function to
 * MakeIPTable, and the functions pick up the rate from tRate. Readers go through one atomic
 * pointer that starts at an all-zero set, so InitTransTables must run again after SAMPLERATE
 * changes.
 */
#include "core/dsp/CTLParameter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Rates.h"

namespace {

// The zero tables read before the first build (all-zero pairs: every conversion gives 0).
CTLParameterTables gZeroTables;

// The rate the sampling functions work at. MakeIPTable takes plain function pointers, so the
// rate of the build in progress is passed here; builds run on one thread at a time.
thread_local double tRate = 44100.0;

constexpr double kPi = std::numbers::pi;
// Damping terms k of the filter denominators b * b + 2 * k * b + 1, picked by index in kOf. The
// squares of kK1 and kK2 add up to 1, as does twice the square of kH; coefD simplifies because of
// this.
constexpr double kK1 = 0.9238795325112867;
constexpr double kK2 = 0.3826834323650897;
constexpr double kK2b = 0.3826834323650899;
constexpr double kH = 0.707106781;

template <int N> double unit(float x) {
    return static_cast<double>(x) / N;
}

// Cutoff of table coordinate x: 20 Hz .. 20480 Hz over ten octaves. Kept below the Nyquist
// frequency: at rates under 41.8 kHz the top of the range would fold the tangent past pi/2
// and give coefficients of an unstable filter.
double cutoffHz(float x) {
    // At a rate of 32000 Hz the cap is 15680 Hz, so b stops at tan(0.49 * pi), about 31.8.
    const double fc = 20.0 * std::exp2(10.0 * unit<CTLParameterTables::kCutoffSize>(x));
    return std::min(fc, 0.49 * tRate);
}
double bOf(float x) {
    return std::tan(kPi * cutoffHz(x) / tRate);
}
double bHighOf(float x) {
    // tan(pi/2 - a) equals 1 / tan(a), so the high-pass formulas are the low-pass ones run on the
    // reciprocal of b.
    return std::tan(kPi / 2.0 - kPi * cutoffHz(x) / tRate);
}
double wOf(float x) {
    return 2.0 * kPi * cutoffHz(x) / tRate;
}

// Second-order sections. kA pairs with the A/D denominators, kC with the C denominator.
// sign is -1 for low-pass (C = -2(b^2 - 1)/...), +1 for high-pass.
template <bool High> double bSel(float x) {
    return High ? bHighOf(x) : bOf(x);
}
template <bool High, int KA> double kOf() {
    // KA: 0 = k1, 1 = k2, 2 = k2', 3 = h
    return KA == 0 ? kK1 : KA == 1 ? kK2 : KA == 2 ? kK2b : kH;
}
template <bool High, int KA> float coefA(float x, int) {
    const double b = bSel<High>(x);
    // At a quarter of the sample rate b is 1, and with kH this gives 1 / 3.4142 = 0.2929.
    return static_cast<float>(b * b / (b * b + 2.0 * kOf<High, KA>() * b + 1.0));
}
template <bool High, int KC> float coefC(float x, int) {
    const double b = bSel<High>(x);
    // Taking the reciprocal of b flips the sign of b * b - 1, and this factor flips it back.
    // Low-pass and high-pass therefore get the same C at the same cutoff, and the same D; only A
    // tells them apart.
    const double sign = High ? 2.0 : -2.0;
    return static_cast<float>(sign * (b * b - 1.0) / (b * b + 2.0 * kOf<High, KC>() * b + 1.0));
}
// D: -((1 - b^2)^2 + 4 kn^2 b^2) / (b^2 + 2 kd b + 1)^2
template <bool High, int KN, int KD> float coefD(float x, int) {
    const double b = bSel<High>(x);
    const double kn = kOf<High, KN>();
    const double den = b * b + 2.0 * kOf<High, KD>() * b + 1.0;
    const double one = 1.0 - b * b;
    // In the pairings build uses, kn * kn + kd * kd is 1, so this equals -(b * b - 2 * kd * b + 1)
    // / (b * b + 2 * kd * b + 1). With b = 1 and kH for both it is -0.1716.
    return static_cast<float>(-(one * one + 4.0 * kn * kn * b * b) / (den * den));
}

float frqLogtoIncr(float x, int) {
    // At 44100 Hz the table runs from 256 up to 256 * 65536, doubling every sixteenth of the
    // range. A doubled rate halves the increment, which keeps the pitch.
    return static_cast<float>(std::exp2(16.0 * unit<CTLParameterTables::kPitchSize>(x)) * (44100.0 / tRate) *
                              512.0 * 0.5);
}
float frqLogtoIncrAFX(float x, int) {
    return static_cast<float>(std::exp2(16.0 * unit<CTLParameterTables::kPitchSize>(x)) * (44100.0 / tRate) *
                              256.0 * 0.5);
}
float spectrumConv(float x, int) {
    return static_cast<float>(std::sqrt(unit<CTLParameterTables::kSmallSize>(x)));
}
float frqLogtoDelay(float x, int) {
    const double d =
        (tRate / 44100.0) * 131072.0 / std::exp2(16.0 * unit<CTLParameterTables::kPitchSize>(x)) - 0.5;
    // At 44100 Hz the cap holds for the lowest 3/8 of the range, where the period reaches 2048
    // samples; the top of the range gives 1.5.
    return static_cast<float>(std::min(d, 2047.0));
}
float frqLogtoCutoff(float x, int) {
    const double a = std::atan(unit<CTLParameterTables::kCutoffSize>(x) * kPi / 2.0);
    return static_cast<float>(a * a);
}
float ampLogtoLin(float x, int) {
    // The ends are 0.001 and 1000 with 1 in the middle, so the bottom of the range is quiet but
    // not zero.
    return static_cast<float>(std::pow(10.0, -6.0 * (0.5 - unit<CTLParameterTables::kSmallSize>(x))));
}
float lp6A(float x, int) {
    const double c = 2.0 - std::cos(wOf(x));
    // This is 1 minus the lp6B value, which gives the one-pole filter unity gain at DC. At a
    // quarter of the sample rate c is 2, so B is 0.268 and A is 0.732.
    return static_cast<float>(1.0 + std::sqrt(c * c - 1.0) - c);
}
float lp6B(float x, int) {
    const double c = 2.0 - std::cos(wOf(x));
    return static_cast<float>(c - std::sqrt(c * c - 1.0));
}

// Breakpoints for LinInterpolation: X must ascend, X and Y must be equally long, and the count
// passed to reson in build must match. For example, 0.2 lies halfway between 0.15 and 0.25 and
// gives 49.5 from kReson12Y.
constexpr double kReson12X[] = {0,    0.15, 0.25, 0.28, 0.31, 0.34, 0.37, 0.4,  0.43,
                                0.46, 0.5,  0.53, 0.56, 0.59, 0.62, 0.65, 0.68, 0.71,
                                0.75, 0.78, 0.81, 0.84, 0.87, 0.9,  0.93, 0.96, 1.0};
constexpr double kReson12Y[] = {51, 50,  49,  48,  47,  46,  37,  30,   23.9, 19.4, 16,   12.9, 10.4, 8.44,
                                7,  5.7, 4.7, 3.9, 3.2, 2.7, 2.3, 1.94, 1.65, 1.44, 1.25, 1.1,  1.0};
constexpr double kReson24X[] = {0, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9, 1.0};
constexpr double kReson24Y[] = {2.0, 2.0, 1.9, 1.8, 1.72, 1.56, 1.4, 1.36, 1.36};
constexpr double kReson18ccX[] = {0, 0.1, 0.3, 0.4, 0.5, 0.6, 0.7, 0.75, 0.76, 0.82, 0.85, 0.9, 0.94, 1.0};
constexpr double kReson18ccY[] = {5, 5, 7.2, 8, 8.4, 10, 14, 17.6, 20, 18.4, 11, 5.4, 3.6, 3.0};
constexpr double kReson24ccX[] = {0, 0.5, 0.7, 0.8, 0.9, 1.0};
constexpr double kReson24ccY[] = {5, 5, 6, 9, 6, 4.1};
static_assert(std::size(kReson12X) == 27 && std::size(kReson12Y) == 27);
static_assert(std::size(kReson18ccX) == 14 && std::size(kReson18ccY) == 14);

template <const double* Xs, const double* Ys, int N> float reson(float x, int) {
    return CTLParameter::LinInterpolation(unit<CTLParameterTables::kSmallSize>(x), Xs, Ys, N);
}

float ffCutoffToFX(float x, int) {
    return static_cast<float>(std::cos(wOf(x)));
}
float ffCutoffToAX(float x, int) {
    return static_cast<float>(660.0 / cutoffHz(x));
}
float ffBandwidthToBX(float x, int) {
    return static_cast<float>(std::exp(-kPi * cutoffHz(x) / tRate));
}
float ffbsBandwidthToA0(float x, int) {
    return static_cast<float>(1.0 / (bOf(x) + 1.0));
}
float ffbsBandwidthToB2(float x, int) {
    const double b = bOf(x);
    // Equal to twice the ffbsBandwidthToA0 value minus 1, so both tables must come from the same
    // bandwidth and rate.
    return static_cast<float>((1.0 - b) / (b + 1.0));
}
float ffbsCutoffToD(float x, int) {
    return static_cast<float>(2.0 * std::cos(wOf(x)));
}
float egTimeToFactor(float x, int) {
    // t in ms; a control tick lasts 32000 / SR ms.
    const double t =
        x <= 0.0f ? 0.01 : std::exp2(static_cast<double>(x) / 7.529411764705882) * 0.001 * 1000.0;
    // Applying 1 - factor once per tick leaves a fifth after t. At 44100 Hz a tick is 0.726 ms, so
    // t = 1 ms would give 0.689, while the 0.01 ms used for x = 0 gives practically 1, an
    // immediate jump.
    return static_cast<float>(1.0 - std::exp(-std::log(5.0) / (t / (32000.0 / tRate))));
}
float wdResonToFactor(float x, int) {
    const double seconds =
        std::exp2(static_cast<double>(x) / 10.666666666666666) * 0.005 / std::sqrt(tRate / 44100.0);
    // The factor multiplied by itself seconds * 441 times falls to a fifth. At 44100 Hz, x = 0
    // means 2.205 steps and a factor of 0.482; larger x moves it towards 1.
    return static_cast<float>(std::exp(-std::log(5.0) / (seconds * 44100.0 / 100.0)));
}

// Samples at x = 0, 1, 2 and so on up to the pair count, so the size a function divides by in unit
// must be the pair count of the table it fills.
template <int Floats> void make(CTLBase::SampleFn f, float (&out)[Floats]) {
    CTLBase::MakeIPTable(f, out, Floats / 2, 0.0f, 1.0f);
}

} // namespace

void CTLParameterTables::build(double rate) {
    // Must come before the first make, since the sampling functions read it while the tables are
    // filled.
    tRate = rate;
    make(frqLogtoIncr, FrqLogtoIncr);
    make(frqLogtoIncrAFX, FrqLogtoIncrAFX);
    make(spectrumConv, SpectrumConv);
    make(frqLogtoDelay, FrqLogtoDelay);
    make(frqLogtoCutoff, FrqLogtoCutoff);
    make(ampLogtoLin, AmpLogtoLin);
    make(coefA<false, 0>, BLP24dBCutoffToA0);
    make(coefC<false, 1>, BLP24dBCutoffToC0);
    make(coefD<false, 0, 1>, BLP24dBCutoffToD0);
    make(coefA<false, 2>, BLP24dBCutoffToA1);
    make(coefC<false, 0>, BLP24dBCutoffToC1);
    make(coefD<false, 2, 0>, BLP24dBCutoffToD1);
    make(coefA<true, 0>, BHP24dBCutoffToA0);
    make(coefC<true, 1>, BHP24dBCutoffToC0);
    make(coefD<true, 0, 1>, BHP24dBCutoffToD0);
    make(coefA<true, 2>, BHP24dBCutoffToA1);
    make(coefC<true, 0>, BHP24dBCutoffToC1);
    make(coefD<true, 2, 0>, BHP24dBCutoffToD1);
    make(coefA<false, 3>, BLP12dBCutoffToA0);
    make(coefC<false, 3>, BLP12dBCutoffToC0);
    make(coefD<false, 3, 3>, BLP12dBCutoffToD0);
    make(coefA<true, 3>, BHP12dBCutoffToA0);
    make(coefC<true, 3>, BHP12dBCutoffToC0);
    make(coefD<true, 3, 3>, BHP12dBCutoffToD0);
    make(lp6A, LP6dBCutoffToA);
    make(lp6B, LP6dBCutoffToB);
    make(reson<kReson12X, kReson12Y, 27>, CutoffToReson12);
    make(reson<kReson24X, kReson24Y, 9>, CutoffToReson24);
    make(reson<kReson18ccX, kReson18ccY, 14>, CutoffToReson18cc);
    make(reson<kReson24ccX, kReson24ccY, 6>, CutoffToReson24cc);
    make(ffCutoffToFX, FFCutoffToFX);
    make(ffCutoffToAX, FFCutoffToAX);
    make(ffBandwidthToBX, FFBandwidthToBX);
    make(ffbsBandwidthToA0, FFBSBandwidthToA0);
    make(ffbsBandwidthToB2, FFBSBandwidthToB2);
    make(ffbsCutoffToD, FFBSCutoffToD);
    make(egTimeToFactor, EGTimeToFactor);
    make(wdResonToFactor, WDResonToFactor);
    // Pitch 0 means "no oscillation".
    FrqLogtoIncr[0] = 0.0f;
    // Pair 0 covers each coordinate below 1, so that whole segment reads 0, not just pitch 0
    // itself. FrqLogtoIncrAFX keeps its flat non-zero start.
    FrqLogtoIncr[1] = 0.0f;
}

constexpr CTLParameter::CTLParameter() : m_pTables(&gZeroTables) {}

// Constant-initialised, so it is usable from any static constructor of another file.
constinit CTLParameter TLParameter;

CTLParameter::~CTLParameter() = default;

void CTLParameter::InitTransTables() {
    const double rate = static_cast<double>(float(SAMPLERATE));
    for (const Built& built : m_Built) {
        // An exact comparison is enough, because both values are widened from the same float.
        if (built.rate == rate) {
            m_pTables.store(built.tables.get(), std::memory_order_release);
            m_dPublishedRate = rate;
            return;
        }
    }
    // Built aside, then published: no reader ever sees a table half-written. Sets are kept
    // for the process: a rate change is rare and each distinct rate costs about 1 MB once.
    auto fresh = std::make_unique<CTLParameterTables>();
    fresh->build(rate);
    // Taken before the move below empties fresh. The set stays at its heap address even when
    // m_Built grows, so pointers published earlier remain valid.
    const CTLParameterTables* published = fresh.get();
    m_Built.push_back({rate, std::move(fresh)});
    // The release store comes after the build, so a reader that loads the pointer with acquire
    // sees finished tables.
    m_pTables.store(published, std::memory_order_release);
    m_dPublishedRate = rate;
}

float CTLParameter::FrqLogToLin(float p) {
    return static_cast<float>(std::exp2(16.0 * p) * static_cast<double>(float(SAMPLERATE)) / 131072.0);
}

float CTLParameter::LinInterpolation(double x, const double* xs, const double* ys, int n) {
    if (n <= 0 || xs == nullptr || ys == nullptr) return 0.0f;
    const int m = n - 1;
    // Without this test a NaN would stop the search at once and come out as NaN.
    if (std::isnan(x)) return static_cast<float>(ys[0]);
    int i = 0;
    while (i < m && xs[i + 1] < x) ++i;
    // Reached when x lies above the last breakpoint or there is just one; the last value is held.
    // Below the first breakpoint the first segment is extended instead.
    if (i == m) return static_cast<float>(ys[m]);
    const double span = xs[i + 1] - xs[i];
    // Two equal breakpoints at the start would otherwise divide by zero.
    if (span == 0.0) return static_cast<float>(ys[i + 1]);
    return static_cast<float>(ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / span);
}
