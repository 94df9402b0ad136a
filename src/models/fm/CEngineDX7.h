#pragma once

// The six-operator FM engine of one part ("FM 7"): its voice record, its cartridge, its seven
// macro modifiers, its controller routes, its operator core and its LFO. The notes of its voices
// live in fm::Bank, one fm::Voice per voice slot of the voice engine; a voice started by this
// engine renders with this engine as its patch.
//
// Threads. The parameter calls, program selection, cartridges and the record run on the main
// thread (or a host thread); processBlock() and the voices run on the render thread;
// processMidiMessage may be called from the MIDI thread. Nothing here locks. Everything another
// thread changes reaches the render thread at a block boundary:
//   - the played record: written into `data` by the main thread and published (publish()) into a
//     three-slot hand-over that the render thread takes whole (acquire());
//   - scalars (controllers, routes, sustain, core, macros): relaxed atomics;
//   - requests that act on the voices (silence them, release them, refresh their partials,
//     brightness or pitches, reset the LFO): counters the voices compare at their next block.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/Relaxed.h"
#include "models/fm/Cartridge.h"
#include "models/fm/Controllers.h"
#include "models/fm/FmParams.h"
#include "models/fm/FmTables.h"
#include "models/fm/Note.h"

class CUFile;

class CEngineDX7 {
public:
    CEngineDX7() noexcept;
    virtual ~CEngineDX7() = default;
    CEngineDX7(const CEngineDX7&) = delete;
    CEngineDX7& operator=(const CEngineDX7&) = delete;

    // Main thread: resets the engine (controllers, core, macros) and selects program 0 of the
    // current cartridge. Sounding voices are silenced at their next block.
    void init() noexcept;
    // Main thread: init, the rate, and the default cartridge's name (the caller loads the file;
    // until then the built-in default cartridge is the current one).
    void initPreset() noexcept;
    // Main thread: the sample rate of the part's LFO (the voices take theirs from their bank).
    void setSampleRate(float rate) noexcept;
    void updateSamplerate(float rate) noexcept { setSampleRate(rate); }

    // Main thread: program selection.
    void setCurrentProgram(int n) noexcept;
    void setDirectProgramFromData(const uint8_t* record) noexcept;
    const char* getProgramName(int n) noexcept;
    // Main thread: the seven macros applied to `data` from `orig_data`, then published.
    void updateData() noexcept;

    // Main thread: reads a cartridge from bytes or a file. Results 0 and 1 make it the current
    // cartridge and store `name` (below "cartridges", checked like a name read from a record);
    // 2 keeps the current cartridge and name. No program is selected.
    int readCartridge(const uint8_t* bytes, std::size_t n, const char* name,
                      fm::Cartridge::Diagnostics* log = nullptr);
    int readCartridgeFile(const char* path, const char* name, fm::Cartridge::Diagnostics* log = nullptr);
    // A cartridge name that stays inside the cartridges folder: relative, no "." or ".."
    // component, no backslash or control character, at most 255 bytes.
    static bool isSafeCartridgeName(const char* name) noexcept;

    // Render thread, once per block: the part's control-rate step (its LFO, the requests of the
    // other threads).
    void processBlock() noexcept;
    // MIDI thread (or render thread): one raw channel message.
    void processMidiMessage(uint8_t status, uint8_t data1, uint8_t data2) noexcept;

    // Main, MIDI or host thread: the FM parameters (ids 3520..4299; see FmParams.h).
    void setValue(int id, float x) noexcept;
    float getValue(int id) const noexcept;
    void setDefault(int id) noexcept;
    const char* getValueText(int id) noexcept;
    const char* getLabelText(int id) noexcept;
    // The long help text of the parameter last touched (the argument is not used).
    const char* getLabelTextLong(int id) noexcept;
    // Main thread: the editor touched this parameter.
    void updateParameter(int id) noexcept { lastParameter = id; }

    // Main thread: the FM record inside the part's "SYNT" chunk (612 bytes; 420 read for
    // version 303). Both return 1.
    int save(CUFile* stream);
    int load(CUFile* stream, int version);

