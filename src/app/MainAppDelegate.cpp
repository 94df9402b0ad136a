/*
 * Builds the application, joins its parts and takes it apart again. Launch creates the window, the
 * audio engine, the controller and then MIDI; startAudio is a separate, later step. On each render
 * call the clock is first set from the inter-app host or the Link session, and then the engine
 * renders. Window events lead to the life-cycle methods, which save the state through the
 * controller.
 */
#include "app/MainAppDelegate.h"

#include <juce_events/juce_events.h>

#include <memory>

#include "app/AudioEngine.h"
#include "app/MainViewController.h"
#include "app/Settings.h"
#include "engine/CEngine.h"
#include "core/Rates.h"
#include "platform/Log.h"
#include "platform/midi/MidiPortManager.h"
#include "platform/ui/AppWindow.h"

namespace {
constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 700;

// Runs fn on the message thread unless the delegate has gone by then.
void onMainThread(const std::shared_ptr<std::atomic<bool>>& alive, std::function<void()> fn) {
    // The lambda owns a share of the flag, so the flag can still be read after the delegate is
    // gone. The check runs when the message is delivered, not when it is posted.
    juce::MessageManager::callAsync([alive, fn = std::move(fn)] {
        if (alive->load()) fn();
    });
}
} // namespace

MainAppDelegate::MainAppDelegate(zoma::AudioDevice& device, Settings& settings, Options options)
    : MainAppDelegate(device, settings, options, m_NoInterApp, m_NoAudiobus) {}

MainAppDelegate::MainAppDelegate(zoma::AudioDevice& device, Settings& settings, Options options,
                                 zoma::InterAppHost& interApp, zoma::AudiobusSession& audiobus)
    : m_Device(device), m_Settings(settings), m_Options(options), m_InterApp(interApp), m_Audiobus(audiobus) {
}

// The order matters. Clearing the token first turns tempo updates still in the queue into no-ops.
// The state is saved while the engine and its controller exist. The Link listeners hold a bare
// controller pointer, so they are removed before the controller goes, and the audio engine goes
// last because the controller points to it.
MainAppDelegate::~MainAppDelegate() {
    if (m_AliveToken) m_AliveToken->store(false);
    applicationWillTerminate();
    if (audioEngine) {
        audioEngine->setLinkListeners({}, {});
        audioEngine->teardown();
    }
    midi.reset(); // no MIDI callback reaches the controller after this
    window.reset();
    viewController.reset();
    audioEngine.reset();
}

bool MainAppDelegate::applicationDidFinishLaunching() {
    // 1. The window.
    if (m_Options.createWindow) {
        window = std::make_unique<zoma::ui::AppWindow>("Zoma Pro", kWindowWidth, kWindowHeight);
        zoma::zlog("window size w: %f h:%f", static_cast<double>(kWindowWidth),
                   static_cast<double>(kWindowHeight));
        window->setAlpha(1.0f);
    }

    // 3. The audio road: delegate first, so the device's real rate reaches it during set-up.
    audioEngine = std::make_unique<AudioEngine>(m_Device, m_InterApp, m_Audiobus);
    audioEngine->setDelegate(this);
    // A failure is only remembered here: the window and controller are still built, and the error
    // is reported further down through m_Message.
    const bool audioReady = audioEngine->initWithTempo(kStartTempo, kStartRate);

    // 4. The controller with the engine; its view goes into the window.
    viewController = std::make_unique<MainViewController>();
    viewController->initWithAudioEngine(audioEngine.get(), m_Settings);
    auto alive = std::make_shared<std::atomic<bool>>(true);
    MainViewController* controller = viewController.get();
    // The tempo listener passes its value through the message thread because it updates the view.
    // The enabled listener calls the controller directly, on whatever thread reports the change,
    // and is not covered by the token.
    audioEngine->setLinkListeners(
        [alive, controller](double tempo) {
            onMainThread(alive, [controller, tempo] { controller->updateSessionTempo(tempo); });
        },
        [controller](bool enabled) { controller->updateLinkEnabled(enabled); });
    m_AliveToken = alive;
    if (window) {
        viewController->setView(&window->view());
        window->onCloseRequested = [this] {
            if (onQuitRequested) onQuitRequested();
        };
        // Minimising counts as going to the background, so it also saves the state. Restoring runs
        // both foreground steps, the second of which can switch Link back on.
        window->onMinimisedChanged = [this](bool minimised) {
            if (minimised) {
                applicationDidEnterBackground();
            } else {
                applicationWillEnterForeground();
                applicationDidBecomeActive();
            }
        };
        window->setVisible(true);
    }

    // 5. The engine's tables at the rate the device runs at.
    MODRATE = static_cast<float>(SAMPLERATE) * 0.03125f;
    viewController->getEngine()->m_ZOMA.updateSamplerate();

    if (!audioReady) {
        m_Message = "no audio output: " + audioEngine->lastError() +
                    ". Start a JACK server (or PipeWire with its JACK layer) or connect a sound card.";
        return false;
    }

    // 7. Inter-app audio starts disconnected.
    inIAA = false;

    // 9. MIDI: the controller listens before the ports exist, so it hears of every source.
    if (m_Options.midiClockSync) viewController->getEngine()->m_MIDIClockSync = true;
    if (m_Options.startMidi) {
        midi = std::make_unique<zoma::MidiPortManager>("Zoma Pro");
        midi->enableNetworkSession(true);
        viewController->setMidi(midi.get());
        midi->initialise();
    }
    return true;
}

