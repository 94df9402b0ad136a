// Envelopes, LFOs and the matrix inside the whole control tick: an envelope reaches the volume
// through a matrix slot, one tick late (the matrix runs before the envelopes), and a released
// note's envelope-driven volume ends.

#include <algorithm>

#include "engine/modulation/ModulationFixture.h"

namespace modtest {
namespace {

class ModulationTickTest : public ModulationTest {
protected:
    // Part 0: volume 0.8, gated by ADSR 1 through amplifier slot 45.
    CEngineZOMA& volumeFromAdsr(int trigger) {
        CEngineZOMA& z = makeEngine();
        z.m_pAMP_VOL[0].set(0.8f, 0.8f, true);
        z.setMXValue(2545, 1.0f, 5, 22);
        sPart& pt = z.p[0];
        pt.cADSR1_ATK = 0.3f;
        pt.cADSR1_DCY = 0.3f;
        pt.cADSR1_SUS = 0.6f;
        pt.cADSR1_RLS = 0.3f;
        pt.cADSR1_PUNCH = 1;
        pt.cADSR1_TRGMODE = trigger;
        pt.cLFO1_SYNC = 3; // keysync, restarting ADSR 1 in mode 3
        pt.cLFO1_FRQ = 0.55f;
        return z;
    }
};

TEST_F(ModulationTickTest, EnvelopeReachesTheVolumeOneTickLate) {
    CEngineZOMA& z = volumeFromAdsr(0);
    z.noteChannelOn(0, 0, 0, 60, 100, false);
    const sVoiceI& v = z.vi[0];
    float previous = v.cADSR1_I;
    float peak = 0.0f;
    for (int tick = 0; tick < 600; ++tick) {
        z._modtick();
        EXPECT_NEAR(v.cAMP_VOL, 0.8f * previous, 1e-5f) << "tick " << tick;
        previous = v.cADSR1_I;
        peak = std::max(peak, v.cAMP_VOL);
    }
    EXPECT_NEAR(peak, 0.8f, 0.01f);
    EXPECT_NEAR(v.cAMP_VOL, 0.8f * 0.6f, 0.01f) << "sustains";
    z.noteChannelOff(0, 60, 64);
    for (int tick = 0; tick < 600; ++tick) z._modtick();
    EXPECT_LT(v.cAMP_VOL, 1e-3f);
}

TEST_F(ModulationTickTest, ReleasedNoteWithAnLfoTriggeredEnvelopeFallsSilent) {
    CEngineZOMA& z = volumeFromAdsr(3);
    z.noteChannelOn(0, 0, 0, 60, 100, false);
    const sVoiceI& v = z.vi[0];
    float loudest = 0.0f;
    for (int tick = 0; tick < 1500; ++tick) {
        z._modtick();
        loudest = std::max(loudest, v.cAMP_VOL);
    }
    EXPECT_GT(loudest, 0.4f) << "the LFO starts the envelope while the key is held";
    z.noteChannelOff(0, 60, 64);
    float after = 0.0f;
    for (int tick = 0; tick < 4000; ++tick) {
        z._modtick();
        if (tick > 500) after = std::max(after, v.cAMP_VOL);
    }
    EXPECT_LT(after, 1e-3f) << "no LFO wrap restarts it after the release";
}

} // namespace
} // namespace modtest
