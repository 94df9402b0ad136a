// Labels, long names, menus and menu titles of the voice engine's ids, reached through the engine
// object as the editor reaches them, and the composed labels of the modulation-matrix slots.

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/ParamId.h"
#include "core/params/VoiceIds.h"
#include "engine/EngineFixture.h"
#include "models/fm/FmParams.h"

using namespace zoma::params;

namespace {

// Parameter numbers are added to this base: kArp + 1 is the arpeggiator's mode.
constexpr int kArp = 0x34000; // the edited part's arpeggiator, index 0

class LabelTest : public EngineTest {
protected:
    // Gives the tests direct access to the voice engine, for state that they set or inspect
    // without going through the engine's own calls.
    CEngineZOMA& z() { return engine->m_ZOMA; }
    // Selects `source` for matrix slot `slot` and keeps the slot's column, as the editor does.
    void selectSource(int slot, float source) { engine->setValue(2700 + slot, source); }
};

// One row of the label table. An empty longLabel does not mean that an empty text is expected: it
// marks an id that falls back to the general hint.
struct LabelCase {
    int id;
    const char* shortLabel;
    const char* longLabel;
};

class LabelTableTest : public LabelTest, public ::testing::WithParamInterface<LabelCase> {};

// An id without a long label of its own shows the FM engine's help line, which with no FM
// parameter touched is its general hint.
TEST_P(LabelTableTest, ShortAndLongLabels) {
    const LabelCase& c = GetParam();
    EXPECT_STREQ(engine->getLabelText(c.id), c.shortLabel) << c.id;
    EXPECT_STREQ(engine->getLabelTextLong(c.id), c.longLabel[0] != '\0' ? c.longLabel : fm::kNoHelpText)
        << c.id;
}

// Each row runs as a test of its own with a new fixture, so labels are checked in the starting
// state. Several ids share a short label and differ only in the long one, such as 1 and 2440,
// which are both PHASE.
INSTANTIATE_TEST_SUITE_P(
    Ids, LabelTableTest,
    ::testing::Values(
        LabelCase{1, "PHASE", "Osc 1 Phase"}, LabelCase{2440, "PHASE", "Wavetable 2 Phase"},
        LabelCase{6, "FM IDX", "Osc 3 FM Index"}, LabelCase{11, "MIX 5", "Mixer Input 5 Level"},
        LabelCase{12, "LEVEL", "WaveGuide Level"}, LabelCase{2416, "LEVEL", ""}, LabelCase{361, "CUTOFF", ""},
        LabelCase{14, "FEEDBACK", "WaveGuide Loop Feedback"}, LabelCase{19, "SHIFT", "Filter 1 Cutoff Shift"},
        LabelCase{26, "RESON 2", "FF Filter 2 Q"}, LabelCase{30, "LEVEL 3", "FF Filter 3 Level"},
        LabelCase{35, "SHIFT", "Filter 2 Cutoff Shift"}, LabelCase{61, "MORPH A\u21d4B", "Spectrum morph"},
        LabelCase{60, "BLEND", "Crossfade"}, LabelCase{4302, "BLEND", ""},
        LabelCase{171, "FINE", "Osc 3 Pitch Fine"}, LabelCase{180, "PITCH", "WaveGuide Pitch Coarse"},
        LabelCase{188, "ADSR 1 Sustain", "ADSR 1 Sustain"}, LabelCase{206, "ADSR 4 Delay", "ADSR 4 Delay"},
        LabelCase{190, "", ""}, LabelCase{218, "LFO 2 level", ""}, LabelCase{227, "LFO 4 rate", "LFO 4 rate"},
        LabelCase{234, "TRACK", "Filter 2 Key Track"}, LabelCase{262, "FINE", "Osc 1 Ratio"},
        LabelCase{265, "RATIO", "Osc 3 Ratio"}, LabelCase{338, "Envelope Times", "EG times"},
        LabelCase{344, "# Voices", "# Voices"}, LabelCase{2311, "VINTAGE", "Vintage"},
        LabelCase{2400, "FREQUENCY", "NOTE"}, LabelCase{2406, "LPG COLOUR", "LPG COLOUR"},
        LabelCase{2409, "TIMBRE MOD", "TIMBRE_MOD"}, LabelCase{2432, "FINE", "Wavetable 1 Ratio"},
        LabelCase{2446, "PITCH", "Wavetable 2 Pitch Coarse"}, LabelCase{2474, "STRUM", ""},
        LabelCase{4322, "BLEND MOD", ""}, LabelCase{4400, "INPUT GAIN", ""},
        // no entry here: whatever the FM engine gives (nothing yet)
        LabelCase{2, "", ""}, LabelCase{3600, "", ""}, LabelCase{4299, "", ""}));

TEST_F(LabelTest, FilterShiftBecomesGritFromType6On) {
    // 5 and 6 lie on the two sides of the change. Filter 2 keeps its starting type during the
    // loop, so its label must not move.
    for (int type : {0, 5, 6, 9}) {
        engine->setValue(kFilter1Type, static_cast<float>(type));
        EXPECT_STREQ(engine->getLabelText(kFilter1Shift), type < 6 ? "SHIFT" : "GRIT") << type;
        EXPECT_STREQ(engine->getLabelText(kFilter2Shift), "SHIFT") << "filter 2 follows its own type";
    }
    engine->setValue(kFilter2Type, 6.0f);
    EXPECT_STREQ(engine->getLabelText(kFilter2Shift), "GRIT");
    // Only the short label depends on the type; the long one still says Shift.
    EXPECT_STREQ(engine->getLabelTextLong(kFilter2Shift), "Filter 2 Cutoff Shift");
}

TEST_F(LabelTest, MistraBlendLabelFollowsTheBlendSelection) {
    // Indexed by the value of the blend selection.
    const char* expected[] = {"DRY/WET", "SPREAD", "FEEDBACK", "REVERB"};
    for (int n = 0; n < 4; ++n) {
        engine->setValue(kMistraBlendSelect, static_cast<float>(n));
        EXPECT_STREQ(engine->getLabelText(kMistraBlend), expected[n]) << n;
    }
    // Stored directly in the edited part, past the four selections that have a name. The label
    // must then be empty.
    z().mistra_parameter[z().editedPart()].blend_parameter = 5;
    EXPECT_STREQ(engine->getLabelText(kMistraBlend), "");
}

// The help line asks for the long label right after the short one: a composed short label
// survives it.
TEST_F(LabelTest, ComposedShortLabelOutlivesTheLongLabel) {
    engine->setValue(kFilter1Type, 6.0f);
    // The pointer is kept on purpose instead of a copy of the text. If the call for the long label
    // reused the same storage, the comparison two lines down would see the wrong words.
    const char* label = engine->getLabelText(kFilter1Shift);
    EXPECT_STREQ(engine->getLabelTextLong(kFilter1Shift), "Filter 1 Cutoff Shift");
    EXPECT_STREQ(label, "GRIT");
    engine->setValue(kMistraBlendSelect, 1.0f);
    label = engine->getLabelText(kMistraBlend);
    EXPECT_STREQ(engine->getLabelTextLong(kMistraBlend), fm::kNoHelpText);
    EXPECT_STREQ(label, "SPREAD");
}

TEST_F(LabelTest, ArpeggiatorIdsGoToTheArpeggiator) {
    EXPECT_STREQ(engine->getLabelText(kArp + 1), "Arp Mode");
    EXPECT_STREQ(engine->getLabelTextLong(kArp + 3), "Arp Clock");
    EXPECT_EQ(engine->getMenu(kArp + 1), 0);
    EXPECT_STREQ(engine->getMenuTitle(kArp + 1), "");
}

// Menu and title are independent of each other: 163 has a menu but no title, while 247 has a title
// but menu 0.
struct MenuCase {
    int id;
    int menu;
    const char* title;
};

class MenuTableTest : public LabelTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuTableTest, MenuAndTitle) {
    const MenuCase& c = GetParam();
    EXPECT_EQ(engine->getMenu(c.id), c.menu) << c.id;
    EXPECT_STREQ(engine->getMenuTitle(c.id), c.title) << c.id;
}

