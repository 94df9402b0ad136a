/*
 * Adds fractional frames, rotation, touch hit testing and timed animation to a JUCE component.
 * m_Frame, not the component's whole-pixel bounds, is the source for sizes, hit tests and
 * conversions, and setFrame keeps the two in step. Conversions between views go through the root's
 * coordinates. Hiding, removing or destroying a view tells the touch router, so touches it owns
 * are released. Animations are chains of delayed calls owned by the view, which its destructor
 * cancels.
 */
#include "gui/toolkit/layer/View.h"

#include "gui/toolkit/layer/Notifications.h"
#include "gui/toolkit/layer/TouchRouter.h"

#include <algorithm>

namespace zoma::gui {
namespace {
bool g_animationTestMode = false;
constexpr double kAnimationStep = 1.0 / 60.0;
} // namespace

juce::Point<float> Touch::locationIn(const View* view) const {
    return view != nullptr ? view->convertFromWindow(window) : window;
}

View::View() {
    setInterceptsMouseClicks(false, false); // the view host routes every touch itself
    setOpaque(false);
}

View::View(juce::Rectangle<float> frame) : View() {
    setFrame(frame);
}

View::~View() {
    // Pending calls and observers go first, as they may capture this view. Parts of derived
    // classes are already destroyed here, so a touchesCancelled caused by viewGoing runs View's
    // empty version, not an override.
    DelayedCalls::cancelAll(this);
    Notifications::removeObserver(this);
    TouchRouter::viewGoing(this);
    // Owned subviews go first; borrowed ones are only detached.
    m_Owned.clear();
}

void View::addSubview(View* view) {
    if (view == nullptr) return;
    // This also shows the view, so one hidden before it was added must be hidden again afterwards.
    addAndMakeVisible(view);
}

void View::addOwnedSubview(std::unique_ptr<View> view) {
    if (!view) return;
    addSubview(view.get());
    m_Owned.push_back(std::move(view));
}

// Only detaches: an owned subview stays in its former superview's m_Owned and lives until that
// view is destroyed.
void View::removeFromSuperview() {
    TouchRouter::viewGoing(this);
    if (auto* parent = getParentComponent()) parent->removeChildComponent(this);
}

View* View::superview() const {
    // Null at the top of the tree, also when the parent is a plain JUCE component, so walks up the
    // tree stop at the topmost View.
    return dynamic_cast<View*>(getParentComponent());
}

std::vector<View*> View::subviews() const {
    std::vector<View*> out;
    for (auto* c : getChildren())
        if (auto* v = dynamic_cast<View*>(c)) out.push_back(v);
    return out;
}

void View::setFrame(juce::Rectangle<float> frame) {
    m_Frame = frame;
    // JUCE bounds are whole numbers: a frame at x 10.4 is placed at 10, while conversions go on
    // using 10.4.
    setBounds(frame.toNearestInt());
    applyTransform();
    layoutSubviews();
    repaint();
}

View* View::rootView() {
    View* v = this;
    while (View* up = v->superview()) v = up;
    return v;
}

juce::Point<float> View::convertToWindow(juce::Point<float> p) const {
    const View* v = this;
    while (v != nullptr) {
        // Rotate about the view's own centre first, then add its offset in the superview.
        // Unrotated, (1, 1) in a view at (10, 20) inside one at (5, 5) becomes (16, 26).
        if (v->m_Rotation != 0.0f)
            p = p.transformedBy(
                juce::AffineTransform::rotation(v->m_Rotation, v->width() / 2.0f, v->height() / 2.0f));
        const View* up = v->superview();
        // The root's own position is not added, because window coordinates are the root's points.
        if (up == nullptr) break;
        p += v->m_Frame.getPosition();
        v = up;
    }
    return p;
}

juce::Point<float> View::convertFromWindow(juce::Point<float> p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v != nullptr; v = v->superview()) chain.push_back(v);
    // From the root down: undo each view's offset and rotation.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const View* v = *it;
        // The exact reverse of convertToWindow: the offset comes off first, then the rotation is
        // undone. The root again has no offset to remove.
        if (v->superview() != nullptr) p -= v->m_Frame.getPosition();
        if (v->m_Rotation != 0.0f)
            p = p.transformedBy(
                juce::AffineTransform::rotation(-v->m_Rotation, v->width() / 2.0f, v->height() / 2.0f));
    }
    return p;
}

juce::Point<float> View::convertToView(juce::Point<float> p, const View* other) const {
    const auto w = convertToWindow(p);
    return other != nullptr ? other->convertFromWindow(w) : w;
}

