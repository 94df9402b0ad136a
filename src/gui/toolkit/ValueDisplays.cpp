/*
 * Shows text taken from the engine or its owner, and relays one view's redraws to another. The
 * texts are fetched anew on each draw and not kept, so a change shows only after a repaint.
 * Without an engine no text is painted and no redraw is passed on.
 */
#include "gui/toolkit/ValueDisplays.h"

#include "engine/CEngine.h"
#include "engine/EngineViewController.h"

#include <algorithm>
#include <cmath>

using namespace zoma::gui;

// ---------------------------------------------------------------- ViewPText

ViewPText::ViewPText(int id, float textSize, juce::Rectangle<float> frame)
    : m_iParameter(id), m_fTextSize(textSize) {
    setFrame(frame);
    setUserInteractionEnabled(false);
}

void ViewPText::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    const std::string text = m_pEngine->getValueText(processIndex(m_iParameter));
    const FontSpec font{"Trebuchet MS", m_fTextSize};
    const auto size = Fonts::measure(text, font);
    // A 41-wide text in a 100-wide view starts at 29; text wider than the view starts at 0 and
    // runs over on the right.
    g.drawText(text, font, {std::max(0.0f, std::floor((width() - size.x) / 2.0f)), 0.0f},
               {0.8f, 0.9f, 1.0f, 1.0f});
}

// ---------------------------------------------------------------- CustomOsc

CustomOsc::CustomOsc(juce::Rectangle<float> frame, int) {
    setFrame(frame);
}

void CustomOsc::redraw() {
    repaint();
    if (m_pEngine == nullptr) return;
    if (View* editor = m_WTEditorView.getComponent()) editor->repaint();
}

// ---------------------------------------------------------------- ViewCPUWindow

ViewCPUWindow::ViewCPUWindow(juce::Rectangle<float> frame) : PollingView(kPeriod, kPeriod) {
    setFrame(frame);
    setUserInteractionEnabled(false);
}

std::string ViewCPUWindow::loadText() const {
    if (m_pEngine == nullptr) return {};
    // A null viewController also casts to null, so a missing owner and one without the interface
    // both give kNoLoad.
    if (auto* reporter = dynamic_cast<CPULoadReporter*>(m_pEngine->viewController))
        return reporter->GetCPULoad();
    return kNoLoad;
}

void ViewCPUWindow::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    g.drawText(loadText(), {"Helvetica", 10.0f * uiscale()}, {0.0f, 10.0f}, {1.0f, 0.92f, 0.8f, 1.0f});
}
