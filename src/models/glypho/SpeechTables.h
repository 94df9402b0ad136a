#pragma once

// The data of the speech engine's LPC path: the frame a lattice synthesiser plays, the tables a
// word-bank byte stream indexes, and the glottal pulse that excites voiced frames.

#include <array>
#include <cstddef>
#include <cstdint>

namespace glypho {

// One LPC frame: energy, pitch period (in LPC samples, 0 = unvoiced) and ten reflection
// coefficients, k0 and k1 in units of 1/32768, k2..k9 in units of 1/128.
struct LPCSpeechFrame {
    uint8_t energy = 0;
    uint8_t period = 0;
    int16_t k0 = 0;
    int16_t k1 = 0;
    int8_t k[8] = {};
};
static_assert(sizeof(LPCSpeechFrame) == 14, "a frame packs into 14 bytes");

// The LPC synthesiser's own rate at neutral formants; pitch periods and frame contents are
// expressed at this rate whatever the host rate is.
inline constexpr float kLPCSampleRate = 8000.0f;

// The glottal pulse, 32 steps per LPC sample.
inline constexpr int kExcitationPulseSize = 640;
inline constexpr int kExcitationPulseOversampling = 32;
extern const std::array<int8_t, kExcitationPulseSize> lut_lpc_excitation_pulse;

// What each index of a word-bank frame field stands for.
extern const std::array<uint8_t, 16> energy_lut_;
extern const std::array<uint8_t, 64> period_lut_;
extern const std::array<int16_t, 32> k0_lut_;
extern const std::array<int16_t, 32> k1_lut_;
// k2..k6 take 16 values each, k7..k9 eight; the row of coefficient i is k_lut_[i - 2].
extern const std::array<std::array<int8_t, 16>, 8> k_lut_;
inline constexpr int kCoefficientBits[10] = {5, 5, 4, 4, 4, 4, 4, 3, 3, 3};

// Field widths of a word-bank frame.
inline constexpr int kEnergyBits = 4;
inline constexpr int kRepeatBits = 1;
inline constexpr int kPitchBits = 6;
inline constexpr int kEnergySilent = 0;
inline constexpr int kEnergyEndOfWord = 15;

} // namespace glypho
