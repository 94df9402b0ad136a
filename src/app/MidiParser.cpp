#include "app/MidiParser.h"

#include "app/MidiDispatcher.h"

namespace {
bool isTwoByteChannelMessage(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0;
}
} // namespace

int MidiParser::getLengthForMidiType(uint8_t status) {
    if (status < 0x80) return 2; // running status: this data byte and the next
    if (status < 0xF0) return isTwoByteChannelMessage(status) ? 2 : 3;
    switch (status) {
    case 0xF0:
        return -1; // system exclusive: up to its end
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

void MidiParser::dispatch(uint8_t status, uint8_t data1, uint8_t data2) {
    m_Dispatcher.midiDecodeStatus(status, data1, data2, &clockBuffer);
}

void MidiParser::parse(const uint8_t* data, std::size_t length, uint64_t timeMicros) {
    if (data == nullptr) return;
    uint8_t status = 0; // status of the message in progress, 0 = none
    int need = 0;       // data bytes that message takes
    int have = 0;
    uint8_t bytes[2] = {0, 0};
    bool inSysex = false;

    for (std::size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (b >= 0xF8) {
            // Real-time: acts at once, wherever it stands.
            if (b == 0xF8) {
                const float interval = static_cast<float>(static_cast<double>(timeMicros) -
                                                          static_cast<double>(lastClockMicros));
                lastClockMicros = timeMicros;
                clockBuffer.put(interval);
            }
            dispatch(b, 0, 0);
            continue;
        }
        if (b >= 0x80) {
            // Any other status byte ends the message in progress.
            inSysex = false;
            have = 0;
            status = 0;
            if (b < 0xF0) {
                status = b;
                need = getLengthForMidiType(b) - 1;
                runningStatus = b;
                continue;
            }
            runningStatus = 0; // system common cancels running status
            const int len = getLengthForMidiType(b);
            if (b == 0xF0) {
                inSysex = true;
            } else if (b == 0xF7) {
                // end of system exclusive
            } else if (len == 1) {
                dispatch(b, 0, 0);
            } else {
                status = b;
                need = len - 1;
            }
            continue;
        }
        // A data byte.
        if (inSysex) continue;
        if (status == 0) {
            if (runningStatus == 0) continue; // no status to give it
            status = runningStatus;
            need = getLengthForMidiType(status) - 1;
            have = 0;
        }
        bytes[have++] = b;
        if (have == need) {
            dispatch(status, bytes[0], need == 2 ? bytes[1] : 0);
            have = 0;
            status = 0; // the next data byte takes the running status, if any
        }
    }
    // A message the packet cut short is dropped; running status carries over.
}
