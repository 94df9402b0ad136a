// Legacy banks (".lgb"): every used program becomes an instrument file "NNN name" in a folder named
// after the bank below "instruments/Legacy Banks"; names from the file never become paths.

#include "preset/LegacyFixtures.h"

#include <set>

#include "core/params/VoiceIds.h"

using namespace zoma::test;
using namespace zoma::params;
namespace fs = std::filesystem;

class LegacyBankTest : public RecordTest {
protected:
    // Imports the bank; the files below the container's root that exist afterwards.
    std::set<fs::path> import(const Bytes& bank) {
        // The bank lies in the container itself, so the listing below has to leave it out.
        const fs::path file = home.path() / "Bank.lgb";
        writeAll(file, bank);
        engine->importLegacyBank(file.string());
        std::set<fs::path> made;
        // The listing starts at the container's root, so a file that landed outside the banks
        // folder is part of the result and fails the comparisons.
        for (const auto& entry : fs::recursive_directory_iterator(home.path()))
            if (entry.is_regular_file() && entry.path() != file) made.insert(entry.path());
        return made;
    }
    fs::path banks() const { return instruments() / "Legacy Banks"; }
    static bool inside(const fs::path& file, const fs::path& dir) {
        // Both paths are normalized first, so "banks/x/../../y" becomes a path starting with ".."
        // and counts as outside. An empty result means that no relative path exists. The
        // comparison is on the text of the paths and follows no links.
        const fs::path rel = file.lexically_normal().lexically_relative(dir.lexically_normal());
        return !rel.empty() && *rel.begin() != "..";
    }
};

TEST_F(LegacyBankTest, UsedProgramsBecomeNumberedInstrumentsInTheBanksFolder) {
    std::vector<LegacyRecord> records(128);
    // "new program" marks a program as unused: 126 of the 128 records keep that name and must give
    // no file.
    for (int k = 0; k < 128; ++k) records[static_cast<std::size_t>(k)].name("new program");
    records[0].name("Bass One");
    records[0].set(kFilter1Cutoff, 32.0f);
    records[5].name("Lead");
    records[5].set(kFilter1Cutoff, 96.0f);
    const auto made = import(legacyBank(bankName("Factory 1"), records));
    const fs::path dir = banks() / "Factory 1";
    // The number counts the used programs and not their places in the bank: the record at index 5
    // is the second one used and becomes 002.
    EXPECT_EQ(made, (std::set<fs::path>{dir / "001 Bass One.zoma", dir / "002 Lead.zoma"}));

    // Each file holds its own program.
    auto other = freshEngine();
    ASSERT_TRUE(other->loadInstrumentFromURL((dir / "002 Lead.zoma").string(), false));
    // The cutoff tells the two files apart: 96 / 128 = 0.75 for "Lead" and 32 / 128 = 0.25 for
    // "Bass One".
    EXPECT_FLOAT_EQ(other->m_ZOMA.getValue(kFilter1Cutoff), 0.75f);
    ASSERT_TRUE(other->loadInstrumentFromURL((dir / "001 Bass One.zoma").string(), false));
    EXPECT_FLOAT_EQ(other->m_ZOMA.getValue(kFilter1Cutoff), 0.25f);
}

TEST_F(LegacyBankTest, HostileBankAndProgramNamesNeverWriteOutsideTheBanksFolder) {
    struct Case {
        Bytes bank;
        std::string program;
    };
    const std::string full32(32, 'A'); // no NUL within the field
    const Case cases[] = {
        {bankName("../../../escape"), "../../outside"},
        {bankName("/abs/olute"), "a/b/c"},
        {bankName(".."), ".."},
        {bankName("."), "..."},
        {bankName(full32), full32},
        {bankName("ctrl\x01\x1f\x7f\xff name"), "tab\tnew\nline"},
        {bankName("..\\..\\win"), "..\\x"},
        {Bytes(32, 0), std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        std::vector<LegacyRecord> records(2);
        // Both records carry the same name, yet two files are expected: the number in front keeps
        // the second from replacing the first.
        records[0].name(c.program);
        records[1].name(c.program);
        const auto made = import(legacyBank(c.bank, records));
        ASSERT_EQ(made.size(), 2u) << c.program;
        for (const fs::path& file : made) {
            EXPECT_TRUE(inside(file, banks())) << file;
            // One folder below the banks folder, one file in it.
            const fs::path rel = file.lexically_relative(banks());
            // Two path elements, the folder and the file, mean that no separator from either name
            // survived to open a deeper level.
            EXPECT_EQ(std::distance(rel.begin(), rel.end()), 2) << file;
            // Only printable ASCII may remain, so control characters, 0x7f and bytes from 0x80 up
            // must be gone from both names.
            for (unsigned char ch : rel.string()) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << file;
        }
        // Without this the files of one row would be counted in the next, where exactly two are
        // expected.
        fs::remove_all(banks());
    }
}

TEST_F(LegacyBankTest, AThirtyTwoByteNameWithoutNulKeepsAllItsCharacters) {
    // The 26 letters and 6 digits fill the field exactly. The last character, 5, would be lost if
    // a final byte were reserved for a terminator.
    const std::string full32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    std::vector<LegacyRecord> records(1);
    records[0].name(full32);
    const auto made = import(legacyBank(bankName(full32), records));
    EXPECT_EQ(made, (std::set<fs::path>{banks() / full32 / ("001 " + full32 + ".zoma")}));
}

TEST_F(LegacyBankTest, ABankCutShortImportsItsWholeProgramsOnly) {
    std::vector<LegacyRecord> records(3);
    records[0].name("One");
    records[1].name("Two");
    records[2].name("Three");
    Bytes bank = legacyBank(bankName("Short"), records);
    // 100 bytes are far less than one record, so the cut falls inside the third program and the
    // first two stay whole.
    bank.resize(bank.size() - 100);
    const auto made = import(bank);
    EXPECT_EQ(made, (std::set<fs::path>{banks() / "Short/001 One.zoma", banks() / "Short/002 Two.zoma"}));
}

TEST_F(LegacyBankTest, ALinkInPlaceOfTheBanksFolderIsNotFollowedOutOfTheLibrary) {
    const fs::path outside = home.path() / "outside";
    fs::create_directories(outside);
    // The parent folder has to exist before the link can be made in it, and nothing may yet stand
    // at banks().
    fs::create_directories(instruments());
    fs::create_directory_symlink(outside, banks());
    std::vector<LegacyRecord> records(1);
    records[0].name("Escapee");
    import(legacyBank(bankName("Bank"), records));
    // Being empty rules out folders as well as files, so not even the bank's own folder may be
    // created through the link.
    EXPECT_TRUE(fs::is_empty(outside));
}
