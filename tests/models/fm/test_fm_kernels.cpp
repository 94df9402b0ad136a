// The operator loops exist twice, generic and eight samples at a time with AVX2; a render must not
// depend on which one the processor runs, so both are played over every algorithm and compared
// bit for bit.

#include <cstring>

#include "FmFixture.h"
#include "models/fm/CoreKernels.h"

using namespace fmtest;

namespace {

struct Case {
    float core; // the core parameter: 1 "HI RES", 0 "MARK I"
    int feedback;
};

// Four notes of a voice with every operator sounding, moving gains (envelopes and tremolo) and
// pitches (vibrato), held and then released.
std::vector<float> play(int algorithm, const Case& c, bool wide) {
    fm::kernels::useWide(wide);
    Part part;
    Record r;
    r.b[kAlgorithm] = static_cast<uint8_t>(algorithm);
    r.b[kFeedback] = static_cast<uint8_t>(c.feedback);
    for (int k = 1; k <= 6; ++k) {
        r.on(k, 72 + 4 * k);
        uint8_t* o = r.op(k);
        o[kOpCoarse] = static_cast<uint8_t>(k);
        o[kOpDetune] = static_cast<uint8_t>(4 + k);
        o[kOpRates + 1] = 45;
        o[kOpLevels + 1] = 70;
        o[kOpRates + 3] = 60;
        o[kOpAmpModSens] = static_cast<uint8_t>(k & 3);
    }
    r.b[kLfoSpeed] = 60;
    r.b[kLfoAmpDepth] = 50;
    r.b[kLfoPitchDepth] = 20;
    r.b[kPitchModSens] = 5;
    part.engine->setDirectProgramFromData(r.b);
    part.engine->setValue(kFmCore, c.core);
    constexpr int kSlots = 4;
    for (int slot = 0; slot < kSlots; ++slot) part.start(40 + 9 * slot, 60 + 20 * slot, slot);
    std::vector<float> out;
    for (int block = 0; block < 400; ++block) {
        if (block == 250)
            for (int slot = 0; slot < kSlots; ++slot) part.release(slot);
        part.engine->processBlock();
        for (int slot = 0; slot < kSlots; ++slot) {
            part.bank->render(slot, *part.engine);
            const float* row = part.bank->rows(slot).out;
            out.insert(out.end(), row, row + kBlock);
        }
    }
    return out;
}

class FmKernels : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { fm::kernels::useWide(true); }
};

// Whatever loops this processor runs (the AVX2 ones where it has AVX2), they render the generic
// loops' bits; the AVX2 loops are chosen exactly when the processor has AVX2.
TEST_P(FmKernels, TheLoopsThisProcessorRunsRenderTheGenericBits) {
    const bool wide = fm::kernels::wideAvailable();
    EXPECT_EQ(wide, __builtin_cpu_supports("avx2") != 0);
    for (int algorithm = 0; algorithm < 32; ++algorithm) {
        const std::vector<float> chosen = play(algorithm, GetParam(), wide);
        const std::vector<float> generic = play(algorithm, GetParam(), false);
        ASSERT_EQ(chosen.size(), generic.size());
        EXPECT_GT(rms(chosen), 0.001) << "algorithm " << algorithm + 1;
        EXPECT_EQ(std::memcmp(chosen.data(), generic.data(), chosen.size() * sizeof(float)), 0)
            << "algorithm " << algorithm + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(CoresAndFeedback, FmKernels,
                         ::testing::Values(Case{1.0f, 0}, Case{1.0f, 7}, Case{0.0f, 0}, Case{0.0f, 3},
                                           Case{0.0f, 7}));

} // namespace
