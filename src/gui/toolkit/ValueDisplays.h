#pragma once

// Small views no page places: a parameter's value text, the custom-wave display's stand-in that
// passes its redraws to a harmonics editor, and the application's CPU readout.

#include "gui/toolkit/Displays.h"

#include <string>

// The value text of a parameter, centred at the top.
class ViewPText final : public RootView {
public:
    ViewPText(int id, float textSize, juce::Rectangle<float> frame);
    void draw(zoma::gui::DrawContext& g) override;

private:
    int m_iParameter;
    float m_fTextSize;
};

// Draws nothing itself: a redraw with an engine redraws its wave editor, when it has one. The
// editor is watched, not owned: once it is gone the redraw reaches nothing.
class CustomOsc final : public RootView {
public:
    CustomOsc(juce::Rectangle<float> frame, int parameter);
    void setEditorView(zoma::gui::View* editor) { m_WTEditorView = editor; }
    zoma::gui::View* editorView() const { return m_WTEditorView.getComponent(); }
    // The redraw: this view and, with an engine, its editor.
    void redraw();

private:
    juce::Component::SafePointer<zoma::gui::View> m_WTEditorView;
};

// What the engine's owner answers for the CPU readout. The application's controller does not
// measure it and answers "-.-", as an owner without this interface does.
class CPULoadReporter {
public:
    virtual ~CPULoadReporter() = default;
    virtual std::string GetCPULoad() = 0;
};

// The application's CPU readout: every 0.1 s the owner's load text, while in a window.
class ViewCPUWindow final : public PollingView {
public:
    static constexpr double kPeriod = 0.1;
    static constexpr const char* kNoLoad = "-.-";
    explicit ViewCPUWindow(juce::Rectangle<float> frame);
    std::string loadText() const;
    void draw(zoma::gui::DrawContext& g) override;
};
