#include "plugin/PresetState.h"

#include "engine/CEngine.h"

namespace zoma::plugin {

std::optional<std::vector<uint8_t>> savePresetBlob(CEngine& engine) {
    std::vector<uint8_t> blob = engine.savePresetToNSData();
    if (blob.empty()) return std::nullopt; // the record did not fit: no blob rather than a cut one
    return blob;
}

bool loadPresetBlob(CEngine& engine, const std::vector<uint8_t>& data,
                    const std::optional<std::string>& name) {
    return engine.loadPresetFromNSData(data, name.value_or(std::string()));
}

} // namespace zoma::plugin
