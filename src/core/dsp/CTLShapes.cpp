#include "core/dsp/CTLShapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

float CTLShapes::fHk[kHarmonics] = {};
float CTLShapes::_cos[kPairs] = {};
float CTLShapes::fTShape[kPairs] = {};
double CTLShapes::fQSGain = 1.0;
double CTLShapes::fQSPosLimit = 0.0;
double CTLShapes::fQSPosLinConst = 1.0;
double CTLShapes::fQSPosQuadrConst = 1.0;
double CTLShapes::fQSPosAsym = 1.0;
double CTLShapes::fQSNegLimit = 0.0;
double CTLShapes::fQSNegLinConst = 1.0;
double CTLShapes::fQSNegQuadrConst = 1.0;
double CTLShapes::fQSNegAsym = 1.0;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kHalfRange = 2048.0f; // x = +-2048 stands for +-1

// Sign of harmonic j in the fixed series: +1, flipping at every odd j
// (j = 1, 2 give -1, j = 3, 4 give +1, ...).
double harmonicSign(int j) {
    return ((j + 1) / 2) % 2 == 1 ? -1.0 : 1.0;
}

// The shape functions that index a table keep their x inside the sampled range.
double clampX(float x) {
    if (std::isnan(x)) return 0.0;
    return std::clamp(static_cast<double>(x), -2048.0, 2048.0);
}

float clampUnit(float v) {
    if (!(v > 0.0f)) return 0.0f; // negative and NaN
    return v > 1.0f ? 1.0f : v;
}

// Scratch of the harmonic sum: one lane per table point, so the Chebyshev
// recursion runs over all points at once and the compiler can vectorise it.
double gChebPrev[CTLShapes::kPairs];
double gChebCur[CTLShapes::kPairs];
double gChebSum[CTLShapes::kPairs];

void recomputeHarmonicSum() {
    constexpr int kTerms = 255; // T_0 .. T_254
    int last = -1;              // highest non-zero coefficient: later terms add nothing
    for (int j = 0; j < kTerms; ++j)
        if (CTLShapes::fHk[j] != 0.0f) last = j;

    const double c0 = CTLShapes::fHk[0];
    for (int k = 0; k < CTLShapes::kPairs; ++k) {
        const double h = (k - 2048) / 2048.0;
        gChebPrev[k] = 1.0; // T_0
        gChebCur[k] = h;    // T_1
        gChebSum[k] = c0;
    }
    for (int j = 1; j <= last; ++j) {
        const double c = CTLShapes::fHk[j];
        for (int k = 0; k < CTLShapes::kPairs; ++k) {
            const double h = (k - 2048) / 2048.0;
            const double t = gChebCur[k];
            gChebSum[k] += c * t;
            const double next = 2.0 * h * t - gChebPrev[k];
            gChebPrev[k] = t;
            gChebCur[k] = next;
        }
    }

    double peak = 0.0;
    for (int k = 0; k < CTLShapes::kPairs; ++k) peak = std::max(peak, std::fabs(gChebSum[k]));
    const double scale = peak > 0.0 ? peak : 1.0;
    for (int k = 0; k < CTLShapes::kPairs; ++k)
        CTLShapes::fTShape[k] = static_cast<float>(gChebSum[k] / scale);
}

} // namespace

CTLShapes::CTLShapes() {
    for (int k = 0; k < kShapes; ++k) iSHBase[k] = fWaveShapes[k];
    iSHBaseCustom = fCustomShapes;
    for (int k = 0; k < kPairs; ++k) _cos[k] = static_cast<float>(std::cos(kPi * (k - 2048) / 2048.0));
}

void CTLShapes::makeShape(SampleFn f, float* out) {
    MakeIPTable(f, out, kPairs, -kHalfRange, 1.0f);
}

void CTLShapes::setQuadric(double gain, double limit, double linear, double quadratic, double asymmetry) {
    fQSGain = gain;
    fQSPosLimit = fQSNegLimit = limit;
    fQSPosLinConst = fQSNegLinConst = linear;
    fQSPosQuadrConst = fQSNegQuadrConst = quadratic;
    fQSPosAsym = fQSNegAsym = asymmetry;
}

