/*
 * Checks the static menu table and the lookups built on it: counts per menu and section, titles,
 * heights, rows by position or by value, and a walking cursor. The expected numbers describe the
 * table's present contents, so adding or removing rows means changing them here too. Rows link to
 * other menus through a submenu number, which the value lookups may follow.
 */
#include "gui/toolkit/MenuTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(MenuTables, HoldAllRowsOfAllMenus) {
    std::set<int> menus;
    // Several rows carry the same menu number, so the set reduces them to the distinct menus.
    for (int i = 0; i < menuTableSize(); ++i) menus.insert(menuTable()[i].menuID);
    EXPECT_EQ(menuTableSize(), 439);
    EXPECT_EQ(menus.size(), 40u);
}

TEST(MenuTables, SectionsAndRowsAsListed) {
    MenuObjects m;
    struct Case {
        int menu;
        std::vector<int> rowsPerSection;
    };
    // A trailing section may be empty and still counts, as in menu 1233. Menu 999 has no rows but
    // reports one section.
    for (const Case& c : {Case{220, {1, 10, 6, 5, 5, 3, 1}}, Case{1233, {4, 4, 4, 0}}, Case{101, {12, 3, 1}},
                          Case{113, {6, 6, 6}}, Case{152, {16}}, Case{157, {16}}, Case{999, {0}}}) {
        // Stops before the loop when the section count differs.
        ASSERT_EQ(m.getNumSectionsForMenu(c.menu), static_cast<int>(c.rowsPerSection.size())) << c.menu;
        for (size_t s = 0; s < c.rowsPerSection.size(); ++s)
            EXPECT_EQ(m.getNumRowsForMenu(c.menu, static_cast<int>(s)), c.rowsPerSection[s])
                << c.menu << " " << s;
    }
}

TEST(MenuTables, TitlesHeightsAndTexts) {
    MenuObjects m;
    EXPECT_STREQ(m.getTitleForMenu(200), "Waveform");
    EXPECT_FLOAT_EQ(m.getHeightForMenu(200), 600.0f);
    EXPECT_STREQ(m.getTitleForMenu(1233), "Modulators");
    EXPECT_STREQ(m.getTitleForMenu(4000), "");
    EXPECT_FLOAT_EQ(m.getHeightForMenu(4000), 500.0f);
    // The arguments run row, section, menu, with rows counted from 0. Row 5 leads to menu 2000,
    // whose row 11 is read next; its value is 16, so a value can't be derived from the row
    // position.
    const sMenuItem* formant = m.getRow(5, 0, 200);
    ASSERT_NE(formant, nullptr);
    EXPECT_STREQ(formant->shortText, "Formant");
    EXPECT_EQ(formant->submenuID, 2000);
    const sMenuItem* last = m.getRow(11, 0, 2000);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->shortText, "Formant 12");
    EXPECT_EQ(last->value, 16);
    const sMenuItem* hard = m.getRow(0, 0, 150);
    EXPECT_STREQ(hard->shortText, "Hard");
    EXPECT_STREQ(hard->longText, "Hard distortion");
    // A row without a long text gives an empty string, not null.
    EXPECT_STREQ(m.getRow(0, 0, 115)->longText, "");
}

TEST(MenuTables, ValueAndLinkLookups) {
    MenuObjects m;
    const sMenuItem* adsr = m.getRow4Value(5, 152);
    ASSERT_NE(adsr, nullptr);
    EXPECT_STREQ(adsr->shortText, "ADSR 1");
    EXPECT_EQ(m.getRow4Value(5, 157), nullptr); // its submenus stand inside 152 only
    const sMenuItem* lfo = m.getPopupRow4Value(9, 152);
    ASSERT_NE(lfo, nullptr);
    EXPECT_STREQ(lfo->shortText, "LFO");
    EXPECT_EQ(m.getPopupRow4Value(13, 152), nullptr);
}

// The cursor position lives in the MenuObjects instance: getFirst sets it and getNext moves it on.
// Menu 109 ends after two rows, and a menu without rows gives null at once.
TEST(MenuTables, CursorStopsAtAnotherMenu) {
    MenuObjects m;
    const sMenuItem* first = m.getFirst(109);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->shortText, "monophonic");
    EXPECT_STREQ(m.getNext()->shortText, "polyphonic");
    EXPECT_EQ(m.getNext(), nullptr);
    EXPECT_EQ(m.getFirst(12345), nullptr);
}

} // namespace
