#pragma once

// What every MIDI-learnable widget shares: registration with the engine's MIDI learn on its first
// redraw, a clean exit from it when the widget goes, and the value a learned controller brings.
// A controller arrives on the MIDI thread (the render thread in the plugin), which must not
// allocate or touch views: it writes the engine and raises the widget's atomic "needs redraw"
// flag; a main-thread poller redraws flagged widgets every 0.05 s.

#include "engine/MIDILearn.h"
#include "gui/toolkit/RootView.h"

#include <atomic>

class LearnableView : public RootView, public MIDILearnTarget {
public:
    static constexpr double kRedrawPollPeriod = 0.05;

    LearnableView();
    explicit LearnableView(juce::Rectangle<float> frame);
    ~LearnableView() override;

    // MIDI thread: writes the engine and flags the redraw.
    void setValueFromMIDI(float value) override;
    // The id a controller writes (translated for panel knobs).
    virtual int learnParameter() const = 0;

    // Main thread: redraws every flagged widget now (the poller's tick; pages may call it too).
    static int redrawFlaggedViews();
    bool needsRedrawFlag() const { return m_bNeedsRedraw.load(std::memory_order_acquire); }

protected:
    MIDILearn* learn() const;
    // First redraw with an engine: binds loaded from the file move this widget from now on.
    void registerWithLearn();
    // Touch-down in MIDI-edit mode: arm learning for this widget.
    void startLearning();
    bool isLearningObject() const;
    int controllerCode() const; // channel * 128 + controller of the first binding, -1 when none
    // Moves the registration to a new id (a widget whose parameter changes).
    void reregister(int oldId);

    bool initMIDILearn = true;

private:
    std::atomic<bool> m_bNeedsRedraw{false};
    CEngine* m_pRegisteredWith = nullptr;
};
