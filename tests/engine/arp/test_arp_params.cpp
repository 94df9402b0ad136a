// The arpeggiator's parameters, texts, row operations and step recording.

#include <cstring>

#include "ArpFixture.h"

// Exercises the arpeggiator's settings and step rows by calling it directly, without running the
// clock or rendering audio. Parameters are addressed as kArp plus an offset and hold raw floats,
// from which selections, texts and step lengths are derived. The row tests write, rotate,
// randomize or reset the 32 steps and check how far iLength limits the change. The fixture builds
// a new engine for each test, so defaults can be relied on.
TEST_F(ArpTest, DefaultsAfterConstruction) {
    CIPolyArpeggiator& a = arp();
    EXPECT_EQ(a.iLength, 8);
    const float expected[8] = {0, 0, 0, 0.5f, 0.5f, 0.7f, 1.0f, 1.0f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(a.getValue(kArp + i), expected[i]) << i;
    // The default clock value 0.5 is the middle of five selections, "1/8", which lasts 48 ticks.
    EXPECT_EQ(a.getClockPPQ(), 48);
    EXPECT_FALSE(a.isOn());
    for (int s = 0; s < 32; ++s) {
        // The order counts 1 to 8 and repeats through all 32 steps, although the default length is
        // 8.
        EXPECT_EQ(a.iaOrder[s], s % 8 + 1);
        EXPECT_EQ(a.iaTranspose[s], 0);
        EXPECT_EQ(a.iaOctave[s], 0);
        EXPECT_FALSE(a.baTie[s]);
        EXPECT_FALSE(a.baAccent[s]);
    }
    EXPECT_STREQ(a.m_sArpeggioName, "");
}

struct TextCase {
    // Offset from kArp, not a full parameter id.
    int index;
    float value;
    const char* label;
    const char* text;
};

class ArpTextTest : public ArpTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ArpTextTest, LabelsAndValueTexts) {
    const TextCase& c = GetParam();
    arp().setValue(kArp + c.index, c.value);
    EXPECT_STREQ(arp().getLabelText(kArp + c.index), c.label);
    EXPECT_STREQ(arp().getValueText(kArp + c.index), c.text);
}

// A selection of n items places them 1 / (n - 1) apart: three items sit at 0, 0.5 and 1, five at
// steps of 0.25. Offsets 7 and 12 expect empty strings, not a null pointer.
INSTANTIATE_TEST_SUITE_P(
    Params, ArpTextTest,
    ::testing::Values(TextCase{0, 0.0f, "Arp", "Off"}, TextCase{0, 0.5f, "Arp", "On"},
                      TextCase{0, 1.0f, "Arp", "Hold"}, TextCase{1, 0.0f, "Arp Mode", "Up"},
                      TextCase{1, 0.25f, "Arp Mode", "Down"}, TextCase{1, 0.5f, "Arp Mode", "Excl"},
                      TextCase{1, 0.75f, "Arp Mode", "Incl"}, TextCase{1, 1.0f, "Arp Mode", "Rand"},
                      TextCase{2, 0.0f, "Arp Trigger", "Standard"}, TextCase{2, 0.5f, "Arp Trigger", "Hold"},
                      TextCase{2, 1.0f, "Arp Trigger", "Key sync"}, TextCase{3, 0.0f, "Arp Clock", "1/32"},
                      TextCase{3, 0.25f, "Arp Clock", "1/16"}, TextCase{3, 0.5f, "Arp Clock", "1/8"},
                      TextCase{3, 0.75f, "Arp Clock", "1/4"}, TextCase{3, 1.0f, "Arp Clock", "1/2"},
                      TextCase{4, 0.5f, "Gate time", " 50%"}, TextCase{5, 0.7f, "Velocity", " 70%"},
                      TextCase{6, 1.0f, "Accent", "100%"}, TextCase{7, 1.0f, "", ""},
                      TextCase{12, 0.3f, "", ""}));

