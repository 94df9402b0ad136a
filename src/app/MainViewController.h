#pragma once

// The application's root controller: it owns the one engine (on the heap), applies the shared
// settings at start-up, receives MIDI from every source and answers what the engine asks of its
// host controller. The editor joins later; until then the window shows a plain page.
//
// Threads: everything on the main thread except midiPacket (the MIDI threads).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/EngineMidiSink.h"
#include "app/MidiDispatcher.h"
#include "app/MidiParser.h"
#include "engine/EngineViewController.h"
#include "platform/midi/MidiPortManager.h"

class AudioEngine;
class CEngine;
class Settings;

namespace zoma::ui {
class PlainView;
}

class MainViewController final : public EngineViewController, public zoma::MidiInputReceiver {
public:
    static constexpr int64_t kDefaultPolyphony = 32;
    static constexpr int64_t kDefaultBendRange = 48;
    static constexpr int64_t kDefaultPitchStandard = 440;

    // Main thread: builds the engine.
    MainViewController();
    ~MainViewController() override;
    MainViewController(const MainViewController&) = delete;
    MainViewController& operator=(const MainViewController&) = delete;

    // Main thread: restores the last state and applies the shared settings.
    void initWithAudioEngine(AudioEngine* audioEngine, Settings& settings);
    CEngine* getEngine() { return engine.get(); }
    AudioEngine* audioEngineRef() { return audioEngine; }

    // Main thread: life cycle.
    void hibernate();
    void terminate();
    void wakeup();
    // Main thread: Link's tempo and enabled state; a tempo proposal to the session.
    void updateSessionTempo(double tempo);
    void updateLinkEnabled(bool enabled);
    void proposeLinkTempo(double tempo);

    // Main thread: the MIDI port manager (this controller becomes its receiver).
    void setMidi(zoma::MidiPortManager* manager);
    MidiDispatcher& dispatcher() { return m_Dispatcher; }
    // Main thread, every 50 ms: the engine's requests, the recorder's file work, MIDI learn's
    // save, and once a second the MIDI rescan.
    void timerTick();
    void setView(zoma::ui::PlainView* view);

    // Host controller messages the engine sends (main thread).
    void updateView() override;
    // Main thread: redraws the current page.
    void updateCurrentView();
    // Main thread: an alert with a title, a message and one button that closes it. The window
    // shows it without waiting; with no window it is logged. A test may take alerts here instead.
    void presentAlert(const std::string& title, const std::string& message, const std::string& action);
    std::function<void(const std::string& title, const std::string& message, const std::string& action)>
        alertPresenter;
    void newPresetView() override;
    bool activeMPE() override;
    void saveRecord() override;

    // MIDI input (zoma::MidiInputReceiver).
    void* sourceAdded(const std::string& name) override;
    void midiPacket(void* context, const uint8_t* data, std::size_t length, uint64_t timeMicros) override;
    void sourceRemoved(void* context) override;

    // Copies of the settings of the same names.
    int64_t midi_input_channel = 0;
    int64_t midi_pitchbendrange = 0;
    int64_t pitchstandard = 0;
    int64_t max_polyphony = 0;
    std::atomic<bool> abletonLinkEnabled{false};
    // The page background: "backgroundColor" from the settings, else the dark default.
    float backColor[4] = {0.06f, 0.12f, 0.17f, 1.0f};

    // The concert-pitch deviation the voice engine takes for a pitch standard in Hz.
    static float concertPitchDeviation(double pitch);

private:
    std::string statusText() const;

    std::unique_ptr<CEngine> engine;
    AudioEngine* audioEngine = nullptr;
    zoma::MidiPortManager* midi = nullptr;
    zoma::ui::PlainView* appView = nullptr;
    EngineMidiSink m_Sink;
    MidiDispatcher m_Dispatcher;
    int m_Ticks = 0;
    float m_LoggedTempo = 120.0f; // the master clock's tempo at start
};
