/*
 * Turns a note into two oversampled phase tracks, then takes their cosine and averages it down to
 * the output rate. Both oscillators run from one set of block controls and fill their halves of a
 * shared scratch buffer before anything is decimated. Init has to come before Render, which writes
 * only silence while it has no buffer.
 */
#include "models/glypho/PhaseDistortionEngine.h"

#include <cmath>
#include <cstring>

#include "models/dspkit/SineLanes.h"
#include "models/glypho/Tables.h"

namespace glypho {

void PhaseDistortionEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    shaper_.Init();
    modulator_.Init();
    temp_buffer_ = allocator ? allocator->Allocate<float>(kTempFloats) : nullptr;
}

PhaseDistortionEngine::Settings
PhaseDistortionEngine::SettingsFor(const EngineParameters& parameters) noexcept {
    // Halved because the oscillators take two steps per output sample.
    const float f = NoteFrequency(parameters.note) * 0.5f;
    const float m = std::fmin(f * PitchRatio(FmInterval(parameters.harmonics)), 0.25f);
    const float pw = 0.5f + 0.49f * parameters.morph;
    // The last factor reduces the depth as the modulator rises. The cap of 0.25 on m keeps it
    // positive: at timbre 1 and m = 0.25 the amount is 8 * 0.05 = 0.4.
    const float amount = 8.0f * parameters.timbre * parameters.timbre * (1.0f - 3.8f * m);
    return {f, m, pw, amount};
}

void PhaseDistortionEngine::Render(const EngineParameters& parameters, float* out, float* aux,
                                   std::size_t size, bool*) noexcept {
    if (temp_buffer_ == nullptr) {
        for (std::size_t i = 0; i < size; ++i) out[i] = aux[i] = 0.0f;
        return;
    }
    const auto [f, m, pw, amount] = SettingsFor(parameters);

    float* shaper_phase = temp_buffer_;
    // Each half holds 2 * kMaxBlockSize floats, so a size above kMaxBlockSize would overrun it.
    float* modulator_phase = temp_buffer_ + 2 * kMaxBlockSize;
    shaper_.RenderPhase<true>(f, m, pw, amount, shaper_phase, 2 * size);
    modulator_.RenderPhase<false>(f, m, pw, amount, modulator_phase, 2 * size);

    // Decimated by the mean of each pair of cosines, four output samples at a time.
    auto decimate = [](const float* phase) noexcept {
        dspkit::Floats4 first, second;
        std::memcpy(&first, phase, sizeof first);
        std::memcpy(&second, phase + 4, sizeof second);
        const dspkit::Floats4 even = __builtin_shufflevector(first, second, 0, 2, 4, 6);
        const dspkit::Floats4 odd = __builtin_shufflevector(first, second, 1, 3, 5, 7);
        // A quarter cycle ahead, the sine equals the cosine used by the scalar loop below.
        return 0.5f * (dspkit::Sines(even + 0.25f) + dspkit::Sines(odd + 0.25f));
    };
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        const dspkit::Floats4 o = decimate(shaper_phase + 2 * i), a = decimate(modulator_phase + 2 * i);
        std::memcpy(out + i, &o, sizeof o);
        std::memcpy(aux + i, &a, sizeof a);
    }
    // The one to three samples left when size is not a multiple of four.
    for (; i < size; ++i) {
        out[i] = 0.5f * (dspkit::Cosine(shaper_phase[2 * i]) + dspkit::Cosine(shaper_phase[2 * i + 1]));
        aux[i] = 0.5f * (dspkit::Cosine(modulator_phase[2 * i]) + dspkit::Cosine(modulator_phase[2 * i + 1]));
    }
}

} // namespace glypho
