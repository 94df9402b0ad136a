/*
 * Handles touches and drawing for the toolkit's buttons. None of the toggles stores its on/off
 * value: drawing and toggling read it again, from the superview for commands and from the engine
 * for parameters, so a change made elsewhere shows at the next repaint. A parameter button
 * announces itself at touch-down, writes the new value at touch-up and then repaints. Image
 * buttons keep their image names so that a layout pass can load the images again and take over
 * their size. The learnable buttons also register for MIDI learn while drawing, and in MIDI-edit
 * mode a touch starts learning instead of changing the value.
 */
#include "gui/toolkit/Buttons.h"

#include "engine/CEngine.h"
#include "gui/toolkit/EngineAccess.h"
#include "gui/toolkit/HostController.h"
#include "gui/toolkit/layer/ViewHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace zoma::gui;

namespace {
constexpr float kHalfPi = 1.57079632679f;
const Rgba kBlack{0, 0, 0, 1};
const Rgba kOffGrey = Rgba::grey(0.15f);

// The view gets exactly the size of its image, which is why the image buttons can draw at (0, 0)
// without scaling. An image that failed to load has no width or height and gives an empty frame.
juce::Rectangle<float> imageFrame(const juce::Image& img, juce::Point<float> at) {
    return {at.x, at.y, static_cast<float>(img.getWidth()), static_cast<float>(img.getHeight())};
}

// The overlay that learnable buttons draw in MIDI-edit mode.
void buttonOverlay(DrawContext& g, const juce::Rectangle<float>& bounds, bool learning, int code) {
    g.fillRoundedRect(bounds, 5.0f, learning ? Rgba{0, 1, 0, 0.25f} : Rgba{1, 0, 0, 0.25f});
    // Codes below 1 show only the tint. Code 0 would read as channel 1, controller 0, so that pair
    // gets no label either.
    if (code < 1) return;
    char text[32];
    // The code packs channel and controller as channel * 128 + controller, with the channel
    // counted from 0. Code 135 gives 135 / 128 + 1 = 2 and 135 % 128 = 7, shown as "ch2:cc07".
    std::snprintf(text, sizeof text, "ch%d:cc%02d", code / 128 + 1, code % 128);
    const FontSpec font{"Helvetica-Bold", 12.0f};
    const auto ts = Fonts::measure(text, font);
    // The label box is 4 units larger than the text each way, and the text starts 2 units inside
    // it, so the margin is even on all sides.
    g.fillRoundedRect({0.0f, 24.0f, ts.x + 4.0f, ts.y + 4.0f}, 2.0f, {0.0f, 0.3f, 0.0f, 1.0f});
    g.drawText(text, font, {2.0f, 26.0f}, kHighlight);
}
} // namespace

// ---------------------------------------------------------------- ViewButton

ViewButton::ViewButton(int command, const char* imgOn, const char* imgOff, juce::Point<float> at)
    : imageOn(imgOn ? imgOn : ""), imageOff(imgOff ? imgOff : ""), m_Command(command),
      m_fTextSize(isTablet() ? 14.0f : 10.0f) {
    // The member names hold an empty string where the caller passed null, because a std::string
    // must not be built from a null pointer. An empty imageOn later makes layoutSubviews leave the
    // button alone.
    buttonImageOn = loadImage(imgOn);
    buttonImageOff = loadImage(imgOff);
    // The on image alone sets the size; the off image is drawn into the same frame.
    setFrame(imageFrame(buttonImageOn, at));
}

// showState keeps its default of false here, so a text button sends its command with true at
// touch-down unless the caller turns it into a toggle.
ViewButton::ViewButton(int command, juce::Rectangle<float> rect, std::string on, std::string off)
    : onText(std::move(on)), offText(std::move(off)), m_Command(command), bTextDraw(true),
      m_fTextSize(isTablet() ? 12.0f : 9.0f) {
    setFrame(rect);
}

ViewButton::ViewButton(int command, juce::Rectangle<float> rect, std::string label)
    : labelText(std::move(label)), m_Command(command), bSelfDraw(true),
      m_fTextSize(isTablet() ? 12.0f : 9.0f) {
    // A labelled bar is a toggle from the start: touch-down sends the opposite of the state the
    // superview reports.
    showState = true;
    setFrame(rect);
}

