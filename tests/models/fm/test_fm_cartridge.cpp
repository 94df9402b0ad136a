// The DX7 cartridge reader over dumps built here: valid, damaged, not a dump, short, two in a
// row, hostile; the unpacking of the packed voice; the default cartridge.

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FmFixture.h"

using namespace fmtest;

namespace {

// A dump of 32 voices whose bytes follow the packed layout's ranges, with its checksum.
std::vector<uint8_t> dump(uint8_t seed = 1) {
    std::vector<uint8_t> voices(kVoiceBytes);
    // The values stay below 100, and the seed shifts them so that two dumps can be told apart.
    // makeDump then wraps the voices in their header, checksum and end mark.
    for (int i = 0; i < kVoiceBytes; ++i) voices[i] = static_cast<uint8_t>((i * 7 + seed) % 100);
    std::vector<uint8_t> d(kDumpBytes);
    makeDump(voices.data(), d.data());
    return d;
}

struct ReaderCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
    std::vector<std::string> lines;
};

std::vector<ReaderCase> readerCases() {
    std::vector<ReaderCase> cases;
    cases.push_back({"valid dump", dump(), 0, {}});
    std::vector<uint8_t> bad = dump();
    // Flipping bits of the stored checksum guarantees a mismatch while the voices stay intact.
    // Result 1 is a warning: the reader table below still expects the dump to be loaded.
    bad[kDumpChecksum] ^= 0x11;
    cases.push_back({"bad checksum", bad, 1, {"sysex found, but checksum doesn't match rc=1"}});
    const std::vector<uint8_t> whole = dump();
    // Without the header the stream begins with a voice byte, here 1, instead of the 0xF0 that
    // opens a sysex message.
    std::vector<uint8_t> raw(whole.begin() + kDumpHeader, whole.begin() + kDumpHeader + kVoiceBytes);
    cases.push_back({"headerless voices", raw, 2, {"stream is not a sysex rc=2"}});
    // Every byte is a start mark, yet the expected complaint is about size, so the length is
    // checked before the content.
    cases.push_back({"100 bytes", std::vector<uint8_t>(100, 0xF0), 2, {"too small sysex rc=2"}});
    cases.push_back({"empty", {}, 2, {"too small sysex rc=2"}});
    std::vector<uint8_t> cut = dump();
    // 4100 bytes cover the 4096 of the packed voices but not the whole 4104-byte dump.
    cut.resize(4100);
    cases.push_back({"cut short", cut, 2, {"nothing in the sysex stream was DX related rc=2"}});
    std::vector<uint8_t> early = dump();
    // The early end mark closes a message of the wrong size, reported as 200. The scan goes on,
    // finds no further complete message and gives up, which accounts for the three lines in this
    // order.
    early[200] = 0xF7;
    cases.push_back({"end at 200",
                     early,
                     2,
                     {"end of sysex with wrong DX size... still scanning stream: size=200",
                      "sysex stream parsed without any end message, skipping...",
                      "nothing in the sysex stream was DX related rc=2"}});
    std::vector<uint8_t> noEnd = dump();
    noEnd[kDumpBytes - 1] = 0x00;
    cases.push_back({"no end",
                     noEnd,
                     2,
                     {"sysex stream parsed without any end message, skipping...",
                      "nothing in the sysex stream was DX related rc=2"}});
    // The seeds differ, so the comparison in the reader table shows that the first of the two
    // dumps was the one loaded.
    std::vector<uint8_t> two = dump(3);
    const std::vector<uint8_t> second = dump(9);
    two.insert(two.end(), second.begin(), second.end());
    cases.push_back({"two dumps in a row", two, 0, {}});
    std::vector<uint8_t> huge(200000, 0x55);
    huge[0] = 0xF0;
    huge[100000] = 0xF7; // beyond the scanned part
    cases.push_back({"huge, end past the scan",
                     huge,
                     2,
                     {"sysex stream parsed without any end message, skipping...",
                      "nothing in the sysex stream was DX related rc=2"}});
    return cases;
}

} // namespace

