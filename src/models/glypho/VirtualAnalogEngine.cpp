/*
 * Turns one block's note, harmonics, timbre and morph into two output channels. Settings works out
 * frequencies, widths and gains from the parameters alone, and Render hands them to the
 * oscillators. The aux channel is finished first, with out as its scratch space; the double-rate
 * pair is then mixed in temp_buffer_ and decimated over out. The two gains kept from one block are
 * where the next block's ramps begin.
 */
#include "models/glypho/VirtualAnalogEngine.h"

#include <cmath>

namespace glypho {

using dspkit::Clamp;

namespace {

// The pulse width an oscillator at output-rate frequency f applies: 0.5 from 0.25 on, else kept
// two samples from either edge.
float OutputRateWidth(float f, float pw) noexcept {
    // Below 0.25 the lower limit stays under the upper one; at 0.25 both reach 0.5, and beyond it
    // they would cross.
    return f >= 0.25f ? 0.5f : Clamp(pw, 2.0f * f, 1.0f - 2.0f * f);
}

} // namespace

float VirtualAnalogEngine::ComputeDetuning(float harmonics) noexcept {
    static constexpr float kIntervals[5] = {0.0f, 7.01f, 12.01f, 19.01f, 24.01f};
    const float a = Clamp(2.05f * harmonics - 1.025f, -1.0f, 1.0f);
    // Stopping just short of 4 keeps i at 3 or less, so kIntervals[i + 1] stays inside the table
    // at both ends of the knob.
    const float x = std::fabs(a) * 3.9999f;
    const int i = static_cast<int>(x);
    float t = x - static_cast<float>(i);
    // Two smoothsteps in a row flatten the curve near the table's intervals, so the knob rests on
    // them: harmonics 0.75 gives x = 2.05, t drops from 0.05 to about 0.0002, and the result is
    // 12.01 semitones.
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

VirtualAnalogEngine::BlockSettings
VirtualAnalogEngine::Settings(const EngineParameters& parameters) noexcept {
    const float n = parameters.note;
    const float timbre = parameters.timbre;
    const float morph = parameters.morph;
    const float d = ComputeDetuning(parameters.harmonics);
    const float sync_interval = 48.0f * timbre * timbre;

    BlockSettings s;
    s.f1 = NoteFrequency(n);
    s.f2 = NoteFrequency(n + d);
    s.s1 = NoteFrequency(n + sync_interval);
    s.s2 = NoteFrequency(n + d + sync_interval);
    s.pw = Clamp(0.5f + (morph - 0.66f) * 1.46f, 0.5f, 0.995f);
    s.waveshape = Clamp(1.5f * morph, 0.0f, 1.0f);

    // The synced square and the notched saw run at twice the rate. Their frequency and width
    // limits are taken at the output rate first, so they shape the same waveforms as at 1x.
    const float square_interval = timbre < 0.5f ? 0.0f : (timbre - 0.5f) * (timbre - 0.5f) * 4.0f * 48.0f;
    const float square_slave_f = NoteFrequency(n + square_interval);
    s.square_f = 0.5f * std::fmin(s.f1, 0.25f);
    s.square_slave_f = 0.5f * std::fmin(square_slave_f, 0.25f);
    s.square_pw = OutputRateWidth(square_slave_f, Clamp(1.3f * timbre - 0.15f, 0.005f, 0.5f));

    const float saw_pw =
        Clamp((morph < 0.5f ? morph + 0.5f : 1.0f - 2.0f * (morph - 0.5f)) * 1.1f, 0.005f, 1.0f);
    s.saw_f = 0.5f * std::fmin(s.f2, 0.25f);
    s.saw_pw = OutputRateWidth(s.f2, saw_pw);
    s.saw_shape = Clamp(10.0f - 21.0f * morph, 0.0f, 1.0f);

    const float square_gain = std::fmin(8.0f * timbre, 1.0f);
    const float saw_gain = Clamp((1.0f - morph) * 8.0f, 0.02f, 1.0f);
    // The louder of the two is brought to full level. The saw's floor of 0.02 keeps the divisor
    // above zero: at timbre 0 and morph 1 the gains are 0 and 0.02, norm is 50 and the saw still
    // gets 0.5.
    const float norm = 1.0f / std::fmax(square_gain, saw_gain);
    s.square_amount = 0.3f * square_gain * norm;
    s.saw_amount = 0.5f * saw_gain * norm;
    return s;
}

void VirtualAnalogEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                                 bool*) noexcept {
    if (temp_buffer_ == nullptr) {
        for (std::size_t i = 0; i < size; ++i) out[i] = aux[i] = 0.0f;
        return;
    }
    const BlockSettings s = Settings(parameters);

    // The pair of detuned, synced oscillators: their difference on aux.
    primary_.Render<true>(s.f1, s.s1, s.pw, s.waveshape, out, size);
    auxiliary_.Render<true>(s.f2, s.s2, s.pw, s.waveshape, aux, size);
    // This has to come before the decimator writes to out, which until then holds the primary
    // oscillator.
    for (std::size_t i = 0; i < size; ++i) aux[i] = (aux[i] - out[i]) * 0.5f;

    const std::size_t size2 = 2 * size;
    float* square = temp_buffer_;
    // Each half holds 2 x kMaxBlockSize samples, so size must not exceed kMaxBlockSize or the
    // square would run into the saw.
    float* saw = temp_buffer_ + 2 * kMaxBlockSize;
    sync_.Render<true>(s.square_f, s.square_slave_f, s.square_pw, 1.0f, square, size2);
    variable_saw_.Render(s.saw_f, s.saw_pw, s.saw_shape, saw, size2);

    // The ramps span size2 steps because the gains are applied before decimation.
    dspkit::BlockRamp square_m(auxiliary_amount_, s.square_amount, size2);
    dspkit::BlockRamp saw_m(xmod_amount_, s.saw_amount, size2);
    auxiliary_amount_ = s.square_amount;
    xmod_amount_ = s.saw_amount;
    for (std::size_t i = 0; i < size2; ++i) saw[i] = saw[i] * saw_m.Next() + square[i] * square_m.Next();
    decimator_.Process(saw, out, size);
}

} // namespace glypho