bool MainAppDelegate::startAudio() {
    if (!audioEngine) return false;
    const bool started = audioEngine->start();
    if (started) zoma::zlog("audio: %s", audioEngine->deviceDescription().c_str());
    return started;
}

// Link is left only when nothing is playing and background audio is off; either one keeps the
// session active. The state is saved in both cases.
void MainAppDelegate::applicationDidEnterBackground() {
    if (!audioEngine || !viewController) return;
    if (!audioEngine->isPlaying() && !viewController->getEngine()->m_BackgroundAudio)
        audioEngine->setLinkActive(false);
    audioEngine->didEnterBackground();
    viewController->hibernate();
}

void MainAppDelegate::applicationWillEnterForeground() {
    if (audioEngine) audioEngine->willEnterForeground();
    if (viewController) viewController->wakeup();
}

void MainAppDelegate::applicationDidBecomeActive() {
    if (audioEngine && m_Options.enableLink) audioEngine->setLinkActive(true);
}

void MainAppDelegate::applicationWillTerminate() {
    // The null test comes first so that a call before launch does not use up the flag. After that,
    // exchange lets one call through: an explicit quit followed by the destructor saves once.
    if (!viewController || m_bTerminated.exchange(true)) return;
    // Stop the render calls first: the state is saved from a quiet engine.
    if (audioEngine) audioEngine->stop();
    viewController->terminate();
    zoma::zlog("state saved to %s", CEngine::stateFilePath().c_str());
}

// ---- AudioEngineDelegate

void MainAppDelegate::processBuffer(float** in, float** out, int frames, double tempo, double beat,
                                    bool muted) {
    // The controller and audio engine are used unchecked here, so rendering must not begin before
    // launch has built both.
    CEngine& engine = *viewController->getEngine();
    CIMasterClock& clock = engine.m_Clock;
    double hostBeat = 0.0, hostTempo = 0.0;
    if (inIAA.load(std::memory_order_relaxed)) {
        // When the host gives no beat, the clock keeps its previous tempo, position and mode for
        // this buffer; the Link values are not used as a fallback.
        if (audioEngine->getIAABeat(hostBeat, hostTempo)) {
            clock.setTempo(static_cast<float>(hostTempo));
            if (hostBeat >= 0.0 && audioEngine->isPlayingIAA()) {
                clock.setLinkEnabled(true);
                // The position is set back by one buffer from the host's beat. With ppq_per_sample
                // 0.00005 and 512 frames, 0.0256 is subtracted, so beat 8 becomes 7.9744. The Link
                // branch below passes its beat on unshifted.
                clock.setPPQ(static_cast<float>(hostBeat - clock.ppq_per_sample * frames));
            } else {
                clock.setLinkEnabled(false);
            }
        }
    } else if (tempo > 0.0) {
        if (audioEngine->isLinkEnabled()) {
            clock.setTempo(static_cast<float>(tempo));
            clock.setLinkEnabled(true);
            // A negative beat leaves the position alone, while the tempo still follows the
            // session.
            if (beat >= 0.0) clock.setPPQ(static_cast<float>(beat));
        } else {
            clock.setLinkEnabled(false);
        }
    } else {
        clock.setLinkEnabled(false);
    }
    engine.m_bMuteAudio = muted;
    // A recording armed for a number of bars starts with the session.
    if (audioEngine->linkStartedPlaying()) engine.m_AudioRecorder.triggerStart();

    engine.processBuffer(in, out, frames);

    // Added after the engine has rendered, so a muted buffer carries the offset too. Exactly two
    // output channels are expected.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i) out[c][i] += zoma::kOutputOffset;
}

void MainAppDelegate::interAppGetsConnected() {
    inIAA = true;
}

void MainAppDelegate::interAppGetsDisconnected() {
    inIAA = false;
}

void MainAppDelegate::interAppTransportChanged() {
    if (window) window->repaint();
}

bool MainAppDelegate::backgroundAudio() {
    return viewController && viewController->getEngine()->m_BackgroundAudio;
}

void MainAppDelegate::setSamplerate(double rate) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(rate > 0.0)) return;
    // Must be worked out before the new rate is stored, or the two would always match. Both sides
    // are compared as float, the precision in which the rate is passed on, so a difference lost in
    // that conversion does not rebuild the tables.
    const bool changed = static_cast<float>(rate) != static_cast<float>(SAMPLERATE);
    zoma::setSampleRate(static_cast<float>(rate));
    // Called while no render runs (device set-up): the tables follow the rate at once. At
    // start-up the engine does not exist yet; its tables are built right after it.
    if (changed && viewController) viewController->getEngine()->m_ZOMA.updateSamplerate();
}

void MainAppDelegate::MIDIEventFromIAA(unsigned status, unsigned data1, unsigned data2, int offsetSample) {
    // Messages that arrive before the controller exists are dropped.
    if (viewController) viewController->dispatcher().MIDIEventFromIAA(status, data1, data2, offsetSample);
}
