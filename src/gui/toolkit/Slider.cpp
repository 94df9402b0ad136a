/*
 * Turns a drag into parameter changes and paints the result. A press fixes the starting value,
 * each move adds a speed-scaled step and writes the sum to the engine, and the release closes the
 * gesture. Painting reads the value back from the engine, not from the drag state. Without an
 * engine, touches and drawing do nothing; in MIDI edit, a press starts learning instead and moves
 * change nothing.
 */
#include "gui/toolkit/Slider.h"

#include "engine/CEngine.h"
#include "gui/toolkit/HostController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace zoma::gui;

GUISlider::GUISlider(int id, juce::Rectangle<float> frame) : m_iParameter(id) {
    const float w = frame.getWidth(), h = frame.getHeight();
    // For an 80 by 200 frame the bevel is 3.2, the slot is 10 wide from x 35 and 180 high from y
    // 20, and the active part loses half a bevel at each end, leaving a travel of 176.8.
    bevelSize = 0.04f * std::min(w, h);
    sliderBack = {3.5f * w / 8.0f, 0.1f * h, w / 8.0f, 0.9f * h};
    sliderActive = {3.5f * w / 8.0f, 0.1f * h + bevelSize / 2.0f, w / 8.0f, 0.9f * h - bevelSize};
    slidesize = sliderActive.getHeight();
    setFrame(frame);
}

GUISlider::~GUISlider() {
    if (MIDILearn* ml = learn()) ml->removeControllerObject(this, learnParameter());
}

void GUISlider::setParameter(int id) {
    // The old index must be read before m_iParameter changes, since learnParameter() is computed
    // from it.
    const int old = learnParameter();
    m_iParameter = id;
    reregister(old);
}

// Callers check m_pEngine first, as it is dereferenced here. The types are 1 for press, 0 for move
// and 2 for release, unlike the 0, 1, 2 sent to upward(). The value is read back from the engine,
// so it must be set before this call.
void GUISlider::report(int eventType) {
    if (HostController* host = hostControllerOf(m_pEngine); host != nullptr && host->reportsGestures())
        host->updateParam(learnParameter(), m_pEngine->getValue(learnParameter()), m_pEngine->hostTime,
                          eventType);
}

void GUISlider::touchesBegan(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty()) return;
    const Touch& t = touches.front();
    const int id = learnParameter();
    const float v = m_pEngine->getValue(id);
    auto p = t.locationIn(this);
    startLocation = lastLocation = p;
    startpos = p.y - (1.0f - v) * slidesize;
    startvalue = v;
    velocity = 0.0f;
    velocityPoint = {};
    lastTouchtime = t.timestamp;
    inTouch = firstMove = true;
    if (midiEdit()) {
        startLearning();
        return;
    }
    if (t.tapCount == 2) {
        m_pEngine->setDefault(id);
    } else {
        p -= juce::Point<float>(bevelSize / 2.0f, bevelSize / 2.0f);
        // startpos cancels the touch's y, so a press does not jump to the finger: the result is v
        // plus bevelSize / 2 / slidesize, about 0.009 for a 3.2 bevel and 176.8 travel.
        startvalue = std::clamp(1.0f - (p.y - startpos) / slidesize, 0.0f, 1.0f);
    }
    repaint();
    if (ViewProtocol* up = upward()) up->updateParameter(id, 0, p);
    report(1);
}

void GUISlider::touchesMoved(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty() || midiEdit()) return;
    const Touch& t = touches.front();
    const auto p = t.locationIn(this);
    firstMove = false;
    const auto d = p - lastLocation;
    const double dt = t.timestamp - lastTouchtime;
    lastLocation = p;
    lastTouchtime = t.timestamp;
    // Events with the same timestamp keep the last speed, which avoids a division by zero.
    if (dt > 0.0) velocityPoint = d / static_cast<float>(dt);
    // Moving 10 points up in 0.02 s is 500 points per second and a factor of 0.52, which adds
    // about 0.029 on a travel of 176.8. The factor runs from 0.02 to 2, reached at 1980 points per
    // second.
    velocity = std::min(2.0f, 0.02f + 0.001f * std::fabs(velocityPoint.y));
    const float next = std::clamp(startvalue - d.y * velocity / slidesize, 0.0f, 1.0f);
    m_pEngine->setValue(learnParameter(), next, false);
    startvalue = next;
    repaint();
    if (ViewProtocol* up = upward()) up->updateParameter(learnParameter(), 1, p);
    report(0);
}

