#pragma once

// The menu popovers: a table of one menu's rows, sections apart, inside a navigation stack whose
// link rows push the submenu. In parameter mode a chosen value goes to the host controller (which
// writes values up to 999 to the parameter); in view mode it goes back to the view that opened
// the menu. A popover that outlives its opening view does nothing when a row is chosen.
//
// Threads: main thread only.

#include "gui/toolkit/MenuTables.h"
#include "gui/toolkit/RootView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

class CEngine;

class MenuTableController {
public:
    // The general popover, the waveform and shape popover, the modulation-source popover.
    enum class Kind { General, OscWave, ModSource };

    // Parameter mode: the parameter's menu (CEngine::getMenu); null when it has none (0 or -1).
    static std::unique_ptr<MenuTableController> forParameter(int param, CEngine* engine,
                                                             Kind kind = Kind::General);
    // A pushed submenu in parameter mode; null for menu 0.
    static std::unique_ptr<MenuTableController> forParameter(int param, int menu, CEngine* engine,
                                                             Kind kind = Kind::General);
    // View mode: rows are answered to the view.
    static std::unique_ptr<MenuTableController> fromView(RootView* view, int menu, CEngine* engine);

    int menu() const { return m_MenuID; }
    int parameter() const { return m_Param; }
    Kind kind() const { return m_Kind; }
    bool isPushed() const { return m_bPushed; }
    bool hasDoneButton() const;
    // The title the opener shows: the input's name for menu 220 (and always for modulation sources).
    std::string getTitle() const;
    // The navigation title of a pushed submenu (its link row's long text).
    std::string navigationTitle;
    // Size of the popover while the list is shown.
    juce::Point<float> preferredSize() const;
    // Size asked for at creation (the waveform popover starts larger for the custom wave).
    juce::Point<float> initialSize() const { return m_Initial; }

    int numberOfSections() const { return m_Objects.getNumSectionsForMenu(m_MenuID); }
    int numberOfRows(int section) const { return m_Objects.getNumRowsForMenu(m_MenuID, section); }
    const sMenuItem* rowAt(int section, int row) const { return m_Objects.getRow(row, section, m_MenuID); }
    // The cell's text and whether it shows a disclosure mark.
    std::string cellText(int section, int row) const;
    bool cellHasDisclosure(int section, int row) const;

    // A row was chosen. Returns the submenu controller to push for a link row, else null; sets
    // `closes` when the popover is to close.
    std::unique_ptr<MenuTableController> didSelectRow(int section, int row, bool& closes);
    // Closes the popover through the host controller.
    void cancel();

private:
    MenuTableController(int menu, int param, CEngine* engine, Kind kind, bool pushed);
    MenuObjects m_Objects;
    juce::Component::SafePointer<zoma::gui::View> m_View; // the opener, not kept alive
    bool m_bViewMode = false;
    int m_MenuID;
    int m_Param;
    CEngine* engine;
    Kind m_Kind;
    bool m_bPushed;
    juce::Point<float> m_Initial;
};

// The popover's content: a navigation stack of menu tables with a title bar ("Done" where the
// table has one) and a list per table.
class MenuPopover final : public juce::Component, private juce::ListBoxModel {
public:
    explicit MenuPopover(std::unique_ptr<MenuTableController> root);
    MenuTableController& top() { return *m_Stack.back(); }
    int depth() const { return static_cast<int>(m_Stack.size()); }
    // Chooses a row of the top table (what a click does).
    void choose(int section, int row);
    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    struct Line {
        int section, row; // row -1: a section gap
    };
    void rebuild();
    int getNumRows() override { return static_cast<int>(m_Lines.size()); }
    void paintListBoxItem(int line, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked(int line, const juce::MouseEvent&) override;

    std::vector<std::unique_ptr<MenuTableController>> m_Stack;
    std::vector<Line> m_Lines;
    juce::ListBox m_List{"menu", this};
    juce::TextButton m_Done{"Done"};
};
