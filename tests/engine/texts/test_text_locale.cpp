// Value texts never depend on the process locale: under a locale whose decimal separator is a
// comma they are the same texts as under "C".

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/params/VoiceIds.h"
#include "engine/EngineFixture.h"
#include "engine/params/Registry.h"
#include "support/CommaLocale.h"

using namespace zoma::params;

namespace {

class CommaLocaleTest : public EngineTest {
protected:
    // The text of every id of every row at a few values, under the current locale, from a new
    // instrument whose matrix slots have sources (so their amounts show the laws' own texts).
    std::vector<std::string> allTexts() {
        engine = std::make_unique<CEngine>();
        engine->m_ZOMA.newInstrument();
        for (int slot = 0; slot < kMatrixSlotCount; ++slot) engine->setValue(kMatrixSource + slot, 9.0f);
        std::vector<std::string> texts;
        for (const ParamRow& row : voiceEngineTable()) {
            for (int k = 0; k < row.count; ++k) {
                for (float v : {row.lo, row.def, 0.37f * row.lo + 0.63f * row.hi, row.hi}) {
                    engine->setValue(row.id + k, v);
                    texts.push_back(std::to_string(row.id + k) + ": " + engine->getValueText(row.id + k));
                }
            }
        }
        return texts;
    }
};

TEST_F(CommaLocaleTest, TextsAreTheSameAsUnderC) {
    const std::vector<std::string> plain = allTexts();

    zomatest::CommaLocale locale;
    ASSERT_TRUE(locale.active()) << zomatest::CommaLocale::kMissing;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 2.56);
    ASSERT_STREQ(probe, "2,56") << "the locale in force prints a decimal comma";
    const std::vector<std::string> comma = allTexts();

    ASSERT_EQ(plain.size(), comma.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(comma[i], plain[i]);
}

TEST_F(CommaLocaleTest, WorkedTextsKeepTheirPoint) {
    engine->m_ZOMA.newInstrument();
    zomatest::CommaLocale locale;
    ASSERT_TRUE(locale.active()) << zomatest::CommaLocale::kMissing;
    engine->setValue(kFilter1Cutoff, 0.7f);
    EXPECT_STREQ(engine->getValueText(kFilter1Cutoff), " 2.56 kHz");
    engine->setValue(kAdsr1Decay, 0.6f);
    EXPECT_STREQ(engine->getValueText(kAdsr1Decay), "0.758 s");
    engine->setValue(kLfo1Rate, 0.5f);
    EXPECT_STREQ(engine->getValueText(kLfo1Rate), " 2.69 Hz");
    engine->setValue(kOsc1Fine, 0.55f);
    EXPECT_STREQ(engine->getValueText(kOsc1Fine), "+7.00 cnt");
    engine->setValue(kOsc1Coarse, 0.5f);
    EXPECT_STREQ(engine->getValueText(kOsc1Coarse), "+0.0 C 2");
}

} // namespace
