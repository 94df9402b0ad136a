// Desktop plug-in presets and the legacy bank's programs, read into the edited part.

#include "preset/DesktopPreset.h"

#include <cstring>

#include "core/CUFile.h"
#include "engine/CEngine.h"
#include "engine/CEngineZOMA.h"
#include "platform/Log.h"
#include "preset/LegacyImport.h"
#include "preset/LegacyProgram.h"

namespace zoma::preset {
namespace {

// A legacy program read into the scratch, then into the edited part.
bool importProgram(CEngineZOMA& live, CUFile& stream, int index) {
    const int part = live.editedPart();
    CEngineZOMA& z = importScratch(live, part);
    if (!readLegacyProgram(z, stream, index)) return false;
    if (!takeImportedPart(z, live, part)) return false;
    std::memcpy(live.m_Name, z.m_Name, sizeof live.m_Name);
    return true;
}

} // namespace

bool isDesktopPreset(const std::vector<uint8_t>& file) {
    return file.size() >= 4 && std::memcmp(file.data(), "CcnK", 4) == 0;
}

bool loadDesktopPreset(CEngineZOMA& live, const std::vector<uint8_t>& file) {
    if (!isDesktopPreset(file)) return false;
    if (file.size() <= kDesktopVersionAt || file[kDesktopVersionAt] < kOldestDesktopVersion) {
        zoma::zlog("the desktop preset is older than this importer reads");
        return false;
    }
    // A record cut short would be read as zeros: a silent instrument in place of the sound.
    if (file.size() < kDesktopRecordAt + kLegacyProgramBytes) {
        zoma::zlog("the desktop preset is cut short (%zu bytes)", file.size());
        return false;
    }
    CUFile stream;
    stream.setMemory(const_cast<uint8_t*>(file.data()) + kDesktopRecordAt, kLegacyProgramBytes);
    if (!importProgram(live, stream, 0)) return false;
    live.timbralMode = 0;
    live.timbralSplitPoint = 60;
    return true;
}

} // namespace zoma::preset

// ---- the engine's entry points

bool CEngine::importDesktopPreset(const std::vector<uint8_t>& file) {
    return zoma::preset::loadDesktopPreset(m_ZOMA, file);
}

bool CEngine::importLegacyProgram(CUFile& stream, int index) {
    return zoma::preset::importProgram(m_ZOMA, stream, index);
}

std::string CEngine::legacyFileName(const char* bytes, std::size_t n, const std::string& fallback) {
    return zoma::preset::legacySafeName(bytes, n, fallback);
}
