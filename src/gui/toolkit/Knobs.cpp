/*
 * Turns vertical drags into changes of a 0 to 1 parameter and paints the knob as a 270 degree arc
 * with its label and value. KnobBase handles touches, drawing, polling and host reports, while the
 * two derived kinds supply geometry, drag length and engine id. Touch down stores position, time
 * and value; each move adds a step weighted by speed to that stored value, writes it to the
 * engine, then tells the views above and the host. Drawing records the value it showed, and the
 * optional polling loop repaints only when the engine's value has left it.
 */
#include "gui/toolkit/Knobs.h"

#include "engine/CEngine.h"
#include "gui/toolkit/EngineAccess.h"
#include "gui/toolkit/HostController.h"
#include "gui/toolkit/layer/ViewHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace zoma::gui;

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr Rgba kValueArcPage{0.5f, 0.7f, 1.0f, 1.0f};
constexpr double kRealtimeFirst = 1.0, kRealtimePeriod = 0.05;

// Knob frame height: on a tablet the page knobs leave room for their label below.
float knobHeight(double extent, double r, bool panel) {
    if (panel || !isTablet()) return static_cast<float>(2.0 * (extent + r));
    // With extent 4 and radius 30 this is 76, against 68 off a tablet; the width is 68 in both
    // cases.
    return static_cast<float>(2.0 * (2.0 * extent + r));
}
} // namespace

// Leaves the radius at 0, with which draw() paints nothing, so each derived constructor has to set
// radius, mid_point and frame.
KnobBase::KnobBase(int id, bool bipolarMode, double extent, float slide)
    : m_iParameter(id), bipolar(bipolarMode), _EXTENT(extent), slidesize(slide) {}

float KnobBase::value() const {
    return m_pEngine != nullptr ? m_pEngine->getValue(engineId()) : 0.0f;
}

// Frame origin plus mid_point must equal mid, or the arc would be drawn off the requested centre.
void KnobBase::reFrame2MidPoint(juce::Point<float> mid, double r) {
    const double e = _EXTENT;
    radius = r;
    knob_frame = {static_cast<float>(mid.x - (e + r)), static_cast<float>(mid.y - (e + r)),
                  static_cast<float>(2.0 * (e + r)), knobHeight(e, r, isPanelKnob())};
    mid_point = {static_cast<float>(e + r), static_cast<float>(e + r)};
    setFrame(knob_frame);
    repaint();
}

// Works one way: false changes nothing, and the normal drag length does not come back. At 3000 a
// drag is five times finer than a GUIKnob's 600 and ten times finer than a ViewKnob's 300.
void KnobBase::setHiRes(bool on) {
    if (!on) return;
    isHiRes = true;
    slidesize = kHiResSlide;
}

void KnobBase::setRealtime(bool on) {
    const bool wasOn = isRealtime;
    isRealtime = on;
    // Only a change from off to on starts the loop, so repeated calls with true do not stack a
    // second one.
    if (on && !wasOn) performAfter(kRealtimeFirst, [this] { loopDisplay(); });
}

void KnobBase::loopDisplay() {
    // Switching realtime off ends the loop here, at its next run, because nothing is scheduled
    // again. A hidden knob keeps the loop going but skips the repaint.
    if (!isRealtime) return;
    if (isShowing() && m_pEngine != nullptr && std::fabs(lastShownValue - value()) > 0.00001f) repaint();
    performAfter(kRealtimePeriod, [this] { loopDisplay(); });
}

void KnobBase::report(int eventType, float v) {
    if (HostController* host = hostControllerOf(m_pEngine); host != nullptr && host->reportsGestures())
        host->updateParam(engineId(), v, m_pEngine->hostTime, eventType);
}

void KnobBase::touchesBegan(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty()) return;
    const Touch& t = touches.front();
    const int id = engineId();
    if (midiEdit()) {
        startLearning();
        return;
    }
    ViewProtocol* up = upward();
    if (isPanelKnob() && up != nullptr) up->updateParameter(id);
    const auto p = t.locationIn(this);
    startLocation = lastLocation = p;
    startvalue = value();
    velocity = 0.0f;
    velocityPoint = {}; // a new drag starts from rest, not at the last drag's speed
    lastTouchtime = t.timestamp;
    if (t.tapCount == 2) {
        m_pEngine->setDefault(id);
    } else if (up != nullptr) {
        up->updateParameter(id, 0, convertToWindow(mid_point));
    }
    inTouch = firstMove = true;
    repaint();
    if (up != nullptr) up->updateParameter(id);
    report(1, value());
}