// Without a superview to ask, the button counts as off.
bool ViewButton::stateFromSuperview() {
    ViewProtocol* up = upward();
    return up != nullptr && up->isStateOnFor(m_Command);
}

// A text button lights up while pressed as well as when its command is on. For the other styles a
// toggle shows only the reported state, so with actionOnRelease it does not react visibly until
// the finger lifts, and a plain trigger shows only the press.
bool ViewButton::isOn() {
    if (bTextDraw) return stateFromSuperview() || bInTouch;
    return showState ? stateFromSuperview() : bInTouch;
}

void ViewButton::touchesBegan(const std::vector<Touch>& touches) {
    if (touches.empty()) return;
    ViewProtocol* up = upward();
    if (up != nullptr) {
        // A trigger sends true and sends nothing at release. A toggle sends the inverted state
        // now, or leaves that to touchesEnded when actionOnRelease is set, so one tap never sends
        // the command twice.
        if (!showState)
            up->setStateFor(m_Command, true);
        else if (!actionOnRelease)
            up->setStateFor(m_Command, !stateFromSuperview());
    }
    bInTouch = true;
    repaint();
    // The command may have changed what neighbouring views show, so the superview is redrawn along
    // with the button.
    if (auto* s = superview()) s->repaint();
    performAfter(0.5, [] {}); // the delayed-response hook; nothing uses it yet
}

void ViewButton::touchesEnded(const std::vector<Touch>&) {
    // bInTouch must still be set: touchesCancelled clears it, so a cancelled press sends nothing
    // from here. The check has to come before the flag is reset below.
    if (bInTouch && actionOnRelease && showState)
        if (ViewProtocol* up = upward()) up->setStateFor(m_Command, !stateFromSuperview());
    bInTouch = false;
    repaint();
    if (auto* s = superview()) s->repaint();
}

void ViewButton::touchesCancelled(const std::vector<Touch>&) {
    bInTouch = false;
    repaint();
}

void ViewButton::layoutSubviews() {
    // Text and bar buttons have a frame given by the caller and no images, so there is nothing to
    // reload or resize.
    if (imageOn.empty() || bTextDraw || bSelfDraw) return;
    // Follow the current interface scale.
    buttonImageOn = loadImage(imageOn.c_str());
    buttonImageOff = loadImage(imageOff.c_str());
    // The position is kept and only the size follows the reloaded image. If the size is unchanged,
    // the frame is not touched.
    const auto f = frame();
    if (f.getWidth() != buttonImageOn.getWidth() || f.getHeight() != buttonImageOn.getHeight())
        setFrame(imageFrame(buttonImageOn, f.getPosition()));
}

void ViewButton::draw(DrawContext& g) {
    const bool on = isOn();
    const float w = width(), h = height();
    const FontSpec font{"Helvetica-Light", m_fTextSize};
    if (bTextDraw) {
        const std::string& text = on ? onText : offText;
        // Text runs along the height of the button, turned by a quarter turn one way or the other.
        // If both flags are set, flipDraw decides.
        if (flipDraw || flipDrawReverse) {
            const float lw = isTablet() ? 1.0f : 0.5f;
            if (on) {
                g.fillRoundedRect(localBounds(), 4.0f, {1, 1, 0.7f, 0.9f});
                g.strokeRoundedRect(localBounds(), 4.0f, lw, kHighlight);
            } else {
                // The outline is drawn inside the edge by its own line width, so that no part of
                // the stroke falls outside the view.
                g.strokeRoundedRect(localBounds().reduced(lw), 4.0f, lw, kHighlight);
            }
            g.drawTextRotated(text, font, {w / 2.0f, h / 2.0f}, flipDraw ? kHalfPi : -kHalfPi,
                              on ? kBlack : kHighlight);
            return;
        }
        if (on) g.fillRoundedRect(localBounds(), 4.0f, kHighlight);
        g.drawTextCentred(text, font, {w / 2.0f, h / 2.0f}, on ? kBlack : kHighlight);
        return;
    }
    if (bSelfDraw) {
        const Rgba colour = on ? kHighlight : kOffGrey;
        const juce::Rectangle<float> bar{0.0f, h / 3.0f, w, h / 3.0f};
        // While showState is true, isOn() gives the same answer as this call. If a caller clears
        // showState, a press changes only the colour, and the bar is filled only when the
        // superview reports the command as on.
        if (stateFromSuperview())
            g.fillRoundedRect(bar, 5.0f, colour);
        else
            g.strokeRoundedRect(bar, 5.0f, 1.0f, colour);
        // The bar fills the middle third and the label is centred in the lower one: with h = 36
        // the bar spans 12 to 24 and the label's centre lies at 30. A label wider than the button
        // starts at the left edge instead of at a negative x.
        const auto ts = Fonts::measure(labelText, font);
        g.drawText(labelText, font,
                   {std::max(0.0f, std::floor((w - ts.x) / 2.0f)), 5.0f * h / 6.0f - ts.y / 2.0f},
                   kHighlight);
        return;
    }
    g.drawImage(on ? buttonImageOn : buttonImageOff, {0.0f, 0.0f});
}

