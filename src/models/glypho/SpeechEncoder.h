#pragma once

// Our LPC encoder for the speech engine's word banks. Words are spelled as phonemes; each phoneme
// has formant targets of our own choosing (no recorded speech is involved). The encoder turns
// every 1/40 s frame of targets into a ten-pole all-pole filter, converts it to reflection
// coefficients, quantises them to the decoder's tables and packs the frame in the bank's bit
// layout.

#include <cstdint>
#include <string_view>
#include <vector>

#include "models/glypho/SpeechTables.h"

namespace glypho::speech {

// What one frame should sound like.
struct FrameTarget {
    enum Kind { kSilent, kVoiced, kUnvoiced } kind = kSilent;
    float f0_hz = 100.0f;
    int num_formants = 5;
    // Four formants and, at 0 Hz, a broad pole pair that gives voiced sounds their falling tilt.
    float formant_hz[5] = {500.0f, 1500.0f, 2500.0f, 3300.0f, 0.0f};
    float bandwidth_hz[5] = {70.0f, 100.0f, 160.0f, 300.0f, 1500.0f};
    float rms = 0.0f; // of the lattice output
};

// The frames of a word spelled as space-separated phonemes ("HH EH L OW"); a phoneme may carry
// its length in frames ("IY:6"). Unknown phonemes are skipped. The last frame is silent, so a
// word that is held at its end falls quiet.
std::vector<FrameTarget> SpellWord(std::string_view phonemes);

class WordBankEncoder {
public:
    void AddWord(const std::vector<FrameTarget>& frames);
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // The frames as the decoder will rebuild them, in order.
    const std::vector<LPCSpeechFrame>& frames() const { return frames_; }
    int words() const { return words_; }

private:
    void Put(unsigned value, int bits);

    std::vector<uint8_t> bytes_;
    int bit_ = 0; // bits used in the last byte
    std::vector<LPCSpeechFrame> frames_;
    int words_ = 0;
};

// The five built-in banks' words, in phonemes.
std::vector<std::vector<std::string_view>> BuiltInBankWords();

} // namespace glypho::speech