TEST_F(ArpTest, ClockSelectionsGiveTheirStepLengths) {
    // A quarter note has 96 ticks, so "1/32" is 96 / 8 = 12, and each following selection doubles
    // the length.
    const int ticks[5] = {12, 24, 48, 96, 192};
    for (int c = 0; c < 5; ++c) {
        arp().setSelectionValue(kArpClock, c);
        EXPECT_EQ(arp().getSelectionValue(kArpClock), c);
        EXPECT_EQ(arp().getClockPPQ(), ticks[c]);
    }
    // Written straight to the field, because setValue keeps the selection within its five items.
    arp().iARP_CLOCK = 40; // no selection reaches it: the default step
    EXPECT_EQ(arp().getClockPPQ(), 24);
}

TEST_F(ArpTest, IncrValueStepsSelectionsWithTheRawValueOfTheNewItem) {
    arp().setValue(kArpMode, 0.25f); // Down
    EXPECT_EQ(arp().incrValue(kArpMode), 0);
    EXPECT_FLOAT_EQ(arp().getValue(kArpMode), 0.5f);
    EXPECT_STREQ(arp().getValueText(kArpMode), "Excl");
    // Feeds the raw value back through setValue to show that it selects the same item: index 2 is
    // stored as 0.5 and reads back as 2.
    arp().setValue(kArpMode, arp().getValue(kArpMode));
    EXPECT_EQ(arp().getSelectionValue(kArpMode), 2);

    // The last item wraps to the first, here and for the clock below.
    arp().setValue(kArpTrigger, 1.0f);
    arp().incrValue(kArpTrigger);
    EXPECT_EQ(arp().getSelectionValue(kArpTrigger), 0);
    arp().setValue(kArpClock, 1.0f);
    arp().incrValue(kArpClock);
    EXPECT_EQ(arp().getSelectionValue(kArpClock), 0);
    arp().incrValue(kArpKeyVelocity);
    EXPECT_FLOAT_EQ(arp().getValue(kArpKeyVelocity), 0.0f);
    EXPECT_FALSE(arp().bKeyVelocity);
}

TEST_F(ArpTest, IncrValueSwitchesOnFromOffAndOffFromHold) {
    // Any nonzero step would do; it shows that switching on restarts the pattern at step 0.
    arp().m_iMasterStep = 5;
    arp().incrValue(kArp);
    EXPECT_EQ(arp().getSelectionValue(kArp), 1);
    EXPECT_EQ(arp().m_iMasterStep, 0); // started
    arp().setValue(kArp, 1.0f);        // Hold is on as well
    arp().incrValue(kArp);
    EXPECT_EQ(arp().getSelectionValue(kArp), 0);
}

TEST_F(ArpTest, HostileValuesStayWithinTheSelections) {
    const float hostile[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -7.0f, 3.5f};
    for (float v : hostile) {
        // Writes the same value to all eight parameters, so switches, selections and continuous
        // ones all meet NaN, infinities and out-of-range numbers.
        for (int i = 0; i < 8; ++i) arp().setValue(kArp + i, v);
        EXPECT_GE(arp().getSelectionValue(kArp), 0);
        EXPECT_LE(arp().getSelectionValue(kArp), 2);
        EXPECT_LE(arp().getSelectionValue(kArpMode), 4);
        EXPECT_LE(arp().getSelectionValue(kArpTrigger), 2);
        EXPECT_LE(arp().getSelectionValue(kArpClock), 4);
        EXPECT_GE(arp().fGateFactor, 0.0f);
        EXPECT_LE(arp().fGateFactor, 1.0f);
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(std::isfinite(arp().getValue(kArp + i)));
    }
}

TEST_F(ArpTest, RecordNoteWritesTransposeAndOctaveAndWrapsAtTheLength) {
    arp().iLength = 3;
    arp().recordNote(67, 100);
    // Keys are stored relative to 60 as a transpose from -5 to 6 plus octaves: 67 is 7 above,
    // written as -5 + 12.
    EXPECT_EQ(arp().iaTranspose[0], -5);
    EXPECT_EQ(arp().iaOctave[0], 1);
    arp().recordNote(59, 100);
    EXPECT_EQ(arp().iaTranspose[1], -1);
    EXPECT_EQ(arp().iaOctave[1], 0);
    arp().recordNote(48, 100);
    EXPECT_EQ(arp().iaTranspose[2], 0);
    EXPECT_EQ(arp().iaOctave[2], -1);
    // Three notes filled the three steps, so the next one overwrites step 0.
    EXPECT_EQ(arp().recordStep, 0);
    arp().recordNote(127, 100); // beyond the octave row: the row's limit
    // 127 is 67 above 60, or -5 + 6 * 12. The transpose is kept, while the octave is held at 2.
    EXPECT_EQ(arp().iaTranspose[0], -5);
    EXPECT_EQ(arp().iaOctave[0], 2);
}

