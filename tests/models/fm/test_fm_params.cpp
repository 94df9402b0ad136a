// The FM engine's parameters: texts and labels at worked values, the macros, the defaults, and
// the registry rows they come from.

#include <string>

#include "FmFixture.h"
#include "core/params/ParamRow.h"

using namespace fmtest;

namespace {

// One parameter write and the text it must give back. `value` goes to setValue exactly as a caller
// would pass it, so it is a 0..1 knob position for most ids and a raw number for those such as
// kFmAlgorithm.
struct TextCase {
    int id;
    float value;
    const char* text;
};

} // namespace

// Two kinds of id meet in this table. Knob ids map 0..1 onto their range, so TRANSPOSE at 0.5 is
// the centre and reads "+0". Raw ids take the number itself: the algorithm is kept to five bits
// and shown from 1, so 31 reads "32", while 40 becomes 40 & 31 = 8 and reads "9".
TEST(FmTexts, ValuesReadAsTheEditorShowsThem) {
    const TextCase cases[] = {
        {kFmTranspose, 0.0f, "-24"},
        {kFmTranspose, 0.5f, "+0"},
        {kFmTranspose, 1.0f, "+24"},
        {kFmAlgorithm, 31.0f, "32"},
        {kFmAlgorithm, 40.0f, "9"}, // 40 AND 31
        {kFmBright, 0.5f, "50.0 %"},
        {kFmAttack, 0.25f, "25.0 %"},
        {kFmFeedback, 1.0f, "7"},
        {kFmLfoWave, 7.0f, "1"},
        {kFmLfoSpeed, 1.0f, "99"},
        {kFmProgram, 1.0f, "32"},
        {kFmWheelRange, 0.5f, "49"}, // int(0.5 x 99 + 0.4)
        {kFmWheelRange, 50.0f / 99.0f, "50"},
        {operatorId(1, kOpFreqDetune), 0.0f, "-7"},
        {operatorId(6, kOpFreqDetune), 1.0f, "7"},
        {operatorId(3, kOpFreqCoarse), 1.0f, "31"},
        {operatorId(2, kOpRateScale), 2.0f / 7.0f, "2"},
        {operatorId(2, kOpLevel), 1.0f, "99"},
        {operatorId(2, kOpR1), 0.5f, ""},
        {kFmLfoSync, 1.0f, ""},
    };
    // Each case gets a new engine, so a text can't depend on a value an earlier row left behind.
    // The wheel range rows show the truncation: 0.5 x 99 + 0.4 = 49.9 gives 49, while 50/99 gives
    // 50.4 and so 50.
    for (const TextCase& c : cases) {
        CEngineDX7 engine;
        engine.setValue(c.id, c.value);
        EXPECT_STREQ(engine.getValueText(c.id), c.text) << c.id << " at " << c.value;
    }
}

// Raw ids must return the number that was set, not a 0..1 position; a caller that scaled them
// again would select the wrong algorithm or core.
TEST(FmTexts, RawIdsReadBackTheirStoredValue) {
    CEngineDX7 engine;
    engine.setValue(kFmAlgorithm, 31.0f);
    EXPECT_EQ(engine.getValue(kFmAlgorithm), 31.0f);
    engine.setValue(kFmFine, 0.9f);
    EXPECT_EQ(engine.getValue(kFmFine), 0.5f) << "FINE has no effect";
    engine.setValue(kFmCore, 1.0f);
    EXPECT_EQ(engine.getValue(kFmCore), 1.0f);
    EXPECT_EQ(engine.coreType(), CoreType::HiRes);
}

// getLabelText takes an id, but the long text belongs to the parameter last passed to
// updateParameter, so that call has to come first. The argument 0 stays the same while the text
// changes.
TEST(FmTexts, LabelsAndLongTexts) {
    CEngineDX7 engine;
    EXPECT_STREQ(engine.getLabelText(operatorId(1, kOpRateScale)), "RATE SCALE");
    EXPECT_STREQ(engine.getLabelText(operatorId(4, kOpFreqMode)), "Freq Mode");
    EXPECT_STREQ(engine.getLabelText(kFmTouchEg), "TOUCH EG BIAS");
    EXPECT_STREQ(engine.getLabelText(kFmCore), "");
    EXPECT_STREQ(engine.getLabelText(operatorId(1, kOpR1)), "");
    engine.updateParameter(kFmTranspose);
    EXPECT_STREQ(engine.getLabelTextLong(0),
                 "TRANSPOSE\n\nTransposes pitch over a +/- 2 octave range in semitone steps");
    engine.updateParameter(operatorId(5, kOpFreqDetune));
    EXPECT_STREQ(engine.getLabelTextLong(0),
                 "DETUNE\n\nThe operator frequencies as determined by COARSE and FINE can "
                 "be detuned over a -7 to +7 cent range");
    // An id without help of its own gives the shared kNoHelpText, not an empty string.
    engine.updateParameter(kFmPitchEnvIds);
    EXPECT_STREQ(engine.getLabelTextLong(0), kNoHelpText);
    engine.updateParameter(kFmWheelEg + 4); // every EG BIAS switch shares one text
    EXPECT_EQ(std::string(engine.getLabelTextLong(0)).rfind("EG BIAS\n\n", 0), 0u);
}

