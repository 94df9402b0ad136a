#pragma once

// The plugin's host parameters: 410 voice-engine ids published to the host in a fixed order. A
// parameter's position in `AUParameterTable` is its address in the host's parameter list; hosts
// store automation by address, so the order is part of the plugin's outside interface and never
// changes. The ids address the edited layer of the voice engine: host automation acts on whichever
// layer is being edited.
//
// Everything a host sees of a parameter besides its name (range, item count, value text) is read
// from the parameter registry's row of the id (engine/params/Registry.h); this file keeps only the
// order and the names.
//
// Thread: any (the table is constant; the functions read only the registry and their arguments).

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/params/HostParameters.h"

namespace zoma::params {
struct ParamRow;
}
class CEngine;

namespace zoma::plugin {

using AUParameterEntry = params::HostParameter;

inline constexpr std::size_t kAUParameterCount = params::kHostParameterCount;

// The registry's host parameters, in address order.
inline const std::array<AUParameterEntry, kAUParameterCount>& AUParameterTable = params::hostParameters;

// The entry of an address, or null for an address outside the table.
const AUParameterEntry* auParameterEntry(int64_t address) noexcept;

// The address of an engine id (the registry's host index), or -1 when the id is not published.
int auParameterAddress(int id) noexcept;

// How a host value (always 0..1) reaches the engine. A selection is published with its item count,
// so that a host reaches every item: host value k / (items - 1) is item lo + k. Every other
// parameter takes the host value as its raw value.
struct HostValueLaw {
    uint16_t items = 0; // 0 for a continuous parameter, else the selection's item count (at least 2)
    float lo = 0.0f;    // the first item of a selection
};

// The law of an address (a continuous law for an address outside the table or an id without a row).
HostValueLaw hostValueLaw(int64_t address) noexcept;

// Host value (0..1, anything else held to it; NaN gives 0) to the engine's raw value.
float engineValueFromHost(const HostValueLaw& law, float hostValue) noexcept;
// The engine's raw value to the host value (0..1).
float hostValueFromEngine(const HostValueLaw& law, float engineValue) noexcept;

// The registry row of an address, or null.
const params::ParamRow* auParameterRow(int64_t address) noexcept;

// The text of host value `hostValue` at `address`, into out (size bytes, always terminated): the
// registry's text of the raw value it maps to, "?" for an address outside the table. Any thread:
// writes only out, reads only the registry's constant rows and the engine's constant tables.
void auParameterText(CEngine& engine, int64_t address, float hostValue, char* out, std::size_t size) noexcept;

} // namespace zoma::plugin
