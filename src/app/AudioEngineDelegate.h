#pragma once

// What the audio road asks of the application (MainAppDelegate): render, rate changes, the
// background-audio setting and the inter-app connection's notices.

namespace zoma {
// A constant offset on the whole output: rendered frames and the road's own silence alike.
constexpr float kOutputOffset = 0.00002f;
} // namespace zoma

class AudioEngineDelegate {
public:
    virtual ~AudioEngineDelegate() = default;
    // Render thread: fill `frames` frames of out[0..1] from in[0..1], following the tempo and
    // beat of the Link session (tempo 0: no session value) and the Audiobus mute state.
    virtual void processBuffer(float** in, float** out, int frames, double tempo, double beat,
                               bool muted) = 0;
    // Main thread: the inter-app host connected, disconnected, changed its transport.
    virtual void interAppGetsConnected() = 0;
    virtual void interAppGetsDisconnected() = 0;
    virtual void interAppTransportChanged() = 0;
    // Main thread: keep audio running in the background.
    virtual bool backgroundAudio() = 0;
    // Main thread (device start-up, no render running): the rate the device really runs at.
    virtual void setSamplerate(double rate) = 0;
    // MIDI callback thread of the inter-app host: one message.
    virtual void MIDIEventFromIAA(unsigned status, unsigned data1, unsigned data2, int offsetSample) = 0;
};
