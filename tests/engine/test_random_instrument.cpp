// The random instrument: a new sound assembled from five instruments of the library in the other
// bank, and the layered variant that loads two random layers.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "core/CUFile.h"
#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"
#include "engine/library/LibraryTestSupport.h"
#include "engine/library/RandomInstrument.h"
#include "platform/Files.h"
#include "platform/Random.h"

using namespace librarytest;
using namespace zoma::params;
namespace lib = zoma::library;

namespace {

// One more than the sixteen instruments that randomizePreset still refuses, so the tests that need
// a successful roll get by with the smallest library that allows one.
constexpr int kInstruments = 17;

// The library: kInstruments instruments that differ in oscillators, mixer, filters and formant
// filter; every third has a silent formant filter.
void makeLibrary(CEngine& e, int count = kInstruments) {
    CEngineZOMA& z = e.m_ZOMA;
    z.newInstrument();
    for (int k = 0; k < count; ++k) {
        // Runs from 0 to just below 1, which gives every source its own cutoff and tuning. With 17
        // sources the last has x = 16/17 = 0.941 and a cutoff of 0.2 + 0.7 * 0.941 = 0.859.
        const float x = static_cast<float>(k) / static_cast<float>(count);
        z.setValue(kOsc1Coarse, 0.3f + 0.4f * x);
        z.setValue(kOsc2Wave, static_cast<float>(k % 5));
        z.setValue(kMix1Level, k % 4 == 0 ? 0.0f : 0.3f + 0.5f * x);
        z.setValue(kFilter1Cutoff, 0.2f + 0.7f * x);
        z.setValue(kLfo2Rate, x);
        for (int id = kFormant1Freq; id <= kFormantDepth; ++id)
            z.setValue(id, k % 3 == 0 ? 0.0f : 0.2f + 0.5f * x);
        char name[32];
        std::snprintf(name, sizeof name, "Source %02d", k);
        // ASSERT macros return from the enclosing function, so this helper has to return void. A
        // failure here ends makeLibrary but not the test that called it.
        ASSERT_TRUE(e.saveInstrument("", name, false));
    }
    // Saving alone is not relied on to update the list: the rescan fills presetsAllURLs. The count
    // then shows that no instrument is missing and that nothing else was in the library.
    e.loadAllPresets();
    ASSERT_EQ(e.presetsAllURLs.size(), static_cast<std::size_t>(count));
}

// What the edited part holds: raw values, envelope breakpoints and the redrawn tables.
std::vector<float> snapshot(CEngine& e) {
    CEngineZOMA& z = e.m_ZOMA;
    const int part = z.editedPart();
    const sPart& pt = z.p[part];
    std::vector<float> out(z.iparam[part], z.iparam[part] + CIModule::kParamCount);
    for (const float* table : {pt.cAFSPARAM_A, pt.cAFSPARAM_B})
        out.insert(out.end(), table, table + zoma::kNumSpectrumValues);
    for (const float* table : {pt.cOSC1_CUSTOM, pt.cOSC2_CUSTOM, pt.cOSC3_CUSTOM, pt.cOSC808_CUSTOM_A,
                               pt.cOSC808_CUSTOM_B, pt.cSHAPE_CUSTOM})
        out.insert(out.end(), table, table + zoma::kNumCustomWaveValues);
    out.insert(out.end(), pt.cENV1_LEVEL, pt.cENV1_LEVEL + zoma::kNumEnvelopePoints);
    // The count is converted to float so that it fits in the same vector as the tables; two
    // snapshots can then be compared with a single ==.
    out.push_back(static_cast<float>(pt.cENV_SEGMENTS));
    return out;
}

// A source as a part of `e` holds it now.
std::unique_ptr<lib::RandomSource> sourceOf(CEngine& e) {
    CEngineZOMA& z = e.m_ZOMA;
    const int part = z.editedPart();
    auto s = std::make_unique<lib::RandomSource>();
    std::copy(z.iparam[part], z.iparam[part] + CIModule::kParamCount, s->iparam);
    // Takes just the sPartValues portion of the part. The copy is independent of the engine, so a
    // test can change a source without touching the part it came from.
    s->values = static_cast<const sPartValues&>(z.p[part]);
    return s;
}

// Plays key 60 for a while and returns the left channel.
std::vector<float> playNote(CEngine& e, int frames) {
    e.noteOn(0, 60, 100);
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    // Renders in blocks of at most 256 frames. 8192 frames make 32 full blocks; a length of 1000
    // would end with a block of 232, which keeps the writes inside the vectors.
    for (int pos = 0; pos < frames; pos += 256) {
        float* out[2] = {left.data() + pos, right.data() + pos};
        e.processBuffer(nullptr, out, std::min(256, frames - pos));
    }
    return left;
}

} // namespace

