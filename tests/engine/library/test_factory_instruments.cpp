// The factory instruments: written into the library, each loads as a file and sounds (finite, not
// silent, below 0 dBFS); together they run every sound model, every family of GLYPHO engines and
// every effect unit; writing them keeps the user's files and makes the same bytes every time.

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "LibraryTestSupport.h"
#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"
#include "engine/library/FactoryInstruments.h"
#include "engine/library/FactoryWavetables.h"
#include "engine/voice/VoiceKernels.h"

using namespace librarytest;
namespace lib = zoma::library;

namespace {

// One second in frames: the tests below count their note lengths with it, so kRate / 4 is a
// quarter second, 11025 frames.
constexpr int kRate = 44100;

// The index must be below factoryInstruments().size(), since nothing here checks it. The same name
// and extension serve for writing, reading and removing, so the tests look at the files the
// library itself writes.
fs::path fileOf(const fs::path& folder, std::size_t index) {
    return folder / (std::string(lib::factoryInstruments()[index].name) + lib::kInstrumentExtension);
}

std::string testName(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string name = lib::factoryInstruments()[info.param].name;
    // Google Test accepts only letters, digits and underscores in a parameter name, and the names
    // must differ. "#001 Bass - X" becomes "_001_Bass___X"; the number at the front keeps two
    // names apart even when they differ only in punctuation.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The factory files, made once for the whole program in a folder of the first test's container.
const std::vector<std::string>& madeFiles(const fs::path& scratch) {
    // The static runs its lambda on the first call only; later calls return the same strings and
    // do not look at scratch. The contents are kept in memory, so they outlast the folder they
    // were read from.
    static const std::vector<std::string> files = [&] {
        std::vector<std::string> out;
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a lambda that
        // returns a vector cannot do. The count is the full list only if scratch held none of the
        // files before, as a file that exists is kept and not counted.
        EXPECT_EQ(lib::writeFactoryInstruments(scratch), static_cast<int>(lib::factoryInstruments().size()));
        // List order matters here: installOne() picks entry i for instrument i.
        for (std::size_t i = 0; i < lib::factoryInstruments().size(); ++i)
            out.push_back(readText(fileOf(scratch, i)));
        return out;
    }();
    return files;
}

// The library as a first start leaves it: the factory wavetables (some instruments name them) and
// the factory instruments.
class FactoryInstrumentTest : public LibraryTest {
protected:
    fs::path factory() const { return folder("instruments") / lib::kFactoryInstrumentFolder; }
    void install() {
        lib::writeFactoryWavetables(folder("wavetables"));
        // The count is right only in a factory folder that holds none of these files yet. A
        // failing ASSERT leaves install() alone, and the body of the calling test still goes on.
        ASSERT_EQ(lib::writeFactoryInstruments(factory()),
                  static_cast<int>(lib::factoryInstruments().size()));
    }
    // Only the wavetables and one instrument, from the files made once.
    void installOne(std::size_t index) {
        lib::writeFactoryWavetables(folder("wavetables"));
        // The folder "made" is used only if this is the first call of madeFiles() in the program;
        // otherwise the kept bytes are written straight to this test's own factory folder. That
        // spares each parameter test the making of the whole set.
        writeText(fileOf(factory(), index), madeFiles(folder("made"))[index]);
    }
    bool load(std::size_t index) {
        // The engine takes a name relative to "instruments", with forward slash and without
        // extension, the same form in which its list of presets holds it.
        return engine->loadInstrument(std::string(lib::kFactoryInstrumentFolder) + "/" +
                                      lib::factoryInstruments()[index].name);
    }
    // n frames of both channels, interleaved.
    std::vector<float> renderBoth(int n) {
        std::vector<float> left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n)), both;
        // The engine is fed blocks of at most 256 frames, and the last one takes what is left:
        // 44100 frames make 172 full blocks and one of 68.
        for (int pos = 0; pos < n; pos += 256) {
            const int frames = std::min(256, n - pos);
            // Both pointers move on by pos, so consecutive blocks join without a gap and the two
            // channels stay aligned.
            float* out[2] = {left.data() + pos, right.data() + pos};
            engine->processBuffer(nullptr, out, frames);
        }
        both.reserve(2 * left.size());
        // Frame i lands at 2 * i (left) and 2 * i + 1 (right); a reader gets the frame back with
        // index / 2.
        for (std::size_t i = 0; i < left.size(); ++i) {
            both.push_back(left[i]);
            both.push_back(right[i]);
        }
        return both;
    }
};

