/*
 * Keeps a list of the live learnable widgets and turns values that arrive by MIDI into redraws.
 * The constructor adds a widget and starts the poller; setValueFromMIDI raises its flag; a poll
 * tick takes the raised flags down, repaints those widgets and books the next tick while the list
 * is not empty. Registration with MIDI learn waits for an engine, and the destructor undoes both
 * the list entry and the registration.
 */
#include "gui/toolkit/Learnable.h"

#include "engine/CEngine.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<LearnableView*>& learnables() {
    // Built on first use, so a widget constructed during static initialisation already finds the
    // list.
    static std::vector<LearnableView*> list;
    return list;
}
// The poller's own owner key for its delayed calls.
int g_pollerKey = 0;
bool g_pollerRunning = false;

void pollTick() {
    LearnableView::redrawFlaggedViews();
    // With no widget left the chain of ticks ends; clearing the flag lets the next constructor
    // start it again.
    if (learnables().empty()) {
        g_pollerRunning = false;
        return;
    }
    zoma::gui::DelayedCalls::schedule(&g_pollerKey, LearnableView::kRedrawPollPeriod, pollTick);
}

void startPoller() {
    if (g_pollerRunning) return;
    g_pollerRunning = true;
    zoma::gui::DelayedCalls::schedule(&g_pollerKey, LearnableView::kRedrawPollPeriod, pollTick);
}
} // namespace

LearnableView::LearnableView() {
    learnables().push_back(this);
    startPoller();
}

LearnableView::LearnableView(juce::Rectangle<float> frame) : LearnableView() {
    setFrame(frame);
}

LearnableView::~LearnableView() {
    auto& list = learnables();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // After this no MIDI thread calls the widget any more (MIDI learn waits for them).
    if (m_pRegisteredWith != nullptr && m_pRegisteredWith->midiLearn)
        m_pRegisteredWith->midiLearn->forgetObject(this);
    else if (MIDILearn* ml = learn())
        ml->forgetObject(this);
}

void LearnableView::setValueFromMIDI(float value) {
    if (CEngine* e = m_pEngine) e->setValue(learnParameter(), value, false);
    m_bNeedsRedraw.store(true, std::memory_order_release);
}

int LearnableView::redrawFlaggedViews() {
    int n = 0;
    // exchange reads and clears in one step, so a value that arrives during the repaint raises the
    // flag for the next tick.
    for (LearnableView* v : learnables())
        if (v->m_bNeedsRedraw.exchange(false, std::memory_order_acq_rel)) {
            v->repaint();
            ++n;
        }
    return n;
}

MIDILearn* LearnableView::learn() const {
    return m_pEngine != nullptr ? m_pEngine->midiLearn.get() : nullptr;
}

void LearnableView::registerWithLearn() {
    if (!initMIDILearn || m_pEngine == nullptr) return;
    // Cleared before MIDI learn is looked up, so an engine without it gets no second try from
    // here.
    initMIDILearn = false;
    if (MIDILearn* ml = learn()) {
        ml->setControllerObject(this, learnParameter());
        m_pRegisteredWith = m_pEngine;
    }
}

void LearnableView::startLearning() {
    if (MIDILearn* ml = learn()) ml->learnControllerForObject(this, learnParameter());
    repaint();
}

bool LearnableView::isLearningObject() const {
    MIDILearn* ml = learn();
    return ml != nullptr && ml->getLearningObject() == static_cast<const MIDILearnTarget*>(this);
}

int LearnableView::controllerCode() const {
    MIDILearn* ml = learn();
    return ml != nullptr ? ml->getMIDIControllerForObject(this) : -1;
}

void LearnableView::reregister(int oldId) {
    if (MIDILearn* ml = learn()) {
        ml->removeControllerObject(this, oldId);
        ml->setControllerObject(this, learnParameter());
        initMIDILearn = false;
        m_pRegisteredWith = m_pEngine;
    }
}