// ---------------------------------------------------------------- GUIButton

GUIButton::GUIButton(int cmd, int param, juce::Rectangle<float> frame, std::string text)
    : label(std::move(text)), command(cmd), parameter(param) {
    const float w = frame.getWidth(), h = frame.getHeight();
    // The box leaves a twelfth of the width free at each side and a sixth of the height above and
    // below: a 120 x 30 frame gives a 100 x 20 box at (10, 5).
    buttonRect = {w / 12.0f, h / 6.0f, 5.0f * w / 6.0f, 2.0f * h / 3.0f};
    setFrame(frame);
}

// A parameter of -1 marks a command button; the other methods test only for parameter < 0. Nothing
// here keeps the new object, so the caller has to take it over.
GUIButton* GUIButton::withCommand(int cmd, juce::Rectangle<float> frame, std::string text) {
    return new GUIButton(cmd, -1, frame, std::move(text));
}

// The command number 0 is a filler that is not read as long as id is 0 or more. A negative id
// would make this a command button.
GUIButton* GUIButton::withParameter(int id, juce::Rectangle<float> frame, std::string text) {
    return new GUIButton(0, id, frame, std::move(text));
}

bool GUIButton::isOn() {
    if (parameter < 0) {
        ViewProtocol* up = upward();
        return up != nullptr && up->isStateOnFor(command);
    }
    // Any value other than 0 counts as on, which matches the test in touchesEnded. Without an
    // engine the button is off.
    return m_pEngine != nullptr && m_pEngine->getValue(parameter) != 0.0f;
}

void GUIButton::touchesBegan(const std::vector<Touch>& touches) {
    if (touches.empty()) return;
    // The second argument is 0 at touch-down and 2 at touch-up. A command button passes -1 as the
    // id, so a receiver has to expect that number.
    if (ViewProtocol* up = upward())
        up->updateParameter(parameter, 0, touches.front().locationIn(superview()));
}

void GUIButton::touchesEnded(const std::vector<Touch>& touches) {
    if (touches.empty()) return;
    ViewProtocol* up = upward();
    // The new state is set before the touch-up is announced, so whoever receives the update reads
    // the value after the toggle. A parameter at 0.3 goes to 0, since only exactly 0 switches to
    // 1.
    if (parameter < 0) {
        if (up != nullptr) up->setStateFor(command, !up->isStateOnFor(command));
    } else if (m_pEngine != nullptr) {
        m_pEngine->setValue(parameter, m_pEngine->getValue(parameter) == 0.0f ? 1.0f : 0.0f, false);
    }
    if (up != nullptr) up->updateParameter(parameter, 2, touches.front().locationIn(superview()));
    repaint();
}

void GUIButton::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    const bool on = isOn();
    const bool dark = darkMode();
    if (on) g.fillRoundedRect(buttonRect, 2.0f, kHighlight);
    g.strokeRoundedRect(buttonRect, 2.0f, 1.0f, dark ? kHighlight : kBlack);
    // In light mode the text is black in both states. In dark mode it turns black only when the
    // box behind it is filled with the highlight colour.
    const Rgba text = (!dark || on) ? kBlack : kHighlight;
    g.drawTextCentred(label, {"Helvetica", buttonRect.getHeight() / 2.5f}, buttonRect.getCentre(), text);
}

// ---------------------------------------------------------------- KeyboardButton

KeyboardButton::KeyboardButton(juce::Point<float> at) {
    const auto img = loadImage("keyboard-icon-black");
    setFrame(imageFrame(img, at));
}

