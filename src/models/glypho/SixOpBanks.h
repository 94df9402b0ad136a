#pragma once

// The six-operator engine's three built-in banks: 32 voices each in the packed 32-voice layout
// (4096 bytes, no system-exclusive frame), generated here when the program starts, and each bank
// unpacked once into patch records that every voice shares.

#include <array>
#include <cstddef>
#include <cstdint>

namespace glypho {

namespace fm {

inline constexpr int kNumPatches = 32;
inline constexpr int kPatchBytes = 156;
inline constexpr int kActiveMaskByte = 155;
// One unpacked voice: bytes 0..154 as the FM engine's voice record, 155 the active operators.
struct Patch {
    uint8_t bytes[kPatchBytes];
};

} // namespace fm

inline constexpr int kNumSixOpBanks = 3;
inline constexpr std::size_t kSixOpBankBytes = 4096;

extern const std::array<uint8_t, kSixOpBankBytes> syx_bank_0;
extern const std::array<uint8_t, kSixOpBankBytes> syx_bank_1;
extern const std::array<uint8_t, kSixOpBankBytes> syx_bank_2;
// The banks of slots 2, 3 and 4, in that order.
extern const uint8_t* const fm_patches_table[kNumSixOpBanks];

// The bank's 32 voices unpacked (read-only, shared by every voice), or null for data that is not
// one of the built-in banks.
const fm::Patch* UnpackedSixOpBank(const uint8_t* bank) noexcept;

// Unpacks 4096 packed bytes into 32 patches with every field held to its range. Main thread; also
// the way a bank from elsewhere would be read.
void UnpackSixOpBank(const uint8_t* packed, std::size_t size, fm::Patch* patches) noexcept;

} // namespace glypho
