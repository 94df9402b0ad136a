#pragma once

// Slot 14: a five-voice chord with inversions, each voice crossfading from a divide-down
// string/organ tone to a small integrated wavetable as morph rises. Out carries the whole chord,
// aux the voices that hold the root.

#include "models/glypho/ChordBank.h"
#include "models/glypho/ChordOscillators.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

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
