// libFuzzer target: any bytes as the body of a version-100 synthesis chunk, read through the
// parameters into a scratch part and raw into a part record. The readers must never crash or read
// out of bounds; what they leave is finite and within its bounds.
//
// Run: zoma_fuzz_version100_chunk [corpus folder]

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/CUFile.h"
#include "fuzz/FuzzEngine.h"
#include "preset/LegacyImport.h"
#include "preset/Version100Chunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CEngine& e = zoma::fuzz::engine();
    std::vector<uint8_t> body(data, data + size);
    // Made once: each input is read over what the previous one left, as a reader of many files.
    static CEngineZOMA& scratch = zoma::preset::importScratch(e.m_ZOMA, e.m_ZOMA.editedPart());
    CUFile s;
    s.setMemory(body.data(), static_cast<unsigned>(body.size()));
    zoma::preset::readVersion100Body(scratch, s);
    zoma::fuzz::checkPart(scratch);

    static auto record = std::make_unique<sPart>();
    CUFile raw;
    raw.setMemory(body.data(), static_cast<unsigned>(body.size()));
    zoma::preset::readRawVersion100Body(raw, *record, [](sPart&, int, float v) {
        if (!std::isfinite(v)) std::abort();
    });
    for (int32_t count :
         {record->cENV_SEGMENTS, record->cENV2_SEGMENTS, record->cENV3_SEGMENTS, record->cENV4_SEGMENTS})
        if (count < 0 || count > 64) std::abort();
    return 0;
}
