#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/CIModule.h"
#include "core/Relaxed.h"

// The engine's musical time base: tempo, shuffle and song position in quarter notes, advanced by
// the engine every 4th sample and read by the arpeggiators, the recorder and the position displays.
//
// Threads: run and getPPQPos on the render thread; tempo, shuffle, position and the parameters are
// also set from the main thread, so every scalar the render thread reads is a relaxed atomic.
class CIMasterClock : public CIModule {
public:
    static constexpr int kNumSubClocks = 4;

    CIMasterClock();

    // Main, MIDI and host threads (parameter ids of owner 8; the index is bits 0-13). Values are
    // held to the clock's rows (engine/params/Registry.h); a value that is no number becomes the
    // row's default.
    int setValue(long id, float v);
    void setDefault(long id);
    float getValue(long id);
    // Any thread: the text into the caller's buffer (size bytes, always terminated); returns out.
    const char* getValueText(long id, char* out, std::size_t size);
    // Main thread: the text in the clock's own buffer.
    const char* getValueText(long id);
    const char* getLabelText(long id);
    // The module slots take the same road as the wide-id operations above.
    int setValue(int id, float v) override { return setValue(static_cast<long>(id), v); }
    void setDefault(int id) override { setDefault(static_cast<long>(id)); }
    float getValue(int id) override { return getValue(static_cast<long>(id)); }
    const char* getValueText(int id) override { return getValueText(static_cast<long>(id)); }
    const char* getLabelText(int id) override { return getLabelText(static_cast<long>(id)); }

    // Any thread: a bpm of at least 1 becomes the tempo; the rate is recomputed either way.
    void setTempo(float bpm);
    // Main thread (tap tempo): clamps to 20..280 bpm and stores the tempo parameter.
    void setTempoFromTap(float bpm);
    // Any thread: shuffle amount, clamped to 0..1 (non-finite gives 0). Returns 1.
    int setShuffle(float s);
    // Render thread (host or Link position at the start of a render call), or main thread.
    void setPPQ(float position);
    // Any thread.
    void setLinkEnabled(bool enabled);
    // Render thread (key-synced arpeggiator, MIDI start) or any thread: restarts the song
    // position at 0. The next run re-anchors on the engine's sample counter, whatever its
    // value, so neither the counter nor the caller's timing can make the position jump.
    void reset();

    // Render thread, every 4th sample with the engine's sample counter: true when a new
    // 1/96-quarter tick was reached.
    bool run(unsigned long sampleTick);
    // Render thread: position in quarter notes.
    double getPPQPos() const { return m_ShufflePPQ + m_MasterPPQ - m_KeySyncPPQ; }

    // Main thread: writes the "CLCK" item.
    int save(CUFile* stream) override;

    CIMasterClock* m_SubClock[kNumSubClocks] = {};
    zoma::Relaxed<bool> m_bTick = false;
    zoma::Relaxed<bool> m_bLinkEnabled = false;
    zoma::Relaxed<int32_t> m_iSampleTick = 0;
    zoma::Relaxed<int32_t> shuffleNotePPQ = 24; // a sixteenth, in 1/96 quarters
    zoma::Relaxed<int32_t> m_Curr64th = 0;
    zoma::Relaxed<int32_t> m_Last64th = -1;
    zoma::Relaxed<int32_t> m_Curr384th = 0;
    zoma::Relaxed<int32_t> m_Last384th = -1;
    zoma::Relaxed<double> m_KeySyncPPQ = 0.0;
    zoma::Relaxed<double> m_MasterPPQ = 0.0;
    zoma::Relaxed<double> m_ShufflePPQ = 0.0;
    zoma::Relaxed<double> ppq_per_sample = 0.0;
    zoma::Relaxed<double> subtempo = 1.0;
    zoma::Relaxed<bool> m_bPlay = false;
    zoma::Relaxed<float> m_fTempo = 120.0f;
    zoma::Relaxed<float> m_fShuffle = 0.0f;
    zoma::Relaxed<float> m_fShuffleUp = 1.0f;
    zoma::Relaxed<float> m_fShuffleDown = 1.0f;
    zoma::Relaxed<int32_t> m_iTapAmount = 2;
    zoma::Relaxed<bool> bShuffleStart = true;

private:
    void setTempoOnly(float bpm);
    void resetOnly();

    // What reset and setPPQ leave for the next run (render thread): zero again, re-anchor on
    // the engine's sample counter, allow one backward step of the position.
    std::atomic<unsigned> m_uPending{0};
    double m_LastRunPos = 0.0; // render thread: the position of the last run
};
