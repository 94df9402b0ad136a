/*
 * Carries menu choices to the engine and the settings, answers what is currently chosen, and
 * passes widget gestures to the host. Base note and scale live in the engine and are read back
 * from it; pitch standard, MIDI channel, voices and bend range are read back from the settings.
 * View messages go to the connected view and are dropped while there is none.
 */
#include "plugin/AudioUnitViewController.h"

#include <cmath>
#include <cstdio>

#include "core/RelaxedAccess.h"
#include "engine/CEngine.h"
#include "engine/modules/CIScale.h"
#include "plugin/Zoma_AUAudioUnit.h"

namespace zoma::plugin {

namespace {
constexpr int kScaleId = 0x700000;
constexpr int kBaseNoteId = 0x700001;
constexpr int kMinVoices = 2, kMaxVoices = 128;
} // namespace

// The result is 0 at 440 Hz, about 0.0625 at 880 Hz and about -0.0625 at 220 Hz. The pitch
// standard must be above zero for the logarithm to be finite.
float concertPitchDeviation(double pitchStandard) {
    // Pitch units of the voice engine: one octave is 0.0625 (the constants keep the stored
    // deviation bit for bit what it always was).
    return static_cast<float>(std::log(pitchStandard / 440.0) * 0.062499963 / 0.6931472);
}

AudioUnitViewController::AudioUnitViewController(Zoma_AUAudioUnit& unit) : audioUnit(unit) {
    midi_input_channel = unit.settings().getInteger("midi_channel");
    SettingsSuite& s = unit.settings();
    // This key is a switch, not a colour: at zero the member defaults stay, otherwise all four
    // components are read.
    if (s.getInteger("backgroundColor") != 0) {
        const char* keys[4] = {"backgroundColor.red", "backgroundColor.green", "backgroundColor.blue",
                               "backgroundColor.alpha"};
        for (int i = 0; i < 4; ++i) backColor[i] = static_cast<float>(s.getDouble(keys[i]));
    }
}

void AudioUnitViewController::connectViewWithAU(AudioUnitView* view) {
    viewAU = view;
    // Read again on each connection, so the copy follows a setting changed since construction.
    midi_input_channel = audioUnit.settings().getInteger("midi_channel");
    if (viewAU != nullptr) {
        viewAU->updateBackgroundColor();
        viewAU->updateCurrentView();
    }
}

void AudioUnitViewController::updateView() {
    updateCurrentView();
}

void AudioUnitViewController::updateCurrentView() {
    if (viewAU != nullptr) viewAU->updateCurrentView();
}

void AudioUnitViewController::newPresetView() {
    if (viewAU != nullptr) viewAU->newPresetView();
}

bool AudioUnitViewController::activeMPE() {
    // The unit's own setting: it is what the render thread decodes MIDI with.
    return audioUnit.activeMPE();
}

// Gives every dx7engine the unit's current MPE state, so it has to run again after the unit's MIDI
// channel changes.
void AudioUnitViewController::applyMPEFlags() {
    CEngine& engine = *audioUnit.getEngine();
    const bool mpe = audioUnit.activeMPE();
    for (auto& fm : engine.m_ZOMA.dx7engine) zoma::storeRelaxed(fm.controllers.mpeEnabled, mpe);
}

// Each choice takes effect at once. Those kept in the settings are also written out with
// synchronize, while base note and scale go to the engine alone and need a view update to show.
void AudioUnitViewController::menuItemSelected(int value, int menu) {
    CEngine& engine = *audioUnit.getEngine();
    SettingsSuite& settings = audioUnit.settings();
    switch (menu) {
    case kMenuBaseNote:
        engine.setValue(kBaseNoteId, static_cast<float>(value), false);
        updateView();
        return;
    case kMenuScale:
        engine.setValue(kScaleId, static_cast<float>(value), false);
        updateView();
        return;
    case kMenuPitchStandard:
        engine.m_ZOMA.masterConcertPitchDeviation = concertPitchDeviation(static_cast<double>(value));
        settings.setInteger("pitchstandard", value);
        settings.synchronize();
        return;
    case kMenuMIDIInput:
        settings.setInteger("midi_channel", value);
        settings.synchronize();
        // The unit gets the new channel before applyMPEFlags, which asks the unit for its MPE
        // state; in the opposite order the engines could keep the state of the previous channel.
        audioUnit.setMIDIChannel(value);
        midi_input_channel = value;
        applyMPEFlags();
        return;
    case kMenuVoices:
        engine.setMaxVoices(value);
        settings.setInteger("max_polyphony", value);
        settings.synchronize();
        return;
    case kMenuBendRange:
        engine.m_ZOMA.mpePitchbendrange = static_cast<float>(value);
        settings.setInteger("midi_pitchbendrange", value);
        settings.synchronize();
        return;
    default:
        // Rows of 1000 and more are commands of the view that owns the menu.
        if (value < kFirstMenuCommand) {
            // The menu's id serves as the engine parameter id here: row 3 of menu 120 sets
            // parameter 120 to 3.
            engine.setValue(menu, static_cast<float>(value), false);
            updateView();
        }
        return;
    }
}

// Compares with the same place menuItemSelected writes to. Menus handled by its default case get
// false here, whatever their parameter's value.
bool AudioUnitViewController::isMenuItemSelected(int value, int menu) {
    CEngine& engine = *audioUnit.getEngine();
    SettingsSuite& settings = audioUnit.settings();
    switch (menu) {
    case kMenuBaseNote:
        return value == static_cast<int>(engine.getValue(kBaseNoteId));
    case kMenuScale:
        return value == static_cast<int>(engine.getValue(kScaleId));
    case kMenuPitchStandard:
        return value == settings.getInteger("pitchstandard");
    case kMenuMIDIInput:
        return value == settings.getInteger("midi_channel");
    case kMenuVoices:
        return value == settings.getInteger("max_polyphony");
    case kMenuBendRange:
        return value == settings.getInteger("midi_pitchbendrange");
    default:
        return false;
    }
}

std::string AudioUnitViewController::getSelectedItemStringFromMenu(int menu) {
    CEngine& engine = *audioUnit.getEngine();
    SettingsSuite& settings = audioUnit.settings();
    char text[64] = {};
    switch (menu) {
    case kMenuBaseNote: {
        const int note = static_cast<int>(engine.getValue(kBaseNoteId));
        // The remainder of a negative number is negative in C++, so 12 is added and the remainder
        // taken again: note -1 gives 11, note 14 gives 2.
        return CIScale::kNoteNames[((note % 12) + 12) % 12];
    }
    case kMenuScale: {
        const int scale = static_cast<int>(engine.getValue(kScaleId));
        // Outside the table the text is empty.
        return scale >= 0 && scale < CIScale::kNumScales ? CIScale::scale(scale).longName : "";
    }
    case kMenuPitchStandard:
        std::snprintf(text, sizeof text, "%lld Hz",
                      static_cast<long long>(settings.getInteger("pitchstandard")));
        return text;
    case kMenuMIDIInput: {
        const int64_t channel = settings.getInteger("midi_channel");
        // The three special values are tested before the general text, which would otherwise show
        // 20 as "MIDI channel 20".
        if (channel == 0) return "OMNI";
        if (channel == 20) return "MPE Master 1";
        if (channel == 21) return "MPE Master 16";
        std::snprintf(text, sizeof text, "MIDI channel %lld", static_cast<long long>(channel));
        return text;
    }
    case kMenuVoices:
        std::snprintf(text, sizeof text, "#voices %lld",
                      static_cast<long long>(settings.getInteger("max_polyphony")));
        return text;
    case kMenuBendRange:
        std::snprintf(text, sizeof text, "%lld",
                      static_cast<long long>(settings.getInteger("midi_pitchbendrange")));
        return text;
    default:
        return "";
    }
}

// Takes the engine's raw value and reports the host value: raw 2 of a 5-item selection starting at
// 0 is reported as 0.5. The engine's own value is not set here. The address is returned even when
// no reporter is set.
int AudioUnitViewController::updateParam(int id, float value, int eventType) {
    const int address = auParameterAddress(id);
    if (address < 0) return -1;
    if (m_Reporter != nullptr)
        m_Reporter->reportParameter(address, hostValueFromEngine(hostValueLaw(address), value), eventType);
    return address;
}

} // namespace zoma::plugin
