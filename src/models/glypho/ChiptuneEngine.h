#pragma once

// Slot 7: a sound chip playing a chord on five synced squares over a stepped triangle bass; with
// the trigger patched, one square arpeggiates the chord instead, struck by each trigger.

#include "models/dspkit/Quantizer.h"
#include "models/dspkit/Random.h"
#include "models/glypho/Arpeggiator.h"
#include "models/glypho/ChordBank.h"
#include "models/glypho/ChordOscillators.h"
#include "models/glypho/Engine.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

class ChiptuneEngine : public Engine {
public:
    static constexpr std::size_t kWorkBytesNeeded = ChordBank::kWorkBytesNeeded + 2 * alignof(float);
    // The envelope shape that turns the envelope off.
    static constexpr float kNoEnvelope = 2.0f;

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override;
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

    // Render thread, before each render: the decay of the struck envelope (-1..1), or kNoEnvelope.
    void set_envelope_shape(float shape) noexcept { envelope_shape_ = shape; }

    const Arpeggiator& arpeggiator() const noexcept { return arpeggiator_; }
    const ChordBank& chords() const noexcept { return chords_; }

private:
    // The block's work, run by detail::BlockRunner on its AVX2 copy where the processor has it.
    friend struct detail::BlockRunner;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    SuperSquareOscillator voice_[ChordBank::kChordNumVoices];
    NESTriangleOscillator<5> bass_;
    ChordBank chords_;
    Arpeggiator arpeggiator_;
    dspkit::HysteresisQuantizer2 arpeggiator_pattern_selector_;
    dspkit::Random random_;
    float envelope_shape_ = kNoEnvelope;
    float envelope_state_ = 0.0f;
    float aux_envelope_amount_ = 0.0f;
};

} // namespace glypho
