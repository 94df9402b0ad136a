#pragma once

// The application window. Until the editor exists it shows a plain page with the instrument's name
// and the state of audio and MIDI.
//
// Threads: main thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace zoma::ui {

// The window's content: the editor's place.
class PlainView final : public juce::Component {
public:
    PlainView();
    void setBackground(float red, float green, float blue, float alpha);
    void setLines(std::string title, std::string status);
    void paint(juce::Graphics& g) override;

private:
    juce::Colour m_Background{juce::Colour::fromFloatRGBA(0.06f, 0.12f, 0.17f, 1.0f)};
    std::string m_Title = "Zoma Pro";
    std::string m_Status;
};

class AppWindow final : public juce::DocumentWindow {
public:
    AppWindow(const std::string& title, int width, int height);
    PlainView& view() { return *m_View; }

    std::function<void()> onCloseRequested;
    std::function<void(bool minimised)> onMinimisedChanged;

    void closeButtonPressed() override;
    void minimisationStateChanged(bool isNowMinimised) override;

private:
    PlainView* m_View; // owned by the window
};

} // namespace zoma::ui
