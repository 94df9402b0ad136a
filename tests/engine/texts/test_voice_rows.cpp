// A walk over every row of the voice engine's table: each is whole (name, range, items,
// default), and every id of it answers its text, labels and menu through the engine from the row.

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "core/params/VoiceIds.h"
#include "engine/EngineFixture.h"
#include "engine/params/Registry.h"
#include "engine/params/VoiceParamTable.h"

using namespace zoma::params;

namespace {

constexpr std::size_t kTextBuffer = 64;

TEST(VoiceRows, EveryRowIsWhole) {
    std::set<std::string> names;
    const ParamTable table = voiceEngineTable();
    ASSERT_FALSE(table.empty());
    for (const ParamRow& row : table) {
        SCOPED_TRACE(std::to_string(row.id) + " " + row.name);
        EXPECT_EQ(row.name[0], 'k') << "a row names its constant";
        EXPECT_TRUE(names.insert(row.name).second) << "names are unique";
        EXPECT_LE(row.lo, row.hi);
        EXPECT_TRUE(row.def >= row.lo && row.def <= row.hi) << "the default lies in the range";
        if (row.isSelection()) {
            EXPECT_EQ(row.lo, std::floor(row.lo));
            EXPECT_EQ(row.hi, std::floor(row.hi));
            EXPECT_GE(row.items, 1);
            EXPECT_EQ(row.items, static_cast<int>(row.hi - row.lo) + 1) << "a selection counts its items";
        } else {
            EXPECT_EQ(row.items, 0);
        }
        if (row.menu != 0) {
            EXPECT_TRUE(row.isSelection()) << "only selections open a menu";
        }
        if (row.labelLong[0] != '\0') {
            EXPECT_NE(row.label[0], '\0') << "a long label has a short one";
        }
        EXPECT_EQ(bindingOf(row).meta.id, row.id) << "the registry row and the voice engine's are one";
    }
}

TEST(VoiceRows, RowsAreInIdOrderAndFoundById) {
    const ParamTable table = voiceEngineTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(table[i].id, table[i - 1].id + table[i - 1].count) << table[i].id;
        }
        for (int k = 0; k < table[i].count; ++k) {
            EXPECT_EQ(findRow(table, table[i].id + k), &table[i]) << table[i].id + k;
            // The FM engine's run is answered by the FM engine's own rows.
            if (table[i].id != kFmParams) {
                EXPECT_EQ(registryRow(table[i].id + k), &table[i]) << table[i].id + k;
            }
        }
    }
}

class VoiceRowWalk : public EngineTest {
protected:
    CEngineZOMA& z() { return engine->m_ZOMA; }
};

// Values a control produces and values it does not: every text fits its 64-byte buffer, the
// one-buffer call and the caller's buffer agree, and labels and menus are the row's.
TEST_F(VoiceRowWalk, EveryIdAnswersFromItsRow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const ParamRow& row : voiceEngineTable()) {
        const float values[] = {row.lo,        row.hi,        row.def, 0.5f * (row.lo + row.hi),
                                row.lo - 7.0f, row.hi + 1e6f, nan,     -3e38f};
        for (int k = 0; k < row.count; ++k) {
            const int id = row.id + k;
            SCOPED_TRACE(std::string(row.name) + " + " + std::to_string(k));
            for (float v : values) {
                engine->setValue(id, v);
                const std::string text = engine->getValueText(id);
                EXPECT_LT(text.size(), kTextBuffer);
                char own[kTextBuffer];
                std::memset(own, 'x', sizeof own);
                z().getValueText(id, own, sizeof own);
                EXPECT_EQ(text, own);
                EXPECT_EQ(text.find(','), std::string::npos) << text;
            }
            const char* label = engine->getLabelText(id);
            const char* labelLong = engine->getLabelTextLong(id);
            ASSERT_NE(label, nullptr);
            ASSERT_NE(labelLong, nullptr);
            EXPECT_LT(std::strlen(label), kTextBuffer);
            EXPECT_LT(std::strlen(labelLong), kTextBuffer);
            if (row.label[0] != '\0' || row.labelOf != nullptr) {
                EXPECT_NE(label[0], '\0') << "a row with a label shows one";
            }
            if (row.labelOf == nullptr && row.label[0] != '\0') {
                EXPECT_STREQ(label, row.label);
            }
            if (row.labelOf == nullptr && row.labelLong[0] != '\0') {
                EXPECT_STREQ(labelLong, row.labelLong);
            }
            EXPECT_EQ(engine->getMenu(id), row.menu);
            if (row.count == 1) {
                EXPECT_STREQ(engine->getMenuTitle(id), row.menuTitle);
            }
        }
    }
}

// setDefault writes the row's default, and getValue reads it back (the FM engine keeps its own).
TEST_F(VoiceRowWalk, DefaultsComeFromTheRows) {
    for (const ParamRow& row : voiceEngineTable()) {
        if (row.id == kFmParams) continue;
        for (int k = 0; k < row.count; ++k) {
            z().setValue(row.id + k, row.def == row.lo ? row.hi : row.lo);
            z().setDefault(row.id + k);
            EXPECT_EQ(z().getValue(row.id + k), row.def) << row.name << " + " << k;
        }
    }
}

} // namespace
