#pragma once

#include <cstdint>

// The voice variation model of one part: fixed per-slot detune and envelope-time
// offsets (slot index mod 16), scaled by one "vintage" amount, like analogue voice cards.
class CVCM {
public:
    static constexpr int kRows = 10;
    static constexpr int kSlots = 16;

    CVCM();
    virtual ~CVCM() = default;

    // Note-entry thread: remembers the note and the part's vintage amount.
    void initVoice(int voice, int relNote, float vintage);
    // Render thread: nothing changes per tick.
    virtual void modtick(int voice) { (void)voice; }

    // Rows: detune_osc1..3, detune_multiosc (cents), detune_filter1..2, adsr1..4_time_offset.
    float model[kRows][kSlots];
    float vintage = 0.0f;
    int32_t rel_note = 0;
};
