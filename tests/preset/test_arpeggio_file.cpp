// Arpeggio files: the 398-byte body ("ARP " and the "ARPG" chunk), what loading keeps, the
// embedded arpeggio of an instrument, hostile chunks and the files in the "arpeggios" folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/EngineFixture.h"
#include "core/CUFile.h"
#include "platform/TempDir.h"
#include "preset/ArpeggioFile.h"

namespace {

// Ids for setValue and getValue. The tests pair the first three with Pattern::values by offset:
// values[0] is kArp, values[1] kMode and values[2] kTrigger.
constexpr int kArp = 0x34000, kMode = 0x34001, kTrigger = 0x34002, kClock = 0x34003, kGate = 0x34004,
              kVelocity = 0x34005, kAccent = 0x34006, kKeyVelocity = 0x34007;

// A chunk stream written by hand, little-endian as the chunk stream stores it.
struct Bytes {
    std::vector<uint8_t> data;
    // Takes exactly four characters, so t must have at least that many. Like the other writers it
    // returns the object, so that fields can be chained in file order.
    Bytes& tag(const char* t) {
        for (int k = 0; k < 4; ++k) data.push_back(static_cast<uint8_t>(t[k]));
        return *this;
    }
    Bytes& i32(int32_t v) {
        // The cast to unsigned keeps the shift well defined for negative values. 398 is 0x18E and
        // becomes 8E 01 00 00.
        for (int k = 0; k < 4; ++k) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
        return *this;
    }
    Bytes& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return i32(static_cast<int32_t>(bits));
    }
    // Keeps the low 16 bits: -200 becomes 38 FF, and 40000 becomes 40 9C, which a signed 16-bit
    // reader sees as -25536.
    Bytes& u16(int v) {
        data.push_back(static_cast<uint8_t>(v));
        data.push_back(static_cast<uint8_t>(static_cast<unsigned>(v) >> 8));
        return *this;
    }
    Bytes& raw(const std::string& s) {
        for (char c : s) data.push_back(static_cast<uint8_t>(c));
        return *this;
    }
};

// An arpeggio file body with the given name bytes, length and rows; values as given.
struct Pattern {
    // The field is 32 bytes with its zeros included. nameLength is written separately, so a test
    // can make the announced length disagree with the bytes that follow.
    std::string name = std::string(32, '\0');
    int32_t nameLength = 32;
    float values[8] = {0, 0, 0, 0.5f, 0.5f, 0.7f, 1.0f, 1.0f};
    int length = 8;
    int tie[32] = {}, accent[32] = {}, transpose[32] = {}, order[32] = {}, octave[32] = {};

    // With the default name the size is 4 + 4 for the tags, 4 + 32 for the name, 32 for the
    // values, 2 for the length and 5 * 32 * 2 = 320 for the rows: 398 bytes.
    Bytes body() const {
        Bytes b;
        b.tag("ARP ").tag("ARPG").i32(nameLength).raw(name);
        for (float v : values) b.f32(v);
        b.u16(length);
        for (const int* row : {tie, accent, transpose, order, octave})
            for (int s = 0; s < 32; ++s) b.u16(row[s]);
        return b;
    }
};