void CTLShapes::InitWaveShapes() {
    // Each limit L (as a fraction of 2048) is where the line meets the parabola:
    // linear = 2 / (1 + L), quadratic = linear / (2 (1 - L)), so value and slope join.
    setQuadric(2.0, 1638.4, 1.111111111111111, 2.777777777777778, 0.9);
    makeShape(QuadricShape, FilterLimiter);
    setQuadric(1.0, 1024.0, 1.3333333333333333, 1.3333333333333333, 1.0);
    makeShape(QuadricShape, OutputLimiter);
    setQuadric(1.0, 1843.2, 1.0526315789473684, 5.263157894736843, 0.95);
    makeShape(QuadricShape, WDLimiter);
    setQuadric(1.0, 2027.52, 1.0050251256281406, 50.25125628140699, 1.0);
    makeShape(QuadricShape, DistortionLimiter1);
    makeShape(SineShape, DistortionLimiter2);

    std::fill(std::begin(fHk), std::end(fHk), 0.0f);
    const float dist3[] = {0.19f, 1.0f, 0.08f, -0.1f, -0.06f, 0.06f, 0.03f, -0.05f, -0.02f};
    std::copy(std::begin(dist3), std::end(dist3), fHk);
    makeShape(HarmonicShape, DistortionLimiter3);

    std::fill(std::begin(fHk), std::end(fHk), 0.0f);
    const float dist4[] = {0.34f, 1.0f, 0.1f, 0.0f, -0.08f, 0.0f, 0.06f, 0.0f, -0.05f, 0.0f, 0.05f};
    std::copy(std::begin(dist4), std::end(dist4), fHk);
    makeShape(HarmonicShape, DistortionLimiter4);

    // From here on only fHk[1..255] are set: fHk[0] keeps the 0.34 above, so these
    // shapes carry that constant term before normalisation.
    auto sawSeries = [] {
        for (int j = 1; j < kHarmonics; ++j) fHk[j] = static_cast<float>(harmonicSign(j) / j);
    };
    sawSeries();
    makeShape(HarmonicShape, fWaveShapes[0]);

    double s = 1.0;
    for (int j = 1; j < kHarmonics; ++j) {
        if (j % 2 == 1) {
            fHk[j] = static_cast<float>(-s / j);
            s = -s;
        } else {
            fHk[j] = 0.0f;
        }
    }
    makeShape(HarmonicShape, fWaveShapes[1]);

    for (int j = 1; j < kHarmonics; ++j) fHk[j] = static_cast<float>(harmonicSign(j) / std::fabs(j - 8.5));
    makeShape(HarmonicShape, fWaveShapes[2]);

    for (int j = 1; j < kHarmonics; ++j) fHk[j] = static_cast<float>(harmonicSign(j) / std::fabs(j - 20.5));
    makeShape(HarmonicShape, fWaveShapes[3]);

    std::fill(fHk + 1, fHk + kHarmonics, 0.0f);
    const int oddHarmonics[] = {3, 5, 7, 9, 11, 13, 15, 17, 19};
    const float oddLevels[] = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f};
    for (int i = 0; i < 9; ++i) fHk[oddHarmonics[i]] = oddLevels[i];
    makeShape(HarmonicShape, fWaveShapes[4]);

    SetHarm6();
    makeShape(HarmonicShape, fWaveShapes[5]);

    for (int j = 1; j < kHarmonics; ++j)
        fHk[j] = static_cast<float>(harmonicSign(j) / (1.0 + (j - 10.0) * (j - 10.0)));
    makeShape(HarmonicShape, fWaveShapes[6]);

    makeShape(FMShape3, fWaveShapes[7]);
    makeShape(FMShape4, fWaveShapes[8]);
    makeShape(FMShape5, fWaveShapes[9]);
    makeShape(FMShape6, fWaveShapes[10]);
    makeShape(FMShape7, fWaveShapes[11]);
    makeShape(FMShape8, fWaveShapes[12]);
    makeShape(BuchlaFold, fWaveShapes[13]);
    makeShape(SergeFold, fWaveShapes[14]);
    makeShape(FreeShape3, fWaveShapes[15]);

    sawSeries();
    makeShape(HarmonicShape, fCustomShapes);
}