class EveryFactoryInstrument : public FactoryInstrumentTest,
                               public ::testing::WithParamInterface<std::size_t> {};

} // namespace

// The rendered parts are joined into one signal and judged together: 1 s of chord, 0.5 s of
// release and two keys of 0.25 s held plus 0.25 s released, 2.5 s or 220500 interleaved samples.
// Putting the index in the parameter makes each instrument a test of its own, so one failure does
// not hide the next.
TEST_P(EveryFactoryInstrument, LoadsFromTheLibraryAndSoundsFiniteAndBelowFullScale) {
    const char* name = lib::factoryInstruments()[GetParam()].name;
    installOne(GetParam());
    ASSERT_TRUE(load(GetParam())) << name;
    EXPECT_EQ(engine->presetName, name);

    // A chord held for a second, then released; then a low and a high key, each struck alone.
    for (int key : {48, 55, 60, 64}) engine->noteOn(0, key, 100);
    std::vector<float> out = renderBoth(kRate);
    // The chord is released before the single keys are struck, and its release is part of the
    // measured signal, so a burst at note-off counts towards the peak as well.
    for (int key : {48, 55, 60, 64}) engine->noteOff(0, key, 0);
    const std::vector<float> release = renderBoth(kRate / 2);
    out.insert(out.end(), release.begin(), release.end());
    for (int key : {36, 84}) {
        engine->noteOn(0, key, 120);
        const std::vector<float> held = renderBoth(kRate / 4);
        engine->noteOff(0, key, 0);
        const std::vector<float> tail = renderBoth(kRate / 4);
        out.insert(out.end(), held.begin(), held.end());
        out.insert(out.end(), tail.begin(), tail.end());
    }

    double energy = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // ASSERT stops at the first bad sample instead of reporting thousands. The check is needed
        // apart from the peak: std::max(peak, NaN) returns peak, so a NaN would pass unseen there.
        ASSERT_TRUE(std::isfinite(out[i])) << name << " at sample " << i / 2;
        energy += static_cast<double>(out[i]) * out[i];
        peak = std::max(peak, std::fabs(static_cast<double>(out[i])));
    }
    // The mean runs over both channels and includes the releases, so an instrument that dies away
    // quickly has a much lower RMS than its held notes alone.
    const double rms = std::sqrt(energy / static_cast<double>(out.size()));
    // Kept in the test report (--gtest_output), for balancing the levels by ear and by number.
    RecordProperty("rms_dbfs", std::to_string(20.0 * std::log10(rms + 1e-30)));
    // The tiny addend keeps log10 away from zero: complete silence is reported as -600 dBFS and
    // not as minus infinity.
    RecordProperty("peak_dbfs", std::to_string(20.0 * std::log10(peak + 1e-30)));
    // 0.003 is about -50.5 dBFS and the peak limit of 0.03 about -30.5 dBFS. The second check
    // catches a signal whose RMS comes from a constant low hum without a real attack.
    EXPECT_GT(rms, 0.003) << name << ": silent (RMS " << 20.0 * std::log10(rms + 1e-30) << " dBFS)";
    EXPECT_GT(peak, 0.03) << name;
    // The limit is strict: a peak of exactly 1.0, which is 0 dBFS, already fails.
    EXPECT_LT(peak, 1.0) << name << ": peak " << 20.0 * std::log10(peak) << " dBFS";
}

INSTANTIATE_TEST_SUITE_P(Library, EveryFactoryInstrument,
                         ::testing::Range<std::size_t>(0, lib::factoryInstruments().size()), testName);

