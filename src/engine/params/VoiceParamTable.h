#pragma once

#include <cstdint>
#include <span>

#include "core/params/ParamRow.h"
#include "engine/CEngineZOMA.h"

// The voice engine's parameter table: one row per owner-0 parameter id (or per run of ids, like
// the 104 matrix amounts). Each row holds the registry's metadata of its ids (named constant,
// labels, menu and title, range, items, default, text rule) and what a value does here: where the
// cooked value goes, by which law. setValue, getValue, setDefault, the value texts, the labels
// and the menus all read this one table; the few ids whose effect a row cannot express name a
// small function of their own (`special`). Ids without a row are stored only.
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

struct VoiceParam;
// Main, MIDI or host thread: the effect of one id, given the edited part and the checked value.
using ParamFunction = void (*)(CEngineZOMA& engine, const VoiceParam& row, int part, int index, float v);
// Main thread: the value getValue answers when it is not the raw value.
using ParamReader = float (*)(CEngineZOMA& engine, int part, int index);

// What the rows add to a row's flags for the voice engine alone.
enum BindingFlags : uint8_t {
    // Raw values outside lo..hi are kept (within kRawLimit) and the row's function decides what
    // they do: an LFO wave outside its items is stored but not taken.
    kKeepsRawOutside = 1 << 0,
};

// One row of the voice engine: the registry's metadata of the id (or run of ids) and what a value
// does here (law, destination, functions). Rows are built by the small builders of
// VoiceParamTable.cpp and refined with the modifiers below, so each row reads as one line.
struct VoiceParam {
    ParamRow meta;
    Law law = Law::Store;
    DestKind kind = DestKind::None; // also the cooked field a Special row's function writes
    DestField dest{};
    float a = 0.0f, b = 0.0f;        // law arguments
    uint8_t binding = 0;             // BindingFlags
    ParamFunction special = nullptr; // Law::Special: does the whole work
    ParamFunction after = nullptr;   // runs after the cooked value is stored
    ParamReader read = nullptr;      // getValue, when it is not the raw value
    // Per-id texts of a run: the menu title of each matrix source, the name of each matrix
    // destination slot.
    const char* const* runTitles = nullptr;
    const char* const* runNames = nullptr;

    constexpr int first() const { return meta.id; }
    constexpr int last() const { return meta.id + meta.count - 1; }

    // --- modifiers: each returns the row with one more property
    constexpr VoiceParam labels(const char* shortLabel, const char* longLabel = "") const {
        VoiceParam r = *this;
        r.meta.label = shortLabel;
        r.meta.labelLong = longLabel;
        return r;
    }
    // The same label short and long.
    constexpr VoiceParam label2(const char* both) const { return labels(both, both); }
    constexpr VoiceParam composed(LabelFunction fn) const {
        VoiceParam r = *this;
        r.meta.labelOf = fn;
        return r;
    }
    constexpr VoiceParam menu(int16_t number, const char* title = "") const {
        VoiceParam r = *this;
        r.meta.menu = number;
        r.meta.menuTitle = title;
        return r;
    }
    constexpr VoiceParam title(const char* menuTitle) const {
        VoiceParam r = *this;
        r.meta.menuTitle = menuTitle;
        return r;
    }
    constexpr VoiceParam text(TextFunction fn) const {
        VoiceParam r = *this;
        r.meta.text = fn;
        return r;
    }
    constexpr VoiceParam then(ParamFunction fn) const {
        VoiceParam r = *this;
        r.after = fn;
        return r;
    }
    constexpr VoiceParam readBy(ParamReader fn) const {
        VoiceParam r = *this;
        r.read = fn;
        return r;
    }
    constexpr VoiceParam returnsOne() const {
        VoiceParam r = *this;
        r.meta.flags |= kReturnsOne;
        return r;
    }
    constexpr VoiceParam itemAccess() const {
        VoiceParam r = *this;
        r.meta.flags |= kItemAccess;
        return r;
    }
};

// Raw values of stored-only ids are kept finite and within +-2^24, where every integer is exact.
constexpr float kRawLimit = 16777216.0f;

// The row of an id index (id & 0x3fff); ids without a row get the stored-only row.
const VoiceParam& voiceParam(int index) noexcept;
// The row of a whole owner-0 id, or null when it has none (the FM engine answers its labels).
const VoiceParam* voiceRow(int id) noexcept;
// The voice engine's row behind one of its registry rows (voiceEngineTable()).
const VoiceParam& bindingOf(const ParamRow& meta) noexcept;
// Every row, in declaration order.
std::span<const VoiceParam> voiceParamRows() noexcept;
// The checked raw value of a row: non-finite values become the default, the rest is clamped to
// the row's range (or to kRawLimit when the row keeps raw values outside it). Selections are not
// rounded: the raw table keeps what was written, the laws take whole items.
float checkedValue(const VoiceParam& row, float v) noexcept;

} // namespace zoma::params
