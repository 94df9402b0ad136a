/*
 * Plays the application's audio through a JUCE device manager, trying JACK before ALSA. open()
 * picks and configures a device and remembers the callback, but nothing is rendered until start()
 * registers a Bridge that passes JUCE's calls on to that callback. stop() unregisters the Bridge
 * before destroying it, and close() runs stop() first, so the order is open, start, stop, close.
 * The rate and latency queries read the manager's current device, so they give 0 while none is
 * open.
 */
#include "platform/audio/JuceAudioDevice.h"

#include <jack/jack.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

#include "platform/Log.h"

namespace zoma {

// Forwards JUCE's device callbacks to the road.
class JuceAudioDevice::Bridge final : public juce::AudioIODeviceCallback {
public:
    explicit Bridge(AudioRenderCallback& road) : m_Road(road) {}

    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs,
                                          int numSamples,
                                          const juce::AudioIODeviceCallbackContext&) override {
        m_Road.renderAudio(outputs, numOutputs, numSamples);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override {
        const double rate = device->getCurrentSampleRate();
        // JUCE gives the latency in samples, the callback wants seconds: 480 samples at 48000 Hz
        // become 0.01. A rate of 0 yields 0 instead of a division by zero.
        const int latency = device->getOutputLatencyInSamples();
        m_Road.audioAboutToStart(rate, device->getCurrentBufferSizeSamples(),
                                 rate > 0.0 ? latency / rate : 0.0);
    }
    void audioDeviceStopped() override { m_Road.audioStopped(); }
    void audioDeviceError(const juce::String& message) override {
        zlog("audio device error: %s", message.toRawUTF8());
    }

private:
    AudioRenderCallback& m_Road;
};

namespace {
// libjack prints every failed attempt to reach a server (JUCE probes for one); one line is enough.
void onJackError(const char* text) {
    static std::atomic<int> logged{0};
    if (logged.fetch_add(1) == 0) zlog("JACK: %s", text);
}
void onJackInfo(const char*) {}
} // namespace

// The two JACK hooks are global to the process, not to this object: whoever sets them last
// receives the messages of every JACK client here.
JuceAudioDevice::JuceAudioDevice() : m_Manager(std::make_unique<juce::AudioDeviceManager>()) {
    jack_set_error_function(&onJackError);
    jack_set_info_function(&onJackInfo);
}

JuceAudioDevice::~JuceAudioDevice() {
    close();
}

bool JuceAudioDevice::open(double preferredRate, AudioRenderCallback* callback) {
    // Ends a running session while the old callback is still the registered one; m_Callback may
    // change only after that.
    close();
    m_Callback = callback;
    m_LastError.clear();

    // The channel counts the manager works with: no input, two outputs. It may open a default
    // device here; the choice below replaces it.
    m_Manager->initialise(0, 2, nullptr, false);
    m_Manager->closeAudioDevice();

    // JACK first (a running server, PipeWire's included), then ALSA.
    for (const char* typeName : {"JACK", "ALSA"}) {
        juce::AudioIODeviceType* type = nullptr;
        for (auto* t : m_Manager->getAvailableDeviceTypes())
            if (t->getTypeName() == typeName) type = t;
        if (type == nullptr) continue;
        // JUCE requires a scan before the device names of a type can be read.
        type->scanForDevices();
        const juce::StringArray outputs = type->getDeviceNames(false);
        if (outputs.isEmpty()) continue;

        // The type is switched before the setup is read, so the setup being edited belongs to this
        // type.
        m_Manager->setCurrentAudioDeviceType(typeName, true);
        juce::AudioDeviceManager::AudioDeviceSetup setup = m_Manager->getAudioDeviceSetup();
        // JACK's physical outputs are the client "system"; else the type's default device.
        setup.outputDeviceName =
            outputs.contains("system") ? juce::String("system") : outputs[type->getDefaultDeviceIndex(false)];
        setup.inputDeviceName = {};
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        // With the default channels left on, JUCE would ignore the mask set below, which selects
        // channels 0 and 1.
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();
        setup.outputChannels.setRange(0, 2, true);
        setup.sampleRate = preferredRate;
        // A request of about 5.3 ms at 48000 Hz; the device may settle on another size, which
        // audioDeviceAboutToStart reports.
        setup.bufferSize = 256;
        const juce::String error = m_Manager->setAudioDeviceSetup(setup, true);
        if (error.isEmpty() && m_Manager->getCurrentAudioDevice() != nullptr) return true;
        // A later failure overwrites an earlier one: if both types fail here, the ALSA text
        // remains.
        m_LastError = std::string(typeName) + ": " + (error.isEmpty() ? "no device" : error.toStdString());
        m_Manager->closeAudioDevice();
    }
    // Still empty when no type got as far as a setup attempt.
    if (m_LastError.empty())
        m_LastError = "no audio server or sound card found (neither JACK nor ALSA offers an output)";
    return false;
}

bool JuceAudioDevice::start() {
    if (m_Manager->getCurrentAudioDevice() == nullptr || m_Callback == nullptr) {
        m_LastError = "no audio device is open";
        return false;
    }
    // A repeated start keeps the registered Bridge; replacing it would destroy an object the
    // manager still calls.
    if (m_bStarted) return true;
    m_Bridge = std::make_unique<Bridge>(*m_Callback);
    // The manager calls audioDeviceAboutToStart before the first render call.
    m_Manager->addAudioCallback(m_Bridge.get());
    m_bStarted = true;
    return true;
}

void JuceAudioDevice::stop() {
    if (!m_bStarted) return;
    // Returns once no render call runs.
    m_Manager->removeAudioCallback(m_Bridge.get());
    // Must follow the removal, since the manager holds a plain pointer to the Bridge.
    m_Bridge.reset();
    m_bStarted = false;
}

void JuceAudioDevice::close() {
    stop();
    m_Manager->closeAudioDevice();
}

bool JuceAudioDevice::isRunning() const {
    auto* device = m_Manager->getCurrentAudioDevice();
    // m_bStarted records our request and stays true if the device stops by itself, so the device
    // is asked too.
    return m_bStarted && device != nullptr && device->isPlaying();
}

double JuceAudioDevice::sampleRate() const {
    auto* device = m_Manager->getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentSampleRate() : 0.0;
}

double JuceAudioDevice::outputLatencySeconds() const {
    auto* device = m_Manager->getCurrentAudioDevice();
    if (device == nullptr || device->getCurrentSampleRate() <= 0.0) return 0.0;
    return device->getOutputLatencyInSamples() / device->getCurrentSampleRate();
}

std::string JuceAudioDevice::describe() const {
    auto* device = m_Manager->getCurrentAudioDevice();
    if (device == nullptr) return "no audio device";
    return (device->getTypeName() + " " + device->getName() + " at " +
            juce::String(device->getCurrentSampleRate()) + " Hz, " +
            juce::String(device->getCurrentBufferSizeSamples()) + " frames")
        .toStdString();
}

} // namespace zoma
