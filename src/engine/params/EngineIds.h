#pragma once

// Named parameter ids of the engine's own owners: the scale (owner 7), the master clock (8), the
// swing (10), the engine globals (12) and the edited part's arpeggiator (owner 0, object 13).
// Code and tests name these ids here instead of writing their numbers; the rows that describe
// them are declared next to their owners (engine/params/Registry.h).

#include "core/ParamId.h"

namespace zoma::params {

// The arpeggiator's object inside the voice engine's owner.
inline constexpr uint32_t kArpeggiatorObject = 13;

// --- scale (owner 7): plain numbers carried in the float
inline constexpr int kScale = makeParamId(kOwnerScale, 0, 0);         // scale table row 0..44
inline constexpr int kScaleBaseNote = makeParamId(kOwnerScale, 0, 1); // 0 = C .. 11 = B

// --- master clock (owner 8)
inline constexpr int kClockTempo = makeParamId(kOwnerClock, 0, 0);     // 0..1 over 20..280 bpm
inline constexpr int kClockShuffle = makeParamId(kOwnerClock, 0, 1);   // 0..1
inline constexpr int kClockTapAmount = makeParamId(kOwnerClock, 0, 2); // 0, 0.5, 1: 2, 3, 4 taps
inline constexpr int kClockPosition = makeParamId(kOwnerClock, 0, 3);  // text only: bar:beat:16th
inline constexpr int kClockTempoBpm = makeParamId(kOwnerClock, 0, 8);  // the tempo in bpm itself

// --- swing (owner 10): the clock's shuffle under the engine's own id
inline constexpr int kSwing = makeParamId(kOwnerSwing, 0, 0);

// --- engine globals (owner 12)
inline constexpr int kGlobalSpare0 = makeParamId(kOwnerGlobals, 0, 0); // stored, no effect
inline constexpr int kGlobalKeyVelocity = makeParamId(kOwnerGlobals, 0, 1);
inline constexpr int kGlobalSpare2 = makeParamId(kOwnerGlobals, 0, 2); // stored, no effect
inline constexpr int kGlobalMetronome = makeParamId(kOwnerGlobals, 0, 3);
inline constexpr int kGlobalKeyQuantize = makeParamId(kOwnerGlobals, 0, 4);
inline constexpr int kGlobalCategory = makeParamId(kOwnerGlobals, 0, 5); // a number, not a fraction
inline constexpr int kGlobalPitch = makeParamId(kOwnerGlobals, 0, 6);
inline constexpr int kGlobalFine = makeParamId(kOwnerGlobals, 0, 7);
inline constexpr int kGlobalHold = makeParamId(kOwnerGlobals, 0, 8);

// --- the edited part's arpeggiator (owner 0, object 13); raw values 0..1
inline constexpr int kArp = makeParamId(kOwnerVoiceEngine, kArpeggiatorObject, 0); // Off, On, Hold
inline constexpr int kArpMode = makeParamId(kOwnerVoiceEngine, kArpeggiatorObject, 1);
inline constexpr int kArpTrigger = makeParamId(kOwnerVoiceEngine, kArpeggiatorObject, 2);
inline constexpr int kArpClock = makeParamId(kOwnerVoiceEngine, kArpeggiatorObject, 3);
inline constexpr int kArpGate = makeParamId(kOwnerVoiceEngine, kArpeggiatorObject, 4);
inline constexpr int kArpVelocity = makeParamId(kOwnerVoiceEngine, kArpeggiatorObject, 5);
inline constexpr int kArpAccent = makeParamId(kOwnerVoiceEngine, kArpeggiatorObject, 6);
inline constexpr int kArpKeyVelocity = makeParamId(kOwnerVoiceEngine, kArpeggiatorObject, 7);

} // namespace zoma::params