// Points ZOMA_HOME at a temporary folder, so the arpeggio files land under home. saved() and
// load() go through memory streams instead and need no file.
class ArpeggioFileTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const char* old = std::getenv("ZOMA_HOME");
        if (old != nullptr) oldHome = old;
        ::setenv("ZOMA_HOME", home.path().c_str(), 1);
    }
    void TearDown() override {
        // A variable that was not set before must be removed again, not set to an empty text; the
        // empty optional tells the two apart.
        if (oldHome)
            ::setenv("ZOMA_HOME", oldHome->c_str(), 1);
        else
            ::unsetenv("ZOMA_HOME");
        EngineTest::TearDown();
    }

    CEngineZOMA& z() { return engine->m_ZOMA; }
    // Looks the part up on every call, so it follows a change of the edited part, which a stored
    // reference would not.
    CIPolyArpeggiator& edited() { return z().m_Arpeggiator[z().editedPart()]; }

    // The edited part's arpeggio as saveArpeggio writes it.
    std::vector<uint8_t> saved() {
        // The filler is not zero, so a byte the writer skipped would show up in a comparison. The
        // block is then cut to the stream position, the number of bytes written.
        std::vector<uint8_t> block(1024, 0xee);
        CUFile f;
        f.setMemory(block.data(), static_cast<unsigned>(block.size()));
        EXPECT_EQ(z().saveArpeggio(&f), 1);
        block.resize(f.getPosition());
        return block;
    }

    bool load(const Bytes& b) {
        // The stream takes a writable pointer, so it gets a copy and the caller's bytes stay
        // usable.
        std::vector<uint8_t> copy = b.data;
        CUFile f;
        f.setMemory(copy.data(), static_cast<unsigned>(copy.size()));
        return z().loadArpeggio(&f, 0);
    }

    static std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    zoma::test::TempDir home;
    std::optional<std::string> oldHome;
};

} // namespace

TEST_F(ArpeggioFileTest, TheDefaultArpeggioIs398BytesLaidOutAsTheChunk) {
    const std::vector<uint8_t> body = saved();
    ASSERT_EQ(body.size(), 398u);
    Pattern p; // the default arpeggio, byte for byte
    // The default order runs 1 to 8 and starts over: step 7 holds 8, step 8 holds 1. The other
    // fields match Pattern's initial values.
    for (int s = 0; s < 32; ++s) p.order[s] = s % 8 + 1;
    EXPECT_EQ(body, p.body().data);
}

TEST_F(ArpeggioFileTest, SavingAndLoadingGivesBackNameValuesLengthAndRows) {
    CIPolyArpeggiator& a = edited();
    std::strcpy(a.m_sArpeggioName, "Walking bass");
    a.setValue(kMode, 0.75f);
    a.setValue(kClock, 0.25f);
    a.setValue(kGate, 0.3f);
    a.setValue(kVelocity, 0.4f);
    a.setValue(kAccent, 0.9f);
    a.setValue(kKeyVelocity, 0.0f);
    a.iLength = 13;
    for (int s = 0; s < 32; ++s) {
        a.baTie[s] = s % 3 == 0;
        a.baAccent[s] = s % 5 == 1;
        // The row values stay within what loading accepts: -5 to 6 or -200 here, 0 to 8 for the
        // order and -2 to 2 for the octave. Clamping therefore cannot hide a lost value.
        a.iaTranspose[s] = static_cast<int16_t>(s % 4 == 2 ? -200 : s % 12 - 5);
        a.iaOrder[s] = static_cast<int16_t>(s % 9);
        a.iaOctave[s] = static_cast<int16_t>(s % 5 - 2);
    }
    ASSERT_TRUE(zoma::saveArpeggioFile(z(), "Walking bass"));
    const std::filesystem::path file = home.path() / "Zoma" / "arpeggios" / "Walking bass.arp";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 398u);
    // The file must hold the same bytes as the memory stream, with nothing added around them.
    EXPECT_EQ(fileBytes(file), saved());

    SetUp(); // a fresh engine
    ::setenv("ZOMA_HOME", home.path().c_str(), 1);
    // The file came from the other engine's edited part, so finding it in arpeggiator 1 shows that
    // loading goes to the layer being edited.
    z().currentTimbre = 1; // into layer B
    ASSERT_TRUE(zoma::loadArpeggioFile(z(), "Walking bass"));
    const CIPolyArpeggiator& b = z().m_Arpeggiator[1];
    EXPECT_STREQ(b.m_sArpeggioName, "Walking bass");
    EXPECT_FLOAT_EQ(z().getValue(kMode), 0.75f);
    EXPECT_FLOAT_EQ(z().getValue(kClock), 0.25f);
    EXPECT_FLOAT_EQ(z().getValue(kGate), 0.3f);
    EXPECT_FLOAT_EQ(z().getValue(kVelocity), 0.4f);
    EXPECT_FLOAT_EQ(z().getValue(kAccent), 0.9f);
    EXPECT_FALSE(b.bKeyVelocity);
    EXPECT_EQ(b.iLength, 13);
    for (int s = 0; s < 32; ++s) {
        EXPECT_EQ(b.baTie[s], s % 3 == 0) << s;
        EXPECT_EQ(b.baAccent[s], s % 5 == 1) << s;
        EXPECT_EQ(b.iaTranspose[s], s % 4 == 2 ? -200 : s % 12 - 5) << s;
        EXPECT_EQ(b.iaOrder[s], s % 9) << s;
        EXPECT_EQ(b.iaOctave[s], s % 5 - 2) << s;
    }
    EXPECT_EQ(z().m_Arpeggiator[0].iLength, 8); // layer A untouched
}

