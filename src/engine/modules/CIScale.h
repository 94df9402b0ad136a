#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CIModule.h"
#include "core/Relaxed.h"

// The scale quantizer: moves every played key down onto the selected scale, counted from the
// base note in every octave, before it reaches the voices.
//
// Threads: transform and getRelKeyFromNote run on every thread that enters notes; scale and base
// note are set from the main, MIDI and host threads. Both are relaxed atomics, always in range.
class CIScale : public CIModule {
public:
    static constexpr int kNumScales = 45;
    static constexpr int kNumNotes = 12;
    static constexpr int kNumKeys = 128;

    struct Scale {
        const char* shortName;
        const char* longName;
        int count;               // number of steps
        int steps[kNumNotes];    // semitones above the base note, ascending, padded with 0
        int rounding[kNumNotes]; // per offset above the base note: the largest step not above it
    };
    // Row i of the scale table; i is clamped to 0..44.
    static const Scale& scale(int i);
    // Note names of the base notes 0..11.
    static const char* const kNoteNames[kNumNotes];

    CIScale();

    // Any thread: the quantized key, always 0..127 (keys above 127 are taken as 127). A key whose
    // scale note would fall below 0 takes the lowest scale note at or above 0.
    int transform(unsigned int key) const;
    // Any thread: the 0-based position of the quantized key's step in the scale; 12 when absent.
    int getRelKeyFromNote(unsigned int key) const;

    // Main, MIDI and host threads (owner-7 ids; the index is bits 0-13). Values are integers
    // carried as floats, held to the scale's rows (engine/params/Registry.h): the scale 0..44, the
    // base note 0..11; a value that is no number changes nothing.
    int setValue(long id, float value);
    float getValue(long id);
    void setDefault(long id);
    int incrValue(long id);
    // Any thread: the text into the caller's buffer (size bytes, always terminated); returns out.
    const char* getValueText(long id, char* out, std::size_t size);
    // Main thread: the text in the quantizer's own buffer.
    const char* getValueText(long id);
    const char* getLabelText(long id);
    // The module slots take the same road as the wide-id operations above.
    int setValue(int id, float value) override { return setValue(static_cast<long>(id), value); }
    float getValue(int id) override { return getValue(static_cast<long>(id)); }
    void setDefault(int id) override { setDefault(static_cast<long>(id)); }
    int incrValue(int id) override { return incrValue(static_cast<long>(id)); }
    const char* getValueText(int id) override { return getValueText(static_cast<long>(id)); }
    const char* getLabelText(int id) override { return getLabelText(static_cast<long>(id)); }

    // Main thread: the "SCAL" item.
    int load(CUFile* stream) override;
    int save(CUFile* stream) override;

    zoma::Relaxed<int32_t> m_Scale = 0;
    zoma::Relaxed<uint32_t> m_BaseNote = 0;

private:
    void setScale(int n);
    void setBaseNote(int n);
};
