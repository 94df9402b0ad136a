/*
 * Keeps two parallel tables indexed by channel and controller, one of parameter ids and one of
 * widgets, so a binding read from disk can exist before its widget does. Loading fills only the
 * ids, and setControllerObject attaches widgets later by matching them. The MIDI thread either
 * completes an armed binding or forwards the value to the attached widget, always between
 * enterReader and leaveReader. Main-thread calls that detach a widget clear the pointer first and
 * then wait for readers. File writing stays on the main thread, requested through m_bSavePending.
 */
#include "engine/MIDILearn.h"

#include <thread>

#include "engine/CEngine.h"
#include "core/CUFile.h"
#include "platform/Log.h"
#include "platform/Paths.h"

MIDILearn::MIDILearn(CEngine* engine) : m_pEngine(engine) {
    for (int c = 0; c < kChannels; ++c) {
        for (int n = 0; n < kControllers; ++n) {
            // The atomic arrays have no initialisers in the class, and loading overwrites only the
            // entries found in the file, so every entry needs a value first. Relaxed order is
            // enough because no other thread knows this object yet.
            controlledObject[c][n].store(nullptr, std::memory_order_relaxed);
            controlledParameter[c][n].store(-1, std::memory_order_relaxed);
        }
    }
    loadState();
}

MIDILearn::~MIDILearn() {
    // Saving is idempotent (every binding is written), so an unchanged table is not rewritten.
    if (m_bDirty || m_bSavePending.load(std::memory_order_acquire)) saveState();
}

std::filesystem::path MIDILearn::filePath() {
    return zoma::containerPath() / kFileName;
}

void MIDILearn::loadState() {
    const std::filesystem::path path = filePath();
    const long size = CUFile::getfilesize(path.c_str());
    if (size <= 0) return;
    if (size > kMaxFileBytes) {
        zoma::zlog("MIDI learn: %s is too large (%ld bytes); not loaded", path.c_str(), size);
        return;
    }
    CUFile stream;
    if (!stream.open4read(path.c_str())) return;
    loadFrom(&stream);
    stream.close();
    m_bDirty = false;
}

bool MIDILearn::saveState() {
    // Cleared before the table is read: a binding made while the file is being written sets the
    // flag again and so gets a save of its own.
    m_bSavePending.store(false, std::memory_order_release);
    const std::filesystem::path path = filePath();
    if (!zoma::ensureDirectory(path.parent_path())) return false;
    CUFile stream;
    if (!stream.open4write(path.c_str())) return false;
    saveIn(&stream);
    if (!stream.close()) {
        zoma::zlog("MIDI learn: cannot write %s", path.c_str());
        return false;
    }
    m_bDirty = false;
    return true;
}

bool MIDILearn::loadFrom(CUFile* stream) {
    if (stream == nullptr) return false;
    for (const char* tag : {"MIDI", "CTRL"}) {
        stream->readItem();
        if (!stream->isItem(tag)) return false;
        stream->takeItem();
    }
    if (stream->readInt() != kFileVersion || stream->hasError()) return false;

    // Ends at the first tag other than ITEM or at the end of the data. Items read up to there stay
    // in the table, and entries the stream doesn't name keep their values.
    while (stream->readItem() && stream->isItem("ITEM")) {
        stream->takeItem();
        const unsigned channel = stream->readWord();
        const unsigned controller = stream->readWord();
        const int32_t parameter = stream->readInt();
        if (stream->hasError()) break; // a cut item is not a binding
        // Both numbers are unsigned, so the upper bounds are the whole range check; an item
        // outside the table is skipped and reading goes on.
        if (channel < kChannels && controller < kControllers)
            controlledParameter[channel][controller].store(parameter, std::memory_order_release);
    }
    return true;
}

void MIDILearn::saveIn(CUFile* stream) {
    stream->writeItem("MIDI");
    stream->writeItem("CTRL");
    stream->writeInt(kFileVersion);
    // Every bound entry is kept, also while its widget is not on screen: bindings loaded at start
    // must survive a save made before (or after) their widgets exist.
    for (int c = 0; c < kChannels; ++c) {
        for (int n = 0; n < kControllers; ++n) {
            const int32_t parameter = controlledParameter[c][n].load(std::memory_order_acquire);
            // Only -1 means unbound, so parameter 0 is written like any other. A full table has 16
            // * 128 = 2048 items of 12 bytes, which with the 12-byte header makes 24588 bytes.
            if (parameter == -1) continue;
            stream->writeItem("ITEM");
            stream->writeWord(static_cast<unsigned>(c));
            stream->writeWord(static_cast<unsigned>(n));
            stream->writeInt(parameter);
        }
    }
}

void MIDILearn::learnControllerForObject(MIDILearnTarget* widget, int parameter) {
    removeControllerForObject(widget);
    // setValue reads these three in the opposite order: mode, widget, parameter. Publishing the
    // widget with release after the parameter guarantees that the thread claiming the widget sees
    // the parameter that belongs to it.
    learningParameter.store(parameter, std::memory_order_relaxed);
    learningObject.store(widget, std::memory_order_release);
    inLearningMode.store(true, std::memory_order_release);
    saveState();
    if (m_pEngine != nullptr) m_pEngine->updateView();
}

void MIDILearn::removeControllerForObject(MIDILearnTarget* widget) {
    bool changed = false;
    for (int c = 0; c < kChannels; ++c) {
        for (int n = 0; n < kControllers; ++n) {
            if (controlledObject[c][n].load(std::memory_order_acquire) != widget) continue;
            controlledObject[c][n].store(nullptr, std::memory_order_release);
            controlledParameter[c][n].store(-1, std::memory_order_release);
            changed = true;
        }
    }
    if (changed) {
        m_bDirty = true;
        waitForReaders();
    }
}

