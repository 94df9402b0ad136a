#pragma once

// MIDI learn: binds MIDI control changes to on-screen widgets. For each of 16 channels and 128
// controllers the table keeps the parameter id a controller drives and the widget that shows that
// parameter. A widget in MIDI-edit mode arms learning; the next control change is bound to it.
// Afterwards every control change of a bound (channel, controller) goes to its widget, which sets
// the engine parameter itself. The table is kept in the file "midictrl" in the container root.
//
// Threads: setValue runs on the MIDI thread that delivered the message (the render thread in the
// plugin); everything else on the main thread. The MIDI thread reaches widgets only inside a
// reader section; a main-thread call that takes a widget out of the table returns only after
// every MIDI thread has left the sections that could still see it, so a widget may be destroyed
// as soon as forgetObject (or a remove call) returns.

#include <atomic>
#include <cstdint>
#include <filesystem>

class CEngine;
class CUFile;

// What MIDI learn needs of a widget. Widgets implement it and register themselves.
class MIDILearnTarget {
public:
    virtual ~MIDILearnTarget() = default;
    // MIDI thread (render thread in the plugin): value 0..1. Writes the engine at once and queues
    // the widget's redraw on the main thread; never touches the view hierarchy here.
    virtual void setValueFromMIDI(float value) = 0;
};

class MIDILearn {
public:
    static constexpr int kChannels = 16;
    static constexpr int kControllers = 128;
    static constexpr int kFileVersion = 100;
    static constexpr long kMaxFileBytes = 1 << 20; // far above the 24588 bytes of a full table
    static constexpr const char* kFileName = "midictrl";

    // Main thread: clears every entry and loads "midictrl".
    explicit MIDILearn(CEngine* engine);
    // Main thread: saves the table when it changed since the last save.
    ~MIDILearn();
    MIDILearn(const MIDILearn&) = delete;
    MIDILearn& operator=(const MIDILearn&) = delete;

    // Main thread. Loads "midictrl" from the container root; a missing or damaged file leaves
    // the table as it was.
    void loadState();
    // Main thread. Replaces "midictrl" (temporary file and rename); false when it cannot.
    bool saveState();
    // Main thread. Reads the stream's bindings; false (nothing loaded) when the header is not
    // "MIDI", "CTRL", 100.
    bool loadFrom(CUFile* stream);
    // Main thread. Writes the header and every bound entry in channel-major order.
    void saveIn(CUFile* stream);

    // Main thread, from a widget touched in MIDI-edit mode: drops the widget's old bindings and
    // arms learning for it; the next control change (not bank select) is bound to it.
    void learnControllerForObject(MIDILearnTarget* widget, int parameter);
    // Main thread: every entry of this widget is unbound.
    void removeControllerForObject(MIDILearnTarget* widget);
    // Main thread: the armed widget, or null.
    MIDILearnTarget* getLearningObject() const { return learningObject.load(std::memory_order_acquire); }
    bool isLearning() const { return inLearningMode.load(std::memory_order_acquire); }
    // Main thread: channel * 128 + controller of the widget's first entry, -1 when none.
    int getMIDIControllerForObject(const MIDILearnTarget* widget) const;
    // Main thread, when a widget gets its engine: every entry of this parameter id gets the widget.
    void setControllerObject(MIDILearnTarget* widget, int parameter);
    // Main thread, when a widget goes or changes its parameter: every entry of this parameter id
    // loses its widget; the binding itself stays.
    void removeControllerObject(MIDILearnTarget* widget, int parameter);
    // Main thread, from a widget's destructor: no entry and no armed state refers to the widget
    // any more, and no MIDI thread is still calling it when this returns.
    void forgetObject(MIDILearnTarget* widget);

    // MIDI thread: a control change (not bank select) with value 0..1 on channel 0-15.
    void setValue(float value, int controller, int channel);

    // Main thread, from a timer: carries out the save a binding asked for.
    void serviceMainThread();

    // Main thread. Where the table is kept.
    static std::filesystem::path filePath();

    // Main or MIDI thread: the parameter bound to (channel, controller), -1 when none.
    int32_t boundParameter(int channel, int controller) const;
    MIDILearnTarget* boundObject(int channel, int controller) const;

    CEngine* m_pEngine; // not owned

private:
    // Readers (MIDI threads) enter one of two counters chosen by the epoch; a writer that flips
    // the epoch and waits for the old counter to empty knows that no reader started before the
    // flip is still running.
    unsigned enterReader() const;
    void leaveReader(unsigned slot) const;
    void waitForReaders();

    std::atomic<bool> inLearningMode{false};
    std::atomic<MIDILearnTarget*> learningObject{nullptr};
    std::atomic<int32_t> learningParameter{-1};
    std::atomic<MIDILearnTarget*> controlledObject[kChannels][kControllers];
    std::atomic<int32_t> controlledParameter[kChannels][kControllers];

    mutable std::atomic<uint32_t> m_ReaderEpoch{0};
    mutable std::atomic<uint32_t> m_Readers[2] = {0, 0};
    std::atomic<bool> m_bSavePending{false}; // set by the MIDI thread after a binding
    bool m_bDirty = false;                   // main thread: changed since the last save or load
};
