#pragma once

// TOLLA's own lookup tables, computed once when the program starts (before main) and read-only
// afterwards.

#include <array>

namespace tolla {

// sin(2 pi i / 4096): one period and a quarter, so that a cosine read at +1024 stays inside.
extern const std::array<float, 5121> lut_sine;
// 10^(4 i / 256): four decades over the damping knob.
extern const std::array<float, 257> lut_4_decades;
// atan(2^(-i / 12)) / pi: the phase delay of the string's damping filter by its cutoff in semitones.
extern const std::array<float, 257> lut_svf_shift;
// Inharmonicity of the modal resonator by structure: negative (compressed), none, then stretched.
extern const std::array<float, 257> lut_stiffness;
// FM ratios in semitones (-12 .. 36), with plateaus on musically useful ratios.
extern const std::array<float, 129> lut_fm_frequency_quantizer;

// table[x * scale], linear between neighbours; the index is held inside the table, so x = 1 with
// scale = size - 1 reads the last entry instead of one past it.
template <std::size_t N>
inline float Interpolate(const std::array<float, N>& table, float x, float scale) noexcept {
    float p = x * scale;
    if (!(p > 0.0f)) return table[0];
    if (p >= static_cast<float>(N - 1)) return table[N - 1];
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

} // namespace tolla
