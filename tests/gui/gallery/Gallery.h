#pragma once

// The widget gallery: one view that holds every widget of the editor's toolkit, each bound to a
// real parameter of a live engine, laid out for the idiom of its window. It answers the protocol
// messages its widgets send up (edit popup, command states, menus) and acts as the engine's view
// controller, so parameter menus open as popovers as they do in the application.
//
// Threads: main thread only.

#include "engine/EngineViewController.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/Displays.h"
#include "gui/toolkit/HostController.h"
#include "gui/toolkit/ImageWidgets.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/ObjectDetail.h"
#include "gui/toolkit/Slider.h"
#include "gui/toolkit/ValueDisplays.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zoma::gui::gallery {

class Gallery final : public RootView,
                      public EngineViewController,
                      public HostController,
                      public CPULoadReporter {
public:
    // The commands of the gallery's command buttons (states kept here, as a page would).
    enum Command : int {
        kCommandPlay = 1,
        kCommandToggle = 2,
        kCommandHold = 3,
        kCommandAction = 4,
        kCommandDice = 5,
        kCommandMenu = 6,
    };

    struct Entry {
        std::string name;
        View* view;
        int parameter; // -1: the widget edits no parameter
    };

    // Builds the widgets for a window of this size (the idiom and the interface scale follow it).
    Gallery(CEngine& engine, float width, float height);
    ~Gallery() override;

    const std::vector<Entry>& entries() const { return m_Entries; }
    const Entry* find(const std::string& name) const;
    int commandCount(int command) const;
    bool popoverShown() const { return m_Popover != nullptr; }

    void draw(DrawContext& g) override;

    // --- view protocol
    void updateParameter(int id, int state, juce::Point<float> location) override;
    void updateParameter(int) override {}
    bool isStateOnFor(int command) override;
    void setStateFor(int command, bool on) override;

    // --- engine view controller
    void updateView() override { repaintAll(); }
    void newPresetView() override { repaintAll(); }
    bool activeMPE() override { return false; }
    void saveRecord() override {}

    // --- host controller
    void menuItemSelected(const sMenuItem& row, int parameter) override;
    void presentPopover(std::unique_ptr<juce::Component> content, View* source,
                        juce::Rectangle<float> sourceRect) override;
    void dismissPopover() override;

    // --- CPU readout: the engine's load in percent
    std::string GetCPULoad() override;
    ObjectDetailController* objectDetail() const { return m_ObjectDetail.get(); }

private:
    template <class T> T* add(const std::string& name, std::unique_ptr<T> view, int parameter);
    void repaintAll();
    CEngine& m_Engine;
    std::vector<std::unique_ptr<View>> m_Views;
    std::vector<Entry> m_Entries;
    ViewEditWindow* m_EditWindow = nullptr;
    std::map<int, bool> m_States;
    std::map<int, int> m_CommandCounts;
    juce::Component::SafePointer<juce::CallOutBox> m_Popover;
    std::unique_ptr<ObjectDetailController> m_ObjectDetail;
};

} // namespace zoma::gui::gallery
