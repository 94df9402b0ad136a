#pragma once

// One row of a menu: the record that the menu tables, the popovers and the views that own a menu
// share. The rows themselves stand in MenuTables.cpp.

#include <cstdint>

struct sMenuItem {
    int32_t menuID = 0;    // the menu the row belongs to; 0 ends the table
    int32_t row = 0;       // position number written in the table; lookups use table order
    int32_t kind = 0;      // 0 submenu link, 1 selectable value, 3 section break (2, 4: settings)
    int32_t submenuID = 0; // for a link: the menu it opens
    int32_t value = 0;     // for a value row: the value it selects
    int32_t reserved = 0;
    bool flags[5] = {};         // [1] a settings row with a switch, [2] one with a slider
    const char* longText = "";  // the chosen value's text in a selection field; a link's title
    const char* shortText = ""; // the row's label in the list
};

namespace zoma::gui {
enum MenuRowKind : int32_t { kMenuLink = 0, kMenuValue = 1, kMenuBreak = 3 };
// Menu rows whose value is this or more are commands of the view that owns the menu.
inline constexpr int32_t kFirstMenuCommand = 1000;
} // namespace zoma::gui
