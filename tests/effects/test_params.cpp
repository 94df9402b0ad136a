// The effect chain's parameter rows: the texts and labels every id shows, the rows themselves,
// what setValue and setDefault make of a value, and hostile values through every id.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "FxTestUtil.h"
#include "support/CommaLocale.h"

using namespace fxtest;
using zoma::params::ParamRow;

namespace {

// ---- Texts and labels: one table for every unit and the master.

struct TextCase {
    int id;
    float value;       // set through the chain first
    const char* text;  // expected value text
    const char* label; // expected label
};

const TextCase kTextCases[] = {
    // Master: levels in dB to 0.1 (no minus sign at 0 dB), the mix in percent, no text for on/off.
    {kFxInput, 1.0f, " 0.0dB", "Input"},
    {kFxInput, 0.5f, "-45.0dB", "Input"},
    {kFxLevel, 0.8333333f, " 0.0dB", "Level"},
    {kFxLevel, 1.0f, "12.0dB", "Level"},
    {kFxLevel, 0.0f, "-60.0dB", "Level"},
    {kFxMix, 0.25f, " 25%", "FX"},
    {kFxOn, 1.0f, "", "undef"},
    // An id that no unit answers has neither.
    {fxId(30, 1), 1.0f, "", ""},

    // Chorus: the depth shows its factor, feedback its signed percentage.
    {kFxChorusOn, 1.0f, "", ""},
    {kFxChorusMix, 0.5f, "0.50 ", "Dry/Wet"},
    {kFxChorusDepth, 0.5f, "0.12  %", "Depth"},
    {kFxChorusFeedback, 0.5f, "0.00  %", "Feedback"},
    {kFxChorusFeedback, 1.0f, "99.00 %", "Feedback"},
    {kFxChorusFeedback, 0.0f, "-99.00 %", "Feedback"},
    {kFxChorusRate, 0.0f, "0.05  Hz", "Rate"},
    {kFxChorusRate, 1.0f, "12.80 Hz", "Rate"},
    {kFxChorusSpread, 0.3f, "30.00 %", "Spread"},
    {kFxChorus4x, 1.0f, "4x", "4x"},

    // Phaser: percentages of the setting (Feedback too, although 0.95 of it is applied).
    {kFxPhaserFeedback, 1.0f, "  100 %", "Feedback"},
    {kFxPhaserRate, 0.5f, " 0.80 Hz", "Rate"},
    {kFxPhaserMidi, 1.0f, "", ""},

    // Flanger.
    {kFxFlangerMix, 0.5f, "50    %", "Dry/Wet"},
    {kFxFlangerDepth, 0.5f, "1.75  ms", "Depth"},
    {kFxFlangerFeedback, 0.0f, "-99   %", "Feedback"},
    {kFxFlangerFeedback, 0.5f, "0     %", "Feedback"},
    {kFxFlangerDelay, 0.0f, "0.10  ms", "Delay"},
    {kFxFlangerDelay, 1.0f, "3.00  ms", "Delay"},
    {kFxFlangerRate, 0.0f, "0.05  Hz", "Rate"},
    {kFxFlangerRate, 1.0f, "12.80 Hz", "Rate"},

    // Distortion: the type by name, the cutoff in Hz or kHz.
    {kFxDistortionType, 2.0f, "Tape", ""},
    {kFxDistortionCutoff, 0.5f, "640 Hz", "Cutoff"},
    {kFxDistortionCutoff, 1.0f, "10.2 k", "Cutoff"},

    // Equalizer: gains in 0.5 dB steps, frequencies and Q as applied, the switch as on/off.
    {kFxEqLowGain, 0.25f, "-10.0 dB", "Lo Gain"},
    {kFxEqLowGain, 0.5f, " 0.0 dB", "Lo Gain"},
    {kFxEqLowGain, 1.0f, "20.0 dB", "Lo Gain"},
    {kFxEqLowGain, 0.004f, "-19.5 dB", "Lo Gain"},
    {kFxEqLowFreq, 0.5f, "  141 Hz", "Lo Freq"},
    {kFxEqHighFreq, 0.5f, " 2000 Hz", "Hi Freq"},
    {kFxEqMidFreq, 0.5f, "  894 Hz", "Mid Freq"},
    {kFxEqMidQ, 0.5f, " 1.00", "Mid Q"},
    {kFxEqOn, 1.0f, "on", ""},
    {kFxEqOn, 0.0f, "off", ""},

    // Tape delay (free times; the chain's delay is not synced by default).
    {kFxDelayOn, 1.0f, "", ""},
    {kFxDelayCross, 0.0f, "Stereo", "Cross"},
    {kFxDelayMix, 0.5f, "50   %", "Dry/Wet"},
    {kFxDelayTimeL, 0.5f, "2950 ms", "Delay L"},
    {kFxDelayFeedback, 0.5f, "0.50 ", "Feedback"},
    {kFxDelayCutoff, 0.5f, "2832  Hz", "Cutoff"},
    {kFxDelaySync, 1.0f, "", "Sync"},
    {kFxDelayLink, 1.0f, "", "Link"},

    // Reverb.
    {kFxReverbPreDelay, 1.0f, "180 ms", "Tail delay"},
    {kFxReverbSize, 1.0f, "  100 %", "Room size"},
    {kFxReverbDiffusion, 0.25f, "   50 %", "Diffusion"},
    {kFxReverbAbsorption, 0.3f, "   30 %", "Absorption"},
    {kFxReverbMix, 0.5f, "   25 %", "Dry/Wet"},
    {kFxReverbCutoff, 0.5f, "640 Hz", "Tail cutoff"},
    {kFxReverbCutoff, 1.0f, "10.2 k", "Tail cutoff"},
    {kFxReverbTone, 0.5f, "0.500", "Tail tone"},
    {kFxReverbModulation, 0.1f, "   10 %", "Modulation"},
    {kFxReverbTime, 0.3f, " 1.46 s", "Reverb time"},
    {kFxReverbLock, 1.0f, "", "Lock"},
};

class EffectTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(EffectTexts, ShowTheValueInTheUnitsFormat) {
    const TextCase& c = GetParam();
    auto chain = makeChain();
    chain->setValue(c.id, c.value);
    EXPECT_STREQ(chain->getValueText(c.id), c.text);
    // The caller's buffer gets the same text.
    char text[64];
    std::memset(text, 'x', sizeof text);
    chain->getValueText(c.id, text, sizeof text);
    EXPECT_STREQ(text, c.text);
    EXPECT_STREQ(chain->getLabelText(c.id), c.label);
}

std::string caseName(const ::testing::TestParamInfo<TextCase>& info) {
    const ParamRow* row = chainRow(info.param.id);
    const std::string name = row != nullptr ? std::string(row->name).substr(3) : "NoRow";
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Chain, EffectTexts, ::testing::ValuesIn(kTextCases), caseName);

TEST(EffectTexts, AShortBufferGetsATerminatedBeginning) {
    auto chain = makeChain();
    chain->setValue(kFxEqLowGain, 0.25f); // "-10.0 dB"
    char text[5];
    std::memset(text, 'x', sizeof text);
    chain->getValueText(kFxEqLowGain, text, sizeof text);
    EXPECT_STREQ(text, "-10.");
    chain->getValueText(kFxEqLowGain, nullptr, 8); // nothing to write into: nothing happens
    char untouched = 'x';
    chain->getValueText(kFxEqLowGain, &untouched, 0);
    EXPECT_EQ(untouched, 'x');
}

// ---- Texts under a process locale with a decimal comma.

TEST(EffectTexts, DoNotDependOnTheProcessLocale) {
    auto chain = makeChain();
    std::vector<std::string> plain;
    for (const TextCase& c : kTextCases) {
        chain->setValue(c.id, c.value);
        plain.emplace_back(chain->getValueText(c.id));
    }
    std::vector<std::string> local;
    {
        zomatest::CommaLocale comma;
        ASSERT_TRUE(comma.active()) << zomatest::CommaLocale::kMissing;
        char text[64];
        chain = makeChain(); // the same steps from the same start
        for (const TextCase& c : kTextCases) {
            chain->setValue(c.id, c.value);
            chain->getValueText(c.id, text, sizeof text);
            local.emplace_back(text);
        }
    }
    ASSERT_EQ(local.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(local[i], plain[i]) << chainRow(kTextCases[i].id)->name << " at " << kTextCases[i].value;
}

// ---- The rows.

TEST(EffectRows, EveryRowIsWellFormed) {
    const zoma::params::ParamTable table = zoma::params::effectChainTable();
    ASSERT_FALSE(table.empty());
    std::set<std::string> names;
    auto chain = makeChain();
    char text[256];
    for (const ParamRow& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zoma::paramOwner(row.id), zoma::kOwnerEffectChain);
        EXPECT_EQ(std::string(row.name).rfind("kFx", 0), 0u) << "the name of its constant";
        EXPECT_TRUE(names.insert(row.name).second) << "names are unique";
        ASSERT_NE(row.label, nullptr);
        EXPECT_LT(std::strlen(row.label), 64u);
        EXPECT_LE(row.lo, row.hi);
        EXPECT_TRUE(row.def >= row.lo && row.def <= row.hi) << "the default lies in the range";
        EXPECT_NE(row.flags & zoma::params::kReturnsOne, 0) << "the chain answers 1 for every id it takes";
        if (row.isSelection()) {
            EXPECT_GT(row.items, 0);
            EXPECT_EQ(row.items, static_cast<int>(row.hi - row.lo) + 1) << "a selection counts its items";
            EXPECT_EQ(row.lo, std::floor(row.lo));
            EXPECT_EQ(row.hi, std::floor(row.hi));
        } else {
            EXPECT_EQ(row.items, 0);
        }
        for (int k = 0; k < row.count; ++k) {
            EXPECT_EQ(zoma::params::findRow(table, row.id + k), &row);
            for (float v : {row.lo, row.def, row.hi}) {
                chain->setValue(row.id + k, v);
                chain->getValueText(row.id + k, text, sizeof text);
                EXPECT_LT(std::strlen(text), 64u) << "the text at " << v << " fits 64 bytes: " << text;
            }
        }
    }
}

TEST(EffectRows, TheChainAnswersExactlyTheIdsThatHaveRows) {
    for (uint32_t unit = 0; unit < 64; ++unit) {
        auto chain = makeChain();
        for (uint32_t index = 0; index < 40; ++index) {
            const int id = fxId(unit, index);
            const bool hasRow = chainRow(id) != nullptr;
            EXPECT_EQ(chain->setValue(id, 0.5f) != 0, hasRow) << "unit " << unit << " index " << index;
        }
    }
}

TEST(EffectRows, UnitsFindTheirOwnRows) {
    auto chain = makeChain();
    CIEffectUnit* units[] = {&chain->m_Delay,      &chain->m_Chorus,  &chain->m_Phaser, &chain->m_EQ,
                             &chain->m_Distortion, &chain->m_Reflect, &chain->m_Flanger};
    const int counts[] = {9, 8, 8, 8, 6, 12, 8};
    for (int u = 0; u < 7; ++u) {
        EXPECT_EQ(units[u]->rowCount(), counts[u]) << units[u]->layout().tag;
        for (int i = 0; i < units[u]->rowCount(); ++i)
            EXPECT_EQ(units[u]->rowOf(i), chainRow(fxId(units[u]->layout().unit, i)));
        EXPECT_EQ(units[u]->rowOf(counts[u]), nullptr);
    }
}

TEST(EffectRows, SetDefaultGivesTheRowsDefaultExceptWhereAUnitKeepsItsValue) {
    // setDefault leaves these as they are: switches a unit keeps through a reset of its knobs,
    // flags with no default, and the slot order.
    const std::set<int> kept = {kFxChorus4x,        kFxPhaserMidi, kFxPhaserReserved, kFxFlangerMidi,
                                kFxFlangerReserved, kFxDelayOn,    kFxDelaySync,      kFxDelayLink,
                                kFxReverbOn,        kFxReverbLock};
    for (const ParamRow& row : zoma::params::effectChainTable()) {
        if (zoma::paramObject(row.id) == kUnitSlots) continue;
        SCOPED_TRACE(row.name);
        auto chain = makeChain();
        const float other = row.def != row.hi ? row.hi : row.lo;
        chain->setValue(row.id, other);
        const float before = chain->getValue(row.id);
        chain->setDefault(row.id);
        auto reference = makeChain();
        reference->setValue(row.id, row.def);
        EXPECT_EQ(chain->getValue(row.id), kept.count(row.id) ? before : reference->getValue(row.id));
    }
    // A few defaults by name.
    auto chain = makeChain();
    for (auto [id, v] : {std::pair{kFxPhaserDepth, 0.98f},
                         {kFxChorusDelay, 0.2f},
                         {kFxDistortionLevel, 1.0f},
                         {kFxReverbTime, 0.3f},
                         {kFxLevel, 0.8333333f}}) {
        chain->setValue(id, 0.0f);
        chain->setDefault(id);
        EXPECT_FLOAT_EQ(chain->getValue(id), v) << chainRow(id)->name;
    }
    // The slot order has no default.
    chain->setFXinSlot(3, 6);
    chain->setDefault(kFxSlotOrder + 3);
    EXPECT_EQ(chain->m_FX[6], 3u);
}

// ---- Hostile values.

const float kHostile[] = {3e38f,          -3e38f, 2147483648.0f,
                          -2147483648.0f, 1e10f,  std::numeric_limits<float>::quiet_NaN()};

TEST(EffectRows, ValuesAreBoundedByTheirRows) {
    // Whatever comes in acts exactly as its row's bounded value: the default for a non-number,
    // else the nearest end of the range (whole items for a selection). Both chains store the
    // same item afterwards.
    for (const ParamRow& row : zoma::params::effectChainTable()) {
        for (int k = 0; k < row.count; ++k) {
            const int id = row.id + k;
            for (float x : kHostile) {
                const float expected = std::isnan(x) ? row.def : (x > row.hi ? row.hi : row.lo);
                auto hostile = makeChain();
                auto plain = makeChain();
                EXPECT_EQ(hostile->setValue(id, x), plain->setValue(id, expected));
                EXPECT_EQ(saveToBytes(*hostile), saveToBytes(*plain)) << row.name << " at " << x;
                const float back = hostile->getValue(id);
                EXPECT_TRUE(back >= row.lo && back <= row.hi) << row.name << " reads back " << back;
            }
        }
    }
    // A type between items is taken as the item below it.
    auto chain = makeChain();
    chain->setValue(kFxDistortionType, 2.7f);
    EXPECT_EQ(chain->getValue(kFxDistortionType), 2.0f);
}

TEST(EffectRows, HostileValuesThroughEveryIdKeepTextsAndTheRenderFinite) {
    for (float x : kHostile) {
        auto chain = makeChain();
        char text[256];
        for (const ParamRow& row : zoma::params::effectChainTable()) {
            for (int k = 0; k < row.count; ++k) {
                const int id = row.id + k;
                chain->setValue(id, x);
                EXPECT_TRUE(std::isfinite(chain->getValue(id))) << row.name << " at " << x;
                chain->getValueText(id, text, sizeof text);
                EXPECT_LT(std::strlen(text), 64u) << row.name << " at " << x << ": " << text;
                ASSERT_NE(chain->getLabelText(id), nullptr);
            }
        }
        // Every unit on, in whatever settings the values left: loud noise stays finite.
        for (int id : kUnitOnIds) chain->setValue(id, 1.0f);
        chain->setValue(kFxOn, 1.0f);
        Stereo s = noise(44100, 4.0f);
        runChain(*chain, s);
        EXPECT_TRUE(allFinite(s)) << "after every id at " << x;
    }
}

} // namespace
