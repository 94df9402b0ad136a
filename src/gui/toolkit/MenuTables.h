#pragma once

// The menus of the editor: one constant table of rows (sMenuItem) over every selection menu, a
// table of titles and popover heights, and `MenuObjects`, the lookups over both. Menu rows of a
// menu are split into sections by break rows; submenus open from link rows.
//
// Threads: any (the tables are constant); a MenuObjects cursor belongs to its user.

#include "gui/toolkit/MenuItem.h"

// The rows, ended by a row of menu id 0, and their count without that row.
const sMenuItem* menuTable();
int menuTableSize();

class MenuObjects {
public:
    // The title-table title, "" when the menu has none.
    const char* getTitleForMenu(int menu) const;
    // The preferred popover height, 500 when the menu has no title entry.
    float getHeightForMenu(int menu) const;
    // 1 + the number of break rows.
    int getNumSectionsForMenu(int menu) const;
    int getNumRowsForMenu(int menu, int section) const;
    // The row-th non-break row of the section, or null.
    const sMenuItem* getRow(int row, int section, int menu) const;
    // The value row of a value, searched in the menu and in the submenu rows standing inside it.
    const sMenuItem* getRow4Value(int value, int menu) const;
    // The link row of the submenu that holds a value; null when the value is the menu's own.
    const sMenuItem* getPopupRow4Value(int value, int menu) const;
    // A cursor over one menu's rows (nothing in the editor uses it): stops at another menu's row.
    const sMenuItem* getFirst(int menu);
    const sMenuItem* getNext();

private:
    int m_MenuID = 0;
    int m_iGetIndex = -1;
};
