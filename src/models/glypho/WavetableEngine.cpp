#include "models/glypho/WavetableEngine.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "models/glypho/Tables.h"

namespace glypho {

using dspkit::Clamp;

namespace {

// A coordinate pulled toward the nearest whole number by q (0: untouched, 1: snapped).
float Snap(float v, float q) noexcept {
    const float whole = std::floor(v);
    const float fraction = v - whole;
    const float snapped = Clamp((fraction - 0.5f) * 16.0f, -0.5f, 0.5f) + 0.5f;
    return whole + fraction + q * (snapped - fraction);
}

} // namespace

void WavetableEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    x_pre_lp_ = y_pre_lp_ = z_pre_lp_ = 0.0f;
    previous_x_ = previous_y_ = previous_z_ = 0.0f;
    previous_f0_ = 55.0f / SampleRate();
    running_ = {};
    wave_map_ = allocator ? allocator->Allocate<const int16_t*>(kNumBanks * kWavesPerBank) : nullptr;
    LoadUserData(nullptr);
}

void WavetableEngine::LoadUserData(const uint8_t*) noexcept {
    if (wave_map_ == nullptr) return;
    // Banks 0..2 are the built-in banks; bank 3 strides through all 192 waves.
    for (int i = 0; i < 3 * kWavesPerBank; ++i) wave_map_[i] = IntegratedWave(i);
    for (int j = 0; j < kWavesPerBank; ++j)
        wave_map_[3 * kWavesPerBank + j] = IntegratedWave((101 * j) % kNumIntegratedWaves);
}

inline void WavetableEngine::ReadWaves(int bank_a, int bank_b, int wave, float x_fraction, float y_fraction,
                                       int sample, float t, float& a, float& b) const noexcept {
    // The interpolation is linear in the samples, so the four waves of a bank are blended point by
    // point first and interpolated once (rather than interpolating each wave and blending the
    // results). The four points are the lanes of one vector, each with the arithmetic of a point
    // alone: the difference of two wave samples is taken in integers and converted once.
    using Shorts = int16_t __attribute__((vector_size(4 * sizeof(int16_t))));
    using Ints = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
    using Floats = float __attribute__((vector_size(4 * sizeof(float))));
    auto points = [sample](const int16_t* wave) noexcept {
        // Four samples into the upper halves of four lanes and shifted down: sign-extended.
        Shorts s;
        std::memcpy(&s, wave + sample, sizeof s);
        return std::bit_cast<Ints>(__builtin_shufflevector(s, s, 0, 0, 1, 1, 2, 2, 3, 3)) >> 16;
    };
    auto blend = [x_fraction](Ints from, Ints to) noexcept {
        return __builtin_convertvector(from, Floats) +
               __builtin_convertvector(to - from, Floats) * x_fraction;
    };
    auto bank_points = [&](int bank) noexcept {
        const int16_t* const* waves = wave_map_ + bank * kWavesPerBank + wave;
        const Floats top = blend(points(waves[0]), points(waves[1]));
        const Floats bottom = blend(points(waves[8]), points(waves[9]));
        return top + (bottom - top) * y_fraction;
    };
    const Floats pa = bank_points(bank_a), pb = bank_points(bank_b);
    // Both banks' interpolations at once: lane 0 is bank a, lane 1 bank b.
    const Floats low = __builtin_shufflevector(pa, pb, 0, 4, 1, 5);
    const Floats high = __builtin_shufflevector(pa, pb, 2, 6, 3, 7);
    const Floats y = dspkit::HermiteOf(low, __builtin_shufflevector(low, low, 2, 3, 2, 3), high,
                                       __builtin_shufflevector(high, high, 2, 3, 2, 3), t);
    a = y[0];
    b = y[1];
}

WavetableEngine::BlockStart WavetableEngine::StartBlock(const EngineParameters& parameters,
                                                        std::size_t size) noexcept {
    const float f0 = NoteFrequency(parameters.note);

    dspkit::OnePoleSmooth(z_pre_lp_, parameters.harmonics * kGridTop, 0.05f);
    dspkit::OnePoleSmooth(x_pre_lp_, parameters.timbre * kGridTop, 0.2f);
    dspkit::OnePoleSmooth(y_pre_lp_, parameters.morph * kGridTop, 0.2f);

    // Banks 4..7 (the four again, backwards) snap to the grid instead of crossfading.
    const float q = Clamp(z_pre_lp_ - 3.0f, 0.0f, 1.0f);
    const float x = Snap(x_pre_lp_, q), y = Snap(y_pre_lp_, q), z = Snap(z_pre_lp_, q);

    BlockStart start;
    start.c = Clamp(f0 * 2.0f * (4.0f - 3.0f * q), 0.01f, 0.1f);
    start.x = RampOver(previous_x_, x, size);
    start.y = RampOver(previous_y_, y, size);
    start.z = RampOver(previous_z_, z, size);
    start.f0 = RampOver(previous_f0_, f0, size);
    // The integrator's make-up gain, (0.95 - f) / (131072 f), ramped between the block's ends
    // rather than divided out per sample.
    auto make_up = [](float f) { return (0.95f - f) / (131072.0f * f); };
    start.make_up = RampOver(make_up(previous_f0_), make_up(f0), size);
    previous_x_ = x;
    previous_y_ = y;
    previous_z_ = z;
    previous_f0_ = f0;
    return start;
}

void WavetableEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                             bool*) noexcept {
    if (wave_map_ == nullptr) {
        for (std::size_t i = 0; i < size; ++i) out[i] = aux[i] = 0.0f;
        return;
    }
    BlockStart start = StartBlock(parameters, size);

    // The state lives in a local through the loop (the output pointers could alias members).
    Running<float> s = running_;
    for (std::size_t i = 0; i < size; ++i) {
        const float f = start.f0.Next();
        const Reading<float, int> r =
            Advance<float, int>(s, start.c, start.x.Next(), start.y.Next(), start.z.Next(), f);
        float a, b;
        ReadWaves(r.bank_a, r.bank_b, r.wave, r.x_fraction, r.y_fraction, r.sample, r.t, a, b);
        out[i] = Output<float, int>(s, f, start.make_up.Next(), a + (b - a) * r.z_fraction, aux[i]);
    }
    running_ = s;
}

} // namespace glypho
