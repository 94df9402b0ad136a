// The effect chain: slot order, master stage, on/off, soft switching, menus.

#include "FxTestUtil.h"

using namespace fxtest;

namespace {
// Copies the slots in order, so the index in the result is the slot and the value is the unit type
// sitting there.
std::vector<uint32_t> order(const CIEffect& chain) {
    std::vector<uint32_t> v;
    for (const auto& slot : chain.m_FX) v.push_back(slot);
    return v;
}
// The range test comes before seen[x], so an entry such as 8 is rejected before it could index
// past the eight flags. Repeats fail in the loop, and the final size check catches a list that is
// too short; a list longer than eight must repeat a type.
bool isPermutation(const std::vector<uint32_t>& v) {
    std::vector<bool> seen(8, false);
    for (uint32_t x : v) {
        if (x > 7 || seen[x]) return false;
        seen[x] = true;
    }
    return v.size() == 8;
}
} // namespace

// The chain is constructed directly, so the first frame rendered here is also the first of its
// life and the output glide starts with it.
TEST(EffectChain, NewChainHasDefaultsAndFadesItsOutputIn) {
    auto chain = std::make_unique<CIEffect>();
    EXPECT_EQ(order(*chain), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FLOAT_EQ(chain->getValue(kFxInput), 1.0f);
    // This setting stands for 0 dB, which is why a constant input of 1.0 is expected to end at 1.0
    // below.
    EXPECT_FLOAT_EQ(chain->getValue(kFxLevel), 0.8333333f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxMix), 1.0f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxOn), 1.0f);

    Stereo s(44100);
    std::fill(s.l.begin(), s.l.end(), 1.0f);
    std::fill(s.r.begin(), s.r.end(), 1.0f);
    runChain(*chain, s);
    EXPECT_LT(s.l[0], 0.01f);
    // With a constant input of 1.0 the output equals the gain, so this checks that the glide never
    // steps back. Equal neighbours are allowed for the flat part at the end.
    for (size_t i = 1; i < s.size(); ++i) ASSERT_GE(s.l[i], s.l[i - 1]);
    EXPECT_NEAR(s.l.back(), 1.0f, 1e-3f); // 0 dB once the glide is over
}

TEST(EffectChain, SetFXinSlotMovesTypesAsTheEditorExpects) {
    auto chain = makeChain();
    // A move takes the type out and closes the gap before inserting it: type 3 leaves slot 3,
    // types 4, 5 and 6 each drop one slot, and 3 lands in slot 6. Moving towards slot 1 pushes the
    // others up instead.
    chain->setFXinSlot(3, 6);
    EXPECT_EQ(order(*chain), (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 3, 7}));
    chain->setFXinSlot(3, 1);
    EXPECT_EQ(order(*chain), (std::vector<uint32_t>{0, 3, 1, 2, 4, 5, 6, 7}));
    chain->setFXinSlot(7, 1);
    EXPECT_EQ(order(*chain), (std::vector<uint32_t>{0, 7, 3, 1, 2, 4, 5, 6}));
    // Outside types and slots 1-7 nothing moves.
    for (auto [type, slot] : {std::pair{0, 3}, {8, 3}, {3, 0}, {3, 8}, {-1, 2}})
        chain->setFXinSlot(type, slot);
    EXPECT_EQ(order(*chain), (std::vector<uint32_t>{0, 7, 3, 1, 2, 4, 5, 6}));
}