// One engine loads the instruments in turn, and what they run is gathered in sets and flags over
// the whole list. No single instrument has to use much; the test fails only when something is left
// that none of them uses.
TEST_F(FactoryInstrumentTest, TogetherTheyRunEverySoundModelGlyphoFamilyAndEffectUnit) {
    using namespace zoma::params;
    using namespace zoma::voice;
    install();
    // What each loaded instrument runs, read back from the engine after a note.
    std::set<std::string> models, families, effects;
    bool limiter = false, oscillators = false, filter = false, wavetables = false;
    // Maps an engine slot to its family. One slot of a family is enough to cover it; slots 7 and
    // 15 have no entry, so an instrument that uses one of them counts for no family.
    const std::map<int, const char*> family = {{0, "virtual analogue"},
                                               {8, "virtual analogue"},
                                               {1, "waveshaping"},
                                               {9, "waveshaping"},
                                               {10, "two-operator FM"},
                                               {11, "grain and formant"},
                                               {5, "wave"},
                                               {12, "wave"},
                                               {13, "wave"},
                                               {6, "chord"},
                                               {14, "chord"},
                                               {19, "physical model"},
                                               {20, "physical model"},
                                               {16, "swarm and noise"},
                                               {17, "swarm and noise"},
                                               {18, "swarm and noise"},
                                               {21, "drum"},
                                               {22, "drum"},
                                               {23, "drum"},
                                               {2, "six-operator"},
                                               {3, "six-operator"},
                                               {4, "six-operator"}};
    // Each unit is known by its on/off parameter, which counts as on from 1.0 upwards.
    const std::pair<int, const char*> units[] = {
        {zoma::fx::kFxChorusOn, "chorus"},   {zoma::fx::kFxPhaserOn, "phaser"},
        {zoma::fx::kFxFlangerOn, "flanger"}, {zoma::fx::kFxDistortionOn, "distortion"},
        {zoma::fx::kFxEqOn, "equalizer"},    {zoma::fx::kFxDelayOn, "tape delay"},
        {zoma::fx::kFxReverbOn, "reverb"}};

    for (std::size_t i = 0; i < lib::factoryInstruments().size(); ++i) {
        ASSERT_TRUE(load(i)) << lib::factoryInstruments()[i].name;
        engine->noteOn(0, 60, 100);
        renderBoth(1024);
        CEngineZOMA& z = engine->m_ZOMA;
        const uint32_t off = static_cast<uint32_t>(z.p[z.editedPart()].cMUTEMODUL);
        // The word holds mute bits, so the sense is reversed: a clear bit means that the module
        // runs. It is read again for each instrument, as each load may bring other bits.
        const auto runs = [off](uint32_t bit) { return (off & bit) == 0; };
        if (runs(kBitGlypho)) {
            models.insert("GLYPHO");
            const int slot = static_cast<int>(engine->getValue(kGlyphoEngine));
            // The count comes first because map::at() throws for a slot without an entry, which
            // would end the test instead of just counting nothing.
            if (family.count(slot) != 0) families.insert(family.at(slot));
        }
        if (runs(kBitFM)) models.insert("FM 7");
        if (runs(kBitTolla)) models.insert("TOLLA");
        if (runs(kBitMistra)) models.insert("MISTRA");
        // Both oscillators have to run in the same instrument; OSC1 in one and OSC2 in another do
        // not set the flag. The wavetable flag below works the same way.
        oscillators |= runs(kBitOSC1) && runs(kBitOSC2);
        filter |= runs(kBitFLT1);
        wavetables |= runs(kBitWT1) && runs(kBitWT2);
        limiter |= engine->getValue(kAmpLimiter) >= 1.0f;
        for (const auto& [id, unit] : units)
            if (engine->getValue(id) >= 1.0f) effects.insert(unit);
        // The note is released and a full second rendered before the next load, so that the next
        // reading does not begin with this note still held.
        engine->noteOff(0, 60, 0);
        renderBoth(kRate);
    }

    EXPECT_EQ(models, (std::set<std::string>{"GLYPHO", "FM 7", "TOLLA", "MISTRA"}));
    std::set<std::string> allFamilies;
    // The expected set is built from the map itself: its 22 slots fold into 10 names. A new family
    // added to the map is thereby demanded of the instruments without a change here.
    for (const auto& [slot, name] : family) allFamilies.insert(name);
    EXPECT_EQ(families, allFamilies);
    std::set<std::string> allUnits;
    for (const auto& [id, unit] : units) allUnits.insert(unit);
    EXPECT_EQ(effects, allUnits);
    EXPECT_TRUE(limiter) << "no instrument uses the voice limiter";
    EXPECT_TRUE(oscillators) << "no instrument plays the oscillators";
    EXPECT_TRUE(filter) << "no instrument runs filter 1";
    EXPECT_TRUE(wavetables) << "no instrument plays both wavetable oscillators";
}

