// The voice's copy of its part's matrix amounts (sVoiceI::cMX_AMOUNT): the preparation copies it
// only when the part's amounts changed since the voice's last copy, so the copy must stay current
// through amount changes, idle spells in which the part changes, and a slot changing parts.

#include <cstring>

#include "ControlFixture.h"

TEST_F(ControlTest, VoicesHoldTheirPartsCurrentAmounts) {
    z().timbralMode = 1; // both timbres glide
    start(3, 60);
    z().noteChannelOn(1, 0, 5, 64, 100, false); // a voice of timbre B
    const auto holds = [&](int slot) {
        const sVoiceI& v = z().vi[slot];
        return std::memcmp(v.cMX_AMOUNT, z().p[v.cTIMBRE].cMX_AMOUNT, sizeof v.cMX_AMOUNT) == 0;
    };
    const auto setAmount = [&](int timbre, int k, float amount) {
        z().m_pMX_AMOUNT[timbre][k].set(0.5f, amount, true);
    };

    tick();
    EXPECT_TRUE(holds(3));
    EXPECT_TRUE(holds(5));

    // A change on timbre A reaches its voice, and timbre B's voice keeps B's amounts.
    setAmount(0, 45, 0.25f);
    tick();
    EXPECT_TRUE(holds(3));
    EXPECT_NEAR(z().vi[3].cMX_AMOUNT[45], 0.25f, 1e-6f);
    EXPECT_TRUE(holds(5));
    EXPECT_EQ(z().vi[5].cTIMBRE, 1);

    // Timbre B's amounts change while its voice is idle; sounding again, it has the new ones.
    z().iVSVoiceMuteCounter[5] = 150;
    z().m_iLastVoice = 3;
    setAmount(1, 7, 0.5f);
    tick(3);
    z().iVSVoiceMuteCounter[5] = 0;
    tick();
    EXPECT_TRUE(holds(5));
    EXPECT_NEAR(z().vi[5].cMX_AMOUNT[7], 0.5f, 1e-6f);

    // The slot taken over by timbre A holds A's amounts, although A's have not changed.
    z().noteChannelOn(0, 0, 5, 67, 100, false);
    tick();
    EXPECT_EQ(z().vi[5].cTIMBRE, 0);
    EXPECT_TRUE(holds(5));
    EXPECT_NEAR(z().vi[5].cMX_AMOUNT[45], 0.25f, 1e-6f);
}

TEST_F(ControlTest, VoicesResetByPanicTakeTheirPartsAmountsAgain) {
    // A reset clears the voice records while the part's amounts stay as they were.
    start(3, 60);
    z().m_pMX_AMOUNT[0][45].set(0.5f, 0.25f, true);
    tick();
    z().panic();
    start(3, 64);
    tick();
    const sVoiceI& v = z().vi[3];
    EXPECT_EQ(std::memcmp(v.cMX_AMOUNT, z().p[0].cMX_AMOUNT, sizeof v.cMX_AMOUNT), 0);
    EXPECT_NEAR(v.cMX_AMOUNT[45], 0.25f, 1e-6f);
}
