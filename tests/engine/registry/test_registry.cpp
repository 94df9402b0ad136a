// The parameter registry as a whole: every owner's rows are well formed, and every id any owner
// answers survives hostile values through the engine's parameter calls and a render.

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "engine/EngineFixture.h"
#include "engine/params/Registry.h"

using zoma::params::forEachRow;
using zoma::params::ParamRow;
using zoma::params::registryRow;

TEST(Registry, RowsAreWellFormed) {
    std::set<std::string> names;
    forEachRow([&](const ParamRow& row) {
        SCOPED_TRACE("id " + std::to_string(row.id) + " " + row.name);
        EXPECT_GE(row.count, 1);
        EXPECT_TRUE(row.name != nullptr && row.name[0] != '\0') << "every row has a named constant";
        EXPECT_TRUE(names.insert(row.name).second) << "names are unique";
        EXPECT_LE(row.lo, row.hi);
        EXPECT_TRUE(row.def >= row.lo && row.def <= row.hi) << "the default lies in the range";
        if (row.isSelection()) {
            EXPECT_EQ(row.items, static_cast<int>(row.hi - row.lo) + 1) << "a selection counts its items";
            EXPECT_EQ(row.lo, std::floor(row.lo));
            EXPECT_EQ(row.hi, std::floor(row.hi));
        }
    });
}

TEST(Registry, EveryIdFindsItsOwnRow) {
    forEachRow([&](const ParamRow& row) {
        for (int k = 0; k < row.count; ++k) {
            const ParamRow* found = registryRow(row.id + k);
            ASSERT_NE(found, nullptr) << "id " << row.id + k;
            EXPECT_EQ(found, &row) << "id " << row.id + k << " lies in two rows";
        }
    });
}

TEST(Registry, RowsDoNotOverlapWithinAnOwner) {
    for (zoma::params::ParamTable table :
         {zoma::params::voiceEngineTable(), zoma::params::arpeggiatorTable(), zoma::params::effectChainTable(),
          zoma::params::scaleTable(), zoma::params::clockTable(), zoma::params::swingTable(),
          zoma::params::globalsTable()}) {
        for (std::size_t i = 1; i < table.size(); ++i)
            EXPECT_GE(table[i].id, table[i - 1].id + table[i - 1].count)
                << "rows " << table[i - 1].id << " and " << table[i].id << " are out of order or overlap";
    }
}

class RegistrySweep : public EngineTest {};

// Every id of every owner through setValue with values no control produces, then its text, its
// label and a render: nothing undefined happens (the sanitizer builds run this too), texts fit
// their buffers and the output stays finite.
TEST_F(RegistrySweep, HostileValuesThroughEveryIdKeepTextsAndOutputSane) {
    const float hostile[] = {3e38f, -3e38f, 2147483648.0f, -2147483648.0f, 1e10f,
                             std::numeric_limits<float>::quiet_NaN()};
    engine->m_ZOMA.newInstrument();
    engine->noteOn(0, 60, 100);
    engine->noteOn(0, 67, 90);
    int ids = 0;
    for (float value : hostile) {
        forEachRow([&](const ParamRow& row) {
            for (int k = 0; k < row.count; ++k) {
                const int id = row.id + k;
                engine->setValue(id, value, false);
                const float back = engine->getValue(id);
                EXPECT_TRUE(std::isfinite(back)) << "id " << id << " reads back " << back;
                const char* text = engine->getValueText(id);
                ASSERT_NE(text, nullptr);
                EXPECT_LT(std::strlen(text), 64u) << "id " << id;
                ASSERT_NE(engine->getLabelText(id), nullptr);
                ++ids;
            }
        });
        auto [left, right] = render(2048, {256});
        for (std::size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]))
                << "after every id at " << value << ", frame " << i;
    }
    EXPECT_GT(ids, 0);
}
