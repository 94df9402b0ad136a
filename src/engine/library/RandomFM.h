#pragma once

// A new FM voice record bred from two parents: the odd storage blocks take the first parent's
// operator 6, the even ones the second's; the voice-wide bytes are the parents' rounded-down
// averages; the name interleaves both; every carrier of the averaged algorithm plays at full
// output level and falls to silence after its release.
//
// Any thread (pure function of its arguments); the engine calls it on the main thread.

#include <cstdint>

#include "models/fm/FmTables.h"

namespace zoma::library {

void breedFMProgram(const std::uint8_t first[fm::kRecordBytes], const std::uint8_t second[fm::kRecordBytes],
                    std::uint8_t out[fm::kRecordBytes]) noexcept;

} // namespace zoma::library
