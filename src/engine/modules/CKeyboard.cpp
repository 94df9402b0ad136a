/*
 * Keeps a small state machine for each channel and key, from which note entry and the arpeggiators
 * both work. InsertNote moves a key to pressed, DeleteNote moves it from pressed to held, and
 * ResetHold moves held keys to up, which InsertNote triggers when a new chord starts. DeleteNote
 * also records a note to return to, which retriggerNote then hands out. The GetNth lookups walk
 * the same tables and read the velocity stored at the last press.
 */
#include "engine/modules/CKeyboard.h"

namespace {

// Rejects -1 as well, so methods that accept -1 for all channels must test for it before calling
// this.
bool validChannel(int channel) {
    return channel >= 0 && channel < CKeyboard::kNumChannels;
}

bool validKey(int key) {
    return key >= 0 && key < CKeyboard::kNumKeys;
}

} // namespace

// Indexed directly by key with no range check, so the index must be 0..127. Key 60 gives "C 4" and
// key 69 gives "A 4".
const char* const CKeyboard::saNoteToString[kNumKeys] = {
    "C-1", "C#-1", "D-1", "D#-1", "E-1", "F-1", "F#-1", "G-1", "G#-1", "A-1", "A#-1", "B-1", "C 0",
    "C#0", "D 0",  "D#0", "E 0",  "F 0", "F#0", "G 0",  "G#0", "A 0",  "A#0", "B 0",  "C 1", "C#1",
    "D 1", "D#1",  "E 1", "F 1",  "F#1", "G 1", "G#1",  "A 1", "A#1",  "B 1", "C 2",  "C#2", "D 2",
    "D#2", "E 2",  "F 2", "F#2",  "G 2", "G#2", "A 2",  "A#2", "B 2",  "C 3", "C#3",  "D 3", "D#3",
    "E 3", "F 3",  "F#3", "G 3",  "G#3", "A 3", "A#3",  "B 3", "C 4",  "C#4", "D 4",  "D#4", "E 4",
    "F 4", "F#4",  "G 4", "G#4",  "A 4", "A#4", "B 4",  "C 5", "C#5",  "D 5", "D#5",  "E 5", "F 5",
    "F#5", "G 5",  "G#5", "A 5",  "A#5", "B 5", "C 6",  "C#6", "D 6",  "D#6", "E 6",  "F 6", "F#6",
    "G 6", "G#6",  "A 6", "A#6",  "B 6", "C 7", "C#7",  "D 7", "D#7",  "E 7", "F 7",  "F#7", "G 7",
    "G#7", "A 7",  "A#7", "B 7",  "C 8", "C#8", "D 8",  "D#8", "E 8",  "F 8", "F#8",  "G 8", "G#8",
    "A 8", "A#8",  "B 8", "C 9",  "C#9", "D 9", "D#9",  "E 9", "F 9",  "F#9", "G 9",
};

void CKeyboard::Init() {
    for (int ch = 0; ch < kNumChannels; ++ch) {
        // Clears the full table width, including the entries above key 127 that the other methods
        // here don't scan.
        for (int key = 0; key < kKeyTableSize; ++key) {
            iaKeyboard[ch][key] = kKeyUp;
            iaVelocity[ch][key] = 0;
        }
        iaLastArpKey[ch] = 0;
        baSustain[ch] = false;
        baLastKeyMONOFLOP[ch] = false;
        iaLastKey[ch] = 0;
        iaLastVelocity[ch] = 0;
        bNote2Retrigger[ch] = false;
        retrigNote[ch] = 0;
        retrigVelocity[ch] = 0;
        baSplitKeyEnable[ch] = false;
        iaSplitKey[ch] = 0;
        // lastLegato keeps its value.
    }
}

bool CKeyboard::InsertNote(int channel, int key, int velocity) {
    if (!validChannel(channel) || !validKey(key)) return false;
    // Counted before the new key is stored, since afterwards the count could never be 0. It spans
    // all channels, so a key down on another channel keeps the latch alive.
    const bool first = countKeysPressed(-1) == 0;
    // A new chord ends the latch.
    if (first) ResetHold(-1);
    iaKeyboard[channel][key] = kKeyPressed;
    // Velocity is stored as given; 0 is not treated as a release here.
    iaVelocity[channel][key] = velocity;

    // Legato when the new key is the lowest of two or more pressed keys.
    bool legato = false;
    // The upward scan stops at the first other pressed key of this channel, which is enough to
    // decide. With 64 down, a new 60 finds 64 and sets legato; a new 67 also finds 64 and does
    // not.
    for (int k = 0; k < kNumKeys; ++k) {
        if (k == key || iaKeyboard[channel][k] != kKeyPressed) continue;
        legato = k > key;
        break;
    }
    lastLegato[channel] = legato;
    return first;
}

