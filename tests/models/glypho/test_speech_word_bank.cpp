// Word banks of the speech engine: a stream written by hand in the bit layout decodes to the
// table values, fields left out carry over within a word and restart at zero in the next, the
// built-in banks decode whole to what our encoder meant, and hostile streams (cut short, never
// ending, too many words, random bytes) decode to whole words only, inside the frame and word
// limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "models/glypho/SpeechEncoder.h"
#include "models/glypho/SpeechWordBank.h"

using namespace glypho;

namespace {

// Fields most significant bit first, bits filling each byte from its least significant bit.
class BitWriter {
public:
    BitWriter& put(unsigned value, int bits) {
        for (int b = bits - 1; b >= 0; --b) {
            if (used_ % 8 == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> b) & 1u) << (used_ % 8));
            ++used_;
        }
        return *this;
    }
    BitWriter& endWord() {
        put(15, 4);
        used_ = (used_ + 7) / 8 * 8;
        return *this;
    }
    std::vector<uint8_t> bytes;

private:
    int used_ = 0;
};

std::unique_ptr<DecodedWordBank> decode(const std::vector<uint8_t>& bytes, bool* complete = nullptr) {
    auto bank = std::make_unique<DecodedWordBank>();
    const bool ok = DecodeWordBank(bytes.data(), bytes.size(), bank.get());
    if (complete) *complete = ok;
    return bank;
}

void expectConsistent(const DecodedWordBank& bank) {
    ASSERT_GE(bank.num_words, 0);
    ASSERT_LE(bank.num_words, kMaxWordBankWords);
    ASSERT_LE(bank.num_frames, kMaxWordBankFrames);
    EXPECT_EQ(bank.boundaries[0], 0);
    for (int w = 0; w < bank.num_words; ++w) EXPECT_LT(bank.boundaries[w], bank.boundaries[w + 1]);
    EXPECT_EQ(bank.boundaries[bank.num_words], bank.num_frames);
}

} // namespace