    // Operator k (0 = operator 1 .. 5 = operator 6) is a carrier in algorithm a (0..31).
    static bool isCarrier(int algorithm, int op) noexcept;

    // ---- The render side (fm::Voice and processBlock).
    // Render thread: takes the newest published record.
    void acquire() noexcept;
    // Render thread: the record the voices play (valid until the next acquire()).
    const uint8_t* played() const noexcept { return slots_[front_]; }
    fm::CoreType coreType() const noexcept { return static_cast<fm::CoreType>(engineType.load()); }

    struct Requests {
        zoma::Relaxed<uint32_t> silence{0};     // every voice of this engine stops at once
        zoma::Relaxed<uint32_t> allNotesOff{0}; // every held key is let go
        zoma::Relaxed<uint32_t> pedalUp{0};     // the sustain pedal went up
        zoma::Relaxed<uint32_t> partial{0};     // algorithm, feedback, LFO depths, pitch sensitivity
        zoma::Relaxed<uint32_t> bright{0};      // output levels and amplitude sensitivities
        zoma::Relaxed<uint32_t> retune{0};      // operator frequencies
        zoma::Relaxed<uint32_t> lfoReset{0};    // the LFO's settings
    };
    Requests requests;
    // The last channel pressure of each member channel (1..16) and poly pressure of each note
    // (0..255), with a counter per entry that moves when it is written.
    zoma::Relaxed<int32_t> channelPressure[17] = {};
    zoma::Relaxed<uint32_t> channelPressureCount[17] = {};
    zoma::Relaxed<int32_t> keyPressure[256] = {};
    zoma::Relaxed<uint32_t> keyPressureCount[256] = {};

    fm::CoreSet cores;                        // render thread
    fm::Lfo lfo;                              // render thread
    int32_t lfovalue = 1 << 23, lfodelay = 0; // render thread: this block's LFO output and delay ramp

    // ---- State the editor and the files read (main thread unless noted).
    zoma::Relaxed<int32_t> currentProgram{0};
    std::atomic<bool> checkRetuning{false}; // set by the editor; the engine retunes sounding notes
    bool normalizeDxVelocity = false;
    zoma::Relaxed<uint32_t> engineType{1}; // 1 Mark I, 0 hi-res
    int32_t currentOP = 0;                 // operator 0..5 or 6 (pitch envelope) shown in the editor
    fm::Controllers controllers;           // written with relaxed stores; voices take snapshots
    zoma::Relaxed<bool> sustain{false};
    fm::Cartridge currentCart;
    char cartridgeName[256] = {};
    char programName[16] = {};
    char tempName[16] = {};
    uint8_t data[fm::kRecordBytes] = {};      // the played record, as the main thread edits it
    uint8_t orig_data[fm::kRecordBytes] = {}; // the programmed record
    char sValueText[64] = {};
    float attackModifier = 0.5f, decayModifier = 0.5f, sustainModifier = 0.5f, levelModifier = 0.5f,
          velocityModifier = 0.5f, modsensModifierC = 0.5f, modsensModifierM = 0.5f;
    int lastParameter = 0;
    float m_sampleRate = 44100.0f;

    // Main thread: hands the current `data` to the render thread.
    void publish() noexcept;

private:
    void bump(zoma::Relaxed<uint32_t>& counter) noexcept { counter = counter.load() + 1; }
    void resetLfo() noexcept { bump(requests.lfoReset); }
    void silenceAll() noexcept { bump(requests.silence); }
    void setOperatorParam(int op, int j, float x) noexcept;
    float getOperatorParam(int op, int j) const noexcept;
    void applyMacro(int id) noexcept;
    void setName(char* field, std::size_t size, const char* from, std::size_t n) noexcept;

    // The three-slot hand-over of the played record.
    static constexpr uint8_t kFresh = 4;
    uint8_t slots_[3][fm::kRecordBytes] = {};
    std::atomic<uint8_t> middle_{1};
    uint8_t back_ = 0, front_ = 2;

    // Render thread.
    uint32_t lfoResetSeen_ = 0;
    zoma::Relaxed<int32_t> lfoUnit_{0};
};
