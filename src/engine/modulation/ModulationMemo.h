#pragma once

// Memos of the costly laws of the envelopes and LFOs, one set per voice slot. A memo holds the
// result for the inputs it last saw and is used only when the inputs are exactly the same again,
// so a held note whose settings rest pays no pow or exp, and any change of a setting, a
// modulation or the rate is followed on the next tick. Render thread.

#include <cstdint>
#include <limits>

#include "engine/ZomaRecords.h"
#include "engine/modulation/ModFields.h"

struct CTLParameterTables;

namespace zoma::mod {

// One law: value = law(key) at the control rate of ModulationMemo::adsrRate. A NaN key never
// matches, so a fresh memo always computes.
struct LawMemo {
    double key = std::numeric_limits<double>::quiet_NaN();
    float value = 0.0f;

    template <typename Law> float get(double x, Law law) {
        if (x == key) return value;
        key = x;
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

// One cache line per stage row, and one for the LFOs and "All Times": a held voice's tick reads
// two lines of its memo.
struct alignas(64) VoiceModulationMemo {
    // By stage first: the four envelopes mostly sit in the same stage, so one tick reads one line.
    LawMemo adsr[kNumAdsrStages][4];
    IncrementMemo lfo[4];
    // The multi-segment envelopes' "All Times" scale, 2^(-16 x).
    float allTimes = std::numeric_limits<float>::quiet_NaN();
    double allTimesScale = 1.0;
};

// The settings of one multi-segment timing, read and bounded once per tick: points in use
// 1..64, the end point -1 (none) .. 63, the loop point 0..62.
struct MegTiming {
    const MegPartFields* settings; // points, loop, end and sync of this timing
    const MegVoiceFields* counters;
    int segments;
    int end;
    int loop;
    bool sync;
    bool limited;     // curves limited (free envelopes)
    unsigned members; // bit n: envelope n follows this timing
};

// A part's multi-segment settings for one tick: made by the first of its voices that the tick
// steps, dropped at the start of every tick (the voice LFO pass), so every voice of a part reads
// the part once per tick.
struct MegPartMemo {
    bool valid = false;
    bool freeRun = false;
    bool own[4] = {}; // envelope n (1-3) runs on its own timing
    MegTiming timing[4] = {};
    double tempoScale = 1.0;
};

// A part's voice-model offsets of the ADSR times for one tick, 0.01 x the variation of ADSR n
// for slot class k (the slot mod 16): made by the first of its voices, dropped every tick.
struct AdsrPartMemo {
    bool valid = false;
    double drift[CVCM::kSlots][4] = {};
    // What the four decays of a held note's usual tick read of the part (AdsrSteps.h): the decay
    // settings, and whether the trigger modes leave envelopes in their decay alone, for a voice
    // whose key is up (no LFO mode: those release it) and for one that is held (no loop).
    double decay[4] = {};
    bool quietReleased = false;
    bool quietHeld = false;
};

struct ModulationMemo {
    VoiceModulationMemo voice[kNumVoices];
    MegPartMemo megPart[kNumParts];
    AdsrPartMemo adsrPart[kNumParts];
    // The control rate the ADSR law memos hold for (compared by its bits); when it moves, every
    // ADSR memo is dropped.
    float adsrRate = std::numeric_limits<float>::quiet_NaN();
    // What the LFO increments were made with besides the rate: the tempo multiplier and the
    // conversion tables of the sample rate. When either moves, every increment memo is dropped.
    float lfoMultiplier = std::numeric_limits<float>::quiet_NaN();
    const CTLParameterTables* lfoTables = nullptr;
};

} // namespace zoma::mod
