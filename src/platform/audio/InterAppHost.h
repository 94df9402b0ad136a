#pragma once

// Inter-App Audio and Audiobus have no Linux counterpart. The application is built against these
// small interfaces so that the code paths it runs while connected exist and are tested with a fake
// connection; on Linux the implementations below never connect.

namespace zoma {

// A host application that the application runs inside (Inter-App Audio).
class InterAppHost {
public:
    virtual ~InterAppHost() = default;
    // Any thread.
    virtual bool isConnected() const = 0;
    // Render thread: the host's beat and tempo; false (both 0) when the host gives none or a tempo
    // of 0 or less.
    virtual bool getBeatAndTempo(double& beat, double& tempo) = 0;
    // Render thread: whether the host's transport plays.
    virtual bool isPlaying() const = 0;
};

// The Audiobus connection: its sender port's mute state and whether a session is connected.
class AudiobusSession {
public:
    virtual ~AudiobusSession() = default;
    // Any thread.
    virtual bool isConnected() const = 0;
    // Render thread: the instrument sender port's mute state.
    virtual bool senderMuted() const = 0;
};

// Linux: never connected.
class NoInterAppHost final : public InterAppHost {
public:
    bool isConnected() const override { return false; }
    bool getBeatAndTempo(double& beat, double& tempo) override {
        beat = 0.0;
        tempo = 0.0;
        return false;
    }
    bool isPlaying() const override { return false; }
};

class NoAudiobusSession final : public AudiobusSession {
public:
    bool isConnected() const override { return false; }
    bool senderMuted() const override { return false; }
};

} // namespace zoma
