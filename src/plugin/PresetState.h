#pragma once

// The preset blob of the host's state: the whole instrument as the engine writes it (int 308, then
// the instrument record). The engine's own calls make and read it; this is the one place the plugin
// reaches them.
//
// Thread: main.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CEngine;

namespace zoma::plugin {

// The blob of the current instrument; none when the engine could not write it.
std::optional<std::vector<uint8_t>> savePresetBlob(CEngine& engine);

// Loads a blob with its name (none: no name). False when the engine refused it; then nothing changed.
bool loadPresetBlob(CEngine& engine, const std::vector<uint8_t>& data,
                    const std::optional<std::string>& name);

} // namespace zoma::plugin