// The ids 2700 to 2803 are the source selectors of the 104 matrix slots and share menu 152; 2804
// is the first id past them and has none. Slots without a named destination, such as 2779, keep
// the menu but show no title.
INSTANTIATE_TEST_SUITE_P(
    Ids, MenuTableTest,
    ::testing::Values(
        MenuCase{163, 200, ""}, MenuCase{182, 151, ""}, MenuCase{225, 153, ""}, MenuCase{216, 154, ""},
        MenuCase{233, 210, ""}, MenuCase{327, 211, ""}, MenuCase{237, 220, "Vocal Filter Input"},
        MenuCase{246, 220, "Mixer Input 5"}, MenuCase{247, 0, "VCA Input 1"}, MenuCase{249, 0, "VCA Input 2"},
        MenuCase{385, 220, "Direct Right Input"}, MenuCase{2450, 220, "WAVES 2 FM Input"},
        MenuCase{4324, 220, ""}, MenuCase{340, 322, ""}, MenuCase{344, 109, ""}, MenuCase{365, 156, ""},
        MenuCase{2414, 152, "GLYPHO Harmonics input"}, MenuCase{2415, 157, "GLYPHO Trigger input"},
        MenuCase{2458, 158, ""}, MenuCase{2700, 152, "Master Pitch Modulator #1"},
        MenuCase{2707, 152, "Osc 2 Phase Modulator"}, MenuCase{2708, 152, "Osc 2 FM #1"},
        MenuCase{2709, 152, "Osc 2 FM #2"}, MenuCase{2774, 152, "LFO 3 Rate Modulator"},
        MenuCase{2733, 152, "Filter 2 Shift Modulator"}, MenuCase{2741, 152, "Formant Filter 2 Q Modulator"},
        MenuCase{2771, 152, "ADSR 4 Release Modulator"}, MenuCase{2775, 152, "LFO 4 Rate Modulator"},
        MenuCase{2779, 152, ""}, MenuCase{2785, 152, "Spectrum Morph Modulator #2"}, MenuCase{2803, 152, ""},
        MenuCase{2804, 0, ""}, MenuCase{4315, 157, ""}, MenuCase{1, 0, ""}));