// The whole action happens at touch-up; the state to invert is asked from the superview at that
// moment, not remembered here.
void KeyboardButton::touchesEnded(const std::vector<Touch>&) {
    if (ViewProtocol* up = upward()) up->setStateFor(kCommand, !up->isStateOnFor(kCommand));
}

void KeyboardButton::draw(DrawContext& g) {
    // The white icon is used in dark mode and also on each page other than page 0, whatever the
    // mode.
    const bool white = darkMode() || page() != 0;
    g.drawImage(loadImage(white ? "keyboard-icon-white" : "keyboard-icon-black"), {0.0f, 0.0f});
}

void KeyboardButton::layoutSubviews() {
    // This image is loaded only for its size; draw loads the icon it shows by itself each time.
    const auto img = loadImage("keyboard-icon-white");
    const auto f = frame();
    if (f.getWidth() != img.getWidth() || f.getHeight() != img.getHeight())
        setFrame(imageFrame(img, f.getPosition()));
}

// ---------------------------------------------------------------- DiceView

DiceView::DiceView(const char* name, int cmd) : m_dice(name ? name : ""), m_Command(cmd) {
    dice = loadImage(name);
}

DiceView* DiceView::atPoint(juce::Point<float> topLeft, const char* name, int cmd) {
    auto* d = new DiceView(name, cmd);
    d->setFrame(imageFrame(d->dice, topLeft));
    // Remembering the starting frame keeps the first layout pass from reloading the image when the
    // dice has not moved.
    d->lastFrame = d->frame();
    return d;
}

DiceView* DiceView::atMidPoint(juce::Point<float> centre, const char* name, int cmd) {
    auto* d = new DiceView(name, cmd);
    // The centre is turned into a top-left corner with half the image size: a 40 x 40 image around
    // (100, 100) is placed at (80, 80).
    d->setFrame(
        imageFrame(d->dice, {centre.x - d->dice.getWidth() / 2.0f, centre.y - d->dice.getHeight() / 2.0f}));
    d->lastFrame = d->frame();
    return d;
}

void DiceView::touchesBegan(const std::vector<Touch>&) {
    // The rotation goes back to zero first, so that a repeated touch starts from the same angle
    // and does not depend on where the last spin ended.
    setRotation(0.0f);
    animate(kSpinTime, {std::nullopt, std::nullopt, 3.14f});
    // The command does not wait for the spin.
    if (ViewProtocol* up = upward()) up->setStateFor(m_Command, true);
}

void DiceView::draw(DrawContext& g) {
    g.drawImage(dice, {0.0f, 0.0f});
}

void DiceView::layoutSubviews() {
    // Only the position is compared, cut to whole numbers: a move from x = 10.2 to 10.9 is
    // ignored, one from 10.9 to 11.1 reloads the image. The new position is kept when the frame
    // takes the image's size.
    const auto f = frame();
    if (static_cast<int>(f.getX()) == static_cast<int>(lastFrame.getX()) &&
        static_cast<int>(f.getY()) == static_cast<int>(lastFrame.getY()))
        return;
    lastFrame = f;
    dice = loadImage(m_dice.c_str());
    setFrame(imageFrame(dice, f.getPosition()));
}

// ---------------------------------------------------------------- ViewPButton

ViewPButton::ViewPButton(int id, const char* imgOn, const char* imgOff, juce::Point<float> at)
    : m_iParameter(id), imageOn(imgOn ? imgOn : ""), imageOff(imgOff ? imgOff : "") {
    buttonImageOn = loadImage(imgOn);
    buttonImageOff = loadImage(imgOff);
    setFrame(imageFrame(buttonImageOn, at));
}

// imageOn stays empty and bSelfDraw is set, so layoutSubviews keeps the given frame and draw
// paints the box itself.
ViewPButton::ViewPButton(int id, juce::Rectangle<float> rect) : m_iParameter(id), bSelfDraw(true) {
    setFrame(rect);
}

ViewPButton::~ViewPButton() {
    // Undoes the registration made in draw, so that MIDI learn does not keep a pointer to a
    // destroyed view. learn() can return null, in which case there is nothing to undo.
    if (MIDILearn* ml = learn()) ml->removeControllerObject(this, learnParameter());
}

