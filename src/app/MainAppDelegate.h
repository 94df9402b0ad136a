#pragma once

// The application delegate: builds everything on the main thread in one fixed order, runs the
// render-thread step that keeps the engine's master clock in line with an inter-app host or the
// Link session before every engine render, and saves the state when the application goes to the
// background or ends.
//
// Threads: processBuffer on the render thread; MIDIEventFromIAA on the inter-app host's MIDI
// thread; everything else on the main thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/AudioEngineDelegate.h"
#include "platform/audio/InterAppHost.h"

class AudioEngine;
class MainViewController;
class Settings;

namespace zoma {
class AudioDevice;
class MidiPortManager;
namespace ui {
class AppWindow;
}
} // namespace zoma

class MainAppDelegate final : public AudioEngineDelegate {
public:
    static constexpr double kStartTempo = 120.0;
    static constexpr double kStartRate = 44100.0;

    struct Options {
        bool createWindow = true; // false in tests: no display needed
        bool startMidi = true;    // false in tests: no MIDI ports
        bool enableLink = true;   // false keeps the Link session off (ZOMA_LINK=0)
        // Follow MIDI clock from the start (ZOMA_MIDI_CLOCK_SYNC=1); otherwise the engine's
        // default (off) stands until the settings switch turns it on.
        bool midiClockSync = false;
    };

    // Main thread. The device, inter-app host and Audiobus session outlive the delegate; the
    // defaults are Linux's: never connected.
    MainAppDelegate(zoma::AudioDevice& device, Settings& settings, Options options);
    MainAppDelegate(zoma::AudioDevice& device, Settings& settings, Options options,
                    zoma::InterAppHost& interApp, zoma::AudiobusSession& audiobus);
    ~MainAppDelegate() override;
    MainAppDelegate(const MainAppDelegate&) = delete;
    MainAppDelegate& operator=(const MainAppDelegate&) = delete;

    // Main thread: builds the application. False (with message()) when audio cannot run; the
    // caller then exits.
    bool applicationDidFinishLaunching();
    const std::string& message() const { return m_Message; }
    // Main thread: the step the start-up schedules for the next pass of the message loop.
    bool startAudio();

    // Main thread: life cycle.
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    // Main thread, once launched: a file or address that another application hands over. On Linux
    // these are the command-line arguments of ZomaPro (desktop "open with" starts `ZomaPro file...`):
    // plain paths, or addresses such as file:// ones. The kind is told by the ending: ".zoma" and
    // ".fxp" load as an imported instrument, ".lgb" becomes instrument files, ".zip" and ".zomazip"
    // unpack into the library, ".syx" and ".SYX" are copied into "cartridges/User" and loaded; an
    // address whose scheme ends with ".audiobus" is an Audiobus launch. Always true.
    bool application(const std::string& address);
    // Main thread: unpack an archive into the library (".zoma.zip" and ".zomazip" into the
    // container, other ".zip" into "instruments"); copy a DX7 cartridge into "cartridges/User" and
    // load it into the edited part. Each ends with an alert that says whether it worked; true when
    // it did.
    bool importInstrumentZIPFromURL(const std::filesystem::path& path);
    bool importDX7SysexFromURL(const std::filesystem::path& path);
    // The alerts' texts.
    static constexpr const char* kZipAlertTitle = "Import Presets/Folder";
    static constexpr const char* kSysexAlertTitle = "Import DX7 Sysex";
    static constexpr const char* kAlertSuccess = "Successful";
    static constexpr const char* kAlertAction = "OK";

    AudioEngine& refAudioEngine() { return *audioEngine; }
    MainViewController& viewControllerRef() { return *viewController; }
    zoma::ui::AppWindow* windowRef() { return window.get(); }
    bool isInterAppConnected() const { return inIAA.load(std::memory_order_relaxed); }

    // Called on the main thread when the window asks to close.
    std::function<void()> onQuitRequested;

    // AudioEngineDelegate.
    void processBuffer(float** in, float** out, int frames, double tempo, double beat, bool muted) override;
    void interAppGetsConnected() override;
    void interAppGetsDisconnected() override;
    void interAppTransportChanged() override;
    bool backgroundAudio() override;
    void setSamplerate(double rate) override;
    void MIDIEventFromIAA(unsigned status, unsigned data1, unsigned data2, int offsetSample) override;

private:
    zoma::NoInterAppHost m_NoInterApp;
    zoma::NoAudiobusSession m_NoAudiobus;
    zoma::AudioDevice& m_Device;
    Settings& m_Settings;
    Options m_Options;
    zoma::InterAppHost& m_InterApp;
    zoma::AudiobusSession& m_Audiobus;

    std::unique_ptr<zoma::ui::AppWindow> window;
    std::unique_ptr<AudioEngine> audioEngine;
    std::unique_ptr<MainViewController> viewController;
    std::unique_ptr<zoma::MidiPortManager> midi;
    std::atomic<bool> inIAA{false};
    std::atomic<bool> m_bTerminated{false};
    std::shared_ptr<std::atomic<bool>> m_AliveToken; // cleared when the delegate goes
    std::string m_Message;
};
