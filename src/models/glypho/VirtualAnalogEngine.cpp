#include "models/glypho/VirtualAnalogEngine.h"

#include <cmath>

namespace glypho {

using dspkit::Clamp;

float VirtualAnalogEngine::ComputeDetuning(float harmonics) noexcept {
    static constexpr float kIntervals[5] = {0.0f, 7.01f, 12.01f, 19.01f, 24.01f};
    const float a = Clamp(2.05f * harmonics - 1.025f, -1.0f, 1.0f);
    const float x = std::fabs(a) * 3.9999f;
    const int i = static_cast<int>(x);
    float t = x - static_cast<float>(i);
    t = t * t * (3.0f - 2.0f * t);
    t = t * t * (3.0f - 2.0f * t);
    const float interval = kIntervals[i] + (kIntervals[i + 1] - kIntervals[i]) * t;
    return a < 0.0f ? -interval : interval;
}

void VirtualAnalogEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    primary_.Init();
    auxiliary_.Init();
    sync_.Init();
    variable_saw_.Init();
    auxiliary_amount_ = xmod_amount_ = 0.0f;
    temp_buffer_ = allocator ? allocator->Allocate<float>(kMaxBlockSize) : nullptr;
}

void VirtualAnalogEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                                 bool*) noexcept {
    if (temp_buffer_ == nullptr) {
        for (std::size_t i = 0; i < size; ++i) out[i] = aux[i] = 0.0f;
        return;
    }
    const float n = parameters.note;
    const float timbre = parameters.timbre;
    const float morph = parameters.morph;
    const float d = ComputeDetuning(parameters.harmonics);
    const float sync_interval = 48.0f * timbre * timbre;

    const float f1 = NoteFrequency(n);
    const float f2 = NoteFrequency(n + d);
    const float s1 = NoteFrequency(n + sync_interval);
    const float s2 = NoteFrequency(n + d + sync_interval);

    // The pair of detuned, synced oscillators: their difference on aux.
    const float pw = Clamp(0.5f + (morph - 0.66f) * 1.46f, 0.5f, 0.995f);
    const float waveshape = Clamp(1.5f * morph, 0.0f, 1.0f);
    primary_.Render<true>(f1, s1, pw, waveshape, out, size);
    auxiliary_.Render<true>(f2, s2, pw, waveshape, aux, size);
    for (std::size_t i = 0; i < size; ++i) aux[i] = (aux[i] - out[i]) * 0.5f;

    // The synced square.
    const float square_interval = timbre < 0.5f ? 0.0f : (timbre - 0.5f) * (timbre - 0.5f) * 4.0f * 48.0f;
    const float square_pw = Clamp(1.3f * timbre - 0.15f, 0.005f, 0.5f);
    sync_.Render<true>(f1, NoteFrequency(n + square_interval), square_pw, 1.0f, temp_buffer_, size);

    // The notched saw (replaces the primary signal on out).
    const float saw_pw =
        Clamp((morph < 0.5f ? morph + 0.5f : 1.0f - 2.0f * (morph - 0.5f)) * 1.1f, 0.005f, 1.0f);
    const float saw_shape = Clamp(10.0f - 21.0f * morph, 0.0f, 1.0f);
    variable_saw_.Render(f2, saw_pw, saw_shape, out, size);

    const float square_gain = std::fmin(8.0f * timbre, 1.0f);
    const float saw_gain = Clamp((1.0f - morph) * 8.0f, 0.02f, 1.0f);
    const float norm = 1.0f / std::fmax(square_gain, saw_gain);
    dspkit::BlockRamp square_m(auxiliary_amount_, 0.3f * square_gain * norm, size);
    dspkit::BlockRamp saw_m(xmod_amount_, 0.5f * saw_gain * norm, size);
    auxiliary_amount_ = 0.3f * square_gain * norm;
    xmod_amount_ = 0.5f * saw_gain * norm;
    for (std::size_t i = 0; i < size; ++i) out[i] = out[i] * saw_m.Next() + temp_buffer_[i] * square_m.Next();
}

} // namespace glypho
