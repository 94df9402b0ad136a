/*
 * Checks which voice output each selector reaches, and how the voice records behave as raw memory
 * and as indexed fields. The static assertions settle at build time that the records can be copied
 * as bytes and that the selector lookup works in constant expressions. The slot tests hold the
 * lookup and its name table against a routing table written out by hand. The record tests cover
 * clearing in place, then indexed reads and writes inside and outside the range.
 */
#include "engine/ZomaRecords.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>

// Voice records are cleared in place at every voice reset.
static_assert(std::is_trivially_copyable_v<sVoiceI>);
static_assert(std::is_trivially_copyable_v<sVoiceII>);
static_assert(std::is_trivially_copyable_v<sPartValues>);
static_assert(std::is_trivially_copyable_v<sPartII>);

// The cooked selector is usable in constant expressions (and so in tables built at compile time).
static_assert(zoma::_getOutputOffset(0) == cZERO_OUT);
static_assert(zoma::_getOutputOffset(1) == cOSC1_OUT);
static_assert(zoma::_getOutputOffset(56) == cINPUT_R_OUT);
static_assert(zoma::_getOutputOffset(57) == cZERO_OUT);

namespace {

// The routing table as the user sees it: what each selector 0..56 connects to.
const char* const kExpectedSelectorOutput[zoma::kNumOutputSlots] = {
    "cZERO_OUT",     "cOSC1_OUT",    "cOSC2_OUT",     "cOSC3_OUT",     "cNOISE_OUT",   "cPINKNOISE_OUT",
    "cRM_OUT",       "cMIX_OUT",     "cWS1_OUT",      "cFLT_OUT",      "cWG_OUT",      "cTR808_OUT",
    "cFF_OUT",       "cFLT2_OUT",    "cMIX13_OUT",    "cMIX45_OUT",    "cOSC808_OUT",  "cMIX_OUT_LP",
    "cTERRAIN_OUT",  "cMIX_OUT_HP",  "cOSC808_A_OUT", "cOSC808_B_OUT", "cAMP_L_OUT",   "cAMP_R_OUT",
    "cWT1_OUT",      "cWT2_OUT",     "cGLYPHO_A_OUT", "cGLYPHO_B_OUT", "cDX7_OUT",     "cZERO_OUT",
    "cMEG1_OUT",     "cMEG2_OUT",    "cMEG3_OUT",     "cMEG4_OUT",     "cEG1_OUT",     "cEG2_OUT",
    "cEG3_OUT",      "cEG4_OUT",     "cLFO1_OUT",     "cLFO2_OUT",     "cLFO3_OUT",    "cLFO4_OUT",
    "cOSC1_OUT_L",   "cOSC1_OUT_R",  "cOSC2_OUT_L",   "cOSC2_OUT_R",   "cOSC3_OUT_L",  "cOSC3_OUT_R",
    "cZERO_OUT",     "cZERO_OUT",    "cFLT12_OUT",    "cTOLLA_A_OUT",  "cTOLLA_B_OUT", "cMISTRA_A_OUT",
    "cMISTRA_B_OUT", "cINPUT_L_OUT", "cINPUT_R_OUT",
};

// Must match the cZERO_OUT entries of the table above. A selector missing here would fail the
// distinctness test, whose slots have to lie above cZERO_OUT.
bool isUnconnected(int selector) {
    return selector == 0 || selector == 29 || selector == 48 || selector == 49;
}

template <typename T> bool allBytesZero(const T& record) {
    // Reading the object as unsigned char covers its whole representation, padding included, so
    // leftovers that a field by field check would miss are found.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof(T); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

} // namespace

TEST(OutputSlots, UnconnectedAndOutOfRangeSelectorsReadTheNoiseFloor) {
    // 57 is the first selector past the table, and the two ends of int catch a range check that
    // overflows.
    for (int selector : {0, 29, 48, 49, 57, 58, 1000, INT_MAX, -1, -57, INT_MIN})
        EXPECT_EQ(zoma::_getOutputOffset(selector), cZERO_OUT) << "selector " << selector;
}

TEST(OutputSlots, EverySelectorReachesTheOutputOfTheRoutingTable) {
    // Numeric offsets are pinned at both ends only. The loop then compares names, which catches an
    // entry that moved in the middle.
    EXPECT_EQ(zoma::_getOutputOffset(1), cOSC1_OUT);
    EXPECT_EQ(zoma::_getOutputOffset(56), cINPUT_R_OUT);
    for (int selector = 0; selector < zoma::kNumOutputSlots; ++selector)
        EXPECT_STREQ(zoma::kOutputSlotNames[selector], kExpectedSelectorOutput[selector])
            << "selector " << selector;
}

TEST(OutputSlots, ConnectedSelectorsReachDistinctModuleOutputs) {
    std::set<int> slots;
    std::set<std::string> names;
    for (int selector = 1; selector < zoma::kNumOutputSlots; ++selector) {
        if (isUnconnected(selector)) continue;
        const int slot = zoma::_getOutputOffset(selector);
        EXPECT_GT(slot, cZERO_OUT) << "selector " << selector;
        EXPECT_LT(slot, zoma::kNumVoiceOutputs) << "selector " << selector;
        // Ramps and filter sub-inputs share the index space but are never a user's choice.
        EXPECT_FALSE(slot >= cMEG1_D && slot <= cLFO4_D) << "selector " << selector;
        EXPECT_NE(slot, cFLT_SUBOUT);
        EXPECT_NE(slot, cFLT2_SUBOUT);
        // insert reports false in second when the value is already present, so a repeated slot
        // fails at the selector that repeats it.
        EXPECT_TRUE(slots.insert(slot).second) << "selector " << selector << " shares its slot";
        EXPECT_TRUE(names.insert(zoma::kOutputSlotNames[selector]).second) << "selector " << selector;
    }
    // 57 selectors less the unconnected 0, 29, 48 and 49 leave 53.
    EXPECT_EQ(slots.size(), 53u);
}

TEST(OutputSlots, SlotNamesAreDistinct) {
    std::set<std::string> names(std::begin(zoma::kVoiceOutputNames), std::end(zoma::kVoiceOutputNames));
    EXPECT_EQ(names.size(), static_cast<size_t>(zoma::kNumVoiceOutputs));
}

TEST(OutputSlots, BadSlotIndexFallsBackToTheNoiseFloor) {
    sVoiceII voice{};
    // This tiny value differs from 0, so a read that falls back to the slot can be told from one
    // that returns a plain zero.
    voice.out[cZERO_OUT] = 1e-10f;
    voice.out[cFLT_OUT] = 0.5f;
    EXPECT_EQ(voice.slot(cFLT_OUT), 0.5f);
    for (int32_t index : {-1, zoma::kNumVoiceOutputs, INT_MAX, INT_MIN}) EXPECT_EQ(voice.slot(index), 1e-10f);
    // A write through a bad index lands in cZERO_OUT, and the neighbouring value in cFLT_OUT has
    // to stay 0.5.
    voice.slotRef(zoma::kNumVoiceOutputs) = 2.0f;
    EXPECT_EQ(voice.out[cZERO_OUT], 2.0f);
    EXPECT_EQ(voice.out[cFLT_OUT], 0.5f);
}

TEST(VoiceRecords, ResetInPlaceClearsEveryByte) {
    auto control = std::make_unique<sVoiceI>();
    auto audio = std::make_unique<sVoiceII>();
    EXPECT_TRUE(allBytesZero(*control));
    EXPECT_TRUE(allBytesZero(*audio));

    // The fill makes every byte non-zero, so a byte that the assignment below leaves alone shows
    // up, in a field or in padding.
    std::memset(static_cast<void*>(control.get()), 0xA5, sizeof(sVoiceI));
    std::memset(static_cast<void*>(audio.get()), 0xA5, sizeof(sVoiceII));
    *control = {};
    *audio = {};
    EXPECT_TRUE(allBytesZero(*control));
    EXPECT_TRUE(allBytesZero(*audio));
    EXPECT_EQ(audio->cOSC1_WT, nullptr);
    EXPECT_EQ(audio->cOSC808_WBTU[5], nullptr);
}

TEST(VoiceRecords, MatrixPositionsAddressTheNamedFields) {
    sVoiceI voice{};
    EXPECT_EQ(ZOMA_VOICEI_INDEX(cZERO_I), 0);
    EXPECT_EQ(ZOMA_VOICEI_INDEX(cMX_DESTWASTE_I), zoma::kVoiceIFieldCount - 1);

    zoma::setVoiceIField(voice, ZOMA_VOICEI_INDEX(cKB_TRACK_I), 0.25f);
    EXPECT_EQ(voice.cKB_TRACK_I, 0.25f);
    voice.cADSR3R_I = -0.5f;
    EXPECT_EQ(zoma::getVoiceIField(voice, ZOMA_VOICEI_INDEX(cADSR3R_I)), -0.5f);

    // Positions outside the record neither read nor write it.
    const sVoiceI before = voice;
    // The first index on either side of the range, then the ends of int: each read gives 0 and
    // each write of 7 is dropped.
    for (int32_t index : {-1, zoma::kVoiceIFieldCount, INT_MAX, INT_MIN}) {
        zoma::setVoiceIField(voice, index, 7.0f);
        EXPECT_EQ(zoma::getVoiceIField(voice, index), 0.0f);
    }
    EXPECT_EQ(std::memcmp(&before, &voice, sizeof(sVoiceI)), 0);
}