void CTLShapes::RecalcShape(const float* values, int type) {
    // Start from a clean coefficient set: a coefficient this type does not set
    // (fHk[255] for FM partials, fHk[80..] for direct points) must not carry over
    // from whatever was built before.
    std::fill(std::begin(fHk), std::end(fHk), 0.0f);
    if (values == nullptr) type = -1;

    if (type == 0 || type == 1) {
        // 18.385133067 is 127 / ln 1000: level 1 gives about amplitude 1 and each
        // 1/128 step about 0.47 dB, 60 dB over the range.
        for (int j = 1; j <= 254; ++j) {
            const double c = 128.0 * clampUnit(values[_Harmonics2Group(j)]);
            fHk[j] =
                c > 2.0 ? static_cast<float>(harmonicSign(j) * std::exp(c / 18.385133067) / 1000.0) : 0.0f;
        }
        makeShape(type == 0 ? HarmonicShape : FMShape, fTempShape);
    } else if (type == 2) {
        for (int j = 1; j < kUserValues; ++j) fHk[j] = 2.0f * clampUnit(values[j]) - 1.0f;
        makeShape(DirectShape, fTempShape);
    }
    std::memcpy(fCustomShapes, fTempShape, sizeof(fCustomShapes));
}

float CTLShapes::getShapeValue(unsigned row, float x) const {
    if (row >= static_cast<unsigned>(kShapes)) return 0.0f;
    const float* table = row == 0 ? iSHBaseCustom : iSHBase[row];
    float e = 2048.0f * x;
    if (std::isnan(e))
        e = 0.0f;
    else if (std::isinf(e))
        e = e > 0.0f ? kHalfRange : -kHalfRange;
    // The ends use the sloped neighbours of the flat edge segments, so the drawn
    // curve runs on to the edges instead of stepping.
    int pair;
    if (e <= -2048.0f)
        pair = 0;
    else if (e >= 2046.0f)
        pair = kPairs - 2;
    else
        pair = static_cast<int>(e) + 2048;
    return table[2 * pair] * e + table[2 * pair + 1];
}

float CTLShapes::LookupShape(const float* table, float x) {
    if (std::isnan(x)) x = 0.0f;
    // The edge segments are flat, so evaluating at the clamped x changes nothing
    // for finite input and keeps infinities out.
    x = std::clamp(x, -kHalfRange, kHalfRange);
    int pair = static_cast<int>(x + kHalfRange); // non-negative, so truncation is floor
    if (pair > kPairs - 1) pair = kPairs - 1;
    return table[2 * pair] * x + table[2 * pair + 1];
}

int CTLShapes::_Harmonics2Group(int harmonic) {
    if (harmonic < 1) return 0;
    if (harmonic <= 32) return harmonic;
    if (harmonic <= 64) return (harmonic - 31) / 2 + 32;
    if (harmonic <= 128) return (harmonic - 63) / 4 + 48;
    // Groups stop at 79: harmonics 255 and 256 would start an 80th group that the
    // 80-entry level arrays (entries 0..79) do not have.
    if (harmonic <= 256) return std::min((harmonic - 127) / 8 + 64, 79);
    return 0;
}

float CTLShapes::SineShape(float x, int) {
    const double v = x;
    return static_cast<float>((0.9 - 0.1 * v / 2048.0) * std::sin(kPi * v / 4096.0));
}

float CTLShapes::QuadricShape(float x, int) {
    const double v = x;
    const double u = v / 2048.0;
    double d;
    if (v >= 0.0) {
        d = v < fQSPosLimit ? fQSPosLinConst * u : 1.0 - fQSPosQuadrConst * (1.0 - u) * (1.0 - u);
        d *= fQSPosAsym;
    } else {
        d = -v < fQSNegLimit ? fQSNegLinConst * u : fQSNegQuadrConst * (u + 1.0) * (u + 1.0) - 1.0;
        d *= fQSNegAsym;
    }
    return static_cast<float>(d * fQSGain);
}

float CTLShapes::FMShape3(float x, int) {
    return static_cast<float>(std::cos(5.0 * kPi * x / 2048.0));
}

float CTLShapes::FMShape4(float x, int) {
    const double u = x / 2048.0;
    return static_cast<float>((std::cos(14.0 * kPi * u) + std::cos(5.0 * kPi * u)) / 2.0);
}

float CTLShapes::FMShape5(float x, int) {
    const double u = x / 2048.0;
    return static_cast<float>((std::cos(14.0 * kPi * u) + std::cos(20.0 * kPi * u)) / 2.0);
}