void View::setHidden(bool hidden) {
    setVisible(!hidden);
    if (hidden) TouchRouter::viewGoing(this);
}

void View::setViewAlpha(float alpha) {
    m_Alpha = std::clamp(alpha, 0.0f, 1.0f);
    setAlpha(m_Alpha);
}

void View::setRotation(float radians) {
    m_Rotation = radians;
    applyTransform();
}

void View::applyTransform() {
    if (m_Rotation == 0.0f) {
        setTransform({});
        return;
    }
    // JUCE applies the transform in the parent's coordinates, so the pivot is the frame's centre
    // there. Conversions use half the width and height, which is the same point in the view's own
    // coordinates.
    const auto c = m_Frame.getCentre();
    setTransform(juce::AffineTransform::rotation(m_Rotation, c.x, c.y));
}

View* View::hitTestView(juce::Point<float> p) {
    if (!isVisible() || !m_Interaction || m_Alpha < 0.01f) return nullptr;
    // Stops here for the subviews too: a part of a subview that sticks out of this view takes no
    // touch unless pointInside is overridden.
    if (!pointInside(p)) return nullptr;
    const auto children = subviews();
    // Later children are drawn on top, so they are tried first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        View* child = *it;
        // The same step as in convertFromWindow for one level: p (15, 25) becomes (5, 5) for a
        // child at (10, 20).
        juce::Point<float> q = p - child->m_Frame.getPosition();
        if (child->m_Rotation != 0.0f)
            q = q.transformedBy(juce::AffineTransform::rotation(-child->m_Rotation, child->width() / 2.0f,
                                                                child->height() / 2.0f));
        if (View* hit = child->hitTestView(q)) return hit;
    }
    return this;
}

void View::paint(juce::Graphics& g) {
    GraphicsContext context(g);
    draw(context);
}

void View::visibilityChanged() {
    // Catches setVisible called directly, without setHidden.
    if (!isVisible()) TouchRouter::viewGoing(this);
}

DelayedCalls::Id View::performAfter(double seconds, std::function<void()> fn) {
    return DelayedCalls::schedule(this, seconds, std::move(fn));
}

void View::setAnimationTestMode(bool on) {
    g_animationTestMode = on;
}

void View::animate(double duration, AnimationTarget target, std::function<void()> completion) {
    // A new animation replaces the running one, whose completion is then not called. It starts
    // from wherever the view is now, so there is no jump back.
    if (m_AnimationId != 0) DelayedCalls::cancel(m_AnimationId);
    m_AnimationId = 0;
    const auto startFrame = m_Frame;
    const float startAlpha = m_Alpha, startRotation = m_Rotation;
    // Every step is computed from the fixed start values, so rounding does not add up: alpha from
    // 1 to 0 gives 0.75 at t 0.25. Properties without a target are left alone.
    auto apply = [this, target, startFrame, startAlpha, startRotation](float t) {
        if (target.frame) {
            const auto& f = *target.frame;
            setFrame({startFrame.getX() + (f.getX() - startFrame.getX()) * t,
                      startFrame.getY() + (f.getY() - startFrame.getY()) * t,
                      startFrame.getWidth() + (f.getWidth() - startFrame.getWidth()) * t,
                      startFrame.getHeight() + (f.getHeight() - startFrame.getHeight()) * t});
        }
        if (target.alpha) setViewAlpha(startAlpha + (*target.alpha - startAlpha) * t);
        if (target.rotation) setRotation(startRotation + (*target.rotation - startRotation) * t);
    };
    // Here the completion runs before animate returns; otherwise it runs from a later delayed
    // call.
    if (g_animationTestMode || duration <= 0.0) {
        apply(1.0f);
        if (completion) completion();
        return;
    }
    const double start = UiClock::now();
    // Each step schedules the next; the chain belongs to the view and ends with it.
    m_AnimationStep = [this, start, duration, apply, completion]() {
        // Progress follows the clock, not the number of steps, so late steps catch up. With
        // duration 0.5, 0.2 s gives 0.4 and 0.6 s is capped at 1, which lands on the target.
        const double t = std::min(1.0, (UiClock::now() - start) / duration);
        apply(static_cast<float>(t));
        if (t >= 1.0) {
            // Cleared before the completion, so isAnimating is false there and an animation it
            // starts has no old call to cancel.
            m_AnimationId = 0;
            auto done = completion; // the step may be replaced by the completion
            if (done) done();
            return;
        }
        m_AnimationId = performAfter(kAnimationStep, [this] { m_AnimationStep(); });
    };
    m_AnimationId = performAfter(kAnimationStep, [this] { m_AnimationStep(); });
}

} // namespace zoma::gui
