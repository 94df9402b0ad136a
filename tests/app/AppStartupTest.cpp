// Start-up of the application: the first-start settings, the repair of stored values, the state
// file and the plain window.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "AppTestSupport.h"
#include "app/AudioEngine.h"
#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "app/Settings.h"
#include "core/CUFile.h"
#include "engine/CEngine.h"
#include "engine/library/FactoryInstruments.h"
#include "platform/Paths.h"

using zoma::test::FakeAudioDevice;
using zoma::test::ScopedHome;

namespace {

// Starts the application object on a fake audio device and a private home folder, with window,
// MIDI and Link switched off, and checks what a start reads, repairs and writes. A test builds a
// Launch, may store settings first, and then calls start(), which creates the delegate on the
// settings and device held here. Results are read from the live engine and controller, or through
// a second Settings object opened on the same path. The last two tests leave the application out
// and use the engine's saveState and loadState directly, with a ScopedHome keeping their files
// apart.
struct Launch {
    // Declared first, so the environment already points at the private folder when Settings is
    // built, and is put back after the other members are destroyed.
    ScopedHome home;
    std::unique_ptr<Settings> settings = std::make_unique<Settings>();
    FakeAudioDevice device;
    std::unique_ptr<MainAppDelegate> app;

    void start() {
        MainAppDelegate::Options options;
        options.createWindow = false;
        options.startMidi = false;
        options.enableLink = false;
        app = std::make_unique<MainAppDelegate>(device, *settings, options);
        // A failed ASSERT returns from start() alone, so the calling test still goes on to its own
        // checks.
        ASSERT_TRUE(app->applicationDidFinishLaunching());
        // These tests make no render call, so events that wait for one are applied by hand.
        engine().applyNoteEvents();
    }
    CEngine& engine() { return *app->viewControllerRef().getEngine(); }
    MainViewController& controller() { return app->viewControllerRef(); }
    // The settings as another process would read them from the file.
    Settings reread() { return Settings(settings->path()); }
};

} // namespace

TEST(AppStartup, FirstStartWritesTheDefaults) {
    Launch launch;
    launch.start();
    EXPECT_EQ(launch.engine().m_ZOMA.m_iMaxNumVoices, 32);
    EXPECT_EQ(launch.controller().midi_pitchbendrange, 48);
    EXPECT_FLOAT_EQ(launch.engine().m_ZOMA.mpePitchbendrange, 48.0f);
    EXPECT_EQ(launch.controller().pitchstandard, 440);
    // 440 is the reference pitch: log(440 / 440) is 0, so there is no deviation.
    EXPECT_FLOAT_EQ(launch.engine().m_ZOMA.masterConcertPitchDeviation, 0.0f);
    Settings stored = launch.reread();
    EXPECT_EQ(stored.getInteger("max_polyphony"), 32);
    EXPECT_DOUBLE_EQ(stored.getDouble("star-background-alpha"), 1.0);
    EXPECT_TRUE(stored.getBool("keyboard-show"));
    EXPECT_EQ(stored.getInteger("ClockSync2Host"), 1);
    EXPECT_EQ(stored.getInteger("pitchstandard"), 440);
    EXPECT_EQ(stored.getInteger("midi_pitchbendrange"), 48);
    // The sync flags keep the engine's own defaults at every launch.
    EXPECT_FALSE(launch.engine().m_MIDIClockSync);
    EXPECT_TRUE(launch.engine().m_ClockSync2Host);
}

TEST(AppStartup, PitchStandardOutside415To450IsRepaired) {
    const std::pair<int, int> cases[] = {{414, 440}, {451, 440}, {415, 415}, {450, 450}, {432, 432}};
    for (auto [stored, used] : cases) {
        Launch launch;
        launch.settings->setInteger("pitchstandard", stored);
        // A stored voice count makes this a later start, so the stored pitch standard is checked
        // instead of being replaced by the first-start default.
        launch.settings->setInteger("max_polyphony", 16);
        launch.start();
        EXPECT_EQ(launch.controller().pitchstandard, used) << stored;
        EXPECT_EQ(launch.reread().getInteger("pitchstandard"), used) << stored;
        // The deviation is linear in octaves: a ratio of 2 would give 0.062499963, and 432 gives
        // about -0.00165.
        EXPECT_FLOAT_EQ(launch.engine().m_ZOMA.masterConcertPitchDeviation,
                        static_cast<float>(std::log(used / 440.0) * 0.062499963 / 0.6931472));
    }
}

