/*
 * Draws a vertical slider, a radio button and a stepping number field from images, each tied to
 * one engine parameter. None stores the parameter's value: drawing reads it from the engine, and
 * touches write it there and ask for a repaint. A slider drag runs as begin, moves and end, and
 * each position goes to the engine first, then to the views above, then to the host if it wants
 * gestures. In MIDI-edit mode a touch on the slider starts learning and leaves the value alone.
 * Without an engine nothing is drawn.
 */
#include "gui/toolkit/ImageWidgets.h"

#include "engine/CEngine.h"
#include "gui/toolkit/HostController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace zoma::gui;

namespace {
const Rgba kWhite{1, 1, 1, 1};

juce::Rectangle<float> imageFrame(const juce::Image& img, juce::Point<float> at) {
    return {at.x, at.y, static_cast<float>(img.getWidth()), static_cast<float>(img.getHeight())};
}

// The plugin reports gestures to its host; the application's controller does not ask for them.
void reportGesture(CEngine* engine, int id, float value, int eventType) {
    // hostControllerOf gives null for a null engine, so hostTime is read only when there is an
    // engine.
    if (HostController* host = hostControllerOf(engine); host != nullptr && host->reportsGestures())
        host->updateParam(id, value, engine->hostTime, eventType);
}
} // namespace

// ---------------------------------------------------------------- ViewSlider

ViewSlider::ViewSlider(int id, const char* bevelName, juce::Rectangle<float> rect)
    : m_iBaseParameter(id), m_iParameter(id), m_Bevel(bevelName != nullptr ? bevelName : "bevel_knob"),
      m_fTravel(std::max(0.0f, rect.getHeight() - kTravelShorter)) {
    bevel = loadImage(m_Bevel.c_str());
    setFrame(rect.withHeight(rect.getHeight() + kTaller));
}

// The id must be asked for here: in a base class destructor the virtual learnParameter() would no
// longer reach this class.
ViewSlider::~ViewSlider() {
    if (MIDILearn* ml = learn()) ml->removeControllerObject(this, learnParameter());
}

void ViewSlider::setChannel(int channel) {
    // Built from the id the slider was made with, so a second channel replaces the first instead
    // of mixing its bits into it; a channel that would not fit an id is refused.
    if (m_iBaseParameter >= kChannelIdLimit || channel < 0 || channel >= (1 << (30 - kChannelShift))) return;
    // Id 5 on channel 2 becomes 5 + 2 * 1048576 = 2097157. The check above admits channels 0 to
    // 1023, which keeps the shifted channel below bit 30.
    const int next = m_iBaseParameter | (channel << kChannelShift);
    if (next == m_iParameter) return;
    // Read before m_iParameter changes, because learnParameter() is derived from it.
    const int old = learnParameter();
    m_iParameter = next;
    // A binding of the old id must not move this slider any more.
    if (!initMIDILearn) reregister(old);
    repaint();
}

// Inverse of handleFrame. A rect 109 high gives a travel of 100 in a frame of 119, so the travel
// starts at 9.5 and a touch at 34.5 means 1 - 25 / 100 = 0.75. Touches beyond either end clamp to
// 1 or 0, and a slider without travel gives 0 instead of dividing by zero.
float ViewSlider::valueAt(float y) const {
    if (m_fTravel <= 0.0f) return 0.0f;
    return std::clamp(1.0f - (y - travelTop()) / m_fTravel, 0.0f, 1.0f);
}

juce::Rectangle<float> ViewSlider::handleFrame(float value) const {
    const float w = static_cast<float>(bevel.getWidth()), h = static_cast<float>(bevel.getHeight());
    const float cy = travelTop() + (1.0f - std::clamp(value, 0.0f, 1.0f)) * m_fTravel;
    return {(width() - w) / 2.0f, cy - h / 2.0f, w, h};
}

// Sends the value read back from the engine, not the finger's, so the host hears what the engine
// holds. Callers check m_pEngine first.
void ViewSlider::report(int eventType) {
    reportGesture(m_pEngine, learnParameter(), m_pEngine->getValue(learnParameter()), eventType);
}

// The engine is written before anyone is told, so views above that read the parameter find the new
// value. State 0 (touch down) becomes host event 1 and state 1 (move) becomes 0; touchesEnded
// sends 2 to both.
void ViewSlider::follow(juce::Point<float> p, int state) {
    const int id = learnParameter();
    m_pEngine->setValue(id, valueAt(p.y), false);
    repaint();
    if (ViewProtocol* up = upward()) up->updateParameter(id, state, p);
    report(state == 0 ? 1 : 0);
}

void ViewSlider::touchesBegan(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty()) return;
    inTouch = true;
    if (midiEdit()) {
        startLearning();
        return;
    }
    follow(touches.front().locationIn(this), 0);
}

void ViewSlider::touchesMoved(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty() || midiEdit() || !inTouch) return;
    follow(touches.front().locationIn(this), 1);
}

void ViewSlider::touchesEnded(const std::vector<Touch>&) {
    if (m_pEngine == nullptr || midiEdit()) return;
    inTouch = false;
    repaint();
    if (ViewProtocol* up = upward()) up->updateParameter(learnParameter(), 2, {0.0f, 0.0f});
    report(2);
}

void ViewSlider::touchesCancelled(const std::vector<Touch>& touches) {
    if (inTouch) touchesEnded(touches);
    // touchesEnded returns early without an engine or in MIDI-edit mode and leaves the flag set,
    // so it is cleared here as well.
    inTouch = false;
}