// Channel 2, controller 7 gives 2 * 128 + 7 = 263; dividing by 128 returns the channel and the
// remainder is the controller.
int MIDILearn::getMIDIControllerForObject(const MIDILearnTarget* widget) const {
    if (widget == nullptr) return -1;
    for (int c = 0; c < kChannels; ++c)
        for (int n = 0; n < kControllers; ++n)
            if (controlledObject[c][n].load(std::memory_order_acquire) == widget) return c * kControllers + n;
    return -1;
}

void MIDILearn::setControllerObject(MIDILearnTarget* widget, int parameter) {
    for (int c = 0; c < kChannels; ++c)
        for (int n = 0; n < kControllers; ++n)
            if (controlledParameter[c][n].load(std::memory_order_acquire) == parameter)
                controlledObject[c][n].store(widget, std::memory_order_release);
}

void MIDILearn::removeControllerObject(MIDILearnTarget*, int parameter) {
    bool changed = false;
    for (int c = 0; c < kChannels; ++c) {
        for (int n = 0; n < kControllers; ++n) {
            if (controlledParameter[c][n].load(std::memory_order_acquire) != parameter) continue;
            // The exchange tells whether a widget was really attached; if none was, there is
            // nothing to wait for.
            if (controlledObject[c][n].exchange(nullptr, std::memory_order_acq_rel) != nullptr)
                changed = true;
        }
    }
    if (changed) waitForReaders();
}

void MIDILearn::forgetObject(MIDILearnTarget* widget) {
    if (widget == nullptr) return;
    MIDILearnTarget* armed = widget;
    if (learningObject.compare_exchange_strong(armed, nullptr, std::memory_order_acq_rel))
        inLearningMode.store(false, std::memory_order_release);
    for (int c = 0; c < kChannels; ++c)
        for (int n = 0; n < kControllers; ++n) {
            // A failed compare-exchange overwrites expected with the value it found, so it must be
            // set afresh for each entry.
            MIDILearnTarget* expected = widget;
            controlledObject[c][n].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        }
    waitForReaders();
}

void MIDILearn::setValue(float value, int controller, int channel) {
    if (controller < 0 || controller >= kControllers || channel < 0 || channel >= kChannels) return;
    // The section must cover both loading the pointer and calling the widget, since waitForReaders
    // relies on it to know when the widget is no longer in use.
    const unsigned slot = enterReader();
    if (inLearningMode.load(std::memory_order_acquire)) {
        // Claim the armed widget once, even when two MIDI threads race for it.
        MIDILearnTarget* widget = learningObject.exchange(nullptr, std::memory_order_acq_rel);
        // Null means another thread has already claimed the widget; this message is then handled
        // as an ordinary control change.
        if (widget != nullptr) {
            inLearningMode.store(false, std::memory_order_release);
            controlledParameter[channel][controller].store(learningParameter.load(std::memory_order_relaxed),
                                                           std::memory_order_release);
            controlledObject[channel][controller].store(widget, std::memory_order_release);
            if (m_pEngine != nullptr) m_pEngine->m_bMIDIControllerReceived = true;
            m_bSavePending.store(true, std::memory_order_release);
            leaveReader(slot);
            return; // the value of the learning message is not applied
        }
    }
    if (MIDILearnTarget* widget = controlledObject[channel][controller].load(std::memory_order_acquire)) {
        widget->setValueFromMIDI(value);
        if (m_pEngine != nullptr) m_pEngine->m_bMIDIControllerReceived = true;
    }
    leaveReader(slot);
}

void MIDILearn::serviceMainThread() {
    if (m_bSavePending.load(std::memory_order_acquire)) saveState();
}

int32_t MIDILearn::boundParameter(int channel, int controller) const {
    if (channel < 0 || channel >= kChannels || controller < 0 || controller >= kControllers) return -1;
    return controlledParameter[channel][controller].load(std::memory_order_acquire);
}

MIDILearnTarget* MIDILearn::boundObject(int channel, int controller) const {
    if (channel < 0 || channel >= kChannels || controller < 0 || controller >= kControllers) return nullptr;
    return controlledObject[channel][controller].load(std::memory_order_acquire);
}

unsigned MIDILearn::enterReader() const {
    for (;;) {
        // The lowest bit of the epoch picks the counter. It keeps alternating when the 32-bit
        // epoch wraps, because the wrap goes from an odd number to 0.
        const uint32_t epoch = m_ReaderEpoch.load(std::memory_order_seq_cst);
        const unsigned slot = epoch & 1u;
        m_Readers[slot].fetch_add(1, std::memory_order_seq_cst);
        // A writer that flipped the epoch meanwhile may already have seen this counter empty:
        // go to the new counter instead.
        if (m_ReaderEpoch.load(std::memory_order_seq_cst) == epoch) return slot;
        m_Readers[slot].fetch_sub(1, std::memory_order_seq_cst);
    }
}

void MIDILearn::leaveReader(unsigned slot) const {
    m_Readers[slot].fetch_sub(1, std::memory_order_seq_cst);
}

// Never call this inside a reader section: the caller's own count would stay above zero and the
// loop would spin forever. That rules out detaching a widget from within setValueFromMIDI.
void MIDILearn::waitForReaders() {
    // Two flips: readers of either counter that started before this call have left afterwards.
    for (int flip = 0; flip < 2; ++flip) {
        // fetch_add returns the old epoch, so the wait is on the counter new readers have just
        // stopped using. From epoch 6 the first pass drains counter 0 and the second, at 7, drains
        // counter 1, leaving the epoch at 8.
        const uint32_t epoch = m_ReaderEpoch.fetch_add(1, std::memory_order_seq_cst);
        while (m_Readers[epoch & 1u].load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
}