TEST_F(LibraryTest, ARandomInstrumentFromASeededGeneratorIsTheSameTwice) {
    makeLibrary(*engine);
    auto build = [&](uint64_t seed) {
        // A new engine for every build, so that bank, voices and generator start from the same
        // state. Rolling again on a used engine would start in bank 2 and fail the check for bank
        // 0 below.
        engine = std::make_unique<CEngine>();
        // Has to be cleared before the scan, so that the list is built from the saved library
        // without a factory folder.
        engine->factoryContentFolder.clear();
        engine->loadAllPresets();
        engine->libraryRandomSeed = seed;
        EXPECT_EQ(engine->m_ZOMA.rrprog, 0);
        EXPECT_TRUE(engine->randomizePreset());
        // Built in the other bank, with timbre A edited.
        EXPECT_EQ(engine->m_ZOMA.rrprog, 2);
        EXPECT_EQ(engine->m_ZOMA.editedPart(), 2);
        return std::make_pair(snapshot(*engine), playNote(*engine, 8192));
    };
    const auto first = build(2024);
    const auto again = build(2024);
    const auto other = build(2025);
    EXPECT_EQ(first.first, again.first);
    EXPECT_EQ(first.second, again.second); // the same samples, bit for bit
    EXPECT_NE(first.first, other.first);
    float peak = 0.0f;
    for (float x : first.second) {
        // Checked sample by sample because the peak would not show a NaN: std::max(peak, NaN)
        // compares false and returns the old peak.
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 1e-3f); // the compared samples are sound, not silence
}

// Sixteen instruments are one too few. The refusal must also leave no trace: the bank stays 0 and
// the edited part keeps its parameters, tables and envelope values.
TEST_F(LibraryTest, TheDiceNeedsMoreThanSixteenInstruments) {
    makeLibrary(*engine, kInstruments - 1);
    const std::vector<float> before = snapshot(*engine);
    EXPECT_FALSE(engine->randomizePreset());
    EXPECT_EQ(engine->m_ZOMA.rrprog, 0);
    EXPECT_EQ(snapshot(*engine), before);
}

TEST_F(LibraryTest, ARandomInstrumentResetsWhatItDoesNotSet) {
    makeLibrary(*engine);
    CEngineZOMA& z = engine->m_ZOMA;
    // The defaults are read from a freshly reset chain instead of being written out as numbers, so
    // the test still holds when a default changes.
    z.m_Effects[2].restoreDefault();
    const float mixDefault = z.m_Effects[2].getValue(zoma::fx::kFxDelayMix);
    const float chorusDefault = z.m_Effects[2].getValue(zoma::fx::kFxChorusDepth);
    // Bank 2 holds an effect chain from some earlier sound; no instrument's synthesis chunk has one.
    z.m_Effects[2].setValue(zoma::fx::kFxDelayMix, 0.77f);
    z.m_Effects[2].setValue(zoma::fx::kFxChorusDepth, 0.11f);
    // If 0.77 happened to be the default mix, the comparison after the roll would pass even with
    // the old chain left in place.
    ASSERT_NE(z.m_Effects[2].getValue(zoma::fx::kFxDelayMix), mixDefault);

    ASSERT_TRUE(engine->randomizePreset());
    ASSERT_EQ(z.editedPart(), 2);
    EXPECT_FLOAT_EQ(z.m_Effects[2].getValue(zoma::fx::kFxDelayMix), mixDefault);
    EXPECT_FLOAT_EQ(z.m_Effects[2].getValue(zoma::fx::kFxChorusDepth), chorusDefault);
}

