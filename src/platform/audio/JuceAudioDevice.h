#pragma once

// The audio output over juce::AudioDeviceManager: JACK when a JACK server runs (PipeWire's JACK
// included), else ALSA. Two output channels, no input.
//
// Threads: open/start/stop/close on the main thread; the render callback on JUCE's audio thread.

#include <atomic>
#include <memory>
#include <string>

#include "platform/audio/AudioDevice.h"

namespace juce {
class AudioDeviceManager;
}

namespace zoma {

class JuceAudioDevice final : public AudioDevice {
public:
    JuceAudioDevice();
    ~JuceAudioDevice() override;

    bool open(double preferredRate, AudioRenderCallback* callback) override;
    bool start() override;
    void stop() override;
    void close() override;
    bool isRunning() const override;
    double sampleRate() const override;
    double outputLatencySeconds() const override;
    std::string lastError() const override { return m_LastError; }
    std::string describe() const override;

private:
    class Bridge;

    std::unique_ptr<juce::AudioDeviceManager> m_Manager;
    std::unique_ptr<Bridge> m_Bridge;
    AudioRenderCallback* m_Callback = nullptr;
    std::string m_LastError;
    bool m_bStarted = false;
};

} // namespace zoma
