// Breeding FM voice records (RandomFM.h).

#include "engine/library/RandomFM.h"

#include <cstring>

#include "models/fm/CEngineDX7.h"

namespace zoma::library {

void breedFMProgram(const std::uint8_t first[fm::kRecordBytes], const std::uint8_t second[fm::kRecordBytes],
                    std::uint8_t out[fm::kRecordBytes]) noexcept {
    constexpr int kFullOutput = 99;
    std::memset(out, 0, fm::kRecordBytes);
    // Operator 6 of each parent (storage block 0) fills every other block.
    for (int block = 0; block < 6; ++block)
        std::memcpy(out + fm::storageBlock(block), (block % 2 == 0 ? second : first) + fm::storageBlock(0),
                    fm::kOpBytes);
    for (int i = fm::kPitchRates; i < fm::kTranspose; ++i)
        out[i] = static_cast<std::uint8_t>((first[i] + second[i]) / 2);
    out[fm::kTranspose] = first[fm::kTranspose];
    for (int i = 0; i < fm::kNameLength; ++i)
        out[fm::kName + i] = (i % 2 == 0 ? first : second)[fm::kName + i];
    // Averages of legal bytes are legal; the algorithm byte is held to its 32 entries all the same.
    const int algorithm = out[fm::kAlgorithm] & 31;
    for (int op = 0; op < 6; ++op) {
        if (!CEngineDX7::isCarrier(algorithm, op)) continue;
        std::uint8_t* block = out + fm::operatorBlock(op + 1);
        block[fm::kOpOutputLevel] = kFullOutput;
        block[fm::kOpLevels + 3] = 0;
    }
}

} // namespace zoma::library
