// libFuzzer target: any bytes as the sibling product's instrument file, and as the body of one. The importer
// must never crash or read out of bounds; whatever loads keeps every value of the part within its row.
//
// Run: zoma_fuzz_sibling_preset [corpus folder]

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CUFile.h"
#include "fuzz/FuzzEngine.h"
#include "preset/LegacyImport.h"
#include "preset/SiblingPreset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CEngine& e = zoma::fuzz::engine();
    std::vector<uint8_t> file(data, data + size);
    if (CEngine::isSiblingPreset(file) && e.importSiblingPreset(file)) zoma::fuzz::checkPart(e.m_ZOMA);

    // The input as a sibling body (cut or padded with zeros to its 976 words), read into a scratch
    // part so that every input reaches the body's mapping.
    static CEngineZOMA& scratch = zoma::preset::importScratch(e.m_ZOMA, e.m_ZOMA.editedPart());
    std::vector<uint8_t> body(data, data + std::min(size, zoma::preset::kSiblingBodyBytes));
    body.resize(zoma::preset::kSiblingBodyBytes, 0);
    CUFile s;
    s.setMemory(body.data(), static_cast<unsigned>(body.size()));
    zoma::preset::readSiblingBody(scratch, s);
    if (s.hasError()) std::abort(); // a whole body always reads
    zoma::fuzz::checkPart(scratch);
    return 0;
}