TEST(AppStartup, VoiceCountOutside2To128LeavesTheLimit) {
    // 1 and 129 lie one step outside the range, while 8 is an ordinary value that must be taken.
    for (int stored : {1, 129, 8}) {
        Launch launch;
        launch.settings->setInteger("max_polyphony", stored);
        launch.start();
        const int expected = stored == 8 ? 8 : CEngineZOMA::kVoices;
        EXPECT_EQ(launch.engine().m_ZOMA.m_iMaxNumVoices, expected) << stored;
        // Not a first start: the other first-start keys stay unwritten.
        EXPECT_FALSE(launch.reread().contains("keyboard-show"));
    }
}

TEST(AppStartup, StoredSettingsAreTakenAsTheyAre) {
    Launch launch;
    launch.settings->setInteger("max_polyphony", 64);
    launch.settings->setInteger("midi_pitchbendrange", 12);
    // A setting above the sixteen channels: it turns MPE on and still reaches the dispatcher
    // unchanged.
    launch.settings->setInteger("midi_input_channel", 21);
    launch.settings->setInteger("backgroundaudio", 1);
    launch.start();
    EXPECT_EQ(launch.controller().midi_pitchbendrange, 12);
    EXPECT_TRUE(launch.controller().activeMPE());
    EXPECT_EQ(launch.controller().dispatcher().inputChannel(), 21);
    EXPECT_TRUE(launch.engine().m_BackgroundAudio);
    EXPECT_TRUE(launch.app->backgroundAudio());
}

TEST(AppStartup, NoAudioOutputIsAClearFailure) {
    Launch launch;
    launch.device.failOpen = true;
    // start() asserts success, so the delegate is built here with the same options and its failure
    // can be examined.
    MainAppDelegate::Options options;
    options.createWindow = false;
    options.startMidi = false;
    options.enableLink = false;
    launch.app = std::make_unique<MainAppDelegate>(launch.device, *launch.settings, options);
    EXPECT_FALSE(launch.app->applicationDidFinishLaunching());
    EXPECT_NE(launch.app->message().find("no audio output"), std::string::npos);
}

TEST(AppStartup, TerminationSavesTheStateAndTheNextStartRestoresIt) {
    Launch launch;
    launch.start();
    launch.engine().presetName = "Warm Pad";
    launch.engine().presetFolder = "Pads/Soft/";
    launch.engine().presetNameB = std::string(200, 'x'); // longer than its field
    launch.app->applicationWillTerminate();
    const std::filesystem::path state = CEngine::stateFilePath();
    ASSERT_TRUE(std::filesystem::exists(state));
    EXPECT_GT(std::filesystem::file_size(state), 816u); // headers and names, then the instrument
    // Nothing but the state file is left beside it (written to a temporary file and renamed).
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(state.parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);

    // A second engine reads the file while the Launch still holds the home folder in place.
    auto engine = std::make_unique<CEngine>();
    engine->loadState();
    EXPECT_EQ(engine->presetName, "Warm Pad");
    // The test never set this name, so loading has to fill it along with presetName.
    EXPECT_EQ(engine->presetPrintName, "Warm Pad");
    EXPECT_EQ(engine->presetFolder, "Pads/Soft/");
    // The name field holds 128 bytes, so 72 of the 200 are dropped.
    EXPECT_EQ(engine->presetNameB, std::string(128, 'x'));
}

TEST(AppStartup, AStateFileWithoutItsHeaderIsIgnored) {
    ScopedHome home;
    // An output stream creates a missing file but not a missing folder.
    zoma::ensureDirectory(zoma::documentsPath());
    {
        // The inner block closes the stream, so the bytes are in the file before loadState opens
        // it.
        std::ofstream out(CEngine::stateFilePath(), std::ios::binary);
        out << "JUNKJUNKJUNKJUNK";
    }
    auto engine = std::make_unique<CEngine>();
    engine->loadState();
    // Ignored: the sound is the one the first start loads, the library's first instrument.
    EXPECT_EQ(engine->presetName, zoma::library::factoryInstruments()[0].name);
}

TEST(AppStartup, NamesAreCutBetweenCharacters) {
    ScopedHome home;
    auto engine = std::make_unique<CEngine>();
    // 127 ASCII bytes and a two-byte character: the cut falls before the character.
    engine->presetName = std::string(127, 'a') + "\xC3\xA9";
    ASSERT_TRUE(engine->saveState());
    auto restored = std::make_unique<CEngine>();
    restored->loadState();
    // A plain cut at 128 bytes would keep 0xC3 without 0xA9, which is half a UTF-8 character.
    EXPECT_EQ(restored->presetName, std::string(127, 'a'));
}
