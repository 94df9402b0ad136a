// The synthesis chunk's items stand on the parameter registry: every item is a stored parameter
// with a row, no id is stored twice, and a selection item keeps whole items.

#include <gtest/gtest.h>

#include <set>

#include "core/params/VoiceIds.h"
#include "engine/params/Registry.h"
#include "engine/params/VoiceParamTable.h"
#include "preset/SynthItems.h"

using namespace zoma::params;
using namespace zoma::preset;

TEST(SynthItems, EveryItemIsAStoredParameterWithARowAndNoneIsThereTwice) {
    std::set<int> seen;
    for (const SynthItem& item : synthItems()) {
        const ParamRow* row = registryRow(item.id);
        ASSERT_NE(row, nullptr) << "item id " << item.id << " has no registry row";
        EXPECT_EQ(row->flags & kNotStored, 0) << item.id;
        EXPECT_TRUE(seen.insert(item.id).second) << "id " << item.id << " stored twice";
        // An item stored as an index is a selection of whole items or an on/off switch.
        if (item.type == ItemType::Index) {
            const Law law = voiceParam(item.id).law;
            const bool onOff =
                law == Law::Flag || law == Law::HalfUp || law == Law::Positive || law == Law::Punch;
            EXPECT_TRUE(row->isSelection() || onOff) << item.id;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kSynthItemCount));
}

TEST(SynthItems, TheGatedStretchesStandWhereTheVersionsExpectThem) {
    EXPECT_EQ(synthItem(kItemsRingMode.first).id, kRmMode);
    EXPECT_EQ(synthItem(kItemSpectrumDetune).id, kSpecDetune);
    EXPECT_EQ(synthItem(kItemWt1FmInput).id, kWt1FmInput);
    EXPECT_EQ(synthItem(kItemWt2FmInput).id, kWt2FmInput);
    EXPECT_EQ(synthItem(kItemsGlyphoValues.first).id, kGlyphoNote);
    EXPECT_EQ(synthItem(kItemsGlyphoInputs.first).id, kGlyphoEngineSource);
    EXPECT_EQ(synthItem(kItemsWavetable1.first).id, kWt1FreqMode);
    EXPECT_EQ(synthItem(kItemsWavetable2.first).id, kWt2FreqMode);
    EXPECT_EQ(synthItem(kItemsTolla.first).id, kTollaPoly);
    EXPECT_EQ(synthItem(kItemsMistra.first).id, kMistraMode);
    EXPECT_EQ(synthItem(kItemMistraBlend).id, kMistraBlend);
    EXPECT_EQ(synthItem(kItemInputGain).id, kExtInputGain);
}
