#pragma once

// Performance events on their way from the threads that play (MIDI, main, host) to the render
// thread. Callers fill one small value and push it into a fixed-size lock-free queue; the render
// thread applies the queue at the start of each 32-frame block, so every slot table, keyboard
// and voice record has exactly one writer. A full queue refuses the event (it is counted, never
// waited for).

#include <cstddef>
#include <cstdint>

namespace zoma {

enum class NoteEventType : uint8_t {
    None,              // refused at entry (bad key or channel): applying it does nothing
    NoteOn,            // channel, key (as played), quantized, velocity, flag = MPE active
    NoteOff,           // channel, key (as played), quantized, velocity
    Pedal,             // flag = down
    PitchbendFromMIDI, // channel, value = bend -1..1
    Pitchbend,         // channel, value = semitones
    Controller,        // channel, number = controller, value 0..1, flag = immediate
    ChannelAftertouch, // channel, value
    PolyAftertouch,    // key, value
    AllNotesOff,       // number = timbre (-1 all)
    AllRRNotesOff,     // number = first part of the bank
    Panic,
    SetMaxVoices, // number = voice limit
};

struct NoteEvent {
    NoteEventType type = NoteEventType::None;
    bool flag = false;
    int16_t channel = 0;
    int16_t key = 0;
    int16_t quantized = 0;
    int16_t velocity = 0;
    int16_t number = 0;
    float value = 0.0f;
};

// Enough for several hundred notes between two blocks from every playing thread at once.
inline constexpr std::size_t kNoteEventCapacity = 1024;

} // namespace zoma