TEST_F(LibraryTest, ASplitKeepsItsOtherLayerInTheNewBank) {
    makeLibrary(*engine);
    CEngineZOMA& z = engine->m_ZOMA;
    z.timbralMode = 2;
    // Selecting timbre 1 directs the next two setValue calls to the second layer. The selection
    // must return to 0 before the roll, because the timbre being edited is the one that gets
    // replaced.
    z.currentTimbre = 1;
    // Neither value occurs in the library, so a match cannot come from a drawn source. The lowest
    // library cutoff is 0.2, and 0.456 falls between the coarse tunings of source 6 (0.441) and
    // source 7 (0.465).
    z.setValue(kFilter1Cutoff, 0.123f);
    z.setValue(kOsc1Coarse, 0.456f);
    z.currentTimbre = 0;
    ASSERT_TRUE(engine->randomizePreset());
    ASSERT_EQ(z.rrprog, 2);
    // Timbre B of the new bank is the one that sounded, not what bank 2 held before.
    EXPECT_FLOAT_EQ(z.iparam[3][kFilter1Cutoff], 0.123f);
    EXPECT_FLOAT_EQ(z.iparam[3][kOsc1Coarse], 0.456f);
}

TEST_F(LibraryTest, LayeredModeLoadsTwoDrawnLayersWhenTheFactoryFolderIsEmpty) {
    makeLibrary(*engine);
    // The precondition of the whole test: with no factory folders to draw from, both layers have
    // to come from the complete list in presetsAllURLs.
    ASSERT_TRUE(engine->presetsFolderURLs.empty());
    engine->m_ZOMA.timbralMode = 1;
    std::set<std::string> names;
    // The stem drops the folder and the extension, which leaves the plain form that presetName and
    // presetNameB hold.
    for (const std::string& url : engine->presetsAllURLs) names.insert(fs::path(url).stem().string());
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        engine->libraryRandomSeed = seed;
        // Read anew on each pass, since every roll moves on by one bank: 0 to 2, then (2 + 2) % 4
        // = 0 again. The two names may be equal; the test asks just that both exist in the
        // library.
        const int bank = engine->m_ZOMA.rrprog;
        ASSERT_TRUE(engine->randomizePreset());
        EXPECT_EQ(engine->m_ZOMA.rrprog, (bank + 2) % 4);
        EXPECT_TRUE(names.count(engine->presetName)) << engine->presetName;
        EXPECT_TRUE(names.count(engine->presetNameB)) << engine->presetNameB;
    }
}

TEST_F(LibraryTest, StreamsThatAreNoInstrumentsChangeNothing) {
    makeLibrary(*engine);
    std::vector<std::vector<uint8_t>> files;
    for (int k = 0; k < lib::kRandomSources; ++k) {
        files.emplace_back();
        ASSERT_TRUE(
            zoma::readFile(engine->presetsAllURLs[static_cast<std::size_t>(k)], files.back(), 1u << 24));
    }
    std::vector<uint8_t> notAnInstrument = {'n', 'o', 'p', 'e', 0, 0, 0, 0};
    // The header and record tags are right, but the first layer stops short.
    std::vector<uint8_t> cut(files[0].begin(), files[0].begin() + 200);

    for (std::vector<uint8_t>* bad : {&notAnInstrument, &cut}) {
        const int bank = engine->m_ZOMA.rrprog;
        const std::vector<float> before = snapshot(*engine);
        // Declared inside the loop so that each pass reads its streams from the start. They are
        // handed pointers into the byte vectors, which outlive them.
        CUFile streams[lib::kRandomSources];
        for (int k = 0; k < lib::kRandomSources; ++k) {
            // The bad stream is the fourth, behind three intact ones. An implementation that
            // applied each source while reading it would already have altered the engine by then,
            // and the bank or the snapshot would show it.
            std::vector<uint8_t>& bytes = k == 3 ? *bad : files[static_cast<std::size_t>(k)];
            streams[k].setMemory(bytes.data(), static_cast<unsigned>(bytes.size()));
        }
        // A nonzero result reports the failure. The bank must not have flipped either, because the
        // sound being played would otherwise be swapped for a half-built one.
        EXPECT_NE(engine->randomize(&streams[0], &streams[1], &streams[2], &streams[3], &streams[4]), 0);
        EXPECT_EQ(engine->m_ZOMA.rrprog, bank);
        EXPECT_EQ(snapshot(*engine), before);
    }
}

// ---------------------------------------------------------------- the assembly