TEST_F(LabelTest, MenusOfOtherOwners) {
    EXPECT_EQ(engine->getMenu(0x64C001), 150); // the effect chain's own menus
    EXPECT_EQ(engine->getMenu(zoma::makeParamId(zoma::kOwnerScale, 0, 0)), -1);
    EXPECT_EQ(engine->getMenu(-1), -1); // the top bit set: no owner
    // The same id gives different answers at the two levels: -1 from the engine object, 0 from the
    // voice engine asked directly.
    EXPECT_EQ(z().getMenu(-1), 0);
    // The number 237 has a title when it belongs to the voice engine. Under another owner it must
    // not find that title, so the owner part of the id has to be respected.
    EXPECT_STREQ(engine->getMenuTitle(zoma::makeParamId(zoma::kOwnerGlobals, 0, 237)), "");
    EXPECT_STREQ(engine->getLabelTextLong(zoma::makeParamId(zoma::kOwnerGlobals, 0, 1)), "");
}

TEST_F(LabelTest, DestinationNames) {
    // The id is 2900 plus the slot number. Some slots inside the range have no name, such as 2979
    // and 2982, and give an empty text just like ids outside it.
    EXPECT_STREQ(z()._getDestinationText(2900), "Pitch");
    EXPECT_STREQ(z()._getDestinationText(2923), "Filter 1 Cutoff");
    EXPECT_STREQ(z()._getDestinationText(2961), "ADSR 2 Release");
    EXPECT_STREQ(z()._getDestinationText(2979), "");
    EXPECT_STREQ(z()._getDestinationText(2982), "");
    EXPECT_STREQ(z()._getDestinationText(2990), "Vocal Morph");
    // 2899 and 2991 sit directly outside the named range, and the extreme ints check that far-off
    // ids are turned away too.
    for (int id : {2899, 2991, 3003, 0, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()})
        EXPECT_STREQ(z()._getDestinationText(id), "") << id;
}

