/*
 * Each message passes fixed stages: range check, channel filter, transport and clock, then the raw
 * copy and the switch on its kind. A message stopped at one stage reaches none of the later ones,
 * so the sink's raw feed and MIDI learn get only what the channel filter let through. Both
 * settings are read once per message, so a change from the main thread cannot split the handling
 * of one message.
 */
#include "app/MidiDispatcher.h"

namespace {
constexpr float kInv127 = 1.0f / 127.0f;
constexpr float kMinClockTempo = 30.0f;
constexpr float kMaxClockTempo = 300.0f;
} // namespace

// An interval of 20833.3 microseconds is 48 clocks or 2 quarter notes a second, so 120 bpm. The
// negated test also turns NaN into 0.
double MidiDispatcher::tempoFromInterval(double micros) {
    if (!(micros > 0.0)) return 0.0;
    return (1000000.0 / micros) / 24.0 * 60.0;
}

void MidiDispatcher::pitchBendWithChannel(int channel, unsigned value) {
    // 8192 is the centre: -1 .. 0.99988.
    m_Sink.pitchBend(channel, static_cast<float>(static_cast<double>(value) * (1.0 / 8192.0) - 1.0));
}

void MidiDispatcher::midiDecodeStatus(unsigned s, unsigned a, unsigned b, const CCircularBuffer* clock) {
    if (s < 0x80 || s > 0xFF || a > 0x7F || b > 0x7F) return; // not a message
    const int c = static_cast<int>(s & 0x0F);
    // Settings 0, 20 and 21 lie outside 1-16, so they let every channel pass; setting 1 matches c
    // == 0.
    const int64_t setting = inputChannel();

    // Channel filter: in single-channel mode other channels' messages are dropped.
    if (s < 0xF0 && setting >= 1 && setting <= 16 && c + 1 != setting) return;

    const bool link = linkEnabled();
    if (s >= 0xF0 && !link) {
        switch (s) {
        case 0xFC:
            m_Sink.clockStop();
            break;
        case 0xFA:
            m_Sink.clockStart();
            break;
        case 0xF8:
            if (clock != nullptr && m_Sink.midiClockSync()) {
                const float bpm = static_cast<float>(tempoFromInterval(clock->getMean()));
                // This range also rejects the 0 returned for an unusable interval.
                if (bpm >= kMinClockTempo && bpm <= kMaxClockTempo) m_Sink.setTempo(bpm);
            }
            break;
        default:
            break;
        }
        return;
    }

    m_Sink.rawMessage(s, a, b);
    const int key = static_cast<int>(a);
    switch (s & 0xF0) {
    case 0x80:
        m_Sink.noteOff(c, key, static_cast<int>(b));
        break;
    case 0x90:
        if (b == 0)
            m_Sink.noteOff(c, key, 0);
        else
            m_Sink.noteOn(c, key, static_cast<int>(b));
        break;
    case 0xA0:
        m_Sink.polyPressure(key, static_cast<float>(b) * kInv127);
        break;
    case 0xB0: {
        const float v = static_cast<float>(b) * kInv127;
        switch (a) {
        case 0:
            m_Sink.bankSelect(static_cast<int>(b));
            return; // bank select never reaches MIDI learn
        case 1:
            m_Sink.controller(c, 1, v);
            // In MPE, controller 74 is a per-note dimension of its own, so the wheel drives it
            // only outside MPE.
            if (!m_Sink.activeMPE()) m_Sink.controller(c, 74, v);
            break;
        case 2:
        case 11:
        case 74:
            m_Sink.controller(c, static_cast<int>(a), v);
            break;
        case 64:
            m_Sink.pedal(b > 64);
            break;
        case 120:
            m_Sink.allSoundOff();
            break;
        case 123:
            m_Sink.allNotesOff();
            break;
        default:
            break;
        }
        m_Sink.learn(v, static_cast<int>(a), c);
        break;
    }
    case 0xC0:
        m_Sink.programChange(key);
        break;
    case 0xD0:
        m_Sink.channelPressure(c, static_cast<float>(a) * kInv127);
        break;
    case 0xE0:
        // The first data byte holds the low 7 bits: 0 and 64 give 8192, 127 and 127 give 16383.
        pitchBendWithChannel(c, a + b * 128);
        break;
    default:
        break; // system messages while Link is on: the FM engines had them, nothing more
    }
}