TEST(SpeechWordBank, HandWrittenStreamDecodesToTheTableValues) {
    BitWriter w;
    // Word 0: a voiced frame with every coefficient, a silent frame, a repeated unvoiced frame.
    w.put(9, 4).put(0, 1).put(20, 6).put(3, 5).put(30, 5).put(1, 4).put(2, 4);
    w.put(4, 4).put(5, 4).put(6, 4).put(7, 3).put(0, 3).put(1, 3);
    w.put(0, 4);
    w.put(5, 4).put(1, 1).put(0, 6);
    w.endWord();
    // Word 1: an unvoiced frame; the coefficients it leaves out start again from zero.
    w.put(2, 4).put(0, 1).put(0, 6).put(31, 5).put(0, 5).put(15, 4).put(8, 4);
    w.endWord();
    bool complete = false;
    const auto bank = decode(w.bytes, &complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(bank->num_words, 2);
    ASSERT_EQ(bank->num_frames, 4);
    EXPECT_EQ(bank->boundaries[1], 3);
    EXPECT_EQ(bank->boundaries[2], 4);

    const LPCSpeechFrame& voiced = bank->frames[0];
    EXPECT_EQ(voiced.energy, energy_lut_[9]);
    EXPECT_EQ(voiced.period, period_lut_[20]);
    EXPECT_EQ(voiced.k0, k0_lut_[3]);
    EXPECT_EQ(voiced.k1, k1_lut_[30]);
    const int indices[8] = {1, 2, 4, 5, 6, 7, 0, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(voiced.k[i], k_lut_[i][indices[i]]) << "k" << i + 2;

    const LPCSpeechFrame& silent = bank->frames[1];
    EXPECT_EQ(silent.energy, 0);
    EXPECT_EQ(silent.k0, voiced.k0);

    const LPCSpeechFrame& repeated = bank->frames[2];
    EXPECT_EQ(repeated.energy, energy_lut_[5]);
    EXPECT_EQ(repeated.period, 0);
    EXPECT_EQ(repeated.k0, voiced.k0);
    EXPECT_EQ(repeated.k1, voiced.k1);
    EXPECT_TRUE(std::equal(repeated.k, repeated.k + 8, voiced.k));

    const LPCSpeechFrame& unvoiced = bank->frames[3];
    EXPECT_EQ(unvoiced.energy, energy_lut_[2]);
    EXPECT_EQ(unvoiced.period, 0);
    EXPECT_EQ(unvoiced.k0, k0_lut_[31]);
    EXPECT_EQ(unvoiced.k1, k1_lut_[0]);
    EXPECT_EQ(unvoiced.k[0], k_lut_[0][15]);
    EXPECT_EQ(unvoiced.k[1], k_lut_[1][8]);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(unvoiced.k[i], 0) << "k" << i + 2 << " starts from zero";
}

TEST(SpeechWordBank, BuiltInBanksDecodeWholeToWhatTheEncoderMeant) {
    const auto words = speech::BuiltInBankWords();
    const auto& streams = word_banks_();
    const auto& decoded = decoded_word_banks();
    ASSERT_EQ(words.size(), static_cast<std::size_t>(kNumWordBanks));
    const int expected_words[kNumWordBanks] = {7, 11, 26, 26, 22};
    for (int b = 0; b < kNumWordBanks; ++b) {
        speech::WordBankEncoder encoder;
        for (std::string_view word : words[b]) encoder.AddWord(speech::SpellWord(word));
        ASSERT_EQ(encoder.bytes(), std::vector<uint8_t>(streams[b].data, streams[b].data + streams[b].size));
        bool complete = false;
        const auto bank = decode(encoder.bytes(), &complete);
        EXPECT_TRUE(complete) << "bank " << b;
        EXPECT_EQ(bank->num_words, expected_words[b]);
        EXPECT_EQ(decoded[b].num_words, expected_words[b]);
        ASSERT_EQ(bank->num_frames, static_cast<int>(encoder.frames().size()));
        for (int f = 0; f < bank->num_frames; ++f) {
            const LPCSpeechFrame &got = bank->frames[f], &meant = encoder.frames()[f];
            ASSERT_EQ(got.energy, meant.energy) << "bank " << b << " frame " << f;
            ASSERT_EQ(got.period, meant.period) << "bank " << b << " frame " << f;
            ASSERT_EQ(got.k0, meant.k0) << "bank " << b << " frame " << f;
            ASSERT_EQ(got.k1, meant.k1) << "bank " << b << " frame " << f;
            ASSERT_TRUE(std::equal(got.k, got.k + 8, meant.k)) << "bank " << b << " frame " << f;
        }
        // Every word ends on a silent frame, so a word held at its end falls quiet.
        for (int w = 1; w <= bank->num_words; ++w) EXPECT_EQ(bank->frames[bank->boundaries[w] - 1].energy, 0);
        expectConsistent(*bank);
    }
}

TEST(SpeechWordBank, StreamsCutShortKeepOnlyTheirWholeWords) {
    const WordBankData& source = word_banks_()[2];
    const auto whole = decode(std::vector<uint8_t>(source.data, source.data + source.size));
    for (std::size_t size = 0; size < source.size; size += 7) {
        bool complete = true;
        const auto bank = decode(std::vector<uint8_t>(source.data, source.data + size), &complete);
        expectConsistent(*bank);
        EXPECT_LE(bank->num_words, whole->num_words);
        // What is kept is the start of the whole bank, unchanged.
        for (int w = 0; w <= bank->num_words; ++w) EXPECT_EQ(bank->boundaries[w], whole->boundaries[w]);
    }
    EXPECT_EQ(decode({})->num_words, 0);
    EXPECT_EQ(DecodeWordBank(nullptr, 100, std::make_unique<DecodedWordBank>().get()), true);
}

TEST(SpeechWordBank, HostileStreamsStayInsideTheLimits) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Silent frames with no end: never a whole word, far more frames than fit.
    std::vector<Case> cases = {{"endless silence", std::vector<uint8_t>(8192, 0x00)}};
    // One silent frame and an end in every byte: more words than the boundaries hold.
    cases.push_back({"many words", std::vector<uint8_t>(500, 0xF0)});
    // Long words of repeated voiced frames (energy 1, repeat, pitch 1): the frames run out.
    BitWriter long_words;
    for (int w = 0; w < 8; ++w) {
        for (int f = 0; f < 300; ++f) long_words.put(1, 4).put(1, 1).put(1, 6);
        long_words.endWord();
    }
    cases.push_back({"too many frames", long_words.bytes});
    for (const Case& c : cases) {
        bool complete = true;
        const auto bank = decode(c.bytes, &complete);
        EXPECT_FALSE(complete) << c.what;
        expectConsistent(*bank);
    }
    EXPECT_EQ(decode(cases[0].bytes)->num_words, 0);
    EXPECT_EQ(decode(cases[1].bytes)->num_words, kMaxWordBankWords);
    EXPECT_EQ(decode(cases[2].bytes)->num_frames, 900); // three whole words of 300

    std::mt19937 random(7);
    for (int run = 0; run < 2000; ++run) {
        std::vector<uint8_t> bytes(random() % 3000);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        const auto bank = decode(bytes);
        expectConsistent(*bank);
    }
}