// Shared by the learnable toggles: learn in MIDI-edit mode, else announce the parameter.
void ViewPButton::touchesBegan(const std::vector<Touch>&) {
    if (m_pEngine == nullptr) return;
    if (midiEdit()) {
        startLearning();
        return;
    }
    if (ViewProtocol* up = upward()) up->updateParameter(learnParameter());
}

void ViewPButton::touchesEnded(const std::vector<Touch>&) {
    // In MIDI-edit mode the touch only started learning, so the value must stay as it is.
    if (m_pEngine == nullptr || midiEdit()) return;
    const int id = learnParameter();
    const float v = m_pEngine->getValue(id);
    // Any positive value counts as on, as in draw: 0.4 goes to 0, while 0 goes to 1.
    const float next = v > 0.0f ? 0.0f : 1.0f;
    m_pEngine->setValue(id, next, false);
    if (auto* s = superview()) s->repaint();
    repaint();
    // The host is told the same value that the engine just received, and only if a controller
    // exists and reports gestures.
    if (HostController* host = hostControllerOf(m_pEngine); host != nullptr && host->reportsGestures())
        host->updateParam(id, next, m_pEngine->hostTime, 0);
}

void ViewPButton::layoutSubviews() {
    if (bSelfDraw || imageOn.empty()) return;
    buttonImageOn = loadImage(imageOn.c_str());
    buttonImageOff = loadImage(imageOff.c_str());
    const auto f = frame();
    if (f.getWidth() != buttonImageOn.getWidth() || f.getHeight() != buttonImageOn.getHeight())
        setFrame(imageFrame(buttonImageOn, f.getPosition()));
}

void ViewPButton::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    // The button registers here and not in its constructor, so this step waits until the view is
    // drawn with an engine set.
    registerWithLearn();
    const int id = learnParameter();
    const bool on = m_pEngine->getValue(id) > 0.0f;
    if (!bSelfDraw) {
        g.drawImage(on ? buttonImageOn : buttonImageOff, {0.0f, 0.0f});
    } else {
        const float w = width(), h = height();
        // The box takes the middle two fifths of the height: with h = 40 it starts at 12 and is 16
        // high.
        const juce::Rectangle<float> box{0.0f, 0.3f * h, w, 0.4f * h};
        if (on)
            g.fillRoundedRect(box, 4.0f, kHighlight);
        else
            g.strokeRoundedRect(box, 4.0f, 2.0f, kHighlight);
        g.drawTextCentred(m_pEngine->getLabelText(id), {"Helvetica-Light", isTablet() ? 12.0f : 9.0f},
                          box.getCentre(), on ? kBlack : kHighlight);
    }
    // Drawn last so that the tint and the controller label lie on top of the button.
    if (learn() != nullptr && midiEdit())
        buttonOverlay(g, localBounds(), isLearningObject(), controllerCode());
}

// ---------------------------------------------------------------- ViewPowerButton

ViewPowerButton::ViewPowerButton(int id, juce::Rectangle<float> rect) : m_iParameter(id) {
    setFrame(rect);
}

ViewPowerButton::~ViewPowerButton() {
    // Takes back the registration from draw before the view goes away, as ViewPButton does.
    if (MIDILearn* ml = learn()) ml->removeControllerObject(this, learnParameter());
}

void ViewPowerButton::touchesBegan(const std::vector<Touch>&) {
    if (m_pEngine == nullptr) return;
    if (midiEdit()) {
        startLearning();
        return;
    }
    if (ViewProtocol* up = upward()) up->updateParameter(learnParameter());
}

void ViewPowerButton::touchesEnded(const std::vector<Touch>&) {
    if (m_pEngine == nullptr || midiEdit()) return;
    const int id = learnParameter();
    m_pEngine->setValue(id, m_pEngine->getValue(id) > 0.0f ? 0.0f : 1.0f, false);
    if (auto* s = superview()) s->repaint();
    repaint();
}