TEST(FmCartridge, ReaderTable) {
    for (const ReaderCase& c : readerCases()) {
        // A new cartridge for each case keeps an earlier load from hiding a failed one: after
        // result 2 the content must still be the default.
        Cartridge cart;
        Cartridge::Diagnostics lines;
        testing::internal::CaptureStdout();
        const int result = cart.readFromStream(c.bytes.data(), c.bytes.size(), &lines);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
        std::string expected;
        for (const std::string& l : c.lines) expected += l + "\n";
        // Each diagnostic is expected twice, once in the list and once on standard output followed
        // by a newline, with the same text and order.
        EXPECT_EQ(printed, expected) << c.what;
        if (result != 2) {
            EXPECT_EQ(std::memcmp(cart.voiceData(), c.bytes.data(), kDumpBytes), 0)
                << "the first dump is taken";
        } else {
            EXPECT_EQ(std::memcmp(cart.voiceData(), defaultCartridgeDump(), kDumpBytes), 0)
                << c.what << ": a failed read keeps the cartridge";
        }
    }
}

TEST(FmCartridge, ReadsFilesAndRefusesWhatIsNoDump) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zoma_fm_cartridge_test";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        const std::filesystem::path p = dir / name;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        // An empty vector may return a null data pointer, so nothing is passed to fwrite and the
        // file is left empty.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    };
    CEngineDX7 engine;
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine.readCartridgeFile(write("good.syx", dump(4)).c_str(), "good.syx"), 0);
    EXPECT_STREQ(engine.cartridgeName, "good.syx");
    // This is a copy, not a pointer into the cartridge, so the comparison after the failed reads
    // has something independent to check against.
    const std::vector<uint8_t> current(engine.currentCart.voiceData(),
                                       engine.currentCart.voiceData() + kDumpBytes);
    std::vector<uint8_t> small(1000, 0x11);
    EXPECT_EQ(engine.readCartridgeFile(write("small.syx", small).c_str(), "small.syx"), 2);
    EXPECT_EQ(engine.readCartridgeFile((dir / "missing.syx").c_str(), "missing.syx"), 2);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Just the small file leaves a line: 1000 bytes pass the size check but do not start with
    // 0xF0. The missing file returns 2 without printing.
    EXPECT_EQ(printed, "stream is not a sysex rc=2\n");
    EXPECT_STREQ(engine.cartridgeName, "good.syx") << "name and content stay together";
    EXPECT_EQ(std::memcmp(engine.currentCart.voiceData(), current.data(), kDumpBytes), 0);
    std::filesystem::remove_all(dir);
}

TEST(FmCartridge, UnpacksTheWorkedBytes) {
    std::vector<uint8_t> d = dump();
    // A packed voice stores its operators from 6 down to 1 at 17 bytes each, so operator 6 starts
    // at offset 0 and operator 1 at 17 * 5 = 85.
    uint8_t* voice = d.data() + kDumpHeader + kPackedVoice * 2; // program 2
    voice[0] = 120;                                             // operator 6's R1: scaled
    // 0xE3 without its top bit is 0x63, which is 99 and within range.
    voice[4] = 0xE3;                                            // its L1: masked to 99
    // 0x3A is 0111 010 in binary: the low three bits give rate scaling 2 and the four above them
    // detune 7.
    voice[12] = 0x3A;                                           // rate scaling 2, detune 7
    // Bit 0 is set for fixed mode, and the bits above it hold 5 >> 1 = 2 for coarse.
    voice[17 * 5 + 15] = 0x05;                                  // operator 1: fixed, coarse 2
    // Bit 0 gives sync 1, the next three bits give wave (0x5B >> 1) & 7 = 5, and the top ones give
    // sensitivity 0x5B >> 4 = 5.
    voice[116] = 0x5B;                                          // LFO key sync 1, wave 5, pitch sensitivity 5
    // The voices were edited in place, so the dump is rebuilt around them to bring the checksum up
    // to date; otherwise the read below would return 1 instead of 0.
    makeDump(d.data() + kDumpHeader, d.data());
    Cartridge cart;
    testing::internal::CaptureStdout();
    ASSERT_EQ(cart.readFromStream(d.data(), d.size()), 0);
    testing::internal::GetCapturedStdout();
    uint8_t r[kRecordBytes];
    cart.unpackProgram(r, 2);
    // 120 is above the limit of 99 but is not cut to it: 120 * 99 / 255 is 46.6, which truncates
    // to 46.
    EXPECT_EQ(r[operatorBlock(6) + kOpRates], 46);
    EXPECT_EQ(r[operatorBlock(6) + kOpLevels], 99);
    EXPECT_EQ(r[operatorBlock(6) + kOpRateScaling], 2);
    EXPECT_EQ(r[operatorBlock(6) + kOpDetune], 7);
    EXPECT_EQ(r[operatorBlock(1) + kOpMode], 1);
    EXPECT_EQ(r[operatorBlock(1) + kOpCoarse], 2);
    EXPECT_EQ(r[kLfoSync], 1);
    EXPECT_EQ(r[kLfoWave], 5);
    EXPECT_EQ(r[kPitchModSens], 5);
}

