/*
 * Builds a page that shows the toolkit's widgets side by side on a live engine and keeps a record
 * of what they send. The constructor places the widgets, mostly through add(), which files them by
 * name for find() and keeps them alive. Gestures on a parameter come back through
 * updateParameter() and feed the edit window. Commands come back through setStateFor(), which
 * counts and stores them, and isStateOnFor() answers the buttons from the same store. The menu
 * command also opens a popover, whose chosen row menuItemSelected() writes to the engine. The
 * engine must outlive the gallery, since the destructor still uses it.
 */
#include "gui/gallery/Gallery.h"

#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"
#include "engine/CEngine.h"
#include "engine/params/EngineIds.h"
#include "gui/toolkit/MenuPopover.h"
#include "gui/toolkit/layer/ViewHost.h"
#include "models/fm/FmParams.h"
#include "models/fm/FmTables.h"

namespace zoma::gui::gallery {

namespace p = zoma::params;

namespace {
// The engine's texts of an item parameter's first `count` values: the labels of a value button or
// a radio list, as a page takes them from the registry.
std::vector<std::string> valueTexts(CEngine& engine, int id, int count, std::vector<int>* values = nullptr) {
    // The engine gives the text of the current value only, so each value is set in turn and the
    // kept one put back at the end. With a count of 9 the values tried are 0 to 8. `values` is
    // appended to, not cleared.
    const float kept = engine.getValue(id);
    std::vector<std::string> texts;
    for (int v = 0; v < count; ++v) {
        engine.setValue(id, static_cast<float>(v), false);
        texts.emplace_back(engine.getValueText(id));
        if (values != nullptr) values->push_back(v);
    }
    engine.setValue(id, kept, false);
    return texts;
}
// Used for both filters' type parameters, so the lists run over the values 0 to 8.
constexpr int kFilterTypes = 9;
// A whole number 0..99 for the plus/minus field: the first operator's break point.
constexpr int kIFieldParameter = fm::operatorId(1, fm::kOpBreakPoint);

// Stands in for the harmonics editor that a custom-wave display redraws: a few bars.
class WaveEditorStandIn final : public RootView {
public:
    explicit WaveEditorStandIn(juce::Rectangle<float> frame) : RootView(frame) {}
    void draw(DrawContext& g) override {
        const int n = 8;
        const float w = width() / n;
        for (int i = 0; i < n; ++i) {
            // Bars shrink by an eighth each and stand on the bottom edge. In a view 100 by 36, bar
            // 0 is 36 high and bar 7 is 4.5; each slot is 12.5 wide, with 1 left free on either
            // side.
            const float h = height() * (1.0f - static_cast<float>(i) / n);
            g.fillRect({i * w + 1.0f, height() - h, w - 2.0f, h}, {0.5f, 0.7f, 1.0f, 1.0f});
        }
    }
};
} // namespace

Gallery::Gallery(CEngine& engine, float width, float height)
    : RootView({0.0f, 0.0f, width, height}), m_Engine(engine) {
    // Idiom and size are set ahead of isTablet() below and of every widget made here.
    setCurrentIdiom(idiomForSize(width, height));
    setUiwidth(width);
    setUiheight(height);
    setBackColor({0.12f, 0.16f, 0.22f, 1.0f});
    // Tablet windows get the same arrangement, larger.
    const float k = isTablet() ? 1.2f : 1.0f;
    // Positions are written for a phone and scaled here: at 1.2, P(50, 46) gives (60, 55.2). A
    // size passed outside R and P, such as a knob's 30.0, has to be multiplied by k by hand.
    auto R = [k](float x, float y, float w, float h) {
        return juce::Rectangle<float>{x * k, y * k, w * k, h * k};
    };
    auto P = [k](float x, float y) { return juce::Point<float>{x * k, y * k}; };

    // Row 1: knobs and the fader
    add("ViewKnob", std::make_unique<ViewKnob>(p::kFilter1Cutoff, P(50, 46), 30.0 * k, false),
        p::kFilter1Cutoff);
    add("ViewKnob.bipolar", std::make_unique<ViewKnob>(p::kAmpPan, P(135, 46), 30.0 * k, true), p::kAmpPan);
    add("GUIKnob", std::make_unique<GUIKnob>(p::kFilter1Reson, R(180, 10, 80, 100), false), p::kFilter1Reson);
    add("GUIKnob.bipolar", std::make_unique<GUIKnob>(p::kOsc1Fine, R(265, 10, 80, 100), true), p::kOsc1Fine);
    auto* slider =
        add("GUISlider", std::make_unique<GUISlider>(p::kAmpVolume, R(350, 10, 60, 150)), p::kAmpVolume);
    slider->showLabel = true;

    // Row 1, right: command and parameter buttons
    add("ViewButton.image",
        std::make_unique<ViewButton>(kCommandPlay, "arpplay_on", "arpplay_off", P(420, 14)), -1);
    auto* toggle = add("ViewButton.text",
                       std::make_unique<ViewButton>(kCommandToggle, R(470, 16, 80, 32), "ON", "OFF"), -1);
    toggle->flipDraw = true;
    toggle->showState = true;
    add("ViewButton.label", std::make_unique<ViewButton>(kCommandHold, R(560, 16, 80, 32), "HOLD"), -1);
    // The static factories return raw pointers, wrapped at once so that add() takes ownership and
    // can drop a null. The last argument is the parameter listed for the entry, -1 for none.
    add("GUIButton.command",
        std::unique_ptr<GUIButton>(GUIButton::withCommand(kCommandAction, R(650, 16, 80, 32), "ACTION")), -1);
    add("GUIButton.parameter",
        std::unique_ptr<GUIButton>(GUIButton::withParameter(p::kOsc2Sync, R(740, 16, 80, 32), "SYNC")),
        p::kOsc2Sync);
    add("KeyboardButton", std::make_unique<KeyboardButton>(P(420, 66)), -1);
    add("DiceView", std::unique_ptr<DiceView>(DiceView::atPoint(P(470, 60), "dice", kCommandDice)), -1);
    add("ViewPButton", std::make_unique<ViewPButton>(zoma::fx::kFxDelaySync, R(520, 64, 80, 32)),
        zoma::fx::kFxDelaySync);
    // The delay is switched on, so the power symbol shows in its bright state.
    m_Engine.setValue(zoma::fx::kFxDelayOn, 1.0f, false);
    add("ViewPowerButton", std::make_unique<ViewPowerButton>(zoma::fx::kFxDelayOn, R(610, 60, 40, 40)),
        zoma::fx::kFxDelayOn);
    std::vector<int> typeValues;
    // Fills typeValues alongside the labels, so label i belongs to value i; both are moved into
    // the button just below.
    auto typeLabels = valueTexts(m_Engine, p::kFilter1Type, kFilterTypes, &typeValues);
    add("GUIValueButton",
        std::unique_ptr<GUIValueButton>(GUIValueButton::create(p::kFilter1Type, R(660, 64, 100, 32),
                                                               std::move(typeLabels), std::move(typeValues))),
        p::kFilter1Type);
    // A command button, yet listed with a parameter: setStateFor() reads it from the entry to
    // choose which menu to open.
    add("ViewButton.menu", std::make_unique<ViewButton>(kCommandMenu, R(770, 64, 60, 32), "MENU"),
        p::kOsc1Wave);

    // Row 2: radio list, displays and ornaments
    add("GUIRadioButtons",
        std::unique_ptr<GUIRadioButtons>(
            GUIRadioButtons::create(p::kFilter2Type, nullptr, R(20, 150, 140, 19),
                                    valueTexts(m_Engine, p::kFilter2Type, kFilterTypes), "FILTER 2")),
        p::kFilter2Type);
    add("LevelMeter", std::make_unique<LevelMeter>(R(180, 180, 220, 14), 14, 15), -1);
    add("InfoView", std::make_unique<InfoView>(R(180, 204, 110, 20)), -1);
    m_EditWindow = add("ViewEditWindow", std::make_unique<ViewEditWindow>(R(420, 176, 240, 30)), -1);
    add("ViewPresetName", std::make_unique<ViewPresetName>(R(420, 216, 240, 30)), -1);
    add("GUILine", std::make_unique<GUILine>(R(680, 176, 4, 80)), -1);
    add("ArpMark", std::make_unique<ArpMark>(R(700, 180, 40, 12)), -1);
    auto* loop = add("LoopMark", std::make_unique<LoopMark>(R(750, 180, 40, 12)), -1);
    loop->setState(true);

    // Row 3: the image widgets, small displays and the arpeggio-object panel
    add("ViewSlider", std::make_unique<ViewSlider>(zoma::fx::kFxDelayFeedback, nullptr, R(180, 250, 40, 80)),
        zoma::fx::kFxDelayFeedback);
    // Three buttons share one parameter and differ in their index, at x = 230, 262 and 294 before
    // scaling. The first keeps the plain name, the others become "ViewRButton.1" and
    // "ViewRButton.2".
    for (int i = 0; i < 3; ++i)
        add(i == 0 ? std::string("ViewRButton") : "ViewRButton." + std::to_string(i),
            std::make_unique<ViewRButton>(p::kGlobalCategory, i, "rbutton_on", "rbutton_off",
                                          P(230.0f + 32.0f * i, 256)),
            p::kGlobalCategory);
    add("ViewIField",
        std::make_unique<ViewIField>(kIFieldParameter, "ifield_plus", "ifield_minus", "ifield_off",
                                     P(230, 294)),
        kIFieldParameter);
    add("ViewPText", std::make_unique<ViewPText>(p::kFilter1Cutoff, 14.0f, R(330, 254, 110, 20)),
        p::kFilter1Cutoff);
    add("ViewCPUWindow", std::make_unique<ViewCPUWindow>(R(330, 278, 80, 24)), -1);
    auto* osc = add("CustomOsc", std::make_unique<CustomOsc>(R(330, 306, 100, 36), p::kOsc1Wave), -1);
    auto editor =
        std::make_unique<WaveEditorStandIn>(juce::Rectangle<float>{0.0f, 0.0f, 100.0f * k, 36.0f * k});
    // The plain pointer is taken before ownership moves to the display on the next line. The
    // editor is therefore neither in the entries nor in m_Views.
    osc->setEditorView(editor.get());
    osc->addOwnedSubview(std::move(editor));
    m_ObjectDetail = std::make_unique<ObjectDetailController>(this, &m_Engine);
    auto& panel = m_ObjectDetail->view();
    // Only the position changes; the panel keeps its own size. Its controller owns it, so it
    // bypasses add() and is listed by hand, and the destructor has to detach it separately.
    panel.setFrame(panel.frame().withPosition(P(460, 258)));
    addSubview(&panel);
    m_Entries.push_back({"ObjectDetailView", &panel, -1});

    // The shadow stays left of the object panel, so neither covers the other in a phone window.
    auto shadow = std::make_unique<GUIShadow>();
    // At scale 1 the shadow ends at 440 and the panel starts at 460; at 1.2 these are 528 and 552.
    shadow->setFrame({0.0f, height - 40.0f, std::min(width, 440.0f * k), 40.0f});
    add("GUIShadow", std::move(shadow), -1);

    // Comes after the last widget is added, so that the whole tree is in place.
    setEngineAllSubviews(&m_Engine);
    m_Engine.viewController = this;
    // The popup shows the first knob's value until the first gesture.
    m_EditWindow->updateParameter(p::kFilter1Cutoff, 0);
}

// The popover goes first, as this view is its parent. The engine's pointer is cleared only while
// it still names this gallery, so a controller that has since taken over stays registered. The
// children are detached while their owners are still alive.
Gallery::~Gallery() {
    dismissPopover();
    if (m_Engine.viewController == this) m_Engine.viewController = nullptr;
    for (auto& v : m_Views) removeChildComponent(v.get());
    if (m_ObjectDetail != nullptr) removeChildComponent(&m_ObjectDetail->view());
}

// Returns the typed pointer so the caller can go on configuring the widget; it stays valid because
// moving the unique_ptr does not move the object. The entry holds the same pointer without owning
// it.
template <class T> T* Gallery::add(const std::string& name, std::unique_ptr<T> view, int parameter) {
    T* raw = view.get();
    if (raw == nullptr) return nullptr; // a factory refused its arguments: the gallery lists none
    addSubview(raw);
    m_Entries.push_back({name, raw, parameter});
    m_Views.push_back(std::move(view));
    return raw;
}

// Null for an unknown name. The result points into the vector, so a later add() can invalidate it.
const Gallery::Entry* Gallery::find(const std::string& name) const {
    for (const Entry& e : m_Entries)
        if (e.name == name) return &e;
    return nullptr;
}

// Counts every setStateFor() call, on or off alike. Looking up with find() avoids creating an
// entry for a command never sent.
int Gallery::commandCount(int command) const {
    const auto it = m_CommandCounts.find(command);
    return it == m_CommandCounts.end() ? 0 : it->second;
}

void Gallery::draw(DrawContext& g) {
    g.fillRect(localBounds(), backColor());
}

void Gallery::repaintAll() {
    repaint();
    for (auto& v : m_Views) v->repaint();
    // The cast relies on the constructor having filed a CustomOsc under this name.
    if (const Entry* e = find("CustomOsc")) static_cast<CustomOsc*>(e->view)->redraw();
}

void Gallery::updateParameter(int id, int state, juce::Point<float>) {
    if (m_EditWindow != nullptr) m_EditWindow->updateParameter(id, state);
}

bool Gallery::isStateOnFor(int command) {
    // A popover can close without any command being sent, so the stored state would go stale; the
    // popover itself is asked instead.
    if (command == kCommandMenu) return popoverShown();
    const auto it = m_States.find(command);
    return it != m_States.end() && it->second;
}

void Gallery::setStateFor(int command, bool on) {
    ++m_CommandCounts[command];
    m_States[command] = on;
    if (command == kCommandMenu) {
        const Entry* e = find("ViewButton.menu");
        auto menu = MenuTableController::forParameter(e->parameter, &m_Engine);
        // `on` plays no part here: a press while the popover is open is counted but opens no
        // second one.
        if (menu != nullptr && !popoverShown()) {
            // Read before the menu is moved into its popover. The height is capped to leave 20
            // free: 580 in a gallery 600 high.
            const auto size = menu->initialSize();
            auto content = std::make_unique<MenuPopover>(std::move(menu));
            content->setSize(juce::roundToInt(size.x), juce::roundToInt(std::min(size.y, height() - 20.0f)));
            presentPopover(std::move(content), e->view, e->view->localBounds());
        }
    }
    repaintAll();
}

void Gallery::menuItemSelected(const sMenuItem& row, int parameter) {
    // Rows with a value above 999 set nothing: 999 is written, 1000 only repaints.
    if (row.value <= 999) m_Engine.setValue(parameter, static_cast<float>(row.value), false);
    repaintAll();
}

void Gallery::presentPopover(std::unique_ptr<juce::Component> content, View* source,
                             juce::Rectangle<float> sourceRect) {
    // At most one popover is tracked, so an earlier one is closed before m_Popover is overwritten.
    dismissPopover();
    // With a source, the rectangle is in that view's coordinates and its corner is converted;
    // without one it is used as given. The size is carried over unchanged.
    auto area =
        source != nullptr ? source->convertToWindow(sourceRect.getPosition()) : sourceRect.getPosition();
    const juce::Rectangle<int> target =
        juce::Rectangle<float>(area.x, area.y, sourceRect.getWidth(), sourceRect.getHeight()).toNearestInt();
    // The box takes over the content and deletes itself once dismissed, so only a tracking pointer
    // is kept.
    auto& box = juce::CallOutBox::launchAsynchronously(std::move(content), target, this);
    m_Popover = &box;
}

std::string Gallery::GetCPULoad() {
    char text[16];
    // The load is a fraction: 0.256 gives "25.6". snprintf cuts off whatever exceeds the buffer.
    std::snprintf(text, sizeof text, "%.1f", 100.0f * static_cast<float>(m_Engine.cpu_load));
    return text;
}

void Gallery::dismissPopover() {
    // The tracking pointer reads null once the box is gone, so calling this with nothing open does
    // nothing.
    if (auto* box = m_Popover.getComponent()) box->dismiss();
    m_Popover = nullptr;
}

} // namespace zoma::gui::gallery