void ViewPowerButton::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    registerWithLearn();
    const float w = width(), h = height();
    const bool on = m_pEngine->getValue(learnParameter()) > 0.0f;
    // The power symbol (an open ring and a bar) is drawn, not set in type: the bundled fonts have
    // no glyph for it and would show a box.
    const float size = std::min(0.4f * h, 0.4f * w), r = 0.42f * size;
    const juce::Point<float> c{w / 2.0f, h / 2.0f};
    juce::Path symbol;
    // JUCE measures arc angles clockwise from the top, so running from 0.7 to 2 pi - 0.7 leaves a
    // gap of 1.4 radians centred at the top. The bar goes down through that gap. In a 100 x 100
    // view size is 40 and r is 16.8, so the bar runs from about 20.2 to 3.4 above the centre.
    symbol.addCentredArc(c.x, c.y, r, r, 0.0f, 0.7f, 2.0f * 3.14159265f - 0.7f, true);
    symbol.startNewSubPath(c.x, c.y - 1.2f * r);
    symbol.lineTo(c.x, c.y - 0.2f * r);
    StrokeStyle stroke;
    // The line grows with the symbol, 5.2 for a size of 40, but does not get thinner than 1.5 in
    // small views.
    stroke.width = std::max(1.5f, 0.13f * size);
    stroke.cap = LineCap::Round;
    g.strokePath(symbol, stroke, on ? kHighlight : kOffGrey);
    if (learn() != nullptr && midiEdit())
        buttonOverlay(g, localBounds(), isLearningObject(), controllerCode());
}

// ---------------------------------------------------------------- GUIValueButton

GUIValueButton::GUIValueButton(int id, juce::Rectangle<float> frame, std::vector<std::string> labels,
                               std::vector<int> values)
    : buttonLabels(std::move(labels)), buttonValues(std::move(values)), parameter(id) {
    const float w = frame.getWidth(), h = frame.getHeight();
    buttonRect = {w / 12.0f, h / 6.0f, 5.0f * w / 6.0f, 2.0f * h / 3.0f};
    setFrame(frame);
}

GUIValueButton* GUIValueButton::create(int id, juce::Rectangle<float> frame, std::vector<std::string> labels,
                                       std::vector<int> values) {
    // Later code relies on both checks: touchesEnded divides by the number of values, and draw
    // uses an index found in the values to pick a label.
    if (labels.empty() || labels.size() != values.size()) return nullptr;
    return new GUIValueButton(id, frame, std::move(labels), std::move(values));
}

int GUIValueButton::currentIndex() {
    const int v = m_pEngine != nullptr
                      ? static_cast<int>(m_pEngine->getValue(translateParameter(m_pEngine, parameter)))
                      : 0;
    // The engine value is cut to an integer before the search. If it is not in the list, the
    // result is the list's length, one past the last index, so callers must check it before
    // indexing.
    const auto it = std::find(buttonValues.begin(), buttonValues.end(), v);
    return static_cast<int>(it - buttonValues.begin());
}

void GUIValueButton::touchesBegan(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty()) return;
    if (ViewProtocol* up = upward())
        up->updateParameter(translateParameter(m_pEngine, parameter), 0,
                            touches.front().locationIn(superview()));
}

void GUIValueButton::touchesEnded(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty()) return;
    const int id = translateParameter(m_pEngine, parameter);
    const size_t n = buttonValues.size();
    // The remainder wraps the last entry round to the first: with three values, index 2 leads to
    // (2 + 1) % 3 = 0.
    const size_t next = (static_cast<size_t>(currentIndex()) + 1) % n;
    m_pEngine->setValue(id, static_cast<float>(buttonValues[next]), false);
    if (ViewProtocol* up = upward()) up->updateParameter(id, 2, touches.front().locationIn(superview()));
    repaint();
}

void GUIValueButton::draw(DrawContext& g) {
    if (m_pEngine == nullptr || !visibleParameter(m_pEngine, parameter)) return;
    const int i = currentIndex();
    // A current value that is not in the list has no label, so neither box nor text is drawn.
    if (i >= static_cast<int>(buttonLabels.size())) return;
    const Rgba colour = darkMode() ? kHighlight : kBlack;
    g.strokeRoundedRect(buttonRect, 2.0f, 1.0f, colour);
    g.drawTextCentred(buttonLabels[static_cast<size_t>(i)], {"Helvetica", buttonRect.getHeight() / 2.5f},
                      buttonRect.getCentre(), colour);
}

// ---------------------------------------------------------------- GUIRadioButtons

