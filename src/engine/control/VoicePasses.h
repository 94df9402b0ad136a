#pragma once

// Steps 6 and 7 of the control tick for one voice: its increments and coefficient targets
// (VoiceTargets.h), then the per-sample ramps of its next block (VoiceRamps.cpp). The two run as
// one function per voice, so the voice's records come into the cache once for the two, and its
// records, part view and plan are looked up once. The object lives for one tick and reads every
// part setting once, for all the part's voices. Render thread only.

#include <cstdint>

#include "engine/CEngineZOMA.h"
#include "engine/control/PartView.h"
#include "engine/control/RampMath.h"
#include "core/dsp/CTLParameter.h"

namespace zoma::control {

// Whether the voice pass runs its AVX2 build: by default where the processor has it, never where
// it has not (asking for it there is ignored). Both builds give every value to the bit; tests
// run each. Any thread.
bool widePasses();
void setWidePasses(bool wide);

// The targets and then the ramps of the next block.
class VoicePasses {
public:
    VoicePasses(CEngineZOMA& engine, LazyPartViews& views);
    // The voices of the tick in slot order (slots[first..count - 1]); slots whose voice belongs to
    // no part are passed over. One call for all of them, so the build's choice, the call and its
    // register saves are paid once per tick and not per voice.
    void runAll(const uint8_t* slots, int first, int count) {
        if (wide_)
            runAllWide(slots, first, count);
        else
            runAllBase(slots, first, count);
    }

    // How a filter type reads its ramps in the block render: the two-section types (0-5) every
    // coefficient ramp and the resonance, the one-pole cascades (6, 7) the gain, the cutoff, the
    // resonance and the shift, the others neither. With it the lanes of the group drive, cutoff,
    // resonance, shift: in a block that goes on (`steady`) and in one that sets the filter afresh
    // (`fresh`: every one but the shift jumps).
    struct FilterUse {
        bool sections = false;
        bool cascade = false;
        RampLanes steady{}, fresh{};
    };

    // One oscillator wave of a part: its level 0 as published when the part was planned (null
    // when none is built) and the part's wave tables, for the band of each voice's increment.
    struct WaveSlot {
        const float* base = nullptr;
        const CTLWaves* waves = nullptr;

        void load(const sPart& part, int32_t slot);
        // What CTLWaves::waveLevel gives for this base. The offsets are in bytes of whole floats
        // (multiples of 4), so a shift divides them exactly, without a signed division's fix-up.
        const float* level(int32_t increment) const {
            if (base == nullptr) return nullptr;
            const int band = CTLWaves::bandOf(static_cast<uint32_t>(increment));
            static_assert(sizeof(float) == 4);
            return base + (waves->iWTOffset[band] >> 2);
        }
    };

    // What the ramps need of a part, worked out when its first voice comes.
    struct Plan {
        uint32_t flags = ~0u;
        float m = 0.0f;
        int s = 0;
        WaveSlot osc1, osc2, osc3;
        FilterUse filter1, filter2;
        float volumeLimit = 0.0f; // a larger volume change jumps
        float waveguideE = 0.0f;  // the sample divider's share of the waveguide's damping
        // The pan gains at the part's own pan: a voice whose smoothed pan sits there (every
        // voice once its glide has arrived, unless the matrix moves its pan) takes them.
        float panAngle = 0.0f, panLeft = 0.0f, panRight = 0.0f;
    };

private:
    const Plan& plan(int part);
    void runAllWide(const uint8_t* slots, int first, int count);
    void runAllBase(const uint8_t* slots, int first, int count);
    [[gnu::always_inline]] void bodies(const uint8_t* slots, int first, int count);
    [[gnu::always_inline]] void body(int slot);

    CEngineZOMA& e_;
    LazyPartViews& views_;
    const CTLParameterTables& tl_; // one rate's tables for the whole tick
    const float* incr_;
    int rate_;
    bool wide_;
    Plan plans_[CEngineZOMA::kParts];
    bool planned_[CEngineZOMA::kParts] = {};
};

} // namespace zoma::control
