/*
 * Builds shapes and placed text out of four primitives, which either paint through JUCE or are
 * logged as a list. The shape helpers make a path and hand it to the virtual fillPath() or
 * strokePath(), so both contexts receive the same geometry. Painting turns a stroke into its
 * filled outline, while recording keeps the original path and its width. Text is placed with
 * Fonts::measure(), which uses the same fonts as painting.
 */
#include "gui/toolkit/layer/DrawContext.h"

#include <cmath>

namespace zoma::gui {
namespace {

constexpr float kHalfPi = 1.57079632679f;

juce::PathStrokeType strokeType(const StrokeStyle& s) {
    const auto join = s.join == LineJoin::Miter   ? juce::PathStrokeType::mitered
                      : s.join == LineJoin::Round ? juce::PathStrokeType::curved
                                                  : juce::PathStrokeType::beveled;
    const auto cap = s.cap == LineCap::Butt    ? juce::PathStrokeType::butt
                     : s.cap == LineCap::Round ? juce::PathStrokeType::rounded
                                               : juce::PathStrokeType::square;
    return juce::PathStrokeType(s.width, join, cap);
}

// The outline a stroke covers, dashes included.
juce::Path strokedOutline(const juce::Path& path, const StrokeStyle& style) {
    juce::Path out;
    const juce::PathStrokeType type = strokeType(style);
    if (style.dashes.empty()) {
        type.createStrokedPath(out, path);
    } else {
        // JUCE requires an even number of dash lengths, so each on length needs its off length.
        type.createDashedStroke(out, path, style.dashes.data(), static_cast<int>(style.dashes.size()));
    }
    return out;
}

} // namespace

void DrawContext::fillRect(juce::Rectangle<float> r, Rgba c) {
    juce::Path p;
    p.addRectangle(r);
    fillPath(p, c);
}

void DrawContext::strokeRect(juce::Rectangle<float> r, float width, Rgba c) {
    juce::Path p;
    p.addRectangle(r);
    StrokeStyle s;
    s.width = width;
    strokePath(p, s, c);
}

void DrawContext::fillRoundedRect(juce::Rectangle<float> r, float radius, Rgba c) {
    juce::Path p;
    p.addRoundedRectangle(r, radius);
    fillPath(p, c);
}

void DrawContext::strokeRoundedRect(juce::Rectangle<float> r, float radius, float width, Rgba c) {
    juce::Path p;
    p.addRoundedRectangle(r, radius);
    StrokeStyle s;
    s.width = width;
    strokePath(p, s, c);
}

void DrawContext::fillEllipse(juce::Rectangle<float> r, Rgba c) {
    juce::Path p;
    p.addEllipse(r);
    fillPath(p, c);
}

void DrawContext::fillTriangle(juce::Point<float> a, juce::Point<float> b, juce::Point<float> c,
                               Rgba colour) {
    juce::Path p;
    p.addTriangle(a, b, c);
    fillPath(p, colour);
}

// The path stays open, so the cap applies at both ends: a square cap lengthens a 5-point line of
// width 1 to 6.
void DrawContext::strokeLine(juce::Point<float> from, juce::Point<float> to, const StrokeStyle& style,
                             Rgba c) {
    juce::Path p;
    p.startNewSubPath(from);
    p.lineTo(to);
    strokePath(p, style, c);
}

juce::Path DrawContext::arcPath(juce::Point<float> centre, float radius, float a0, float a1) {
    // JUCE measures angles clockwise from twelve o'clock; ours start at three o'clock.
    juce::Path p;
    // Angles 0 to pi/2 become pi/2 to pi for JUCE, from three to six o'clock. The last argument
    // starts a new sub-path, so no line leads into the arc.
    p.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, a0 + kHalfPi, a1 + kHalfPi, true);
    return p;
}

// radius is the middle of the band: radius 40 and width 10 cover 35 to 45. The outline is filled,
// so a recorder logs a Fill with the band's bounds and no line width.
void DrawContext::fillArcBand(juce::Point<float> centre, float radius, float a0, float a1, float width,
                              Rgba c) {
    StrokeStyle s;
    s.width = width;
    s.cap = LineCap::Butt;
    s.join = LineJoin::Miter;
    s.miterLimit = 10.0f;
    fillPath(strokedOutline(arcPath(centre, radius, a0, a1), s), c);
}

