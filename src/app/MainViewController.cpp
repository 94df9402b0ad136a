/*
 * Owns the synth engine and connects it to the settings, the MIDI input, the audio engine and the
 * view. initWithAudioEngine restores the saved state and then applies the settings; setView relies
 * on the colours read there. MIDI bytes go from midiPacket to the parser of their source, on to
 * the dispatcher and through the sink to the engine. A periodic timerTick does the engine's
 * main-thread work and refreshes the status lines.
 */
#include "app/MainViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/AudioEngine.h"
#include "app/Settings.h"
#include "engine/CEngine.h"
#include "engine/MIDILearn.h"
#include "platform/Log.h"
#include "platform/ui/AppWindow.h"

namespace {
constexpr int64_t kMinPitchStandard = 415;
constexpr int64_t kMaxPitchStandard = 450;
constexpr int kRescanTicks = 20; // MIDI sources are looked for once a second
} // namespace

MainViewController::MainViewController()
    : engine(std::make_unique<CEngine>()), m_Sink(*engine), m_Dispatcher(m_Sink) {
    // The dispatcher is built with the sink, so the link back can only be set once both exist. The
    // sink's activeMPE reads the input channel through it.
    m_Sink.setDispatcher(&m_Dispatcher);
}

MainViewController::~MainViewController() {
    // The engine's pointer back is cleared before the members are destroyed, so the engine cannot
    // reach a half-destroyed controller.
    if (engine) engine->viewController = nullptr;
}

// Dividing the logarithm by ln 2 gives octaves, and one octave becomes about 0.0625: 440 gives 0,
// 450 about 0.0020 and 880 about 0.0625. The pitch must be above zero.
float MainViewController::concertPitchDeviation(double pitch) {
    // The voice engine's pitch unit is 1/16 octave; the constant is the one the engine expects.
    return static_cast<float>(std::log(pitch / 440.0) * 0.062499963 / 0.6931472);
}

void MainViewController::initWithAudioEngine(AudioEngine* audio, Settings& settings) {
    audioEngine = audio;
    // Loaded before the engine is given this controller, so loading cannot call back through that
    // pointer, and before the settings below, so that their values win over the saved state.
    engine->loadState();
    engine->viewController = this;

    if (audioEngine != nullptr) {
        abletonLinkEnabled = audioEngine->isLinkEnabled();
        m_Dispatcher.setLinkEnabled(abletonLinkEnabled);
    }

    if (settings.getBool("backgroundColor")) {
        backColor[0] = static_cast<float>(settings.getDouble("backgroundColor.red"));
        backColor[1] = static_cast<float>(settings.getDouble("backgroundColor.green"));
        backColor[2] = static_cast<float>(settings.getDouble("backgroundColor.blue"));
        backColor[3] = static_cast<float>(settings.getDouble("backgroundColor.alpha"));
    }

    midi_input_channel = settings.getInteger("midi_input_channel");
    midi_pitchbendrange = settings.getInteger("midi_pitchbendrange");
    // The dispatcher keeps its own channel setting. activeMPE here reads midi_input_channel while
    // the sink asks the dispatcher, so a change must reach both or the two answers differ.
    m_Dispatcher.setInputChannel(midi_input_channel);

    pitchstandard = settings.getInteger("pitchstandard");
    // A stored 0 also falls outside 415..450, so it is replaced by the default and written back.
    if (pitchstandard < kMinPitchStandard || pitchstandard > kMaxPitchStandard) {
        pitchstandard = kDefaultPitchStandard;
        settings.setInteger("pitchstandard", pitchstandard);
        settings.synchronize();
    }
    engine->m_ZOMA.masterConcertPitchDeviation = concertPitchDeviation(static_cast<double>(pitchstandard));

    // Stays 64 bits wide until it has been clamped for setMaxVoices. Cast directly to a 32-bit
    // int, 4294967360 would turn into a valid-looking 64; clamped, it becomes 1000, which is out
    // of range and changes nothing.
    max_polyphony = settings.getInteger("max_polyphony");
    // Zero marks a first start, so the other defaults in this block are written along with the
    // polyphony and later choices are not overwritten.
    if (max_polyphony == 0) {
        // First start.
        max_polyphony = kDefaultPolyphony;
        settings.setInteger("max_polyphony", kDefaultPolyphony);
        settings.setDouble("star-background-alpha", 1.0);
        settings.setBool("keyboard-show", true);
        settings.setInteger("ClockSync2Host", 1);
        settings.synchronize();
    }
    // Values outside 2..128 leave the limit unchanged.
    engine->setMaxVoices(static_cast<int>(std::clamp<int64_t>(max_polyphony, -1, 1000)));

    engine->m_BackgroundAudio = settings.getInteger("backgroundaudio") != 0;

    if (midi_pitchbendrange == 0) {
        midi_pitchbendrange = kDefaultBendRange;
        settings.setInteger("midi_pitchbendrange", kDefaultBendRange);
        settings.synchronize();
    }
    // The FM engines take the MPE flag of their controllers here (activeMPE()) once they exist.
    engine->m_ZOMA.mpePitchbendrange = static_cast<float>(midi_pitchbendrange);
}

