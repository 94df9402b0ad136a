#pragma once

// The parameter ids of the effect chain (owner 6) by name: bits 14-19 the unit number, bits 0-13
// the index inside the unit. Each id here has one row in the chain's table (EffectParams.h), whose
// `name` is the constant's name.

#include <cstdint>

#include "core/ParamId.h"

namespace zoma::fx {

// Unit numbers.
enum Unit : uint32_t {
    kUnitSlots = 14, // the slot order: index = slot
    kUnitDelay = 15,
    kUnitChorus = 16,
    kUnitPhaser = 17,
    kUnitEqualizer = 18,
    kUnitDistortion = 19,
    kUnitReverb = 22,
    kUnitFlanger = 23,
    kUnitMaster = 25, // the chain's own Input, Level, FX mix and on/off
};

constexpr int fxId(uint32_t unit, uint32_t index) {
    return makeParamId(kOwnerEffectChain, unit, index);
}
// The index of an id inside its unit (what a unit's switch statements and raw values use).
constexpr int indexOf(int id) {
    return static_cast<int>(paramIndex(id));
}

// Slot order: kFxSlotOrder + i reads and resets the type in slot i (eight ids, one row).
constexpr int kFxSlotOrder = fxId(kUnitSlots, 0);
constexpr int kFxSlotCount = 8;

// Tape delay.
constexpr int kFxDelayOn = fxId(kUnitDelay, 0);
constexpr int kFxDelayCross = fxId(kUnitDelay, 1);
constexpr int kFxDelayMix = fxId(kUnitDelay, 2);
constexpr int kFxDelayTimeL = fxId(kUnitDelay, 3);
constexpr int kFxDelayTimeR = fxId(kUnitDelay, 4);
constexpr int kFxDelayFeedback = fxId(kUnitDelay, 5);
constexpr int kFxDelayCutoff = fxId(kUnitDelay, 6);
constexpr int kFxDelaySync = fxId(kUnitDelay, 7);
constexpr int kFxDelayLink = fxId(kUnitDelay, 8);

// Chorus.
constexpr int kFxChorusOn = fxId(kUnitChorus, 0);
constexpr int kFxChorusMix = fxId(kUnitChorus, 1);
constexpr int kFxChorusDepth = fxId(kUnitChorus, 2);
constexpr int kFxChorusFeedback = fxId(kUnitChorus, 3);
constexpr int kFxChorusDelay = fxId(kUnitChorus, 4);
constexpr int kFxChorusRate = fxId(kUnitChorus, 5);
constexpr int kFxChorusSpread = fxId(kUnitChorus, 6);
constexpr int kFxChorus4x = fxId(kUnitChorus, 7);

// Phaser.
constexpr int kFxPhaserOn = fxId(kUnitPhaser, 0);
constexpr int kFxPhaserMix = fxId(kUnitPhaser, 1);
constexpr int kFxPhaserDepth = fxId(kUnitPhaser, 2);
constexpr int kFxPhaserFeedback = fxId(kUnitPhaser, 3);
constexpr int kFxPhaserDelay = fxId(kUnitPhaser, 4); // centre of the sweep
constexpr int kFxPhaserRate = fxId(kUnitPhaser, 5);
constexpr int kFxPhaserMidi = fxId(kUnitPhaser, 6);     // kept and saved, no effect on the sound
constexpr int kFxPhaserReserved = fxId(kUnitPhaser, 7); // kept and saved only

// Equalizer.
constexpr int kFxEqOn = fxId(kUnitEqualizer, 0);
constexpr int kFxEqLowGain = fxId(kUnitEqualizer, 1);
constexpr int kFxEqLowFreq = fxId(kUnitEqualizer, 2);
constexpr int kFxEqHighGain = fxId(kUnitEqualizer, 3);
constexpr int kFxEqHighFreq = fxId(kUnitEqualizer, 4);
constexpr int kFxEqMidGain = fxId(kUnitEqualizer, 5);
constexpr int kFxEqMidFreq = fxId(kUnitEqualizer, 6);
constexpr int kFxEqMidQ = fxId(kUnitEqualizer, 7);

// Distortion.
constexpr int kFxDistortionOn = fxId(kUnitDistortion, 0);
constexpr int kFxDistortionType = fxId(kUnitDistortion, 1);
constexpr int kFxDistortionDrive = fxId(kUnitDistortion, 2);
constexpr int kFxDistortionCutoff = fxId(kUnitDistortion, 3);
constexpr int kFxDistortionTone = fxId(kUnitDistortion, 4);
constexpr int kFxDistortionLevel = fxId(kUnitDistortion, 5);

// Reverb.
constexpr int kFxReverbOn = fxId(kUnitReverb, 0);
constexpr int kFxReverbPreDelay = fxId(kUnitReverb, 1);
constexpr int kFxReverbTime = fxId(kUnitReverb, 2);
constexpr int kFxReverbSize = fxId(kUnitReverb, 3);
constexpr int kFxReverbDiffusion = fxId(kUnitReverb, 4);
constexpr int kFxReverbAbsorption = fxId(kUnitReverb, 5);
constexpr int kFxReverbStereo = fxId(kUnitReverb, 6);
constexpr int kFxReverbMix = fxId(kUnitReverb, 7);
constexpr int kFxReverbCutoff = fxId(kUnitReverb, 8);
constexpr int kFxReverbTone = fxId(kUnitReverb, 9);
constexpr int kFxReverbModulation = fxId(kUnitReverb, 10);
constexpr int kFxReverbLock = fxId(kUnitReverb, 11);

// Flanger.
constexpr int kFxFlangerOn = fxId(kUnitFlanger, 0);
constexpr int kFxFlangerMix = fxId(kUnitFlanger, 1);
constexpr int kFxFlangerDepth = fxId(kUnitFlanger, 2);
constexpr int kFxFlangerFeedback = fxId(kUnitFlanger, 3);
constexpr int kFxFlangerDelay = fxId(kUnitFlanger, 4);
constexpr int kFxFlangerRate = fxId(kUnitFlanger, 5);
constexpr int kFxFlangerMidi = fxId(kUnitFlanger, 6);     // kept and saved, no effect on the sound
constexpr int kFxFlangerReserved = fxId(kUnitFlanger, 7); // kept and saved only

// The chain's master values.
constexpr int kFxInput = fxId(kUnitMaster, 0); // kept, shown and saved; the blend does not use it
constexpr int kFxLevel = fxId(kUnitMaster, 1);
constexpr int kFxMix = fxId(kUnitMaster, 2);
constexpr int kFxOn = fxId(kUnitMaster, 3);

} // namespace zoma::fx
