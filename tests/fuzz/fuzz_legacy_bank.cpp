// libFuzzer target: any bytes as a legacy bank (".lgb") and as one legacy program record. The
// importer must never crash, read out of bounds or write outside "instruments/Legacy Banks"; the
// programs it reads keep every value of the part within its row.
//
// Run: zoma_fuzz_legacy_bank [corpus folder]

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/CUFile.h"
#include "fuzz/FuzzEngine.h"
#include "platform/Paths.h"
#include "preset/LegacyImport.h"
#include "preset/LegacyProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    CEngine& e = zoma::fuzz::engine();
    // The input as one record (cut or padded with zeros to its 6528 bytes) into a scratch part,
    // then as a whole bank.
    static CEngineZOMA& scratch = zoma::preset::importScratch(e.m_ZOMA, e.m_ZOMA.editedPart());
    std::vector<uint8_t> record(data, data + size);
    record.resize(zoma::preset::kLegacyProgramBytes, 0);
    CUFile s;
    s.setMemory(record.data(), static_cast<unsigned>(record.size()));
    if (!zoma::preset::readLegacyProgram(scratch, s, 1)) std::abort(); // a whole record always reads
    zoma::fuzz::checkPart(scratch);

    // A bank shorter than its header and one record imports nothing.
    if (size < 32 + 992 + zoma::preset::kLegacyProgramBytes) return 0;
    const fs::path container = zoma::containerPath();
    const fs::path input = container / "fuzz.lgb";
    fs::create_directories(container);
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    e.importLegacyBank(input.string());
    const fs::path banks = CEngine::instrumentsFolder() / "Legacy Banks";
    for (const auto& entry : fs::recursive_directory_iterator(container)) {
        if (!entry.is_regular_file() || entry.path() == input) continue;
        const fs::path rel = entry.path().lexically_relative(banks);
        if (rel.empty() || *rel.begin() == "..") std::abort();
    }
    std::error_code ec;
    fs::remove_all(banks, ec);
    return 0;
}
