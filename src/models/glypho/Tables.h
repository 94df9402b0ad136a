#pragma once

// GLYPHO's own read-only tables. They are computed when the program starts (before main, on the
// main thread) by the generators in Tables.cpp and IntegratedWaves.cpp; nothing writes them later.

#include <array>
#include <cstdint>

#include "models/dspkit/Tables.h"

namespace glypho {

using dspkit::lut_sine;

// FM interval in semitones by harmonics x 128 (linear interpolation): -12 .. 36 with plateaus at
// musically useful ratios.
inline constexpr int kFmQuantizerSize = 130;
extern const std::array<float, kFmQuantizerSize> lut_fm_frequency_quantizer;

// The FM interval in semitones for a harmonics setting (0..1).
inline float FmInterval(float harmonics) noexcept {
    const float index = dspkit::Clamp(harmonics, 0.0f, 1.0f) * 128.0f;
    const int i = static_cast<int>(index);
    const float t = index - static_cast<float>(i);
    return lut_fm_frequency_quantizer[i] +
           (lut_fm_frequency_quantizer[i + 1] - lut_fm_frequency_quantizer[i]) * t;
}

// Wavefolder curves, read with the Hermite lookup at an index 0..512.
inline constexpr int kFoldSize = 516;
extern const std::array<float, kFoldSize> lut_fold;
extern const std::array<float, kFoldSize> lut_fold_2;

// Half of the symmetric 8-tap decimation filter of the four-times oversampled FM engine.
inline constexpr float lut_4x_downsampler_fir[4] = {0.02442415f, 0.09297315f, 0.16712938f, 0.21547332f};

// Waveshaper curves: 257 values each, index i for an input x = i / 128 - 1.
inline constexpr int kWaveshaperSize = 257;
using WaveshaperCurve = std::array<int16_t, kWaveshaperSize>;
extern const WaveshaperCurve lut_ws_inverse_tan;
extern const WaveshaperCurve lut_ws_inverse_sin;
extern const WaveshaperCurve lut_ws_linear;
extern const WaveshaperCurve lut_ws_bump;
extern const WaveshaperCurve lut_ws_double_bump;
// The five curves in selection order, with the last repeated as a guard for the crossfade.
extern const int16_t* const waveshaper_curves[6];

// 192 integrated single-cycle waves of 132 samples each (128 points and four guard samples): three
// banks of 64, each an 8 x 8 grid (wave x + 8 y) whose rows run from dull to bright. The first
// difference of a wave is 1024 times the wave's value.
inline constexpr int kNumIntegratedWaves = 192;
inline constexpr int kIntegratedWaveSize = 132;
inline constexpr float kIntegratedWaveScale = 1024.0f;
extern const std::array<int16_t, kNumIntegratedWaves * kIntegratedWaveSize> wav_integrated_waves;

inline const int16_t* IntegratedWave(int index) noexcept {
    return wav_integrated_waves.data() + kIntegratedWaveSize * index;
}

} // namespace glypho
