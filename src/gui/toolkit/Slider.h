#pragma once

// `GUISlider`, the vertical fader of the module panels: a slot, a value bar that grows from the
// middle of the travel, tick marks and, when asked, its label. A drag changes the value slowly at
// low speed and faster with speed; a double tap resets it.

#include "gui/toolkit/Learnable.h"

class GUISlider final : public LearnableView {
public:
    GUISlider(int id, juce::Rectangle<float> frame);
    ~GUISlider() override;

    int learnParameter() const override { return processIndex(m_iParameter); }
    void setParameter(int id);
    int parameter() const { return m_iParameter; }
    bool showLabel = false;
    bool inDragging() override { return inTouch; }
    juce::Rectangle<float> activeRect() const { return sliderActive; }
    float bevel() const { return bevelSize; }

    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesMoved(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesCancelled(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;

private:
    void report(int eventType);
    int m_iParameter;
    float bevelSize;
    juce::Rectangle<float> sliderBack, sliderActive;
    float slidesize;
    float startvalue = 0.0f, startpos = 0.0f;
    juce::Point<float> startLocation, lastLocation, velocityPoint;
    double lastTouchtime = 0.0;
    float velocity = 0.0f;
    bool inTouch = false, firstMove = false;
};