void DrawContext::drawTextCentred(const std::string& text, const FontSpec& font, juce::Point<float> centre,
                                  Rgba c) {
    const auto size = Fonts::measure(text, font);
    // A 30 by 12 text centred on (50, 50) gets its top-left corner at (35, 44).
    drawText(text, font, {centre.x - size.x / 2.0f, centre.y - size.y / 2.0f}, c);
}

void DrawContext::drawTextRotated(const std::string& text, const FontSpec& font, juce::Point<float> centre,
                                  float angle, Rgba c) {
    const auto size = Fonts::measure(text, font);
    // The corner is worked out for unturned text; since the pivot is its centre, the turn leaves
    // that centre in place.
    drawText(text, font, {centre.x - size.x / 2.0f, centre.y - size.y / 2.0f}, c, angle, centre);
}

void GraphicsContext::fillPath(const juce::Path& path, Rgba colour) {
    m_G.setColour(colour.colour());
    m_G.fillPath(path);
}

void GraphicsContext::strokePath(const juce::Path& path, const StrokeStyle& style, Rgba colour) {
    m_G.setColour(colour.colour());
    m_G.fillPath(strokedOutline(path, style));
}

void GraphicsContext::drawImage(const juce::Image& image, juce::Point<float> topLeft) {
    if (!image.isValid()) return;
    // JUCE draws images with the current opacity, which an earlier translucent colour would have
    // left below 1.
    m_G.setOpacity(1.0f);
    m_G.drawImageAt(image, juce::roundToInt(topLeft.x), juce::roundToInt(topLeft.y));
}

void GraphicsContext::drawText(const std::string& text, const FontSpec& font, juce::Point<float> topLeft,
                               Rgba colour, float angle, juce::Point<float> pivot) {
    const juce::Font f = Fonts::font(font);
    const juce::String s = juce::String::fromUTF8(text.c_str());
    // Undoes the rotation, colour and font on return, so later calls are not turned as well.
    juce::Graphics::ScopedSaveState state(m_G);
    if (angle != 0.0f) m_G.addTransform(juce::AffineTransform::rotation(angle, pivot.x, pivot.y));
    m_G.setColour(colour.colour());
    m_G.setFont(f);
    // JUCE places text by its baseline, hence the ascent: a top of 10 and an ascent of 9.4 give 19
    // after rounding.
    m_G.drawSingleLineText(s, juce::roundToInt(topLeft.x), juce::roundToInt(topLeft.y + f.getAscent()));
}

void RecordingContext::fillPath(const juce::Path& path, Rgba colour) {
    Op op;
    op.kind = Kind::Fill;
    op.bounds = path.getBounds();
    op.colour = colour;
    op.path = path;
    m_Ops.push_back(std::move(op));
}

void RecordingContext::strokePath(const juce::Path& path, const StrokeStyle& style, Rgba colour) {
    Op op;
    op.kind = Kind::Stroke;
    // The bounds leave out the stroke's width: a horizontal line has height 0 here, and its
    // thickness is in lineWidth.
    op.bounds = path.getBounds();
    op.colour = colour;
    op.lineWidth = style.width;
    op.path = path;
    m_Ops.push_back(std::move(op));
}

void RecordingContext::drawImage(const juce::Image& image, juce::Point<float> topLeft) {
    Op op;
    op.kind = Kind::Image;
    op.bounds = {topLeft.x, topLeft.y, static_cast<float>(image.getWidth()),
                 static_cast<float>(image.getHeight())};
    m_Ops.push_back(std::move(op));
}

void RecordingContext::drawText(const std::string& text, const FontSpec& font, juce::Point<float> topLeft,
                                Rgba colour, float angle, juce::Point<float>) {
    const auto size = Fonts::measure(text, font);
    Op op;
    op.kind = Kind::Text;
    // Holds the unrounded position and unturned size; the pivot is not kept.
    op.bounds = {topLeft.x, topLeft.y, size.x, size.y};
    op.colour = colour;
    op.text = text;
    op.font = font;
    op.angle = angle;
    m_Ops.push_back(std::move(op));
}

std::vector<RecordingContext::Op> RecordingContext::texts() const {
    std::vector<Op> out;
    for (const Op& op : m_Ops)
        if (op.kind == Kind::Text) out.push_back(op);
    return out;
}

// The pointer leads into m_Ops, so a further recorded call or clear() can invalidate it.
const RecordingContext::Op* RecordingContext::findText(const std::string& text) const {
    for (const Op& op : m_Ops)
        if (op.kind == Kind::Text && op.text == text) return &op;
    return nullptr;
}

} // namespace zoma::gui
