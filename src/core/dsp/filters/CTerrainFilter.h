#pragma once

// The terrain filter: four resonant sections in parallel followed by four notches in series,
// set from a table of sixteen vowel-like filter types and morphed between two of them.
//
// setFilter runs at control rate on the render thread (or on the main thread before audio
// runs); tick runs per sample on the render thread. Sections are held by value.

#include <cstdint>

#include "core/dsp/filters/CIIR2Order.h"

class CTerrainFilter {
public:
    static constexpr int kNumTypes = 16;
    static constexpr int kNumSections = 8; // 0-3 poles in parallel, 4-7 notches in series
    static constexpr int kNumPoles = 4;

    // One entry of the terrain table.
    struct FilterParam {
        uint8_t present;
        float gain;
        float freq; // Hz
        float res;
    };
    static const FilterParam m_faFilterParam[kNumTypes][kNumSections];

    CTerrainFilter() = default;
    virtual ~CTerrainFilter() = default;

    // Control rate: morphs between filter types type1 and type2 (0..15) by morph (0..1).
    // step: the voice's fundamental in Hz (section frequencies are rounded down to its
    // multiples), invRate: 1 / sample rate, scale: frequency scale of the table, resonance:
    // 0..1. After reset() the sections jump to the setting; otherwise they glide over one block.
    void setFilter(int type1, int type2, float step, float invRate, float scale, float resonance,
                   float morph);
    // Render thread: one sample; an inverted, DC-free output.
    float tick(float x) noexcept {
        double y = 0.0;
        for (int i = 0; i < kNumPoles; ++i) y += m_Sections[i].tick(x);
        for (int i = kNumPoles; i < kNumSections; ++i) y = m_Sections[i].tick(float(y));
        const float e = float(y) + 1e-12f;
        m_fDC = 0.9995f * m_fDC + 0.0005f * e;
        return (m_fDC - e) * 0.25f;
    }
    // Clears every memory and marks the filter for recomputation (voice start): the next
    // setFilter jumps to its setting instead of gliding from the previous note's.
    void reset() noexcept;

    int32_t m_iType1 = -1, m_iType2 = -1;
    // The inputs of the last setFilter (raw bits): the same inputs again, once every section has
    // landed, would recompute the same coefficients, so that call is skipped.
    uint32_t m_lastInputs[7] = {};
    CIIR2Order m_Sections[kNumSections];
    float m_fSectionFreq[kNumSections] = {};
    float m_fDC = 0.0f;
    bool m_bRecompute = true;
};
