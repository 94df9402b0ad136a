/*
 * Turns packed bit streams of LPC frames into frame arrays with word boundaries, and builds the
 * shared built-in banks on first use. Data runs one way: the encoder spells each bank's words into
 * bytes, DecodeWordBank pulls one word at a time through LoadNextWord, and that draws its fields
 * from a BitReader. A word counts only once its end marker has been read, so a failure partway
 * leaves the words before it intact. The built-in streams and their decoded form are
 * function-local statics, and asking for the decoded banks builds the streams first.
 */
#include "models/glypho/SpeechWordBank.h"

#include <vector>

#include "models/glypho/SpeechEncoder.h"

namespace glypho {

namespace {

// Reads fields from a byte stream, never past its end: a read that would run over fails and
// leaves the reader exhausted.
class BitReader {
public:
    BitReader(const uint8_t* data, std::size_t size) noexcept : data_(data), bits_(data ? size * 8 : 0) {}
    bool Read(int bits, unsigned* value) noexcept {
        // position_ never passes bits_, so this unsigned subtraction cannot wrap; comparing
        // position_ + bits instead would need its own overflow argument.
        if (static_cast<std::size_t>(bits) > bits_ - position_) {
            position_ = bits_;
            return false;
        }
        unsigned v = 0;
        // The first bit read ends up highest: a first byte of 0x01 read as a 4-bit field gives
        // binary 1000, which is 8.
        for (int b = 0; b < bits; ++b, ++position_)
            v = (v << 1) | ((data_[position_ >> 3] >> (position_ & 7)) & 1u);
        *value = v;
        return true;
    }
    void SkipToByte() noexcept {
        // Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays put; within the last byte it
        // lands on bits_.
        position_ = position_ + 7 < bits_ ? (position_ + 7) & ~std::size_t{7} : bits_;
    }
    bool exhausted() const noexcept { return position_ >= bits_; }

private:
    const uint8_t* data_;
    std::size_t bits_;
    std::size_t position_ = 0;
};

enum class WordResult { kWord, kEndOfData, kCutShort, kFull };

// One word into frames[first ..]; *count gets its length. Fields the stream leaves out keep the
// previous frame's values, starting from zero.
WordResult LoadNextWord(BitReader& reader, LPCSpeechFrame* frames, int first, int* count) noexcept {
    LPCSpeechFrame frame;
    int n = 0;
    if (reader.exhausted()) return WordResult::kEndOfData;
    for (;;) {
        unsigned energy = 0, repeat = 0, pitch = 0, index = 0;
        if (!reader.Read(kEnergyBits, &energy)) return WordResult::kCutShort;
        if (energy == kEnergyEndOfWord) {
            reader.SkipToByte();
            *count = n;
            return WordResult::kWord;
        }
        frame.energy = energy_lut_[energy];
        // A silent frame is just its 4 energy bits; period and coefficients carry over for the
        // frames after it.
        if (energy != kEnergySilent) {
            if (!reader.Read(kRepeatBits, &repeat) || !reader.Read(kPitchBits, &pitch))
                return WordResult::kCutShort;
            frame.period = period_lut_[pitch];
            if (!repeat) {
                // Pitch index 0 means unvoiced and codes only k0..k3, so such a frame takes 29
                // bits against 50 for a voiced one; k4..k9 keep their old values.
                const int coded = pitch != 0 ? 10 : 4;
                for (int i = 0; i < coded; ++i) {
                    if (!reader.Read(kCoefficientBits[i], &index)) return WordResult::kCutShort;
                    if (i == 0)
                        frame.k0 = k0_lut_[index];
                    else if (i == 1)
                        frame.k1 = k1_lut_[index];
                    else
                        frame.k[i - 2] = k_lut_[i - 2][index];
                }
            }
        }
        // Tested before the write, so the last index used is kMaxWordBankFrames - 1.
        if (first + n >= kMaxWordBankFrames) return WordResult::kFull;
        frames[first + n++] = frame;
    }
}

} // namespace

bool DecodeWordBank(const uint8_t* data, std::size_t size, DecodedWordBank* bank) noexcept {
    bank->num_frames = 0;
    bank->num_words = 0;
    bank->boundaries[0] = 0;
    BitReader reader(data, size);
    for (;;) {
        int count = 0;
        const WordResult result = LoadNextWord(reader, bank->frames.data(), bank->num_frames, &count);
        if (result == WordResult::kEndOfData) return true;
        if (result != WordResult::kWord) return false;
        if (count == 0) continue; // an empty word plays nothing: not counted
        if (bank->num_words >= kMaxWordBankWords) return false;
        bank->num_frames += count;
        // Each boundary is both the end of one word and the start of the next: words of 3 and 5
        // frames give 0, 3, 8.
        bank->boundaries[++bank->num_words] = bank->num_frames;
    }
}

const std::array<WordBankData, kNumWordBanks>& word_banks_() noexcept {
    // Encoded once, on the first engine's initialisation (main thread).
    static const std::array<std::vector<uint8_t>, kNumWordBanks> streams = [] {
        std::array<std::vector<uint8_t>, kNumWordBanks> s;
        const auto words = speech::BuiltInBankWords();
        for (int b = 0; b < kNumWordBanks; ++b) {
            speech::WordBankEncoder encoder;
            for (std::string_view w : words[b]) encoder.AddWord(speech::SpellWord(w));
            s[b] = encoder.bytes();
        }
        return s;
    }();
    static const std::array<WordBankData, kNumWordBanks> table = [] {
        std::array<WordBankData, kNumWordBanks> t;
        // These entries point into the vectors above, which must therefore stay unmodified.
        for (int b = 0; b < kNumWordBanks; ++b) t[b] = {streams[b].data(), streams[b].size()};
        return t;
    }();
    return table;
}

const std::array<DecodedWordBank, kNumWordBanks>& decoded_word_banks() noexcept {
    static const auto* banks = [] {
        static std::array<DecodedWordBank, kNumWordBanks> decoded;
        const auto& streams = word_banks_();
        for (int b = 0; b < kNumWordBanks; ++b) DecodeWordBank(streams[b].data, streams[b].size, &decoded[b]);
        return &decoded;
    }();
    return *banks;
}

} // namespace glypho
