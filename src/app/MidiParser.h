#pragma once

// Splits the byte stream of one MIDI source into messages for the dispatcher.
//
// A status byte ends any message in progress; real-time bytes (F8-FF) act wherever they appear
// and leave the message in progress alone; system common messages cancel running status; channel
// messages set it, the two-byte ones (program change, channel pressure) included; data bytes
// without a status are dropped; system exclusive is skipped up to its end. A message that the
// packet cuts short is dropped. So every message handed on has data bytes below 0x80.
//
// Threads: one parser per source, used only by the thread that delivers that source.

#include <cstddef>
#include <cstdint>

#include "app/CCircularBuffer.h"

class MidiDispatcher;

class MidiParser {
public:
    explicit MidiParser(MidiDispatcher& dispatcher) : m_Dispatcher(dispatcher) {}

    // MIDI thread: one packet that arrived at timeMicros (the receiver's own clock, taken on
    // arrival: senders' time stamps are not trusted).
    void parse(const uint8_t* data, std::size_t length, uint64_t timeMicros);

    // The message length the table gives for a first byte (data bytes: 2, running status).
    static int getLengthForMidiType(uint8_t status);

    uint8_t runningStatus = 0;
    CCircularBuffer clockBuffer;
    uint64_t lastClockMicros = 0;

private:
    void dispatch(uint8_t status, uint8_t data1, uint8_t data2);

    MidiDispatcher& m_Dispatcher;
};
