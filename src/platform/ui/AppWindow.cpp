/*
 * Draws a page of two text lines on a plain background and hands the window's close and minimise
 * events to callbacks. The setters only store values and request a repaint; paint reads them when
 * JUCE next draws the page.
 */
#include "platform/ui/AppWindow.h"

namespace zoma::ui {

PlainView::PlainView() {
    setOpaque(true);
}

void PlainView::setBackground(float red, float green, float blue, float alpha) {
    m_Background = juce::Colour::fromFloatRGBA(red, green, blue, alpha);
    repaint();
}

void PlainView::setLines(std::string title, std::string status) {
    // Unchanged texts cost no repaint, so a caller may set them repeatedly.
    if (title == m_Title && status == m_Status) return;
    m_Title = std::move(title);
    m_Status = std::move(status);
    repaint();
}

void PlainView::paint(juce::Graphics& g) {
    // The constructor declared the view opaque, so every pixel must be covered: the fill drops the
    // colour's alpha.
    g.fillAll(m_Background.withAlpha(1.0f));
    // Dark backgrounds get light text.
    const bool dark = m_Background.getBrightness() < 0.7f || m_Background.getFloatAlpha() < 0.25f;
    g.setColour(dark ? juce::Colours::white : juce::Colours::black);
    auto area = getLocalBounds().reduced(24);
    g.setFont(juce::Font(28.0f));
    g.drawText(juce::String::fromUTF8(m_Title.c_str()), area.removeFromTop(40),
               juce::Justification::centredLeft);
    g.setFont(juce::Font(15.0f));
    g.drawMultiLineText(juce::String::fromUTF8(m_Status.c_str()), area.getX(), area.getY() + 20,
                        area.getWidth());
}

AppWindow::AppWindow(const std::string& title, int width, int height)
    : juce::DocumentWindow(juce::String::fromUTF8(title.c_str()), juce::Colours::black,
                           juce::DocumentWindow::allButtons) {
    setUsingNativeTitleBar(true);
    auto* view = new PlainView();
    m_View = view;
    // The window now owns and deletes the view; m_View stays valid only while this content is in
    // place.
    setContentOwned(view, false);
    setResizable(true, false);
    centreWithSize(width, height);
}

void AppWindow::closeButtonPressed() {
    // Without a callback the close button does nothing: the window is neither hidden nor deleted
    // here.
    if (onCloseRequested) onCloseRequested();
}

void AppWindow::minimisationStateChanged(bool isNowMinimised) {
    if (onMinimisedChanged) onMinimisedChanged(isNowMinimised);
}

} // namespace zoma::ui
