#include "models/glypho/VirtualAnalogEngine.h"

#include <cmath>

namespace glypho {

using dspkit::Clamp;

namespace {

// The pulse width an oscillator at output-rate frequency f applies: 0.5 from 0.25 on, else kept
// two samples from either edge.
float OutputRateWidth(float f, float pw) noexcept {
    return f >= 0.25f ? 0.5f : Clamp(pw, 2.0f * f, 1.0f - 2.0f * f);
}

} // namespace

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
    decimator_.Init();
    temp_buffer_ = allocator ? allocator->Allocate<float>(2 * 2 * kMaxBlockSize) : nullptr;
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

    // The synced square and the notched saw run at twice the rate. Their frequency and width
    // limits are taken at the output rate first, so they shape the same waveforms as at 1x.
    const std::size_t size2 = 2 * size;
    float* square = temp_buffer_;
    float* saw = temp_buffer_ + 2 * kMaxBlockSize;

    const float square_interval = timbre < 0.5f ? 0.0f : (timbre - 0.5f) * (timbre - 0.5f) * 4.0f * 48.0f;
    const float square_f = std::fmin(f1, 0.25f);
    const float square_slave_f = NoteFrequency(n + square_interval);
    const float square_pw = Clamp(1.3f * timbre - 0.15f, 0.005f, 0.5f);
    sync_.Render<true>(0.5f * square_f, 0.5f * std::fmin(square_slave_f, 0.25f),
                       OutputRateWidth(square_slave_f, square_pw), 1.0f, square, size2);

    const float saw_pw =
        Clamp((morph < 0.5f ? morph + 0.5f : 1.0f - 2.0f * (morph - 0.5f)) * 1.1f, 0.005f, 1.0f);
    const float saw_shape = Clamp(10.0f - 21.0f * morph, 0.0f, 1.0f);
    variable_saw_.Render(0.5f * std::fmin(f2, 0.25f), OutputRateWidth(f2, saw_pw), saw_shape, saw, size2);

    const float square_gain = std::fmin(8.0f * timbre, 1.0f);
    const float saw_gain = Clamp((1.0f - morph) * 8.0f, 0.02f, 1.0f);
    const float norm = 1.0f / std::fmax(square_gain, saw_gain);
    dspkit::BlockRamp square_m(auxiliary_amount_, 0.3f * square_gain * norm, size2);
    dspkit::BlockRamp saw_m(xmod_amount_, 0.5f * saw_gain * norm, size2);
    auxiliary_amount_ = 0.3f * square_gain * norm;
    xmod_amount_ = 0.5f * saw_gain * norm;
    for (std::size_t i = 0; i < size2; ++i) saw[i] = saw[i] * saw_m.Next() + square[i] * square_m.Next();
    decimator_.Process(saw, out, size);
}

} // namespace glypho
