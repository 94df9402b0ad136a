#pragma once

// Slot 14: a five-voice chord with inversions, each voice crossfading from a divide-down
// string/organ tone to a small integrated wavetable as morph rises. Out carries the whole chord,
// aux the voices that hold the root.

#include "models/glypho/ChordBank.h"
#include "models/glypho/ChordOscillators.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

namespace lanes {
struct ChordLanes;
}

class ChordEngine : public Engine {
public:
    static constexpr std::size_t kWorkBytesNeeded = ChordBank::kWorkBytesNeeded + 2 * alignof(float);
    static constexpr int kNumWaves = 15;

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override;
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

    const ChordBank& chords() const noexcept { return chords_; }

private:
    // Everything a block sets before its samples: one definition for Render and the lane renderer.
    struct BlockSettings {
        float registration[StringSynthOscillator::kNumRegistrations];
        float frequency[ChordBank::kChordNumVoices];
        float gain[ChordBank::kChordNumVoices];
        float amplitudes[ChordBank::kChordNumVoices];
        float wavetable_amount[ChordBank::kChordNumVoices];
        bool divide_down[ChordBank::kChordNumVoices];
        int root_mask;
        float waveform;
        bool any_wavetable;
    };
    void Prepare(const EngineParameters& parameters, BlockSettings& settings) noexcept;
    // Out and aux (zeroed) from the wavetable voices and the divide-down voices' samples: voice v's
    // sample i at divide_down[i * sample_stride + v * voice_stride].
    void MixWithWavetables(const BlockSettings& settings, const float* divide_down, std::size_t sample_stride,
                           std::size_t voice_stride, float* out, float* aux, std::size_t size) noexcept;

    friend struct lanes::ChordLanes;
    // The block's work, run by detail::BlockRunner on its AVX2 copy where the processor has it.
    friend struct detail::BlockRunner;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    StringSynthOscillator divide_down_voice_[ChordBank::kChordNumVoices];
    WavetableOscillator wavetable_voice_[ChordBank::kChordNumVoices];
    ChordBank chords_;
    const int16_t* waves_[kNumWaves] = {};
    float morph_lp_ = 0.0f;
    float timbre_lp_ = 0.0f;
};

} // namespace glypho
