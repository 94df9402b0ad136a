#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/CIModule.h"
#include "core/ParamId.h"
#include "core/Relaxed.h"

class CUFile;
namespace zoma::params {
struct ParamRow;
}

// What a unit declares about itself once: where its rows are, its stored item, and the few of
// its values that setDefault leaves alone.
struct EffectUnitLayout {
    uint32_t unit;          // unit number: the unit's rows are the chain table's rows of this unit
    const char* tag;        // the unit's item inside the chain's item
    int legacyCount;        // raw values in an item of version 0 (the older, shorter form)
    int reserved;           // floats stored after the raw values, written as 0
    uint32_t keptOnDefault; // bit i set: setDefault leaves index i as it is
};

// What every unit of an effect chain shares: one lifecycle (prepare, reset, a block at a time),
// parameters that follow the unit's rows of the chain's table (bounds, defaults, labels, texts,
// menus), the stored item (the tag, then the raw values in row order), and the soft switch that
// fades a unit in and out.
//
// Ownership: the render thread is the only writer of a unit's run-time state (delay lines,
// filter memories, LFO phases, ramps, the soft-switch value). The main, MIDI and host threads
// write only settings (relaxed atomics and CParam targets) and post reset requests, which the
// render thread carries out at the start of the unit's next block. Clearing a long line is O(1):
// a line counts the samples written since its last clear and reads older positions as silence,
// so no thread ever sweeps megabytes to switch a unit on.
class CIEffectUnit : public CIModule {
public:
    // Main thread. The unit starts at the process-wide rate.
    explicit CIEffectUnit(const EffectUnitLayout& layout);

    // Main thread, after the sample rate changed: the only place a unit is told the rate after
    // construction. Every design that depends on it (filters, line lengths, LFO steps, times) is
    // made again from the stored values; the render thread takes the designs over at its next
    // block. Storage is fixed members sized for the highest rate offered (96000 Hz), so nothing
    // is allocated here or anywhere else.
    void prepare(float rate);
    // Any thread.
    float rate() const { return m_fRate; }
    // Any parameter thread: the run-time state (lines, filter memories, ramps) is cleared by the
    // render thread before its next block; the settings stay.
    void reset();

    // Main, MIDI and host threads: a value for the row of the id's index, bounded by the row
    // (non-finite values become the row's default, the rest is held to its range, selections
    // to whole items) and stored raw before the unit applies it. Ids without a row answer 0.
    int setValue(int id, float value) override;
    // Any thread: the raw value stored for the index.
    float getValue(int id) override { return iparam[zoma::paramIndex(id)]; }
    // Main thread: the text in the unit's own buffer.
    const char* getValueText(int id) override;
    // Any thread: the text written into out (size bytes, always terminated).
    void getValueText(int id, char* out, std::size_t size);
    // Any thread.
    const char* getLabelText(int id) override;
    int getMenu(int id) const;
    // Main, MIDI and host threads: the row's default, unless the unit keeps that index.
    void setDefault(int id) override;

    // Any thread: the unit's row of the id's index, or null.
    const zoma::params::ParamRow* rowOf(int id) const;
    // Any thread: the number of rows, one for each index from 0 on.
    int rowCount() const { return m_RowCount; }
    const EffectUnitLayout& layout() const { return m_Layout; }