void MainViewController::hibernate() {
    engine->saveState();
}

void MainViewController::terminate() {
    engine->saveState();
}

void MainViewController::wakeup() {
    if (appView != nullptr) appView->repaint();
}

void MainViewController::updateSessionTempo(double tempo) {
    engine->m_Clock.setTempo(static_cast<float>(tempo));
    updateView();
}

// Stores the state without touching the view, since the Link listener calls it directly instead of
// through the message thread. The status text shows the change at its next refresh.
void MainViewController::updateLinkEnabled(bool enabled) {
    abletonLinkEnabled = enabled;
    m_Dispatcher.setLinkEnabled(enabled);
}

void MainViewController::proposeLinkTempo(double tempo) {
    if (audioEngine != nullptr) audioEngine->setBpm(tempo);
}

void MainViewController::setMidi(zoma::MidiPortManager* manager) {
    midi = manager;
    if (midi != nullptr) midi->setReceiver(this);
}

void MainViewController::setView(zoma::ui::PlainView* view) {
    appView = view;
    if (appView != nullptr) {
        appView->setBackground(backColor[0], backColor[1], backColor[2], backColor[3]);
        appView->setLines(engine->presetPrintName, statusText());
    }
}

std::string MainViewController::statusText() const {
    std::string text;
    if (audioEngine != nullptr) text += "Audio: " + audioEngine->deviceDescription() + "\n";
    text += "MIDI: ";
    if (midi == nullptr || midi->connectedSources().empty()) {
        text += "no input";
    } else {
        bool first = true;
        for (const std::string& name : midi->connectedSources()) {
            text += (first ? "" : ", ") + name;
            first = false;
        }
    }
    text += "\nLink: ";
    text += abletonLinkEnabled ? "on" : "off";
    char tempo[48];
    std::snprintf(tempo, sizeof tempo, "\nTempo: %.2f BPM", static_cast<double>(engine->m_Clock.m_fTempo.load()));
    text += tempo;
    return text;
}

void MainViewController::timerTick() {
    engine->serviceMainThread();
    // A nonzero result from idle leads to the recording being given its name.
    if (engine->idle() != 0) saveRecord();
    if (engine->midiLearn) engine->midiLearn->serviceMainThread();
    if (++m_Ticks % kRescanTicks == 0) {
        if (midi != nullptr) midi->rescan();
        if (appView != nullptr) appView->setLines(engine->presetPrintName, statusText());
        // A tempo that followed MIDI clock, Link or a host is logged once a second when it moved.
        const float tempo = engine->m_Clock.m_fTempo.load();
        // Compared with the last logged tempo, not the last one seen, so a slow drift adds up
        // until it is logged. After 120.000, a tempo of 120.004 is skipped and 120.006 is logged.
        if (std::fabs(tempo - m_LoggedTempo) >= 0.005f) {
            m_LoggedTempo = tempo;
            zoma::zlog("tempo %.3f BPM", static_cast<double>(tempo));
        }
    }
}

void MainViewController::updateView() {
    if (appView != nullptr) appView->setLines(engine->presetPrintName, statusText());
}

void MainViewController::updateCurrentView() {
    updateView();
    if (appView != nullptr) appView->repaint();
}

void MainViewController::presentAlert(const std::string& title, const std::string& message,
                                      const std::string& action) {
    // A presenter, when set, replaces the message box; with neither presenter nor view the text
    // goes to the log. The box is asynchronous, so callers continue without waiting for the user.
    if (alertPresenter) {
        alertPresenter(title, message, action);
    } else if (appView != nullptr) {
        juce::AlertWindow::showMessageBoxAsync(
            juce::MessageBoxIconType::NoIcon, juce::String::fromUTF8(title.c_str()),
            juce::String::fromUTF8(message.c_str()), juce::String::fromUTF8(action.c_str()), appView);
    } else {
        zoma::zlog("%s: %s", title.c_str(), message.c_str());
    }
}

void MainViewController::newPresetView() {
    updateView();
}

bool MainViewController::activeMPE() {
    return MidiDispatcher::isMPESetting(midi_input_channel);
}

void MainViewController::saveRecord() {
    // Until the naming dialog exists the recording is kept under its date and time.
    char name[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(name, sizeof name, "Recording %Y-%m-%d %H-%M-%S", &local);
    // The engine takes over the new name only when the rename succeeded.
    if (engine->m_AudioRecorder.autoRename(name)) {
        engine->recordFileName = name;
        zoma::zlog("recording saved as \"%s\"", name);
    }
}

// The returned parser is owned by the receiver's context: it comes back in each midiPacket call
// for that source, and sourceRemoved deletes it. No packet may arrive with that context
// afterwards.
void* MainViewController::sourceAdded(const std::string&) {
    // One parser per source: running status and clock intervals belong to one stream.
    return new MidiParser(m_Dispatcher);
}

void MainViewController::midiPacket(void* context, const uint8_t* data, std::size_t length,
                                    uint64_t timeMicros) {
    if (context != nullptr) static_cast<MidiParser*>(context)->parse(data, length, timeMicros);
}

void MainViewController::sourceRemoved(void* context) {
    delete static_cast<MidiParser*>(context);
}