// The macros run against the rates: a higher rate is faster, so a knob at 0 gives rate 99 and a
// knob at 1 gives rate 0. ATTACK moves the first rate of the six operators and of the pitch
// envelope; DECAY moves the three rates after it, the release included.
TEST(FmMacros, AttackAndDecayMoveTheRatesOfEveryEnvelope) {
    CEngineDX7 engine;
    engine.setValue(kFmAttack, 0.0f);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(engine.data[operatorBlock(k) + kOpRates], 99) << "fastest attack";
    EXPECT_EQ(engine.data[kPitchRates], 99);
    engine.setValue(kFmAttack, 1.0f);
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(engine.data[operatorBlock(k) + kOpRates], 0) << "slowest attack";
    engine.setValue(kFmDecay, 1.0f);
    for (int s = 1; s <= 3; ++s) EXPECT_EQ(engine.data[operatorBlock(1) + kOpRates + s], 0);
}

// orig_data holds the program's own bytes and data the ones played after the macros. L4 is written
// to orig_data before the macro runs, so finding 12 in data shows that the untouched level is
// carried over while L2 and L3 are replaced.
TEST(FmMacros, SustainSetsL2AndL3AndKeepsL4) {
    CEngineDX7 engine;
    engine.orig_data[operatorBlock(2) + kOpLevels + 3] = 12;
    engine.setValue(kFmSustain, 1.0f);
    EXPECT_EQ(engine.data[operatorBlock(2) + kOpLevels + 1], 99);
    EXPECT_EQ(engine.data[operatorBlock(2) + kOpLevels + 2], 99);
    EXPECT_EQ(engine.data[operatorBlock(2) + kOpLevels + 3], 12);
    engine.setValue(kFmSustain, 0.0f);
    EXPECT_EQ(engine.data[operatorBlock(2) + kOpLevels + 1], 0);
}

// Every operator starts at level 50, so a level that moved can only be the macro's work. In
// algorithm 1 the modulators 2, 4, 5 and 6 go to 99 and the carriers 1 and 3 stay at 50.
TEST(FmMacros, BrightMovesOnlyModulatorsAndFollowsTheAlgorithm) {
    Record r;
    for (int k = 1; k <= 6; ++k) r.on(k, 50);
    r.b[kAlgorithm] = 0; // carriers 1 and 3
    CEngineDX7 engine;
    engine.setDirectProgramFromData(r.b);
    engine.setValue(kFmBright, 1.0f);
    for (int k = 1; k <= 6; ++k) {
        const int level = engine.data[operatorBlock(k) + kOpOutputLevel];
        EXPECT_EQ(level, (k == 1 || k == 3) ? 50 : 99) << "operator " << k;
    }
    // BRIGHT is still at 1 here and isn't set again. Changing the algorithm must apply it afresh
    // from the stored levels; working from the already raised ones would leave 99 where 50 is
    // expected.
    engine.setValue(kFmAlgorithm, 31.0f); // all carriers: the levels come back
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(engine.data[operatorBlock(k) + kOpOutputLevel], 50);
}

// Operator 1 is a carrier in algorithm 1 and operator 2 a modulator, so the pair tells the two
// macros apart. TREMOLO must leave operator 2 at 0 until WOW moves it. Fully up, both reach the
// sensitivity's top value of 3, and velocity sensitivity reaches 7.
TEST(FmMacros, TremoloReachesCarriersAndWowModulators) {
    Record r;
    r.b[kAlgorithm] = 0;
    CEngineDX7 engine;
    engine.setDirectProgramFromData(r.b);
    engine.setValue(kFmTremolo, 1.0f);
    EXPECT_EQ(engine.data[operatorBlock(1) + kOpAmpModSens], 3);
    EXPECT_EQ(engine.data[operatorBlock(2) + kOpAmpModSens], 0);
    engine.setValue(kFmWow, 1.0f);
    EXPECT_EQ(engine.data[operatorBlock(2) + kOpAmpModSens], 3);
    engine.setValue(kFmVelSens, 1.0f);
    EXPECT_EQ(engine.data[operatorBlock(4) + kOpVelocitySens], 7);
}