// The file contradicts the live on/off and trigger settings, so a loader that took them over would
// fail here. Mode is the control: 1.0 in the file must arrive as selection 4.
TEST_F(ArpeggioFileTest, LoadingKeepsArpAndArpTrigger) {
    edited().setValue(kArp, 0.5f);     // on
    edited().setValue(kTrigger, 1.0f); // key sync
    edited().m_iMasterStep = 5;
    Pattern p;
    p.values[0] = 0.0f; // the file says off and standard
    p.values[2] = 0.0f;
    p.values[1] = 1.0f;
    ASSERT_TRUE(load(p.body()));
    EXPECT_FLOAT_EQ(z().getValue(kArp), 0.5f);
    EXPECT_FLOAT_EQ(z().getValue(kTrigger), 1.0f);
    EXPECT_EQ(edited().getSelectionValue(kArp), 1);
    EXPECT_EQ(edited().getSelectionValue(kTrigger), 2);
    EXPECT_EQ(edited().getSelectionValue(kMode), 4); // the rest is taken
    EXPECT_EQ(edited().m_iMasterStep, 5);            // not restarted either

    // And the other way round: off stays off.
    edited().setValue(kArp, 0.0f);
    p.values[0] = 1.0f;
    ASSERT_TRUE(load(p.body()));
    EXPECT_FALSE(edited().isOn());
}

// The length and tie are moved off their defaults first, so a refused load that reset the pattern
// would be noticed too. The last case has the right file tag but a foreign chunk behind it.
TEST_F(ArpeggioFileTest, AFileThatDoesNotStartWithTheTagChangesNothing) {
    edited().iLength = 5;
    edited().baTie[2] = true;
    const std::vector<uint8_t> before = saved();
    Pattern p;
    Bytes noTag;
    const Bytes body = p.body(); // one copy: both iterators must point into it
    noTag.data.assign(body.data.begin() + 4, body.data.end()); // "ARPG" first
    EXPECT_FALSE(load(noTag));
    Bytes other;
    other.tag("ZOMA").i32(0);
    EXPECT_FALSE(load(other));
    EXPECT_FALSE(load(Bytes{}));
    Bytes wrongChunk;
    wrongChunk.tag("ARP ").tag("MFXP").i32(1);
    EXPECT_FALSE(load(wrongChunk));
    EXPECT_EQ(saved(), before);
}