TEST_F(LabelTest, ComposedMatrixLabels) {
    // One slot uses three ids: 2500 plus the slot for the amount and its label, 2700 for the
    // source and 2900 for the column. For slot 23 these are 2523, 2723 and 2923, and the label
    // joins the source name with the destination name.
    engine->setValue(2923, 13.0f); // slot 23 on the filter-1 cutoff column
    selectSource(23, 9.0f);        // LFO 1
    EXPECT_STREQ(engine->getLabelText(2523), "LFO 1 >>> Filter 1 Cutoff");
    EXPECT_STREQ(engine->getLabelTextLong(2523), "LFO 1 >>> Filter 1 Cutoff");

    // A single call fills slot 45, and the label must show the result just as it does after
    // separate setValue calls.
    z().setMXValue(2545, 0.5f, 3, 22);
    EXPECT_STREQ(engine->getLabelText(2545), "Velocity >>> Volume");

    // Source 0 means that none is selected. The two labels word this differently: "no source" in
    // the short one, "no modulator" in the long one.
    selectSource(23, 0.0f);
    EXPECT_STREQ(engine->getLabelText(2523), "no source >>> Filter 1 Cutoff");
    EXPECT_STREQ(engine->getLabelTextLong(2523), "no modulator >>> Filter 1 Cutoff");

    // Slots without a destination name, and the slots past the named ones.
    selectSource(79, 27.0f);
    // Slot 79 has no destination name, so the text ends after the arrow and its space.
    EXPECT_STREQ(engine->getLabelText(2579), "MEG 1 >>> ");
    EXPECT_STREQ(engine->getLabelText(2584), "no source >>> ");
    EXPECT_STREQ(engine->getLabelText(2603), "no source >>> ");
}

TEST_F(LabelTest, ComposedLabelReadsOnlyTheEditedPart) {
    selectSource(0, 9.0f);
    // Switches the edited part. The source chosen above belongs to part 0, so part 1 still shows
    // none.
    z().currentTimbre = 1;
    EXPECT_STREQ(engine->getLabelText(kMatrixAmount), "no source >>> Pitch");
    selectSource(0, 4.0f);
    EXPECT_STREQ(engine->getLabelText(kMatrixAmount), "Aftertouch >>> Pitch");
    // Back on the first part, the old source is still there: the change made in between went to
    // the other part only.
    z().currentTimbre = 0;
    EXPECT_STREQ(engine->getLabelText(kMatrixAmount), "LFO 1 >>> Pitch");
}

TEST_F(LabelTest, HostileSourceValuesReadAsNoSource) {
    // Points at the stored source of slot 10, so the loop can plant values without passing through
    // setValue.
    float* raw = &z().iparam[z().editedPart()][2710];
    // Converting NaN, infinity or a number too large for an int is undefined in C++, so such
    // values have to be caught before they become an index. 47 converts without trouble but still
    // names no source.
    for (float v : {std::nanf(""), -1.0f, 1.0e9f, std::numeric_limits<float>::infinity(), 47.0f}) {
        *raw = v;
        EXPECT_STREQ(engine->getLabelText(2510), "no source >>> OSC 3 Pitch") << v;
    }
}

TEST_F(LabelTest, ComposedLabelsNeverOverflowTheirBuffer) {
    const float canary = 12345.0f;
    z().buffer_left[0] = canary; // the member right after the label buffer
    // Covers the labels 2500 to 2603. The sources run up to 100, well past the valid ones, so the
    // fallback text is measured as well.
    for (int slot = 0; slot < 104; ++slot) {
        for (int source = 0; source <= 100; ++source) {
            z().iparam[z().editedPart()][2700 + slot] = static_cast<float>(source);
            for (const char* label :
                 {engine->getLabelText(2500 + slot), engine->getLabelTextLong(2500 + slot)}) {
                // Composed labels are built in this one shared buffer, so a caller that needs a
                // label beyond the next composed one has to copy it.
                ASSERT_EQ(label, z().sLabelText);
                // Strictly less, because the terminating NUL needs a byte too.
                ASSERT_LT(std::strlen(label), sizeof z().sLabelText);
                ASSERT_NE(std::string(label).find(" >>> "), std::string::npos);
            }
        }
    }
    // The exact comparison is fine for a float here, since the value was only stored and never
    // calculated with.
    EXPECT_EQ(z().buffer_left[0], canary);
}

} // namespace
