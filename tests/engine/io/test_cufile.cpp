/*
 * Checks the binary stream class CUFile by writing known values, comparing the exact bytes and
 * reading them back. The same calls run on a memory block and on a real file, because both modes
 * must agree on byte order, positions and errors. Chunk tags go through a look-ahead: readItem
 * fetches a tag, isItem or getItem inspects it, and takeItem releases it so that the next readItem
 * can move on. Further tests feed the reader short, refused and random data. A stream opened for
 * writing puts its content in place on close or destruction, so the file is read back only after
 * that.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/CUFile.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder per test, removed afterwards.
class CUFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zoma-cufile-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal. If it fails, the fatal assertion makes the framework
        // skip the test body.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not report a failed removal by exception, so
        // leftover files cannot turn a passed test into a failed one.
        fs::remove_all(dir, ec);
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    static Bytes readAll(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        // Stream buffer iterators skip no whitespace, so each byte arrives as stored. A file that
        // cannot be opened gives an empty vector, which then fails the comparison in the test.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void writeAll(const std::string& p, const Bytes& bytes) {
        // Opening truncates an existing file. The stream is flushed and closed when the function
        // returns, so the caller can open the path at once.
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir;
};

// Every kind of value once, in the order of the expected bytes below.
void writeSample(CUFile& f) {
    f.writeItem("SYNT");
    f.writeInt(0x12345678);
    f.writeInt(-2);
    f.writeFloat(1.0f);
    f.writeFloat(-2.5f);
    f.writeWord(0x1abcd); // only the low 16 bits
    f.writeByte(0x1ff);   // only the low 8 bits
    f.writeString(std::string("abc"));
    // The length 7 has no effect with a null pointer: the stored length is 0 and no text follows.
    f.writeString(nullptr, 7); // a missing text
    char fixed[] = "xy";
    f.writeFixedString(fixed, 2);
    f.writeItem("ARPG");
}

// The total is 41 bytes: five 4-byte values, then 2 for the word, 1 for the byte, 8 for the
// string, 4 for the missing text, 2 for the fixed string and 4 for the last tag. A change in
// writeSample needs the same change here and in expectSample.
const Bytes kSampleBytes = {
    'S',  'Y',  'N',  'T',                    // tag: 4 bytes, no length
    0x78, 0x56, 0x34, 0x12,                   // int, little-endian
    0xfe, 0xff, 0xff, 0xff,                   // -2, two's complement
    0x00, 0x00, 0x80, 0x3f,                   // 1.0f
    0x00, 0x00, 0x20, 0xc0,                   // -2.5f
    0xcd, 0xab,                               // word
    0xff,                                     // byte
    0x04, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0, // string: length with its NUL, text, NUL
    0x00, 0x00, 0x00, 0x00,                   // missing text: the int 0 alone
    'x',  'y',                                // fixed string: no length
    'A',  'R',  'P',  'G',
};

// Reads must follow the order of writeSample, since apart from the tags nothing in the data says
// what comes next. A failed ASSERT leaves only this helper; the calling test carries on.
void expectSample(CUFile& f) {
    ASSERT_EQ(f.readItem(), 1);
    EXPECT_TRUE(f.isItem("SYNT"));
    // Without this call the tag stays pending, and the readItem near the end would report SYNT
    // again instead of fetching ARPG.
    f.takeItem();
    EXPECT_EQ(f.readInt(), 0x12345678);
    EXPECT_EQ(f.readInt(), -2);
    EXPECT_EQ(f.readFloat(), 1.0f);
    EXPECT_EQ(f.readFloat(), -2.5f);
    EXPECT_EQ(f.readWord(), 0xabcdu);
    EXPECT_EQ(f.readByte(), 0xffu);
    EXPECT_STREQ(f.readString(), "abc");
    EXPECT_STREQ(f.readString(), "");
    // Three bytes for a text of two: readFixedString adds the NUL itself. The question marks prove
    // that it was written and was not there by chance.
    char fixed[3] = {'?', '?', '?'};
    EXPECT_TRUE(f.readFixedString(fixed, 2));
    EXPECT_STREQ(fixed, "xy");
    ASSERT_EQ(f.readItem(), 1);
    EXPECT_STREQ(f.getItem(), "ARPG");
    EXPECT_FALSE(f.hasError());
}

TEST_F(CUFileTest, MemoryWritesExactLittleEndianBytesAndReadsThemBack) {
    // The filler 0xee occurs nowhere in the sample, so one byte written too many shows up right
    // behind it.
    Bytes block(64, 0xee);
    CUFile w;
    w.setMemory(block.data(), static_cast<unsigned>(block.size()));
    writeSample(w);
    ASSERT_EQ(w.getPosition(), kSampleBytes.size());
    EXPECT_EQ(Bytes(block.begin(), block.begin() + static_cast<long>(kSampleBytes.size())), kSampleBytes);
    EXPECT_EQ(block[kSampleBytes.size()], 0xee) << "nothing written past the position";

    CUFile r;
    // The reader gets exactly the written size. A read that takes too much would hit the end and
    // raise the error flag, which expectSample checks last.
    r.setMemory(block.data(), static_cast<unsigned>(kSampleBytes.size()));
    expectSample(r);
}

TEST_F(CUFileTest, FileModeGivesTheSameBytesAsMemoryMode) {
    const std::string p = path("sample.bin");
    {
        CUFile w;
        ASSERT_TRUE(w.open4write(p.c_str()));
        writeSample(w);
        EXPECT_EQ(w.getPosition(), kSampleBytes.size());
        EXPECT_TRUE(w.close());
    }
    // The writer has been closed by now. Reading earlier would not find the content, because the
    // target file is replaced on close.
    EXPECT_EQ(readAll(p), kSampleBytes);
    EXPECT_EQ(CUFile::getfilesize(p.c_str()), static_cast<long>(kSampleBytes.size()));

    CUFile r;
    ASSERT_TRUE(r.open4read(p.c_str()));
    expectSample(r);
}

TEST_F(CUFileTest, LookAheadReadsOneTagAndAnUnrecognisedChunkStaysForTheNextReader) {
    // An older file without the optional "OPTL" chunk, and a newer one with it.
    for (const bool withOptional : {false, true}) {
        SCOPED_TRACE(withOptional);
        Bytes block(64);
        CUFile w;
        w.setMemory(block.data(), static_cast<unsigned>(block.size()));
        if (withOptional) {
            w.writeItem("OPTL");
            w.writeInt(7);
        }
        w.writeItem("NEXT");
        w.writeInt(9);

        CUFile r;
        // The reader ends where the writer stopped, at 8 bytes without the optional chunk and 16
        // with it. With the full 64 bytes, the zeros behind the data would be read as another tag
        // instead of the end.
        r.setMemory(block.data(), static_cast<unsigned>(w.getPosition()));
        // Asking twice without consuming reads the tag only once.
        ASSERT_EQ(r.readItem(), 1);
        ASSERT_EQ(r.readItem(), 1);
        // The position already includes the 4 bytes of the pending tag, although nobody has taken
        // it yet.
        EXPECT_EQ(r.getPosition(), 4u);
        int optional = -1;
        // A tag that does not match is simply not taken. The readItem below then returns the same
        // NEXT again, which is how a reader copes with files that lack the chunk.
        if (r.isItem("OPTL")) {
            r.takeItem();
            optional = r.readInt();
        }
        EXPECT_EQ(optional, withOptional ? 7 : -1);
        ASSERT_EQ(r.readItem(), 1);
        ASSERT_TRUE(r.isItem("NEXT"));
        r.takeItem();
        EXPECT_EQ(r.readInt(), 9);
        // The end: "EOF " and 0.
        EXPECT_EQ(r.readItem(), 0);
        EXPECT_STREQ(r.getItem(), "EOF ");
        EXPECT_TRUE(r.hasError());
    }
}

TEST_F(CUFileTest, ShortDataGivesEofZerosAndTheErrorFlagInBothModes) {
    const Bytes three = {'A', 'B', 'C'};
    const std::string p = path("three.bin");
    writeAll(p, three);
    Bytes block = three;

    CUFile fromFile, fromMemory;
    ASSERT_TRUE(fromFile.open4read(p.c_str()));
    fromMemory.setMemory(block.data(), 3);
    for (CUFile* f : {&fromFile, &fromMemory}) {
        EXPECT_FALSE(f->hasError());
        EXPECT_EQ(f->readItem(), 0);
        EXPECT_STREQ(f->getItem(), "EOF ");
        EXPECT_TRUE(f->hasError());
        EXPECT_EQ(f->getPosition(), 0u) << "a short read does not advance";
        // The flag stays set until it is cleared, so it is reset here to prove that readInt raises
        // it by itself.
        f->clearError();
        EXPECT_EQ(f->readInt(), 0);
        EXPECT_TRUE(f->hasError());
        EXPECT_EQ(f->readFloat(), 0.0f);
        // The three bytes are still there for narrower reads.
        EXPECT_EQ(f->readWord(), 0x4241u);
        // The word took 'A' (0x41) as its low byte and 'B' (0x42) as its high byte, which leaves
        // only 'C'. The byte read after that finds nothing and gives 0.
        EXPECT_EQ(f->readByte(), unsigned('C'));
        EXPECT_EQ(f->readByte(), 0u);
    }
}

TEST_F(CUFileTest, MemoryWriteThatDoesNotFitIsDroppedWhole) {
    Bytes block(8, 0);
    const Bytes ten(10, 0x55);
    CUFile f;
    f.setMemory(block.data(), 8);
    // Ten bytes into a block of eight: not even the eight that would fit are stored, and the
    // position stays at 0. The write of exactly eight further down is accepted.
    f.writeStream(ten.data(), 10);
    EXPECT_EQ(f.getPosition(), 0u);
    EXPECT_EQ(block, Bytes(8, 0));
    f.writeStream(ten.data(), 8);
    EXPECT_EQ(f.getPosition(), 8u);
    EXPECT_EQ(block, Bytes(8, 0x55));
    f.writeByte(1);
    EXPECT_EQ(f.getPosition(), 8u);

    // A block of size 0 holds nothing.
    CUFile empty;
    // The pointer is valid but the size is 0, so the size alone has to stop the write and the
    // read.
    empty.setMemory(block.data(), 0);
    empty.writeInt(1);
    EXPECT_EQ(empty.getPosition(), 0u);
    EXPECT_EQ(empty.readByte(), 0u);
    EXPECT_TRUE(empty.hasError());

    // No block: status 3, not open.
    CUFile none;
    none.setMemory(nullptr, 100);
    EXPECT_EQ(none.getStatus(), CUFile::kStatusNoBlock);
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.readInt(), 0);
}

// Stored strings from hostile data: each case is a length field followed by `payload`.
struct StringCase {
    const char* name;
    // Written to the data as it stands and not derived from the payload, so a case can claim more,
    // fewer or a negative number of bytes.
    std::int32_t length;
    std::string payload;
    // Room in the destination including the terminating NUL.
    std::size_t bufferSize;
    bool ok;
    std::string text;  // expected buffer text when ok
    bool alignedAfter; // the stream stands on the following int afterwards
};

TEST_F(CUFileTest, SizedStringReadTakesTheRoomOfItsDestination) {
    // Built by count, because a NUL inside a plain literal would end the text when it is converted
    // to std::string.
    const std::string nul(1, '\0');
    // Two limits apply: the destination size and the stored length of 511. A length of 9 for a
    // buffer of 8 is refused but still skipped, so the next value can be read. Four bytes without
    // a NUL in a buffer of 4 are accepted, and the last character gives way to the terminator:
    // "abcd" becomes "abc".
    const StringCase cases[] = {
        {"fits", 4, "abc" + nul, 16, true, "abc", true},
        {"fills the buffer exactly", 8, "1234567" + nul, 8, true, "1234567", true},
        {"one byte too long", 9, "12345678" + nul, 8, false, "", true},
        {"no NUL stored", 3, "abc", 16, true, "abc", true},
        {"no NUL and exactly full", 4, "abcd", 4, true, "abc", true},
        {"longest accepted", 511, std::string(510, 'q') + nul, 600, true, std::string(510, 'q'), true},
        {"above 511", 512, std::string(511, 'q') + nul, 600, false, "", false},
        {"negative", -1, "", 16, false, "", false},
        {"huge", 0x7fffffff, "abc", 16, false, "", false},
        {"longer than the data", 100, "abc", 128, false, "", false},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for the length field, the payload and one int behind it.
        Bytes block(4 + c.payload.size() + 4);
        CUFile w;
        w.setMemory(block.data(), static_cast<unsigned>(block.size()));
        w.writeInt(c.length);
        // The fixed string form writes the payload raw, without adding a second length field.
        w.writeFixedString(c.payload.data(), static_cast<int>(c.payload.size()));
        // A marker value: it reads back as 4242 only if the string read consumed exactly its
        // payload.
        w.writeInt(4242);

        // Guard bytes around the destination catch any write outside it.
        std::vector<char> room(c.bufferSize + 32, '#');
        // The destination starts 16 bytes in, which leaves 16 guard bytes on each side.
        char* buffer = room.data() + 16;
        CUFile r;
        r.setMemory(block.data(), static_cast<unsigned>(block.size()));
        EXPECT_EQ(r.readString(buffer, c.bufferSize), c.ok);
        EXPECT_EQ(r.hasError(), !c.ok);
        // This holds for refused strings too: the buffer is then an empty, terminated text and not
        // leftover filler.
        EXPECT_EQ(std::string(buffer), c.text);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(room[static_cast<std::size_t>(i)], '#');
        for (std::size_t i = 16 + c.bufferSize; i < room.size(); ++i) EXPECT_EQ(room[i], '#');
        if (c.alignedAfter) {
            EXPECT_EQ(r.readInt(), 4242);
        }
    }
}

TEST_F(CUFileTest, BufferStringReadRefusesWhatItsBufferCannotHold) {
    Bytes block(2048);
    CUFile w;
    w.setMemory(block.data(), static_cast<unsigned>(block.size()));
    w.writeString(std::string(511, 'z')); // stored length 512
    w.writeString(std::string(510, 'y')); // stored length 511
    w.writeString(std::string("abc"));

    CUFile r;
    r.setMemory(block.data(), static_cast<unsigned>(w.getPosition()));
    // The stored length counts the NUL, so 511 characters give 512, one above the limit, while the
    // 510 characters of the second string just pass.
    EXPECT_STREQ(r.readString(), "");
    EXPECT_TRUE(r.hasError());
    // A refused length is garbage to skip by: the 511-byte string is read on its own.
    CUFile r2;
    // The offset 516 skips the first length field and its 512 bytes, so this reader starts on the
    // length field of the second string.
    r2.setMemory(block.data() + 4 + 512, static_cast<unsigned>(w.getPosition() - 4 - 512));
    EXPECT_EQ(std::string(r2.readString()), std::string(510, 'y'));
    EXPECT_STREQ(r2.readString(), "abc");
    EXPECT_FALSE(r2.hasError());
}

TEST_F(CUFileTest, MissingTextLeavesTheCallersBufferAndReadsEmptyFromTheStreamBuffer) {
    Bytes block(16);
    CUFile w;
    w.setMemory(block.data(), 16);
    w.writeString(nullptr, 0);
    w.writeString(nullptr, 0);
    CUFile r;
    r.setMemory(block.data(), 8);
    char name[8] = "keep";
    // A stored length of 0 counts as success and leaves the destination alone, so a default put
    // there beforehand survives. The form without a buffer returns an empty text for the same
    // data.
    EXPECT_TRUE(r.readString(name, sizeof name));
    EXPECT_STREQ(name, "keep");
    EXPECT_STREQ(r.readString(), "");
    EXPECT_FALSE(r.hasError());
}

TEST_F(CUFileTest, FixedStringAlwaysEndsInNul) {
    Bytes block = {'a', 'b'};
    CUFile r;
    r.setMemory(block.data(), 2);
    // One byte more than the 32 requested, for the NUL. The data holds only two bytes, so the read
    // fails, yet the terminator must still be set.
    char buffer[33];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(r.readFixedString(buffer, 32));
    EXPECT_EQ(buffer[32], '\0');
    EXPECT_TRUE(r.hasError());
}

TEST_F(CUFileTest, RandomDataNeverReadsOrWritesOutOfBounds) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 500; ++round) {
        Bytes block(rng() % 64);
        for (auto& b : block) b = static_cast<std::uint8_t>(rng());
        // Lengths near the interesting limits now and then.
        if (block.size() >= 4 && round % 3 == 0) {
            // Read as a signed length these are -1 and the smallest int: round 3 uses the first,
            // round 0 the second.
            const std::uint32_t len = (round % 2) ? 0xffffffffu : 0x80000000u;
            std::memcpy(block.data(), &len, 4);
        }
        CUFile r;
        r.setMemory(block.data(), static_cast<unsigned>(block.size()));
        char small[8];
        for (int step = 0; step < 8; ++step) {
            switch (rng() % 5) {
            case 0:
                r.readString(small, sizeof small);
                EXPECT_LT(std::strlen(small), sizeof small);
                break;
            case 1:
                EXPECT_LT(std::strlen(r.readString()), 512u);
                break;
            case 2:
                r.readItem();
                r.takeItem();
                break;
            case 3:
                r.readStream(small, 0xffffffffu);
                break;
            default:
                r.readInt();
                break;
            }
            // Holds after each step, whether the read succeeded or was refused.
            EXPECT_LE(r.getPosition(), block.size());
        }
    }
}

TEST_F(CUFileTest, WriterReplacesTheFileOnlyWhenClosed) {
    const std::string p = path("instrument.zoma");
    writeAll(p, {'o', 'l', 'd'});
    {
        CUFile w;
        ASSERT_TRUE(w.open4write(p.c_str()));
        w.writeItem("mZOM");
        w.writeInt(308);
        // Until the stream is closed the old file is whole.
        EXPECT_EQ(readAll(p), (Bytes{'o', 'l', 'd'}));
        EXPECT_TRUE(w.close());
    }
    // 308 is 0x134, stored low byte first as 0x34, 0x01, 0, 0.
    EXPECT_EQ(readAll(p), (Bytes{'m', 'Z', 'O', 'M', 0x34, 0x01, 0, 0}));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // The destructor commits a stream that was not closed.
    {
        CUFile w;
        ASSERT_TRUE(w.open4write(p.c_str()));
        w.writeInt(1);
    }
    EXPECT_EQ(readAll(p), (Bytes{1, 0, 0, 0}));
}

TEST_F(CUFileTest, OpenFailuresAreReported) {
    // One object serves all the attempts, so the isOpen check below also shows that no failed open
    // leaves it half open.
    CUFile f;
    EXPECT_FALSE(f.open4write(path("missing-folder/x.bin").c_str()));
    EXPECT_FALSE(f.open4write(dir.c_str())) << "a folder is not a file";
    EXPECT_FALSE(f.open4read(path("missing.bin").c_str()));
    EXPECT_FALSE(f.open4read(dir.c_str()));
    EXPECT_FALSE(f.isOpen());
    // The size is 0 for a missing file and for a folder, so a caller cannot tell these from an
    // empty file by the size.
    EXPECT_EQ(CUFile::getfilesize(path("missing.bin").c_str()), 0);
    EXPECT_EQ(CUFile::getfilesize(dir.c_str()), 0);

    // Where no file can be made, the commit fails and says so.
    CUFile proc;
    // Either outcome is accepted: the open may fail at once, or the error may appear only on
    // close. A writer therefore has to check the result of close as well.
    if (proc.open4write("/proc/zoma-cufile-test")) {
        proc.writeInt(1);
        EXPECT_FALSE(proc.close());
    }
}

TEST_F(CUFileTest, MarkerRewindsFileAndMemoryStreams) {
    Bytes block(32);
    CUFile w;
    w.setMemory(block.data(), 32);
    w.writeInt(1);
    w.writeInt(2);
    w.writeInt(3);
    const std::string p = path("marker.bin");
    writeAll(p, Bytes(block.begin(), block.begin() + 12));

    CUFile fromFile, fromMemory;
    ASSERT_TRUE(fromFile.open4read(p.c_str()));
    fromMemory.setMemory(block.data(), 12);
    for (CUFile* f : {&fromFile, &fromMemory}) {
        EXPECT_EQ(f->readInt(), 1);
        // The marker is set at position 4, behind the first int, so rewinding must make the 2
        // readable again in both modes.
        f->setMarker();
        EXPECT_EQ(f->readInt(), 2);
        EXPECT_EQ(f->readInt(), 3);
        f->rewind2Marker();
        EXPECT_EQ(f->getPosition(), 4u);
        EXPECT_EQ(f->readInt(), 2);
    }
}

} // namespace
