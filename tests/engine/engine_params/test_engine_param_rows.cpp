// The rows of the engine's own owners describe what the engine does: labels, ranges, items,
// defaults and texts read through the engine's parameter calls agree with the rows.

#include <cmath>
#include <set>
#include <string>

#include "EngineParamsFixture.h"

namespace {

using namespace zoma::params;

// The raw value of item k of a stepped row: selections carry the item number, the others the
// item's share of lo..hi.
float itemValue(const ParamRow& row, int k) {
    if (row.isSelection()) return row.lo + static_cast<float>(k);
    return row.lo + (row.hi - row.lo) * static_cast<float>(k) / static_cast<float>(row.items - 1);
}

TEST_F(EngineParamsTest, EveryRowIsWellFormedAndFoundInTheRegistry) {
    std::set<std::string> names;
    int rows = 0;
    for (ParamTable table : engineOwnedTables()) {
        for (const ParamRow& row : table) {
            SCOPED_TRACE(row.name);
            ++rows;
            EXPECT_EQ(row.count, 1) << "one row per id";
            EXPECT_TRUE(names.insert(row.name).second) << "names are unique";
            EXPECT_EQ(registryRow(row.id), &row);
            EXPECT_TRUE(std::isfinite(row.lo) && std::isfinite(row.hi) && row.lo < row.hi);
            EXPECT_TRUE(row.def >= row.lo && row.def <= row.hi) << "the default lies in the range";
            if (row.isSelection()) {
                EXPECT_EQ(row.items, row.hi - row.lo + 1.0f) << "a selection counts its items";
                EXPECT_EQ(row.lo, std::floor(row.lo));
                EXPECT_EQ(row.hi, std::floor(row.hi));
            }
            if ((row.flags & kItemAccess) != 0) {
                EXPECT_GE(row.items, 2) << "item access needs items";
            }
            EXPECT_EQ(hostIndex(row.id), -1) << "the plugin publishes voice-engine ids only";
        }
    }
    EXPECT_EQ(rows, 9 + 5 + 2 + 1 + 8); // globals, clock, scale, swing, arpeggiator
}

// Labels, the texts of the range's ends and of the default, and the way back to the default.
TEST_F(EngineParamsTest, EveryRowAnswersItsLabelTextsAndDefault) {
    for (ParamTable table : engineOwnedTables()) {
        for (const ParamRow& row : table) {
            SCOPED_TRACE(row.name);
            EXPECT_STREQ(engine->getLabelText(row.id), row.label);
            for (float v : {row.lo, row.hi, row.def}) {
                engine->setValue(row.id, v);
                const std::string text = textOf(row.id);
                EXPECT_LT(text.size(), 64u) << "at " << v << ": " << text;
                EXPECT_EQ(text.empty(), row.text == nullptr) << "at " << v << ": '" << text << "'";
                EXPECT_EQ(bufferedTextOf(row.id), text);
            }
            // The category is the browser's choice, the tempo in bpm a second road to the tempo and
            // the position a text only: setDefault leaves them.
            if (row.id == kGlobalCategory || row.id == kClockTempoBpm || row.id == kClockPosition) continue;
            engine->setValue(row.id, row.def == row.hi ? row.lo : row.hi);
            engine->setDefault(row.id);
            EXPECT_NEAR(engine->getValue(row.id), row.def, 1e-6f);
        }
    }
}

// Every item of a stepped row reads back as that item and has a text of its own.
TEST_F(EngineParamsTest, EveryItemOfASteppedRowIsReachedAndNamed) {
    int stepped = 0;
    for (ParamTable table : engineOwnedTables()) {
        for (const ParamRow& row : table) {
            if (row.items == 0) continue;
            SCOPED_TRACE(row.name);
            ++stepped;
            std::set<std::string> texts;
            for (int k = 0; k < row.items; ++k) {
                const float v = itemValue(row, k);
                engine->setValue(row.id, v);
                EXPECT_FLOAT_EQ(engine->getValue(row.id), v) << "item " << k;
                if (row.text != nullptr) texts.insert(textOf(row.id));
                // A negative category is kept but selects nothing.
                if ((row.flags & kItemAccess) != 0 && v >= 0.0f) {
                    EXPECT_EQ(engine->getSelectionValue(row.id), row.isSelection() ? static_cast<int>(v) : k);
                }
            }
            if (row.text != nullptr) {
                EXPECT_EQ(texts.size(), row.items) << "each item its own text";
            }
        }
    }
    EXPECT_EQ(stepped, 1 + 1 + 2 + 4); // category, taps, scale and base note, four arpeggiator selections
}

// Ids of these owners without a row: the clock and the scale answer nothing, the arpeggiator and
// the globals keep the value as it comes, and every owner-10 id is the swing.
TEST_F(EngineParamsTest, IdsWithoutARowAreAnsweredAsBefore) {
    struct Case {
        int id;
        int result; // of setValue(id, 0.25)
        float back; // getValue afterwards
    } cases[] = {
        {zoma::makeParamId(zoma::kOwnerClock, 0, 4), 0, 0.0f},
        {zoma::makeParamId(zoma::kOwnerScale, 0, 2), 0, 0.0f},
        {zoma::makeParamId(zoma::kOwnerGlobals, 0, 9), 1, 0.25f},
        {zoma::makeParamId(zoma::kOwnerVoiceEngine, kArpeggiatorObject, 12), 0, 0.25f},
        {zoma::makeParamId(zoma::kOwnerSwing, 0, 3), 1, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        EXPECT_EQ(registryRow(c.id), nullptr);
        EXPECT_EQ(engine->setValue(c.id, 0.25f), c.result);
        EXPECT_FLOAT_EQ(engine->getValue(c.id), c.back);
        EXPECT_STREQ(engine->getLabelText(c.id), zoma::paramOwner(c.id) == zoma::kOwnerSwing ? "Swing" : "");
    }
}

} // namespace
