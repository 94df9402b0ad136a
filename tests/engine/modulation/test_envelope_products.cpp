// The product sources of the envelopes (output x velocity, output x wheel): each follows its own
// envelope, tick by tick, while the envelopes move apart, land and hold.

#include <gtest/gtest.h>

#include "engine/modulation/ModFields.h"
#include "engine/modulation/ModulationFixture.h"

namespace modtest {
namespace {

class EnvelopeProductsTest : public ModulationTest {};

TEST_F(EnvelopeProductsTest, EachProductFollowsItsOwnEnvelope) {
    CEngineZOMA& z = makeEngine();
    sPart& pt = z.p[0];
    // Four multi-segment envelopes on the shared timing toward different levels, with different
    // curvatures; envelope 4 on a faster timing of its own that lands and holds early.
    pt.cENV_SEGMENTS = 2;
    pt.cENV_END = -1.0f;
    pt.cENV_LOOP = 0.0f;
    pt.cENV_TIME[0] = 0.0f;
    pt.cENV_TIME[1] = 0.3f;
    zoma::mod::EnvelopeArray* levels[] = {&pt.cENV1_LEVEL, &pt.cENV2_LEVEL, &pt.cENV3_LEVEL, &pt.cENV4_LEVEL};
    zoma::mod::EnvelopeArray* slopes[] = {&pt.cENV1_SLOPE, &pt.cENV2_SLOPE, &pt.cENV3_SLOPE, &pt.cENV4_SLOPE};
    const float ends[] = {1.0f, 0.6f, 0.3f, 0.8f};
    const float curvatures[] = {0.0f, 0.5f, -0.5f, 0.2f};
    for (int n = 0; n < 4; ++n) {
        (*levels[n])[0] = 0.0f;
        (*levels[n])[1] = ends[n];
        (*slopes[n])[1] = curvatures[n];
    }
    pt.cENV4_FREE = 1;
    pt.cENV4_SEGMENTS = 2;
    pt.cENV4_END = -1.0f;
    pt.cENV4_TIME[0] = 0.0f;
    pt.cENV4_TIME[1] = 0.05f;
    // The ADSRs at different speeds.
    pt.cADSR1_ATK = 0.1f;
    pt.cADSR2_ATK = 0.3f;
    pt.cADSR3_ATK = 0.5f;
    pt.cADSR4_ATK = 0.7f;

    z.noteChannelOn(0, 0, 0, 60, 90, false);
    sVoiceI& v = z.vi[0];
    v.cMODWHEEL = 0.37f;
    const float velocity = v.cKB_VELOCITY_I;
    ASSERT_GT(velocity, 0.0f);

    using Field = float sVoiceI::*;
    struct Products {
        Field out, byVelocity, byWheel;
    };
    const Products products[] = {
        {&sVoiceI::cADSR1_I, &sVoiceI::cEG1_VELO, &sVoiceI::cEG1_MW},
        {&sVoiceI::cADSR2_I, &sVoiceI::cEG2_VELO, &sVoiceI::cEG2_MW},
        {&sVoiceI::cADSR3_I, &sVoiceI::cEG3_VELO, &sVoiceI::cEG3_MW},
        {&sVoiceI::cADSR4_I, &sVoiceI::cEG4_VELO, &sVoiceI::cEG4_MW},
        {&sVoiceI::cEG1_V_I, &sVoiceI::cEG1VV_I, &sVoiceI::cMEG1MW_I},
        {&sVoiceI::cEG2_V_I, &sVoiceI::cEG2VV_I, &sVoiceI::cMEG2MW_I},
        {&sVoiceI::cEG3_V_I, &sVoiceI::cEG3VV_I, &sVoiceI::cMEG3MW_I},
        {&sVoiceI::cEG4_V_I, &sVoiceI::cEG4VV_I, &sVoiceI::cMEG4MW_I},
    };
    bool apart = false;
    for (int t = 0; t < static_cast<int>(0.4 * MODRATE); ++t) {
        // The products are taken in the step that runs the envelopes and the curves; the segment
        // logic after it moves the outputs only on the next tick's products.
        z._GlobalLFO();
        z._Modulation2CPP();
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(testing::Message() << "tick " << t << " source " << k);
            EXPECT_FLOAT_EQ(v.*products[k].byVelocity, v.*products[k].out * velocity);
            EXPECT_FLOAT_EQ(v.*products[k].byWheel, v.*products[k].out * 0.37f);
        }
        z._ModulationMEGPass();
        // The check means something only while the envelopes differ.
        apart |= v.cEG1_V_I != v.cEG2_V_I && v.cEG2_V_I != v.cEG3_V_I && v.cEG3_V_I != v.cEG4_V_I &&
                 v.cADSR1_I != v.cADSR2_I && v.cADSR3_I != v.cADSR4_I;
    }
    EXPECT_TRUE(apart);
    // The multi-segment envelopes landed on their own levels.
    for (int n = 0; n < 4; ++n)
        EXPECT_FLOAT_EQ(v.*zoma::mod::kMegVoice[n].out, ends[n]) << "envelope " << n + 1;
}

} // namespace
} // namespace modtest
