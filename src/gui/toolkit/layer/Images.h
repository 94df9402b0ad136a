#pragma once

// Images by name. Every image the editor names is drawn by our own code (a painter registered here)
// at the size it asks for; a name may have device variants ("name~ipad", "name~iphone",
// "name-568h") registered beside it.
//
// Threads: main thread only.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>

namespace zoma::gui {

class Images {
public:
    using Painter = std::function<void(juce::Graphics&, float width, float height)>;
    // Registers (or replaces) the image of this exact name, `width` x `height` points.
    static void registerImage(const std::string& name, int width, int height, Painter painter);
    static bool exists(const std::string& name);
    // The image of this exact name, or an invalid image.
    static juce::Image named(const std::string& name);
    // The image redrawn at a new size (the whole image stretched into it).
    static juce::Image resized(const juce::Image& image, int width, int height);
};

} // namespace zoma::gui