TEST_F(ArpTest, RecordedStepsReproduceTheKeysWithC4Held) {
    // Includes both sides of the octave split: 66 is +6 in octave 0, 67 is -5 in octave 1. 79
    // needs octave 2, the highest the row takes.
    for (int key : {55, 60, 61, 66, 67, 72, 79}) {
        // Recording advances the step, so it is set back to make each key land on step 0.
        arp().recordStep = 0;
        arp().recordNote(key, 100);
        EXPECT_EQ(60 + arp().iaTranspose[0] + 12 * arp().iaOctave[0], key) << key;
    }
}

TEST_F(ArpTest, RotateMovesTheFirstLengthStepsOnly) {
    arp().iLength = 4;
    arp().baTie[0] = true;
    // A marker beyond the length, which must not move.
    arp().baTie[10] = true;
    arp().iaTranspose[0] = 3;
    // Moves steps one place towards the start, and step 0 wraps to the last step within the
    // length: orders 1 2 3 4 become 2 3 4 1.
    arp().rotate(true);
    EXPECT_EQ((std::vector<bool>{arp().baTie[0], arp().baTie[1], arp().baTie[2], arp().baTie[3]}),
              (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(arp().baTie[10]);
    EXPECT_EQ(arp().iaTranspose[3], 3);
    EXPECT_EQ(arp().iaOrder[0], 2);
    EXPECT_EQ(arp().iaOrder[3], 1);
    EXPECT_EQ(arp().iaOrder[4], 5); // beyond the length
    // The opposite direction undoes the first rotation.
    arp().rotate(false);
    EXPECT_TRUE(arp().baTie[0]);
    EXPECT_EQ(arp().iaOrder[0], 1);
}

TEST_F(ArpTest, RandomRowsStayWithinTheirRangesAndTheLength) {
    arp().iLength = 12;
    for (int round = 0; round < 200; ++round) {
        arp().randomize();
        arp().randomizeTranspose();
        arp().randomizeOrder();
        arp().randomizeOctave();
        for (int s = 0; s < 32; ++s) {
            const int t = arp().iaTranspose[s];
            // -200 marks a rest; other values stay within the twelve semitones that recordNote
            // also uses.
            EXPECT_TRUE(t == -200 || (t >= -5 && t <= 6)) << t;
            EXPECT_GE(arp().iaOrder[s], 0);
            EXPECT_LE(arp().iaOrder[s], 8);
            EXPECT_GE(arp().iaOctave[s], -2);
            EXPECT_LE(arp().iaOctave[s], 2);
        }
        // These steps still hold the order set at construction, even after 200 rounds.
        for (int s = 12; s < 32; ++s) EXPECT_EQ(arp().iaOrder[s], s % 8 + 1) << "steps past the length stay";
    }
}

TEST_F(ArpTest, RandomTransposeRowsHaveRoughlyOneRestInFive) {
    // Full length, so all 32 steps are drawn anew in every round.
    arp().iLength = 32;
    int rests = 0, total = 0;
    for (int round = 0; round < 100; ++round) {
        arp().randomizeTranspose();
        for (int s = 0; s < 32; ++s, ++total) rests += arp().iaTranspose[s] == -200 ? 1 : 0;
    }
    // With 3200 draws the standard deviation is about 0.007, so a tolerance of 0.03 leaves over
    // four deviations of room.
    EXPECT_NEAR(static_cast<double>(rests) / total, 0.2, 0.03);
}

TEST_F(ArpTest, ResetRestoresEveryRow) {
    arp().randomize();
    // Randomizes the ties explicitly, so that the reset has ties to clear.
    arp().randomizeTie();
    arp().reset();
    for (int s = 0; s < 32; ++s) {
        EXPECT_FALSE(arp().baTie[s]);
        EXPECT_EQ(arp().iaOrder[s], s % 8 + 1);
        EXPECT_EQ(arp().iaTranspose[s], 0);
    }
}
