#pragma once

// The steps the envelope and LFO passes are made of, on one record at a time. Render thread.

#include <cstdint>

#include "engine/ZomaRecords.h"
#include "platform/Random.h"

class CEngineZOMA;
struct CTLParameterTables;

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

// LFO waves and sync modes.
enum LfoWave : int32_t { kSine, kTriangle, kSquare, kRampUp, kRampDown, kSampleHold, kRandom };
enum LfoSync : int32_t { kSyncPart, kSyncTempo, kSyncRandom, kSyncKey, kSyncMidi };
constexpr uint32_t kPhaseMask = 0xFFFFFFu; // 24-bit phase

// Whether LFO n runs once per part (modes "Sync'd" and "Tempo") rather than in every voice.
constexpr bool isPartLfo(int32_t sync) {
    return sync == kSyncPart || sync == kSyncTempo;
}

// The phase increment per tick of an LFO at `rate`: tempo rates count cycles per 96th of a quarter
// note (multiplier = m_fLFOMultiplier); free rates go through the rate table (about 0.0105 Hz x
// 2^(16 rate), the same in Hz at every sample rate).
int32_t lfoIncrement(float rate, bool tempo, float multiplier, const CTLParameterTables& tables);

// One step of LFO n of a record (a voice, or a part's record for the part LFOs): advances the
// phase, sets the raw value cLFOn_IR and returns whether the phase wrapped. Part LFOs read the
// square from the table (-1 first), voice LFOs compute it (+1 first).
bool lfoStep(sVoiceI& record, int n, int32_t wave, int32_t increment, bool partLfo, zoma::Random& random);

// An LFO wrap toggles ADSR n: a releasing envelope restarts, any other starts its release. A voice
// whose key is up (and not held by the pedal) only ever releases, so its envelopes end.
void toggleADSR(sVoiceI& voice, const sPartValues& part, int n, bool held);

// ADSR n of a voice slot for one tick (the part is the voice's cTIMBRE).
void adsrStep(CEngineZOMA& engine, int slot, int n, bool held);

// The curve step of multi-segment envelope n: the output moves along its curve and stops on the
// segment's target.
void megCurveStep(sVoiceI& voice, int n);

// Whether a voice's key is held, by the key itself or by the sustain pedal.
bool isHeld(const CEngineZOMA& engine, int slot);

} // namespace zoma::mod
