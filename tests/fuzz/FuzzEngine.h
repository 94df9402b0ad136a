#pragma once

// The engine of a libFuzzer target: made once, in a container of its own (a fresh temporary
// folder, never the user's library), with the default instrument; and the checks every importer's
// target makes after a load.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/CEngine.h"
#include "engine/params/VoiceParamTable.h"
#include "preset/SynthItems.h"

namespace zoma::fuzz {

inline CEngine& engine() {
    static std::unique_ptr<CEngine> e = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "zoma-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) ::setenv("ZOMA_HOME", pattern.c_str(), 1);
        auto made = std::make_unique<CEngine>();
        made->m_ZOMA.newInstrument();
        return made;
    }();
    return *e;
}

// Every stored value of the part finite and within its row, every envelope within its points.
inline void checkPart(CEngineZOMA& z) {
    using namespace zoma::params;
    for (const auto& item : zoma::preset::synthItems()) {
        const float v = z.getValue(item.id);
        const VoiceParam& row = voiceParam(item.id);
        if (!std::isfinite(v) || v < std::min(row.meta.lo, -kRawLimit) ||
            v > std::max(row.meta.hi, kRawLimit))
            std::abort();
    }
    const sPart& pt = z.p[z.editedPart()];
    for (int32_t count : {pt.cENV_SEGMENTS, pt.cENV2_SEGMENTS, pt.cENV3_SEGMENTS, pt.cENV4_SEGMENTS})
        if (count < 0 || count > 64) std::abort();
}

} // namespace zoma::fuzz
