/*
 * Builds the popovers from the menu tables: a MenuTableController describes one menu for one
 * parameter or view, and MenuPopover stacks such controllers and draws the top one. A click goes
 * from a list line through m_Lines to a section and row, then through choose to didSelectRow,
 * which sends the value on or returns a submenu controller. A returned controller is pushed and
 * rebuild flattens its rows into m_Lines again, so the stack and m_Lines have to change together.
 */
#include "gui/toolkit/MenuPopover.h"

#include "engine/CEngine.h"
#include "gui/toolkit/HostController.h"
#include "gui/toolkit/layer/Fonts.h"

namespace {
constexpr int kModulationInputMenu = 220;
constexpr int kCustomWave = 64;
constexpr float kWidth = 320.0f, kOscWaveHeight = 340.0f;
constexpr float kCustomWaveWidth = 500.0f;
constexpr float kModSourceWidth = 300.0f, kModSourceHeight = 620.0f;
constexpr int kRowHeight = 30, kTitleHeight = 34;
} // namespace

MenuTableController::MenuTableController(int menu, int param, CEngine* e, Kind kind, bool pushed)
    : m_MenuID(menu), m_Param(param), engine(e), m_Kind(kind), m_bPushed(pushed) {
    m_Initial = preferredSize();
    // A root waveform popover takes its first size from the current value: 64 gives 500 by 340,
    // another value gives 320 by the height in the title table, which is 600 for menu 200.
    // preferredSize stays at 320 by 340 in both cases.
    if (kind == Kind::OscWave && !pushed) {
        const float v = engine != nullptr ? engine->getValue(param) : 0.0f;
        m_Initial = static_cast<unsigned>(v) == kCustomWave
                        ? juce::Point<float>{kCustomWaveWidth, kOscWaveHeight}
                        : juce::Point<float>{kWidth, m_Objects.getHeightForMenu(menu)};
    }
}

std::unique_ptr<MenuTableController> MenuTableController::forParameter(int param, CEngine* e, Kind kind) {
    if (e == nullptr) return nullptr;
    const int menu = e->getMenu(param);
    if (menu <= 0) return nullptr;
    return std::unique_ptr<MenuTableController>(new MenuTableController(menu, param, e, kind, false));
}

std::unique_ptr<MenuTableController> MenuTableController::forParameter(int param, int menu, CEngine* e,
                                                                       Kind kind) {
    if (menu == 0) return nullptr;
    return std::unique_ptr<MenuTableController>(new MenuTableController(menu, param, e, kind, true));
}

std::unique_ptr<MenuTableController> MenuTableController::fromView(RootView* view, int menu, CEngine* e) {
    auto c = std::unique_ptr<MenuTableController>(new MenuTableController(menu, 0, e, Kind::General, false));
    c->m_View = view;
    c->m_bViewMode = true;
    return c;
}

bool MenuTableController::hasDoneButton() const {
    switch (m_Kind) {
    case Kind::General:
        // In view mode didSelectRow leaves `closes` false, so the popover needs a button; a
        // parameter popover of this kind closes on the choice itself.
        return m_bViewMode;
    case Kind::OscWave:
        return true;
    case Kind::ModSource:
        return m_bPushed;
    }
    return false;
}

std::string MenuTableController::getTitle() const {
    if (m_MenuID == 0) return {};
    if (engine != nullptr &&
        (m_Kind == Kind::ModSource || (m_Kind == Kind::General && m_MenuID == kModulationInputMenu)))
        return engine->getMenuTitle(m_Param);
    return m_Objects.getTitleForMenu(m_MenuID);
}

juce::Point<float> MenuTableController::preferredSize() const {
    switch (m_Kind) {
    case Kind::General:
        return {kWidth, m_Objects.getHeightForMenu(m_MenuID)};
    case Kind::OscWave:
        return {kWidth, kOscWaveHeight};
    case Kind::ModSource:
        return {kModSourceWidth, kModSourceHeight};
    }
    return {kWidth, m_Objects.getHeightForMenu(m_MenuID)};
}

std::string MenuTableController::cellText(int section, int row) const {
    const sMenuItem* item = rowAt(section, row);
    return item != nullptr ? item->shortText : "";
}

bool MenuTableController::cellHasDisclosure(int section, int row) const {
    const sMenuItem* item = rowAt(section, row);
    return item != nullptr && item->submenuID != 0;
}

