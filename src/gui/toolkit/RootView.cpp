/*
 * Keeps the interface-wide state in one file-local struct, passes the engine pointer down the view
 * tree, and finds images by name. The static accessors of RootView read and write that struct,
 * while RootScrollView has a separate channel value. Order matters for images: the layout size and
 * the extension flag come first, then uiscale() derives the scale and stores it, and only then
 * does loadImage scale by it. The end holds two EQ conversions and the lookup of the host
 * controller.
 */
#include "gui/toolkit/RootView.h"

#include "engine/CEngine.h"
#include "engine/EngineViewController.h"
#include "gui/toolkit/HostController.h"
#include "gui/toolkit/layer/Images.h"
#include "gui/toolkit/layer/ViewHost.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>

namespace {
struct UiState {
    int channel = 0, drumchannel = 0, page = 0, fxpage = 0;
    bool midiEdit = false, darkMode = false, extension = false;
    float uiwidth = 0.0f, uiheight = 0.0f, imageScale = 0.0f, backBrightness = 0.0f;
    zoma::gui::Rgba backColor{0.0f, 0.0f, 0.0f, 0.0f};
};
UiState g_ui;
int g_scrollChannel = 0;

// The device variant of a name: "~ipad.png" on a tablet, "~iphone.png" on a phone.
juce::Image deviceVariant(const std::string& name) {
    const char* suffix = zoma::gui::isTablet() ? "~ipad.png" : "~iphone.png";
    return zoma::gui::Images::named(name + suffix);
}

// Falls through from the most specific name to the least, and the result can still be invalid.
// With a longer layout side of exactly 568, "knob" is tried as "knob-568h", then "knob", then
// "knob~iphone.png" on a phone.
juce::Image lookup(const std::string& name, bool tryTall) {
    if (tryTall && std::max(g_ui.uiwidth, g_ui.uiheight) == 568.0f)
        if (auto img = zoma::gui::Images::named(name + "-568h"); img.isValid()) return img;
    if (auto img = zoma::gui::Images::named(name); img.isValid()) return img;
    return deviceVariant(name);
}

// Each side is rounded on its own and kept at 1 pixel or more: 3 pixels at factor 0.1 round to 0
// and become 1.
juce::Image scaled(const juce::Image& img, float factor) {
    if (!img.isValid()) return img;
    return zoma::gui::Images::resized(img, std::max(1, juce::roundToInt(img.getWidth() * factor)),
                                      std::max(1, juce::roundToInt(img.getHeight() * factor)));
}
} // namespace

// Goes down one level only; deeper levels are reached because each base view calls this again for
// its own subviews. A subview that is not a ViewProtocol is skipped along with whatever lies below
// it.
void distributeEngine(zoma::gui::View& view, CEngine* engine) {
    for (zoma::gui::View* sub : view.subviews())
        if (auto* base = dynamic_cast<ViewProtocol*>(sub)) base->setEngineAllSubviews(engine);
}

void RootView::setEngineAllSubviews(CEngine* engine) {
    m_pEngine = engine;
    distributeEngine(*this, engine);
    repaint();
}

ViewProtocol* RootView::upward() const {
    return dynamic_cast<ViewProtocol*>(superview());
}

int RootView::channel() {
    return g_ui.channel;
}
void RootView::setChannel(int channel) {
    g_ui.channel = channel;
}
int RootView::drumchannel() {
    return g_ui.drumchannel;
}
void RootView::setDrumchannel(int channel) {
    g_ui.drumchannel = channel;
}
bool RootView::midiEdit() {
    return g_ui.midiEdit;
}
void RootView::setMidiEdit(bool on) {
    g_ui.midiEdit = on;
}
int RootView::page() {
    return g_ui.page;
}
void RootView::setPage(int page) {
    g_ui.page = page;
}
int RootView::fxpage() {
    return g_ui.fxpage;
}
void RootView::setFXPage(int page) {
    g_ui.fxpage = page;
}
float RootView::uiwidth() {
    return g_ui.uiwidth;
}
void RootView::setUiwidth(float width) {
    g_ui.uiwidth = width;
}
float RootView::uiheight() {
    return g_ui.uiheight;
}
void RootView::setUiheight(float height) {
    g_ui.uiheight = height;
}
bool RootView::darkMode() {
    return g_ui.darkMode;
}
void RootView::setDarkMode(bool on) {
    g_ui.darkMode = on;
}
zoma::gui::Rgba RootView::backColor() {
    return g_ui.backColor;
}
float RootView::backBrightness() {
    return g_ui.backBrightness;
}
void RootView::setExtension(bool on) {
    g_ui.extension = on;
}
bool RootView::isExtension() {
    return g_ui.extension;
}
float RootView::imageScale() {
    return g_ui.imageScale;
}
void RootView::resetState() {
    // This also puts the image scale back to 0, so images load unscaled until uiscale() runs
    // again.
    g_ui = UiState{};
    g_scrollChannel = 0;
}

