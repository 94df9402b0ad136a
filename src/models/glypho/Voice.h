#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/RelaxedAccess.h"
#include "models/SoundModel.h"

namespace glypho {

// The GLYPHO settings of one part, written by the parameter table and read by the part's voices.
struct Patch {
    float note = 0.0f; // semitones, -48..+48
    float harmonics = 0.0f;
    float timbre = 0.0f;
    float morph = 0.0f;
    float frequency_modulation_amount = 0.0f; // -1..+1
    float timbre_modulation_amount = 0.0f;
    float morph_modulation_amount = 0.0f;
    int32_t engine = 0; // engine slot 0..23
    float decay = 0.0f;
    float lpg_colour = 0.0f;
    // Modulation sources of the eight inputs (0 = none).
    int32_t engine_msource = 0;
    int32_t timbre_msource = 0;
    int32_t fm_msource = 0;
    int32_t morph_msource = 0;
    int32_t harmonics_msource = 0;
    int32_t trigger_msource = 0;
    int32_t level_msource = 0;
    int32_t cvinp_msource = 0;
};

// Render thread: a copy of a part's patch for one block. The parameter writer stores the fields one
// by one with relaxed atomics, so they are read the same way. A field added to Patch is added here.
inline Patch snapshot(const Patch& shared) noexcept {
    using zoma::loadRelaxed;
    Patch p;
    p.note = loadRelaxed(shared.note);
    p.harmonics = loadRelaxed(shared.harmonics);
    p.timbre = loadRelaxed(shared.timbre);
    p.morph = loadRelaxed(shared.morph);
    p.frequency_modulation_amount = loadRelaxed(shared.frequency_modulation_amount);
    p.timbre_modulation_amount = loadRelaxed(shared.timbre_modulation_amount);
    p.morph_modulation_amount = loadRelaxed(shared.morph_modulation_amount);
    p.engine = loadRelaxed(shared.engine);
    p.decay = loadRelaxed(shared.decay);
    p.lpg_colour = loadRelaxed(shared.lpg_colour);
    p.engine_msource = loadRelaxed(shared.engine_msource);
    p.timbre_msource = loadRelaxed(shared.timbre_msource);
    p.fm_msource = loadRelaxed(shared.fm_msource);
    p.morph_msource = loadRelaxed(shared.morph_msource);
    p.harmonics_msource = loadRelaxed(shared.harmonics_msource);
    p.trigger_msource = loadRelaxed(shared.trigger_msource);
    p.level_msource = loadRelaxed(shared.level_msource);
    p.cvinp_msource = loadRelaxed(shared.cvinp_msource);
    return p;
}

// The modulation inputs of one voice, filled by the voice render before every block. An input
// whose source selector is 0 reads 0 and its flag stays false.
struct Modulations {
    float engine = 0.0f;    // added to the engine selection (x 23)
    float note = 0.0f;      // pitch input as a note number (69 is 440 Hz)
    float frequency = 0.0f; // frequency modulation
    float harmonics = 0.0f;
    float timbre = 0.0f;
    float morph = 0.0f;
    float trigger = 0.0f;
    float level = 0.0f;
    bool frequency_patched = false;
    bool timbre_patched = false;
    bool morph_patched = false;
    bool trigger_patched = false;
    bool level_patched = false;
};

// The macro oscillator's voice.
//
// Stand-in: keeps its work memory and rate and renders silence; the engines arrive with the macro
// oscillator. It keeps no gate of its own (its trigger and level inputs follow the key through
// their sources), so a note start and release change nothing.
class Voice {
public:
    using Patch = glypho::Patch;
    using Modulations = glypho::Modulations;
    // One output sample pair: the main and the secondary signal as signed 16-bit values.
    struct Frame {
        int16_t out = 0;
        int16_t aux = 0;
    };
    struct Rows {
        Frame frames[zoma::models::kBlockFrames];
    };
    // Every engine of a voice lays its buffers out from the start of this one block.
    static constexpr std::size_t kWorkBytes = 16384;

    void bind(std::span<std::byte> memory) noexcept { m_work = memory; }
    void setRate(float rate) noexcept { m_sampleRate = rate; }
    void reset() noexcept {}
    void start(Patch&, const zoma::models::NoteStart&) noexcept {}
    void release(Patch&, const zoma::models::NoteRelease&) noexcept {}
    void render(Patch&, Modulations&, Rows& rows) noexcept {
        for (Frame& frame : rows.frames) frame = Frame{};
    }

    std::span<std::byte> work() const noexcept { return m_work; }
    float sampleRate() const noexcept { return m_sampleRate; }

private:
    std::span<std::byte> m_work;
    float m_sampleRate = 44100.0f;
};

} // namespace glypho
