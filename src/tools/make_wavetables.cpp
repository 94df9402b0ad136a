// Writes the factory wavetables into a folder, in the layout of the library's "wavetables"
// folder. The engine makes the same files on first start from the same code; this program is for
// looking at them, and for shipping them in resources/ if a package wants them there.
//
// Usage: make_wavetables <folder>     (existing files are kept)

#include <cstdio>
#include <filesystem>

#include "engine/library/FactoryWavetables.h"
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
    const int written = zoma::library::writeFactoryWavetables(folder);
    for (const auto& table : zoma::library::factoryWavetables())
        std::printf("%s: %u waves of %u samples\n", table.path, table.waves, table.cycle);
    std::printf("%d written\n", written);
    return 0;
}