TEST_F(ArpeggioFileTest, OutOfRangeRowsAndLengthsAreBroughtIntoRangeOnLoad) {
    struct Case {
        int stored, loaded;
    };
    // Lengths end up in 1 to 32. 40000 gives 1 and not 32, because as a signed 16-bit number it is
    // negative.
    for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{33, 32}, Case{40000, 1}, Case{32, 32}, Case{1, 1}}) {
        Pattern p;
        p.length = c.stored;
        ASSERT_TRUE(load(p.body()));
        EXPECT_EQ(edited().iLength, c.loaded) << c.stored;
    }
    Pattern p;
    // Values of -100 and below become -200, the rest are held within -5 to 6. So -99 gives -5
    // while -100 gives -200.
    const int transposes[] = {50, -150, -300, 7, -6, 6, -5, -99, -100, -200};
    const int expectedT[] = {6, -200, -200, 6, -5, 6, -5, -5, -200, -200};
    const int orders[] = {9, -1, 100, 0, 8};
    const int expectedO[] = {8, 0, 8, 0, 8};
    const int octaves[] = {5, -9, 2, -2, 3};
    const int expectedV[] = {2, -2, 2, -2, 2};
    for (int s = 0; s < 10; ++s) p.transpose[s] = transposes[s];
    for (int s = 0; s < 5; ++s) {
        p.order[s] = orders[s];
        p.octave[s] = octaves[s];
    }
    ASSERT_TRUE(load(p.body()));
    for (int s = 0; s < 10; ++s) EXPECT_EQ(edited().iaTranspose[s], expectedT[s]) << s;
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(edited().iaOrder[s], expectedO[s]) << s;
        EXPECT_EQ(edited().iaOctave[s], expectedV[s]) << s;
    }
}

