#pragma once

// Named fonts. The editor names its fonts as a phone platform does ("Helvetica", "Helvetica-Light",
// "Arial-BoldMT", ...); each name maps to one font we bundle in resources/fonts (DejaVu, from
// Debian's fonts-dejavu packages), so texts measure and look the same on every machine.
//
// Threads: main thread (JUCE's typefaces are not shared across threads here).

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace zoma::gui {

struct FontSpec {
    std::string name = "Helvetica";
    float size = 12.0f; // point size: the em height, as the platform's fonts count it

    bool operator==(const FontSpec&) const = default;
};

class Fonts {
public:
    // The bundled file a name maps to ("DejaVuSans.ttf", ...); unknown names get the plain face.
    static const char* fileFor(const std::string& name);
    // The font for a spec. Falls back to JUCE's default sans-serif when the file is missing.
    static juce::Font font(const FontSpec& spec);
    // Whether the bundled file of this name was found and loaded.
    static bool isBundled(const std::string& name);
    // Where the bundled fonts were looked for (first folder found), empty when none.
    static std::string folder();
    // Width and height of a text in a font.
    static juce::Point<float> measure(const std::string& text, const FontSpec& spec);
};

// The folder of our resources: $ZOMA_RESOURCES, else "resources" beside or above the executable,
// else the source tree's resources folder (for tests run from the build tree).
std::string resourcesFolder();

} // namespace zoma::gui
