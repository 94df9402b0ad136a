/*
 * Draws the toolkit's displays and small ornaments, reading engine values at draw time instead of
 * keeping copies. The polling displays run a timer chain that starts when the view enters a window
 * and stops when it leaves. The edit window works the other way round: it is told about parameter
 * changes, shows itself and hides again after a delay.
 */
#include "gui/toolkit/Displays.h"

#include "engine/CEngine.h"
#include "gui/toolkit/layer/Images.h"
#include "gui/toolkit/layer/ViewHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace zoma::gui;

namespace {
const Rgba kRed{1.0f, 0.3f, 0.3f, 1.0f};
const Rgba kGreen{0.3f, 1.0f, 0.3f, 1.0f};
} // namespace

// ---------------------------------------------------------------- PollingView

void PollingView::parentHierarchyChanged() {
    const bool inWindow = findParentComponentOfClass<ViewHost>() != nullptr;
    // The hierarchy callback can come several times for one window. The m_bPolling flag lets only
    // the change from outside to inside start a chain; otherwise several would tick side by side.
    if (inWindow && !m_bPolling) {
        m_bPolling = true;
        schedule(m_First);
    } else if (!inWindow && m_bPolling) {
        m_bPolling = false;
        cancelDelayedCalls();
    }
}

void PollingView::schedule(double delay) {
    // The next call is queued only after tick() has run, so the chain does not pile up calls when
    // a tick is slow. The flag check ends the chain if polling stopped in the meantime.
    performAfter(delay, [this] {
        if (!m_bPolling) return;
        tick();
        schedule(m_Period);
    });
}

// ---------------------------------------------------------------- LevelMeter

LevelMeter::LevelMeter(juce::Rectangle<float> rect, unsigned short left, unsigned short right)
    : PollingView(kFirstTick, kPeriod), peakID_L(left), peakID_R(right) {
    setFrame(rect);
    setUserInteractionEnabled(false);
}

float LevelMeter::levelOf(float peak) {
    // Converts amplitude to decibels: 1.0 gives 0 dB and 0.5 about -6 dB. Peaks up to 0.0001,
    // which is -80 dB, are set to -100, which also keeps zero away from the logarithm.
    return peak > 0.0001f ? 20.0f * std::log10(peak) : -100.0f;
}

float LevelMeter::lengthOf(float dB) {
    // Maps -50 to 0 dB onto the full bar length, so -25 dB fills half. Anything outside that range
    // is clamped.
    return std::clamp((dB + 50.0f) / 50.0f, 0.0f, 1.0f);
}

Rgba LevelMeter::leftColour(float dB) {
    if (dB > 0.0f) return kRed;
    if (dB > -6.0f) return {1.0f, 0.9f, 0.5f, 1.0f};
    return kGreen;
}

Rgba LevelMeter::rightColour(float dB) {
    // The limits are not those of the left bar: at -2 dB this bar is red while the left one still
    // has its middle colour.
    if (dB > -3.0f) return kRed;
    if (dB > -12.0f) return {1.0f, 1.0f, 0.3f, 1.0f};
    return kGreen;
}

void LevelMeter::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    const float l = levelOf(m_pEngine->getPeak(peakID_L)), r = levelOf(m_pEngine->getPeak(peakID_R));
    g.fillRect({0.0f, 0.0f, lengthOf(l) * width(), 2.0f}, leftColour(l));
    g.fillRect({0.0f, 4.0f, lengthOf(r) * width(), 2.0f}, rightColour(r));
}

// ---------------------------------------------------------------- InfoView

InfoView::InfoView(juce::Rectangle<float> rect) : PollingView(kFirstTick, kPeriod) {
    setFrame(rect);
    setUserInteractionEnabled(false);
}

std::string InfoView::textFor(int voices, float load) {
    char text[64];
    // Voices are padded to three places and the load is rounded to a whole percent: 7 voices at
    // 0.256 give "  7 | 26%".
    std::snprintf(text, sizeof text, "%3d | %-2.0f%%", voices, static_cast<double>(load) * 100.0);
    return text;
}

int InfoView::soundingVoices() const {
    if (m_pEngine == nullptr) return 0;
    int n = 0;
    for (int counter : m_pEngine->m_ZOMA.iVSVoiceMuteCounter)
        if (counter < 100) ++n;
    return n;
}

void InfoView::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    // Read once, so that the text and the warning colour come from the same value.
    const float load = m_pEngine->cpu_load;
    g.drawTextCentred(textFor(soundingVoices(), load), {"HelveticaNeue-Light", 10.0f * uiscale()},
                      {width() / 2.0f, height() / 2.0f}, load > 0.75f ? kRed : Rgba{1, 1, 1, 1});
}

// ---------------------------------------------------------------- ViewEditWindow

