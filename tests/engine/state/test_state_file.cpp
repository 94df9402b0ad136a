// The state file carries the whole instrument: what was playing when the engine saved its state
// is what plays after the next start, and a damaged state file changes nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "core/params/VoiceIds.h"
#include "engine/EngineFixture.h"
#include "platform/TempDir.h"

using namespace zoma::params;
using Bytes = std::vector<uint8_t>;

namespace {

// A file that can't be opened gives an empty vector, not an error.
Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Opening for output truncates what was there, so writing fewer bytes really leaves a shorter
// file.
void writeAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class StateFileTest : public EngineTest {
protected:
    void SetUp() override {
        const char* old = std::getenv("ZOMA_HOME");
        // The value is copied at once because the setenv below may invalidate the pointer getenv
        // returned.
        if (old != nullptr) oldHome = old;
        ::setenv("ZOMA_HOME", home.path().c_str(), 1);
        // The variable is set before the base fixture runs, so nothing it starts can see the
        // user's own home; TearDown undoes the two in reverse order.
        EngineTest::SetUp();
    }
    void TearDown() override {
        EngineTest::TearDown();
        // An empty optional means the variable was unset before, which differs from set but empty:
        // the first is unset again, the second restored as an empty string.
        if (oldHome)
            ::setenv("ZOMA_HOME", oldHome->c_str(), 1);
        else
            ::unsetenv("ZOMA_HOME");
    }
    // An engine as the application starts it.
    std::unique_ptr<CEngine> started() {
        auto e = std::make_unique<CEngine>();
        e->loadState();
        return e;
    }
    // A sound unlike the default one, with names.
    void makeSound(CEngine& e) {
        CEngineZOMA& z = e.m_ZOMA;
        z.setValue(kFilter1Cutoff, 0.21875f);
        z.setValue(kMasterCoarse, 0.5f + 5.0f / 96.0f);
        // The pan is written while timbre 1 is selected, so a reader must select 1 as well; the
        // selection then goes back to 0.
        z.currentTimbre = 1;
        z.setValue(kAmpPan, 0.25f);
        z.currentTimbre = 0;
        z.timbralMode = 1;
        e.presetName = e.presetPrintName = "Saved Sound";
        e.presetFolder = "Mine/";
        e.presetNameB = "Layer";
    }

    zoma::test::TempDir home;
    std::optional<std::string> oldHome;
};

} // namespace

TEST_F(StateFileTest, TheInstrumentAndItsNamesComeBackAtTheNextStart) {
    auto first = started();
    makeSound(*first);
    ASSERT_TRUE(first->saveState());
    // The first engine is gone before the second starts, so the values checked below can only come
    // from the file.
    first.reset();

    auto second = started();
    EXPECT_EQ(second->presetName, "Saved Sound");
    EXPECT_EQ(second->presetPrintName, "Saved Sound");
    EXPECT_EQ(second->presetFolder, "Mine/");
    EXPECT_EQ(second->presetNameB, "Layer");
    EXPECT_EQ(second->m_ZOMA.timbralMode, 1);
    EXPECT_EQ(second->m_ZOMA.getValue(kFilter1Cutoff), 0.21875f);
    EXPECT_EQ(second->m_ZOMA.getValue(kMasterCoarse), 0.5f + 5.0f / 96.0f);
    second->m_ZOMA.currentTimbre = 1;
    EXPECT_EQ(second->m_ZOMA.getValue(kAmpPan), 0.25f);
    second->m_ZOMA.currentTimbre = 0;
    // And from then on the same record at every start.
    const Bytes record = second->savePresetToNSData();
    ASSERT_TRUE(second->saveState());
    second.reset();
    auto third = started();
    EXPECT_TRUE(third->savePresetToNSData() == record);
}

TEST_F(StateFileTest, ADamagedStateFileLeavesTheDefaultSoundAndNames) {
    auto first = started();
    makeSound(*first);
    ASSERT_TRUE(first->saveState());
    Bytes state = readAll(CEngine::stateFilePath());
    // The reference record comes from an engine that never calls loadState, so no state file can
    // colour it.
    const Bytes fresh = [] {
        auto e = std::make_unique<CEngine>();
        e->m_ZOMA.newInstrument();
        return e->savePresetToNSData();
    }();
    // Every cut is taken from the intact copy in memory, so the cuts don't build on each other.
    // The last one drops a single byte. The saved state must be at least 2000 bytes long, or the
    // iterator range would run past its end.
    for (std::size_t cut : {std::size_t{44}, std::size_t{816}, std::size_t{2000}, state.size() - 1}) {
        writeAll(CEngine::stateFilePath(), Bytes(state.begin(), state.begin() + static_cast<long>(cut)));
        auto e = started();
        // Comparing the whole record also catches a load that applied some values before it
        // noticed the damage.
        EXPECT_TRUE(e->savePresetToNSData() == fresh) << "cut at " << cut;
        EXPECT_EQ(e->presetName, "default") << "cut at " << cut;
    }
}

TEST_F(StateFileTest, NamesLongerThanTheirFieldsAreCut) {
    auto first = started();
    // Of the 200 characters the first 128 come back; the save must still succeed, not refuse the
    // name.
    first->presetName = std::string(200, 'n');
    ASSERT_TRUE(first->saveState());
    auto second = started();
    EXPECT_EQ(second->presetName, std::string(128, 'n'));
}

TEST_F(StateFileTest, SavingReplacesTheFileWhole) {
    auto first = started();
    ASSERT_TRUE(first->saveState());
    // The second save meets an existing file, and the name read back shows that the newer content
    // won.
    makeSound(*first);
    ASSERT_TRUE(first->saveState());
    auto second = started();
    EXPECT_EQ(second->presetName, "Saved Sound");
    // No temporary file is left beside it.
    int files = 0;
    // The count covers every entry directly in the directory, subdirectories included, so the
    // state file must be alone there.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(CEngine::stateFilePath()).parent_path()))
        ++files;
    EXPECT_EQ(files, 1);
}
