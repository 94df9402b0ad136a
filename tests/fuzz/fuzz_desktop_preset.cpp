// libFuzzer target: any bytes as a desktop plug-in preset (".fxp"), and as the legacy program record
// inside one. The importer must never crash or read out of bounds; whatever loads keeps every value
// of the part within its row.
//
// Run: zoma_fuzz_desktop_preset [corpus folder]

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/CUFile.h"
#include "fuzz/FuzzEngine.h"
#include "preset/LegacyImport.h"
#include "preset/LegacyProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CEngine& e = zoma::fuzz::engine();
    const std::vector<uint8_t> file(data, data + size);
    if (e.importDesktopPreset(file)) zoma::fuzz::checkPart(e.m_ZOMA);

    // The input as a legacy program record (cut or padded with zeros to its 6528 bytes), so that
    // every input reaches the record's mapping; read into a scratch part (taking it over into the
    // live part recomputes the part's tables, which the instrument record's target covers).
    static CEngineZOMA& scratch = zoma::preset::importScratch(e.m_ZOMA, e.m_ZOMA.editedPart());
    std::vector<uint8_t> record(data, data + std::min(size, std::size_t{zoma::preset::kLegacyProgramBytes}));
    record.resize(zoma::preset::kLegacyProgramBytes, 0);
    CUFile s;
    s.setMemory(record.data(), static_cast<unsigned>(record.size()));
    if (!zoma::preset::readLegacyProgram(scratch, s, 0)) std::abort(); // a whole record always reads
    zoma::fuzz::checkPart(scratch);
    return 0;
}
