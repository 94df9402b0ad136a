/*
 * Plays the chord's current inversion on five square voices or, with the trigger patched, a single
 * voice on the arpeggiator's current note, with the bass on aux in both cases. Pitches come from
 * the chord bank, so Reset has to fill its tables after Init and before the first render. A rising
 * trigger edge advances the arpeggiator and restarts the envelope; both keep their state between
 * blocks, and the envelope is applied last, over whichever branch ran.
 */
#include "models/glypho/ChiptuneEngine.h"

#include <algorithm>
#include <cmath>

#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

void ChiptuneEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    for (SuperSquareOscillator& voice : voice_) voice.Init();
    bass_.Init();
    chords_.Init(allocator);
    arpeggiator_.Init();
    arpeggiator_pattern_selector_.Init(12, 0.075f, false);
    envelope_shape_ = kNoEnvelope;
    envelope_state_ = 0.0f;
    aux_envelope_amount_ = 0.0f;
}

void ChiptuneEngine::Reset() noexcept {
    chords_.Reset();
}

void ChiptuneEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                            bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

void ChiptuneEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                                 bool* already_enveloped) noexcept {
    const float f0 = NoteFrequency(parameters.note);
    const float timbre = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float shape = 0.995f * Clamp(parameters.morph, 0.0f, 1.0f);
    const bool trigger_patched = !(parameters.trigger & TRIGGER_UNPATCHED);
    chords_.set_chord(parameters.harmonics);
    if (already_enveloped) *already_enveloped = trigger_patched;

    float octave_factor = 1.0f;
    if (!trigger_patched) {
        float ratios[ChordBank::kChordNumVoices], amplitudes[ChordBank::kChordNumVoices];
        chords_.ComputeChordInversion(timbre, ratios, amplitudes);
        // Alternate voices in opposite phase, so the squares' common edges do not pile up.
        amplitudes[1] = -amplitudes[1];
        amplitudes[3] = -amplitudes[3];
        // The voices side by side; each one's samples are then added in turn, as before.
        constexpr int kVoices = ChordBank::kChordNumVoices;
        // The lane buffer holds kMaxBlockSize frames, so a longer block is cut here; the bass and
        // the envelope below then use the cut size too.
        size = std::min(size, kMaxBlockSize);
        float frequency[kVoices];
        for (int v = 0; v < kVoices; ++v) frequency[v] = f0 * ratios[v];
        alignas(16) float lanes[kMaxBlockSize * SuperSquareOscillator::kMaxLanes];
        SuperSquareOscillator::RenderSideBySide(voice_, kVoices, frequency, shape, lanes, size);
        std::fill(out, out + size, 0.0f);
        for (int v = 0; v < kVoices; ++v)
            for (std::size_t i = 0; i < size; ++i)
                out[i] += amplitudes[v] * lanes[i * SuperSquareOscillator::kMaxLanes + v];
    } else {
        if (parameters.trigger & TRIGGER_RISING_EDGE) {
            // Sorting at the strike, not in every block, keeps the held note's pitch when the
            // chord setting moves; the new chord is heard from the next trigger.
            chords_.Sort();
            const int pattern = arpeggiator_pattern_selector_.Process(timbre);
            // Patterns are four modes of three ranges each: pattern 7 gives mode 2 and a range of
            // 1 << 1 = 2.
            arpeggiator_.set_mode(pattern / 3);
            arpeggiator_.set_range(1 << (pattern % 3));
            arpeggiator_.Clock(chords_.num_notes(), random_);
            envelope_state_ = 1.0f;
        }
        octave_factor = static_cast<float>(1 << arpeggiator_.octave());
        voice_[0].Render(f0 * chords_.sorted_ratio(arpeggiator_.note()) * octave_factor, shape, out, size);
    }
    // One octave under the played note; it follows the arpeggio's octave but not its chord note.
    bass_.Render(f0 * 0.5f * octave_factor, aux, size);

    // The state returns to 1 only on a patched rising edge, so a steady unpatched chord needs
    // kNoEnvelope.
    if (envelope_shape_ != kNoEnvelope) {
        const float s = Clamp(envelope_shape_, -1.0f, 1.0f);
        // The sign decides whether the bass is enveloped: at zero or below it stays steady, from
        // 0.05 up it follows fully.
        const float aux_target = Clamp(20.0f * s, 0.0f, 1.0f);
        const float magnitude = std::fabs(s);
        // The magnitude sets the speed. At 1, 60 semitones give a ratio of 32, so the factor is 1
        // - 64 / SampleRate(), about 0.9987 at 48 kHz; at 0 it is 1 and the level holds.
        const float decay = Clamp(
            1.0f - (2.0f / SampleRate()) * dspkit::PitchRatio(60.0f * magnitude) * magnitude, 0.0f, 1.0f);
        for (std::size_t i = 0; i < size; ++i) {
            envelope_state_ *= decay;
            out[i] *= envelope_state_;
            // Eased by a hundredth of the gap per sample, so a change of sign does not step the
            // bass level.
            aux_envelope_amount_ += 0.01f * (aux_target - aux_envelope_amount_);
            aux[i] *= 1.0f + aux_envelope_amount_ * (envelope_state_ - 1.0f);
        }
    }
}

} // namespace glypho
