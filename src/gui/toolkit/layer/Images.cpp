/*
 * Keeps a table from image names to a size and a painting function, and turns an entry into pixels
 * only when it is asked for by name. The table is filled with the built-in artwork on first use,
 * before a caller sees it, so a later registration under a built-in's name replaces it. Rendered
 * images are not kept: each lookup runs the painter again on a new bitmap. Names are matched
 * exactly, so choosing between device variants is left to the caller.
 */
#include "gui/toolkit/layer/Images.h"

#include <map>

namespace zoma::gui {
namespace {

// The size serves twice: as the bitmap's size in pixels and, as floats, as the w and h handed to
// the painter.
struct Entry {
    int width, height;
    Images::Painter painter;
};

void addBuiltIns(std::map<std::string, Entry>& map);

// A function-local static, so the table exists even when a static initialiser elsewhere registers
// an image first. addBuiltIns gets the map as a parameter because calling registry() from it would
// re-enter this initialisation.
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> map = [] {
        std::map<std::string, Entry> m;
        addBuiltIns(m);
        return m;
    }();
    return map;
}

// The editor's own artwork, drawn here.
void addBuiltIns(std::map<std::string, Entry>& m) {
    // Everything scales with the size: at 36 x 36 the inset and the pip radius are 2.88 and the
    // corner radius is 6.48, so the middle pip covers 15.12 to 20.88 both ways.
    m["dice"] = {36, 36, [](juce::Graphics& g, float w, float h) {
                     const auto box = juce::Rectangle<float>(0, 0, w, h).reduced(w * 0.08f);
                     g.setColour(juce::Colour::fromFloatRGBA(1.0f, 1.0f, 0.7f, 1.0f));
                     g.fillRoundedRectangle(box, w * 0.18f);
                     g.setColour(juce::Colours::black);
                     const float r = w * 0.08f;
                     for (auto [fx, fy] :
                          {std::pair{0.3f, 0.3f}, {0.7f, 0.3f}, {0.5f, 0.5f}, {0.3f, 0.7f}, {0.7f, 0.7f}})
                         g.fillEllipse(w * fx - r, h * fy - r, 2 * r, 2 * r);
                 }};
    // The colour is captured by value because the painter stays in the table long after this
    // function has returned.
    auto keyboard = [](juce::Colour c) {
        return [c](juce::Graphics& g, float w, float h) {
            g.setColour(c);
            g.drawRoundedRectangle(1, 1, w - 2, h - 2, 2, 1.5f);
            // Six lines make seven white keys; at width 30 they are about 4.29 apart.
            for (int i = 1; i < 7; ++i) g.drawLine(w * i / 7.0f, 1, w * i / 7.0f, h - 1, 1.0f);
            for (int i : {1, 2, 4, 5, 6}) g.fillRect(w * i / 7.0f - w * 0.04f, 1.0f, w * 0.08f, h * 0.55f);
        };
    };
    m["keyboard-icon-black"] = {30, 20, keyboard(juce::Colours::black)};
    m["keyboard-icon-white"] = {30, 20, keyboard(juce::Colours::white)};
    m["kb_shadow_big"] = {1200, 40, [](juce::Graphics& g, float w, float h) {
                              // Both gradient points have x = 0, so the shade changes only
                              // downwards, from clear at the top to half-opaque black at the
                              // bottom.
                              g.setGradientFill(juce::ColourGradient(juce::Colours::transparentBlack, 0, 0,
                                                                     juce::Colours::black.withAlpha(0.5f), 0,
                                                                     h, false));
                              g.fillRect(0.0f, 0.0f, w, h);
                          }};
    // Both states share one triangle and differ only in colour, so switching between them moves
    // nothing. At 40 x 40 its corners are (10, 8), (10, 32) and (32, 20).
    auto play = [](bool on) {
        return [on](juce::Graphics& g, float w, float h) {
            g.setColour(on ? juce::Colour::fromFloatRGBA(1.0f, 1.0f, 0.7f, 1.0f)
                           : juce::Colour::greyLevel(0.3f));
            juce::Path p;
            p.addTriangle(w * 0.25f, h * 0.2f, w * 0.25f, h * 0.8f, w * 0.8f, h * 0.5f);
            g.fillPath(p);
        };
    };
    m["arpplay_on"] = {40, 40, play(true)};
    m["arpplay_off"] = {40, 40, play(false)};

    // The image slider's handle: a bevelled cap 19 points tall, the slider's frame is 19 points
    // taller than its travel so the cap fits at both ends.
    m["bevel_knob"] = {30, 19, [](juce::Graphics& g, float w, float h) {
                           // The inset leaves room for the outline, which is stroked half inside
                           // and half outside this edge and would otherwise be cut off by the
                           // bitmap.
                           const auto cap = juce::Rectangle<float>(0, 0, w, h).reduced(1.0f);
                           g.setGradientFill(juce::ColourGradient(juce::Colour::greyLevel(0.85f), 0, 0,
                                                                  juce::Colour::greyLevel(0.35f), 0, h,
                                                                  false));
                           g.fillRoundedRectangle(cap, 3.0f);
                           g.setColour(juce::Colours::black.withAlpha(0.7f));
                           g.drawRoundedRectangle(cap, 3.0f, 1.0f);
                           g.setColour(juce::Colour::fromFloatRGBA(1.0f, 1.0f, 0.7f, 1.0f));
                           // The marker line is centred on the cap: at height 19 it runs from 8.5
                           // to 10.5.
                           g.fillRect(2.0f, h / 2.0f - 1.0f, w - 4.0f, 2.0f);
                       }};
    // Image radio button: a ring, filled when selected.
    auto radio = [](bool on) {
        return [on](juce::Graphics& g, float w, float h) {
            const auto ring = juce::Rectangle<float>(0, 0, w, h).reduced(3.0f);
            g.setColour(juce::Colour::fromFloatRGBA(1.0f, 1.0f, 0.7f, 1.0f));
            g.drawEllipse(ring, 2.0f);
            // At 28 x 28 the ring is 22 across; taking 5.04 off each side leaves a disc of 11.92,
            // with a visible gap to the ring.
            if (on) g.fillEllipse(ring.reduced(w * 0.18f));
        };
    };
    m["rbutton_on"] = {28, 28, radio(true)};
    m["rbutton_off"] = {28, 28, radio(false)};
    // Plus/minus number field: a dark box with "-" on the left and "+" on the right; the armed
    // half is lit.
    auto field = [](int armed) {
        // The sign of armed picks the lit part: negative the left, positive the right, 0 neither.
        return [armed](juce::Graphics& g, float w, float h) {
            const auto box = juce::Rectangle<float>(0, 0, w, h).reduced(1.0f);
            g.setColour(juce::Colour::greyLevel(0.12f));
            g.fillRoundedRectangle(box, 4.0f);
            const auto lit = juce::Colour::fromFloatRGBA(1.0f, 1.0f, 0.7f, 1.0f);
            if (armed != 0) {
                g.setColour(lit.withAlpha(0.35f));
                // withWidth keeps the left edge and withLeft keeps the right one, so at width 70
                // the lit part spans 1 to 22 or 49 to 69.
                g.fillRoundedRectangle(armed < 0 ? box.withWidth(w * 0.3f) : box.withLeft(w * 0.7f), 4.0f);
            }
            g.setColour(lit);
            g.drawRoundedRectangle(box, 4.0f, 1.0f);
            // Bar thickness and half length of the signs. At height 26 a is 4.68, so a bar is 9.36
            // long; the plus is the minus bar with an upright one across it.
            const float t = 1.5f, a = h * 0.18f;
            g.fillRect(w * 0.15f - a, h / 2.0f - t / 2.0f, 2.0f * a, t);
            g.fillRect(w * 0.85f - a, h / 2.0f - t / 2.0f, 2.0f * a, t);
            g.fillRect(w * 0.85f - t / 2.0f, h / 2.0f - a, t, 2.0f * a);
        };
    };
    m["ifield_off"] = {70, 26, field(0)};
    m["ifield_minus"] = {70, 26, field(-1)};
    m["ifield_plus"] = {70, 26, field(1)};
}

} // namespace

void Images::registerImage(const std::string& name, int width, int height, Painter painter) {
    registry()[name] = {width, height, std::move(painter)};
}

// True for an entry of zero or negative size too, although named() returns an invalid image for
// it.
bool Images::exists(const std::string& name) {
    return registry().count(name) != 0;
}

juce::Image Images::named(const std::string& name) {
    auto& map = registry();
    auto it = map.find(name);
    if (it == map.end() || it->second.width <= 0 || it->second.height <= 0) return {};
    // The bitmap starts cleared (the true argument), so whatever the painter leaves untouched
    // stays transparent.
    juce::Image image(juce::Image::ARGB, it->second.width, it->second.height, true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    it->second.painter(g, static_cast<float>(it->second.width), static_cast<float>(it->second.height));
    return image;
}

juce::Image Images::resized(const juce::Image& image, int width, int height) {
    if (!image.isValid() || width <= 0 || height <= 0) return {};
    // Proportions are not kept: 28 x 28 resized to 56 x 28 comes out twice as wide.
    return image.rescaled(width, height, juce::Graphics::highResamplingQuality);
}

} // namespace zoma::gui
