#pragma once

// Small views that show engine state without editing it: the level meter and the voice and load
// readout of the menu bar, the edit popup, the preset name, and the panel ornaments. Views with a
// redraw timer run it only while they are in a window: taken out of it, they stop polling (so a
// view kept elsewhere never reads an engine that may be gone).

#include "gui/toolkit/RootView.h"

#include <string>

// A view whose timer runs only while it is in a window (a view host).
class PollingView : public RootView {
public:
    bool isPolling() const { return m_bPolling; }
    void parentHierarchyChanged() override;

protected:
    PollingView(double firstDelay, double period) : m_First(firstDelay), m_Period(period) {}
    virtual void tick() { repaint(); }

private:
    void schedule(double delay);
    double m_First, m_Period;
    bool m_bPolling = false;
};

class LevelMeter final : public PollingView {
public:
    static constexpr double kFirstTick = 0.2, kPeriod = 1.0 / 60.0;
    LevelMeter(juce::Rectangle<float> rect, unsigned short left, unsigned short right);
    // Level in dB of a peak (below 0.0001: -100).
    static float levelOf(float peak);
    // Bar length as a share of the width.
    static float lengthOf(float dB);
    static zoma::gui::Rgba leftColour(float dB);
    static zoma::gui::Rgba rightColour(float dB);
    void draw(zoma::gui::DrawContext& g) override;

private:
    unsigned short peakID_L, peakID_R;
};

class InfoView final : public PollingView {
public:
    static constexpr double kFirstTick = 0.2, kPeriod = 0.5;
    explicit InfoView(juce::Rectangle<float> rect);
    // The readout's text and whether it is red.
    static std::string textFor(int voices, float load);
    int soundingVoices() const;
    void draw(zoma::gui::DrawContext& g) override;
};

class ViewEditWindow final : public RootView {
public:
    static constexpr double kHideDelay = 2.0;
    static constexpr size_t kMaxTextBytes = 99;
    explicit ViewEditWindow(juce::Rectangle<float> rect);
    void updateParameter(int id, int state);
    void hideWindow() { setHidden(true); }
    // The popup's text: "label:  value", cut to at most 99 bytes without splitting a character.
    std::string text() const;
    static std::string cutUtf8(const std::string& text, size_t maxBytes);
    void draw(zoma::gui::DrawContext& g) override;

private:
    int m_iParameter = 0;
    zoma::gui::DelayedCalls::Id m_Hide = 0;
};

class ViewPresetName final : public RootView {
public:
    explicit ViewPresetName(juce::Rectangle<float> rect);
    void draw(zoma::gui::DrawContext& g) override;
};

class GUILine final : public RootView {
public:
    explicit GUILine(juce::Rectangle<float> rect);
    void draw(zoma::gui::DrawContext& g) override;
    bool m_bHorizontal = false;
};

class GUIShadow final : public RootView {
public:
    GUIShadow();
    void draw(zoma::gui::DrawContext& g) override;
};

class ArpMark final : public RootView {
public:
    explicit ArpMark(juce::Rectangle<float> rect);
    void draw(zoma::gui::DrawContext& g) override;
};

class LoopMark final : public RootView {
public:
    explicit LoopMark(juce::Rectangle<float> rect);
    void setState(bool on);
    void draw(zoma::gui::DrawContext& g) override;

private:
    bool m_bState = false;
};
