#pragma once

// The rotary knobs: `GUIKnob` of the module panels (ids translated for the FM operators) and
// `ViewKnob` of the arpeggiator and effects pages. Both keep only a parameter id, read value, label
// and text from the engine at every redraw, write it on a vertical drag (slow drags fine, fast
// drags coarse), reset it on a double tap and report each gesture up the view tree.

#include "gui/toolkit/Learnable.h"

class KnobBase : public LearnableView {
public:
    static constexpr float kHiResSlide = 3000.0f;

    int parameter() const { return m_iParameter; }
    // The id the engine is asked with (translated for panel knobs).
    virtual int engineId() const { return m_iParameter; }
    int learnParameter() const override { return engineId(); }

    void reFrame2MidPoint(juce::Point<float> mid, double r);
    void setHiRes(bool on);
    void setRealtime(bool on);
    bool isRealtimeOn() const { return isRealtime; }
    double radiusValue() const { return radius; }
    juce::Point<float> midPoint() const { return mid_point; }
    float slideSize() const { return slidesize; }
    float shownValue() const { return lastShownValue; }
    bool inDragging() override { return inTouch; }

    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesMoved(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesCancelled(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;

protected:
    KnobBase(int id, bool bipolarMode, double extent, float slide);
    virtual bool isPanelKnob() const = 0;
    void loopDisplay();
    void report(int eventType, float value);
    float value() const;

    int m_iParameter;
    bool bipolar;
    double radius = 0.0;
    juce::Point<float> mid_point;
    juce::Rectangle<float> knob_frame;
    double _EXTENT;
    float slidesize;
    bool isHiRes = false, isRealtime = false;
    float startvalue = 0.0f;
    juce::Point<float> lastLocation, startLocation, translatedPoint, velocityPoint;
    double lastTouchtime = 0.0;
    float velocity = 0.0f;
    bool inTouch = false, firstMove = false;
    float lastShownValue = 0.0f;
};

class GUIKnob final : public KnobBase {
public:
    static constexpr float kSlide = 600.0f;
    GUIKnob(int id, juce::Rectangle<float> frame, bool bipolarMode);
    int engineId() const override;

protected:
    bool isPanelKnob() const override { return true; }
};

class ViewKnob final : public KnobBase {
public:
    static constexpr float kSlide = 300.0f;
    static constexpr double kExtent = 4.0;
    ViewKnob(int id, juce::Point<float> mid, double r, bool bipolarMode);

protected:
    bool isPanelKnob() const override { return false; }
};
