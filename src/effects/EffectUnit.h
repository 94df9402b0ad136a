#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "core/CIModule.h"
#include "core/ParamId.h"
#include "core/Relaxed.h"

class CUFile;

// What every unit of an effect chain shares: the soft switch that fades a unit in and out, and
// the hand-over of run-time resets from the parameter threads to the render thread.
//
// Ownership: the render thread is the only writer of a unit's run-time state (delay lines,
// filter memories, LFO phases, ramps, the soft-switch value). The main, MIDI and host threads
// write only settings (relaxed atomics and CParam targets) and post reset requests, which the
// render thread carries out at the start of the unit's next block. Clearing a long line is O(1):
// a line counts the samples written since its last clear and reads older positions as silence,
// so no thread ever sweeps megabytes to switch a unit on.
class CIEffectUnit : public CIModule {
public:
    // Any thread: a unit reads back the raw value stored for the index.
    float getValue(int id) override { return iparam[zoma::paramIndex(id)]; }

    // A full fade in or out takes 1 / 0.0003 = 3334 frames (about 76 ms at 44100 Hz).
    static constexpr double kSoftSwitchStep = 0.0003;

    // Render thread: the chain runs the unit while this holds (the soft switch first, then the
    // fade direction). A unit faded out to 0 is skipped and keeps its state frozen.
    bool isRunning() const {
        return m_fSoftSwitch > 0.0f || m_fFadeDelta.load(std::memory_order_acquire) > 0.0f;
    }

    // Render thread: current soft-switch value 0..1 (tests read it between blocks).
    float m_fSoftSwitch = 0.0f;
    // Fade direction: +1 fading in or on, -1 fading out or off. Written by the parameter
    // threads, read by the render thread.
    std::atomic<float> m_fFadeDelta{-1.0f};

protected:
    // Main thread: the unit's item, its tag followed by its first `count` raw values.
    int saveParams(CUFile* stream, const char* tag, int count) const;
    // Main thread: reads the next tag and takes it when it is `tag`; false leaves the stream as it was.
    static bool openItem(CUFile* stream, const char* tag);

    // Reset requests (bits), carried out by the render thread in takeRequests().
    static constexpr uint32_t kRequestInit = 1;     // clear the run-time state unconditionally
    static constexpr uint32_t kRequestSwitchOn = 2; // clear it when the unit was fully faded out

    // Any parameter thread: direction of the fade after an on/off change.
    void setFade(bool on) { m_fFadeDelta.store(on ? 1.0f : -1.0f, std::memory_order_release); }
    // Any parameter thread.
    void post(uint32_t request) { m_Requests.fetch_or(request, std::memory_order_release); }
    // Render thread, at the start of a block: the requests posted since the last call.
    uint32_t takeRequests() {
        if (m_Requests.load(std::memory_order_relaxed) == 0) return 0;
        return m_Requests.exchange(0, std::memory_order_acquire);
    }
    // Render thread, after each frame: one soft-switch step (in double precision).
    void stepSoftSwitch() {
        double s = m_fSoftSwitch + kSoftSwitchStep * m_fFadeDelta.load(std::memory_order_relaxed);
        s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
        m_fSoftSwitch = static_cast<float>(s);
    }

private:
    std::atomic<uint32_t> m_Requests{0};
};

namespace zoma::fx {

// A 0..1 parameter value from outside (interface, host automation, a file): NaN reads as 0 and
// the value is held inside 0..1, where every law of the units is defined and stable.
inline float unitValue(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// An input sample that is not a finite number becomes silence, so that one bad sample from a
// voice cannot poison a unit's filters and lines.
inline float finiteOrZero(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// A few floats that one parameter thread designs together (filter coefficients, line settings)
// and the render thread takes over together at a block boundary: a sequence lock over atomics,
// so the reader never applies half of one design and half of another and no access is a data
// race. The reader never waits: if a write is in progress it keeps its old values and tries
// again at the next block. (Release stores and acquire loads of the values order them against
// the sequence number without standalone fences; on x86 they are plain moves.)
template <int N> class SharedFloats {
public:
    // Writer thread (one at a time).
    void publish(const float* values) {
        const uint32_t s = m_Seq.load(std::memory_order_relaxed);
        m_Seq.store(s + 1, std::memory_order_relaxed);
        for (int i = 0; i < N; ++i) m_Values[i].store(values[i], std::memory_order_release);
        m_Seq.store(s + 2, std::memory_order_release);
    }
    // Render thread: copies the values into out when a design newer than `seen` is complete;
    // returns whether it did.
    bool take(float* out, uint32_t& seen) const {
        const uint32_t s1 = m_Seq.load(std::memory_order_acquire);
        if (s1 == seen || (s1 & 1u) != 0) return false;
        float tmp[N];
        for (int i = 0; i < N; ++i) tmp[i] = m_Values[i].load(std::memory_order_acquire);
        if (m_Seq.load(std::memory_order_relaxed) != s1) return false;
        for (int i = 0; i < N; ++i) out[i] = tmp[i];
        seen = s1;
        return true;
    }

private:
    std::atomic<uint32_t> m_Seq{0};
    std::atomic<float> m_Values[N] = {};
};

// Render thread: flushes denormal floats to zero while it lives (x86 SSE), so that decaying
// feedback paths (allpasses, delay feedback, reverb tails) never fall into the slow denormal
// range; the previous mode is restored on exit.
class DenormalGuard {
public:
    DenormalGuard();
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    unsigned m_Saved = 0;
};

} // namespace zoma::fx
