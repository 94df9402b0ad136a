#pragma once

#include <cstdint>
#include <mutex>

#include "core/dsp/CTLBase.h"

// The wave tables of the voice engine's LFOs, shared by every engine of the process. Five
// 256-segment tables cover a 24-bit phase (segment = phase >> 16, value = slope x phase +
// intercept); the ensemble table has 32768 segments on the same scale. The tables do not depend
// on the sample rate, so they are built once and never change afterwards.
class CTLLFOWaves : public CTLBase {
public:
    static constexpr int kSegments = 256;
    static constexpr int kEnsembleSegments = 32768;
    static constexpr float kPointStep = 65536.0f; // phase units per segment
    enum Wave : int { kSine, kTriangle, kSquare, kRampUp, kRampDown, kEnsemble, kNumWaves };

    CTLLFOWaves();
    CTLLFOWaves(const CTLLFOWaves&) = delete;
    CTLLFOWaves& operator=(const CTLLFOWaves&) = delete;

    // Main thread (engine init). Builds the six tables the first time; later calls change
    // nothing, so a render thread of another engine never sees a table being rewritten.
    void InitLFOWTables();

    // Point functions: the wave's value at point i of its table (x is the point's phase).
    static float LFOSine(float x, int i);
    static float LFOTriangle(float x, int i);
    static float LFOSquare(float x, int i);
    static float LFORmpUp(float x, int i);
    static float LFORmpDn(float x, int i);
    static float LFOEnsemble(float x, int i);

    // Any thread, after InitLFOWTables. Value of wave 0..4 at a 24-bit phase (higher bits ignored).
    float value(int wave, uint32_t phase) const noexcept {
        const float* t = m_pTable[static_cast<unsigned>(wave) < kEnsemble ? wave : kSine];
        phase &= 0xFFFFFFu;
        const uint32_t k = phase >> 16;
        return t[2 * k] * static_cast<float>(phase) + t[2 * k + 1];
    }
    // Any thread. The ensemble wave at a 31-bit phase.
    float ensemble(uint32_t phase) const noexcept {
        phase &= 0x7FFFFFFFu;
        const uint32_t k = phase >> 16;
        return m_fEnsemble[2 * k] * static_cast<float>(phase) + m_fEnsemble[2 * k + 1];
    }

    // The six tables in the order sine, triangle, square, ramp up, ramp down, ensemble.
    const float* m_pTable[kNumWaves] = {};

private:
    float m_fWaves[kEnsemble][2 * kSegments] = {};
    float m_fEnsemble[2 * kEnsembleSegments] = {};
    std::once_flag m_Built;
};

// The one set of LFO waves.
extern CTLLFOWaves TLLFOWaves;
