/*
 * Checks CIScale, which moves a key number onto the notes of a chosen scale and base note, against
 * a second copy of the scale steps kept here as text. stepsOf and onScale turn that text into a
 * membership test, so the expected notes don't come from the class being tested. The tests set the
 * scale and base note through setValue, read results back through transform, getValue and the text
 * calls, and then cover stepping, saving and loading. The last test runs transform on one thread
 * while another keeps changing both settings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/CUFile.h"
#include "engine/modules/CIScale.h"
#include "engine/params/EngineIds.h"

namespace {

using namespace zoma::params;

// An owner-7 id that names no parameter.
const int kNoRow = kScaleBaseNote + 1;

// The scale table as written down for the instrument (steps above the base note).
const char* const kSteps[CIScale::kNumScales] = {
    "0 1 2 3 4 5 6 7 8 9 10 11",
    "0 2 4 5 7 9 11",
    "0 2 3 5 7 8 10",
    "0 2 4 7 9",
    "0 3 5 7 10",
    "0 3 4 7 9 10",
    "0 3 4 6 7 10",
    "0 2 4 6 8 10",
    "0 2 4 5 7 9 11",
    "0 2 3 5 7 9 10",
    "0 1 3 5 7 8 10",
    "0 2 4 6 7 9 11",
    "0 2 4 5 7 9 10",
    "0 2 3 5 7 8 10",
    "0 1 3 5 6 8 10",
    "0 4 7",
    "0 3 7",
    "0 4 7 9",
    "0 4 7 10",
    "0 4 7 11",
    "0 4 8 11",
    "0 3 7 10",
    "0 5 7",
    "0 5 7 10",
    "0 3 6",
    "0 3 6 9",
    "0 4 8",
    "0 5 10",
    "0 7",
    "0 2 3 5 6 7 8 11",
    "0 2 4 5 6 8 10",
    "0 1 3 7 8",
    "0 1 4 5 7 8 11",
    "0 4 6 7 11",
    "0 2 5 7 10",
    "0 2 3 7 9",
    "0 2 4 5 7 8 10",
    "0 1 5 7 8",
    "0 2 4 7 9",
    "0 1 4 5 6 8 10",
    "0 1 4 5 6 8 11",
    "0 4 5 7 11",
    "0 1 3 4 5 7 8 10",
    "0 2 3 5 7 8 11",
    "0 2 4 5 7 8 11",
};

// Reads numbers until the stream runs out, at which point the extraction fails and ends the loop.
// A set is enough because callers only ask whether a step is present.
std::set<int> stepsOf(int scale) {
    std::istringstream in(kSteps[scale]);
    std::set<int> out;
    for (int s; in >> s;) out.insert(s);
    return out;
}

// C++ keeps the sign of the dividend in a remainder, so keys below the base note need the extra +
// 12. Key 0 on base 11 gives -11, then 1, which is the step above the B an octave lower.
bool onScale(int key, int scale, int base) {
    return stepsOf(scale).count(((key - base) % 12 + 12) % 12) != 0;
}

// Runs through 45 scales, 12 base notes and 128 keys. Being on the scale isn't enough to pass: the
// keys between input and output are searched too, so a result that jumps past a nearer scale note
// fails.
TEST(Scale, EveryScaleAndBaseNoteSnapsDownToTheNearestScaleNote) {
    CIScale q;
    for (int scale = 0; scale < CIScale::kNumScales; ++scale) {
        ASSERT_EQ(q.setValue(kScale, static_cast<float>(scale)), 1);
        for (int base = 0; base < 12; ++base) {
            q.setValue(kScaleBaseNote, static_cast<float>(base));
            for (int key = 0; key < 128; ++key) {
                const int out = q.transform(static_cast<unsigned>(key));
                SCOPED_TRACE(testing::Message() << "scale " << scale << " base " << base << " key " << key);
                ASSERT_GE(out, 0);
                ASSERT_LE(out, 127);
                ASSERT_TRUE(onScale(out, scale, base));
                // The same note for note-on and note-off, and a scale note stays where it is.
                ASSERT_EQ(q.transform(static_cast<unsigned>(out)), out);
                // When the key is already on the scale, out equals key and the loop has nothing to
                // visit.
                if (out <= key) {
                    for (int between = out + 1; between <= key; ++between)
                        ASSERT_FALSE(onScale(between, scale, base)) << "skipped scale note " << between;
                } else {
                    // Only below the lowest scale note of the key range: the next one up.
                    for (int between = 0; between < out; ++between)
                        ASSERT_FALSE(onScale(between, scale, base));
                }
            }
        }
    }
}

TEST(Scale, ExamplesFromTheInstrument) {
    CIScale q;
    EXPECT_EQ(q.transform(61), 61) << "chromatic leaves keys alone";
    q.setValue(kScale, 1.0f); // Diatonic Major, base C
    EXPECT_EQ(q.transform(61), 60);
    EXPECT_EQ(q.transform(66), 65);
    EXPECT_EQ(q.transform(71), 71);
    // The relative key is a zero-based place within the scale, not a distance in semitones: E is 4
    // semitones above C but third in 0 2 4 5, hence 2.
    EXPECT_EQ(q.getRelKeyFromNote(64), 2);
    EXPECT_EQ(q.getRelKeyFromNote(65), 3);

    q.setValue(kScale, 15.0f);        // Chord Major
    q.setValue(kScaleBaseNote, 2.0f); // on D
    // D major has 62, 66 and 69 in this range and next 74, so 70 to 73 all fall back to 69.
    const int expected[] = {62, 62, 62, 62, 66, 66, 66, 69, 69, 69, 69, 69};
    for (int key = 62; key <= 73; ++key)
        EXPECT_EQ(q.transform(static_cast<unsigned>(key)), expected[key - 62]) << key;
}

TEST(Scale, KeysAtTheEdgesOfTheRangeStayPlayable) {
    CIScale q;
    q.setValue(kScale, 3.0f);         // Pentatonic Major
    q.setValue(kScaleBaseNote, 1.0f); // on C#: key 0 would snap to -2
    EXPECT_EQ(q.transform(0), 1);
    q.setValue(kScale, 28.0f); // 5th interval on B: notes 11, 18, 23, ...
    q.setValue(kScaleBaseNote, 11.0f);
    for (unsigned key = 0; key < 11; ++key)
        EXPECT_EQ(q.transform(key), 6) << key; // F#-1, from the octave below
    // 127 lies 116 above the base 11, which is step 8 of its octave; the nearest step at or below
    // is 7, giving 126.
    EXPECT_EQ(q.transform(127), 126);
    EXPECT_EQ(q.transform(500), 126) << "keys above the range count as 127";
    // Converted to int this value would turn into -1, so the upper limit has to apply while the
    // key is still unsigned.
    EXPECT_EQ(q.transform(std::numeric_limits<unsigned>::max()), 126);
}

TEST(Scale, StoredValuesAreClampedToTheTables) {
    struct Case {
        int id;
        float value;
        int scale, base;
    };
    // 2.95 and 4.95 must land on 3 and 5, which plain truncation would miss. The huge values lie
    // outside the range of int, where a direct conversion from float is undefined, so the limit
    // has to be applied before converting.
    const Case cases[] = {
        {kScale, 2.95f, 3, 0},          {kScale, 44.0f, 44, 0},
        {kScale, 45.0f, 44, 0},         {kScale, 1e9f, 44, 0},
        {kScale, -3.0f, 0, 0},          {kScaleBaseNote, 11.0f, 0, 11},
        {kScaleBaseNote, 12.0f, 0, 11}, {kScaleBaseNote, -1.0f, 0, 0},
        {kScaleBaseNote, 4.95f, 0, 5},  {kScale, 3e38f, 44, 0},
        {kScale, -2147483648.0f, 0, 0}, {kScaleBaseNote, 2147483648.0f, 0, 11},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps the parameter that isn't set at its default 0, which
        // the table's other column relies on.
        CIScale q;
        EXPECT_EQ(q.setValue(c.id, c.value), 1);
        EXPECT_EQ(q.m_Scale, c.scale) << c.value;
        EXPECT_EQ(static_cast<int>(q.m_BaseNote), c.base) << c.value;
        EXPECT_EQ(q.getValue(c.id), static_cast<float>(c.id == kScale ? c.scale : c.base));
    }
    CIScale q;
    q.setValue(kScale, 7.0f);
    q.setValue(kScale, std::nanf(""));
    EXPECT_EQ(q.m_Scale, 7) << "a value that is no number changes nothing";
    EXPECT_EQ(q.setValue(kNoRow, 1.0f), 0);
    // A bare index reaches the same parameter as its full id.
    q.setValue(static_cast<long>(zoma::paramIndex(kScaleBaseNote)), 9.0f);
    EXPECT_EQ(q.m_BaseNote, 9u);
}

TEST(Scale, StepsTextsAndLabels) {
    CIScale q;
    q.setValue(kScale, 5.0f);
    // Scale 5 is the last of the six that stepping visits, so the next step wraps to 0 although
    // setValue accepts scales up to 44.
    EXPECT_EQ(q.incrValue(kScale), 1);
    EXPECT_EQ(q.m_Scale, 0) << "stepping cycles through the first six scales";
    q.setValue(kScaleBaseNote, 11.0f);
    q.incrValue(kScaleBaseNote);
    EXPECT_EQ(q.m_BaseNote, 0u);
    EXPECT_EQ(q.getValue(kScaleBaseNote), 0.0f);
    EXPECT_EQ(q.incrValue(kNoRow), 0);

    q.setValue(kScale, 9.0f);
    // The scale text also contains the base note's name, so changing only the base note changes
    // this text as well.
    EXPECT_STREQ(q.getValueText(kScale), "C - Dorian");
    q.setValue(kScaleBaseNote, 10.0f);
    EXPECT_STREQ(q.getValueText(kScaleBaseNote), "A#");
    EXPECT_STREQ(q.getValueText(kScale), "A# - Dorian");
    EXPECT_STREQ(q.getValueText(kNoRow), "");
    EXPECT_STREQ(q.getLabelText(kScale), "Scale");
    EXPECT_STREQ(q.getLabelText(kScaleBaseNote), "Base note");
    EXPECT_STREQ(q.getLabelText(kNoRow), "");

    q.setDefault(kScale);
    q.setDefault(kScaleBaseNote);
    EXPECT_EQ(q.m_Scale, 0);
    EXPECT_EQ(q.m_BaseNote, 0u);

    // The module slots reach the same operations.
    CIModule& m = q;
    // Through the base class the parameters are addressed by slot number: 0 is the scale and 1 the
    // base note.
    m.setValue(0, 12.0f);
    EXPECT_EQ(q.m_Scale, 12);
    EXPECT_STREQ(m.getLabelText(1), "Base note");
}

TEST(Scale, SavedItemLoadsBackAndHostileValuesAreClamped) {
    std::vector<std::uint8_t> block(64);
    CIScale a;
    a.setValue(kScale, 21.0f);
    a.setValue(kScaleBaseNote, 7.0f);
    CUFile w;
    w.setMemory(block.data(), 64);
    EXPECT_EQ(a.save(&w), 1);
    // Items written by hand in the layout that load expects: the tag, then the scale, then the
    // base note, both as floats. They carry values that setValue would never store.
    w.writeItem("SCAL");
    w.writeFloat(1e30f);
    w.writeFloat(-5.0f);
    w.writeItem("SCAL");
    w.writeFloat(std::nanf(""));
    w.writeFloat(std::numeric_limits<float>::infinity());
    w.writeItem("NEXT");

    CUFile r;
    // The reader gets only the bytes written so far, not the whole block.
    r.setMemory(block.data(), static_cast<unsigned>(w.getPosition()));
    CIScale b;
    EXPECT_EQ(b.load(&r), 1);
    EXPECT_EQ(b.m_Scale, 21);
    EXPECT_EQ(b.m_BaseNote, 7u);
    EXPECT_EQ(b.getValue(kScale), 21.0f);
    EXPECT_EQ(b.load(&r), 1);
    EXPECT_EQ(b.m_Scale, 44);
    EXPECT_EQ(b.m_BaseNote, 0u);
    // Unlike setValue, which keeps the old scale when given NaN, load replaces the 44 from the
    // previous item with 0. The infinite base note ends at 0 too, not at the upper limit 11.
    EXPECT_EQ(b.load(&r), 1);
    EXPECT_EQ(b.m_Scale, 0);
    EXPECT_EQ(b.m_BaseNote, 0u);
    // Another chunk is left for the next reader.
    EXPECT_EQ(b.load(&r), 0);
    // load has already read the tag when it declines the item, so the caller can test it without
    // another readItem.
    EXPECT_TRUE(r.isItem("NEXT"));
}

} // namespace

namespace {

// Note entry quantizes on its own thread while the scale changes on another.
TEST(Scale, QuantizingWhileTheScaleChangesStaysInRange) {
    // Only the range of the result is checked, since the scale or base note may change at any
    // moment and no exact note can be expected.
    CIScale q;
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; !done; ++i) {
            // Gives scales from -2 to 47 and, below, base notes from -1 to 13, so both settings
            // regularly pass their limits at either end.
            q.setValue(kScale, static_cast<float>(i % 50) - 2.0f);
            q.setValue(kScaleBaseNote, static_cast<float>(i % 15) - 1.0f);
        }
    });
    for (int i = 0; i < 200000; ++i) {
        // Keys run to 139, so those above 127 are exercised during the changes as well.
        const int out = q.transform(static_cast<unsigned>(i % 140));
        ASSERT_GE(out, 0);
        ASSERT_LE(out, 127);
    }
    // The control loop ends only on this flag, so it must be set before join, which would
    // otherwise wait forever.
    done = true;
    control.join();
}

} // namespace
