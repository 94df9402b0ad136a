#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CIModule.h"
#include "core/Relaxed.h"
#include "platform/Random.h"

class CEngine;
class CIMasterClock;
class CKeyboard;
class CUFile;

// One pending note-off of the arpeggiator: the note's MIDI channel, the note and the clock ticks
// left until it is released.
struct CNoteOff {
    int16_t channel = 0;
    int16_t note = 0;
    int16_t countdown = 0;
};

// The arpeggiator's pending note-offs in the order their notes started, held in a fixed pool so
// that the render thread never allocates. Render thread only.
class CNoteOffQueue {
public:
    // More than the voices can hold at once: a step plays at most one note per voice, and a note
    // lasts at most two steps plus its tie extensions.
    static constexpr int kCapacity = 256;

    // False when the pool is full (nothing is added).
    bool add(const CNoteOff& record);
    // Every countdown one tick nearer.
    void countDown();
    // Takes out every record whose countdown is below 0, in queue order, and hands each to
    // release(const CNoteOff&).
    template <typename Release> void getNoteOff(Release&& release) {
        int kept = 0;
        for (int i = 0; i < m_iCount; ++i) {
            if (m_Objects[i].countdown < 0)
                release(m_Objects[i]);
            else
                m_Objects[kept++] = m_Objects[i];
        }
        m_iCount = kept;
    }
    // Takes the oldest record.
    bool takeFirst(CNoteOff* record);
    // The first record on a channel, or null.
    CNoteOff* firstOnChannel(int channel);
    void clear() { m_iCount = 0; }
    int size() const { return m_iCount; }
    bool empty() const { return m_iCount == 0; }
    const CNoteOff& at(int i) const { return m_Objects[i]; }

private:
    CNoteOff m_Objects[kCapacity];
    int m_iCount = 0;
};

// The step arpeggiator of one part: it plays the keys held on its timbre's keyboard through a
// pattern of up to 32 steps (tie, accent, transpose, key order and octave per step), stepping on
// the master clock at a chosen note value. Its notes go to the engine's arpeggiator note path.
//
// Threads: GetNextEvent and the note-off queue run on the render thread. Parameters, rows and
// the row operations are written on the main thread (the editor writes the rows directly); each
// row entry and every setting the render thread reads is a relaxed atomic written whole, so the
// render thread picks a change up at its next step without a lock.
class CIPolyArpeggiator : public CIModule {
public:
    static constexpr int kSteps = 32;
    static constexpr int kNumParams = 8;
    static constexpr int kNameSize = 32; // the name field, with its terminating NUL
    static constexpr int kPresetArpSize = 512;
    static constexpr int kChunkSize = 394;     // the "ARPG" chunk
    static constexpr int kMaxKeys = 128;       // keys one step fetches
    static constexpr int16_t kRest = -200;     // the transpose of an empty step
    static constexpr int16_t kRestBelow = -99; // any transpose below this is a rest
    static constexpr int16_t kMinTranspose = -5, kMaxTranspose = 6;
    static constexpr int16_t kMinOrder = 0, kMaxOrder = 8;
    static constexpr int16_t kMinOctave = -2, kMaxOctave = 2;

    // Main thread.
    CIPolyArpeggiator();
    ~CIPolyArpeggiator() override;

    // --- parameters (main, MIDI or host thread; ids kArp .. kArpKeyVelocity of
    // engine/params/EngineIds.h, the index is bits 0-13). Values are held to the arpeggiator's rows
    // (engine/params/Registry.h): 0..1, a value that is no number becomes the row's default.
    int setValue(int id, float v) override;
    float getValue(int id) override;
    // Any thread: the text into the caller's buffer (size bytes, always terminated); returns out.
    const char* getValueText(int id, char* out, std::size_t size);
    // Main thread: the text in the arpeggiator's own buffer.
    const char* getValueText(int id) override;
    const char* getLabelText(int id) override;
    void setDefault(int id) override;
    int incrValue(int id) override;
    // The chunk goes through load(int, ...) and save(int, ...); the module slots read and write
    // nothing.
    using CIModule::load;
    int save(CUFile*) override { return 0; }
    bool setSelectionValue(int id, int n);
    int getSelectionValue(int id);

    // Main thread: the default arpeggio and settings (construction, new instrument).
    void restoreDefault();
    // Render thread, once per block: the tick length in samples at this tempo.
    void SetTempo(float bpm);
    // Render thread, every 4th sample after the clock ran; the argument is not used.
    void GetNextEvent(unsigned int tick);
    // Render thread: sends every pending note-off now. For an arpeggiator that is no longer run
    // (another timbre edited, the other bank sounding), so that none of its notes sticks.
    // Inline, as it runs for every arpeggiator not played on every 4th sample, nearly always empty.
    void releasePending() {
        if (m_Queue.size() != 0) releaseQueued();
    }
    // Render thread: the note-offs of releasePending, queue not empty.
    void releaseQueued();

