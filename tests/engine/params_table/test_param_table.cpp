// Properties every owner-0 id has: what setValue answers, what getValue reads back, what
// setDefault writes, how out-of-range and non-finite values end up. The expectations are the
// lists of the parameter table's description, not the table itself.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "../EngineFixture.h"
#include "core/params/VoiceIds.h"

using namespace zoma::params;

namespace {

// One past the highest id. The sweeps walk every number below it, whether or not it has a named
// constant.
constexpr int kIds = 16384;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Both ends belong to the span. Sweeps that expect an exact read-back or default skip these ids,
// while the checks of answers and bounds include them.
bool isFm(int id) {
    return id >= 3520 && id <= 4299;
}

// Expands spans whose first and last id are both included, so {213, 213} is a single id.
// Overlapping spans would merge silently, as the result is a set.
std::set<int> range(std::initializer_list<std::pair<int, int>> spans) {
    std::set<int> ids;
    for (auto [first, last] : spans)
        for (int id = first; id <= last; ++id) ids.insert(id);
    return ids;
}

// The ids whose setValue answers 1.
const std::set<int> kReturnsOne = range({{20, 21},
                                         {56, 57},
                                         {145, 146},
                                         {148, 149},
                                         {213, 213},
                                         {216, 217},
                                         {220, 221},
                                         {224, 225},
                                         {228, 228},
                                         {260, 260},
                                         {267, 268},
                                         {296, 296},
                                         {338, 338},
                                         {344, 344},
                                         {2500, 2603},
                                         {2700, 2803},
                                         {2900, 3003},
                                         {3520, 4299},
                                         {4400, 4400}});

// Defaults other than 0.
float specDefault(int id) {
    // Static, so the set is built on the first call and not again for each id of a sweep. It
    // shares no id with the other groups below, so the order of the tests does not affect the
    // result.
    static const std::set<int> half =
        range({{1, 1},       {3, 3},       {5, 5},       {7, 11},      {14, 16},     {20, 23},
               {25, 26},     {28, 29},     {32, 32},     {36, 55},     {148, 149},   {153, 154},
               {161, 162},   {170, 171},   {180, 181},   {215, 215},   {219, 219},   {223, 223},
               {227, 227},   {230, 230},   {234, 234},   {324, 324},   {338, 338},   {2400, 2400},
               {2402, 2409}, {2420, 2420}, {2422, 2422}, {2426, 2427}, {2440, 2440}, {2442, 2442},
               {2446, 2447}, {2459, 2468}, {2500, 2603}, {4305, 4305}, {4307, 4307}, {4313, 4313}});
    static const std::set<int> one = {12, 31, 63, 151, 159, 168, 214, 218, 2424, 2444, 4304};
    if (half.count(id)) return 0.5f;
    if (one.count(id)) return 1.0f;
    if (id == 18 || id == 34 || id == 4306) return 0.25f;
    // 5/7 of the knob: on the formant level's span from -50 to +20 dB that is 0 dB.
    if (id == 24 || id == 27 || id == 30) return 0.71428573f;
    if (id == 2456) return 1.0f; // TOLLA polyphony: 0 is no legal item, its smallest is 1
    return 0.0f;
}

TEST_F(EngineTest, SetValueAnswersOneForTheIdsThatRefreshMore) {
    CEngineZOMA& z = engine->m_ZOMA;
    for (int id = 0; id < kIds; ++id) {
        // Writing back what is already there tests the answer without choosing a legal value for
        // each id. Should the value read not be finite, 0 is written instead.
        const float v = z.getValue(id);
        EXPECT_EQ(z.setValue(id, std::isfinite(v) ? v : 0.0f), kReturnsOne.count(id) ? 1 : 0) << id;
    }
}

TEST_F(EngineTest, EveryIdReadsBackWhatWasWritten) {
    CEngineZOMA& z = engine->m_ZOMA;
    for (int id = 0; id < kIds; ++id) {
        if (isFm(id)) continue; // the FM engine answers with its own laws
        // Selections return 0.3 as well: getValue gives the stored raw value, and only the cooked
        // field holds a whole item.
        z.setValue(id, 0.3f);
        float expected = 0.3f;
        // 0.3 lies below the smallest item, so the clamp raises it to 1.
        if (id == 2456) expected = 1.0f;                                               // polyphony 1..4
        if ((id >= 2433 && id <= 2435) || (id >= 2453 && id <= 2455)) expected = 1.0f; // switched on
        EXPECT_EQ(z.getValue(id), expected) << id;
    }
}

TEST_F(EngineTest, EveryIdHasItsDefault) {
    CEngineZOMA& z = engine->m_ZOMA;
    for (int id = 0; id < kIds; ++id) {
        if (isFm(id)) continue;
        // 0.8 equals none of the defaults in specDefault, so a setDefault that wrote nothing could
        // not pass by leaving it in place.
        z.setValue(id, 0.8f);
        z.setDefault(id);
        EXPECT_EQ(z.getValue(id), specDefault(id)) << id;
    }
}

TEST_F(EngineTest, NonFiniteValuesBecomeTheDefault) {
    CEngineZOMA& z = engine->m_ZOMA;
    for (float bad : {kNaN, kInf, -kInf}) {
        for (int id = 0; id < kIds; ++id) {
            if (isFm(id)) continue;
            // A finite value goes in first to tell replacing from ignoring: if the bad write were
            // merely dropped, 0.8 would remain and not the default.
            z.setValue(id, 0.8f);
            z.setValue(id, bad);
            EXPECT_EQ(z.getValue(id), specDefault(id)) << id << " " << bad;
        }
    }
}

TEST_F(EngineTest, OutOfRangeValuesStayFiniteAndBounded) {
    CEngineZOMA& z = engine->m_ZOMA;
    // 3e9 is beyond a 32-bit int, which matters where a value is cooked to an integer; -7.5 and
    // 1.5 lie just outside a knob's 0 to 1.
    for (float huge : {1e30f, -1e30f, 3e9f, -7.5f, 1.5f}) {
        for (int id = 0; id < kIds; ++id) {
            z.setValue(id, huge);
            const float v = z.getValue(id);
            ASSERT_TRUE(std::isfinite(v)) << id;
            // 2^24, the limit up to which a float holds every whole number exactly.
            EXPECT_LE(std::fabs(v), 16777216.0f) << id;
            // Looks at the stored value directly as well, since getValue of an FM id answers by
            // that engine's own laws.
            EXPECT_TRUE(std::isfinite(z.iparam[0][id])) << id;
        }
    }
}

// Selections are clamped to their items: the raw value that is stored, and the cooked one.
TEST_F(EngineTest, SelectionsKeepToTheirItems) {
    struct Item {
        int id;
        // The highest item, not the count: a list from 0 to 64 has 65 items.
        float last;
    };
    const Item items[] = {
        {155, 64},  {163, 64},  {172, 64},   {152, 1},    {2425, 1},   {156, 1},   {166, 2},    {2449, 2},
        {229, 9},   {233, 9},   {327, 1},    {364, 15},   {365, 15},   {182, 15},  {329, 127},  {330, 3},
        {331, 10},  {342, 3},   {345, 1},    {355, 2},    {356, 1},    {271, 1},   {272, 5},    {340, 8},
        {344, 128}, {191, 7},   {212, 7},    {216, 4},    {228, 4},    {255, 56},  {2430, 56},  {2475, 56},
        {4324, 56}, {2401, 23}, {2417, 100}, {2456, 4},   {2457, 6},   {2458, 6},  {2474, 100}, {4300, 3},
        {4301, 3},  {4302, 3},  {4322, 100}, {2700, 100}, {2803, 100}, {2900, 97}, {3003, 97},
    };
    CEngineZOMA& z = engine->m_ZOMA;
    for (const Item& item : items) {
        // Above every last item in the list, the largest being 128, so each upper clamp is
        // reached.
        z.setValue(item.id, 1000.0f);
        EXPECT_EQ(z.getValue(item.id), item.last) << item.id;
        z.setValue(item.id, -1000.0f);
        // Only the sign is checked, because the smallest item is not 0 everywhere: id 2456 starts
        // at 1.
        EXPECT_GE(z.getValue(item.id), 0.0f) << item.id;
    }
    // From here the cooked fields are checked too, since a clamped raw value alone does not show
    // that the engine received a legal item.
    z.setValue(kOsc1Wave, 1e9f);
    EXPECT_EQ(z.p[0].cOSC1_WTBASE, 64);
    z.setValue(kFilter1Type, 12.0f);
    EXPECT_EQ(z.p[0].cFLT_TYP, 9);
    z.setValue(kVocalFilter1, 40.0f);
    EXPECT_EQ(z.p[0].cTERRAIN_FLT1, 15);
    z.setValue(kGlyphoEngine, 99.0f);
    EXPECT_EQ(z.glypho_patch[0].engine, 23);
    z.setValue(kTollaPoly, 0.0f);
    EXPECT_EQ(z.tolla_patch[0].poly, 1);
    // 57 is one past the last input, 56, so it must fall back to that item; -3 below must become
    // item 0.
    z.setValue(kAmpInput, 57.0f);
    EXPECT_EQ(z.p[0].cAMP_INP, cINPUT_R_OUT);
    z.setValue(kAmpInput, -3.0f);
    EXPECT_EQ(z.p[0].cAMP_INP, cZERO_OUT);
    // A non-finite selection is its default.
    z.setValue(kOsc2Wave, 12.0f);
    // The 12 written before makes the reset visible; on a fresh part the field could already be 0.
    z.setValue(kOsc2Wave, kNaN);
    EXPECT_EQ(z.p[0].cOSC2_WTBASE, 0);
}

TEST_F(EngineTest, StoredOnlyIdsKeepFiniteValuesWithinTheRawLimit) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.setValue(1030, 2.75f); // envelope times are seconds
    EXPECT_EQ(z.getValue(1030), 2.75f);
    z.setValue(1030, 1e20f);
    EXPECT_EQ(z.getValue(1030), 16777216.0f);
    // An id with default 0.5 still keeps 100: stored-only ids are not held to a knob's 0 to 1.
    z.setValue(40, 100.0f);
    EXPECT_EQ(z.getValue(40), 100.0f);
}

