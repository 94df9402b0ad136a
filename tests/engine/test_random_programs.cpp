// Random sound programs: random GLYPHO, TOLLA and MISTRA settings, a random program of a library
// cartridge, and FM programs bred from two parents.

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "core/params/VoiceIds.h"
#include "engine/library/LibraryTestSupport.h"
#include "engine/library/RandomFM.h"
#include "models/fm/CEngineDX7.h"
#include "models/fm/Cartridge.h"
#include "models/fm/FmFixture.h"

using namespace librarytest;
using namespace zoma::params;

namespace {

using Record = std::array<uint8_t, fm::kRecordBytes>;

// Programs are counted from 0, so a cartridge of 32 ends at 31. The record starts zeroed, which
// gives any byte the unpacking leaves alone a defined value when whole records are compared.
Record program(const fm::Cartridge& cartridge, int n) {
    Record r{};
    cartridge.unpackProgram(r.data(), n);
    return r;
}

fm::Cartridge defaultCartridge() {
    fm::Cartridge c;
    c.loadDefault();
    return c;
}

// Compares one operator block byte by byte. With exceptCarrierBytes set it skips the output level
// and the fourth envelope level, the two bytes that breeding overwrites in a carrier.
bool sameOperatorBytes(const uint8_t* a, const uint8_t* b, bool exceptCarrierBytes) {
    for (int i = 0; i < fm::kOpBytes; ++i) {
        if (exceptCarrierBytes && (i == fm::kOpOutputLevel || i == fm::kOpLevels + 3)) continue;
        if (a[i] != b[i]) return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- sound-model settings

TEST_F(LibraryTest, RandomSoundModelSettingsAreFractionsThatASeedRepeats) {
    const std::vector<int> ids = {kGlyphoTimbre,    kGlyphoHarmonics, kGlyphoMorph,    kGlyphoDecay,
                                  kGlyphoLpgColour, kTollaDamping,    kTollaStructure, kTollaPosition,
                                  kTollaBrightness, kMistraSize,      kMistraDensity,  kMistraTexture,
                                  kMistraReverb,    kMistraSpread,    kMistraFeedback};
    // Setting the seed before the three calls makes a roll repeatable. All values are read back
    // after the last call, so a setter that disturbed another model's settings in a changing way
    // would show too.
    auto roll = [&](uint64_t seed) {
        engine->libraryRandomSeed = seed;
        engine->setRandomGlypho(0);
        engine->setRandomTolla(0);
        engine->setRandomMistra(0);
        std::vector<float> values;
        for (int id : ids) values.push_back(engine->m_ZOMA.getValue(id));
        return values;
    };
    const std::vector<float> first = roll(7), again = roll(7), other = roll(8);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_GE(first[i], 0.0f) << ids[i];
        // The upper bound is exclusive: a drawn fraction may be 0 but does not reach 1.
        EXPECT_LT(first[i], 1.0f) << ids[i];
    }
    // The fixed values.
    EXPECT_FLOAT_EQ(engine->m_ZOMA.getValue(kTollaFrequency), 0.5f);
    EXPECT_FLOAT_EQ(engine->m_ZOMA.getValue(kMistraPitch), 0.5f);
}

TEST_F(LibraryTest, RandomTollaGivesEveryModelFromZeroToSixAndNeverSeven) {
    const int part = engine->m_ZOMA.editedPart();
    // Model numbers index this array directly, so the range checks in the loop have to come before
    // the increment.
    std::array<int, 8> seen{};
    constexpr int kRolls = 700;
    for (int i = 0; i < kRolls; ++i) {
        engine->setRandomTolla(0);
        const int model = engine->m_ZOMA.tolla_patch[part].engine;
        ASSERT_GE(model, 0);
        ASSERT_LE(model, 6);
        ++seen[static_cast<std::size_t>(model)];
    }
    // 6.1 spans the seven models: each of 0..5 takes 1/6.1 of the draws, model 6 the last tenth of one.
    for (int m = 0; m < 6; ++m) EXPECT_GT(seen[static_cast<std::size_t>(m)], kRolls / 10) << m;
    EXPECT_GT(seen[6], 0);
    EXPECT_LT(seen[6], kRolls / 20);
}

TEST_F(LibraryTest, RandomMistraFeedbackLeansTowardSmallValues) {
    double feedback = 0.0, reverb = 0.0;
    constexpr int kRolls = 2000;
    for (int i = 0; i < kRolls; ++i) {
        engine->setRandomMistra(0);
        feedback += engine->m_ZOMA.getValue(kMistraFeedback);
        reverb += engine->m_ZOMA.getValue(kMistraReverb);
    }
    // The product of two uniform fractions averages 1/4; a single fraction 1/2.
    EXPECT_NEAR(feedback / kRolls, 0.25, 0.03);
    EXPECT_NEAR(reverb / kRolls, 0.5, 0.04);
}

// ---------------------------------------------------------------- bred FM programs

TEST(BredFMProgram, TakesOperatorSixOfEachParentAveragesTheVoiceAndOpensItsCarriers) {
    const fm::Cartridge cartridge = defaultCartridge();
    // Pairs of programs with different algorithms, each parent first once.
    struct Pair {
        int first, second;
    };
    std::vector<Pair> pairs;
    // Stops at four entries, which are two pairs in both orders. An odd sum already implies
    // different algorithms and makes the rounding visible: 4 and 7 must give 5, where an even sum
    // would hide it.
    for (int a = 0; a < 32 && pairs.size() < 4; ++a)
        for (int b = 0; b < 32 && pairs.size() < 4; ++b)
            if (program(cartridge, a)[fm::kAlgorithm] != program(cartridge, b)[fm::kAlgorithm] &&
                (program(cartridge, a)[fm::kAlgorithm] + program(cartridge, b)[fm::kAlgorithm]) % 2 == 1)
                pairs.push_back({a, b}), pairs.push_back({b, a});
    ASSERT_GE(pairs.size(), 2u);

    for (const Pair& pair : pairs) {
        SCOPED_TRACE(testing::Message() << pair.first << " x " << pair.second);
        const Record e1 = program(cartridge, pair.first), e2 = program(cartridge, pair.second);
        Record bred{};
        zoma::library::breedFMProgram(e1.data(), e2.data(), bred.data());
        EXPECT_NE(bred, e1);
        EXPECT_NE(bred, e2);

        // An odd sum: the average rounds down.
        const int algorithm = bred[fm::kAlgorithm];
        EXPECT_EQ(algorithm, (e1[fm::kAlgorithm] + e2[fm::kAlgorithm]) / 2);
        // True just when the odd sum was rounded down: for 4 and 7, 5 * 2 = 10 is below 11, while
        // rounding up to 6 would give 12.
        EXPECT_LT(algorithm * 2, e1[fm::kAlgorithm] + e2[fm::kAlgorithm]);
        int carriers = 0;
        for (int op = 1; op <= 6; ++op) {
            const uint8_t* block = bred.data() + fm::operatorBlock(op);
            // Operators 6, 4, 2 from the second parent's operator 6; 5, 3, 1 from the first's.
            const Record& parent = op % 2 == 0 ? e2 : e1;
            // Decided by the bred algorithm, not by that of either parent, since the average can
            // make other operators the carriers. isCarrier counts operators from 0 and
            // operatorBlock from 1, hence op - 1.
            const bool carrier = CEngineDX7::isCarrier(algorithm, op - 1);
            EXPECT_TRUE(sameOperatorBytes(block, parent.data() + fm::operatorBlock(6), carrier)) << op;
            if (carrier) {
                ++carriers;
                // Full output level makes the carrier audible whatever operator 6 had in the
                // parent, and a fourth level of 0 lets the note die away after the key is
                // released.
                EXPECT_EQ(block[fm::kOpOutputLevel], 99) << op;
                EXPECT_EQ(block[fm::kOpLevels + 3], 0) << op;
            }
        }
        // An algorithm without a carrier would send nothing to the output, and the carrier checks
        // above would have passed without testing anything.
        EXPECT_GE(carriers, 1);
        // Covers the voice bytes up to the transpose, which is left out because it is copied from
        // the first parent rather than averaged.
        for (int i = fm::kPitchRates; i < fm::kTranspose; ++i) EXPECT_EQ(bred[i], (e1[i] + e2[i]) / 2) << i;
        EXPECT_EQ(bred[fm::kTranspose], e1[fm::kTranspose]);
        // Characters alternate between the parents by position: ABCD and wxyz would give AxCz.
        for (int i = 0; i < fm::kNameLength; ++i)
            EXPECT_EQ(bred[fm::kName + i], (i % 2 == 0 ? e1 : e2)[fm::kName + i]) << i;
        for (int i = fm::kName + fm::kNameLength; i < fm::kRecordBytes; ++i) EXPECT_EQ(bred[i], 0) << i;
    }
}

// With equal parents the averages and the alternating name give back the original, as (x + x) / 2
// = x. What still changes is the operators: all six become operator 6, apart from the two carrier
// bytes.
TEST(BredFMProgram, TheSameParentTwiceGivesSixCopiesOfItsOperatorSix) {
    const fm::Cartridge cartridge = defaultCartridge();
    for (int n : {0, 7, 31}) {
        const Record e = program(cartridge, n);
        Record bred{};
        zoma::library::breedFMProgram(e.data(), e.data(), bred.data());
        const int algorithm = bred[fm::kAlgorithm];
        EXPECT_EQ(algorithm, e[fm::kAlgorithm]);
        for (int op = 1; op <= 6; ++op)
            EXPECT_TRUE(sameOperatorBytes(bred.data() + fm::operatorBlock(op),
                                          e.data() + fm::operatorBlock(6),
                                          CEngineDX7::isCarrier(algorithm, op - 1)))
                << n << " operator " << op;
        EXPECT_EQ(std::memcmp(bred.data() + fm::kName, e.data() + fm::kName, fm::kNameLength), 0);
    }
}

TEST_F(LibraryTest, GeneratedFMProgramsAreNoneOfTheCartridgesAndASeedRepeatsThem) {
    EXPECT_FALSE(engine->generateRandomFM7Program()); // no cartridges: nothing changes
    engine->initAfterFirstStart();                    // the default cartridge
    // Taken after the first start, which loads an instrument into the other bank.
    CEngineDX7& fm = engine->m_ZOMA.dx7engine[engine->m_ZOMA.editedPart()];
    const fm::Cartridge cartridge = defaultCartridge();

    auto breed = [&](uint64_t seed) {
        engine->libraryRandomSeed = seed;
        EXPECT_TRUE(engine->generateRandomFM7Program());
        Record r{};
        // Copied out at once, because the next call writes its program into the same orig_data.
        std::memcpy(r.data(), fm.orig_data, r.size());
        return r;
    };
    const Record first = breed(99), again = breed(99);
    EXPECT_EQ(first, again);
    std::set<Record> bred;
    for (uint64_t seed = 1; seed <= 12; ++seed) bred.insert(breed(seed));
    // Different seeds may pick the same parents, so the test asks for more than six distinct
    // programs from twelve seeds and not for twelve.
    EXPECT_GT(bred.size(), 6u);
    for (const Record& r : bred)
        for (int n = 0; n < 32; ++n) EXPECT_NE(r, program(cartridge, n)) << "program " << n;
}

TEST_F(LibraryTest, BreedingGivesUpWhenNoCartridgeIsValid) {
    // The extension matches that of a cartridge but the content is no dump. The search for parents
    // has to end with false instead of trying forever, and the current program must stay as it
    // was.
    writeText(folder("cartridges") / "text.syx", "not a cartridge");
    CEngineDX7& fm = engine->m_ZOMA.dx7engine[engine->m_ZOMA.editedPart()];
    Record before{};
    std::memcpy(before.data(), fm.orig_data, before.size());
    EXPECT_FALSE(engine->generateRandomFM7Program());
    EXPECT_EQ(std::memcmp(before.data(), fm.orig_data, before.size()), 0);
}

TEST_F(LibraryTest, ARandomFMProgramComesFromALibraryCartridgeAndKeepsItsPath) {
    EXPECT_FALSE(engine->setRandomFM7Program()); // no cartridges
    engine->initAfterFirstStart();
    const fs::path copy = folder("cartridges") / "Mine" / "Copy.syx";
    fs::create_directories(copy.parent_path());
    // Both files have the same content, so any drawn program can be checked against the default
    // cartridge whichever file it came from. Just the path tells them apart, and the one in the
    // subfolder must keep its folder name.
    fs::copy_file(folder("cartridges") / "ROM-1-A.syx", copy);
    const fm::Cartridge cartridge = defaultCartridge();
    CEngineDX7& fm = engine->m_ZOMA.dx7engine[engine->m_ZOMA.editedPart()];

    std::set<std::string> names;
    std::set<int> programs;
    // Forty draws make it practically certain that both files turn up, and would give about 23
    // different programs out of 32 if drawn evenly, far more than the ten required.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(engine->setRandomFM7Program());
        names.insert(fm.cartridgeName);
        programs.insert(fm.currentProgram);
        EXPECT_EQ(std::memcmp(fm.orig_data, program(cartridge, fm.currentProgram).data(),
                              fm::kName + fm::kNameLength),
                  0);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Mine/Copy.syx", "ROM-1-A.syx"}));
    EXPECT_GT(programs.size(), 10u);
    EXPECT_LE(*programs.rbegin(), 31);
}

TEST_F(LibraryTest, ARandomCartridgeThatIsNoDumpKeepsTheCurrentOne) {
    engine->initAfterFirstStart();
    engine->loadDX7();
    // With the real cartridge gone, the draw is left with the text file. The engine must go on
    // naming the cartridge it had loaded, although that file no longer exists.
    fs::remove(folder("cartridges") / "ROM-1-A.syx");
    writeText(folder("cartridges") / "text.syx", "not a cartridge");
    EXPECT_FALSE(engine->setRandomFM7Program());
    EXPECT_STREQ(engine->m_ZOMA.dx7engine[engine->m_ZOMA.editedPart()].cartridgeName, "ROM-1-A.syx");
}

TEST(BredFMProgram, PlaysAndItsCarriersFallSilentAfterTheRelease) {
    const fm::Cartridge cartridge = defaultCartridge();
    for (auto [a, b] : {std::pair{0, 1}, std::pair{4, 9}, std::pair{12, 30}}) {
        SCOPED_TRACE(testing::Message() << a << " x " << b);
        const Record e1 = program(cartridge, a), e2 = program(cartridge, b);
        fmtest::Record bred;
        zoma::library::breedFMProgram(e1.data(), e2.data(), bred.b);
        fmtest::Part part;
        part.play(bred, 60);
        const std::vector<float> held = part.render(0.5);
        part.release();
        // Four seconds give the release stage time to finish before the end of the note is
        // measured.
        const std::vector<float> released = part.render(4.0);
        ASSERT_TRUE(fmtest::allFinite(held));
        ASSERT_TRUE(fmtest::allFinite(released));
        // Measured over the second half of the held note, so that the attack does not distort the
        // level.
        const double level = fmtest::rms(held, held.size() / 2);
        EXPECT_GT(level, 1e-3); // carriers at full output level sound
        // Envelope level 4 of every carrier is 0: the voice ends in silence.
        EXPECT_LT(fmtest::rms(released, released.size() - 4410), level * 1e-2);
    }
}