    // Note entry (render thread) and the arpeggiator view (main thread, every 20 ms): whether the
    // arpeggiator is on. Releases the latched keys of the timbre when it was just switched on or
    // the trigger is not "Hold".
    bool isOn();
    // Any thread: the on state alone, without releasing keys.
    bool isOn() const { return iARP_TYP != 0; }
    // Render thread: key counts and keys of the timbre's keyboard, with or without held keys.
    int countKeys();
    bool getKey(int n, int* channel, int* key, int* velocity);
    // Render thread: the key position (1 = lowest) that a step's order plays; 0 plays nothing.
    int getNoteNumber(int order);
    // Any thread: the step length in clock ticks.
    int getClockPPQ() const;

    // Main or render thread: restart the pattern and drop latched keys.
    void Start();
    // Note entry (render thread): a key went down while the arpeggiator is on.
    void triggerNote();
    // MIDI thread: MIDI start and stop for this part.
    void startWithClock();
    void Stop();
    // Main thread (automatic recording): restart clock and pattern.
    void resetClock();
    // Note entry, while inAutoRecord: writes the key into the step being recorded.
    void recordNote(int key, int velocity);

    // --- row operations (main thread)
    void reset();
    void resetTie();
    void resetAccent();
    void resetTranspose();
    void resetOrder();
    void resetOctave();
    void rotate(bool left);
    void rotateTie(bool left);
    void rotateAccent(bool left);
    void rotateTranspose(bool left);
    void rotateOrder(bool left);
    void rotateOctave(bool left);
    void randomize();
    void randomizeTie();
    void randomizeAccent();
    void randomizeTranspose();
    void randomizeOrder();
    void randomizeOctave();

    // --- the "ARPG" chunk (main thread; the integer arguments are not used)
    // Reads the chunk. False with the tag left pending when the next tag is another one, and
    // false with nothing changed when the chunk is damaged (a bad name length). Values out of
    // range are brought into range.
    bool load(int, CUFile* stream, int);
    // The arpeggio of an instrument: with bFixRunParameter only the name is taken; otherwise
    // load, and the arpeggio is kept in m_PresetArp ("ARP " and the chunk).
    bool loadFromPreset(int, CUFile* stream, int);
    int save(int, CUFile* stream);
    // As load, keeping "Arp" and "Arp Trigger" whatever bFixRunParameter says (arpeggio files).
    bool loadKeepingRunParameters(CUFile* stream);

    // --- fields
    int32_t timbre = 0;
    CIMasterClock* m_pClock = nullptr;
    CEngine* m_pEngine = nullptr;
    CNoteOffQueue m_Queue; // render thread only
    char m_sArpeggioName[kNameSize] = {};
    zoma::Relaxed<int16_t> iLength = 8;
    zoma::Relaxed<bool> baTie[kSteps] = {};
    zoma::Relaxed<bool> baAccent[kSteps] = {};
    zoma::Relaxed<int16_t> iaTranspose[kSteps] = {};
    zoma::Relaxed<int16_t> iaOrder[kSteps] = {};
    zoma::Relaxed<int16_t> iaOctave[kSteps] = {};
    zoma::Relaxed<float> fGateFactor = 0.5f;
    zoma::Relaxed<bool> bFixRunParameter = false;
    zoma::Relaxed<bool> inAutoRecord = false;
    zoma::Relaxed<int32_t> recordStep = 0;
    zoma::Relaxed<int16_t> iARP_MODE = 0, iARP_CLOCK = 2, iARP_TYP = 0, iARP_TRIGGER = 0;
    zoma::Relaxed<float> fVelocity = 0.7f, fAccent = 1.0f;
    zoma::Relaxed<bool> bKeyVelocity = true;
    zoma::Relaxed<bool> m_bIsOn = false;
    zoma::Relaxed<bool> m_bIsHold = true;
    zoma::Relaxed<int32_t> m_iCurrStep = 0;
    zoma::Relaxed<int32_t> m_iMasterStep = 0;
    zoma::Relaxed<int32_t> m_CountKeysPressed = 0;
    zoma::Relaxed<float> m_fTempoTicks = 0.0f; // length of a 1/96-quarter tick in samples
    int32_t m_cpNoteValue[kMaxKeys] = {};      // render thread: the keys of the current step
    int32_t m_cpNoteVelocity[kMaxKeys] = {};
    uint8_t m_PresetArp[kPresetArpSize] = {};

private:
    struct Chunk;
    bool takeChunk(CUFile* stream, Chunk* chunk);
    bool readChunk(CUFile* stream, Chunk* chunk);
    void applyChunk(const Chunk& chunk, bool keepRunParameters);
    CKeyboard* keyboard();
    void NoteOn(int channel, int note, int velocity, bool tie, bool shortNote, int ppq);
    void NoteOff();
    void playStep(int step, int keys, int ppq);
    int patternLength() const;
    // Render thread: the generator of the random key walk.
    zoma::Random m_Random{0x41525047u};
    // Main thread: the generator of the row randomizers.
    zoma::Random m_RowRandom{0x524f5753u};
};
