#pragma once

// The juce::Component that carries a view tree in a window (or in an image for tests): it owns the
// touch router, turns mouse and touch-screen events into touches and cancels them when the window
// loses focus or another component grabs the input (a modal box, a popover).
//
// Threads: main thread only.

#include "gui/toolkit/layer/TouchRouter.h"
#include "gui/toolkit/layer/View.h"

namespace zoma::gui {

enum class Idiom { Phone, Tablet };

// The idiom a window of this size gets: a tablet when its shorter side has at least 600 points.
Idiom idiomForSize(float width, float height);
// The idiom of the current window (set by the view host when it is resized; phone at start).
Idiom currentIdiom();
void setCurrentIdiom(Idiom idiom);
inline bool isTablet() {
    return currentIdiom() == Idiom::Tablet;
}

class ViewHost final : public juce::Component, private juce::FocusChangeListener {
public:
    // The root view is borrowed; it fills the host.
    explicit ViewHost(View& root);
    ~ViewHost() override;

    TouchRouter& router() { return m_Router; }
    View& root() { return m_Root; }
    // Cancels every touch (called when a popover or dialog takes the input).
    void cancelAllTouches() { m_Router.cancelAll(); }
    // Called with the new size after every resize (the root view's layout size follows it).
    std::function<void(float width, float height)> onResize;

    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void focusLost(FocusChangeType) override;
    void parentHierarchyChanged() override;

private:
    void globalFocusChanged(juce::Component* focused) override;
    View& m_Root;
    TouchRouter m_Router;
};

// The host's content drawn into an image of its size (no display needed).
juce::Image renderToImage(juce::Component& component, float scale = 1.0f);

} // namespace zoma::gui
