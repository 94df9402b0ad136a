// libFuzzer target: any bytes as a zip archive handed over by another application. The importer
// must never crash, read out of bounds or write anything outside its destination folder, and a
// failed import must leave the destination exactly as it was.
//
// Run: zoma_fuzz_zip_import [corpus folder]

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/ZipImport.h"

namespace {
namespace fs = std::filesystem;

// A fresh folder of the target's own (never the user's library), with the destination inside it
// and one file of the user's already there.
const fs::path& scratch() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "zoma-fuzz-zip-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path(pattern);
    }();
    return root;
}

constexpr const char* kUserFile = "user.zoma";
constexpr const char* kUserBytes = "the user's instrument";

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = scratch();
    const fs::path archive = root / "input.zip";
    const fs::path destination = root / "library";
    std::error_code ec;
    fs::remove_all(destination, ec);
    fs::create_directories(destination);
    {
        std::ofstream(destination / kUserFile, std::ios::binary) << kUserBytes;
        std::ofstream out(archive, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Small limits, so the fuzzer reaches them.
    zoma::app::ZipLimits limits;
    limits.maxEntries = 64;
    limits.maxEntryBytes = 1u << 20;
    limits.maxTotalBytes = 4u << 20;
    const zoma::app::ZipImportResult result = zoma::app::unpackZipArchive(archive, destination, limits);

    // Nothing but the archive and the destination beside it.
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path() != archive && entry.path() != destination) std::abort();
    if (!result.ok()) {
        // A failed import changes nothing.
        for (const auto& entry : fs::recursive_directory_iterator(destination))
            if (entry.path() != destination / kUserFile) std::abort();
        if (readAll(destination / kUserFile) != kUserBytes) std::abort();
    }
    for (const auto& entry : fs::recursive_directory_iterator(destination))
        if (entry.is_symlink()) std::abort();
    return 0;
}