std::unique_ptr<MenuTableController> MenuTableController::didSelectRow(int section, int row, bool& closes) {
    closes = false;
    const sMenuItem* item = rowAt(section, row);
    if (item == nullptr) return nullptr;
    if (item->kind == zoma::gui::kMenuLink) {
        std::unique_ptr<MenuTableController> pushed;
        if (m_bViewMode) {
            pushed = fromView(nullptr, item->submenuID, engine);
            // fromView takes a RootView, while the opener is held as a weak pointer to View, so
            // that pointer is handed over here. If the opener has gone, the submenu holds null as
            // well.
            pushed->m_View = m_View;
            pushed->m_bPushed = true;
        } else {
            pushed = forParameter(m_Param, item->submenuID, engine, m_Kind);
        }
        if (pushed) pushed->navigationTitle = item->longText;
        return pushed;
    }
    if (item->kind != zoma::gui::kMenuValue) return nullptr;
    if (m_bViewMode) {
        // The opener may be gone by now: then the choice goes nowhere.
        if (auto* target = dynamic_cast<ViewProtocol*>(m_View.getComponent()))
            target->menuItemSelected(*item, m_MenuID);
        return nullptr;
    }
    if (zoma::gui::HostController* host = zoma::gui::hostControllerOf(engine))
        host->menuItemSelected(*item, m_Param);
    // The waveform popover stays open after a choice and is left by its Done button.
    closes = m_Kind != Kind::OscWave;
    // This is the last use of the members here, and choose then reads just its local `pushed`, so
    // neither method touches the controller after the dismissal.
    if (closes) cancel();
    return nullptr;
}

void MenuTableController::cancel() {
    if (zoma::gui::HostController* host = zoma::gui::hostControllerOf(engine)) host->dismissPopover();
}

MenuPopover::MenuPopover(std::unique_ptr<MenuTableController> root) {
    // The root must not be null, since top() dereferences it. forParameter returns null for a
    // parameter without a menu, so its result has to be checked before it comes here.
    m_Stack.push_back(std::move(root));
    addAndMakeVisible(m_List);
    addChildComponent(m_Done);
    // top() is evaluated at the click, so the button acts on the table shown then, not on the
    // root.
    m_Done.onClick = [this] { top().cancel(); };
    m_List.setRowHeight(kRowHeight);
    rebuild();
}

void MenuPopover::rebuild() {
    m_Lines.clear();
    MenuTableController& t = top();
    for (int s = 0; s < t.numberOfSections(); ++s) {
        if (s > 0) m_Lines.push_back({s, -1});
        for (int r = 0; r < t.numberOfRows(s); ++r) m_Lines.push_back({s, r});
    }
    m_Done.setVisible(t.hasDoneButton());
    // setSize leads to resized when the size changes. Two tables can share a size, so the repaint
    // below is what brings the new title then.
    const auto size = t.preferredSize();
    setSize(static_cast<int>(size.x), static_cast<int>(size.y));
    m_List.updateContent();
    repaint();
}

void MenuPopover::choose(int section, int row) {
    bool closes = false;
    auto pushed = top().didSelectRow(section, row, closes);
    if (pushed) {
        m_Stack.push_back(std::move(pushed));
        rebuild();
    }
}

void MenuPopover::resized() {
    auto area = getLocalBounds();
    auto bar = area.removeFromTop(kTitleHeight);
    m_Done.setBounds(bar.removeFromRight(70).reduced(4));
    m_List.setBounds(area);
}

void MenuPopover::paint(juce::Graphics& g) {
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colours::black);
    g.setFont(zoma::gui::Fonts::font({"Helvetica-Bold", 14.0f}));
    const auto& t = m_Stack.back();
    const std::string title = t->isPushed() ? t->navigationTitle : t->getTitle();
    g.drawText(juce::String::fromUTF8(title.c_str()), getLocalBounds().removeFromTop(kTitleHeight),
               juce::Justification::centred);
}

void MenuPopover::paintListBoxItem(int line, juce::Graphics& g, int width, int height, bool) {
    if (line < 0 || line >= static_cast<int>(m_Lines.size()) || m_Lines[static_cast<size_t>(line)].row < 0)
        return;
    const Line& l = m_Lines[static_cast<size_t>(line)];
    g.setColour(juce::Colours::black);
    g.setFont(zoma::gui::Fonts::font({"Helvetica", 14.0f}));
    g.drawText(juce::String::fromUTF8(top().cellText(l.section, l.row).c_str()), 12, 0, width - 40, height,
               juce::Justification::centredLeft);
    if (top().cellHasDisclosure(l.section, l.row))
        g.drawText(">", width - 24, 0, 16, height, juce::Justification::centred);
}

void MenuPopover::listBoxItemClicked(int line, const juce::MouseEvent&) {
    if (line < 0 || line >= static_cast<int>(m_Lines.size())) return;
    // Copied, because choosing a link row rebuilds m_Lines while the click is still being handled.
    const Line l = m_Lines[static_cast<size_t>(line)];
    if (l.row >= 0) choose(l.section, l.row);
}
