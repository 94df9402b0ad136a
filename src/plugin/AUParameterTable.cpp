/*
 * Translates between host addresses, engine ids and values. An address leads to its table entry,
 * the entry's id to a registry row, and the row to a HostValueLaw, which both value conversions
 * and the text function share.
 */
#include "plugin/AUParameterTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/CEngine.h"
#include "engine/params/Registry.h"
#include "engine/params/VoiceTexts.h"

namespace zoma::plugin {

const AUParameterEntry* auParameterEntry(int64_t address) noexcept {
    // Both bounds are compared as signed 64-bit numbers, so -1 is refused before the cast could
    // turn it into a huge index.
    if (address < 0 || address >= static_cast<int64_t>(kAUParameterCount)) return nullptr;
    return &AUParameterTable[static_cast<std::size_t>(address)];
}

int auParameterAddress(int id) noexcept {
    return params::hostIndex(id);
}

const params::ParamRow* auParameterRow(int64_t address) noexcept {
    const AUParameterEntry* entry = auParameterEntry(address);
    return entry != nullptr ? params::registryRow(static_cast<int>(entry->id)) : nullptr;
}

HostValueLaw hostValueLaw(int64_t address) noexcept {
    const params::ParamRow* row = auParameterRow(address);
    HostValueLaw law;
    // At least two items are required because the conversions work with items - 1, and
    // hostValueFromEngine divides by it.
    if (row != nullptr && row->isSelection() && row->items >= 2) {
        law.items = row->items;
        law.lo = row->lo;
    }
    return law;
}

float engineValueFromHost(const HostValueLaw& law, float hostValue) noexcept {
    // std::clamp would let NaN through, so it is tested first.
    const float v = std::isnan(hostValue) ? 0.0f : std::clamp(hostValue, 0.0f, 1.0f);
    if (law.items < 2) return v;
    const float last = static_cast<float>(law.items - 1);
    // With 5 items from lo 1, host value 0.6 gives 2.4, rounds to 2 and selects item 3.
    return law.lo + std::round(v * last);
}

float hostValueFromEngine(const HostValueLaw& law, float engineValue) noexcept {
    if (std::isnan(engineValue)) return 0.0f;
    if (law.items < 2) return std::clamp(engineValue, 0.0f, 1.0f);
    const float last = static_cast<float>(law.items - 1);
    // Fractions of an item are dropped: with 5 items from lo 1, raw 3.9 gives item 2 and host
    // value 0.5.
    const float item = std::clamp(std::floor(engineValue - law.lo), 0.0f, last);
    return item / last;
}

void auParameterText(CEngine& engine, int64_t address, float hostValue, char* out,
                     std::size_t size) noexcept {
    if (out == nullptr || size == 0) return;
    const AUParameterEntry* entry = auParameterEntry(address);
    if (entry == nullptr) {
        std::snprintf(out, size, "?");
        return;
    }
    // The buffer holds a valid empty string before the text function runs.
    out[0] = '\0';
    const params::ParamRow* row = auParameterRow(address);
    const float raw = engineValueFromHost(hostValueLaw(address), hostValue);
    // Rows without a text rule show a percentage, as the engine's own texts do.
    static constexpr params::ParamRow kNoRow{};
    const params::TextFunction text =
        row != nullptr && row->text != nullptr ? row->text : &params::textPercent;
    text(&engine.m_ZOMA, row != nullptr ? *row : kNoRow, static_cast<int>(entry->id), raw, out, size);
}

} // namespace zoma::plugin
