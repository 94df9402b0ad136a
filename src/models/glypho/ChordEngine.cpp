#include "models/glypho/ChordEngine.h"

#include <algorithm>

#include "models/glypho/Tables.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

namespace {

constexpr int kRegistrationRows = 8;
constexpr float kRegistrations[kRegistrationRows][StringSynthOscillator::kNumRegistrations] = {
    {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},    {0.33f, 0.0f, 0.33f, 0.0f, 0.33f, 0.0f, 0.0f},
    {0.33f, 0.0f, 0.0f, 0.33f, 0.0f, 0.33f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f},
    {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f},    {0.0f, 0.1f, 0.1f, 0.0f, 0.2f, 0.6f, 0.0f}};

// Where each voice turns from divide-down to wavetable along morph; staggered so the chord
// changes colour voice by voice.
constexpr float kWavetableThreshold[ChordBank::kChordNumVoices] = {0.55f, 0.47f, 0.49f, 0.51f, 0.53f};

} // namespace

void ChordEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    for (StringSynthOscillator& voice : divide_down_voice_) voice.Init();
    for (WavetableOscillator& voice : wavetable_voice_) voice.Init();
    chords_.Init(allocator);
    // Fifteen waves of the built-in third bank, two per row from dull to bright, so the waveform
    // knob brightens the chord as it turns.
    for (int i = 0; i < kNumWaves; ++i) waves_[i] = IntegratedWave(128 + 8 * (i / 2) + 3 * (i % 2) + 2);
    morph_lp_ = timbre_lp_ = 0.0f;
}

void ChordEngine::Reset() noexcept {
    chords_.Reset();
}

void ChordEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool*) noexcept {
    detail::FlushDenormals flush_denormals;
    morph_lp_ = Clamp(parameters.morph, 0.0f, 1.0f);
    timbre_lp_ = Clamp(parameters.timbre, 0.0f, 1.0f);
    chords_.set_chord(parameters.harmonics);

    float registration[StringSynthOscillator::kNumRegistrations];
    const float r = std::max(1.0f - 2.15f * morph_lp_, 0.0f) * 6.999f;
    const int row = std::min(static_cast<int>(r), kRegistrationRows - 2);
    const float t = r - static_cast<float>(row);
    for (int i = 0; i < StringSynthOscillator::kNumRegistrations; ++i)
        registration[i] = kRegistrations[row][i] + (kRegistrations[row + 1][i] - kRegistrations[row][i]) * t;

    float ratios[ChordBank::kChordNumVoices], amplitudes[ChordBank::kChordNumVoices];
    const int root_mask = chords_.ComputeChordInversion(timbre_lp_, ratios, amplitudes);
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);

    const float f = NoteFrequency(parameters.note) * 0.998f;
    const float waveform = std::max((morph_lp_ - 0.535f) * 2.15f, 0.0f);
    for (int v = 0; v < ChordBank::kChordNumVoices; ++v) {
        const float wavetable_amount = Clamp((morph_lp_ - kWavetableThreshold[v]) * 50.0f, 0.0f, 1.0f);
        const float fv = f * ratios[v];
        float* destination = (root_mask & (1 << v)) ? aux : out;
        const float divide_down_gain = (1.0f - wavetable_amount) * Clamp(4.0f - 32.0f * fv, 0.0f, 1.0f);
        if (wavetable_amount > 0.0f)
            wavetable_voice_[v].Render(fv * 1.004f, wavetable_amount * amplitudes[v], waveform, waves_,
                                       kNumWaves, kIntegratedWaveScale, destination, size);
        if (divide_down_gain > 0.0f)
            divide_down_voice_[v].Render(fv, registration, divide_down_gain * amplitudes[v], destination,
                                         size);
    }
    for (std::size_t i = 0; i < size; ++i) {
        out[i] += aux[i];
        aux[i] *= 3.0f;
    }
}

} // namespace glypho
