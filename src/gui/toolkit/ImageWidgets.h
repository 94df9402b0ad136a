#pragma once

// Widgets drawn from images by name: the image slider (a handle that sits where the value is),
// the image radio button of a selection item, and the plus/minus number field. No page of the
// editor places them; they are kept for pages that want an image look.

#include "gui/toolkit/Learnable.h"

#include <string>

// A vertical slider whose handle image follows the finger: the value is the finger's height on the
// travel. Learnable like the fader, with the fader's MIDI-edit overlay and edit messages.
class ViewSlider final : public LearnableView {
public:
    // The frame is 10 points taller than the given rect and the travel 9 points shorter than its
    // height: the 19 points between them are the handle's room at both ends.
    static constexpr float kTaller = 10.0f, kTravelShorter = 9.0f;
    // Ids from here on show strokes between the middle of the travel and the value.
    static constexpr int kFirstStrokedId = 2500;
    // Only ids below this take a channel.
    static constexpr int kChannelIdLimit = 0x300000;
    static constexpr int kChannelShift = 20;

    // bevel: the handle's image name, null for "bevel_knob".
    ViewSlider(int id, const char* bevel, juce::Rectangle<float> rect);
    ~ViewSlider() override;

    int learnParameter() const override { return processIndex(m_iParameter); }
    int parameter() const { return m_iParameter; }
    // Puts the channel into bits 20 and up of the id it was made with (ids below 0x300000).
    void setChannel(int channel);

    float travel() const { return m_fTravel; }
    float travelTop() const { return (height() - m_fTravel) / 2.0f; }
    // The value at a height in the slider, and the handle's frame at a value.
    float valueAt(float y) const;
    juce::Rectangle<float> handleFrame(float value) const;
    bool inDragging() override { return inTouch; }

    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesMoved(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesCancelled(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;

private:
    void follow(juce::Point<float> p, int state);
    void report(int eventType);
    int m_iBaseParameter, m_iParameter;
    std::string m_Bevel;
    juce::Image bevel;
    float m_fTravel;
    bool inTouch = false;
};

// Shows its on image while the parameter's selection item is its associated value; a touch
// selects that item.
class ViewRButton final : public RootView {
public:
    ViewRButton(int id, int value, const char* imgOn, const char* imgOff, juce::Point<float> at);
    bool isOn();
    int associatedValue() const { return m_iValue; }
    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;

private:
    int m_iParameter, m_iValue;
    juce::Image buttonImageOn, buttonImageOff;
};

// A whole number 1..99: a touch on the left half arms minus, on the right half plus, and the
// release steps the parameter by one.
class ViewIField final : public RootView {
public:
    static constexpr int kMin = 1, kMax = 99;
    enum class Armed { None, Minus, Plus };

    ViewIField(int id, const char* imgPlusOn, const char* imgMinusOn, const char* imgOff,
               juce::Point<float> at);
    Armed armed() const { return m_Armed; }
    // The parameter's whole value as the field shows it.
    int number();
    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesCancelled(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;

private:
    int m_iParameter;
    juce::Image imagePlus, imageMinus, imageOff;
    Armed m_Armed = Armed::None;
};
