// TOLLA played through the voice engine: a key with the key trigger as the strum source and the
// key as the pitch source strikes the resonator, which rings at the key's pitch at every rate.

#include <cmath>

#include "../ModelsFixture.h"
#include "TollaVoiceRig.h"
#include "core/params/VoiceIds.h"

using namespace modeltest;
using namespace zoma::params;

namespace {

class TollaThroughTheEngine : public ModelsTest, public ::testing::WithParamInterface<float> {};

} // namespace

TEST_P(TollaThroughTheEngine, Key69OnTheInharmonicStringIsA440) {
    const float rate = GetParam();
    zoma::setSampleRate(rate);
    z().updateSamplerate();
    renderBlocks(1);
    route({kSelTolla});
    engine->setValue(kTollaEngine, 2.0f);          // inharmonic string
    engine->setValue(kTollaStructure, 0.25f);      // no dispersion
    engine->setValue(kTollaTriggerSource, 100.0f); // strummed by the key's trigger
    engine->setValue(kTollaPitchSource, 1.0f);     // at the key's pitch
    renderBlocks(8);
    engine->noteOn(0, 69, 110);
    const std::vector<float> both = renderOutput(static_cast<int>(0.6 * rate / zoma::kBlockSize));
    std::vector<float> left;
    for (std::size_t i = 0; i < both.size(); i += 2) left.push_back(both[i]);
    ASSERT_GT(tollatest::rms(left), 1e-4) << "the key strikes the string";
    const std::vector<float> tail(left.begin() + static_cast<std::ptrdiff_t>(left.size() / 3), left.end());
    const double f = tollatest::fundamentalOf(tail, rate);
    EXPECT_NEAR(tollatest::cents(f, 440.0), 0.0, 5.0) << f << " Hz at " << rate;
}

INSTANTIATE_TEST_SUITE_P(Rates, TollaThroughTheEngine, ::testing::Values(44100.0f, 48000.0f));
