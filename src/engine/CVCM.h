#pragma once

#include <cstdint>

#include "core/Relaxed.h"

// The voice variation model of one part: fixed per-slot detune and envelope-time offsets (slot
// index mod 16), scaled by one "vintage" amount, like the voice cards of an analogue polysynth.
class CVCM {
public:
    static constexpr int kRows = 10;
    static constexpr int kSlots = 16;
    // Rows of `model`: oscillator detunes in cents, filter cutoff offsets, envelope time offsets.
    enum Row : int {
        detune_osc1,
        detune_osc2,
        detune_osc3,
        detune_multiosc,
        detune_filter1,
        detune_filter2,
        adsr1_time_offset,
        adsr2_time_offset,
        adsr3_time_offset,
        adsr4_time_offset,
    };

    CVCM();
    virtual ~CVCM() = default;

    // Note-entry thread: remembers the note (relative to key 36) and the part's vintage amount.
    void initVoice(int voice, int relNote, float vintage);
    // Render thread: nothing changes per tick.
    virtual void modtick(int voice) { (void)voice; }

    // Any thread: the offset of a row for a voice slot, already scaled by the vintage amount.
    float variation(Row row, int slot) const { return model[row][slot & (kSlots - 1)] * vintage; }

    float model[kRows][kSlots];
    // Written by note starts and the vintage parameter, read by the render thread.
    zoma::Relaxed<float> vintage = 0.0f;
    zoma::Relaxed<int32_t> rel_note = 0;
};
