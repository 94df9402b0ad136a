// Writes the default FM cartridge "ROM-1-A.syx": the 32 voices of src/models/fm/DefaultCartridge.cpp
// as a 32-voice DX7 bulk dump (4104 bytes: header, 32 packed voices, checksum, end of exclusive).
//
//   make_fm_cartridge <output path>
//
// The file is written beside its target and renamed into place, so a failed run never leaves a
// half-written cartridge.

#include <cstdio>
#include <filesystem>
#include <string>

#include "models/fm/Cartridge.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output path, e.g. resources/cartridges/ROM-1-A.syx>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path target = argv[1];
    const std::filesystem::path temporary = target.string() + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
        return 1;
    }
    const bool written = std::fwrite(fm::defaultCartridgeDump(), 1, fm::kDumpBytes, file) ==
                         static_cast<std::size_t>(fm::kDumpBytes);
    const bool closed = std::fclose(file) == 0;
    std::error_code error;
    if (written && closed) std::filesystem::rename(temporary, target, error);
    if (!written || !closed || error) {
        std::filesystem::remove(temporary, error);
        std::fprintf(stderr, "cannot write %s\n", target.c_str());
        return 1;
    }
    std::printf("wrote %s (%d bytes)\n", target.c_str(), fm::kDumpBytes);
    return 0;
}