bool CKeyboard::DeleteNote(int channel, int key) {
    if (!validKey(key)) return false;
    if (channel == -1) {
        for (int ch = 0; ch < kNumChannels; ++ch) {
            // Each channel gets its own return note, so retriggerNote must be asked per channel
            // after a release with -1.
            bNote2Retrigger[ch] = false;
            if (iaKeyboard[ch][key] == kKeyPressed) iaKeyboard[ch][key] = kKeyHeld;
            // The highest pressed key is the one to return to.
            for (int k = 0; k < kNumKeys; ++k) {
                if (iaKeyboard[ch][k] != kKeyPressed) continue;
                bNote2Retrigger[ch] = true;
                retrigNote[ch] = k;
                retrigVelocity[ch] = iaVelocity[ch][k];
            }
        }
        return true;
    }
    if (!validChannel(channel)) return false;
    // Cleared first so that a release leaving nothing pressed also withdraws the previous return
    // note; retrigNote itself keeps its old value.
    bNote2Retrigger[channel] = false;
    // Only a pressed key is latched: a stray note-off must not make the arpeggiator play it.
    if (iaKeyboard[channel][key] == kKeyPressed) iaKeyboard[channel][key] = kKeyHeld;
    // The lowest key still pressed is the one to return to.
    for (int k = 0; k < kNumKeys; ++k) {
        if (iaKeyboard[channel][k] != kKeyPressed) continue;
        bNote2Retrigger[channel] = true;
        retrigNote[channel] = k;
        retrigVelocity[channel] = iaVelocity[channel][k];
        return true;
    }
    return false;
}

bool CKeyboard::retriggerNote(int channel, int* key, int* velocity) {
    if (!validChannel(channel) || !bNote2Retrigger[channel]) return false;
    if (key != nullptr) *key = retrigNote[channel];
    if (velocity != nullptr) *velocity = retrigVelocity[channel];
    return true;
}

bool CKeyboard::KeyIsOn(int channel, int key) const {
    return validChannel(channel) && validKey(key) && iaKeyboard[channel][key] == kKeyPressed;
}

int CKeyboard::countKeysPressed(int channel) const {
    if (channel != -1 && !validChannel(channel)) return 0;
    const int first = channel == -1 ? 0 : channel;
    const int last = channel == -1 ? kNumChannels - 1 : channel;
    int count = 0;
    for (int ch = first; ch <= last; ++ch)
        for (int k = 0; k < kNumKeys; ++k)
            if (iaKeyboard[ch][k] == kKeyPressed) ++count;
    return count;
}

// Counts pressed and held keys together. After pressing 60 and 64 and releasing 64, this gives 2
// while countKeysPressed gives 1.
int CKeyboard::countKeysHold(int channel) const {
    if (channel != -1 && !validChannel(channel)) return 0;
    const int first = channel == -1 ? 0 : channel;
    const int last = channel == -1 ? kNumChannels - 1 : channel;
    int count = 0;
    for (int ch = first; ch <= last; ++ch)
        for (int k = 0; k < kNumKeys; ++k)
            if (iaKeyboard[ch][k] != kKeyUp) ++count;
    return count;
}

void CKeyboard::ResetHold(int channel) {
    if (channel != -1 && !validChannel(channel)) return;
    const int first = channel == -1 ? 0 : channel;
    const int last = channel == -1 ? kNumChannels - 1 : channel;
    for (int ch = first; ch <= last; ++ch)
        for (int k = 0; k < kNumKeys; ++k)
            if (iaKeyboard[ch][k] == kKeyHeld) iaKeyboard[ch][k] = kKeyUp;
}

bool CKeyboard::getNth(int n, bool withHold, int* channel, int* key, int* velocity) {
    int count = 0;
    for (int k = 0; k < kNumKeys; ++k) {
        for (int ch = 0; ch < kNumChannels; ++ch) {
            const int32_t state = iaKeyboard[ch][k];
            const bool counts = state == kKeyPressed || (withHold && state == kKeyHeld);
            // The count advances only for matching keys, because the first test short-circuits.
            // With 60 down on channels 0 and 2 and 64 on channel 0, n = 2 gives key 60 on channel
            // 2. An n below 1 never matches.
            if (!counts || ++count != n) continue;
            if (channel != nullptr) *channel = ch;
            if (key != nullptr) *key = k;
            if (velocity != nullptr) *velocity = iaVelocity[ch][k];
            iaLastArpKey[ch] = k;
            return true;
        }
    }
    // 16 is not a valid channel index, and key and velocity are left unwritten, so check the
    // result before using them.
    if (channel != nullptr) *channel = kNumChannels;
    return false;
}

bool CKeyboard::GetNthKey(int n, int* channel, int* key, int* velocity) {
    return getNth(n, false, channel, key, velocity);
}

bool CKeyboard::GetNthKeyWithHold(int n, int* channel, int* key, int* velocity) {
    return getNth(n, true, channel, key, velocity);
}
