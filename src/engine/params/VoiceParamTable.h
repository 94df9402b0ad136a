#pragma once

#include <cstdint>
#include <span>

#include "engine/CEngineZOMA.h"

// The voice engine's parameter table: one row per owner-0 parameter id (or per run of ids, like
// the 104 matrix amounts) that says where the cooked value goes, by which law, its default and
// its legal raw range. setValue, setDefault and the readers walk this table; the few ids whose
// effect a row cannot express name a small function of their own (`special`). Ids without a
// row are stored only.
namespace zoma::params {

enum class Law : uint8_t {
    Store,         // raw value only
    Linear,        // v
    Phase,         // (v - 0.5) * 1.98
    Bipolar,       // 2v - 1
    CoarseSmooth,  // +-48 semitones, continuous
    CoarseStepped, // +-48 semitones, whole steps
    Fine,          // +-700 cents, quadratic
    Ratio,         // ln(n) in pitch units, n = 1..17
    RatioFine,     // towards the next ratio; `a` names the ratio id
    Gain,          // a .. b dB
    Flag,          // v > 0.5
    Positive,      // v > 0
    HalfUp,        // v >= 0.5
    Int,           // the item number, int(v)
    Input,         // a module input selector: its output slot, then the routing changes
    SquareOver16,  // v^2 / 16
    Cube,          // v^3
    FormantReson,  // v^2 - 0.1
    WaveguideCutoff,
    WaveguideFeedback,
    Pan, // 1 - v
    Volume,
    Overdrive,
    AdsrDelay,  // control ticks
    Portamento, // per-tick glide factor
    BendRange,
    MasterCoarse,
    DriveCurve,   // 1 + 50 v^2
    EnvelopeTime, // (2v - 1) / 4
    Punch,        // 5 when on, else 1
    Semitones96,  // (v - 0.5) * 96
    VoiceMode,    // int(v), 1 when v <= 0
    Special,      // the row's own function does the whole work
};

enum class DestKind : uint8_t {
    None,
    PartFloat,
    PartInt,
    Smoothed, // a CParam pair of the engine, indexed by the edited timbre
    GlyphoFloat,
    GlyphoInt,
    TollaFloat,
    TollaInt,
    TollaU16,
    MistraFloat,
    MistraU16,
};

union DestField {
    float sPartValues::*partFloat;
    int32_t sPartValues::*partInt;
    CParam (CEngineZOMA::*smoothed)[2];
    float glypho::Patch::*glyphoFloat;
    int32_t glypho::Patch::*glyphoInt;
    float tolla::Patch::*tollaFloat;
    int32_t tolla::Patch::*tollaInt;
    uint16_t tolla::Patch::*tollaU16;
    float mistra::Parameters::*mistraFloat;
    uint16_t mistra::Parameters::*mistraU16;
};

enum RowFlags : uint8_t {
    kReturnsOne = 1 << 0, // setValue answers 1 (the caller refreshes more than the knob)
    kSelection = 1 << 1,  // a whole item number: texts and editors show items, not percent
    kItemAccess = 1 << 2, // setSelectionValue / getSelectionValue reach it
};

struct VoiceParam;
// Main, MIDI or host thread: the effect of one id, given the edited part and the checked value.
using ParamFunction = void (*)(CEngineZOMA& engine, const VoiceParam& row, int part, int index, float v);
// Main thread: the value getValue answers when it is not the raw value.
using ParamReader = float (*)(CEngineZOMA& engine, int part, int index);

struct VoiceParam {
    uint16_t first = 0, last = 0; // ids first..last
    Law law = Law::Store;
    DestKind kind = DestKind::None;
    DestField dest{};
    float def = 0.0f;           // setDefault, and what a non-finite value becomes
    float lo = 0.0f, hi = 1.0f; // legal raw values; selections: items lo..hi
    float a = 0.0f, b = 0.0f;   // law arguments
    uint8_t flags = 0;
    ParamFunction special = nullptr; // Law::Special: does the whole work
    ParamFunction after = nullptr;   // runs after the cooked value is stored
    ParamReader read = nullptr;      // getValue, when it is not the raw value
};

// Raw values of stored-only ids are kept finite and within +-2^24, where every integer is exact.
constexpr float kRawLimit = 16777216.0f;

// The row of an id index (id & 0x3fff); ids without a row get the stored-only row.
const VoiceParam& voiceParam(int index) noexcept;
// Every row, in table order.
std::span<const VoiceParam> voiceParamRows() noexcept;
// The checked raw value of a row: non-finite values become the default, the rest is clamped.
float checkedValue(const VoiceParam& row, float v) noexcept;

} // namespace zoma::params