void GUISlider::touchesEnded(const std::vector<Touch>&) {
    if (m_pEngine == nullptr || midiEdit()) return;
    inTouch = false;
    repaint();
    if (ViewProtocol* up = upward()) up->updateParameter(learnParameter(), 2, {0.0f, 0.0f});
    report(2);
}

void GUISlider::touchesCancelled(const std::vector<Touch>& touches) {
    if (inTouch) touchesEnded(touches);
}

void GUISlider::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    registerWithLearn();
    const int id = learnParameter();
    const float w = width();
    const float bright = backBrightness();
    g.fillRect(sliderBack, bright < 0.17f ? Rgba::grey(0.2f) : Rgba{0, 0, 0, 0.5f + 0.3f * bright});
    if (midiEdit()) {
        g.fillRect(localBounds(), {0, 0, 0, 0.5f});
        if (isLearningObject()) g.fillEllipse({0.0f, 0.0f, w, w}, kHighlight);
        const int code = controllerCode();
        if (code >= 0) {
            char text[32];
            // Code 200 prints as 02.072: 200 / 128 is 1, shown counting from one, and the
            // remainder is 72.
            std::snprintf(text, sizeof text, "%02d.%03d", code / 128 + 1, code % 128);
            g.drawText(text, {"Arial-BoldMT", 12.0f}, {0.0f, 10.0f}, {1, 1, 1, 1});
        }
    }
    const auto A = sliderActive;
    const float L = A.getWidth(), S = slidesize;
    const float v = m_pEngine->getValue(id);
    const float mid = A.getY() + S / 2.0f, pos = A.getY() + (1.0f - v) * S;
    // At 0.5 the two ends meet, and the one-point minimum keeps a line visible.
    const float top = std::min(mid, pos), bar = std::max(1.0f, std::fabs(pos - mid));
    g.fillRect({A.getX() + 0.2f * L, top, 0.6f * L, bar}, kHighlight);
    StrokeStyle tick;
    tick.width = 1.0f;
    tick.cap = LineCap::Square;
    tick.join = LineJoin::Round;
    const Rgba tickColour = darkMode() ? Rgba{0.6f, 0.6f, 0.6f, 0.6f} : Rgba{0, 0, 0, 0.6f};
    for (float u : {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}) {
        const float y = A.getY() + (1.0f - u) * S;
        g.strokeLine({A.getX() - 0.8f * L, y}, {A.getX() - 0.3f * L, y}, tick, tickColour);
        g.strokeLine({A.getX() + 1.3f * L, y}, {A.getX() + 1.8f * L, y}, tick, tickColour);
    }
    if (showLabel) {
        const Rgba textColour = darkMode() ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
        const FontSpec mark{"Helvetica", w / 5.0f}, place{"Helvetica", w / 6.0f};
        const float x = A.getX() + 2.3f * L;
        const auto plus = Fonts::measure("+", place), under = Fonts::measure("_", place);
        g.drawText("+", mark, {x - plus.x / 2.0f, A.getY()}, textColour);
        g.drawText("_", mark, {x - under.x / 2.0f, A.getY() + S - 2.0f * under.y}, textColour);
        const std::string label = m_pEngine->getLabelText(id);
        const auto ls = Fonts::measure(label, place);
        g.drawText(label, place, {std::max(0.0f, std::floor((w - ls.x) / 2.0f)), 0.0f}, textColour);
    }
}
