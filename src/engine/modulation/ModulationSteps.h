#pragma once

// The steps the envelope and LFO passes are made of, on one record at a time. The steps the
// voice loop runs for every voice and tick are templates on the LFO or envelope number, so each
// field is a fixed offset in the record. Render thread.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/ZomaRecords.h"
#include "core/dsp/CTLParameter.h"
#include "core/dsp/CTLLFOWaves.h"
#include "engine/modulation/ModFields.h"
#include "platform/Random.h"

class CEngineZOMA;

namespace zoma::mod {

// ADSR phases.
constexpr int32_t kPhaseDelay = -1;
constexpr int32_t kPhaseAttack = 0;
constexpr int32_t kPhaseDecay = 1;
constexpr int32_t kPhaseRelease = 3;
constexpr int32_t kPhasePunch = 5;
constexpr float kAttackTarget = 1.1f; // the attack aims past 1 and is cut there
constexpr int32_t kPunchTicks = 10;   // ticks held at the peak with punch on
constexpr int32_t kPunchOn = 5;       // cADSR1_PUNCH: 5 punch, anything else none
constexpr float kReleaseTarget = 1e-12f;
constexpr int32_t kFirstLfoMode = 3, kLastLfoMode = 6; // ADSR trigger modes: LFO 1..4 wraps

// LFO waves and sync modes.
enum LfoWave : int32_t { kSine, kTriangle, kSquare, kRampUp, kRampDown, kSampleHold, kRandom };
enum LfoSync : int32_t { kSyncPart, kSyncTempo, kSyncRandom, kSyncKey, kSyncMidi };
constexpr uint32_t kPhaseMask = 0xFFFFFFu; // 24-bit phase

// Whether LFO n runs once per part (modes "Sync'd" and "Tempo") rather than in every voice.
constexpr bool isPartLfo(int32_t sync) {
    return sync == kSyncPart || sync == kSyncTempo;
}

namespace detail {
constexpr float kPhaseScale = 1.0f / 16777216.0f; // 2^-24
constexpr float kMaxIncrement = static_cast<float>(kPhaseMask);

inline int32_t toIncrement(float x) {
    if (!(x > 0.0f)) return 0; // stopped, negative or NaN
    return static_cast<int32_t>(std::min(x, kMaxIncrement));
}
} // namespace detail

// The phase increment per tick of an LFO at `rate`: tempo rates count cycles per 96th of a quarter
// note (multiplier = m_fLFOMultiplier); free rates go through the rate table (about 0.0105 Hz x
// 2^(16 rate), the same in Hz at every sample rate).
inline int32_t lfoIncrement(float rate, bool tempo, float multiplier, const CTLParameterTables& tables) {
    if (tempo) return detail::toIncrement(rate * multiplier);
    if (!std::isfinite(rate)) rate = 0.0f;
    return detail::toIncrement(CTLBase::Lookup(tables.FrqLogtoIncrAFX, rate));
}

// One step of LFO n of a record (a voice, or a part's record for the part LFOs): advances the
// phase, sets the raw value cLFOn_IR and returns whether the phase wrapped. Part LFOs read the
// square from the table (-1 first), voice LFOs compute it (+1 first).
template <int n>
inline bool lfoStepOf(sVoiceI& record, int32_t wave, int32_t increment, bool partLfo, zoma::Random& random) {
    constexpr LfoVoiceFields f = kLfoVoice[n];
    // The phase wraps when it passes the end of the cycle: once, also when it lands exactly on it
    // (a restart at the end, 2^24, wraps on the first step).
    const uint32_t next = (record.*f.phase & 0x1FFFFFFu) + static_cast<uint32_t>(increment);
    const bool wrapped = next > kPhaseMask;
    const uint32_t phase = next & kPhaseMask;
    const uint32_t inc = static_cast<uint32_t>(increment);
    record.*f.phase = phase;

    float& value = record.*f.raw;
    if (wave == kSine) {
        // The usual wave, ahead of the others.
        value = TLLFOWaves.value(CTLLFOWaves::kSine, phase);
        return wrapped;
    }
    switch (wave) {
    case kRandom: {
        // A straight walk to a new random point, arriving at the next wrap.
        float& delta = record.*f.delta;
        if (wrapped) delta = static_cast<float>(inc) * detail::kPhaseScale * (random.nextBipolar() - value);
        value += delta;
        if (value > 1.0f || value < -1.0f) delta = -delta;
        break;
    }
    case kSampleHold:
        // The value of the LFO before it (LFO 1 takes LFO 4's), as it stands at this point.
        if (wrapped) value = record.*kLfoVoice[(n + 3) & 3].raw;
        break;
    case kSquare:
        value = partLfo ? TLLFOWaves.value(CTLLFOWaves::kSquare, phase)
                        : 1.0f - 2.0f * static_cast<float>(phase >> 23);
        break;
    case kRampUp:
        value = partLfo ? TLLFOWaves.value(CTLLFOWaves::kRampUp, phase)
                        : static_cast<float>(phase >> 8) / 32768.0f - 1.0f;
        break;
    case kRampDown:
        value = partLfo ? TLLFOWaves.value(CTLLFOWaves::kRampDown, phase)
                        : 1.0f - static_cast<float>(phase >> 8) * (1.0f / 32768.0f);
        break;
    case kTriangle:
        value = TLLFOWaves.value(CTLLFOWaves::kTriangle, phase);
        break;
    default: // sine, and any wave number out of range
        value = TLLFOWaves.value(CTLLFOWaves::kSine, phase);
        break;
    }
    return wrapped;
}

// The same for an LFO number known only at run time.
bool lfoStep(sVoiceI& record, int n, int32_t wave, int32_t increment, bool partLfo, zoma::Random& random);

// An LFO wrap toggles ADSR n: a releasing envelope restarts, any other starts its release. A voice
// whose key is up (and not held by the pedal) only ever releases, so its envelopes end.
void toggleADSR(sVoiceI& voice, const sPartValues& part, int n, bool held);

inline float clamp01(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; // NaN reads as 0
}

// Multi-segment envelope m stops on a level: no curve runs until the next segment starts.
inline void megSettle(sVoiceI& v, int m, float level) {
    const MegVoiceFields& f = kMegVoice[m];
    v.*f.out = v.*f.origin = v.*f.target = level;
    v.*f.amount = v.*f.factor = 0.0f;
}

// Whether a voice's key is held, by the key itself or by the sustain pedal.
bool isHeld(const CEngineZOMA& engine, int slot);
inline bool isHeld(const sVoiceI& voice, const sPartII& parts) {
    return voice.cKB_GATE_I != 0 || parts.cPART_SUSTAIN != 0;
}

} // namespace zoma::mod