TEST_F(FactoryInstrumentTest, NamesAreDistinctPlainFileNamesWithACategory) {
    const std::set<std::string> categories = {"Bass", "Keys", "Lead", "Pad",    "Pluck",
                                              "Bell", "Drum", "FX",   "Texture"};
    std::set<std::string> names;
    int number = 0;
    for (const lib::FactoryInstrument& instrument : lib::factoryInstruments()) {
        const std::string name = instrument.name;
        // insert() reports false in second when the name is already in the set.
        EXPECT_TRUE(names.insert(name).second) << "two instruments named " << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        // "#NNN <Kind> - <Name>", numbered from 1 in list order, so a program change finds them.
        char expected[16];
        std::snprintf(expected, sizeof expected, "#%03d ", ++number);
        // The prefix has five characters up to number 999, "#001 " for the first. ASSERT, because
        // the category below is cut out from position 5 and would be meaningless after another
        // prefix.
        ASSERT_EQ(name.substr(0, 5), expected) << name;
        const std::size_t dash = name.find(" - ");
        ASSERT_NE(dash, std::string::npos) << name;
        // In "#001 Bass - X" the first " - " is found at 9, so substr(5, 4) gives "Bass". The
        // comparison is exact, including case.
        EXPECT_EQ(categories.count(name.substr(5, dash - 5)), 1u) << name;
        EXPECT_NE(std::string(instrument.shows), "") << name;
    }
}

// Tells apart two cases that a rewrite must treat differently: a file that exists with other bytes
// and a file that is gone.
TEST_F(FactoryInstrumentTest, WritingKeepsTheUsersFilesAndRestoresMissingOnes) {
    install();
    const fs::path changed = fileOf(factory(), 0), removed = fileOf(factory(), 1);
    // The bytes are taken before the file is removed, as they are what the restored file is
    // compared with.
    const std::string original = readText(removed);
    ASSERT_GT(original.size(), 4u);
    EXPECT_EQ(original.substr(0, 4), "mZOM");
    writeText(changed, "my own bytes");
    fs::remove(removed);

    // One file is written, the removed one. The changed file counts as present, whatever it holds,
    // and the second call below then finds nothing to do.
    EXPECT_EQ(lib::writeFactoryInstruments(factory()), 1);
    EXPECT_EQ(readText(changed), "my own bytes");
    // EXPECT_TRUE with == keeps the binary contents out of the failure message, which EXPECT_EQ
    // would print.
    EXPECT_TRUE(readText(removed) == original) << "the restored file differs";
    EXPECT_EQ(lib::writeFactoryInstruments(factory()), 0);
}

// Making an instrument must not leave state behind that colours the next one. If it did, a file
// restored alone would differ from the one written at the first start.
TEST_F(FactoryInstrumentTest, EachFileIsTheSameMadeAloneOrAfterAllTheOthers) {
    install(); // all in one go, each after the ones before it
    for (std::size_t i = 0; i < lib::factoryInstruments().size(); ++i) {
        const std::string inSequence = readText(fileOf(factory(), i));
        const std::vector<uint8_t> alone = lib::factoryInstrumentFile(i);
        // The characters are converted to uint8_t one by one, so a byte above 127 compares equal
        // whether or not char is signed.
        EXPECT_TRUE(alone == std::vector<uint8_t>(inSequence.begin(), inSequence.end()))
            << lib::factoryInstruments()[i].name << " depends on the instruments made before it";
    }
    // The index just past the end gives an empty file instead of reading beyond the list.
    EXPECT_TRUE(lib::factoryInstrumentFile(lib::factoryInstruments().size()).empty());
}

TEST_F(FactoryInstrumentTest, AFolderThatCannotBeMadeWritesNothing) {
    writeText(folder("instruments") / "blocked", "a file where the folder should be");
    // A path below a regular file can never become a folder, so the failure does not depend on the
    // user's rights. It has to show as a count of 0 and not as an exception.
    EXPECT_EQ(lib::writeFactoryInstruments(folder("instruments") / "blocked" / "Factory"), 0);
}
