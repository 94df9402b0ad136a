#pragma once

// The audio output device as the application's audio road sees it: opened at a preferred rate,
// it reports the rate it really runs at and then calls the road's render callback on its own
// thread. The JUCE layer (JuceAudioDevice) implements it over juce::AudioDeviceManager (JACK,
// ALSA); tests drive the road with a fake.

#include <string>

namespace zoma {

class AudioRenderCallback {
public:
    virtual ~AudioRenderCallback() = default;
    // The thread that starts the device (main thread), before the first render call and while
    // no render call runs: the rate and buffer size the device really uses.
    virtual void audioAboutToStart(double sampleRate, int maxFrames, double outputLatencySeconds) = 0;
    // Render thread: fill `frames` frames of every output channel. No lock, no allocation.
    virtual void renderAudio(float* const* out, int numOutputs, int frames) = 0;
    // Any thread: the device stopped (closed, or the server went away).
    virtual void audioStopped() = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Main thread. Opens the output at (about) the rate with `callback`; false with lastError().
    virtual bool open(double preferredRate, AudioRenderCallback* callback) = 0;
    // Main thread. Starts the render calls; false with lastError().
    virtual bool start() = 0;
    // Main thread. Stops the render calls; when it returns no render call runs.
    virtual void stop() = 0;
    // Main thread. Stops and releases the device.
    virtual void close() = 0;
    // Any thread.
    virtual bool isRunning() const = 0;
    virtual double sampleRate() const = 0;
    virtual double outputLatencySeconds() const = 0;
    // Main thread: what went wrong last, and which device is open, for messages.
    virtual std::string lastError() const = 0;
    virtual std::string describe() const = 0;
};

} // namespace zoma