void KnobBase::touchesMoved(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty() || midiEdit()) return;
    const Touch& t = touches.front();
    const auto p = t.locationIn(this);
    // Tested from the touch-down point until a move is at least as vertical as horizontal;
    // firstMove stays set until then, so a sideways start writes nothing to the engine.
    if (!isPanelKnob() && firstMove && std::fabs(p.x - startLocation.x) > std::fabs(p.y - startLocation.y)) {
        inTouch = false; // a horizontal swipe is the page's
        return;
    }
    firstMove = false;
    const auto d = p - lastLocation;
    const double dt = t.timestamp - lastTouchtime;
    lastLocation = p;
    lastTouchtime = t.timestamp;
    translatedPoint = d;
    // Two events with the same timestamp keep the previous speed, which avoids a division by zero.
    if (dt > 0.0) velocityPoint = d / static_cast<float>(dt);
    // The factor runs from 1/16 at rest to 2, reached at a speed of 310. At speed 40 it is 0.25 +
    // 0.0625 = 0.3125, so 10 points up on a slide of 600 add about 0.005; at the cap, 300 points
    // cover the whole range.
    velocity = std::min(2.0f, std::fabs(velocityPoint.y) / 160.0f + 1.0f / 16.0f);
    const float next = std::clamp(startvalue - d.y * velocity / slidesize, 0.0f, 1.0f);
    m_pEngine->setValue(engineId(), next, false);
    // Steps build on this stored value, not on one read back from the engine. It is stored
    // clamped, so turning back after overshooting an end acts at once.
    startvalue = next;
    if (ViewProtocol* up = upward()) up->updateParameter(engineId(), 1, t.window);
    repaint();
    report(0, next);
}

void KnobBase::touchesEnded(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty() || midiEdit()) return;
    if (ViewProtocol* up = upward()) up->updateParameter(engineId(), 2, touches.front().window);
    inTouch = false;
    repaint();
    report(2, value());
}

void KnobBase::touchesCancelled(const std::vector<Touch>& touches) {
    // The gesture still ends for the views above (the popup, the host), at the last position.
    if (!inTouch) return;
    touchesEnded(touches);
}

