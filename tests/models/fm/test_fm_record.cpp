// The FM record in the part's synthesis chunk: its size, its round trip, older and damaged
// records, and names that must not lead out of the cartridges folder.

#include <vector>

#include "FmFixture.h"
#include "core/CUFile.h"

using namespace fmtest;

namespace {

// Saves into a block larger than the record and cuts it to the bytes written. The 0xEE fill makes
// a byte that save passes over without writing stand out from a zero.
std::vector<uint8_t> saved(CEngineDX7& engine, std::size_t* size = nullptr) {
    std::vector<uint8_t> block(2048, 0xEE);
    CUFile s;
    s.setMemory(block.data(), static_cast<unsigned>(block.size()));
    engine.save(&s);
    if (size != nullptr) *size = s.getPosition();
    block.resize(s.getPosition());
    return block;
}

// Takes the bytes by value because setMemory wants a writable pointer, so the caller's copy stays
// as it was. Load must return 1 here even for short or out-of-range input; `used` receives how far
// it read.
void loadFrom(CEngineDX7& engine, std::vector<uint8_t> bytes, int version, std::size_t* used = nullptr) {
    CUFile s;
    s.setMemory(bytes.data(), static_cast<unsigned>(bytes.size()));
    EXPECT_EQ(engine.load(&s, version), 1);
    if (used != nullptr) *used = s.getPosition();
}

// An engine with every field of the record away from its default.
void edit(CEngineDX7& e) {
    // The program comes first because selecting one changes engine state itself, such as turning
    // every operator on; done later, it could undo edits made before it.
    e.setCurrentProgram(5);
    e.setValue(kFmBright, 0.75f);
    e.setValue(kFmAlgorithm, 17.0f);
    // Fractions like 3/7 and 40/99 land on whole steps of the stored byte (3 and 40), so saving
    // and loading can't shift them by rounding.
    e.setValue(kFmFeedback, 3.0f / 7.0f);
    e.setValue(kFmTranspose, 0.25f);
    e.setValue(kFmVelSens, 0.125f);
    e.setValue(kFmAttack, 0.375f);
    e.setValue(kFmDecay, 0.625f);
    e.setValue(kFmSustain, 0.875f);
    e.setValue(kFmPitchModSens, 5.0f / 7.0f);
    e.setValue(kFmTremolo, 0.25f);
    e.setValue(kFmWow, 0.75f);
    e.setValue(kFmLfoSpeed, 40.0f / 99.0f);
    e.setValue(kFmLfoDelay, 20.0f / 99.0f);
    e.setValue(kFmLfoSync, 1.0f);
    e.setValue(kFmLfoWave, 4.0f);
    e.setValue(kFmLfoPmd, 10.0f / 99.0f);
    e.setValue(kFmLfoAmd, 30.0f / 99.0f);
    e.setValue(kFmFootRange, 60.0f / 99.0f);
    e.setValue(kFmFootAmp, 1.0f);
    e.setValue(kFmTouchEg, 1.0f);
    e.setValue(kFmOscSync, 1.0f);
    e.setValue(kFmCore, 1.0f);
    e.setValue(operatorId(3, kOpLevel), 0.5f);
    std::snprintf(e.cartridgeName, sizeof e.cartridgeName, "%s", "mine/Bank 2.syx");
}

} // namespace

// The 612 bytes are 160 of record, 256 of cartridge name and 196 of further fields. Saving the
// loaded engine again compares them all at once: since edit() moved the fields off their defaults,
// one that load dropped would come back different.
TEST(FmRecord, Is612BytesAndRoundTripsByteForByte) {
    CEngineDX7 a;
    edit(a);
    std::size_t size = 0;
    const std::vector<uint8_t> first = saved(a, &size);
    EXPECT_EQ(size, 612u);
    CEngineDX7 b;
    std::size_t used = 0;
    loadFrom(b, first, 400, &used);
    EXPECT_EQ(used, 612u);
    EXPECT_EQ(saved(b), first);
    EXPECT_STREQ(b.cartridgeName, "mine/Bank 2.syx");
    EXPECT_EQ(b.coreType(), CoreType::HiRes);
    // Compares the played bytes too, because a load that filled only the stored ones would save
    // correctly and still sound wrong.
    EXPECT_EQ(std::memcmp(a.data, b.data, kRecordBytes), 0) << "the played record follows";
}

