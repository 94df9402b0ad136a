/*
 * Passes mouse and touch events to one touch router and keeps the borrowed root view the size of
 * the host. Presses, drags and releases carry their input source's index, a position relative to
 * the host and the current time. Touches in progress are cancelled when focus leaves the host's
 * tree or the host stops showing. The idiom is one value shared by all hosts, so the last resize
 * decides it.
 */
#include "gui/toolkit/layer/ViewHost.h"

#include "gui/toolkit/layer/Clock.h"

#include <algorithm>

namespace zoma::gui {
namespace {
Idiom g_idiom = Idiom::Phone;
}

Idiom idiomForSize(float width, float height) {
    return std::min(width, height) >= 600.0f ? Idiom::Tablet : Idiom::Phone;
}
Idiom currentIdiom() {
    return g_idiom;
}
void setCurrentIdiom(Idiom idiom) {
    g_idiom = idiom;
}

ViewHost::ViewHost(View& root) : m_Root(root), m_Router(&root) {
    addAndMakeVisible(root);
    setWantsKeyboardFocus(false);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

ViewHost::~ViewHost() {
    // Unregistering first keeps focus changes during teardown from reaching this host.
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    m_Router.cancelAll();
    removeChildComponent(&m_Root);
}

void ViewHost::resized() {
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    // Set before the callback and the layout so both see the new idiom: 1024 by 600 gives Tablet,
    // 1024 by 599 Phone.
    setCurrentIdiom(idiomForSize(w, h));
    if (onResize) onResize(w, h);
    m_Root.setFrame({0.0f, 0.0f, w, h});
}

void ViewHost::mouseDown(const juce::MouseEvent& e) {
    m_Router.began(e.source.getIndex(), e.getEventRelativeTo(this).position, UiClock::now());
}

void ViewHost::mouseDrag(const juce::MouseEvent& e) {
    m_Router.moved(e.source.getIndex(), e.getEventRelativeTo(this).position, UiClock::now());
}

void ViewHost::mouseUp(const juce::MouseEvent& e) {
    m_Router.ended(e.source.getIndex(), e.getEventRelativeTo(this).position, UiClock::now());
}

void ViewHost::focusLost(FocusChangeType) {
    m_Router.cancelAll();
}

void ViewHost::parentHierarchyChanged() {
    if (!isShowing()) m_Router.cancelAll();
}

void ViewHost::globalFocusChanged(juce::Component* focused) {
    // Focus went to another window, or to a component outside this tree (a grab).
    if (m_Router.activeCount() == 0) return;
    // isParentOf is false for the host itself, hence the separate test.
    if (focused == nullptr || (focused != this && !isParentOf(focused))) m_Router.cancelAll();
}

juce::Image renderToImage(juce::Component& component, float scale) {
    // At least one pixel, since an empty component would otherwise ask for a zero-sized image.
    const int w = std::max(1, juce::roundToInt(component.getWidth() * scale));
    const int h = std::max(1, juce::roundToInt(component.getHeight() * scale));
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    component.paintEntireComponent(g, true);
    return image;
}

} // namespace zoma::gui
