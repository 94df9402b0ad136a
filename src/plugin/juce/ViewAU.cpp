/*
 * Draws the editor in the host's window: a black ground with one main page on top, which shows the
 * preset name, the rate and the MIDI setting. A resize goes through resized, which works out the
 * page's size, to updateCurrentView, which creates the page on its first call and just repaints it
 * later. The controller reaches the view from the end of the constructor until the destructor.
 */
#include "plugin/juce/ViewAU.h"

#include "engine/CEngine.h"
#include "plugin/juce/ZomaPluginProcessor.h"

namespace zoma::plugin {

namespace {
constexpr int kMinimumWidth = 320, kMinimumHeight = 200;
// The window may grow past the page's cap of 1536 x 850; the area outside the page then shows the
// editor's black ground.
constexpr int kMaximumWindow = 4096;

juce::Colour backgroundOf(const AudioUnitViewController& controller) {
    const float* c = controller.backColor;
    return juce::Colour::fromFloatRGBA(c[0], c[1], c[2], c[3]);
}
} // namespace

void MainPage::paint(juce::Graphics& g) {
    g.fillAll(m_Background);
    // A nearly transparent colour counts as dark whatever its brightness, because the editor
    // behind it is black: white at alpha 0.1 still gets white text.
    const bool dark = m_Background.getPerceivedBrightness() < 0.7f || m_Background.getFloatAlpha() < 0.25f;
    g.setColour(dark ? juce::Colours::white : juce::Colours::black);
    CEngine& engine = *m_Processor.unit().getEngine();
    auto area = getLocalBounds().reduced(16);
    g.setFont(juce::Font(28.0f, juce::Font::bold));
    g.drawFittedText("Zoma", area.removeFromTop(36), juce::Justification::centredLeft, 1);
    g.setFont(juce::Font(20.0f));
    // Read from the engine at each paint, so newPresetView needs only a repaint.
    g.drawFittedText(juce::String::fromUTF8(engine.presetName.c_str()), area.removeFromTop(28),
                     juce::Justification::centredLeft, 1);
    g.setFont(juce::Font(15.0f));
    juce::String status;
    status << juce::String(m_Processor.unit().sampleRate(), 0) << " Hz  -  "
           << (m_Processor.unit().activeMPE() ? "MPE" : "MIDI channel setting ")
           << (m_Processor.unit().activeMPE() ? juce::String()
                                              : juce::String(m_Processor.unit().midiChannel()));
    g.drawFittedText(status, area.removeFromTop(24), juce::Justification::centredLeft, 1);
}

ViewAU::ViewAU(ZomaPluginProcessor& processor)
    : juce::AudioProcessorEditor(processor), m_Processor(processor) {
    setResizable(true, true);
    setResizeLimits(kMinimumWidth, kMinimumHeight, kMaximumWindow, kMaximumWindow);
    // This runs resized, so the page exists before the controller is given the view.
    setSize(static_cast<int>(kInitialViewSize.width), static_cast<int>(kInitialViewSize.height));
    m_Processor.unit().controller().connectViewWithAU(this);
}

ViewAU::~ViewAU() {
    m_Processor.unit().controller().connectViewWithAU(nullptr);
}

void ViewAU::paint(juce::Graphics& g) {
    g.fillAll(juce::Colours::black);
}

void ViewAU::resized() {
    uiwidth = static_cast<double>(getWidth());
    uiheight = static_cast<double>(getHeight());
    const ViewSize page = mainPageSize(uiwidth, uiheight);
    realWidth = page.width;
    realHeight = page.height;
    if (m_MainPage) m_MainPage->setBounds(0, 0, static_cast<int>(realWidth), static_cast<int>(realHeight));
    updateCurrentView();
}

void ViewAU::updateCurrentView() {
    if (!m_MainPage) {
        const ViewSize page = mainPageSize(static_cast<double>(getWidth()), static_cast<double>(getHeight()));
        realWidth = page.width;
        realHeight = page.height;
        m_MainPage = std::make_unique<MainPage>(m_Processor);
        m_MainPage->setBackground(backgroundOf(m_Processor.unit().controller()));
        addAndMakeVisible(*m_MainPage);
        m_MainPage->setBounds(0, 0, static_cast<int>(realWidth), static_cast<int>(realHeight));
    }
    m_MainPage->repaint();
}

void ViewAU::newPresetView() {
    if (m_MainPage) m_MainPage->repaint();
}

void ViewAU::updateBackgroundColor() {
    // Without a page nothing is lost: updateCurrentView fetches the controller's colour when it
    // creates one.
    if (m_MainPage) {
        m_MainPage->setBackground(backgroundOf(m_Processor.unit().controller()));
        m_MainPage->repaint();
    }
}

} // namespace zoma::plugin