float CTLShapes::FMShape6(float x, int) {
    const double u = x / 2048.0;
    return static_cast<float>((std::cos(2.0 * kPi * u) + std::cos(4.0 * kPi * u) + std::cos(8.0 * kPi * u) +
                               std::cos(16.0 * kPi * u)) /
                              4.0);
}

float CTLShapes::FMShape7(float x, int) {
    const double u = x / 2048.0;
    return static_cast<float>((std::cos(3.0 * kPi * u) + std::cos(5.0 * kPi * u) + std::cos(7.0 * kPi * u) +
                               std::cos(9.0 * kPi * u)) /
                              4.0);
}

float CTLShapes::FMShape8(float x, int) {
    const double u = x / 2048.0;
    return static_cast<float>(std::cos(10.0 * kPi * std::exp(u * u)));
}

float CTLShapes::FreeShape3(float x, int) {
    const double u = x / 2048.0;
    return static_cast<float>(std::cos(kPi * std::exp(8.0 * u * u)));
}

float CTLShapes::BuchlaFold(float x, int) {
    // Five folding stages switching in at rising input levels.
    const double v = 10.0 * x / 2048.0;
    const double a = std::fabs(v);
    const double s = v <= 0.0 ? -1.0 : 1.0;
    double d = 0.0;
    if (a > 0.6) d += -12.0 * (0.8333 * v - 0.5 * s);
    if (a > 2.994) d += -27.777 * (0.3768 * v - 1.1281 * s);
    if (a > 5.46) d += -21.428 * (0.2829 * v - 1.5446 * s);
    if (a > 1.8) d += 17.647 * (0.5743 * v - 1.0338 * s);
    if (a > 4.08) d += 36.363 * (0.2673 * v - 1.0907 * s);
    return static_cast<float>((5.0 * v + d) / 4.0);
}

float CTLShapes::SergeFold(float x, int) {
    // The Buchla curve smoothed by a 128-point moving average.
    const double v = x;
    double sum = 0.0;
    for (int k = 0; k < 128; ++k) sum += BuchlaFold(static_cast<float>(v - 64.0 + k), 0);
    return static_cast<float>(sum / 128.0);
}

float CTLShapes::DirectShape(float x, int) {
    // 79 segments through the user's points fHk[1..79].
    const double c = (clampX(x) + 2048.0) * 79.0 / 4096.0;
    const int i = static_cast<int>(std::floor(c));
    if (i <= 77) {
        const double f = c - i;
        return static_cast<float>(fHk[i + 1] + f * (fHk[i + 2] - fHk[i + 1]));
    }
    // The last stretch continues the final segment up to the edge.
    return static_cast<float>(fHk[79] + (c - 78.0) * (fHk[79] - fHk[78]));
}

float CTLShapes::FMShape(float x, int) {
    const int c = static_cast<int>(clampX(x)) + 2048; // 0..4096
    double sum = 0.0;
    for (int i = 0; i < kHarmonics; ++i) sum += static_cast<double>(fHk[i]) * _cos[((i + 1) * c) % kPairs];
    return static_cast<float>(sum);
}

float CTLShapes::HarmonicShape(float, int n) {
    if (n == 0) recomputeHarmonicSum();
    // A table of 4096 pairs samples 4097 points; the sum has 4096, so the last
    // point repeats the one before it.
    return fTShape[std::clamp(n, 0, kPairs - 1)];
}

void CTLShapes::SetHarm6() {
    for (int j = 1; j <= 25; ++j) fHk[j] = 0.0f;
    for (int j = 26; j < kHarmonics; ++j) fHk[j] = static_cast<float>(harmonicSign(j) / (j - 25));
    fHk[3] = -1.0f;
    fHk[5] = 1.0f;
    fHk[7] = -1.0f;
    fHk[9] = 1.0f;
    fHk[11] = -1.0f;
    fHk[13] = 1.0f;
    fHk[15] = 1.0f;
    fHk[17] = -1.0f;
    fHk[19] = -1.0f;
}

namespace {
struct GlobalShapes {
    CTLShapes shapes;
    GlobalShapes() { shapes.InitWaveShapes(); }
};
} // namespace

CTLShapes& globalShapes() {
    static GlobalShapes global;
    return global.shapes;
}