TEST(EffectChain, SlotOrderWritesKeepAPermutation) {
    auto chain = makeChain();
    chain->setFXinSlot(3, 6); // 0 1 2 4 5 6 3 7
    // The index picks the type to send home and the value 0.0 is not stored, so reading the same
    // index back gives 3.
    EXPECT_EQ(chain->setValue(kFxSlotOrder + 3, 0.0f), 1);
    EXPECT_TRUE(isPermutation(order(*chain)));
    EXPECT_EQ(chain->getValue(kFxSlotOrder + 3), 3.0f);
    // Any value puts type 2 back into slot 2.
    chain->setFXinSlot(2, 5);
    chain->setValue(kFxSlotOrder + 2, 0.77f);
    EXPECT_EQ(chain->m_FX[2], 2u);
    EXPECT_TRUE(isPermutation(order(*chain)));
    // An index above 7 is ignored.
    const auto before = order(*chain);
    // The refused write returns 0, but a read at that index still gives 1.0, not the -1 that an
    // unknown unit returns. A caller cannot detect a bad slot index by reading it.
    EXPECT_EQ(chain->setValue(kFxSlotOrder + 9, 1.0f), 0);
    EXPECT_EQ(order(*chain), before);
    EXPECT_EQ(chain->getValue(kFxSlotOrder + 9), 1.0f);
    // Writing every slot restores the default order.
    for (int i = 0; i < 8; ++i) chain->setValue(kFxSlotOrder + i, 0.0f);
    EXPECT_EQ(order(*chain), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(EffectChain, ChainOffPassesTheBusBitExact) {
    auto chain = makeChain();
    for (int id : kUnitOnIds) chain->setValue(id, 1.0f);
    Stereo warm = noise(8192, 0.5f, 3);
    runChain(*chain, warm); // units running and on
    chain->setValue(kFxOn, 0.0f);
    EXPECT_EQ(chain->getValue(kFxOn), 0.0f);
    const Stereo in = noise(4096, 0.8f, 4);
    Stereo out = in;
    // Blocks of 17 frames do not line up with the internal 32-frame pieces. Exact equality from
    // the first frame also means that switching the chain off has no fade and lets no tail of the
    // warmed-up units through.
    runChain(*chain, out, 17);
    EXPECT_EQ(out.l, in.l);
    EXPECT_EQ(out.r, in.r);
}

TEST(EffectChain, MixZeroGivesLevelTimesInput) {
    auto chain = makeChain();
    for (int id : {kFxDelayOn, kFxChorusOn, kFxPhaserOn, kFxDistortionOn, kFxFlangerOn, kFxReverbOn})
        chain->setValue(id, 1.0f);
    chain->setValue(kFxMix, 0.0f);
    chain->setValue(kFxLevel, 0.5f); // -24 dB
    Stereo s = noise(88200, 0.5f, 5);
    const Stereo in = s;
    runChain(*chain, s);
    // -24 dB is a factor of about 0.063, so an input sample of 0.5 should leave as about 0.032.
    // Comparison starts at frame 80000, after the mix and level have glided to their new settings.
    const double g = std::pow(10.0, -24.0 / 20.0);
    for (size_t i = 80000; i < s.size(); ++i) {
        ASSERT_NEAR(s.l[i], g * in.l[i], 1e-5) << i;
        ASSERT_NEAR(s.r[i], g * in.r[i], 1e-5) << i;
    }
}

TEST(EffectChain, MixOneGivesOnlyTheProcessedSignal) {
    // Distortion alone at full mix: the result differs from the input; the dry part is gone.
    auto chain = makeChain();
    chain->setValue(kFxDistortionOn, 1.0f);
    Stereo s(44100 * 2);
    s.l = sine(s.size(), 441.0, 44100.0, 0.9);
    s.r = s.l;
    const Stereo in = s;
    runChain(*chain, s);
    double diff = 0.0;
    // Skipping the first 60000 frames leaves 28200, which is 282 whole cycles of 441 Hz, so the
    // mean difference does not depend on where in a cycle the measurement starts.
    for (size_t i = 60000; i < s.size(); ++i) diff += std::fabs(s.l[i] - in.l[i]);
    EXPECT_GT(diff / double(s.size() - 60000), 0.01);
}

TEST(EffectChain, SwitchingAUnitOffFadesForAFullSoftSwitchAndThenSkipsIt) {
    auto chain = makeChain();
    chain->setValue(kFxPhaserOn, 1.0f);
    // The soft switch moves by 0.0003 a frame and needs about 3334 frames for a full fade, so 4096
    // frames bring it to 1.
    Stereo s = noise(4096, 0.3f);
    runChain(*chain, s);
    EXPECT_FLOAT_EQ(chain->m_Phaser.m_fSoftSwitch, 1.0f);
    chain->setValue(kFxPhaserOn, 0.0f);
    // 3328 frames take off 0.9984 and leave about 0.0016. The next 32 frames would go below zero,
    // so the switch must stop at exactly 0, and only then does the unit stop running.
    Stereo t = noise(3328, 0.3f, 2);
    runChain(*chain, t);
    EXPECT_GT(chain->m_Phaser.m_fSoftSwitch, 0.0f); // 3328 frames: not quite there
    EXPECT_TRUE(chain->m_Phaser.isRunning());
    Stereo u = noise(32, 0.3f, 3);
    runChain(*chain, u);
    EXPECT_EQ(chain->m_Phaser.m_fSoftSwitch, 0.0f);
    EXPECT_FALSE(chain->m_Phaser.isRunning());

    // Switching on during a fade turns it round from where it stands.
    chain->setValue(kFxPhaserOn, 1.0f);
    Stereo a = noise(1600, 0.3f, 4);
    runChain(*chain, a);
    // About 0.48 after 1600 frames. Switching off for 320 frames takes away 0.096, and switching
    // on for 320 gives it back; a fade restarted from 0 or 1 would miss these values.
    const float up = chain->m_Phaser.m_fSoftSwitch;
    EXPECT_NEAR(up, 1600 * 0.0003f, 1e-3f);
    chain->setValue(kFxPhaserOn, 0.0f);
    Stereo b = noise(320, 0.3f, 5);
    runChain(*chain, b);
    EXPECT_NEAR(chain->m_Phaser.m_fSoftSwitch, up - 320 * 0.0003f, 1e-3f);
    chain->setValue(kFxPhaserOn, 1.0f);
    Stereo c = noise(320, 0.3f, 6);
    runChain(*chain, c);
    EXPECT_NEAR(chain->m_Phaser.m_fSoftSwitch, up, 1e-3f);
}

TEST(EffectChain, MenusUnknownUnitsAndTheStoredSwitch) {
    auto chain = makeChain();
    // A parameter without a menu returns 0, as the drive does on the next line.
    EXPECT_EQ(chain->getMenu(kFxDistortionType), 150);
    EXPECT_EQ(chain->getMenu(kFxDistortionDrive), 0);
    EXPECT_EQ(chain->getValue(pid(30, 0)), -1.0f);
    EXPECT_EQ(chain->setValue(pid(30, 0), 1.0f), 0);
    // The on/off is stored as exactly 0 or 1.
    chain->setValue(kFxOn, 0.7f);
    EXPECT_EQ(chain->getValue(kFxOn), 1.0f);
    // The threshold is strict: 0.7 turns the chain on, while exactly 0.5 turns it off.
    chain->setValue(kFxOn, 0.5f);
    EXPECT_EQ(chain->getValue(kFxOn), 0.0f);
}

TEST(EffectChain, RandomizeKeepsAPermutationAndTheReverbOff) {
    auto chain = makeChain();
    for (int i = 0; i < 50; ++i) {
        chain->randomize();
        ASSERT_TRUE(isPermutation(order(*chain)));
        // Slot 0 keeps type 0 even when randomized, matching setFXinSlot, which moves nothing into
        // or out of that slot.
        ASSERT_EQ(chain->m_FX[0], 0u);
        ASSERT_EQ(chain->getValue(kFxReverbOn), 0.0f);
    }
}

TEST(EffectChain, ProcessesHostBlocksOfAnySizeLikeBlocksOf32) {
    auto a = makeChain();
    auto b = makeChain();
    for (auto* chain : {a.get(), b.get()})
        for (int id : kUnitOnIds) chain->setValue(id, 1.0f);
    Stereo x = noise(10000, 0.4f, 9);
    Stereo y = x;
    runChain(*a, x, 32);
    // 96 is three pieces of 32, so both chains do their block-rate work on the same frames and the
    // results can be compared exactly. 10000 frames also leave a short last block of 16 in both
    // runs.
    runChain(*b, y, 96); // split into 32-frame pieces inside
    EXPECT_EQ(x.l, y.l);
    EXPECT_EQ(x.r, y.r);
}
