#pragma once

// The host parameters: the voice-engine ids a plugin host sees, in a fixed order. A parameter's
// position in `hostParameters` is its host index, its address in the host's parameter list; hosts
// store automation by address, so the order is part of the plugin's outside interface and never
// changes. The ids address the edited layer of the voice engine.
//
// Everything a host sees of a parameter besides its name (range, item count, value text) is read
// from the registry's row of the id; this table keeps only the order and the names. The host index
// is answered per id (`hostIndex`, Registry.h) rather than held in the rows, because single matrix
// slots are published while their rows cover runs of 104 ids.
//
// Thread: any (constant).

#include <array>
#include <cstddef>
#include <cstdint>

namespace zoma::params {

struct HostParameter {
    uint32_t id;      // engine parameter id (owner 0, the voice engine)
    const char* name; // the host's identifier and name, exactly as hosts show it
};

inline constexpr std::size_t kHostParameterCount = 410;

extern const std::array<HostParameter, kHostParameterCount> hostParameters;

} // namespace zoma::params
