#pragma once

// The view of the editor's tree over a juce::Component: a frame in its superview's points, alpha,
// hidden, touches on or off, a rotation about its centre; hit testing that skips what a finger
// cannot touch; touch phases; drawing through a DrawContext; delayed calls and animations that end
// with the view.
//
// Threads: main thread only.

#include "gui/toolkit/layer/Clock.h"
#include "gui/toolkit/layer/DrawContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace zoma::gui {

class View;

// One finger (or the mouse) on the screen.
struct Touch {
    enum class Phase { Began, Moved, Ended, Cancelled };
    int id = 0; // the input source's index: several touches can be down at once
    Phase phase = Phase::Began;
    juce::Point<float> window;   // position in the root view's points ("window coordinates")
    juce::Point<float> previous; // position at the previous event of this touch
    int tapCount = 1;            // 2 for the second of two quick taps at one place, and so on
    double timestamp = 0.0;      // UiClock seconds

    // The position in a view's own points.
    juce::Point<float> locationIn(const View* view) const;
};

class View : public juce::Component {
public:
    View();
    explicit View(juce::Rectangle<float> frame);
    ~View() override;

    // --- tree and geometry
    void addSubview(View* view); // not owned; the caller keeps it alive
    void addOwnedSubview(std::unique_ptr<View> view);
    void removeFromSuperview();
    View* superview() const;
    std::vector<View*> subviews() const;
    juce::Rectangle<float> frame() const { return m_Frame; }
    virtual void setFrame(juce::Rectangle<float> frame);
    juce::Rectangle<float> localBounds() const {
        return {0.0f, 0.0f, m_Frame.getWidth(), m_Frame.getHeight()};
    }
    float width() const { return m_Frame.getWidth(); }
    float height() const { return m_Frame.getHeight(); }
    // Conversions between this view and another one of the same tree (null: the root).
    juce::Point<float> convertToView(juce::Point<float> p, const View* other) const;
    juce::Point<float> convertToWindow(juce::Point<float> p) const;
    juce::Point<float> convertFromWindow(juce::Point<float> p) const;
    // The view at the top of the tree.
    View* rootView();

    // --- what a finger can reach
    void setHidden(bool hidden);
    bool isHidden() const { return !isVisible(); }
    void setViewAlpha(float alpha);
    float viewAlpha() const { return m_Alpha; }
    void setUserInteractionEnabled(bool on) { m_Interaction = on; }
    bool isUserInteractionEnabled() const { return m_Interaction; }
    void setRotation(float radians);
    float rotation() const { return m_Rotation; }
    // The deepest view that takes a touch at p (this view's points), or null: hidden views, views
    // with touches off and views with alpha below 0.01 are skipped with their subviews.
    View* hitTestView(juce::Point<float> p);
    virtual bool pointInside(juce::Point<float> p) const { return localBounds().contains(p); }

    // --- touches (each set holds the touches of this event that belong to this view)
    virtual void touchesBegan(const std::vector<Touch>&) {}
    virtual void touchesMoved(const std::vector<Touch>&) {}
    virtual void touchesEnded(const std::vector<Touch>&) {}
    virtual void touchesCancelled(const std::vector<Touch>&) {}

    // --- drawing: views describe themselves here; paint() runs it on a juce::Graphics
    virtual void draw(DrawContext&) {}
    void setNeedsDisplay() { repaint(); }
    void paint(juce::Graphics& g) override;
    // Called after the frame changed and when asked to lay out again.
    virtual void layoutSubviews() {}
    void setNeedsLayout() { layoutSubviews(); }

    // --- delayed calls, cancelled when the view goes
    DelayedCalls::Id performAfter(double seconds, std::function<void()> fn);
    void cancelDelayedCalls() { DelayedCalls::cancelAll(this); }

    // --- animations of frame, alpha and rotation (see Animation.h)
    struct AnimationTarget {
        std::optional<juce::Rectangle<float>> frame;
        std::optional<float> alpha;
        std::optional<float> rotation;
    };
    void animate(double duration, AnimationTarget target, std::function<void()> completion = {});
    bool isAnimating() const { return m_AnimationId != 0; }
    // Test mode: every animation jumps to its end at once (completion included).
    static void setAnimationTestMode(bool on);

    // juce hooks
    void resized() override {}
    void visibilityChanged() override;

private:
    void applyTransform();
    juce::Rectangle<float> m_Frame;
    float m_Alpha = 1.0f;
    float m_Rotation = 0.0f;
    bool m_Interaction = true;
    DelayedCalls::Id m_AnimationId = 0;
    std::function<void()> m_AnimationStep;
    std::vector<std::unique_ptr<View>> m_Owned;
};

} // namespace zoma::gui
