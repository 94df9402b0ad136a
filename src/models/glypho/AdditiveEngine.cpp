/*
 * Builds a 24-harmonic tone in out and an eight-harmonic organ variant in aux, block by block.
 * Render maps the parameters to a fundamental and an envelope, walks one shared phase, then
 * updates each amplitude set just before its oscillators read it. The amplitudes persist between
 * blocks in memory that Init must obtain first.
 */
#include "models/glypho/AdditiveEngine.h"

#include <cmath>

namespace glypho {

namespace {

static_assert(kMaxBlockSize <= HarmonicPhase::kMaxSize, "a block's phases fit the shared walk");

} // namespace

void AdditiveEngine::UpdateAmplitudes(float centroid, float slope, float bumps, float* amplitudes,
                                      const int* harmonic_indices, int count) noexcept {
    const float e = (1.0f / slope - 1.0f) / (1.0f + bumps);
    // Slope must be above zero. With slope 1 and no bumps, e is 0, so centroid 0.5 over 24
    // harmonics gives c = 11.5.
    const float c = centroid * (e + static_cast<float>(count) - 1.0f) - 0.5f * e;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float order = std::fabs(static_cast<float>(i) - c) * slope;
        const float g0 = 2.0f * dspkit::AtLeast(1.0f - order, 0.0f);
        const float g = g0 * g0 * (1.0f + dspkit::Sine(0.25f + order * bumps));
        const float g2 = g * g;
        float& a = amplitudes[harmonic_indices[i]];
        // The stored value is the normalised one, so strong targets win quickly: at the centre g
        // is 8, the target 4096, and an amplitude of 1 jumps to about 5.1 before normalising.
        a += 0.001f * (g2 * g2 - a);
        sum += a;
    }
    // The 0.001 keeps an all-zero set from dividing by zero.
    const float norm = 1.0f / (0.001f + sum);
    for (int i = 0; i < count; ++i) amplitudes[harmonic_indices[i]] *= norm;
}

AdditiveEngine::BlockSettings AdditiveEngine::SettingsFor(const EngineParameters& parameters) noexcept {
    const float r = (1.0f - 0.6f * parameters.harmonics) * parameters.morph;
    return {NoteFrequency(parameters.note), parameters.timbre, 0.01f + 1.99f * r * r * r,
            16.0f * parameters.harmonics * parameters.harmonics};
}

void AdditiveEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    phase_.Init();
    for (auto& oscillator : harmonic_oscillator_) oscillator.Init();
    amplitudes_ = allocator ? allocator->Allocate<float>(kNumAmplitudes) : nullptr;
    Reset();
}

void AdditiveEngine::Reset() noexcept {
    if (amplitudes_ == nullptr) return;
    for (std::size_t i = 0; i < kNumAmplitudes; ++i) amplitudes_[i] = 0.0f;
}

void AdditiveEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                            bool*) noexcept {
    if (amplitudes_ == nullptr) {
        for (std::size_t i = 0; i < size; ++i) out[i] = aux[i] = 0.0f;
        return;
    }
    const auto [f0, centroid, slope, bumps] = SettingsFor(parameters);

    if (size > kMaxBlockSize) size = kMaxBlockSize;
    float phase[kMaxBlockSize], two_x[kMaxBlockSize];
    phase_.Walk(f0, phase, two_x, size);

    UpdateAmplitudes(centroid, slope, bumps, amplitudes_, kMainHarmonics, kNumHarmonics);
    harmonic_oscillator_[0].Render<1, false>(f0, phase, two_x, amplitudes_, out, size);
    harmonic_oscillator_[1].Render<13, true>(f0, phase, two_x, amplitudes_ + kHarmonicsPerOscillator, out,
                                             size);

    // The organ's twelve slots follow the main 24. Indices 4, 6, 8 and 10 are not in its list, so
    // they keep Reset's zero.
    float* organ = amplitudes_ + kNumHarmonics;
    UpdateAmplitudes(centroid, slope, bumps, organ, kOrganHarmonics, kNumOrganHarmonics);
    harmonic_oscillator_[2].Render<1, false>(f0, phase, two_x, organ, aux, size);
}

} // namespace glypho
