/*
 * Each block, Prepare turns the parameters into per-voice settings, the divide-down voices are
 * rendered together into an interleaved buffer, and the voices are then summed into out and aux.
 * The root mask from the chord bank sends root voices to aux and the others to out, after which
 * aux is added into out. When a voice has passed its wavetable threshold the mix goes through
 * MixWithWavetables; otherwise a shorter loop gives the same sums. Reset must follow Init, since
 * it fills the chord ratios.
 */
#include "models/glypho/ChordEngine.h"

#include <algorithm>

#include "models/glypho/Tables.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

namespace {

constexpr int kRegistrationRows = 8;
// Levels of the divide-down registers. Prepare blends neighbouring rows and walks from the last
// row to the first as morph rises.
constexpr float kRegistrations[kRegistrationRows][StringSynthOscillator::kNumRegistrations] = {
    {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},    {0.33f, 0.0f, 0.33f, 0.0f, 0.33f, 0.0f, 0.0f},
    {0.33f, 0.0f, 0.0f, 0.33f, 0.0f, 0.33f, 0.0f}, {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f},
    {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f},    {0.0f, 0.1f, 0.1f, 0.0f, 0.2f, 0.6f, 0.0f}};

// Where each voice turns from divide-down to wavetable along morph; staggered so the chord
// changes colour voice by voice.
constexpr float kWavetableThreshold[ChordBank::kChordNumVoices] = {0.55f, 0.47f, 0.49f, 0.51f, 0.53f};

} // namespace

// The wave numbers run 130, 133, 138, 141 and so on up to 186.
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
                         bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

void ChordEngine::Prepare(const EngineParameters& parameters, BlockSettings& settings) noexcept {
    morph_lp_ = Clamp(parameters.morph, 0.0f, 1.0f);
    timbre_lp_ = Clamp(parameters.timbre, 0.0f, 1.0f);
    // The chord has to be chosen before ComputeChordInversion below, which reads the selected
    // chord's ratios.
    chords_.set_chord(parameters.harmonics);

    // Morph 0 gives 6.999, almost the last row; morph 0.2 gives about 3.99, so row 3 blended 0.99
    // towards row 4. From about 0.465 up it stays on row 0, just before the first voice starts
    // turning to wavetable at 0.47.
    const float r = std::max(1.0f - 2.15f * morph_lp_, 0.0f) * 6.999f;
    // The cap leaves room for the row + 1 read below.
    const int row = std::min(static_cast<int>(r), kRegistrationRows - 2);
    const float t = r - static_cast<float>(row);
    for (int i = 0; i < StringSynthOscillator::kNumRegistrations; ++i)
        settings.registration[i] =
            kRegistrations[row][i] + (kRegistrations[row + 1][i] - kRegistrations[row][i]) * t;

    float ratios[ChordBank::kChordNumVoices];
    settings.root_mask = chords_.ComputeChordInversion(timbre_lp_, ratios, settings.amplitudes);

    // About 3.5 cents flat. The wavetable voices multiply this by 1.004 and land about as far
    // sharp, so the two tones are slightly detuned around the note while they crossfade.
    const float f = NoteFrequency(parameters.note) * 0.998f;
    // Stays on the first wave until morph passes 0.535, then reaches 0.99975 at morph 1.
    settings.waveform = std::max((morph_lp_ - 0.535f) * 2.15f, 0.0f);
    settings.any_wavetable = false;
    for (int v = 0; v < ChordBank::kChordNumVoices; ++v) {
        // The crossfade takes 0.02 of morph: at 0.48, voice 1 (threshold 0.47) is half wavetable
        // while voice 2 (0.49) has not started.
        settings.wavetable_amount[v] = Clamp((morph_lp_ - kWavetableThreshold[v]) * 50.0f, 0.0f, 1.0f);
        settings.frequency[v] = f * ratios[v];
        // Besides the crossfade, the divide-down tone fades out as the frequency goes from 0.09375
        // to 0.125, in the units of NoteFrequency. The wavetable amount has no such fade.
        const float divide_down_gain =
            (1.0f - settings.wavetable_amount[v]) * Clamp(4.0f - 32.0f * settings.frequency[v], 0.0f, 1.0f);
        // A voice with no gain is left out of the mix, so its lane is not read.
        settings.divide_down[v] = divide_down_gain > 0.0f;
        settings.gain[v] = divide_down_gain * settings.amplitudes[v];
        settings.any_wavetable = settings.any_wavetable || settings.wavetable_amount[v] > 0.0f;
    }
}

void ChordEngine::MixWithWavetables(const BlockSettings& settings, const float* divide_down,
                                    std::size_t sample_stride, std::size_t voice_stride, float* out,
                                    float* aux, std::size_t size) noexcept {
    for (int v = 0; v < ChordBank::kChordNumVoices; ++v) {
        // Two voices go to aux while the root crossfades between octaves, one otherwise.
        float* destination = (settings.root_mask & (1 << v)) ? aux : out;
        if (settings.wavetable_amount[v] > 0.0f)
            wavetable_voice_[v].Render(
                settings.frequency[v] * 1.004f, settings.wavetable_amount[v] * settings.amplitudes[v],
                settings.waveform, waves_, kNumWaves, kIntegratedWaveScale, destination, size);
        if (settings.divide_down[v]) {
            const float* samples = divide_down + static_cast<std::size_t>(v) * voice_stride;
            for (std::size_t i = 0; i < size; ++i) destination[i] += samples[i * sample_stride];
        }
    }
    // Out takes aux before aux is tripled, so the order matters. The root voices' amplitudes sum
    // to 0.25, which makes 0.75 on aux, while out carries the four notes at 0.25 each.
    for (std::size_t i = 0; i < size; ++i) {
        out[i] += aux[i];
        aux[i] *= 3.0f;
    }
}

void ChordEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                              bool*) noexcept {
    BlockSettings settings;
    Prepare(parameters, settings);
    // Both buffers are cleared over the full size, since the voices are added into them and any
    // samples beyond the cap below stay at zero.
    std::fill(out, out + size, 0.0f);
    std::fill(aux, aux + size, 0.0f);

    constexpr int kVoices = ChordBank::kChordNumVoices;
    // The divide-down voices run side by side first; each one's samples are then added where it
    // would have added them, after its wavetable voice, so every sum keeps its order.
    size = std::min(size, kMaxBlockSize);
    // Interleaved by sample: voice v's sample i is at i * kMaxLanes + v, which is why the mix gets
    // a sample stride of kMaxLanes and a voice stride of 1.
    alignas(16) float lanes[kMaxBlockSize * StringSynthOscillator::kMaxLanes];
    StringSynthOscillator::RenderSideBySide(divide_down_voice_, kVoices, settings.frequency,
                                            settings.registration, settings.gain, settings.divide_down, lanes,
                                            size);
    if (settings.any_wavetable) {
        MixWithWavetables(settings, lanes, StringSynthOscillator::kMaxLanes, 1, out, aux, size);
    } else {
        // Divide-down voices only: the sums in one pass, in voice order.
        for (std::size_t i = 0; i < size; ++i) {
            const float* voice = lanes + i * StringSynthOscillator::kMaxLanes;
            // Local sums keep root and other voices apart until the end, so a can be added to out
            // at its plain level and then tripled for aux.
            float o = out[i], a = aux[i];
            for (int v = 0; v < kVoices; ++v) {
                if (!settings.divide_down[v]) continue;
                if (settings.root_mask & (1 << v))
                    a += voice[v];
                else
                    o += voice[v];
            }
            out[i] = o + a;
            aux[i] = a * 3.0f;
        }
    }
}

} // namespace glypho
