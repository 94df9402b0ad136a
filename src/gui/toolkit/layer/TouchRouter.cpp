/*
 * Tracks each finger from press to release and passes its events to the view that owns it. began
 * picks the owner by hit test, moved may hand the touch to a scroll view above it, and ended or a
 * cancel removes it from the map. Owners are held by pointers that turn null when the view is
 * destroyed, so its later events are dropped. Entries leave the map before their last event is
 * delivered, since a handler may call back into the router.
 */
#include "gui/toolkit/layer/TouchRouter.h"

#include "gui/toolkit/layer/ScrollView.h"

#include <algorithm>
#include <vector>

namespace zoma::gui {
namespace {
// The live routers, so that the static viewGoing can reach each one without the view knowing its
// router.
std::vector<TouchRouter*>& routers() {
    static std::vector<TouchRouter*> list;
    return list;
}

// A view counts as inside itself.
bool isInside(const View* view, const View* ancestor) {
    for (const View* v = view; v != nullptr; v = v->superview())
        if (v == ancestor) return true;
    return false;
}

// Visible all the way up, so still on screen.
bool isShown(const View* view) {
    for (const View* v = view; v != nullptr; v = v->superview())
        if (!v->isVisible()) return false;
    return true;
}
} // namespace

TouchRouter::TouchRouter(View* root) : m_Root(root) {
    routers().push_back(this);
}

TouchRouter::~TouchRouter() {
    auto& list = routers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TouchRouter::deliver(View* view, const Touch& t) {
    if (view == nullptr) return;
    const std::vector<Touch> set{t};
    switch (t.phase) {
    case Touch::Phase::Began:
        view->touchesBegan(set);
        break;
    case Touch::Phase::Moved:
        view->touchesMoved(set);
        break;
    case Touch::Phase::Ended:
        view->touchesEnded(set);
        break;
    case Touch::Phase::Cancelled:
        view->touchesCancelled(set);
        break;
    }
}

void TouchRouter::began(int id, juce::Point<float> p, double time) {
    if (m_Touches.count(id) != 0) ended(id, p, time); // a lost up event: finish the old touch first
    View* target = m_Root != nullptr ? m_Root->hitTestView(m_Root->convertFromWindow(p)) : nullptr;
    int taps = 1;
    // The interval runs from the last release to this press. A press 0.3 s later and 12 points
    // away on the same view counts as tap 2; after 0.4 s or on another view it is tap 1 again.
    if (target != nullptr && m_LastTapView.getComponent() == target && m_LastTapTime >= 0.0 &&
        time - m_LastTapTime <= kTapInterval && p.getDistanceFrom(m_LastTapPos) <= kTapSlop)
        taps = m_LastTapCount + 1;
    Active a;
    a.owner = target;
    a.touch = {id, Touch::Phase::Began, p, p, taps, time};
    a.start = p;
    // Stored before delivery, so the handler already finds its touch through ownerOf and can have
    // it cancelled.
    m_Touches[id] = a;
    deliver(target, a.touch);
}

void TouchRouter::claimByScrollView(Active& a) {
    View* owner = a.owner.getComponent();
    if (a.scrollAsked || owner == nullptr || dynamic_cast<ScrollView*>(owner) != nullptr) return;
    // Straight distance from the start, not path length; exactly 10 points is not yet a scroll.
    if (a.touch.window.getDistanceFrom(a.start) <= ScrollView::kScrollSlop) return;
    ScrollView* scroll = nullptr;
    // The nearest scroll view above the owner that has room to move wins; one whose content fits
    // is passed over.
    for (View* v = owner->superview(); v != nullptr; v = v->superview())
        if (auto* s = dynamic_cast<ScrollView*>(v); s != nullptr && s->canScroll()) {
            scroll = s;
            break;
        }
    // Set before asking, so a veto, or finding no scroll view, holds until the touch ends.
    a.scrollAsked = true;
    if (scroll == nullptr || !scroll->touchesShouldCancelInContentView(owner)) return;
    Touch cancel = a.touch;
    cancel.phase = Touch::Phase::Cancelled;
    // The old owner is cancelled first, so it has let go before the scroll view starts.
    deliver(owner, cancel);
    a.owner = scroll;
    Touch begin = a.touch;
    begin.phase = Touch::Phase::Began;
    // The scroll view starts from the original press, so the distance already covered is not lost:
    // pressed at y 100 and now at 88, the Moved that follows scrolls by 12 at once.
    begin.window = a.start;
    deliver(scroll, begin);
}

void TouchRouter::moved(int id, juce::Point<float> p, double time) {
    auto it = m_Touches.find(id);
    if (it == m_Touches.end()) return;
    Active& a = it->second;
    a.touch.previous = a.touch.window;
    a.touch.window = p;
    a.touch.timestamp = time;
    a.touch.phase = Touch::Phase::Moved;
    claimByScrollView(a);
    if (View* owner = a.owner.getComponent()) {
        Touch t = a.touch; // the view may end this touch from inside its handler
        deliver(owner, t);
    }
}

void TouchRouter::ended(int id, juce::Point<float> p, double time) {
    auto it = m_Touches.find(id);
    if (it == m_Touches.end()) return;
    Active a = it->second;
    // Removed first, so a handler that hides or removes its view does not get this touch cancelled
    // as well.
    m_Touches.erase(it);
    a.touch.previous = a.touch.window;
    a.touch.window = p;
    a.touch.timestamp = time;
    a.touch.phase = Touch::Phase::Ended;
    m_LastTapView = a.owner;
    m_LastTapPos = p;
    m_LastTapTime = time;
    m_LastTapCount = a.touch.tapCount;
    deliver(a.owner.getComponent(), a.touch);
}

void TouchRouter::cancelAll() {
    // The map is emptied before delivery, so handlers that reach the router cannot disturb this
    // loop.
    auto touches = std::move(m_Touches);
    m_Touches.clear();
    // A negative time fails the check in began, so the next press counts as tap 1.
    m_LastTapTime = -1.0;
    for (auto& [id, a] : touches) {
        a.touch.phase = Touch::Phase::Cancelled;
        deliver(a.owner.getComponent(), a.touch);
    }
}

void TouchRouter::cancelIn(View* view) {
    std::vector<Active> gone;
    for (auto it = m_Touches.begin(); it != m_Touches.end();) {
        View* owner = it->second.owner.getComponent();
        // Also sweeps up touches whose view is gone or is hidden through a view above it, not just
        // those inside the given view.
        if (owner == nullptr || isInside(owner, view) || !isShown(owner)) {
            gone.push_back(it->second);
            it = m_Touches.erase(it);
        } else {
            ++it;
        }
    }
    // Delivered in a second pass because a handler may change m_Touches, which would break the
    // iteration above.
    for (Active& a : gone) {
        a.touch.phase = Touch::Phase::Cancelled;
        deliver(a.owner.getComponent(), a.touch);
    }
}

View* TouchRouter::ownerOf(int id) const {
    auto it = m_Touches.find(id);
    return it == m_Touches.end() ? nullptr : it->second.owner.getComponent();
}

void TouchRouter::viewGoing(View* view) {
    for (TouchRouter* r : routers()) r->cancelIn(view);
}

} // namespace zoma::gui