// The name and its terminator take 12 bytes, and behind them one buffer still holds 'x' and the
// other 'y'. Equal saves mean that these leftovers don't reach the file.
TEST(FmRecord, SavesZerosAfterTheNames) {
    CEngineDX7 a, b;
    std::memset(a.cartridgeName, 'x', sizeof a.cartridgeName);
    std::memset(b.cartridgeName, 'y', sizeof b.cartridgeName);
    std::snprintf(a.cartridgeName, sizeof a.cartridgeName, "%s", "ROM-1-A.syx");
    std::snprintf(b.cartridgeName, sizeof b.cartridgeName, "%s", "ROM-1-A.syx");
    EXPECT_EQ(saved(a), saved(b));
}

// Builds the older layout from a current save by cutting bytes 224 to 415, the last 192 of the
// name field: 612 - 192 = 420. Reading exactly 420 bytes shows that the fields after the name are
// taken from their earlier position.
TEST(FmRecord, Version303ReadsA64ByteName) {
    CEngineDX7 a;
    edit(a);
    std::vector<uint8_t> bytes = saved(a);
    bytes.erase(bytes.begin() + 160 + 64, bytes.begin() + 160 + 256); // the older, shorter name field
    CEngineDX7 b;
    std::size_t used = 0;
    loadFrom(b, bytes, 303, &used);
    EXPECT_EQ(used, 420u);
    EXPECT_STREQ(b.cartridgeName, "mine/Bank 2.syx");
    EXPECT_EQ(b.data[kAlgorithm], 17);
}

// The names climb with "..", start at the root, use a backslash as separator or hold an empty path
// part. Each must be replaced whole by the default name, not trimmed into something usable.
TEST(FmRecord, NamesFromFilesStayInsideTheCartridgesFolderAndEnd) {
    const char* hostile[] = {"../../etc/passwd", "/etc/passwd", "a/../../b.syx", "..", "a\\..\\b", "a//b"};
    for (const char* name : hostile) {
        CEngineDX7 a;
        std::snprintf(a.cartridgeName, sizeof a.cartridgeName, "%s", name);
        std::vector<uint8_t> bytes = saved(a);
        CEngineDX7 b;
        loadFrom(b, bytes, 400);
        EXPECT_STREQ(b.cartridgeName, kDefaultCartridgeName) << name;
    }
    // A name filling its whole field is cut one short and terminated.
    CEngineDX7 a;
    // Fills the field at offset 160 with 256 letters and no terminator. The loaded name keeps 255
    // of them, since the last byte of the buffer is needed for the zero.
    std::vector<uint8_t> bytes = saved(a);
    std::memset(bytes.data() + 160, 'n', 256);
    CEngineDX7 b;
    loadFrom(b, bytes, 400);
    EXPECT_EQ(std::strlen(b.cartridgeName), 255u);
}

TEST(FmRecord, HostileBytesAndFloatsAreHeldToTheirRanges) {
    CEngineDX7 a;
    std::vector<uint8_t> bytes = saved(a);
    // 0xFF is above the limit of the record bytes, and each one must come back no higher than its
    // own recordByteMax. The NaN pattern then goes over every four-byte field from offset 436 to
    // the end, (612 - 436) / 4 = 44 of them.
    std::memset(bytes.data(), 0xFF, 160); // every record byte out of range
    const float nan = NAN;
    for (std::size_t at = 436; at + 4 <= bytes.size(); at += 4) std::memcpy(bytes.data() + at, &nan, 4);
    CEngineDX7 b;
    loadFrom(b, bytes, 400);
    for (int i = 0; i < kRecordBytes; ++i) EXPECT_LE(b.orig_data[i], recordByteMax(i)) << i;
    EXPECT_TRUE(std::isfinite(b.getValue(kFmBright)));
    Part part;
    // Sends the corrected engine through a second save and load and plays it, because values that
    // are each in range must also render finite samples together.
    std::vector<uint8_t> again = saved(b);
    loadFrom(*part.engine, again, 400);
    part.start(60);
    EXPECT_TRUE(allFinite(part.render(0.2)));
}

// 300 bytes end inside the name field, which spans 160 to 415. The operator data before the cut
// must arrive in full, and load still has to report success.
TEST(FmRecord, AShortRecordReadsAsFarAsItGoes) {
    CEngineDX7 a;
    edit(a);
    std::vector<uint8_t> bytes = saved(a);
    bytes.resize(300);
    CEngineDX7 b;
    loadFrom(b, bytes, 400);
    EXPECT_EQ(b.orig_data[operatorBlock(3) + kOpOutputLevel], a.orig_data[operatorBlock(3) + kOpOutputLevel]);
    EXPECT_EQ(b.lastParameter, 0);
}