class RandomAssemblyTest : public LibraryTest {
protected:
    // Five sources from the default patch, for each test to change.
    void SetUp() override {
        // The base set-up has to run first, since sourceOf reads from the engine.
        LibraryTest::SetUp();
        // Five separate copies, so a value changed in one source shows in the result just where
        // that source was used.
        for (auto& s : sources) s = sourceOf(*engine);
    }
    void assemble(uint64_t seed) {
        // A new generator for each call: the seed and the sources decide the draws, not how many
        // assemblies ran before.
        zoma::Random random(seed);
        lib::RandomSource* pointers[lib::kRandomSources];
        for (int k = 0; k < lib::kRandomSources; ++k)
            pointers[k] = sources[static_cast<std::size_t>(k)].get();
        // The lambda holds a reference to the local generator and the pointers are borrowed from
        // sources. Both remain valid for the length of the call, which is all this helper needs.
        lib::assembleRandomPatch(engine->m_ZOMA, pointers, [&random] { return random.next(); });
    }
    float value(int id) { return engine->m_ZOMA.getValue(id); }
    std::array<std::unique_ptr<lib::RandomSource>, lib::kRandomSources> sources;
};

TEST_F(RandomAssemblyTest, MixerLevelsNearlyOffAreOpenedAndOthersStay) {
    // The limit is exclusive: 0.005 and 0 are opened, while exactly 0.01 stays. An opened first
    // mixer goes to 1.0, an opened second or fourth to 0.75. The levels are set in the third
    // source, which supplies the mixer.
    const float levels[5] = {0.005f, 0.005f, 0.01f, 0.0f, 0.4f};
    for (int i = 0; i < 5; ++i) sources[2]->iparam[kMix1Level + i] = levels[i];
    assemble(1);
    EXPECT_FLOAT_EQ(value(kMix1Level), 1.0f);
    EXPECT_FLOAT_EQ(value(kMix2Level), 0.75f);
    EXPECT_FLOAT_EQ(value(kMix3Level), 0.01f);
    EXPECT_FLOAT_EQ(value(kMix4Level), 0.75f);
    EXPECT_FLOAT_EQ(value(kMix5Level), 0.4f);
}

TEST_F(RandomAssemblyTest, DrawnInputsLieInOneToSeventeenAndNeverFeedAModuleItsOwnOutput) {
    // Pairs a parameter with the input number that would feed the module its own output; 0 means
    // that no number in the range does so.
    struct Input {
        int id, own;
    };
    const Input inputs[] = {{kVocalInput, 0},   {kRmInput1, 6},      {kRmInput2, 6},     {kMix1Input, 7},
                            {kMix4Input, 7},    {kShaperInput, 8},   {kWgInput1, 0},     {kWgInput2, 0},
                            {kFilter1Input, 9}, {kFilter2Input, 13}, {kFormantInput, 12}};
    std::map<int, std::set<int>> seen;
    // With 17 possible inputs, 120 seeds give about seven hits for each if the draws are even,
    // enough for every permitted value to appear. The seeds are fixed, so the outcome is the same
    // on each run.
    for (uint64_t seed = 1; seed <= 120; ++seed) {
        assemble(seed);
        for (const Input& in : inputs) {
            const float v = value(in.id);
            // Parameters are stored as floats, so the test first makes sure that the input is a
            // whole number before converting it.
            ASSERT_EQ(v, std::floor(v)) << in.id;
            const int m = static_cast<int>(v);
            ASSERT_GE(m, 1) << in.id;
            ASSERT_LE(m, lib::kRandomInputs) << in.id;
            ASSERT_NE(m, in.own) << in.id;
            seen[in.id].insert(m);
        }
    }
    // Every other input turns up.
    for (const Input& in : inputs)
        EXPECT_EQ(seen[in.id].size(), static_cast<std::size_t>(in.own > 0 ? 16 : 17)) << in.id;
}

TEST_F(RandomAssemblyTest, RedrawnTablesAreCurvesWithALargestEntryOfOne) {
    assemble(5);
    const sPart& pt = engine->m_ZOMA.p[engine->m_ZOMA.editedPart()];
    auto check = [](const float* t, int n, const char* name) {
        const float top = *std::max_element(t, t + n);
        const float low = *std::min_element(t, t + n);
        EXPECT_EQ(top, 1.0f) << name;
        EXPECT_GE(low, 0.0f) << name;
        EXPECT_LT(low, top) << name; // a curve, not a constant
    };
    check(pt.cAFSPARAM_A, zoma::kNumSpectrumValues, "spectrum A");
    check(pt.cAFSPARAM_B, zoma::kNumSpectrumValues, "spectrum B");
    check(pt.cOSC808_CUSTOM_A, zoma::kNumCustomWaveValues, "spectral custom A");
    check(pt.cOSC808_CUSTOM_B, zoma::kNumCustomWaveValues, "spectral custom B");
    check(pt.cOSC1_CUSTOM, zoma::kNumCustomWaveValues, "oscillator 1");
    check(pt.cOSC2_CUSTOM, zoma::kNumCustomWaveValues, "oscillator 2");
    check(pt.cOSC3_CUSTOM, zoma::kNumCustomWaveValues, "oscillator 3");
    check(pt.cSHAPE_CUSTOM, zoma::kNumCustomWaveValues, "shape");
}

