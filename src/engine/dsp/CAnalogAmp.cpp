#include "engine/dsp/CAnalogAmp.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {
// The coefficient set of the oversampling low-passes.
constexpr int kLowPassSet = 0;
// Largest input magnitude fed to the up-sampler: far beyond full saturation, and it keeps an
// absurd input from overflowing the filter.
constexpr float kMaxOversampledInput = 1e6f;

float sanitize(float x) {
    if (x != x) return 0.0f;
    if (x > kMaxOversampledInput) return kMaxOversampledInput;
    if (x < -kMaxOversampledInput) return -kMaxOversampledInput;
    return x;
}
} // namespace

void CAnalogAmp::init() noexcept {
    for (auto& pair : m_LP)
        for (CIIRFilter& lp : pair) lp.init(kLowPassSet);
}

bool CAnalogAmp::silent(const float* left, const float* right, unsigned frames) noexcept {
    // The bits without their signs, OR-ed in one pass the compiler vectorises.
    uint32_t bits = 0;
    for (unsigned i = 0; i < frames; ++i)
        bits |= std::bit_cast<uint32_t>(left[i]) | std::bit_cast<uint32_t>(right[i]);
    return (bits & 0x7fffffffu) == 0;
}

void CAnalogAmp::processBlock(float** io, unsigned frames) noexcept {
    if (!io || !io[0] || !io[1]) return;
    float* left = io[0];
    float* right = io[1];
    if (oversample) {
        for (unsigned i = 0; i < frames; ++i) tickOversampled(left[i], right[i]);
        return;
    }
    // Without oversampling each sample passes the curve on its own, and silence of either sign
    // comes out as +0: the output stage at rest (nearly every block without notes) only clears.
    if (silent(left, right, frames)) {
        std::memset(left, 0, frames * sizeof(float));
        std::memset(right, 0, frames * sizeof(float));
        return;
    }
    for (unsigned i = 0; i < frames; ++i) tick(left[i], right[i]);
}

void CAnalogAmp::tickOversampled(float& left, float& right) noexcept {
    float inL = sanitize(left), inR = sanitize(right);
    float outL = 0.0f, outR = 0.0f;
    // Zero-stuffing: the sample, then three zeros; the up-sampler's unity DC gain leaves a
    // quarter of the level, the same input scale as the stage without oversampling.
    for (int k = 0; k < kOversampling; ++k) {
        float l = m_LP[0][0].tick(inL);
        float r = m_LP[0][1].tick(inR);
        subtick(l, r);
        outL = m_LP[1][0].tick(l);
        outR = m_LP[1][1].tick(r);
        inL = inR = 0.0f;
    }
    left = outL;
    right = outR;
}
