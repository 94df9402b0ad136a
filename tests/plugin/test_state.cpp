// The host's state and presets: the name and the preset blob, restored into a new instance; states
// without the blob; factory and user presets.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "PluginTestSupport.h"
#include "engine/library/FactoryInstruments.h"
#include "plugin/PresetState.h"

namespace zoma::plugin::test {
namespace {

class HostState : public ::testing::Test {
protected:
    ScopedHome home;
};

std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST_F(HostState, TheStateHoldsTheNameInUtf8) {
    Instance host;
    host.engine().presetName = "Glöckchen ♪ 鐘";
    const FullState state = host.unit->fullState();
    ASSERT_TRUE(state.count("Name"));
    EXPECT_EQ(state.at("Name"), bytes("Glöckchen ♪ 鐘"));
}

TEST_F(HostState, AStateWithoutTheBlobChangesNothing) {
    Instance host;
    host.engine().presetName = "kept";
    host.unit->setParameter(363, 0.4f);
    std::vector<float> beforeL, beforeR;
    {
        Instance ref;
        ref.unit->setParameter(363, 0.4f);
        ref.engine().noteOn(0, 69, 100);
        ref.call(4096, beforeL, beforeR);
    }
    EXPECT_FALSE(host.unit->setFullState({{"Name", bytes("other")}}));
    EXPECT_FALSE(host.unit->setFullState({}));
    EXPECT_EQ(host.engine().presetName, "kept");
    host.engine().noteOn(0, 69, 100);
    std::vector<float> l, r;
    host.call(4096, l, r);
    EXPECT_EQ(std::memcmp(l.data(), beforeL.data(), l.size() * sizeof(float)), 0);
}

// Settles in silence (parameters glide to their values), then plays key 69; the left channel.
std::vector<float> settleAndPlay(Instance& host) {
    std::vector<float> l, r;
    host.call(8192, l, r);
    l.clear(), r.clear();
    host.engine().noteOn(0, 69, 100);
    host.call(8192, l, r);
    return l;
}

TEST_F(HostState, RestoringTheStateIntoANewInstanceRendersTheSameSamples) {
    Instance first;
    first.engine().presetName = "Glöckchen ♪";
    first.unit->setParameter(8, 3.0f / static_cast<float>(hostValueLaw(8).items - 1)); // Osc1 wave: item 3
    first.unit->setParameter(363, 0.35f);                                              // Amp volume
    const FullState state = first.unit->fullState();
    ASSERT_TRUE(state.count("Binary"));
    const std::vector<uint8_t>& blob = state.at("Binary");
    ASSERT_GE(blob.size(), 4u);
    int32_t version = 0;
    std::memcpy(&version, blob.data(), sizeof version); // little-endian, as every record field
    EXPECT_EQ(version, 308);

    // A load switches the engine's bank, so the first instance goes through the same load.
    ASSERT_TRUE(first.unit->setFullState(state));
    Instance second;
    ASSERT_TRUE(second.unit->setFullState(state));
    EXPECT_EQ(second.engine().presetName, "Glöckchen ♪");
    EXPECT_EQ(second.engine().getValue(155), 3.0f);
    EXPECT_FLOAT_EQ(second.engine().getValue(20), 0.35f);
    Instance plain;
    Instance defaults;
    ASSERT_TRUE(plain.unit->setFullState(defaults.unit->fullState()));

    const std::vector<float> a = settleAndPlay(first), b = settleAndPlay(second), p = settleAndPlay(plain);
    ASSERT_GT(rms(a, 2048), 0.001);
    std::size_t firstDifference = 0;
    while (firstDifference < a.size() && a[firstDifference] == b[firstDifference]) ++firstDifference;
    EXPECT_EQ(firstDifference, a.size()) << "first differing frame";
    // The restored sound is the edited one, not the default one.
    EXPECT_GT(std::abs(20.0 * std::log10(rms(b, 2048) / rms(p, 2048))), 1.0);
}

TEST_F(HostState, ANameThatIsNotUtf8LoadsWithoutAName) {
    Instance first;
    FullState state = first.unit->fullState();
    state["Name"] = {0x41, 0xC3, 0x28}; // a broken two-byte sequence
    Instance second;
    second.engine().presetName = "before";
    EXPECT_TRUE(second.unit->setFullState(state));
    EXPECT_NE(second.engine().presetName, std::string("A\xC3("));
}

TEST_F(HostState, PresetsWithoutANumberOrNameOrWithAnUnknownNumberChangeNothing) {
    Instance host;
    EXPECT_FALSE(host.unit->setCurrentPreset(nullptr));
    const UnitPreset nameless{-1, ""};
    EXPECT_FALSE(host.unit->setCurrentPreset(&nameless));
    const UnitPreset unknown{static_cast<int64_t>(host.unit->factoryPresets().size()), "none"};
    EXPECT_FALSE(host.unit->setCurrentPreset(&unknown));
    const UnitPreset user{-3, "My sound"};
    EXPECT_TRUE(host.unit->setCurrentPreset(&user));
    const auto current = host.unit->currentPreset();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->number, -3);
    EXPECT_EQ(current->name, "My sound");
}

// Saves the current instrument under name and moves its file into instruments/<folder> (empty: the
// top folder). Returns the file's path.
std::filesystem::path saveAs(Instance& host, const std::string& name, const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path root = CEngine::instrumentsFolder();
    EXPECT_TRUE(host.engine().saveInstrument("", name, false));
    fs::path saved;
    for (const auto& e : fs::directory_iterator(root))
        if (e.is_regular_file() && e.path().stem() == name) saved = e.path();
    EXPECT_FALSE(saved.empty()) << name;
    if (folder.empty()) return saved;
    fs::create_directories(root / folder);
    const fs::path target = root / folder / saved.filename();
    fs::rename(saved, target);
    return target;
}

TEST_F(HostState, FactoryPresetsAreNumberedAloneInTheOrderOfTheirNames) {
    {
        Instance maker;
        maker.unit->setParameter(363, 0.2f);
        saveAs(maker, "Bell", "Factory");
        maker.unit->setParameter(363, 0.9f);
        saveAs(maker, "Alpha", "Factory");
        saveAs(maker, "Mine", "");
    }
    // The factory instruments the first start installed come first (their "#NNN" numbers sort
    // before letters), in their program order, then the two added ones.
    const auto& factory = zoma::library::factoryInstruments();
    const std::size_t n = factory.size();
    Instance host;
    const std::vector<UnitPreset>& presets = host.unit->factoryPresets();
    ASSERT_EQ(presets.size(), n + 2);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(presets[i].number, static_cast<int>(i));
        EXPECT_EQ(presets[i].name, factory[i].name);
    }
    EXPECT_EQ(presets[n].number, static_cast<int>(n));
    EXPECT_EQ(presets[n].name, "Alpha");
    EXPECT_EQ(presets[n + 1].number, static_cast<int>(n + 1));
    EXPECT_EQ(presets[n + 1].name, "Bell");

    // A user file added later (first in the whole listing) shifts no factory number.
    {
        Instance maker;
        saveAs(maker, "Aaa first", "");
    }
    Instance later;
    ASSERT_EQ(later.unit->factoryPresets().size(), n + 2);
    EXPECT_EQ(later.unit->factoryPresets()[n + 1].name, "Bell");

    // Choosing its number loads "Bell".
    const UnitPreset bell{static_cast<int>(n + 1), "Bell"};
    ASSERT_TRUE(later.unit->setCurrentPreset(&bell));
    EXPECT_FLOAT_EQ(later.engine().getValue(20), 0.2f);
    const auto current = later.unit->currentPreset();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(current->number, static_cast<int>(n + 1));
}

} // namespace
} // namespace zoma::plugin::test