TEST_F(RandomAssemblyTest, EnvelopeCountsAndIndexesAreHeldToSixtyFourPoints) {
    // Out-of-range values as a damaged source could hold them. A count may reach 64 but an index
    // stops at 63, so 1000 becomes 64, -5 becomes 0, and both 4096 and 1e9 become 63.
    sPartValues& v = sources[0]->values;
    v.cENV_SEGMENTS = 1000;
    v.cENV2_SEGMENTS = -5;
    v.cENV3_FIX = 4096;
    v.cENV4_LOOP = 1e9f;
    // A marker in one breakpoint. 0.625 is 5/8 and exact in binary, so it can be compared without
    // tolerance.
    v.cENV1_LEVEL[10] = 0.625f;
    assemble(3);
    const sPart& pt = engine->m_ZOMA.p[engine->m_ZOMA.editedPart()];
    EXPECT_EQ(pt.cENV_SEGMENTS, zoma::kNumEnvelopePoints);
    EXPECT_EQ(pt.cENV2_SEGMENTS, 0);
    EXPECT_EQ(pt.cENV3_FIX, zoma::kNumEnvelopePoints - 1);
    EXPECT_EQ(pt.cENV4_LOOP, static_cast<float>(zoma::kNumEnvelopePoints - 1));
    EXPECT_EQ(pt.cENV1_LEVEL[10], 0.625f); // the breakpoints come from the first source
}

TEST_F(RandomAssemblyTest, TheMatrixAndTheFormantFilterComeFromTheFifthSource) {
    sources[4]->iparam[kMatrixAmount + 3] = 0.8f;
    sources[4]->iparam[kMatrixSource + 3] = 5.0f;
    sources[3]->iparam[kMatrixAmount + 3] = 0.1f; // another source's slot is not taken
    // 0.3 is well above the 0.01 up to which a formant filter counts as silent, so the values must
    // arrive unchanged instead of being replaced by random ones.
    for (int id = kFormant1Freq; id <= kFormantDepth; ++id) sources[4]->iparam[id] = 0.3f;
    assemble(9);
    EXPECT_FLOAT_EQ(value(kMatrixAmount + 3), 0.8f);
    EXPECT_FLOAT_EQ(value(kMatrixSource + 3), 5.0f);
    for (int id = kFormant1Freq; id <= kFormantDepth; ++id) EXPECT_FLOAT_EQ(value(id), 0.3f) << id;
}

TEST(RandomFormant, ASilentFormantFilterGetsARandomOneWithHalfToFullDepth) {
    auto source = std::make_unique<lib::RandomSource>();
    zoma::Random random(11);
    const lib::RandomDraw draw = [&random] { return random.next(); };
    // At most 0.01 everywhere counts as silent.
    for (int id = kFormant1Freq; id <= kFormantDepth; ++id) source->iparam[id] = 0.01f;
    ASSERT_TRUE(lib::conditionalRandomInitFF(*source, draw));
    EXPECT_GE(source->iparam[kFormantDepth], 0.5f);
    EXPECT_LT(source->iparam[kFormantDepth], 1.0f);
    std::set<float> drawn;
    // Leaves out the depth, which has its own range. Nine different values show that each
    // parameter got a draw of its own and not one shared number.
    for (int id = kFormant1Freq; id < kFormantDepth; ++id) drawn.insert(source->iparam[id]);
    EXPECT_EQ(drawn.size(), 9u);

    // One value above 0.01 and the filter stays as it is.
    for (int id = kFormant1Freq; id <= kFormantDepth; ++id) source->iparam[id] = 0.0f;
    // A single level in the middle of the range is enough to keep the filter. The false result
    // goes with an untouched source: the zeros around it stay zero as well.
    source->iparam[kFormant3Level] = 0.02f;
    EXPECT_FALSE(lib::conditionalRandomInitFF(*source, draw));
    EXPECT_EQ(source->iparam[kFormant1Freq], 0.0f);
    EXPECT_EQ(source->iparam[kFormant3Level], 0.02f);
}
