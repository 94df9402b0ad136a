#pragma once

// What a view draws with. Widgets describe their look with these calls only; one context draws into
// a juce::Graphics (a window or an image), the other records every call so that tests check exact
// texts, fonts, positions and colours without comparing pixels.
//
// Angles are in radians with y pointing down, so increasing angles run clockwise on screen and 0 is
// the positive x axis. Threads: main thread.

#include "gui/toolkit/layer/Fonts.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace zoma::gui {

struct Rgba {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;

    juce::Colour colour() const { return juce::Colour::fromFloatRGBA(r, g, b, a); }
    bool operator==(const Rgba&) const = default;
    static Rgba grey(float level, float alpha = 1.0f) { return {level, level, level, alpha}; }
};

// The toolkit's highlight colour (1, 1, 0.7).
inline constexpr Rgba kHighlight{1.0f, 1.0f, 0.7f, 1.0f};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct StrokeStyle {
    float width = 1.0f;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    float miterLimit = 10.0f;
    std::vector<float> dashes; // on, off, on, ... in points; empty for a solid line
};

class DrawContext {
public:
    virtual ~DrawContext() = default;

    // The primitives every context implements.
    virtual void fillPath(const juce::Path& path, Rgba colour) = 0;
    virtual void strokePath(const juce::Path& path, const StrokeStyle& style, Rgba colour) = 0;
    virtual void drawImage(const juce::Image& image, juce::Point<float> topLeft) = 0;
    // The text with its top-left corner at `topLeft`, turned by `angle` about `pivot`.
    virtual void drawText(const std::string& text, const FontSpec& font, juce::Point<float> topLeft,
                          Rgba colour, float angle = 0.0f, juce::Point<float> pivot = {}) = 0;

    // Shapes built on the primitives.
    void fillRect(juce::Rectangle<float> r, Rgba c);
    void strokeRect(juce::Rectangle<float> r, float width, Rgba c);
    void fillRoundedRect(juce::Rectangle<float> r, float radius, Rgba c);
    void strokeRoundedRect(juce::Rectangle<float> r, float radius, float width, Rgba c);
    void fillEllipse(juce::Rectangle<float> r, Rgba c);
    void fillTriangle(juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, Rgba colour);
    void strokeLine(juce::Point<float> from, juce::Point<float> to, const StrokeStyle& style, Rgba c);
    // An arc of `radius` around `centre` from angle a0 to a1 (clockwise on screen), stroked into an
    // outline of `width` with butt ends and mitre joins, and that outline filled.
    void fillArcBand(juce::Point<float> centre, float radius, float a0, float a1, float width, Rgba c);
    // The text centred on a point.
    void drawTextCentred(const std::string& text, const FontSpec& font, juce::Point<float> centre, Rgba c);
    // The text turned by angle about `centre`, centred on it (the turned labels of buttons).
    void drawTextRotated(const std::string& text, const FontSpec& font, juce::Point<float> centre,
                         float angle, Rgba c);

    static juce::Path arcPath(juce::Point<float> centre, float radius, float a0, float a1);
};

// Draws into a juce::Graphics.
class GraphicsContext final : public DrawContext {
public:
    explicit GraphicsContext(juce::Graphics& g) : m_G(g) {}
    void fillPath(const juce::Path& path, Rgba colour) override;
    void strokePath(const juce::Path& path, const StrokeStyle& style, Rgba colour) override;
    void drawImage(const juce::Image& image, juce::Point<float> topLeft) override;
    void drawText(const std::string& text, const FontSpec& font, juce::Point<float> topLeft, Rgba colour,
                  float angle, juce::Point<float> pivot) override;

private:
    juce::Graphics& m_G;
};

// Records every call (in the view's own coordinates) for tests.
class RecordingContext final : public DrawContext {
public:
    enum class Kind { Fill, Stroke, Image, Text };
    struct Op {
        Kind kind = Kind::Fill;
        juce::Rectangle<float> bounds; // of the path, the image or the text (unturned)
        Rgba colour;
        float lineWidth = 0.0f;
        std::string text;
        FontSpec font;
        float angle = 0.0f;
        juce::Path path;
    };

    void fillPath(const juce::Path& path, Rgba colour) override;
    void strokePath(const juce::Path& path, const StrokeStyle& style, Rgba colour) override;
    void drawImage(const juce::Image& image, juce::Point<float> topLeft) override;
    void drawText(const std::string& text, const FontSpec& font, juce::Point<float> topLeft, Rgba colour,
                  float angle, juce::Point<float> pivot) override;

    const std::vector<Op>& ops() const { return m_Ops; }
    std::vector<Op> texts() const;
    // The first text op with this text, or null.
    const Op* findText(const std::string& text) const;
    void clear() { m_Ops.clear(); }

private:
    std::vector<Op> m_Ops;
};

} // namespace zoma::gui
