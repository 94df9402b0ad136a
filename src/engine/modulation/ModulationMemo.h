#pragma once

// Memos of the costly laws of the envelopes and LFOs, one set per voice slot. A memo holds the
// result for the inputs it last saw and is used only when the inputs are exactly the same again,
// so a held note whose settings rest pays no pow or exp, and any change of a setting, a
// modulation or the rate is followed on the next tick. Render thread.

#include <cstdint>
#include <limits>

#include "engine/ZomaRecords.h"

struct CTLParameterTables;

namespace zoma::mod {

// One law: value = law(key) at one control rate. A NaN key never matches, so a fresh memo
// always computes.
struct LawMemo {
    double key = std::numeric_limits<double>::quiet_NaN();
    float rate = 0.0f;
    float value = 0.0f;

    template <typename Law> float get(double x, float r, Law law) {
        if (x == key && r == rate) return value;
        key = x;
        rate = r;
        value = law();
        return value;
    }
};

// ADSR stages with a time law.
enum AdsrStage : int { kStageAttack, kStageDecay, kStageRelease, kNumAdsrStages };

// A voice LFO's phase increment for its rate; valid for the context of ModulationMemo.
struct IncrementMemo {
    float rate = std::numeric_limits<float>::quiet_NaN();
    int32_t tempo = 0;
    int32_t increment = 0;
};

struct VoiceModulationMemo {
    // By stage first: the four envelopes mostly sit in the same stage, so one tick reads one line.
    LawMemo adsr[kNumAdsrStages][4];
    IncrementMemo lfo[4];
    // The multi-segment envelopes' "All Times" scale, 2^(-16 x).
    float allTimes = std::numeric_limits<float>::quiet_NaN();
    double allTimesScale = 1.0;
};

struct ModulationMemo {
    VoiceModulationMemo voice[kNumVoices];
    // What the LFO increments were made with besides the rate: the tempo multiplier and the
    // conversion tables of the sample rate. When either moves, every increment memo is dropped.
    float lfoMultiplier = std::numeric_limits<float>::quiet_NaN();
    const CTLParameterTables* lfoTables = nullptr;
};

} // namespace zoma::mod