TEST_F(ArpeggioFileTest, ANameOf32BytesWithoutTerminatorIsCutTo31Characters) {
    Pattern p;
    p.name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"; // 32 bytes, no NUL
    p.length = 7;
    ASSERT_TRUE(load(p.body()));
    EXPECT_STREQ(edited().m_sArpeggioName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    // The length sits behind the name and the values, so 7 arriving here shows that all 32 name
    // bytes were consumed although 31 were kept.
    EXPECT_EQ(edited().iLength, 7);
    // Written back as text and terminator.
    const std::vector<uint8_t> body = saved();
    // The name starts at offset 12, after two tags and its length. Byte 30 is the last character
    // kept, and byte 31 is the terminator where '5' had been.
    EXPECT_EQ(body[12 + 30], '4');
    EXPECT_EQ(body[12 + 31], 0);
}

TEST_F(ArpeggioFileTest, ALongerStoredNameIsCutAndTheRestOfTheChunkStillRead) {
    Pattern p;
    p.name = std::string(40, 'n');
    // Here the announced length matches the bytes, unlike in the refused cases. The loader must
    // skip all 40, or the mode and length after them would be read from the wrong place.
    p.nameLength = 40;
    p.length = 11;
    p.values[1] = 0.25f;
    ASSERT_TRUE(load(p.body()));
    EXPECT_EQ(std::string(edited().m_sArpeggioName), std::string(31, 'n'));
    EXPECT_EQ(edited().iLength, 11);
    EXPECT_EQ(edited().getSelectionValue(kMode), 1);
}

TEST_F(ArpeggioFileTest, ANameLengthNoWriterProducesChangesNothing) {
    edited().iLength = 5;
    const std::vector<uint8_t> before = saved();
    // Only the announced length changes; the name itself keeps its 32 bytes. The refusal has to
    // come before anything is stored, as the comparison with the earlier bytes shows.
    for (int32_t length : {-1, 512, 100000, INT32_MIN}) {
        Pattern p;
        p.nameLength = length;
        EXPECT_FALSE(load(p.body())) << length;
    }
    EXPECT_EQ(saved(), before);
}

TEST_F(ArpeggioFileTest, AShortChunkIsRefusedAndThePatternStays) {
    edited().iLength = 5;
    const std::vector<uint8_t> before = saved();
    Pattern p;
    p.length = 6;
    Bytes b = p.body();
    // 88 bytes remain, so the name, values and length are complete and five of the 32 ties are
    // present. Length 6 differs from the current 5, so a loader that stored fields while reading
    // would be caught.
    b.data.resize(4 + 4 + 36 + 32 + 2 + 10); // ends inside the tie row
    EXPECT_FALSE(load(b));
    EXPECT_EQ(saved(), before);
}

TEST_F(ArpeggioFileTest, TheInstrumentsOwnArpeggioComesBackAfterAStoredOne) {
    CIPolyArpeggiator& a = edited();
    Pattern mine;
    mine.length = 3;
    mine.tie[1] = 1;
    // Copies three letters without a terminator; the zeros already in the 32-byte field end the
    // name.
    std::memcpy(mine.name.data(), "Own", 3);
    Bytes chunk = mine.body();
    chunk.data.erase(chunk.data.begin(), chunk.data.begin() + 4); // the instrument holds "ARPG" alone
    {
        CUFile f;
        f.setMemory(chunk.data.data(), static_cast<unsigned>(chunk.data.size()));
        ASSERT_TRUE(a.loadFromPreset(0, &f, 0));
    }
    // Its image: "ARP " and the chunk, 398 bytes, zeros after.
    EXPECT_EQ(std::memcmp(a.m_PresetArp, "ARP ARPG", 8), 0);
    for (std::size_t i = 398; i < sizeof a.m_PresetArp; ++i) ASSERT_EQ(a.m_PresetArp[i], 0) << i;
    EXPECT_EQ(engine->m_iArpeggioNo, 0);
    EXPECT_EQ(engine->m_sArpeggioName, "Arpeggio embedded in preset");

    Pattern stored;
    stored.length = 17;
    // Loading a stored arpeggio replaces the live pattern but must leave the embedded image alone,
    // since the next load depends on it.
    ASSERT_TRUE(load(stored.body()));
    EXPECT_EQ(a.iLength, 17);
    a.setValue(kArp, 0.5f);
    // A null stream asks for the embedded image. The on state set just before survives, although
    // the image says off.
    ASSERT_TRUE(z().loadArpeggio(nullptr, 0));
    EXPECT_EQ(a.iLength, 3);
    EXPECT_TRUE(a.baTie[1]);
    EXPECT_STREQ(a.m_sArpeggioName, "Own");
    EXPECT_TRUE(a.isOn());
}

// No instrument chunk was loaded, so there is no image to return to; the call must report that and
// leave the pattern as it is.
TEST_F(ArpeggioFileTest, WithoutAnEmbeddedArpeggioThereIsNothingToLoad) {
    edited().iLength = 5;
    EXPECT_FALSE(z().loadArpeggio(nullptr, 0));
    EXPECT_EQ(edited().iLength, 5);
}

TEST_F(ArpeggioFileTest, ALockedArpeggiatorTakesOnlyTheNameFromAnInstrument) {
    CIPolyArpeggiator& a = edited();
    a.bFixRunParameter = true;
    a.iLength = 5;
    a.setValue(kMode, 0.5f);
    Pattern other;
    other.length = 20;
    other.values[1] = 1.0f;
    std::memcpy(other.name.data(), "Other", 5);
    Bytes chunk = other.body();
    chunk.data.erase(chunk.data.begin(), chunk.data.begin() + 4);
    CUFile f;
    f.setMemory(chunk.data.data(), static_cast<unsigned>(chunk.data.size()));
    ASSERT_TRUE(a.loadFromPreset(0, &f, 0));
    EXPECT_STREQ(a.m_sArpeggioName, "Other");
    EXPECT_EQ(a.iLength, 5);
    EXPECT_EQ(a.getSelectionValue(kMode), 2);
    // 394 is the 398-byte body without its first tag. A locked arpeggiator still has to read to
    // the end, or the next chunk's reader would start in the middle of this one.
    EXPECT_EQ(f.getPosition(), 394u); // the whole chunk was read past
}

TEST_F(ArpeggioFileTest, ALockedArpeggiatorKeepsArpAndTriggerFromAChunk) {
    CIPolyArpeggiator& a = edited();
    a.bFixRunParameter = true;
    a.setValue(kArp, 1.0f);
    Pattern p;
    p.length = 4;
    Bytes chunk = p.body();
    chunk.data.erase(chunk.data.begin(), chunk.data.begin() + 4);
    CUFile f;
    f.setMemory(chunk.data.data(), static_cast<unsigned>(chunk.data.size()));
    // load() under the lock differs from loadFromPreset(): the pattern length is taken from the
    // chunk, and the on state stays even though the chunk stores 0.
    ASSERT_TRUE(a.load(0, &f, 0));
    EXPECT_FLOAT_EQ(a.getValue(kArp), 1.0f);
    EXPECT_EQ(a.iLength, 4);
}

TEST_F(ArpeggioFileTest, AnotherChunkIsLeftPendingForTheNextReader) {
    Bytes b;
    b.tag("MFXP").i32(7);
    CUFile f;
    f.setMemory(b.data.data(), static_cast<unsigned>(b.data.size()));
    EXPECT_FALSE(edited().load(0, &f, 0));
    // The refused tag must still be there for readItem(), so a caller can offer the same stream to
    // one chunk reader after another.
    EXPECT_TRUE(f.readItem());
    EXPECT_TRUE(f.isItem("MFXP"));
}

TEST_F(ArpeggioFileTest, NamesThatWouldLeaveTheArpeggiosFolderAreRefused) {
    // The absolute path matters because joining one to a folder with std::filesystem drops the
    // folder.
    for (const char* name : {"", ".", "..", "../evil", "../../evil", "a/b", "/tmp/evil"}) {
        EXPECT_FALSE(zoma::arpeggioFilePath(name).has_value()) << name;
        EXPECT_FALSE(zoma::saveArpeggioFile(z(), name)) << name;
        EXPECT_FALSE(zoma::loadArpeggioFile(z(), name)) << name;
    }
    // The explicit length keeps the zero byte in the view; a plain C string would end after "a"
    // and be an acceptable name.
    EXPECT_FALSE(zoma::arpeggioFilePath(std::string_view("a\0b", 3)).has_value());
    // Nothing was written anywhere under the home.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    // Dots inside a name are part of a plain file name.
    const std::optional<std::filesystem::path> dotted = zoma::arpeggioFilePath("a..b");
    ASSERT_TRUE(dotted.has_value());
    EXPECT_EQ(dotted->parent_path(), home.path() / "Zoma" / "arpeggios");
    EXPECT_EQ(dotted->filename(), "a..b.arp");
}

TEST_F(ArpeggioFileTest, SavingAgainReplacesTheFileWholeAndLeavesNothingElse) {
    edited().iLength = 4;
    ASSERT_TRUE(zoma::saveArpeggioFile(z(), "Groove"));
    edited().iLength = 9;
    ASSERT_TRUE(zoma::saveArpeggioFile(z(), "Groove"));
    const std::filesystem::path folder = home.path() / "Zoma" / "arpeggios";
    // Counting the entries catches a leftover temporary file as well as a folder with nothing in
    // it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++files;
        EXPECT_EQ(entry.path().filename(), "Groove.arp");
    }
    EXPECT_EQ(files, 1);
    // Changed after saving, so that 9 can only come from the file, and from its second version.
    edited().iLength = 2;
    ASSERT_TRUE(zoma::loadArpeggioFile(z(), "Groove"));
    EXPECT_EQ(edited().iLength, 9);
    EXPECT_FALSE(zoma::loadArpeggioFile(z(), "Missing"));
}

TEST_F(ArpeggioFileTest, AFileThatIsNotAnArpeggioIsRefused) {
    const std::filesystem::path folder = home.path() / "Zoma" / "arpeggios";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the load below opens the file.
    std::ofstream(folder / "Junk.arp", std::ios::binary) << "RIFF0000WAVEfmt ";
    edited().iLength = 6;
    EXPECT_FALSE(zoma::loadArpeggioFile(z(), "Junk"));
    EXPECT_EQ(edited().iLength, 6);
}
