#pragma once

// A view that scrolls a content view. A touch that starts on the content belongs to the content's
// view until it has moved far enough to be a scroll; then the scroll view asks
// touchesShouldCancelInContentView: yes cancels the content's touch and the scroll view moves the
// content with the finger; no (a veto) leaves the touch with the content view.
//
// Threads: main thread only.

#include "gui/toolkit/layer/View.h"

namespace zoma::gui {

class ScrollView : public View {
public:
    static constexpr float kScrollSlop = 10.0f; // points before a move counts as a scroll

    ScrollView();
    explicit ScrollView(juce::Rectangle<float> frame);

    // The view that holds what scrolls; add subviews to it.
    View& contentView() { return m_Content; }
    void setContentSize(juce::Point<float> size);
    juce::Point<float> contentSize() const { return m_ContentSize; }
    // Offset of the visible area in the content, held to the content's extent.
    void setContentOffset(juce::Point<float> offset);
    juce::Point<float> contentOffset() const { return m_Offset; }
    void setScrollEnabled(bool on) { m_ScrollEnabled = on; }
    bool isScrollEnabled() const { return m_ScrollEnabled; }
    // Whether the content could move at all.
    bool canScroll() const;

    // Asked once per touch when it turns into a scroll; false keeps the touch with the view.
    virtual bool touchesShouldCancelInContentView(View*) { return true; }

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void setFrame(juce::Rectangle<float> frame) override;

private:
    View m_Content;
    juce::Point<float> m_ContentSize;
    juce::Point<float> m_Offset;
    juce::Point<float> m_DragStartOffset, m_DragStart;
    bool m_ScrollEnabled = true;
};

} // namespace zoma::gui
