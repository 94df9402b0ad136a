#pragma once

// The plugin's host controller: what the engine, the editor's widgets and menus ask of the object
// that hosts the interface. It lives as long as its audio unit, from the unit's creation on, so the
// engine always finds it; the editor's root view joins it while the host shows the editor and
// leaves it when the host closes the editor. Without a view every message is answered and nothing
// is drawn.
//
// Threads: main thread, except activeMPE (any thread: the render thread asks it at every note-on).

#include <cstdint>
#include <string>

#include "engine/EngineViewController.h"

namespace zoma::plugin {

class Zoma_AUAudioUnit;

// What the controller needs of the editor's root view. Main thread.
class AudioUnitView {
public:
    virtual ~AudioUnitView() = default;
    virtual void updateCurrentView() = 0;
    virtual void newPresetView() = 0;
    virtual void updateBackgroundColor() = 0;
};

// How a widget gesture reaches the host: the host address, its host value and the event type
// (1 a touch begins, 0 a change, 2 the touch ends). Main thread.
class HostParameterReporter {
public:
    virtual ~HostParameterReporter() = default;
    virtual void reportParameter(int address, float hostValue, int eventType) = 0;
};

class AudioUnitViewController final : public EngineViewController {
public:
    // Menu ids this controller answers itself.
    enum Menu : int {
        kMenuBaseNote = 8010,
        kMenuScale = 8011,
        kMenuPitchStandard = 8012,
        kMenuMIDIInput = 9010,
        kMenuVoices = 9012,
        kMenuBendRange = 9013,
    };
    static constexpr int kFirstMenuCommand = 1000; // rows from here on are commands of a view

    explicit AudioUnitViewController(Zoma_AUAudioUnit& unit);

    // Main thread: joins the editor's root view to the engine (null: the view left).
    void connectViewWithAU(AudioUnitView* view);
    AudioUnitView* view() const { return viewAU; }
    void setReporter(HostParameterReporter* reporter) { m_Reporter = reporter; }

    // EngineViewController (main thread; activeMPE any thread).
    void updateView() override;
    void newPresetView() override;
    bool activeMPE() override;
    void saveRecord() override {} // the plugin has no recorder control: never sent
    void updateCurrentView();

    // Menus without an owning view, their check marks and their current-choice texts.
    void menuItemSelected(int value, int menu);
    bool isMenuItemSelected(int value, int menu);
    std::string getSelectedItemStringFromMenu(int menu);

    // A widget gesture on engine parameter id: reported to the host when the id is published.
    // Returns the address reported to, or -1.
    int updateParam(int id, float value, int eventType);

    // The plugin has no MIDI output.
    void sendMIDINoteOn(int, int) {}
    void sendMIDINoteOff(int, int) {}

    // Its copy of the MIDI channel setting ("midi_channel").
    int64_t midi_input_channel = 0;
    // The editor's background: "backgroundColor" from the settings, else the dark default.
    float backColor[4] = {0.06f, 0.12f, 0.17f, 1.0f};

private:
    void applyMPEFlags();

    Zoma_AUAudioUnit& audioUnit;
    AudioUnitView* viewAU = nullptr;
    HostParameterReporter* m_Reporter = nullptr;
};

// The concert-pitch deviation of the voice engine for a pitch standard in Hz.
float concertPitchDeviation(double pitchStandard);

} // namespace zoma::plugin
