#pragma once

#include <cstdint>

#include "core/Relaxed.h"

class CEngine;

// Held keys per MIDI channel for one timbre. A key is up (0), pressed (1) or held (2): a released
// key stays held until a new key is pressed with no other key down, which gives the arpeggiator
// its latch.
//
// Threads: note entry writes, the arpeggiators (render thread) and displays read; no lock, every
// entry is a relaxed atomic written whole. Channels outside 0..15 (or -1 where allowed) and keys
// outside 0..127 are ignored: the operations then change nothing and answer false / 0.
class CKeyboard {
public:
    static constexpr int kNumChannels = 16;
    static constexpr int kNumKeys = 128;      // keys the operations look at
    static constexpr int kKeyTableSize = 256; // room per channel in the tables
    static constexpr int32_t kKeyUp = 0;
    static constexpr int32_t kKeyPressed = 1;
    static constexpr int32_t kKeyHeld = 2;

    // Note names by MIDI key ("C-1" .. "G 9").
    static const char* const saNoteToString[kNumKeys];

    // Any thread; lastLegato keeps its values.
    void Init();
    // Note-entry thread: true when no key of any channel was pressed before.
    bool InsertNote(int channel, int key, int velocity);
    // Note-entry thread: true when a pressed key remains in the channel; channel -1 releases the
    // key in every channel and returns true.
    bool DeleteNote(int channel, int key);
    // Note-entry thread: the key (and its velocity) to return to after the last DeleteNote.
    bool retriggerNote(int channel, int* key, int* velocity);
    // Any thread.
    bool KeyIsOn(int channel, int key) const;
    // Any thread; channel -1 counts all channels.
    int countKeysPressed(int channel) const;
    int countKeysHold(int channel) const;
    // Any thread; channel -1 does every channel.
    void ResetHold(int channel);
    // Render thread (arpeggiators): the n-th pressed key (n from 1), keys upward and channels
    // upward within a key. Without one: false and *channel = 16.
    bool GetNthKey(int n, int* channel, int* key, int* velocity);
    // The same over pressed and held keys.
    bool GetNthKeyWithHold(int n, int* channel, int* key, int* velocity);

    CEngine* m_pEngine = nullptr;
    zoma::Relaxed<int32_t> iaKeyboard[kNumChannels][kKeyTableSize] = {};
    zoma::Relaxed<int32_t> iaVelocity[kNumChannels][kKeyTableSize] = {};
    zoma::Relaxed<int32_t> iaLastArpKey[kNumChannels] = {};
    zoma::Relaxed<bool> baSustain[kNumChannels] = {};
    zoma::Relaxed<bool> baLastKeyMONOFLOP[kNumChannels] = {};
    zoma::Relaxed<int32_t> iaLastKey[kNumChannels] = {};
    zoma::Relaxed<int32_t> iaLastVelocity[kNumChannels] = {};
    zoma::Relaxed<bool> lastLegato[kNumChannels] = {};
    zoma::Relaxed<bool> bNote2Retrigger[kNumChannels] = {};
    zoma::Relaxed<int32_t> retrigNote[kNumChannels] = {};
    zoma::Relaxed<int32_t> retrigVelocity[kNumChannels] = {};
    zoma::Relaxed<bool> baSplitKeyEnable[kNumChannels] = {};
    zoma::Relaxed<int32_t> iaSplitKey[kNumChannels] = {};

private:
    bool getNth(int n, bool withHold, int* channel, int* key, int* velocity);
};
