// Value texts never depend on the process locale: under a locale whose decimal separator is a
// comma they are the same texts as under "C". The locale is one the machine has; when it has
// none with a comma, one is compiled from the system's locale sources into a folder of the tests.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/params/VoiceIds.h"
#include "engine/EngineFixture.h"
#include "engine/params/Registry.h"

using namespace zoma::params;

namespace {

// Whether the global numeric locale `name` prints a decimal comma.
bool commaLocale(const char* name) {
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    bool comma = false;
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        comma = std::string(text) == "0,5";
    }
    std::setlocale(LC_NUMERIC, previous.c_str());
    return comma;
}

class CommaLocaleTest : public EngineTest {
protected:
    static void SetUpTestSuite() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "it_IT.UTF-8",
                                 "es_ES.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8", "de_DE", "fr_FR"}) {
            if (commaLocale(name)) {
                s_name = name;
                return;
            }
        }
        // None installed: compile de_DE from the locale sources into a folder of our own, kept for
        // later runs, and let the C library look there (LOCPATH). Built aside and renamed into
        // place, so tests running at the same time never see half a locale.
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zoma-texts-locales";
        const std::filesystem::path made = dir / "de_DE.UTF-8";
        std::error_code error;
        if (!std::filesystem::exists(made / "LC_NUMERIC")) {
            std::filesystem::create_directories(dir, error);
            const std::filesystem::path aside = dir / ("building-" + std::to_string(getpid()));
            const std::string command =
                "localedef -i de_DE -f UTF-8 '" + aside.string() + "' > /dev/null 2>&1";
            if (std::system(command.c_str()) == 0) std::filesystem::rename(aside, made, error);
            std::filesystem::remove_all(aside, error);
        }
        setenv("LOCPATH", dir.c_str(), 1);
        if (commaLocale("de_DE.UTF-8")) {
            s_name = "de_DE.UTF-8";
            return;
        }
        unsetenv("LOCPATH");
    }

    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_FALSE(s_name.empty()) << "no locale with a decimal comma can be made (localedef and the locales package are needed)";
        m_previous = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override {
        if (!m_previous.empty()) std::setlocale(LC_ALL, m_previous.c_str());
        EngineTest::TearDown();
    }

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

    static inline std::string s_name;
    std::string m_previous;
};

TEST_F(CommaLocaleTest, TextsAreTheSameAsUnderC) {
    std::setlocale(LC_ALL, "C");
    const std::vector<std::string> plain = allTexts();

    ASSERT_NE(std::setlocale(LC_ALL, s_name.c_str()), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 2.56);
    ASSERT_STREQ(probe, "2,56") << "the locale in force prints a decimal comma";
    const std::vector<std::string> comma = allTexts();

    ASSERT_EQ(plain.size(), comma.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(comma[i], plain[i]);
}

TEST_F(CommaLocaleTest, WorkedTextsKeepTheirPoint) {
    engine->m_ZOMA.newInstrument();
    ASSERT_NE(std::setlocale(LC_ALL, s_name.c_str()), nullptr);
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