void ViewSlider::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    registerWithLearn();
    const int id = learnParameter();
    const float w = width(), top = travelTop();
    const float v = std::clamp(m_pEngine->getValue(id), 0.0f, 1.0f);
    // The slot the handle runs in.
    g.fillRoundedRect({w / 2.0f - 2.0f, top, 4.0f, m_fTravel}, 2.0f, {0, 0, 0, 0.45f});
    if (id >= kFirstStrokedId) {
        StrokeStyle stroke;
        stroke.width = 1.0f;
        const float mid = top + m_fTravel / 2.0f, pos = top + (1.0f - v) * m_fTravel;
        const float step = pos < mid ? -2.0f : 2.0f;
        // Strokes run from the middle towards the value, 2 points apart. With a travel of 100 from
        // 9.5 and a value of 0.75, they go up from 59.5 to 35.5, the last one not past 34.5. At
        // exactly 0.5 one stroke remains.
        for (float y = mid; step < 0.0f ? y >= pos : y <= pos; y += step)
            g.strokeLine({0.2f * w, y}, {0.8f * w, y}, stroke, {1.0f, 1.0f, 0.7f, 0.6f});
    }
    g.drawImage(bevel, handleFrame(v).getPosition());
    if (midiEdit()) {
        g.fillRect(localBounds(), {0, 0, 0, 0.5f});
        if (isLearningObject()) g.fillEllipse({0.0f, 0.0f, w, w}, kHighlight);
        const int code = controllerCode();
        if (code >= 0) {
            char text[32];
            // The code holds the channel times 128 plus the controller, with channels counted from
            // 0: 130 prints as "02.002".
            std::snprintf(text, sizeof text, "%02d.%03d", code / 128 + 1, code % 128);
            g.drawText(text, {"Arial-BoldMT", 12.0f}, {0.0f, 10.0f}, kWhite);
        }
    }
}

// ---------------------------------------------------------------- ViewRButton

ViewRButton::ViewRButton(int id, int value, const char* imgOn, const char* imgOff, juce::Point<float> at)
    : m_iParameter(id), m_iValue(value) {
    buttonImageOn = loadImage(imgOn);
    buttonImageOff = loadImage(imgOff);
    // The on image alone sets the frame, so an off image of another size does not change the touch
    // area.
    setFrame(imageFrame(buttonImageOn, at));
}

bool ViewRButton::isOn() {
    return m_pEngine != nullptr && m_pEngine->getSelectionValue(processIndex(m_iParameter)) == m_iValue;
}

void ViewRButton::touchesBegan(const std::vector<Touch>&) {
    if (m_pEngine == nullptr) return;
    const int id = processIndex(m_iParameter);
    m_pEngine->setSelectionValue(id, m_iValue);
    // The other buttons of the group show the change too.
    if (auto* s = superview()) s->repaint();
    repaint();
    // A tap is reported as one change, with no begin or end event, and after the write so that the
    // host gets the new value.
    reportGesture(m_pEngine, id, m_pEngine->getValue(id), 0);
}

void ViewRButton::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    g.drawImage(isOn() ? buttonImageOn : buttonImageOff, {0.0f, 0.0f});
}

// ---------------------------------------------------------------- ViewIField

ViewIField::ViewIField(int id, const char* imgPlusOn, const char* imgMinusOn, const char* imgOff,
                       juce::Point<float> at)
    : m_iParameter(id) {
    imagePlus = loadImage(imgPlusOn);
    imageMinus = loadImage(imgMinusOn);
    imageOff = loadImage(imgOff);
    setFrame(imageFrame(imageOff, at));
}

int ViewIField::number() {
    if (m_pEngine == nullptr) return 0;
    const float v = m_pEngine->getValue(processIndex(m_iParameter));
    // Whole numbers only; a value beyond any field (or not a number) shows as its nearest end.
    if (!std::isfinite(v)) return kMin;
    // Clamped before the cast, since converting a float outside the int range is undefined. The
    // fraction is dropped: 5.7 shows as 5.
    return static_cast<int>(std::clamp(v, -1000.0f, 1000.0f));
}

void ViewIField::touchesBegan(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty()) return;
    // The exact middle counts as plus. The choice is fixed here, and the release steps that way
    // wherever the finger has moved.
    m_Armed = touches.front().locationIn(this).x < width() / 2.0f ? Armed::Minus : Armed::Plus;
    repaint();
}

void ViewIField::touchesEnded(const std::vector<Touch>&) {
    if (m_pEngine == nullptr || m_Armed == Armed::None) return;
    const int step = m_Armed == Armed::Plus ? 1 : -1;
    m_Armed = Armed::None;
    // Steps from the whole number shown, so 5.7 goes to 6 on plus. The clamp keeps 99 at 99 and
    // brings a value outside the range back into it: 0 goes to 1 on either half.
    const int next = std::clamp(number() + step, kMin, kMax);
    m_pEngine->setValue(processIndex(m_iParameter), static_cast<float>(next), false);
    repaint();
}

void ViewIField::touchesCancelled(const std::vector<Touch>&) {
    // A cancelled touch (a grab, focus lost) steps nothing.
    m_Armed = Armed::None;
    repaint();
}

void ViewIField::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    const juce::Image& img = m_Armed == Armed::Plus    ? imagePlus
                             : m_Armed == Armed::Minus ? imageMinus
                                                       : imageOff;
    g.drawImage(img, {0.0f, 0.0f});
    char text[16];
    std::snprintf(text, sizeof text, "%2d", number());
    g.drawTextCentred(text, {"Arial-BoldMT", 14.0f}, localBounds().getCentre(), kWhite);
}