TEST_F(EngineTest, IncrValueAnswersZeroForVoiceEngineIds) {
    CEngineZOMA& z = engine->m_ZOMA;
    for (int id : {0, 16, 155, 213, 2500, 3600, 16383}) EXPECT_EQ(z.incrValue(id), 0) << id;
}

TEST_F(EngineTest, SelectionAccessTakesOnlyTheEnvelopeAndLfoModes) {
    CEngineZOMA& z = engine->m_ZOMA;
    // Starts from a known 0, so that the refused write of 1 shows as an unchanged mode.
    z.setValue(kOsc1FreqMode, 0.0f);
    z.setSelectionValue(kOsc1FreqMode, 1);
    EXPECT_EQ(z.p[0].cOSC1_FRQ_TYP, 0);
    EXPECT_EQ(z.getSelectionValue(kOsc1FreqMode), 0);

    z.setSelectionValue(kLfo1Wave, 3);
    EXPECT_EQ(z.p[0].cLFO1_WAVE, 3);
    EXPECT_EQ(z.getSelectionValue(kLfo1Wave), 3);
    z.setSelectionValue(kAdsr2Trigger, 4);
    EXPECT_EQ(z.p[0].cADSR2_TRGMODE, 4);
    EXPECT_EQ(z.getSelectionValue(kAdsr2Trigger), 4);
    // 9 is past the last item and is clamped to 4, so this route keeps to the items as setValue
    // does.
    z.setSelectionValue(kLfo4Sync, 9);
    EXPECT_EQ(z.getSelectionValue(kLfo4Sync), 4);
    for (int id : {0, 152, 213, 2700}) EXPECT_EQ(z.getSelectionDialog(id), -1);
}

