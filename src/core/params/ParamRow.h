#pragma once

// The parameter registry's row: everything the engine, the editor, the instrument record and the
// plugin's host table need to know of one parameter id, declared once next to the owner that
// answers it. Owners keep their rows in constant tables (`ParamTable`); the engine gathers every
// owner's table into one `Registry` (engine/params/Registry.h) that every reader walks.
//
// A row's host index is answered per id by the registry (`hostIndex`), since runs of ids share a
// row while hosts see single ids of a run.
//
// Rows hold metadata only; what a value does to an owner (its law applied to the owner's fields)
// stays with the owner, which may extend a row with its own binding (the voice engine's rows do).

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/ParamId.h"

namespace zoma::params {

// Writes the text of `raw` for the row's id `id` into out (size bytes, always terminated). `owner`
// is the object that answers the id (passed through by the owner, may be null for tables that
// need no state). Thread: any; writes only `out`.
struct ParamRow;
using TextFunction = void (*)(const void* owner, const ParamRow& row, int id, float raw, char* out,
                              std::size_t size);
// A label that depends on the owner's state (a filter type, a matrix slot's source), composed into
// out. Thread: any; writes only `out`.
using LabelFunction = void (*)(const void* owner, const ParamRow& row, int id, bool longLabel, char* out,
                               std::size_t size);

enum RowFlags : uint16_t {
    kSelection = 1 << 0,  // whole item numbers lo..hi: texts, editors and hosts show items
    kReturnsOne = 1 << 1, // setValue answers 1 (the caller refreshes more than the knob)
    kItemAccess = 1 << 2, // setSelectionValue / getSelectionValue reach it
    kStoredOnly = 1 << 3, // kept and saved, no effect on the sound
    kNotStored = 1 << 4,  // not part of the instrument record (performance state, triggers)
};

// Value units of the common number formatter (`printValue`): plain number, percent, frequency in
// Hz, decibel, time in seconds.
enum class ValueUnit : uint8_t { Plain = 0, Percent = 1, Hertz = 2, Decibel = 3, Seconds = 4 };

struct ParamRow {
    int id = 0;              // full parameter id, owner bits included; the first of a run
    uint16_t count = 1;      // ids id .. id + count - 1 share the row (matrix amounts and the like)
    const char* name = "";   // the named constant's name in the code ("kOsc1Wave"): unique
    const char* label = "";  // short label beside the control; "" when composed or none
    const char* labelLong = ""; // long name in the help line; "" falls back to the short label
    int16_t menu = 0;           // the editor's selection menu, 0 for none
    const char* menuTitle = ""; // the menu's title
    float lo = 0.0f, hi = 1.0f; // legal raw values; a selection: items lo..hi
    float def = 0.0f;           // setDefault, and what a non-finite value becomes
    uint16_t items = 0;         // item count of a selection (hi - lo + 1); 0 when continuous
    uint16_t flags = 0;
    TextFunction text = nullptr;   // value text; null: the owner's default rule
    LabelFunction labelOf = nullptr; // state-dependent label; null: label / labelLong

    constexpr bool contains(int other) const { return other >= id && other < id + count; }
    constexpr bool isSelection() const { return (flags & kSelection) != 0; }
};

// One owner's rows, sorted by id with no overlaps.
using ParamTable = std::span<const ParamRow>;

// The row of an id in a sorted table, or null.
const ParamRow* findRow(ParamTable table, int id) noexcept;

// A raw value held to its row: non-finite values become the default, the rest is clamped to
// lo..hi; selections are rounded down to whole items.
float boundedValue(const ParamRow& row, float raw) noexcept;

// The common number formatter: x formatted by unit into out (the text rules of the voice engine and
// of the effects share it). Locale-independent: always a decimal point.
void printValue(float x, ValueUnit unit, char* out, std::size_t size) noexcept;

// snprintf that always uses "." as the decimal separator, whatever the process locale.
int formatText(char* out, std::size_t size, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

} // namespace zoma::params