TEST(FmCartridge, PackingAndUnpackingAgree) {
    Cartridge cart;
    for (int n = 0; n < 32; ++n) {
        uint8_t r[kRecordBytes], packed[kPackedVoice];
        cart.unpackProgram(r, n);
        packProgram(r, packed);
        // The round trip is exact because these voices keep their values in range. A byte such as
        // the 120 above would unpack to 46 and not pack back to itself.
        EXPECT_EQ(std::memcmp(packed, cart.voiceData() + kDumpHeader + kPackedVoice * n, kPackedVoice), 0)
            << n;
    }
}

TEST(FmCartridge, ChecksumOfNothingIsZero) {
    EXPECT_EQ(sysexChecksum(nullptr, 0), 0);
    const uint8_t bytes[] = {0x7F, 0x01};
    // 0x7F + 0x01 is 0x80, whose low seven bits are 0, and the negation of 0 is 0 again. The empty
    // case above must not read through its null pointer.
    EXPECT_EQ(sysexChecksum(bytes, 2), 0);
}

TEST(FmDefaultCartridge, IsAValidDumpOfNamedVoices) {
    Cartridge cart;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cart.readFromStream(defaultCartridgeDump(), kDumpBytes), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    CEngineDX7 engine;
    for (int n = 0; n < 32; ++n) {
        const std::string name = engine.getProgramName(n);
        EXPECT_EQ(name.size(), 10u) << n;
        // The name must hold at least one character that is not a space; its length of 10 includes
        // any padding.
        EXPECT_NE(name.find_first_not_of(' '), std::string::npos) << n;
    }
    EXPECT_STREQ(engine.getProgramName(32), engine.getProgramName(0)) << "programs wrap";
}

TEST(FmDefaultCartridge, EveryVoicePlaysAndStaysFinite) {
    for (float core : {0.0f, 1.0f}) {
        for (int n = 0; n < 32; ++n) {
            // Each voice gets a new part for each core setting, but the three keys share slot 0,
            // so the later ones start on a slot that has already played and rung out.
            Part part;
            part.engine->setCurrentProgram(n);
            part.engine->setValue(kFmCore, core);
            for (int key : {36, 60, 96}) {
                part.start(key, 100);
                // Two seconds held (the pads swell slowly), then six to ring out.
                const std::vector<float> held = part.render(2.0);
                EXPECT_TRUE(allFinite(held)) << part.engine->programName;
                double loudest = 0.0; // struck voices fade while held, pads swell: the loudest 50 ms
                // 2205 samples are 50 ms at the part's default 44100 Hz, and the condition leaves
                // out a last window that would be incomplete. Two seconds give 40 windows.
                for (std::size_t at = 0; at + 2205 <= held.size(); at += 2205)
                    loudest = std::max(loudest, rms(held, at, at + 2205));
                EXPECT_GT(loudest, 0.02) << part.engine->programName << " key " << key;
                part.release();
                const std::vector<float> after = part.render(6.0);
                EXPECT_TRUE(allFinite(after));
                // Just the last 4410 samples, a tenth of a second, are measured, so a slow release
                // may take nearly all of the six seconds.
                EXPECT_LT(rms(after, after.size() - 4410), 0.01) << part.engine->programName << " rings on";
            }
        }
    }
}
