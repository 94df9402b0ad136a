#pragma once

// Delivers touches to views. A touch belongs to the view that the hit test found when it began and
// follows it until it ends, is cancelled, or a scroll view takes it over. Several touches can be
// down at once (mouse and touch screen sources). Taps at one place in quick succession count up.
// When the window loses focus, another component grabs the input, or the owning view is hidden or
// removed, its touches are cancelled, so that nothing (a held note, a drag) is left hanging.
//
// Threads: main thread only.

#include "gui/toolkit/layer/View.h"

#include <map>

namespace zoma::gui {

class TouchRouter {
public:
    static constexpr double kTapInterval = 0.35; // seconds between taps of one multi-tap
    static constexpr float kTapSlop = 20.0f;     // points between taps of one multi-tap

    explicit TouchRouter(View* root);
    ~TouchRouter();
    TouchRouter(const TouchRouter&) = delete;
    TouchRouter& operator=(const TouchRouter&) = delete;

    // Raw input in the root view's points.
    void began(int id, juce::Point<float> p, double time);
    void moved(int id, juce::Point<float> p, double time);
    void ended(int id, juce::Point<float> p, double time);
    // Every touch gets touchesCancelled (focus lost, grab).
    void cancelAll();
    // The view that owns a touch now, or null.
    View* ownerOf(int id) const;
    int activeCount() const { return static_cast<int>(m_Touches.size()); }

    // Called by a view that is hidden, removed or destroyed: touches it or its subviews own are
    // cancelled (or dropped when the view is being destroyed).
    static void viewGoing(View* view);

private:
    struct Active {
        juce::Component::SafePointer<View> owner;
        Touch touch;
        juce::Point<float> start;
        bool scrollAsked = false;
    };
    void deliver(View* view, const Touch& t);
    void cancelIn(View* view);
    void claimByScrollView(Active& a);

    View* m_Root;
    std::map<int, Active> m_Touches;
    // The last finished tap, for counting taps.
    juce::Component::SafePointer<View> m_LastTapView;
    juce::Point<float> m_LastTapPos;
    double m_LastTapTime = -1.0;
    int m_LastTapCount = 0;
};

} // namespace zoma::gui
