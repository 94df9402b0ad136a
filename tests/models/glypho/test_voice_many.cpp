// A part's voices rendered together (voices of one engine slot side by side where the slot has a
// lane renderer) give every frame that voices rendered one by one give: whichever slots the
// voices sit in, as the engine input moves them between slots, with triggers, and in any order.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/Rates.h"
#include "models/glypho/Bank.h"
#include "models/glypho/detail/WideLoops.h"

namespace {

struct Case {
    const char* name;
    int engine;          // the patch's slot
    float engine_spread; // how far the engine input moves each voice's slot (x 23 slots)
    bool triggered;      // a patched trigger strikes the voices now and then
};

const Case kCases[] = {
    {"every voice in the FM slot", 10, 0.0f, false},
    {"every voice in the FM slot, struck", 10, 0.0f, true},
    {"voices wandering between slots", 10, 0.25f, true},
    {"voices spread over every slot", 0, 1.0f, false},
};

class GlyphoVoicesTogether : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { glypho::detail::UseWideLoops(true); }
};

void inputs(glypho::Modulations& m, const Case& c, int voice, int block) {
    m.note = 36.0f + static_cast<float>((voice * 5 + block / 50) % 48);
    const float wander = static_cast<float>((voice * 7 + block / 30) % 11) / 10.0f;
    m.engine = c.engine_spread * wander;
    m.level = 0.8f;
    m.level_patched = !c.triggered;
    m.trigger_patched = c.triggered;
    m.trigger = (block + 3 * voice) % 40 < 20 ? 1.0f : 0.0f;
    m.timbre = static_cast<float>((block + voice) % 100) / 100.0f;
    m.timbre_patched = voice % 2 == 0;
}

TEST_P(GlyphoVoicesTogether, GiveTheFramesOfVoicesRenderedOneByOne) {
    const Case& c = GetParam();
    zoma::setSampleRate(48000.0f);
    auto alone = std::make_unique<glypho::Bank>();
    auto together = std::make_unique<glypho::Bank>();
    alone->init(48000.0f);
    together->init(48000.0f);
    glypho::Patch patch;
    patch.engine = c.engine;
    patch.harmonics = 0.3f;
    patch.timbre = 0.5f;
    patch.morph = 0.7f;
    patch.timbre_modulation_amount = 0.4f;
    // The part's sounding slots, in the voice engine's order (not sorted).
    const int slots[] = {5, 0, 17, 3, 40, 41, 2, 9, 100, 64, 7, 8, 30, 31, 32, 33, 34, 35, 36, 12, 90};
    const int count = static_cast<int>(sizeof slots / sizeof slots[0]);
    for (int block = 0; block < 400; ++block) {
        for (int k = 0; k < count; ++k) {
            inputs(alone->modulations(slots[k]), c, k, block);
            inputs(together->modulations(slots[k]), c, k, block);
            alone->render(slots[k], patch);
        }
        together->renderMany(slots, count, patch);
        for (int k = 0; k < count; ++k) {
            const auto& a = alone->rows(slots[k]).frames;
            const auto& b = together->rows(slots[k]).frames;
            for (int i = 0; i < zoma::models::kBlockFrames; ++i) {
                ASSERT_EQ(a[i].out, b[i].out) << "block " << block << " slot " << slots[k] << " frame " << i;
                ASSERT_EQ(a[i].aux, b[i].aux) << "block " << block << " slot " << slots[k] << " frame " << i;
            }
        }
    }
    // The voices sounded (so the frames compared were not silence).
    int loud = 0;
    for (int k = 0; k < count; ++k)
        for (const auto& frame : together->rows(slots[k]).frames) loud += frame.out > 300 || frame.out < -300;
    EXPECT_GT(loud, 0);
}

INSTANTIATE_TEST_SUITE_P(Glypho, GlyphoVoicesTogether, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

} // namespace
