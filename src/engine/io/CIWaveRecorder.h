#pragma once

// The recorder held by the engine: the render thread copies every finished block into a ring, the
// main thread drains the ring into a WAV file (libsndfile). A recording runs until it is stopped
// or over a window of bars on the master clock, which starts at the first key or at the clock's
// start. It is written under a temporary name in a private per-process folder and moved into the
// container's "recordings" folder when the user names it.
//
// Threads: putSamples on the render thread (copies, clamps and counts; never blocks, never
// allocates); triggerStart on any thread; everything else on the main thread. The ring is a
// single-producer single-consumer ring: a block that does not fit is dropped whole and counted,
// so a stalled main thread costs a gap, never a torn or shifted file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/Relaxed.h"
#include "platform/SpscRing.h"

struct sf_private_tag;

// Sample width of recordings: 24-bit PCM above 16, else 16-bit. Main thread.
extern int BITDEPTH;

class CIWaveRecorder {
public:
    static constexpr int kRingFloats = 131072; // 65536 interleaved stereo frames
    static constexpr const char* kDefaultName = "_record";

    // Main thread.
    CIWaveRecorder();
    virtual ~CIWaveRecorder();
    CIWaveRecorder(const CIWaveRecorder&) = delete;
    CIWaveRecorder& operator=(const CIWaveRecorder&) = delete;

    // Main thread. Opens "<name>.wav" (name empty: "_record") in the private temporary folder,
    // replacing an older file of that name; on success the counters restart.
    bool open(const std::string& name);
    // Main thread. Arms a recording: length < 0 records from the next block until stopped;
    // length n >= 0 records n bars of four quarter notes from the first trigger.
    void autoRecord(const std::string& name, int length);
    // Render thread, once per engine block, with the master clock position in quarter notes.
    // `trigger` starts an armed window at once (as does an earlier triggerStart()).
    void putSamples(float* left, float* right, unsigned int frames, double position, bool trigger);
    // Any thread (note entry, MIDI start, Link start): starts an armed window at the next block.
    // A trigger that arrives while nothing waits for one is forgotten at the next block.
    void triggerStart() { m_bTriggerPending.store(true, std::memory_order_release); }
    // Main thread, from a timer: writes what the ring holds to the open file.
    void writeSamples();
    // Main thread. Ends recording and arming; true when a file was closed.
    bool stop();
    // Main thread. Moves the temporary "_record.wav" to "recordings/<name>.wav" in the
    // container. Fails (logging "Error: ...") when the name is not a plain file name, when a
    // recording of that name exists or when the move fails; the temporary file then stays.
    bool autoRename(const std::string& name);
    // Main thread. Whether "recordings/<name>.wav" exists in the container.
    bool recordingExists(const std::string& name) const;
    // Main thread. "waits for key\ntouch or sequence start" while armed, "00:00" when idle, else
    // the elapsed time as minutes:seconds:tenths within the hour.
    std::string getTimeText() const;
    const char* statusText() const; // the same text, valid until the next call

    // Main thread. A name that stays inside "recordings": not empty, no path separator, not
    // "." or "..", no NUL, at most 200 bytes.
    static bool isValidName(const std::string& name);
    // Main thread. The private folder of this process (created on first use) and the file of a name.
    std::filesystem::path temporaryFolder();
    std::filesystem::path temporaryFile(const std::string& name);
    // Main thread. Final path of a recording name ("recordings/<name>.wav" in the container).
    static std::filesystem::path recordingPath(const std::string& name);

    // Any thread: frames dropped because the ring was full (the main thread stalled).
    uint64_t overrunFrames() const { return m_OverrunFrames.load(std::memory_order_relaxed); }

    // Flags the engine and the interface read.
    zoma::Relaxed<uint64_t> m_TotalSamples = 0; // frames put into the ring since open
    uint64_t m_Startframe = 0;
    sf_private_tag* m_sf = nullptr;
    zoma::Relaxed<bool> m_bRecording = false;
    zoma::Relaxed<bool> m_bActive = false;
    zoma::Relaxed<bool> m_bOpenForWrite = false;
    zoma::Relaxed<bool> m_bPause = false;
    zoma::Relaxed<double> autoStartPos = 0.0;
    zoma::Relaxed<double> autoEndPos = 0.0;
    zoma::Relaxed<bool> autoFinished = false;
    zoma::Relaxed<uint64_t> m_iFramesSeen = 0; // frames handed over while recording, dropped or not

private:
    void discardRing();
    void closeFile();

    zoma::SpscRing<float, kRingFloats> m_Ring;
    std::atomic<bool> m_bTriggerPending{false};
    std::atomic<uint64_t> m_OverrunFrames{0};
    std::filesystem::path m_TempFolder; // main thread
    float m_Scratch[4096] = {};         // main thread: ring to file
    mutable std::string m_StatusText;   // main thread
};
