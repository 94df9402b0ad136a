/*
 * Samples six LFO shapes into tables that are read by phase. The constructor only wires up the
 * pointers, so lookups give 0 until InitLFOWTables has filled the arrays. The point functions work
 * from the index i and ignore x.
 */
#include "core/dsp/CTLLFOWaves.h"

#include <cmath>
#include <numbers>

CTLLFOWaves TLLFOWaves;

CTLLFOWaves::CTLLFOWaves() {
    for (int w = 0; w < kEnsemble; ++w) m_pTable[w] = m_fWaves[w];
    m_pTable[kEnsemble] = m_fEnsemble;
}

float CTLLFOWaves::LFOSine(float, int i) {
    return static_cast<float>(std::sin(2.0 * std::numbers::pi * i / kSegments));
}

float CTLLFOWaves::LFOTriangle(float, int i) {
    // 0 up to 1 at a quarter, down to -1 at three quarters, back to 0 at the end.
    const float t = static_cast<float>(i) / 64.0f;
    if (t <= 1.0f) return t;
    // Point 224 has t = 3.5; 2 - t would be -1.5, so the last quarter returns 3.5 - 4 = -0.5.
    if (2.0f - t < -1.0f) return t - 4.0f;
    return 2.0f - t;
}

float CTLLFOWaves::LFOSquare(float, int i) {
    // Tables are built smooth, so the rise from -1 to 1 is a ramp across segment 127, while the
    // fall at the phase wrap stays a jump.
    return i < kSegments / 2 ? -1.0f : 1.0f;
}

float CTLLFOWaves::LFORmpUp(float, int i) {
    return static_cast<float>(i) / 128.0f - 1.0f;
}

float CTLLFOWaves::LFORmpDn(float, int i) {
    return 1.0f - static_cast<float>(i) / 128.0f;
}

float CTLLFOWaves::LFOEnsemble(float, int i) {
    // Eight slow partials of unrelated periods: a movement that does not audibly repeat.
    const double w = 2.0 * std::numbers::pi * i / kEnsembleSegments;
    // Whole-number multiples of w make the last point meet the first, so the wrap has no jump. The
    // weights sum to 1.12, which bounds the output.
    double y = 0.15 * std::sin(171 * w);
    y += 0.13 * std::sin(353 * w);
    y += 0.17 * std::sin(133 * w);
    y += 0.13 * std::sin(282 * w);
    y += 0.15 * std::sin(151 * w);
    y += 0.12 * std::sin(203 * w);
    y += 0.16 * std::sin(313 * w);
    y += 0.11 * std::sin(197 * w);
    return static_cast<float>(y);
}

void CTLLFOWaves::InitLFOWTables() {
    std::call_once(m_Built, [this] {
        MakeIPTable2(LFOSine, m_fWaves[kSine], kSegments, 0.0f, kPointStep, true);
        MakeIPTable2(LFOTriangle, m_fWaves[kTriangle], kSegments, 0.0f, kPointStep, true);
        MakeIPTable2(LFOSquare, m_fWaves[kSquare], kSegments, 0.0f, kPointStep, true);
        MakeIPTable2(LFORmpUp, m_fWaves[kRampUp], kSegments, 0.0f, kPointStep, true);
        MakeIPTable2(LFORmpDn, m_fWaves[kRampDown], kSegments, 0.0f, kPointStep, true);
        MakeIPTable2(LFOEnsemble, m_fEnsemble, kEnsembleSegments, 0.0f, kPointStep, true);
    });
}
