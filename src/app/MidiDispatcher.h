#pragma once

// Turns one MIDI message into engine calls: the channel filter of the input channel setting,
// MIDI start, stop and clock (while Link is off), notes, pressure, controllers, pedal, bank and
// program changes and pitch bend; every control change but bank select also reaches MIDI learn.
//
// Threads: midiDecodeStatus runs on the MIDI thread that delivered the message (several sources
// may call it at once: it keeps no state of its own besides the settings, which are atomics set on
// the main thread).

#include <atomic>
#include <cstdint>

#include "app/CCircularBuffer.h"
#include "app/MidiSink.h"

class MidiDispatcher {
public:
    // Channel settings: 0 omni, 1-16 one channel, 20 MPE with master channel 1, 21 with master 16.
    static constexpr int64_t kOmni = 0;
    static constexpr int64_t kMPEMaster1 = 20;
    static constexpr int64_t kMPEMaster16 = 21;

    explicit MidiDispatcher(MidiSink& sink) : m_Sink(sink) {}

    // MIDI thread. `clock` is the clock-interval ring of the source (null: clock ignored).
    void midiDecodeStatus(unsigned status, unsigned data1, unsigned data2, const CCircularBuffer* clock);
    // Any thread: the inter-app host's MIDI (no clock ring).
    void MIDIEventFromIAA(unsigned status, unsigned data1, unsigned data2, int) {
        midiDecodeStatus(status & 0xFF, data1 & 0xFF, data2 & 0xFF, nullptr);
    }
    // MIDI thread: 14-bit bend value, 8192 = centre.
    void pitchBendWithChannel(int channel, unsigned value);

    // Main thread.
    void setInputChannel(int64_t setting) { midi_input_channel.store(setting, std::memory_order_relaxed); }
    int64_t inputChannel() const { return midi_input_channel.load(std::memory_order_relaxed); }
    void setLinkEnabled(bool enabled) { abletonLinkEnabled.store(enabled, std::memory_order_relaxed); }
    bool linkEnabled() const { return abletonLinkEnabled.load(std::memory_order_relaxed); }
    static bool isMPESetting(int64_t setting) { return setting == kMPEMaster1 || setting == kMPEMaster16; }

    // Tempo from the mean clock interval in microseconds (24 clocks a quarter note); 0 when the
    // interval gives none.
    static double tempoFromInterval(double micros);

private:
    MidiSink& m_Sink;
    std::atomic<int64_t> midi_input_channel{kOmni};
    std::atomic<bool> abletonLinkEnabled{false};
};