TEST(FmMacros, BrighterSoundsBrighterOnTheDefaultElectricPiano) {
    // Measured: more modulator level gives more high partials (more zero crossings).
    auto crossings = [](float bright) {
        // A new part for each call gives both renders the same starting state, so BRIGHT is the
        // one thing that differs between them.
        Part part;
        part.engine->setCurrentProgram(0);
        part.engine->setValue(kFmBright, bright);
        part.start(48);
        const std::vector<float> out = part.render(0.3);
        int n = 0;
        // Counts each neighbouring pair whose signs differ. A sample of exactly 0 counts as
        // positive, so a passage of silence adds nothing.
        for (std::size_t i = 1; i < out.size(); ++i) n += (out[i - 1] < 0.0f) != (out[i] < 0.0f);
        return n;
    };
    EXPECT_GT(crossings(1.0f), crossings(0.0f));
}

// Operator defaults are checked in orig_data, where the bytes are stored before the macros act.
// Detune is stored from 0 to 14 with 7 in the middle, so its default of 7 means no detune.
TEST(FmDefaults, FollowTheirRule) {
    CEngineDX7 engine;
    engine.setDefault(operatorId(2, kOpFreqDetune));
    EXPECT_EQ(engine.orig_data[operatorBlock(2) + kOpDetune], 7);
    engine.setDefault(operatorId(2, kOpFreqCoarse));
    EXPECT_EQ(engine.orig_data[operatorBlock(2) + kOpCoarse], 1);
    engine.setDefault(operatorId(2, kOpSwitch));
    EXPECT_EQ(engine.getValue(operatorId(2, kOpSwitch)), 0.0f) << "the switch's default is off";
    engine.setDefault(kFmLfoSpeed);
    EXPECT_EQ(engine.data[kLfoSpeed], 49);
    // The program is moved off 0 first, so that the default has something to undo. Operator 2 is
    // still off from the switch default above, so reading it as 1 afterwards shows the effect of
    // selecting a program.
    engine.setValue(kFmProgram, 0.5f);
    engine.setDefault(kFmProgram);
    EXPECT_EQ(engine.currentProgram, 0);
    EXPECT_EQ(engine.getValue(operatorId(2, kOpSwitch)), 1.0f)
        << "a program selection turns every operator on";
}

// Walks the whole id range and demands a row exactly where an id is in use. Operator ids are laid
// out with a stride, and offsets in a stride from kFmOperatorParams upwards are gaps that must
// have no row.
TEST(FmRegistry, OneRowPerIdWithinItsRange) {
    const zoma::params::ParamTable table = zoma::params::fmEngineTable();
    int count = 0;
    for (int id = kFmFirstId; id <= kFmLastId; ++id) {
        const zoma::params::ParamRow* row = zoma::params::findRow(table, id);
        const bool expected = id <= kFmLastPartId ||
                              (id >= kFmOperatorIds && id < kFmPitchEnvIds &&
                               (id - kFmOperatorIds) % kFmOperatorStride < kFmOperatorParams) ||
                              (id >= kFmPitchEnvIds && id < kFmPitchEnvIds + kFmPitchEnvCount);
        ASSERT_EQ(row != nullptr, expected) << id;
        if (row == nullptr) continue;
        ++count;
        EXPECT_GE(row->def, row->lo) << id;
        EXPECT_LE(row->def, row->hi) << id;
        EXPECT_NE(row->labelLong[0], '\0') << id;
    }
    // The walk finds one row per id, so a duplicate row or a row with an id outside the range
    // would make the table larger than the count.
    EXPECT_EQ(static_cast<std::size_t>(count), table.size());
}

// Ties the table's `def` column to what the engine does, which are two separate statements of the
// same default. Setting the top value first means setDefault has to bring the parameter back,
// unless the default is the top value itself.
TEST(FmRegistry, EveryRowsDefaultIsWhatSetDefaultLeaves) {
    for (const zoma::params::ParamRow& row : zoma::params::fmEngineTable()) {
        if (row.id == kFmFine || row.id == kFmCore) continue; // their defaults change nothing
        CEngineDX7 engine;
        engine.setValue(row.id, row.hi);
        engine.setDefault(row.id);
        EXPECT_NEAR(engine.getValue(row.id), row.def, 1e-6) << row.id;
    }
}
