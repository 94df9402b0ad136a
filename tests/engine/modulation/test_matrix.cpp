// The modulation matrix: amount laws and their texts, slots routing sources to their targets, the
// level multipliers, source labels, default columns, and what happens when a slot changes.

#include <cmath>
#include <cstring>
#include <string>

#include "core/params/VoiceIds.h"
#include "engine/modulation/ModulationFixture.h"

using namespace zoma::params;

namespace modtest {
namespace {

TEST(MatrixLaws, AmountsAndTextsAtTheirLandmarks) {
    using M = CModMatrix;
    struct Case {
        M::MXFunc law;
        float v;
        float amount;
        const char* text;
    };
    const Case cases[] = {
        {&M::fMXStandard, 96.0f, 0.5f, "+0.50"},
        {&M::fMXStandardHalf, 128.0f, 0.5f, "+1.00"},
        {&M::fMXSpektrum, 32.0f, -0.25f, "-0.2500"},
        {&M::fMXPitchStandard, 128.0f, 4.0f, "+0.25/Oct"},
        {&M::fMXUnipolarLevel, 128.0f, 1.0f, "+60.0 dB"},
        {&M::fMXBipolarLevel, 128.0f, 4.0f, "+15.0 dB/Oct"},
        {&M::fMXUnipolarTime, 0.0f, -1.0f, "0.000008 x"},
        {&M::fMXUnipolarTime, 128.0f, 1.0f, "131072.00 x"},
        {&M::fMXBipolarTime, 128.0f, 1.0f, "19.03 x/Oct"},
        {&M::fMXBipolarTimeAlt, 0.0f, 1.0f, "100.00 "},
        {&M::fMXFM, 128.0f, 1.0f, "+16.00"},
        {&M::fMXPitchFM, 128.0f, 4.0f, "+4.00/Oct"},
        {&M::fMXPitch, 128.0f, 0.625f, "+10:00:00"},
        {&M::fMXPitch, 0.0f, -0.625f, "-10:00:00"},
        {&M::fMXPitch, 69.0f, 5.0f / 1200.0f * 0.0625f, "+0:00:05"},
        {&M::fMXPitch, 87.0f, 1.0f / 12.0f * 0.0625f, "+0:01:00"},
        {&M::fMXPitch, 105.0f, (2.0f + 4.0f / 12.0f) * 0.0625f, "+2:04:00"},
        {&M::fMXPitch, 107.0f, 3.0f * 0.0625f, "+3:00:00"},
        {&M::fMXPitchPitch, 65.0f, 1.0f / 2400.0f, "+00:00:005/Oct"},
        {&M::fMXPitchPitch, 63.0f, -1.0f / 2400.0f, "-00:00:005/Oct"},
        {&M::fMXPitchPitch, 128.0f, 2.0f, "+2:00:00/Oct"},
        {&M::fMXPitchPitch, 64.0f, 0.0f, "+0:00:00/Oct"},
        {&M::fMXCutoff, 128.0f, 1.0f, "+8:00:00"},
        {&M::fMXCutoff, 32.0f, -0.25f, "-2:00:00"},
        {&M::fMXPitchCutoff, 128.0f, 2.4f, "+2:00:00/Oct"},
    };
    for (const Case& c : cases) {
        char buffer[CModMatrix::kTextSize] = {};
        float offset = 7.0f;
        EXPECT_NEAR(c.law(c.v, buffer, &offset), c.amount, 1e-6f) << c.text;
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(MatrixLaws, CentredKnobDoesNothingAndOnlyTheUnipolarLevelSetsAnOffset) {
    using M = CModMatrix;
    const M::MXFunc laws[] = {
        &M::fMXStandard,       &M::fMXStandardHalf, &M::fMXSpektrum,     &M::fMXPitchStandard,
        &M::fMXUnipolarLevel,  &M::fMXBipolarLevel, &M::fMXUnipolarTime, &M::fMXBipolarTime,
        &M::fMXBipolarTimeAlt, &M::fMXFM,           &M::fMXPitchFM,      &M::fMXPitch,
        &M::fMXPitchPitch,     &M::fMXCutoff,       &M::fMXPitchCutoff};
    for (M::MXFunc law : laws) {
        float offset = 7.0f;
        EXPECT_LT(std::fabs(law(64.0f, nullptr, &offset)), 1e-9f);
        if (law == &M::fMXUnipolarLevel)
            EXPECT_FLOAT_EQ(offset, -1e-12f);
        else
            EXPECT_EQ(offset, 7.0f);
        // Out-of-range knobs read as the nearer end, NaN as the centre.
        EXPECT_EQ(law(300.0f, nullptr, nullptr), law(128.0f, nullptr, nullptr));
        EXPECT_EQ(law(-5.0f, nullptr, nullptr), law(0.0f, nullptr, nullptr));
        EXPECT_EQ(law(std::nanf(""), nullptr, nullptr), law(64.0f, nullptr, nullptr));
    }
    float offset = 0.0f;
    M::fMXUnipolarLevel(128.0f, nullptr, &offset);
    EXPECT_FLOAT_EQ(offset, -1.0f);
    M::fMXUnipolarLevel(0.0f, nullptr, &offset);
    EXPECT_EQ(offset, 0.0f);
}

TEST(MatrixLabels, SourceTexts) {
    const std::pair<unsigned, const char*> labels[] = {
        {0, ""},          {1, "Keytrack"},  {4, "Aftertouch"}, {5, "ADSR 1"},     {8, "ADSR 4"},
        {9, "LFO 1"},     {13, "ModWheel"}, {14, "Pitchbend"}, {15, "LFO4*Tmbr"}, {18, "LFO3*AT"},
        {19, ""},         {20, ""},         {21, "ADSR1*V"},   {26, "LFO2*Vel"},  {27, "MEG 1"},
        {34, "MEG4*Vel"}, {35, "Key alt"},  {36, "Key rand"},  {37, "Timbre"},    {38, "Off velo"},
        {42, "ADSR4*MW"}, {46, "MEG4*MW"},  {47, ""},          {99, "Key gate"},  {100, "Key trig"},
        {101, ""},        {~0u, ""},
    };
    for (const auto& [source, label] : labels) {
        char buffer[CModMatrix::kTextSize] = {'x'};
        CModMatrix::MXGetSourceText(source, buffer);
        EXPECT_STREQ(buffer, label) << source;
    }
}

class MatrixTest : public ModulationTest {
protected:
    void SetUp() override { z = &makeEngine(); }

    // Slot `slot` of part 0 (the edited part) with the given source, column and raw amount, as an
    // instrument load sets it; the voice takes the cooked amount as the preparation would.
    float route(int slot, unsigned source, unsigned column, float raw) {
        z->setMXValue(2500 + slot, raw, source, column);
        // The next control tick takes the jump (the render thread writes the current value).
        const float amount = z->m_pMX_AMOUNT[0][slot].modtick();
        voice.cMX_AMOUNT[slot] = amount;
        return amount;
    }

    // The preparation starts every level multiplier at unity.
    static void unityMultipliers(sVoiceI& v) {
        for (int32_t k = ZOMA_VOICEI_INDEX(cMIX1_LEVEL_I); k <= ZOMA_VOICEI_INDEX(cLFO4_LEVEL_I); ++k)
            zoma::setVoiceIField(v, k, 1.0f);
    }

    CEngineZOMA* z = nullptr;
    sVoiceI voice{};
};

TEST_F(MatrixTest, SlotsRouteSourcesToTheirTargetsByTheirLaws) {
    unityMultipliers(voice);
    voice.cFLT_CUTOFF = 0.5f;
    voice.cLFO1_I = 0.8f;
    route(23, 9, 13, 0.75f); // LFO 1 >>> Filter 1 Cutoff: quadratic law, 0.25 at three quarters
    voice.cMIX1_LEVEL = 0.5f;
    voice.cKB_VELOCITY_I = 0.5f;
    route(18, 3, 8, 1.0f); // velocity adds to the mixer level
    voice.cMASTER_FRQ_I = 0.0f;
    voice.cADSR2_I = 0.9f;
    voice.cADSR2_SUS_I = 0.6f;
    voice.cADSR2R_I = 0.3f;
    route(0, 6, 0, 1.0f); // ADSR 2 >>> Pitch: ten octaves, read relative to the sustain
    voice.cOSC2_FMA = 2.0f;
    voice.cLFO3_I = -0.5f;
    route(8, 11, 5, 1.0f); // LFO 3 >>> OSC 2 FM: 1 + amount x LFO
    CModMatrix::MXApply(voice, z->p[0]);

    EXPECT_NEAR(voice.cFLT_CUTOFF, 0.5f + 0.25f * 0.8f, 1e-6f);
    EXPECT_NEAR(voice.cMIX1_LEVEL, 0.5f + 1.0f * 0.5f, 1e-6f);
    EXPECT_NEAR(voice.cMASTER_FRQ_I, 0.625f * 0.3f, 1e-6f);
    EXPECT_NEAR(voice.cOSC2_FMA, 2.0f * (1.0f - 0.5f), 1e-6f);
}

TEST_F(MatrixTest, VolumeSlotsGateTremoloAndScaleInDecibels) {
    struct Case {
        unsigned source;
        float raw;
        float sourceValue;
        double gainDb; // of the volume
    };
    const Case cases[] = {
        {5, 1.0f, 0.5f, 20.0 * std::log10(0.5)},   // ADSR 1 multiplies: a gate
        {10, 1.0f, -0.5f, 20.0 * std::log10(0.5)}, // LFO 2: 1 + amount x LFO, a tremolo
        {1, 1.0f, 0.0625f, 15.0},                  // keytrack: 15 dB per octave
        {1, 0.75f, -0.0625f, -7.5},
        {3, 1.0f, 1.0f, 0.0},   // velocity 1 leaves the level
        {3, 1.0f, 0.0f, -60.0}, // velocity 0 lowers it by 60 dB
        {3, 1.0f, 0.5f, -30.0},
        {43, 1.0f, 0.25f, 20.0 * std::log10(0.25)}, // MEG1*MW multiplies, adds to nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        voice = sVoiceI{};
        unityMultipliers(voice);
        voice.cAMP_VOL = 0.8f;
        const int32_t field = CModMatrix::iaMX_Source[c.source][22];
        zoma::setVoiceIField(voice, field, c.sourceValue);
        route(45, c.source, 22, c.raw);
        CModMatrix::MXApply(voice, z->p[0]);
        EXPECT_NEAR(20.0 * std::log10(voice.cAMP_VOL / 0.8), c.gainDb, 0.1);
        EXPECT_EQ(voice.cMX_DESTWASTE_I, 0.0f);
        EXPECT_EQ(voice.cZERO_I, 0.0f);
        z->setMXValue(2545, 0.5f, 0, 22);
    }
}

TEST_F(MatrixTest, SlotWithoutSourceIsSkippedWhateverItsAmount) {
    unityMultipliers(voice);
    voice.cAMP_VOL = 0.8f;
    voice.cAMP_VOL_I = 1.0f;
    route(45, 0, 22, 1.0f);
    voice.cMX_AMOUNT[45] = 1.0f;
    CModMatrix::MXApply(voice, z->p[0]);
    EXPECT_EQ(voice.cAMP_VOL, 0.8f);
}

TEST_F(MatrixTest, SlotsRunInOrderAndSeeEarlierSlots) {
    unityMultipliers(voice);
    // Two slots on one target: the second multiplies what the first left.
    voice.cMX_AMOUNT11 = 2.0f;
    voice.cLFO1_I = 0.5f;
    route(10, 9, 45, 1.0f); // x cMX_AMOUNT11 by amount x LFO = 0.5
    route(11, 9, 45, 1.0f); // again: 0.25 of the original
    CModMatrix::MXApply(voice, z->p[0]);
    EXPECT_NEAR(voice.cMX_AMOUNT11, 2.0f * 0.5f * 0.5f, 1e-5f);
}

TEST_F(MatrixTest, SourceExceptionsPerColumn) {
    using M = CModMatrix;
    EXPECT_EQ(M::iaMX_Source[1][13], ZOMA_VOICEI_INDEX(cKB_TRACK_S));
    EXPECT_EQ(M::iaMX_Source[1][12], ZOMA_VOICEI_INDEX(cKB_TRACK_I));
    EXPECT_EQ(M::iaMX_Source[3][41], ZOMA_VOICEI_INDEX(cKB_VELOCITY_S));
    EXPECT_EQ(M::iaMX_Source[5][0], ZOMA_VOICEI_INDEX(cADSR1R_I));
    EXPECT_EQ(M::iaMX_Source[8][94], ZOMA_VOICEI_INDEX(cADSR4R_I));
    EXPECT_EQ(M::iaMX_Source[5][22], ZOMA_VOICEI_INDEX(cADSR1_I));
    EXPECT_EQ(M::iaMX_Source[28][93], ZOMA_VOICEI_INDEX(cEG2_V_I));
    EXPECT_EQ(M::iaMX_Source[28][94], 0) << "reads nothing";
    EXPECT_EQ(M::iaMX_Source[0][13], 0);
    for (int d = 0; d < M::kNumColumns; ++d)
        for (int s = 0; s < M::kNumSources; ++s) ASSERT_NE(M::faMX_Func[d][s], nullptr) << d << " " << s;
    EXPECT_EQ(M::MXModuleBits(8), 0x60u);
    EXPECT_EQ(M::MXModuleBits(87), 0x8000u);
    EXPECT_EQ(M::MXModuleBits(98), 0u);
}

TEST_F(MatrixTest, NewSourceOrColumnCooksTheAmountAtOnce) {
    // LFO 1 on the master pitch at full amount: ten octaves.
    z->setMXValue(2500, 1.0f, 9, 0);
    CParam& amount = z->m_pMX_AMOUNT[0][0];
    EXPECT_FLOAT_EQ(amount.modtick(), 0.625f);
    // Keytrack instead: two octaves per octave, at once (no glide through the old law's value).
    z->setValue(kMatrixSource, 1.0f);
    EXPECT_FLOAT_EQ(amount.m_fValue, 2.0f);
    EXPECT_FLOAT_EQ(amount.modtick(), 2.0f);
    // A cutoff column: the key law of that column.
    z->setValue(kMatrixDestination, 13.0f);
    EXPECT_NEAR(amount.modtick(), 2.4f, 1e-6f);
    EXPECT_EQ(z->p[0].cMX_ADEST[0], ZOMA_VOICEI_INDEX(cFLT_CUTOFF));
    EXPECT_EQ(z->p[0].cMX_SOURCE[0], ZOMA_VOICEI_INDEX(cKB_TRACK_S));
    // The offset follows too: velocity on the volume sets one, an LFO the fixed 1.
    z->setMXValue(2545, 1.0f, 3, 22);
    EXPECT_FLOAT_EQ(z->p[0].cMX_OFFSET[45], -1.0f);
    z->setValue(2745, 10.0f);
    EXPECT_FLOAT_EQ(z->p[0].cMX_OFFSET[45], 1.0f);
    EXPECT_EQ(z->p[0].cMX_MDEST[45], ZOMA_VOICEI_INDEX(cAMP_VOL));
}

TEST_F(MatrixTest, SelectionsOutsideTheTablesAreRejected) {
    CModMatrix& m = z->mmx;
    m.MXSetAmountSourceDest(z, 3, 0.9f, 500, 9999);
    EXPECT_EQ(z->p[0].cMX_SOURCE[3], 0) << "an unknown source switches the slot off";
    EXPECT_EQ(m.MXSelectSource(z, 104, 9), 0.0f);
    EXPECT_EQ(m.MXSelectDestination(z, -1, 9), 0.0f);
    EXPECT_EQ(m.MXSetAmount(z, 1000, 0.5f), 0.0f);
    z->iparam[0][2703] = 1e9f; // a raw table holding nonsense
    z->iparam[0][2903] = std::nanf("");
    m.MXSetAmount(z, 3, 0.7f);
    char buffer[CModMatrix::kTextSize] = {'x'};
    m.MXGetAmountText(z, 3, 0.7f, buffer);
    EXPECT_STREQ(buffer, "");
    m.MXGetAmountText(z, 200, 0.7f, buffer);
    EXPECT_STREQ(buffer, "");
}

TEST_F(MatrixTest, AmountTextFollowsTheSlotsLaw) {
    z->setMXValue(2500, 0.5f, 9, 0);
    char buffer[CModMatrix::kTextSize] = {};
    z->mmx.MXGetAmountText(z, 0, 1.0f, buffer);
    EXPECT_STREQ(buffer, "+10:00:00");
    z->setMXValue(2523, 0.5f, 9, 13);
    z->mmx.MXGetAmountText(z, 23, 0.25f, buffer);
    EXPECT_STREQ(buffer, "-2:00:00");
    z->setMXValue(2523, 0.5f, 0, 13);
    z->mmx.MXGetAmountText(z, 23, 0.25f, buffer);
    EXPECT_STREQ(buffer, "") << "no source, no text";
}

TEST_F(MatrixTest, DefaultColumnsMakeEachSlotModulateItsParameter) {
    z->initMatrixDestinations();
    const std::pair<int, int> columns[] = {{0, 0},   {4, 2},   {14, 19}, {23, 13}, {25, 13}, {45, 22},
                                           {51, 24}, {56, 60}, {79, 81}, {91, 88}, {98, 94}, {103, 97}};
    for (const auto& [slot, column] : columns) {
        EXPECT_EQ(CModMatrix::MXDefaultColumn(slot), column);
        EXPECT_EQ(z->iparam[0][2900 + slot], static_cast<float>(column)) << slot;
    }
    // Slot 23 with "LFO 1" as its source modulates filter 1's cutoff.
    z->setValue(2723, 9.0f);
    EXPECT_EQ(z->p[0].cMX_SOURCE[23], ZOMA_VOICEI_INDEX(cLFO1_I));
    EXPECT_EQ(z->p[0].cMX_ADEST[23], ZOMA_VOICEI_INDEX(cFLT_CUTOFF));
    EXPECT_EQ(std::string(CModMatrix::MXSourceLabel(9)), "LFO 1");
}

TEST_F(MatrixTest, LevelMultipliersFollowSixtyDecibelsPerUnit) {
    for (float m : {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f}) {
        voice = sVoiceI{};
        unityMultipliers(voice);
        voice.cMIX1_LEVEL_I = m;
        voice.cMIX1_LEVEL = 1.0f;
        voice.cMIX2_LEVEL = 1.0f;
        CModMatrix::MXApply(voice, z->p[0]);
        EXPECT_NEAR(20.0 * std::log10(voice.cMIX1_LEVEL), 60.0 * (m - 1.0), 0.1) << m;
        EXPECT_EQ(voice.cMIX2_LEVEL, 1.0f);
    }
}

} // namespace
} // namespace modtest