// Each write goes to the part being edited: timbre + bank.
TEST_F(EngineTest, WritesGoToTheEditedPartOnly) {
    CEngineZOMA& z = engine->m_ZOMA;
    // Timbre 1 plus bank 2 makes part 3 the edited one.
    z.currentTimbre = 1;
    z.rrprog = 2;
    z.setValue(kFilter1Cutoff, 0.9f);
    z.setValue(kFilter1Type, 4.0f);
    z.setValue(kGlyphoEngine, 12.0f);
    EXPECT_EQ(z.iparam[3][16], 0.9f);
    EXPECT_EQ(z.iparam[0][16], 0.0f);
    // Smoothed parameters exist per timbre, hence index 1 here, while raw values, part fields and
    // patches use index 3.
    EXPECT_EQ(z.m_pFLT_CUTOFF[1].m_fValue, 0.9f);
    EXPECT_NE(z.m_pFLT_CUTOFF[0].m_fValue, 0.9f);
    EXPECT_EQ(z.p[3].cFLT_TYP, 4);
    // Part 1 is the same timbre without the bank; a write that forgot to add the bank would land
    // here.
    EXPECT_EQ(z.p[1].cFLT_TYP, 0);
    EXPECT_EQ(z.glypho_patch[3].engine, 12);
    EXPECT_EQ(z.getValue(kFilter1Cutoff), 0.9f);
    // Back to part 1, whose cutoff was never written: getValue follows the edited part and does
    // not return the last value set.
    z.rrprog = 0;
    EXPECT_EQ(z.getValue(kFilter1Cutoff), 0.0f);
}

} // namespace
