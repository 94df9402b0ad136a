#pragma once

// The editor in the host's window. It starts at 1024 x 340 and lays its main page out at the host
// window's size, each dimension held to 1536 x 850. Until the editor's pages join, the main page
// shows what the application's window shows: the instrument's name and the state of the plugin.
//
// Threads: message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/AudioUnitViewController.h"
#include "plugin/ViewSizes.h"

namespace zoma::plugin {

class ZomaPluginProcessor;

// The main page's place: the shared editor's root view goes here.
class MainPage final : public juce::Component {
public:
    explicit MainPage(ZomaPluginProcessor& processor) : m_Processor(processor) {}
    void setBackground(juce::Colour colour) { m_Background = colour; }
    void paint(juce::Graphics& g) override;

private:
    ZomaPluginProcessor& m_Processor;
    juce::Colour m_Background;
};

class ViewAU final : public juce::AudioProcessorEditor, public AudioUnitView {
public:
    explicit ViewAU(ZomaPluginProcessor& processor);
    ~ViewAU() override;

    void resized() override;
    void paint(juce::Graphics& g) override;

    // AudioUnitView
    void updateCurrentView() override;
    void newPresetView() override;
    void updateBackgroundColor() override;

    // The size given to the main page, and the window size shared with the interface.
    double realWidth = kInitialViewSize.width, realHeight = kInitialViewSize.height;
    double uiwidth = kInitialViewSize.width, uiheight = kInitialViewSize.height;

private:
    ZomaPluginProcessor& m_Processor;
    std::unique_ptr<MainPage> m_MainPage;
};

} // namespace zoma::plugin
