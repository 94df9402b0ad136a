// The host parameter table: its fixed order and names, the registry behind each address, and how a
// host value reaches the engine (selections by item, with every item reachable) and comes back.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "PluginTestSupport.h"
#include "core/ParamId.h"
#include "engine/params/Registry.h"
#include "plugin/AUParameterTable.h"

namespace zoma::plugin::test {
namespace {

// Pins the mapping between three numbers: the address a host uses, which is the index into
// AUParameterTable, the engine's parameter id, and the value on either side. The first tests check
// the table and the pure conversion functions without an instance. The HostParameters tests then
// send the same addresses through a live unit and compare with what the engine holds under the id.
// Where a host value selects an item, 0..1 is divided evenly over the items.
struct NamedAddress {
    int address;
    const char* name;
    uint32_t id;
};

TEST(AUParameterTable, KeepsItsAddressesNamesAndIds) {
    // Fatal on purpose: the loop below indexes up to 409, which must exist.
    ASSERT_EQ(AUParameterTable.size(), 410u);
    // Samples that include both ends of the table. Names are compared letter for letter, so a
    // changed spelling fails just as a moved address does.
    const NamedAddress cases[] = {
        {0, "Portamento", 145},
        {1, "Pitchbend amount", 146},
        {2, "Portamento mode", 267},
        {8, "Osc1 wave", 155},
        {20, "Osc1 PM", 1},
        {34, "Osc2 PM", 3},
        {111, "FM7 Trasnpose", 3523},
        {143, "FM7 OP1 Mode", 4017},
        {166, "FM7 OP6 Detune", 4170},
        {220, "FM7 OP6 EG Rate 4", 4153},
        {221, "Spectrum follow", 323},
        {363, "Amp volume", 20},
        {408, "ADSR3 attack time", 200},
        {409, "ADSR3 decay modsource", 2764},
    };
    for (const NamedAddress& c : cases) {
        const AUParameterEntry& e = AUParameterTable[static_cast<std::size_t>(c.address)];
        EXPECT_STREQ(e.name, c.name) << "address " << c.address;
        EXPECT_EQ(e.id, c.id) << "address " << c.address;
    }
}

TEST(AUParameterTable, NoNameOrIdTwiceAndEveryIdIsAVoiceEngineIdWithARow) {
    std::set<std::string> names;
    std::set<uint32_t> ids;
    for (std::size_t a = 0; a < AUParameterTable.size(); ++a) {
        const AUParameterEntry& e = AUParameterTable[a];
        // insert reports false in second when the value is already in the set, which is how a
        // duplicate shows up.
        EXPECT_TRUE(names.insert(e.name).second) << "name twice: " << e.name;
        EXPECT_TRUE(ids.insert(e.id).second) << "id twice: " << e.id;
        EXPECT_EQ(paramOwner(static_cast<int>(e.id)), 0) << e.name;
        EXPECT_LE(e.id, 4170u) << e.name;
        EXPECT_NE(auParameterRow(static_cast<int64_t>(a)), nullptr) << e.name;
    }
}

TEST(AUParameterTable, AnIdFindsItsFirstAddressAndUnpublishedIdsFindNone) {
    EXPECT_EQ(auParameterAddress(4170), 166);
    EXPECT_EQ(auParameterAddress(145), 0);
    EXPECT_EQ(auParameterAddress(2764), 409);
    // Goes from address to id and back for the whole table. This holds only while no id occurs
    // twice, since the lookup returns the first match.
    for (std::size_t a = 0; a < AUParameterTable.size(); ++a)
        EXPECT_EQ(auParameterAddress(static_cast<int>(AUParameterTable[a].id)), static_cast<int>(a));
    // ADSR3 decay time, release and the LFOs are not published.
    EXPECT_EQ(auParameterAddress(201), -1);
    EXPECT_EQ(auParameterAddress(-1), -1);
    // 410 is one past the last address, so it and -1 test both edges of the valid range.
    EXPECT_EQ(auParameterEntry(410), nullptr);
    EXPECT_EQ(auParameterEntry(-1), nullptr);
}

TEST(AUParameterTable, ASelectionIsPublishedWithItsItemCountAndEveryItemIsReachable) {
    int selections = 0;
    for (std::size_t a = 0; a < AUParameterTable.size(); ++a) {
        const params::ParamRow* row = auParameterRow(static_cast<int64_t>(a));
        ASSERT_NE(row, nullptr);
        const HostValueLaw law = hostValueLaw(static_cast<int64_t>(a));
        if (!row->isSelection()) {
            // An item count of 0 marks a continuous parameter.
            EXPECT_EQ(law.items, 0) << AUParameterTable[a].name;
            continue;
        }
        ++selections;
        ASSERT_EQ(law.items, row->items) << AUParameterTable[a].name;
        const int last = law.items - 1;
        for (int k = 0; k <= last; ++k) {
            // Items sit at equal steps from 0 to 1. With five items, last is 4 and item 2 is sent
            // as 0.5, which must come back as exactly lo + 2.
            const float host = static_cast<float>(k) / static_cast<float>(last);
            EXPECT_EQ(engineValueFromHost(law, host), row->lo + static_cast<float>(k))
                << AUParameterTable[a].name;
            EXPECT_FLOAT_EQ(hostValueFromEngine(law, row->lo + static_cast<float>(k)), host)
                << AUParameterTable[a].name;
        }
    }
    // Without this, a table in which no row counts as a selection would pass with the item checks
    // never run.
    EXPECT_GT(selections, 0);
}

TEST(AUParameterTable, HostValuesOutsideTheRangeAreHeldToIt) {
    const HostValueLaw wave = hostValueLaw(8); // Osc1 wave: a selection
    ASSERT_GE(wave.items, 2);
    EXPECT_EQ(engineValueFromHost(wave, -3.0f), 0.0f);
    EXPECT_EQ(engineValueFromHost(wave, 7.0f), static_cast<float>(wave.items - 1));
    // NaN fails every ordered comparison, so plain range limits may let it through; it has to land
    // on the first item.
    EXPECT_EQ(engineValueFromHost(wave, std::nanf("")), 0.0f);
    const HostValueLaw level = hostValueLaw(363); // Amp volume: continuous
    EXPECT_EQ(level.items, 0);
    // Inside 0..1 a continuous value passes unchanged; above it, 2.0 is held at 1.0.
    EXPECT_EQ(engineValueFromHost(level, 0.25f), 0.25f);
    EXPECT_EQ(engineValueFromHost(level, 2.0f), 1.0f);
    EXPECT_EQ(hostValueFromEngine(level, std::nanf("")), 0.0f);
}

class HostParameters : public ::testing::Test {
protected:
    // Declared before host, so it is constructed first and destroyed last.
    ScopedHome home;
    Instance host;
};

TEST_F(HostParameters, AHostWriteReachesTheEngineItemAndReadsBack) {
    const int64_t wave = 8; // Osc1 wave
    const HostValueLaw law = hostValueLaw(wave);
    const int last = law.items - 1;
    // Both ends, the first step and a middle item. With eight items, last is 7, the middle is 3,
    // and the host value sent is 3/7.
    for (int k : {0, 1, last / 2, last}) {
        const float value = static_cast<float>(k) / static_cast<float>(last);
        host.unit->setParameter(wave, value);
        EXPECT_EQ(host.engine().getValue(155), static_cast<float>(k));
        EXPECT_FLOAT_EQ(host.unit->parameterValue(wave), value);
    }
    host.unit->setParameter(363, 0.3f); // Amp volume
    EXPECT_FLOAT_EQ(host.engine().getValue(20), 0.3f);
    EXPECT_FLOAT_EQ(host.unit->parameterValue(363), 0.3f);
}

TEST_F(HostParameters, AddressesOutsideTheTableAreIgnoredReadAsZeroAndShownAsQuestionMark) {
    // Id 155 serves as a witness: writes to invalid addresses must not spill into a real
    // parameter.
    const float before = host.engine().getValue(155);
    host.unit->setParameter(410, 1.0f);
    host.unit->setParameter(-1, 1.0f);
    EXPECT_EQ(host.engine().getValue(155), before);
    EXPECT_EQ(host.unit->parameterValue(410), 0.0f);
    char text[32];
    host.unit->parameterText(410, 0.5f, text, sizeof text);
    EXPECT_STREQ(text, "?");
}

TEST_F(HostParameters, TheTextIsThatOfTheValueAskedForInTheCallersBuffer) {
    const int64_t volume = 363; // Amp volume: its text follows the value
    char low[64], high[64], current[64];
    // Asks for the text of values the parameter does not currently have, so the answer must come
    // from the argument and not from the engine's present setting.
    host.unit->parameterText(volume, 0.25f, low, sizeof low);
    host.unit->parameterText(volume, 0.75f, high, sizeof high);
    EXPECT_STRNE(low, "");
    EXPECT_STRNE(low, high);
    // The engine's own text of the same value is the same text.
    host.unit->setParameter(volume, 0.75f);
    host.engine().getValueText(20, current, sizeof current);
    EXPECT_STREQ(high, current);
    // A tiny buffer is filled and terminated, never overrun.
    char tiny[4] = {'x', 'x', 'x', 'x'};
    // The stated size is 3 although the array has 4 bytes. At most two characters and the
    // terminator fit, and the last 'x' is a sentinel that shows a write past the stated size.
    host.unit->parameterText(volume, 0.25f, tiny, 3);
    EXPECT_EQ(tiny[3], 'x');
    EXPECT_LE(std::strlen(tiny), 2u);
}

TEST_F(HostParameters, ConcurrencyTextsOfTwoHostThreadsNeverMix) {
    const int64_t volume = 363;
    char expectA[64], expectB[64];
    host.unit->parameterText(volume, 0.25f, expectA, sizeof expectA);
    host.unit->parameterText(volume, 0.75f, expectB, sizeof expectB);
    // If both texts were equal, a mix-up between the threads could not be seen.
    ASSERT_STRNE(expectA, expectB);
    // Each thread has its own text buffer and its own error counter, so the only thing they share
    // is the unit. The counters are read after both joins, which makes the plain ints sufficient.
    auto ask = [&](float value, const char* expected, int* wrong) {
        char text[64];
        for (int i = 0; i < 2000; ++i) {
            host.unit->parameterText(volume, value, text, sizeof text);
            if (std::strcmp(text, expected) != 0) ++*wrong;
        }
    };
    int wrongA = 0, wrongB = 0;
    std::thread a(ask, 0.25f, expectA, &wrongA), b(ask, 0.75f, expectB, &wrongB);
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}

} // namespace
} // namespace zoma::plugin::test
