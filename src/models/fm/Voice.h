#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "models/SoundModel.h"
#include "models/fm/CEngineDX7.h"

namespace fm {

// The expression of one FM voice, filled by the voice render before every block; the voice hands
// it to its part's controllers and then to its note.
struct Modulations {
    // The voice's distance from its key: 14 bits, 8192 at the key, 8192 steps per 48 semitones.
    int32_t bend = 8192;
    int32_t pressure = 0; // aftertouch 0..127
    int32_t timbre = 0;   // CC 74 of a member channel 0..127, taken while timbre_set
    bool timbre_set = false;
    bool mpeEnabled = false;                             // the note plays on a member channel
    int32_t mpePitchBendRange = 48;                      // semitones of the note's pitch bend
    int32_t modwheel_cc = 0, breath_cc = 0, foot_cc = 0; // 0..127
};

// The FM note of one voice slot: what the part's engine started there and the slot's last block.
//
// Stand-in: keeps the slot's key state and renders silence; the operators arrive with the FM
// engine.
class Voice {
public:
    using Patch = CEngineDX7; // the part's engine
    using Modulations = fm::Modulations;
    struct Rows {
        float out[zoma::models::kBlockFrames]; // -1..1
    };
    static constexpr std::size_t kWorkBytes = 0;

    void bind(std::span<std::byte>) noexcept {}
    void setRate(float rate) noexcept { m_sampleRate = rate; }
    void reset() noexcept {
        channel = midi_note = velocity = 0;
        keydown = sustained = live = false;
    }
    void start(Patch&, const zoma::models::NoteStart& note) noexcept {
        channel = note.channel + 1;
        midi_note = note.key;
        velocity = note.velocity;
        keydown = live = true;
        sustained = false;
    }
    void release(Patch&, const zoma::models::NoteRelease&) noexcept { keydown = false; }
    void render(Patch&, Modulations&, Rows& rows) noexcept {
        for (float& s : rows.out) s = 0.0f;
    }

    float sampleRate() const noexcept { return m_sampleRate; }

    int32_t channel = 0;   // 1..16
    int32_t midi_note = 0; // the key the slot plays
    int32_t velocity = 0;
    bool keydown = false;   // the key is held
    bool sustained = false; // released while the pedal was down: the release is owed
    bool live = false;      // a started note is being rendered

private:
    float m_sampleRate = 44100.0f;
};

} // namespace fm
