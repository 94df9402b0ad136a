/*
 * Plays keys into a CKeyboard and checks what it remembers of them per channel. A pressed key
 * turns into a held one when it is released, and stays so until a new chord or a hold reset clears
 * it. Releases also decide which remaining key sounds again, and the numbered lookups walk pressed
 * keys, with or without the held ones. The order of calls matters in each test, since the state
 * builds up from one call to the next. A separate test compares the table of note names.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/modules/CKeyboard.h"

namespace {

// googletest builds a new fixture for each test, so no key carries over from one to the next.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { kb.Init(); }
    CKeyboard kb;
};

TEST_F(KeyboardTest, ReleasedKeysLatchUntilANewChordStarts) {
    EXPECT_TRUE(kb.InsertNote(0, 60, 100));
    EXPECT_FALSE(kb.InsertNote(0, 64, 90)) << "not the first key of a chord";
    kb.DeleteNote(0, 60);
    kb.DeleteNote(0, 64);
    EXPECT_EQ(kb.iaKeyboard[0][60], CKeyboard::kKeyHeld);
    EXPECT_EQ(kb.countKeysHold(0), 2);
    EXPECT_EQ(kb.countKeysPressed(0), 0);
    EXPECT_FALSE(kb.KeyIsOn(0, 60));

    EXPECT_TRUE(kb.InsertNote(0, 67, 80));
    // The first key of a new chord dropped both latched keys. The count includes pressed keys as
    // well as held ones, so 67 alone gives 1.
    EXPECT_EQ(kb.countKeysHold(-1), 1);
    EXPECT_TRUE(kb.KeyIsOn(0, 67));

    // A chord on another channel while one key is down keeps the latch of the others.
    kb.DeleteNote(0, 67);
    // No key is down on any channel at this point, so 40 starts a new chord and clears the latch
    // on channel 0 too. Key 41 then joins it because 40 is still pressed.
    kb.InsertNote(3, 40, 10);
    kb.InsertNote(0, 41, 10);
    EXPECT_EQ(kb.countKeysHold(-1), 2) << "67 was cleared by the new chord on channel 3";
    kb.ResetHold(-1);
    EXPECT_EQ(kb.countKeysHold(-1), 2) << "pressed keys are not held keys";
    kb.DeleteNote(3, 40);
    kb.ResetHold(3);
    EXPECT_EQ(kb.countKeysHold(3), 0);
    EXPECT_EQ(kb.countKeysHold(0), 1);
}

TEST_F(KeyboardTest, ReleaseReturnsToTheLowestKeyStillPressed) {
    kb.InsertNote(2, 64, 70);
    kb.InsertNote(2, 60, 50);
    kb.InsertNote(2, 67, 90);
    // The result tells whether a key is still pressed: true here with 60 and 64 left, false below
    // once 64 goes.
    EXPECT_TRUE(kb.DeleteNote(2, 67));
    int key = -1, velocity = -1;
    ASSERT_TRUE(kb.retriggerNote(2, &key, &velocity));
    EXPECT_EQ(key, 60);
    // The velocity is the one key 60 was struck with, not that of the key just released.
    EXPECT_EQ(velocity, 50);
    kb.DeleteNote(2, 60);
    ASSERT_TRUE(kb.retriggerNote(2, &key, &velocity));
    EXPECT_EQ(key, 64);
    EXPECT_FALSE(kb.DeleteNote(2, 64));
    EXPECT_FALSE(kb.retriggerNote(2, &key, &velocity));
}

TEST_F(KeyboardTest, ReleaseOnEveryChannelReturnsToTheHighestKey) {
    kb.InsertNote(1, 60, 10);
    kb.InsertNote(1, 72, 20);
    kb.InsertNote(1, 65, 30);
    kb.InsertNote(4, 65, 40);
    // Channel -1 releases the key on every channel. The result is true although channel 4 has
    // nothing left pressed, and retriggerNote then picks the highest key, 72, where a release on a
    // single channel picks the lowest.
    EXPECT_TRUE(kb.DeleteNote(-1, 65));
    EXPECT_EQ(kb.iaKeyboard[4][65], CKeyboard::kKeyHeld);
    int key = 0, velocity = 0;
    ASSERT_TRUE(kb.retriggerNote(1, &key, &velocity));
    EXPECT_EQ(key, 72);
    EXPECT_EQ(velocity, 20);
    EXPECT_FALSE(kb.retriggerNote(4, &key, &velocity));
}

TEST_F(KeyboardTest, LegatoFlagMarksTheLowestOfSeveralKeys) {
    kb.InsertNote(0, 64, 1);
    EXPECT_FALSE(kb.lastLegato[0]);
    kb.InsertNote(0, 60, 1);
    // 60 lies below the 64 still pressed, which sets the flag. 67 lies above both and clears it
    // again, so the flag describes the latest key.
    EXPECT_TRUE(kb.lastLegato[0]);
    kb.InsertNote(0, 67, 1);
    EXPECT_FALSE(kb.lastLegato[0]);
    kb.Init();
    EXPECT_FALSE(kb.lastLegato[0]) << "the key 67 left it false";
    // The flag of channel 0 was already false before Init, so a second channel with a true flag is
    // needed to show that Init leaves it alone.
    kb.InsertNote(5, 70, 1);
    kb.InsertNote(5, 50, 1);
    ASSERT_TRUE(kb.lastLegato[5]);
    kb.Init();
    EXPECT_TRUE(kb.lastLegato[5]) << "Init keeps the legato flags";
    EXPECT_EQ(kb.countKeysHold(-1), 0);
}

TEST_F(KeyboardTest, NthKeyCountsByKeyThenChannel) {
    int channel = -1, key = -1, velocity = -1;
    EXPECT_FALSE(kb.GetNthKey(1, &channel, &key, &velocity));
    // A failed lookup still writes the channel, here 16, one past the last valid one.
    EXPECT_EQ(channel, 16);

    kb.InsertNote(3, 60, 33);
    kb.InsertNote(1, 60, 11);
    // Counting starts at 1. On the same key the lower channel comes first, whatever the order of
    // pressing, so the second key is the one on channel 3. The lookup also records it as that
    // channel's last arpeggio key.
    ASSERT_TRUE(kb.GetNthKey(2, &channel, &key, &velocity));
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(key, 60);
    EXPECT_EQ(velocity, 33);
    EXPECT_EQ(kb.iaLastArpKey[3], 60);

    kb.Init();
    kb.InsertNote(0, 64, 1);
    kb.InsertNote(5, 60, 2);
    ASSERT_TRUE(kb.GetNthKey(2, &channel, &key, &velocity));
    // Key 60 on channel 5 comes before key 64 on channel 0, so the key outranks the channel.
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(key, 64);

    // Held keys count only for the variant with hold.
    kb.DeleteNote(5, 60);
    ASSERT_TRUE(kb.GetNthKey(1, &channel, &key, &velocity));
    EXPECT_EQ(key, 64);
    EXPECT_FALSE(kb.GetNthKey(2, &channel, &key, &velocity));
    ASSERT_TRUE(kb.GetNthKeyWithHold(1, &channel, &key, &velocity));
    EXPECT_EQ(key, 60);
    EXPECT_EQ(channel, 5);
    EXPECT_FALSE(kb.GetNthKeyWithHold(3, &channel, &key, &velocity));
    EXPECT_FALSE(kb.GetNthKey(0, &channel, &key, &velocity));
}

TEST_F(KeyboardTest, OutOfRangeChannelsAndKeysChangeNothing) {
    struct Case {
        int channel, key;
    };
    const Case cases[] = {{-2, 60}, {16, 60}, {1000, 60}, {0, -1}, {0, 128}, {0, 255}, {-1, 60}};
    for (const Case& c : cases) {
        EXPECT_FALSE(kb.InsertNote(c.channel, c.key, 100)) << c.channel << " " << c.key;
        EXPECT_FALSE(kb.KeyIsOn(c.channel, c.key));
    }
    EXPECT_EQ(kb.countKeysHold(-1), 0);
    for (const Case& c : cases) {
        // -1 is refused when inserting but stands for every channel when deleting, so that case is
        // left out here.
        if (c.channel != -1) {
            EXPECT_FALSE(kb.DeleteNote(c.channel, c.key));
        }
    }
    EXPECT_FALSE(kb.DeleteNote(-1, 200));
    EXPECT_EQ(kb.countKeysPressed(17), 0);
    // The null outputs require the channel to be refused before anything is written through them.
    EXPECT_FALSE(kb.retriggerNote(16, nullptr, nullptr));
    kb.ResetHold(99);
    EXPECT_EQ(kb.countKeysHold(-1), 0);
}

// A release without a press must not create a held key, or the lookup with hold would return a
// note nobody played.
TEST_F(KeyboardTest, StrayReleaseDoesNotLatchAKeyThatWasNeverPressed) {
    kb.DeleteNote(0, 50);
    kb.DeleteNote(-1, 51);
    int channel = 0, key = 0, velocity = 0;
    EXPECT_FALSE(kb.GetNthKeyWithHold(1, &channel, &key, &velocity));
    EXPECT_EQ(kb.countKeysHold(-1), 0);
}

TEST(KeyboardNames, EveryKeyHasItsNoteName) {
    const char* letters[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int k = 0; k < 128; ++k) {
        const std::string letter = letters[k % 12];
        // Key 60 gives 60 / 12 - 1 = 4, and keys 0 to 11 give -1, which is written without the
        // space.
        const int octave = k / 12 - 1;
        // Naturals take a space before a one-digit octave so that every name has three characters.
        char expected[32];
        if (octave < 0)
            std::snprintf(expected, sizeof expected, "%s-1", letter.c_str());
        else
            std::snprintf(expected, sizeof expected, "%s%s%d", letter.c_str(), letter.size() == 1 ? " " : "",
                          octave);
        EXPECT_STREQ(CKeyboard::saNoteToString[k], expected) << k;
    }
    EXPECT_STREQ(CKeyboard::saNoteToString[60], "C 4");
    EXPECT_STREQ(CKeyboard::saNoteToString[61], "C#4");
    EXPECT_STREQ(CKeyboard::saNoteToString[127], "G 9");
    EXPECT_STREQ(CKeyboard::saNoteToString[1], "C#-1");
}

} // namespace
