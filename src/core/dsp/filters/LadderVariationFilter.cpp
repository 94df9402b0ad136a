/*
 * Solves the feedback loop within each sample: the two setters prepare the gains, drive combines
 * them with the stage memories into the saturated ladder input, and the stages then tick in order.
 * drive must come before the first tick, because ticking overwrites the memories it sums. guard
 * closes each sample and clears the memories if the result has blown up.
 */
#include "core/dsp/filters/LadderVariationFilter.h"

#include <cmath>
#include <numbers>

using zoma::filters::clampFinite;

namespace {
constexpr float kDefaultRate = 44100.0f;
constexpr float kDefaultCutoff = 1000.0f;
constexpr float kDefaultResonance = 0.1f;
// Cutoff limits: above 0 (the stages would freeze or turn unstable) and below Nyquist (where
// the prewarping tangent has its pole).
constexpr double kMinCutoffHz = 1.0;
constexpr double kMaxCutoffRatio = 0.49;
// tanh(1): the level the saturator gives a full-scale input, used by the plain forms.
constexpr double kTanhOne = 0.7615941762924194;
} // namespace

// The base starts with a valid rate, so setSampleRate has one to fall back on when the argument is
// unusable.
LadderVariationFilter::LadderVariationFilter(float sampleRate) : LadderFilterBase(kDefaultRate) {
    setSampleRate(sampleRate);
}

void LadderVariationFilter::setSampleRate(float sampleRate) noexcept {
    m_sampleRate = (std::isfinite(sampleRate) && sampleRate > 0.0f) ? sampleRate
                   : (m_sampleRate > 0.0f)                          ? m_sampleRate
                                                                    : kDefaultRate;
    for (LadderOnePoleStage& s : stage) {
        s = LadderOnePoleStage{};
        s.sampleRate = m_sampleRate;
    }
    Q = 3.0;
    saturation = 1.0;
    // Cleared before the setters run, since each computes alpha0 from its own result and the
    // other's stored one. Whichever runs last leaves alpha0 right for both.
    K = gamma = 0.0;
    alpha0 = 1.0;
    setCutoffHz(kDefaultCutoff);
    setResonanceAmount(kDefaultResonance);
    A = B = C = D = 0.0;
    E = 1.0;
    stageMode = kModeFourStage;
}

void LadderVariationFilter::reset() noexcept {
    for (LadderOnePoleStage& s : stage) s.reset();
}

void LadderVariationFilter::setResonanceAmount(float r) noexcept {
    if (std::isnan(r)) return;
    // Above 1 the loop gain passes 4 and only the saturator would hold the filter; below 0 the
    // feedback changes sign and alpha0 can divide by zero.
    m_resonance = float(clampFinite(double(r), 0.0, 1.0));
    Q = 1.0 + 9.0 * m_resonance;
    K = (Q - 1.0) * 4.0 / 9.0;
    alpha0 = 1.0 / (1.0 + K * gamma);
}

void LadderVariationFilter::setCutoffHz(float c) noexcept {
    // Without this return clampFinite would turn NaN into the 1 Hz limit; an infinity is clamped.
    if (std::isnan(c)) return;
    const double rate = m_sampleRate;
    const double fc = clampFinite(double(c), kMinCutoffHz, kMaxCutoffRatio * rate);
    m_cutoff = float(fc);
    const double g = std::tan(std::numbers::pi * fc / rate);
    const double G = g / (1.0 + g);
    for (LadderOnePoleStage& s : stage) s.alpha = G;
    // Each beta is the share of a stage's memory that reaches the fourth output: 1 / (1 + g) from
    // its own stage, times G for each later one. At a quarter of the rate g = 1 and G = 0.5,
    // giving 0.0625, 0.125, 0.25 and 0.5.
    stage[0].beta = G * G * G / (1.0 + g);
    stage[1].beta = G * G / (1.0 + g);
    stage[2].beta = G / (1.0 + g);
    stage[3].beta = 1.0 / (1.0 + g);
    gamma = G * G * G * G;
    alpha0 = 1.0 / (1.0 + K * gamma);
}

double LadderVariationFilter::drive(double x, int stages) const noexcept {
    double sigma = 0.0;
    for (int i = 0; i < stages; ++i) sigma += stage[i].fb();
    // alpha0 solves the linear loop without a delay. The factor 1 + K makes up for the feedback's
    // loss, so a small constant input keeps gain 1 at the fourth stage.
    return std::tanh(saturation * alpha0 * ((1.0 + K) * x - K * sigma));
}

// Runs all four stages whatever stageMode says, and saturates even at resonance 0, where tick does
// not.
void LadderVariationFilter::processBlock(float* samples, uint32_t n) noexcept {
    if (!samples) return;
    for (uint32_t i = 0; i < n; ++i) {
        const double x = samples[i];
        const double u = drive(x == x ? x : 0.0, kNumStages); // a non-number enters as silence
        const double o1 = stage[0].tick(u);
        const double o2 = stage[1].tick(o1);
        const double o3 = stage[2].tick(o2);
        const double o4 = stage[3].tick(o3);
        samples[i] = guard(A * u + B * o1 + C * o2 + D * o3 + E * o4);
    }
}

float LadderVariationFilter::tickSlow(float xf) noexcept {
    const double x = xf == xf ? double(xf) : 0.0;
    const bool resonant = m_resonance > 0.0f;
    // Stages 2 and 3 stand still here and D and E are unused, so the construction weights give
    // silence until A, B or C is set.
    if (stageMode == kModeTwoStage) {
        double u, in;
        if (resonant) {
            u = drive(x, 2);
            in = u;
        } else {
            in = alpha0 * x;
            u = in * kTanhOne;
        }
        const double o1 = stage[0].tick(in);
        const double o2 = stage[1].tick(o1);
        return guard(A * u + B * o1 + C * o2);
    }
    double u, in;
    if (resonant) {
        u = drive(x, kNumStages);
        in = u;
    } else {
        in = alpha0 * x;
        // Only the A tap is scaled; the stages get the unsaturated input.
        u = in * kTanhOne;
    }
    const double o1 = stage[0].tick(in);
    const double o2 = stage[1].tick(o1);
    const double o3 = stage[2].tick(o2);
    const double o4 = stage[3].tick(o3);
    return guard(A * u + B * o1 + C * o2 + D * o3 + E * o4);
}
