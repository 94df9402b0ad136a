#include "models/glypho/WaveshapingEngine.h"

#include <cmath>

#include "models/glypho/Tables.h"

namespace glypho {

using dspkit::Clamp;

void WaveshapingEngine::Init(dspkit::BufferAllocator*) noexcept {
    slope_.Init();
    triangle_.Init();
    previous_shape_ = previous_wavefolder_gain_ = previous_overtone_gain_ = 0.0f;
}

void WaveshapingEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                               bool*) noexcept {
    const float f0 = NoteFrequency(parameters.note);
    const float timbre = parameters.timbre;
    const float morph = parameters.morph;
    const float harmonics = parameters.harmonics;

    slope_.Render(f0, 0.5f + 0.45f * morph, out, size);
    triangle_.Render(f0, 0.5f, aux, size);

    // High notes lose first their shaping and then their folding, which would only alias.
    const float e = 3.0f + 5.0f * std::fabs(morph - 0.5f);
    const float a1 = Clamp(1.0f - (f0 * e - 1.0f / 32.0f) * 32.0f / 15.0f, 0.0f, 1.0f);
    const float a1_cubed = a1 * a1 * a1;
    const float shape = 0.5f + (harmonics - 0.5f) * a1_cubed;
    const float a2 =
        Clamp(1.0f - (f0 * e * (3.0f + 5.0f * 2.0f * std::fabs(harmonics - 0.5f) * a1_cubed) - 1.0f / 24.0f) *
                         24.0f / 11.0f,
              0.0f, 1.0f);
    const float wavefolder_gain = 0.03f + 0.46f * timbre * a2 * a2 * a2;
    const float o = timbre * (2.0f - timbre);
    const float overtone_gain = o * (2.0f - o);

    dspkit::BlockRamp shape_m(previous_shape_, shape, size);
    dspkit::BlockRamp fold_m(previous_wavefolder_gain_, wavefolder_gain, size);
    dspkit::BlockRamp overtone_m(previous_overtone_gain_, overtone_gain, size);
    previous_shape_ = shape;
    previous_wavefolder_gain_ = wavefolder_gain;
    previous_overtone_gain_ = overtone_gain;

    for (std::size_t i = 0; i < size; ++i) {
        const float s = shape_m.Next() * 3.9999f;
        const float fold_gain = fold_m.Next();
        const float overtones = overtone_m.Next();
        const int k = static_cast<int>(dspkit::ClampOrdered(s, 0.0f, 3.0f));
        const float crossfade = s - static_cast<float>(k);
        const int16_t* curve_a = waveshaper_curves[k];
        const int16_t* curve_b = waveshaper_curves[k + 1];
        // The slope's sample as a curve position 1..255 (its band-limiting overshoot kept inside).
        const float j = dspkit::ClampOrdered(127.0f * out[i] + 128.0f, 0.0f, 255.999f);
        const int index = static_cast<int>(j);
        const float t = j - static_cast<float>(index);
        const float a = curve_a[index] + (curve_a[index + 1] - curve_a[index]) * t;
        const float b = curve_b[index] + (curve_b[index + 1] - curve_b[index]) * t;
        const float shaped = (a + (b - a) * crossfade) * (1.0f / 32768.0f);

        const float fold_index = (shaped * fold_gain + 0.5f) * 512.0f;
        out[i] = dspkit::HermiteLookup(lut_fold.data(), fold_index);
        const float sine = dspkit::Sine(0.25f * aux[i] + 0.5f);
        aux[i] = sine + (-dspkit::HermiteLookup(lut_fold_2.data(), fold_index) - sine) * overtones;
    }
}

} // namespace glypho
