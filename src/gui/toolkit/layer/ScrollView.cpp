/*
 * Scrolls by giving the content view a frame with a negative origin. Changes of frame, content
 * size and drag position all pass through setContentOffset, which limits the offset and places the
 * content. A drag is measured from the point and offset that touchesBegan recorded, so that call
 * must come before touchesMoved.
 */
#include "gui/toolkit/layer/ScrollView.h"

#include <algorithm>

namespace zoma::gui {

ScrollView::ScrollView() {
    addSubview(&m_Content);
}

ScrollView::ScrollView(juce::Rectangle<float> frame) : ScrollView() {
    setFrame(frame);
}

void ScrollView::setFrame(juce::Rectangle<float> frame) {
    View::setFrame(frame);
    // The limits depend on the view's size, so the old offset is checked again.
    setContentOffset(m_Offset);
}

void ScrollView::setContentSize(juce::Point<float> size) {
    m_ContentSize = size;
    setContentOffset(m_Offset);
}

void ScrollView::setContentOffset(juce::Point<float> offset) {
    const float maxX = std::max(0.0f, m_ContentSize.x - width());
    const float maxY = std::max(0.0f, m_ContentSize.y - height());
    // Content 300 tall in a view 100 tall allows 0 to 200, so 250 becomes 200. Content smaller
    // than the view gives a limit of 0 and stays put.
    m_Offset = {std::clamp(offset.x, 0.0f, maxX), std::clamp(offset.y, 0.0f, maxY)};
    m_Content.setFrame(
        {-m_Offset.x, -m_Offset.y, std::max(m_ContentSize.x, width()), std::max(m_ContentSize.y, height())});
}

bool ScrollView::canScroll() const {
    return m_ScrollEnabled && (m_ContentSize.x > width() || m_ContentSize.y > height());
}

void ScrollView::touchesBegan(const std::vector<Touch>& touches) {
    if (touches.empty()) return;
    m_DragStart = touches.front().window;
    m_DragStartOffset = m_Offset;
}

void ScrollView::touchesMoved(const std::vector<Touch>& touches) {
    if (touches.empty() || !m_ScrollEnabled) return;
    const auto d = touches.front().window - m_DragStart;
    // Content follows the finger, so the offset goes the other way: from offset 50, a move of -30
    // gives 80.
    setContentOffset(m_DragStartOffset - d);
}

} // namespace zoma::gui