ViewEditWindow::ViewEditWindow(juce::Rectangle<float> rect) {
    setFrame(rect);
    setUserInteractionEnabled(false);
}

void ViewEditWindow::updateParameter(int id, int state) {
    m_iParameter = id;
    if (state == 0) setHidden(false);
    // State 2 does not restart the countdown, so the window hides kHideDelay after the last update
    // with another state. The earlier call must be cancelled first, or it would hide the window in
    // the middle of an edit.
    if (state != 2) {
        DelayedCalls::cancel(m_Hide);
        m_Hide = performAfter(kHideDelay, [this] { hideWindow(); });
    }
    repaint();
}

std::string ViewEditWindow::cutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // If text[end] is a continuation byte, the cut would fall inside a character. For "aé", three
    // bytes long, and a limit of 2, end moves back to 1 and only "a" remains.
    size_t end = maxBytes;
    // Step back over continuation bytes so that no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string ViewEditWindow::text() const {
    if (m_pEngine == nullptr) return {};
    const int id = processIndex(m_iParameter);
    std::string label = m_pEngine->getLabelText(id); // copied: the next call may reuse the buffer
    const std::string value = m_pEngine->getValueText(id);
    return cutUtf8(label + ":  " + value, kMaxTextBytes);
}

void ViewEditWindow::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    g.fillRect(localBounds(), {0.1f, 0.18f, 0.25f, 1.0f});
    // The black layer at 40% leaves 60% of the colour below, about (0.06, 0.11, 0.15).
    g.fillRect(localBounds(), {0.0f, 0.0f, 0.0f, 0.4f});
    g.drawText(text(), {"Helvetica-Light", 12.0f}, {10.0f, 7.0f}, kHighlight);
}

// ---------------------------------------------------------------- ViewPresetName

ViewPresetName::ViewPresetName(juce::Rectangle<float> rect) {
    setFrame(rect);
    setUserInteractionEnabled(false);
}

void ViewPresetName::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    const float s = uiscale();
    const float w = width(), h = height();
    const FontSpec font{"Helvetica", isTablet() ? 14.0f * s : 11.0f};
    const bool layerA = m_pEngine->m_ZOMA.currentTimbre == 0;
    if (layerA) {
        // The arrows scale with the height: for h = 20, a is 8, so the left one has its tip at x =
        // 4 and its base at x = 12, from y = 6 to 14.
        const float a = 0.4f * h;
        const Rgba arrow{1, 1, 1, 0.5f};
        g.fillTriangle({0.5f * a, 0.5f * h}, {1.5f * a, 0.3f * h}, {1.5f * a, 0.7f * h}, arrow);
        g.fillTriangle({w - 0.5f * a, 0.5f * h}, {w - 1.5f * a, 0.3f * h}, {w - 1.5f * a, 0.7f * h}, arrow);
    }
    const std::string& name = layerA ? m_pEngine->presetPrintName : m_pEngine->presetPrintNameB;
    g.drawText(name, font, {30.0f * s, 7.0f * s}, layerA ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1});
}

// ---------------------------------------------------------------- ornaments

GUILine::GUILine(juce::Rectangle<float> rect) {
    setFrame(rect);
}

void GUILine::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    StrokeStyle s;
    s.width = 1.0f;
    s.cap = LineCap::Square;
    s.join = LineJoin::Round;
    // On a dark background the line is faint white, otherwise a stronger black, so it stays
    // visible on both.
    const Rgba colour = backBrightness() < 0.17f ? Rgba{1, 1, 1, 0.3f} : Rgba{0, 0, 0, 0.6f};
    g.strokeLine({1.0f, 0.0f}, {1.0f, height()}, s, colour);
}

GUIShadow::GUIShadow() {
    setFrame({0.0f, 0.0f, 6000.0f, 40.0f});
    setUserInteractionEnabled(false);
}

void GUIShadow::draw(DrawContext& g) {
    g.drawImage(Images::named("kb_shadow_big"), {-20.0f, 0.0f});
}

ArpMark::ArpMark(juce::Rectangle<float> rect) {
    setFrame(rect);
    // JUCE does not paint what lies behind an opaque component, so draw has to cover the whole
    // area with a colour of full alpha.
    setOpaque(true);
}

void ArpMark::draw(DrawContext& g) {
    g.fillRect(localBounds(), {1.0f, 0.99f, 0.74f, 1.0f});
}

LoopMark::LoopMark(juce::Rectangle<float> rect) {
    setFrame(rect);
    setOpaque(true);
}

void LoopMark::setState(bool on) {
    m_bState = on;
    repaint();
}

void LoopMark::draw(DrawContext& g) {
    // Both colours need an alpha of 1 because the view is declared opaque.
    g.fillRect(localBounds(), m_bState ? Rgba{1.0f, 1.0f, 0.3f, 1.0f} : Rgba{0.8f, 0.8f, 1.0f, 1.0f});
}
