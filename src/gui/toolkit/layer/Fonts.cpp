/*
 * Resolves a font name to a bundled typeface and measures text with it. A name maps to a file, the
 * file is loaded from the resources folder and cached, and font() sizes the face or falls back to
 * the system sans serif. The folder is looked up once and the cache lasts for the process, so the
 * resources must be in place before the first font is asked for.
 */
#include "gui/toolkit/layer/Fonts.h"

#include <cstdlib>
#include <filesystem>
#include <map>

namespace zoma::gui {
namespace {

struct Mapping {
    const char* name;
    const char* file;
};

// Every font name the editor uses, and the bundled face that stands in for it.
constexpr Mapping kMappings[] = {
    {"Helvetica", "DejaVuSans.ttf"},
    {"Helvetica-Light", "DejaVuSans-ExtraLight.ttf"},
    {"HelveticaNeue-Light", "DejaVuSans-ExtraLight.ttf"},
    {"Helvetica Neue Medium", "DejaVuSans.ttf"},
    {"Helvetica-Bold", "DejaVuSans-Bold.ttf"},
    {"Arial-BoldMT", "DejaVuSans-Bold.ttf"},
    {"ArialMT", "DejaVuSans.ttf"},
    {"Trebuchet MS", "DejaVuSansCondensed.ttf"},
    {"UnicodeIECsymbol", "DejaVuSans.ttf"},
};

std::map<std::string, juce::Typeface::Ptr>& typefaces() {
    static std::map<std::string, juce::Typeface::Ptr> cache;
    return cache;
}

juce::Typeface::Ptr typefaceFor(const std::string& file) {
    auto& cache = typefaces();
    if (auto it = cache.find(file); it != cache.end()) return it->second;
    juce::Typeface::Ptr face;
    const std::string dir = Fonts::folder();
    if (!dir.empty()) {
        juce::MemoryBlock data;
        if (juce::File(dir + "/" + file).loadFileAsData(data) && data.getSize() > 0)
            face = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    }
    // A failed load is stored as null too, so a missing file is not tried again. The key is the
    // file, so names that share a file share a face.
    cache[file] = face;
    return face;
}

} // namespace

std::string resourcesFolder() {
    namespace fs = std::filesystem;
    // With an error_code, is_directory() answers false on failure instead of throwing.
    std::error_code ec;
    if (const char* env = std::getenv("ZOMA_RESOURCES"); env != nullptr && fs::is_directory(env, ec))
        return env;
    const fs::path exe =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::is_directory(dir / "resources" / "fonts", ec)) return (dir / "resources").string();
        // The root is its own parent, so without this the walk would never end. From /opt/app/bin
        // it tries bin, app, opt and then the root.
        if (dir == dir.parent_path()) break;
    }
#ifdef ZOMA_SOURCE_RESOURCES
    if (fs::is_directory(ZOMA_SOURCE_RESOURCES, ec)) return ZOMA_SOURCE_RESOURCES;
#endif
    return {};
}

const char* Fonts::fileFor(const std::string& name) {
    for (const Mapping& m : kMappings)
        if (name == m.name) return m.file;
    return "DejaVuSans.ttf";
}

std::string Fonts::folder() {
    static const std::string dir = [] {
        const std::string res = resourcesFolder();
        return res.empty() ? std::string() : res + "/fonts";
    }();
    return dir;
}

bool Fonts::isBundled(const std::string& name) {
    // Unknown names count as bundled when DejaVuSans.ttf loads, because fileFor() falls back to
    // it.
    return typefaceFor(fileFor(name)) != nullptr;
}

juce::Font Fonts::font(const FontSpec& spec) {
    const float size = spec.size > 0.0f ? spec.size : 1.0f;
    if (auto face = typefaceFor(fileFor(spec.name))) return juce::Font(face).withPointHeight(size);
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), 1.0f, juce::Font::plain)
        .withPointHeight(size);
}

juce::Point<float> Fonts::measure(const std::string& text, const FontSpec& spec) {
    const juce::Font f = font(spec);
    // The height is the font's, not the glyphs', so empty text has width 0 but full height.
    return {f.getStringWidthFloat(juce::String::fromUTF8(text.c_str())), f.getHeight()};
}

} // namespace zoma::gui
