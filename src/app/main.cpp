// ZomaPro: the standalone application. Checks for a display before JUCE starts, then runs the
// application delegate inside JUCE's message loop and hands it the files named on the command line;
// SIGINT and SIGTERM quit like the window's close button, so the state is saved on every ordinary
// way out.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/AudioEngine.h"
#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "app/Settings.h"
#include "platform/audio/JuceAudioDevice.h"
#include "platform/ui/X11Display.h"

namespace {

std::atomic<int> gQuitSignal{0};

extern "C" void onQuitSignal(int signal) {
    gQuitSignal.store(signal);
}

constexpr int kTimerMs = 50;
constexpr int kExitNoAudio = 2;
constexpr int kExitNoDisplay = 3;

class ZomaProApplication final : public juce::JUCEApplication, private juce::Timer {
public:
    const juce::String getApplicationName() override { return "ZomaPro"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override {
        std::signal(SIGINT, onQuitSignal);
        std::signal(SIGTERM, onQuitSignal);

        m_Settings = std::make_unique<Settings>();
        m_Device = std::make_unique<zoma::JuceAudioDevice>();
        MainAppDelegate::Options options;
        const char* link = std::getenv("ZOMA_LINK");
        options.enableLink = !(link != nullptr && std::strcmp(link, "0") == 0);
        const char* clockSync = std::getenv("ZOMA_MIDI_CLOCK_SYNC");
        options.midiClockSync = clockSync != nullptr && std::strcmp(clockSync, "1") == 0;
        m_Delegate = std::make_unique<MainAppDelegate>(*m_Device, *m_Settings, options);
        m_Delegate->onQuitRequested = [this] { systemRequestedQuit(); };

        if (!m_Delegate->applicationDidFinishLaunching()) {
            std::fprintf(stderr, "ZomaPro: %s\n", m_Delegate->message().c_str());
            setApplicationReturnValue(kExitNoAudio);
            quit();
            return;
        }
        // Files handed over on the command line (desktop "open with" starts `ZomaPro file...`):
        // opened once the application and its engine exist, in the order given. Options are not files.
        for (const juce::String& argument : getCommandLineParameterArray())
            if (argument.isNotEmpty() && !argument.startsWith("-"))
                m_Delegate->application(argument.toStdString());
        // Audio starts on the next pass of the message loop; the application is then active.
        juce::MessageManager::callAsync([this] {
            if (!m_Delegate) return;
            if (!m_Delegate->startAudio()) {
                std::fprintf(stderr, "ZomaPro: the audio output does not start: %s\n",
                             m_Delegate->refAudioEngine().lastError().c_str());
                setApplicationReturnValue(kExitNoAudio);
                quit();
                return;
            }
            m_Delegate->applicationDidBecomeActive();
        });
        startTimer(kTimerMs);
    }

    void shutdown() override {
        stopTimer();
        // The delegate's destructor stops audio and saves the state.
        m_Delegate.reset();
        m_Device.reset();
        m_Settings.reset();
        zoma::ui::releaseDisplay();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted(const juce::String&) override {}

private:
    void timerCallback() override {
        if (gQuitSignal.exchange(0) != 0) {
            systemRequestedQuit();
            return;
        }
        if (m_Delegate) m_Delegate->viewControllerRef().timerTick();
    }

    std::unique_ptr<Settings> m_Settings;
    std::unique_ptr<zoma::JuceAudioDevice> m_Device;
    std::unique_ptr<MainAppDelegate> m_Delegate;
};

juce::JUCEApplicationBase* createApplication() {
    return new ZomaProApplication();
}

} // namespace

int main(int argc, char* argv[]) {
    std::string message;
    if (!zoma::ui::prepareDisplay(message)) {
        std::fprintf(stderr, "ZomaPro: %s\n", message.c_str());
        return kExitNoDisplay;
    }
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
