#pragma once

// Word banks of the speech engine: the byte stream of LPC frames (bits taken from each byte least
// significant first, each field most significant bit first), its bounded decoder, and the five
// built-in banks, made by our own encoder (SpeechEncoder.h) and decoded once for every voice to
// share.

#include <array>
#include <cstddef>
#include <cstdint>

#include "models/glypho/SpeechTables.h"

namespace glypho {

struct WordBankData {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};

inline constexpr int kNumWordBanks = 5;
inline constexpr int kMaxWordBankFrames = 1024;
// Word boundaries a bank can hold; the last one closes the last word, so a bank holds one word
// fewer than this.
inline constexpr int kMaxWordBoundaries = 32;
inline constexpr int kMaxWordBankWords = kMaxWordBoundaries - 1;

// A decoded bank: word i plays frames boundaries[i] .. boundaries[i + 1] - 1.
struct DecodedWordBank {
    std::array<LPCSpeechFrame, kMaxWordBankFrames> frames{};
    std::array<int, kMaxWordBoundaries> boundaries{};
    int num_frames = 0;
    int num_words = 0;
};

// Decodes a bank stream into `bank`, word after word, until the bytes, the frame storage or the
// boundaries run out. Only whole words are kept (a word that is cut short or does not fit is
// dropped), and nothing is written outside `bank`. Returns false when something was dropped.
bool DecodeWordBank(const uint8_t* data, std::size_t size, DecodedWordBank* bank) noexcept;

// Main thread, first call (every speech engine's Init makes it): the five built-in bank streams.
const std::array<WordBankData, kNumWordBanks>& word_banks_() noexcept;
// The same banks decoded, read-only afterwards; the render thread only reads them.
const std::array<DecodedWordBank, kNumWordBanks>& decoded_word_banks() noexcept;

} // namespace glypho
