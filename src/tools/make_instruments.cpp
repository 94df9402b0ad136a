// Writes the factory instruments into a folder, as the library's "instruments/Factory" folder
// holds them. The engine makes the same files on first start from the same recipes; this program
// is for looking at them, and for shipping them in resources/ if a package wants them there.
//
// Usage: make_instruments <folder>     (existing files are kept)

#include <cstdio>
#include <filesystem>

#include "engine/library/FactoryInstruments.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    if (!zoma::ensureDirectory(folder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", argv[1]);
        return 1;
    }
    const int written = zoma::library::writeFactoryInstruments(folder);
    for (const auto& instrument : zoma::library::factoryInstruments())
        std::printf("%s%s: %s\n", instrument.name, zoma::library::kInstrumentExtension, instrument.shows);
    std::printf("%d written\n", written);
    return 0;
}
