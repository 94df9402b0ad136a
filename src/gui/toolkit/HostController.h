#pragma once

// What the editor's views ask of the controller that owns the engine (the application's or the
// plugin's), beyond what the engine itself asks of it: menu answers, popovers and, in the plugin,
// gesture reports to the host. The owner implements this beside EngineViewController; views find
// it through the engine's viewController.
//
// Threads: main thread only.

#include "gui/toolkit/MenuItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

class CEngine;

namespace zoma::gui {

class View;

class HostController {
public:
    virtual ~HostController() = default;
    // A row chosen in a parameter menu: values up to 999 are written to the parameter.
    virtual void menuItemSelected(const sMenuItem& row, int parameter) = 0;
    virtual bool isMenuItemSelected(const sMenuItem&, int) { return false; }
    // Shows `content` as a popover pointing at `sourceRect` of `source` (window coordinates when
    // source is null); the host cancels the window's touches (the popover grabs the input).
    virtual void presentPopover(std::unique_ptr<juce::Component> content, View* source,
                                juce::Rectangle<float> sourceRect) = 0;
    virtual void dismissPopover() = 0;
    // The plugin reports every widget gesture to its host (event type 1 begin, 0 change, 2 end).
    virtual bool reportsGestures() const { return false; }
    virtual void updateParam(int, float, uint64_t, int) {}
};

// The engine's owner as a host controller, or null when it is none (or there is no engine).
HostController* hostControllerOf(CEngine* engine);

} // namespace zoma::gui
