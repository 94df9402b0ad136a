// The FM voices' tuning: twelve-tone equal temperament, A4 = 440 Hz at key 69.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/modules/TuningState.h"

namespace {

double hertz(int32_t logFreq) {
    return std::exp2(logFreq / 16777216.0);
}

TEST(StandardTuning, KeysOfTheTable) {
    const auto tuning = createStandardTuning();
    ASSERT_TRUE(tuning);
    EXPECT_TRUE(tuning->isStandard());
    EXPECT_EQ(tuning->keyLogFreq(69), 50857777 + 69 * 1398101);
    EXPECT_NEAR(hertz(tuning->keyLogFreq(69)), 439.9996, 1e-4);
    EXPECT_EQ(tuning->keyLogFreq(0), 50857777);
    EXPECT_NEAR(hertz(tuning->keyLogFreq(0)), 8.1758, 1e-4);
    EXPECT_EQ(tuning->keyLogFreq(127), 50857777 + 127 * 1398101);
    EXPECT_NEAR(hertz(tuning->keyLogFreq(81)) / hertz(tuning->keyLogFreq(69)), 2.0, 1e-5);
}

// Transposed and bent notes ask beyond 0..127: the same semitone steps continue, and keys
// beyond any an FM note can ask for give the end values, never a read outside the table.
TEST(StandardTuning, KeysBeyondTheTableContinueTheSteps) {
    const auto tuning = createStandardTuning();
    EXPECT_EQ(tuning->keyLogFreq(128) - tuning->keyLogFreq(127), 1398101);
    EXPECT_EQ(tuning->keyLogFreq(0) - tuning->keyLogFreq(-1), 1398101);
    EXPECT_EQ(tuning->keyLogFreq(127 + 24 + 48), 50857777 + 199 * 1398101);
    EXPECT_EQ(tuning->keyLogFreq(-48), 50857777 - 48 * 1398101);
    EXPECT_EQ(tuning->keyLogFreq(INT_MAX), tuning->keyLogFreq(StandardTuning::kHighestKey));
    EXPECT_EQ(tuning->keyLogFreq(INT_MIN), tuning->keyLogFreq(StandardTuning::kLowestKey));
    for (int key = -300; key < 400; ++key) EXPECT_LE(tuning->keyLogFreq(key), tuning->keyLogFreq(key + 1));
}

TEST(StandardTuning, NotesKeepTheirTuningAfterTheEngineReplacesIt) {
    auto engineTuning = createStandardTuning();
    const auto noteTuning = engineTuning; // a note's copy of the reference
    engineTuning = createStandardTuning();
    EXPECT_EQ(noteTuning.use_count(), 1);
    EXPECT_EQ(noteTuning->keyLogFreq(60), engineTuning->keyLogFreq(60));
}

} // namespace