// Uses the longer side, so rotating the device keeps the scale. A side of 568 gives about 0.67,
// 844 gives 1.0, 845 drops to about 0.83, and 1024 is 1.0 again.
float RootView::uiscale() {
    float scale = 1.0f;
    if (!g_ui.extension) {
        const float m = std::max(g_ui.uiwidth, g_ui.uiheight);
        // Two laws meet at 844: phones scale to 844 points, tablets to 1024.
        scale = m <= 844.0f ? m / 844.0f : m / 1024.0f;
    }
    // Only this call refreshes the image scale; the size setters leave it as it was.
    g_ui.imageScale = scale;
    return scale;
}

void RootView::setBackColor(zoma::gui::Rgba colour) {
    g_ui.backColor = colour;
    const float brightness = std::max({colour.r, colour.g, colour.b}); // HSB brightness
    g_ui.backBrightness = brightness;
    // Overrides an earlier setDarkMode. A brightness of 0.9 is light at alpha 1 but dark at alpha
    // 0.2.
    g_ui.darkMode = brightness < 0.7f || colour.a < 0.25f;
}

juce::Image RootView::loadImage(const char* name) {
    if (name == nullptr) {
        zoma::zlog("image name undefined");
        return {};
    }
    const juce::Image img = lookup(name, true);
    // Zero means no scale is known yet; scaling by it would shrink the image to 1 by 1.
    return g_ui.imageScale == 0.0f ? img : scaled(img, g_ui.imageScale);
}

// The factor replaces the interface scale and is not multiplied with it.
juce::Image RootView::loadImage(const char* name, float factor) {
    if (name == nullptr) return {};
    return scaled(lookup(name, true), factor);
}

int RootView::getDrumFromPad(int pad) {
    // Swaps the top and bottom rows of a 3 by 3 grid: pad 0 gives 6, pad 4 stays 4, pad 8 gives 2.
    // A pad out of range gives 0, the same as pad 6.
    static constexpr int kPads[9] = {6, 7, 8, 3, 4, 5, 0, 1, 2};
    return pad >= 0 && pad < 9 ? kPads[pad] : 0;
}

void RootScrollView::setEngineAllSubviews(CEngine* engine) {
    m_pEngine = engine;
    distributeEngine(*this, engine);
    // Views placed in the content view are not direct subviews of this view, so they need their
    // own pass.
    distributeEngine(contentView(), engine);
}

ViewProtocol* RootScrollView::upward() const {
    return dynamic_cast<ViewProtocol*>(superview());
}

bool RootScrollView::isStateOnFor(int) {
    return m_pEngine != nullptr && m_pEngine->m_ZOMA.currentTimbre == 0;
}

void RootScrollView::setStateFor(int, bool) {
    g_scrollChannel = 0;
}

int RootScrollView::channel() {
    return g_scrollChannel;
}
void RootScrollView::setChannel(int channel) {
    g_scrollChannel = channel;
}

juce::Image RootScrollView::loadImage(const char* name) {
    if (name == nullptr) return {};
    return lookup(name, false);
}

// Maps 0 to 1 onto three decades: 0 gives 20, 1/3 gives 200 and 1 gives 20000. Input is not
// clamped.
float Utils::convertToLogFrequency(float x) {
    return 20.0f * std::pow(10.0f, 3.0f * x);
}

// Bandwidth in octaves, narrower as q grows. For q squared = 2, y is 1.25, the root is 0.75, and
// log2(2) gives 1 octave.
float Utils::convertToBandwidth(float q) {
    const double qd = q;
    const double y = 1.0 + 1.0 / (2.0 * qd * qd);
    return static_cast<float>(std::log2(y + std::sqrt(y * y - 1.0)));
}

namespace zoma::gui {
HostController* hostControllerOf(CEngine* engine) {
    return engine != nullptr ? dynamic_cast<HostController*>(engine->viewController) : nullptr;
}
} // namespace zoma::gui
