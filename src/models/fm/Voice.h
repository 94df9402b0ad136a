#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "models/SoundModel.h"
#include "models/fm/CEngineDX7.h"
#include "models/fm/Note.h"

namespace fm {

// The expression of one FM voice, filled by the voice render before every block; the voice hands
// it to a copy of its part's controllers and then to its note.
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

// The FM note of one voice slot: the slot's key state and its Dx7Note, started, released and
// rendered by the part's engine (the patch). Render thread only.
class Voice {
public:
    using Patch = CEngineDX7; // the part's engine
    using Modulations = fm::Modulations;
    struct Rows {
        float out[zoma::models::kBlockFrames]; // -1..1
    };
    static constexpr std::size_t kWorkBytes = 0;

    Voice() noexcept { (void)sharedTables(); }

    void bind(std::span<std::byte>) noexcept {}
    // A new rate cuts the note: its envelopes and pitches were made for the old one.
    void setRate(float rate) noexcept {
        rate_ = RateConstants::of(rate);
        m_sampleRate = rate;
        stop();
    }
    void reset() noexcept {
        channel = midi_note = velocity = 0;
        mpePitchBend = 8192;
        mpePressure = mpeTimbre = 0;
        stop();
    }
    void start(Patch& engine, const zoma::models::NoteStart& note) noexcept;
    void release(Patch& engine, const zoma::models::NoteRelease& note) noexcept;
    void render(Patch& engine, Modulations& modulations, Rows& rows) noexcept;
    // One block of several voices of one part (`slots` index the bank's arrays), up to eight of
    // them side by side (every operator in lanes, or their feedback loops); every row comes out as
    // render() would write it.
    template <std::size_t N>
    static void renderMany(Voice (&voices)[N], Modulations (&modulations)[N], Rows (&rows)[N],
                           const int* slots, int count, Patch& engine) noexcept {
        renderGroup(voices, modulations, rows, static_cast<int>(N), slots, count, engine);
    }

    float sampleRate() const noexcept { return m_sampleRate; }
    const Dx7Note& dx7note() const noexcept { return note_; }
    const CEngineDX7* engine() const noexcept { return owner_; }

    int32_t channel = 0;   // 1..16
    int32_t midi_note = 0; // the note the slot plays (the key after transposition)
    int32_t velocity = 0;
    bool keydown = false;   // the key is held
    bool sustained = false; // released while the pedal was down: the release is owed
    bool live = false;      // a started note is being rendered
    int32_t mpePitchBend = 8192, mpePressure = 0, mpeTimbre = 0;

private:
    void stop() noexcept {
        keydown = sustained = live = false;
        owner_ = nullptr;
    }
    // Takes the requests the engine made since the voice last looked; false when it was silenced.
    bool followRequests(CEngineDX7& engine) noexcept;
    // The part's controllers of this block (a snapshot) with one voice's controller values and
    // their depths merged. Voices of a block mostly hold the same values, so the merge is redone
    // only when they differ from the voice before.
    struct Controls {
        Controllers c;
        bool merged = false;
    };
    // The block's control work; false (and the row silent) when the voice plays nothing.
    bool prepare(Patch& engine, Modulations& modulations, Rows& rows, Controls& controls) noexcept;
    // The operators' output into the row.
    static void finish(const int32_t* buf, Rows& rows) noexcept;
    // The fewest voices that render in lanes: lanes left empty cost as much as full ones.
    static constexpr int kLanesFrom = 6;
    static void renderGroup(Voice* voices, Modulations* modulations, Rows* rows, int slotCount,
                            const int* slots, int count, Patch& engine) noexcept;

    Dx7Note note_;
    Controls controls_; // this voice's copy of its part's controllers when it renders alone
    RateConstants rate_ = RateConstants::of(44100.0f);
    float m_sampleRate = 44100.0f;
    const CEngineDX7* owner_ = nullptr; // the engine that started the note
    struct Seen {
        uint32_t silence = 0, allNotesOff = 0, pedalUp = 0, partial = 0, bright = 0, retune = 0;
        uint32_t channelPressure = 0, keyPressure = 0;
    } seen_;
};

} // namespace fm
