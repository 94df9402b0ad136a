#pragma once

// The FM engine's parameter ids and its registry rows (owner 0, ids 3520..4299 of the edited
// part): the part-wide ids, six blocks of 22 per-operator ids and the pitch envelope. Every id has
// one row with its label, long help text, range, default and text rule; CEngineDX7 answers
// getLabelText, getLabelTextLong and getValueText from these rows.

#include <cstddef>

#include "core/params/ParamRow.h"

namespace fm {

// Part-wide ids.
enum FmId : int {
    kFmBright = 3520,
    kFmAlgorithm,
    kFmFeedback,
    kFmTranspose,
    kFmFine,
    kFmVelSens,
    kFmAttack,
    kFmDecay,
    kFmSustain,
    kFmPitchModSens,
    kFmTremolo,
    kFmWow,
    kFmLfoSpeed,
    kFmLfoDelay,
    kFmLfoSync,
    kFmLfoWave,
    kFmLfoPmd,
    kFmLfoAmd,
    kFmWheelRange,
    kFmWheelPitch,
    kFmWheelAmp,
    kFmWheelEg,
    kFmFootRange,
    kFmFootPitch,
    kFmFootAmp,
    kFmFootEg,
    kFmBreathRange,
    kFmBreathPitch,
    kFmBreathAmp,
    kFmBreathEg,
    kFmTouchRange,
    kFmTouchPitch,
    kFmTouchAmp,
    kFmTouchEg,
    kFmOscSync,
    kFmCore,
    kFmProgram, // 3556
};
inline constexpr int kFmFirstId = 3520, kFmLastPartId = 3556;
// Per-operator ids: 4000 + 30 x (operator - 1) + j, j = 0..21.
inline constexpr int kFmOperatorIds = 4000, kFmOperatorStride = 30, kFmOperatorParams = 22;
enum FmOpParam : int {
    kOpR1 = 0,
    kOpR4 = 3,
    kOpL1 = 4,
    kOpL4 = 7,
    kOpBreak = 8,
    kOpLDepth = 9,
    kOpRDepth = 10,
    kOpLCurve = 11,
    kOpRCurve = 12,
    kOpRateScale = 13,
    kOpAms = 14,
    kOpVelocity = 15,
    kOpLevel = 16,
    kOpFreqMode = 17,
    kOpFreqCoarse = 18,
    kOpFreqFine = 19,
    kOpFreqDetune = 20,
    kOpSwitch = 21,
};
// The pitch envelope: rates 4180..4183, levels 4184..4187.
inline constexpr int kFmPitchEnvIds = 4180, kFmPitchEnvCount = 8;
inline constexpr int kFmLastId = 4299;

constexpr int operatorId(int op, int j) {
    return kFmOperatorIds + kFmOperatorStride * (op - 1) + j;
}

// The text every id without help of its own shows.
inline constexpr const char* kNoHelpText = "Interact with knobs, sliders and switches for context help";

// The value text of an id for a value as getValue returns it; "" for ids without a text.
void fmValueText(int id, float value, char* out, std::size_t size) noexcept;

} // namespace fm

namespace zoma::params {
// The FM engine's rows, sorted by id. Thread: any (a constant table).
ParamTable fmEngineTable() noexcept;
} // namespace zoma::params