GUIRadioButtons::GUIRadioButtons(int id, DetailDialogOpener* m, juce::Rectangle<float> frame,
                                 std::vector<std::string> labels, std::string t)
    : parameter(id), modul(m), radioLabels(std::move(labels)), title(std::move(t)) {
    const float w = frame.getWidth(), h = frame.getHeight();
    // The frame passed in is the size of one slot, not of the whole list. The title takes slot 0
    // and row i takes slot i + 1: with h = 24 and four labels, the rows start at 24, 48, 72 and 96
    // and the view becomes 120 high.
    titleRect = {w / 12.0f, h / 6.0f, 5.0f * w / 6.0f, 2.0f * h / 3.0f};
    const int n = std::min(static_cast<int>(radioLabels.size()), kMaxRows);
    for (int i = 0; i < n; ++i)
        radioButtons.push_back({w / 12.0f, (i + 1) * h, 5.0f * w / 6.0f, 2.0f * h / 3.0f});
    setFrame({frame.getX(), frame.getY(), w, h * static_cast<float>(radioLabels.size() + 1)});
}

GUIRadioButtons* GUIRadioButtons::create(int id, DetailDialogOpener* m, juce::Rectangle<float> frame,
                                         std::vector<std::string> labels, std::string t) {
    if (labels.size() < 2) return nullptr;
    return new GUIRadioButtons(id, m, frame, std::move(labels), std::move(t));
}

int GUIRadioButtons::dialogTypeFor(const std::string& label) {
    static const char* kLfo[4] = {"LFO 1", "LFO 2", "LFO 3", "LFO 4"};
    static const char* kSampleHold[4] = {"S&H LFO1", "S&H LFO2", "S&H LFO3", "S&H LFO4"};
    // The whole label has to match exactly. Both spellings of an LFO lead to the same type, so
    // "LFO 3" and "S&H LFO3" both give 3.
    for (int i = 0; i < 4; ++i)
        if (label == kLfo[i] || label == kSampleHold[i]) return i + 1;
    return 0;
}

void GUIRadioButtons::touchesEnded(const std::vector<Touch>& touches) {
    if (m_pEngine == nullptr || touches.empty()) return;
    // The row under the finger at release counts, wherever the touch began. Rows fill two thirds
    // of their slot, so a release in the gap between them selects nothing.
    const auto p = touches.front().locationIn(this);
    int row = -1;
    for (size_t i = 0; i < radioButtons.size(); ++i)
        if (radioButtons[i].contains(p)) row = static_cast<int>(i);
    if (row < 0) return;
    const int current = static_cast<int>(m_pEngine->getValue(parameter));
    if (row == current) {
        const int type = current < 32 && current < static_cast<int>(radioLabels.size())
                             ? dialogTypeFor(radioLabels[static_cast<size_t>(current)])
                             : 0;
        if (type == 0 || modul == nullptr) return;
        // The type sits above bit 20 and the right edge below it, so the edge must stay under
        // 1048576. Type 2 with an edge at 300 gives 2097152 + 300 = 2097452.
        modul->openDetailDialog((type << 20) + static_cast<int>(frame().getX() + width()));
        // Opening the dialog may have added views. They need the engine pointer, since toolkit
        // views without one draw nothing or little.
        if (ViewProtocol* up = upward()) up->setEngineAllSubviews(m_pEngine);
        if (auto* s = superview()) s->repaint();
        return;
    }
    // The parameter stores the row index itself, so its values run from 0 to the number of rows
    // minus one.
    m_pEngine->setValue(parameter, static_cast<float>(row), false);
    repaint();
}

void GUIRadioButtons::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    g.drawTextCentred(title, {"Helvetica", titleRect.getHeight() / 2.5f}, titleRect.getCentre(),
                      darkMode() ? Rgba{1, 1, 1, 1} : kBlack);
    // A value outside the rows simply leaves each row unhighlighted.
    const int v = static_cast<int>(m_pEngine->getValue(parameter));
    for (size_t i = 0; i < radioButtons.size(); ++i) {
        const auto& r = radioButtons[i];
        g.fillRoundedRect(r, 2.0f, static_cast<int>(i) == v ? kHighlight : Rgba::grey(0.85f));
        g.strokeRoundedRect(r, 2.0f, 1.0f, kBlack);
        g.drawTextCentred(radioLabels[i], {"Helvetica", r.getHeight() / 2.5f}, r.getCentre(), kBlack);
    }
}
