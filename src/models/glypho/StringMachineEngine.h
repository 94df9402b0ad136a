#pragma once

// Slot 6: four divide-down string/organ voices playing a chord, the registration swept by morph,
// through a pair of low-pass filters opened by timbre and a stereo chorus ensemble.

#include "models/dspkit/Filters.h"
#include "models/glypho/ChordBank.h"
#include "models/glypho/ChordOscillators.h"
#include "models/glypho/Engine.h"
#include "models/glypho/Ensemble.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

class StringMachineEngine : public Engine {
public:
    static constexpr std::size_t kWorkBytesNeeded =
        ChordBank::kWorkBytesNeeded + Ensemble::kWorkBytesNeeded + 2 * alignof(float);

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

    ChordBank chords_;
    Ensemble ensemble_;
    StringSynthOscillator divide_down_voice_[ChordBank::kChordNumNotes];
    dspkit::NaiveSvf svf_[2];
    float morph_lp_ = 0.0f;
    float timbre_lp_ = 0.0f;
};

} // namespace glypho