void KnobBase::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    if (isPanelKnob() && !visibleParameter(m_pEngine, m_iParameter)) return;
    registerWithLearn();
    const float r = static_cast<float>(radius);
    if (r < 5.0f) return;
    const bool panel = isPanelKnob();
    const float v = value();
    lastShownValue = v;
    const float R = 0.9f * r;
    const auto c = mid_point;
    const float bright = backBrightness();

    // Track
    const float delta = panel ? 0.05f : (bipolar ? 0.0f : 0.02f);
    const Rgba track =
        panel ? (bright < 0.17f ? Rgba::grey(0.2f) : Rgba{0.0f, 0.0f, 0.0f, 0.5f + 0.3f * bright})
              : Rgba{0.0f, 0.0f, 0.0f, 0.4f};
    g.fillArcBand(c, R, 0.75f * kPi - delta, 2.25f * kPi + delta, (panel ? 0.27f : 0.16f) * r, track);

    // Value arc
    const float gAngle = 0.75f * kPi + 1.5f * kPi * v;
    // The sweep starts at 0.75 pi and spans 1.5 pi, so 0.5 lies at 1.5 pi. A bipolar knob fills
    // from there: 0.75 gives 1.5 pi to 1.875 pi, 0.25 the mirrored arc. The minimum lengths keep a
    // mark visible at zero or at the centre.
    float a0 = 0.75f * kPi, a1 = std::max(gAngle, 0.75f * kPi + 0.02f);
    if (bipolar) {
        a0 = v >= 0.5f ? 1.5f * kPi : gAngle;
        a1 = v >= 0.5f ? gAngle : 1.5f * kPi;
        if (a1 - a0 < 0.06f) {
            a0 = 1.5f * kPi - 0.03f;
            a1 = 1.5f * kPi + 0.03f;
        }
    }
    g.fillArcBand(c, R, a0, a1, (panel ? 0.18f : 0.16f) * r, panel ? kHighlight : kValueArcPage);

    const float w = width(), h = height();
    const Rgba textColour = darkMode() ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
    // Label
    const std::string label = m_pEngine->getLabelText(engineId());
    const FontSpec labelFont{"Helvetica", r * 12.0f / 32.0f};
    const auto ls = Fonts::measure(label, labelFont);
    // A label wider than the knob starts at the left edge instead of at a negative position.
    const float lx = std::max(0.0f, std::floor((w - ls.x) / 2.0f));
    if (panel) {
        g.drawText(label, labelFont, {lx, std::floor(h - ls.y)}, textColour);
    } else {
        // For extent 4 this is 10 above the bottom, or 18 on a tablet. With radius 30, 68 - 10 and
        // 76 - 18 both give 58, so the label keeps its distance from the arc.
        const float ly = std::floor(h - static_cast<float>(_EXTENT) * (isTablet() ? 4.5f : 2.5f));
        g.drawText(label, labelFont, {lx, ly}, kHighlight);
    }
    // Value text
    if (!midiEdit()) {
        // Left out in MIDI-edit mode, where the controller badge takes the same place in the
        // centre.
        const std::string text = m_pEngine->getValueText(engineId());
        const FontSpec valueFont{"Helvetica", r * 10.0f / 32.0f};
        const auto vs = Fonts::measure(text, valueFont);
        const Rgba colour = panel ? (getRecursion() >= 2 ? Rgba{1, 1, 1, 1} : textColour) : kHighlight;
        g.drawText(text, valueFont, {std::max(0.0f, (w - vs.x) / 2.0f), c.y - vs.y / 2.0f}, colour);
    }
    // MIDI-learn overlay
    if (learn() != nullptr && midiEdit()) {
        const float a = 1.1f * r;
        g.fillRoundedRect({c.x - a, c.y - a, 2.0f * a, 2.25f * a}, 2.0f,
                          isLearningObject() ? Rgba{0, 1, 0, 0.25f} : Rgba{1, 0, 0, 0.25f});
        const int code = controllerCode();
        if (code >= 1) {
            char text[32];
            std::snprintf(text, sizeof text, "ch%d::cc%02d", code / 128 + 1, code % 128);
            const FontSpec font{"Helvetica-Bold", 12.0f};
            const auto ts = Fonts::measure(text, font);
            g.fillRoundedRect({c.x - ts.x / 2.0f - 2.0f, c.y - ts.y / 2.0f - 2.0f, ts.x + 4.0f, ts.y + 4.0f},
                              2.0f, {0.0f, 0.3f, 0.0f, 1.0f});
            g.drawText(text, font, {c.x - ts.x / 2.0f, c.y - ts.y / 2.0f}, kHighlight);
        }
    }
}

GUIKnob::GUIKnob(int id, juce::Rectangle<float> frame, bool bipolarMode)
    : KnobBase(id, bipolarMode, 0.0, kSlide) {
    radius = 0.35 * frame.getWidth();
    knob_frame = frame;
    mid_point = {frame.getWidth() / 2.0f, frame.getHeight() / 2.0f};
    setFrame(frame);
}

// Translated at every call instead of stored, so engine access, MIDI learn and host reports share
// one current id. translateParameter returns the id unchanged for now.
int GUIKnob::engineId() const {
    return translateParameter(m_pEngine, m_iParameter);
}

ViewKnob::ViewKnob(int id, juce::Point<float> mid, double r, bool bipolarMode)
    : KnobBase(id, bipolarMode, kExtent, kSlide) {
    radius = r;
    const double e = kExtent;
    // The frame starts at the top of the circle, without the extent that reFrame2MidPoint leaves
    // above it; mid_point.y is therefore r here and not e + r.
    knob_frame = {static_cast<float>(mid.x - (e + r)), static_cast<float>(mid.y - r),
                  static_cast<float>(2.0 * (e + r)), knobHeight(e, r, false)};
    mid_point = {static_cast<float>(e + r), static_cast<float>(r)};
    setFrame(knob_frame);
}