    // Main thread: the unit's item, its tag followed by its raw values in row order.
    int save(CUFile* stream) override;
    // Main thread: reads the unit's item (version 0: the older, shorter form). Returns 0, having
    // read nothing, when the next item is another one.
    int load(CUFile* stream, int version);
    // Main thread: the current form.
    int load(CUFile* stream) override;
    // Any version but 0 reads the current form.
    static constexpr int kCurrentVersion = 1;
    // Every soft-switched unit has its on/off at index 0.
    static constexpr int kSwitchIndex = 0;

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
    // Any parameter thread: what a bounded value v of the index does to the unit (its raw value
    // is stored already; a unit may store another, such as exactly 0 or 1 for a switch).
    virtual void apply(int index, float v) = 0;
    // Main thread: the unit's part of prepare (the rate is set already).
    virtual void onPrepare() {}
    // Any parameter thread: the unit's part of reset that is made before the request is posted.
    virtual void onReset() {}
    // Render thread: clears the run-time state (carries out a reset).
    virtual void clearRuntime() {}
    // Any parameter thread: a soft-switched unit's on/off changed (before the fade turns).
    virtual void onSwitch(bool /*on*/) {}
    // Main thread: reads the raw values after the item's tag. A value that is not a number
    // reads as 0, like a value missing from a short item.
    virtual void loadValues(CUFile* stream, int version);
    // Main thread: one stored value (finite) for its index.
    virtual void loadValue(int index, float v) { setValue(index, v); }

    // Main thread: setDefault for every row, in index order.
    void setDefaults();
    // Any parameter thread: the on/off of a soft-switched unit (index kSwitchIndex), stored as
    // exactly 1 (above 0.5) or 0. A change turns the fade; with clearOnStart, a unit switched on
    // after it had faded out completely starts from cleared run-time state (one still fading out
    // just turns round).
    void applySwitch(float v, bool clearOnStart);
    // Main thread: reads the next tag and takes it when it is the unit's; false leaves the
    // stream as it was.
    bool openItem(CUFile* stream) const;
    static bool openItem(CUFile* stream, const char* tag);

    // Reset requests (bits), carried out by the render thread in takeResets().
    static constexpr uint32_t kRequestInit = 1;     // clear the run-time state unconditionally
    static constexpr uint32_t kRequestSwitchOn = 2; // clear it when the unit was fully faded out

    // Any parameter thread: direction of the fade after an on/off change.
    void setFade(bool on) { m_fFadeDelta.store(on ? 1.0f : -1.0f, std::memory_order_release); }
    // Any parameter thread.
    void post(uint32_t request) { m_Requests.fetch_or(request, std::memory_order_release); }
    // Render thread, at the start of a block: carries out the requests posted since the last call.
    void takeResets() {
        const uint32_t requests = takeRequests();
        if ((requests & kRequestInit) || ((requests & kRequestSwitchOn) && m_fSoftSwitch <= 0.0f))
            clearRuntime();
    }
    // Render thread, after each frame: one soft-switch step (in double precision).
    void stepSoftSwitch() {
        double s = m_fSoftSwitch + kSoftSwitchStep * m_fFadeDelta.load(std::memory_order_relaxed);
        s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
        m_fSoftSwitch = static_cast<float>(s);
    }

private:
    // Render thread: the requests posted since the last call.
    uint32_t takeRequests() {
        if (m_Requests.load(std::memory_order_relaxed) == 0) return 0;
        return m_Requests.exchange(0, std::memory_order_acquire);
    }

    const EffectUnitLayout& m_Layout;
    const zoma::params::ParamRow* m_Rows = nullptr; // the chain table's rows of the unit
    int m_RowCount = 0;
    zoma::Relaxed<float> m_fRate;
    std::atomic<uint32_t> m_Requests{0};
};

// The block loop of the units that work frame by frame: Unit has modtick() (once per block) and
// tick(left, right) (once per frame, in place).
template <typename Unit> class EffectUnit : public CIEffectUnit {
public:
    using CIEffectUnit::CIEffectUnit;

    // Render thread: one block of the bus in place (buffers[0] left, buffers[1] right): the
    // resets posted since the last block, the control tick, then every frame.
    void processBlock(float** buffers, unsigned frames) {
        Unit& unit = static_cast<Unit&>(*this);
        takeResets();
        unit.modtick();
        float* l = buffers[0];
        float* r = buffers[1];
        for (unsigned i = 0; i < frames; ++i) unit.tick(l[i], r[i]);
    }
};

namespace zoma::fx {

// A stored 0..1 value that an older item's conversion works on: NaN reads as 0 and the value is
// held inside 0..1, where the conversions are defined.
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
