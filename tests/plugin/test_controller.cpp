// The plugin's host controller: menus without an owning view, check marks, current-choice texts,
// widget gestures reported to the host, and an engine that talks to it with no editor open.

#include <gtest/gtest.h>

#include "PluginTestSupport.h"
#include "plugin/AudioUnitViewController.h"
#include "plugin/ViewSizes.h"

namespace zoma::plugin::test {
namespace {

// Stands in for an open editor and counts the calls, so a test can tell one update from two or
// from none.
struct RecordingView final : AudioUnitView {
    int updates = 0, newPresets = 0, colours = 0;
    void updateCurrentView() override { ++updates; }
    void newPresetView() override { ++newPresets; }
    void updateBackgroundColor() override { ++colours; }
};

// Keeps what the controller reports in order of arrival, so a test can check both the contents and
// that an ignored gesture left no entry.
struct RecordingReporter final : HostParameterReporter {
    struct Report {
        int address;
        float value;
        int type;
    };
    std::vector<Report> reports;
    void reportParameter(int address, float value, int type) override {
        reports.push_back({address, value, type});
    }
};

class Controller : public ::testing::Test {
protected:
    // Declared before the instance, so ZOMA_HOME already points at the fresh folder when the unit
    // starts, and the folder is removed only after the unit is gone.
    ScopedHome home;
    Instance host;
    AudioUnitViewController& controller() { return host.unit->controller(); }
};

// The settings start empty and answer 0 for a missing key, so the values found here were written
// while the unit was starting.
TEST_F(Controller, TheFirstStartWritesThePluginsDefaults) {
    EXPECT_EQ(host.settings.getInteger("max_polyphony"), 128);
    EXPECT_EQ(host.settings.getInteger("midi_pitchbendrange"), 48);
    EXPECT_EQ(host.settings.getInteger("ClockSync2Host"), 1);
    EXPECT_EQ(host.settings.getInteger("pitchstandard"), 440);
    EXPECT_FLOAT_EQ(host.engine().m_ZOMA.mpePitchbendrange, 48.0f);
    EXPECT_EQ(host.engine().viewController, &controller());
}

TEST_F(Controller, AStoredPitchStandardOutsideItsRangeBecomes440) {
    MemorySettings stored;
    stored.values = {{"max_polyphony", 16}, {"pitchstandard", 500}, {"midi_pitchbendrange", 0}};
    // The instance works on its own copy of the settings, which is why the corrected value is
    // looked up in other.settings and not in stored.
    Instance other(stored);
    EXPECT_EQ(other.settings.getInteger("pitchstandard"), 440);
    EXPECT_FLOAT_EQ(other.engine().m_ZOMA.masterConcertPitchDeviation, 0.0f);
    // The settings return 0 both for a missing key and for a stored 0. An empty store ends up with
    // 48, so the defaults must not be filled in merely because a single value reads as 0.
    EXPECT_FLOAT_EQ(other.engine().m_ZOMA.mpePitchbendrange, 0.0f); // a stored 0 stays 0
}

TEST_F(Controller, APitchStandardRetunesWhatPlays) {
    // The first argument is the chosen item's value, the second the menu it belongs to. For this
    // menu the value is the frequency itself.
    controller().menuItemSelected(432, AudioUnitViewController::kMenuPitchStandard);
    EXPECT_EQ(host.settings.getInteger("pitchstandard"), 432);
    EXPECT_TRUE(controller().isMenuItemSelected(432, AudioUnitViewController::kMenuPitchStandard));
    EXPECT_EQ(controller().getSelectedItemStringFromMenu(AudioUnitViewController::kMenuPitchStandard),
              "432 Hz");
    // Key 69 sounds at the pitch standard, so the note should come out at 432 Hz.
    host.engine().noteOn(0, 69, 100);
    std::vector<float> l, r;
    host.call(16384, l, r);
    // The first 4096 frames are left out so that the start of the note does not disturb the
    // measurement. The tolerance is 2.16 Hz, well under the 8 Hz that separate 432 from 440.
    EXPECT_NEAR(pitchHz(l, 44100.0, 4096, 16384), 432.0, 432.0 * 0.005);
}

TEST_F(Controller, TheMIDIChannelMenuSetsTheUnitAndItsTexts) {
    struct Case {
        int value;
        const char* text;
        bool mpe;
    };
    // The two MPE choices come first, so the plain channel and OMNI also have to switch MPE off
    // again.
    for (const Case& c : {Case{21, "MPE Master 16", true}, Case{20, "MPE Master 1", true},
                          Case{5, "MIDI channel 5", false}, Case{0, "OMNI", false}}) {
        // One choice has to arrive in the settings, the unit and the controller's own field alike,
        // and the text and check mark have to follow it.
        controller().menuItemSelected(c.value, AudioUnitViewController::kMenuMIDIInput);
        EXPECT_EQ(host.settings.getInteger("midi_channel"), c.value);
        EXPECT_EQ(host.unit->midiChannel(), c.value);
        EXPECT_EQ(controller().activeMPE(), c.mpe);
        EXPECT_EQ(controller().midi_input_channel, c.value);
        EXPECT_EQ(controller().getSelectedItemStringFromMenu(AudioUnitViewController::kMenuMIDIInput),
                  c.text);
        EXPECT_TRUE(controller().isMenuItemSelected(c.value, AudioUnitViewController::kMenuMIDIInput));
    }
}

TEST_F(Controller, VoicesAndBendRangeAreStoredAndApplied) {
    controller().menuItemSelected(8, AudioUnitViewController::kMenuVoices);
    EXPECT_EQ(host.settings.getInteger("max_polyphony"), 8);
    // The voices text carries a label, while the bend range below is the bare number.
    EXPECT_EQ(controller().getSelectedItemStringFromMenu(AudioUnitViewController::kMenuVoices), "#voices 8");
    controller().menuItemSelected(12, AudioUnitViewController::kMenuBendRange);
    EXPECT_FLOAT_EQ(host.engine().m_ZOMA.mpePitchbendrange, 12.0f);
    EXPECT_EQ(controller().getSelectedItemStringFromMenu(AudioUnitViewController::kMenuBendRange), "12");
}

TEST_F(Controller, ParameterMenusWriteTheEngineAndCommandRowsDoNothing) {
    controller().menuItemSelected(3, 155); // Osc1 wave, item 3
    EXPECT_EQ(host.engine().getValue(155), 3.0f);
    // 1001 is a command row, not a wave: the engine keeps the 3 from the selection before.
    controller().menuItemSelected(1001, 155);
    EXPECT_EQ(host.engine().getValue(155), 3.0f);
    // Check marks and current-choice texts are not given for a parameter menu: although the engine
    // holds 3, the answers are false and an empty text.
    EXPECT_FALSE(controller().isMenuItemSelected(3, 155));
    EXPECT_EQ(controller().getSelectedItemStringFromMenu(155), "");
}

TEST_F(Controller, ScaleAndBaseNoteTexts) {
    controller().menuItemSelected(1, AudioUnitViewController::kMenuScale);
    EXPECT_EQ(controller().getSelectedItemStringFromMenu(AudioUnitViewController::kMenuScale),
              "Diatonic Major");
    EXPECT_TRUE(controller().isMenuItemSelected(1, AudioUnitViewController::kMenuScale));
    controller().menuItemSelected(3, AudioUnitViewController::kMenuBaseNote);
    // Base notes count semitones from C at 0: C, C#, D, D#.
    EXPECT_EQ(controller().getSelectedItemStringFromMenu(AudioUnitViewController::kMenuBaseNote), "D#");
}

TEST_F(Controller, AGestureOnAPublishedIdReachesTheHostAtItsAddress) {
    RecordingReporter reporter;
    controller().setReporter(&reporter);
    // The result is the address under which the host knows the parameter, or -1 for an id that is
    // not published. The third argument reaches the reporter unchanged as the type.
    EXPECT_EQ(controller().updateParam(4170, 0.5f, 1), 166);
    EXPECT_EQ(controller().updateParam(155, 2.0f, 0), 8);
    EXPECT_EQ(controller().updateParam(201, 0.5f, 0), -1); // not published
    // Three gestures but two reports: the unpublished id returned -1 and did not reach the host.
    ASSERT_EQ(reporter.reports.size(), 2u);
    EXPECT_EQ(reporter.reports[0].address, 166);
    EXPECT_EQ(reporter.reports[0].type, 1);
    EXPECT_EQ(reporter.reports[1].address, 8);
    // A list choice is reported as a fraction of its last index. Item 2 of a five-item list would
    // be 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(reporter.reports[1].value, 2.0f / static_cast<float>(hostValueLaw(8).items - 1));
    // The reporter is a local that dies before the fixture's controller, so the pointer is taken
    // back first.
    controller().setReporter(nullptr);
}

TEST_F(Controller, TheEngineTalksToTheControllerWithAndWithoutAView) {
    // No editor: requests are taken and answered without effect.
    host.engine().updateView();
    host.engine().newPresetView();
    // Handles the requests made above while no view is connected. They are used up here: the view
    // connected next does not receive the earlier preset request.
    host.engine().serviceMainThread();
    RecordingView view;
    controller().connectViewWithAU(&view);
    // Connecting refreshes the view and its colour at once, without a request or a service call.
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(view.colours, 1);
    host.engine().updateView();
    host.engine().newPresetView();
    // The engine's requests are delivered by this call, one update and one new preset, which
    // brings the updates to 2.
    host.engine().serviceMainThread();
    EXPECT_EQ(view.updates, 2);
    EXPECT_EQ(view.newPresets, 1);
    // Disconnecting has to come before the local view is destroyed. The request that follows is
    // handled without reaching it, so its count stays at 2.
    controller().connectViewWithAU(nullptr);
    host.engine().updateView();
    host.engine().serviceMainThread();
    EXPECT_EQ(view.updates, 2);
}

TEST_F(Controller, TheBackgroundComesFromTheSettings) {
    MemorySettings stored;
    stored.values = {{"backgroundColor", 1},
                     {"backgroundColor.red", 0.5},
                     {"backgroundColor.green", 0.25},
                     {"backgroundColor.blue", 0.75},
                     {"backgroundColor.alpha", 1.0}};
    Instance other(stored);
    // Index 0 is red and index 2 is blue. The stored components differ, so a mix-up of the two
    // would show.
    EXPECT_FLOAT_EQ(other.unit->controller().backColor[0], 0.5f);
    EXPECT_FLOAT_EQ(other.unit->controller().backColor[2], 0.75f);
    // The fixture's controller has no stored colour and shows that the other instance's settings
    // do not affect it.
    EXPECT_FLOAT_EQ(controller().backColor[0], 0.06f); // the dark default
}

TEST(ViewSizes, EachDimensionIsCappedOnItsOwn) {
    struct Case {
        double w, h, mw, mh;
    };
    // The limits are 1536 wide and 850 high, and the proportions are not kept: 2048 x 300 becomes
    // 1536 x 300. Fractions are cut off, not rounded, so 1024.7 x 340.9 gives 1024 x 340.
    for (const Case& c : {Case{800, 300, 800, 300}, Case{2048, 1200, 1536, 850}, Case{2048, 300, 1536, 300},
                          Case{1000, 1200, 1000, 850}, Case{1024.7, 340.9, 1024, 340}}) {
        const ViewSize s = mainPageSize(c.w, c.h);
        EXPECT_EQ(s.width, c.mw) << c.w << " x " << c.h;
        EXPECT_EQ(s.height, c.mh) << c.w << " x " << c.h;
    }
}

TEST(ViewSizes, EveryOfferedWidthAboveZeroIsSupported) {
    const std::vector<std::size_t> accepted =
        supportedViewConfigurations({{0, 400}, {1024, 340}, {1536, 850}});
    // The result holds positions in the offered list, not sizes. Entry 0 is left out because its
    // width is 0, even though its height is usable.
    EXPECT_EQ(accepted, (std::vector<std::size_t>{1, 2}));
}

} // namespace
} // namespace zoma::plugin::test
