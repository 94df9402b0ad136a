#pragma once

// The application's audio road: it owns the output device, the Ableton Link session with the
// render-thread step that hands Link requests over, and the staging buffers between the device's
// calls and the engine. It renders nothing itself: once frames are due it asks its delegate
// (MainAppDelegate) to fill them through the engine.
//
// Staging: frames are collected until at least 32 are due; the device may call with any count
// (periods above 4096 frames are split). Rendered frames queue in the output staging with their
// own read index, so calls of varying sizes neither repeat nor skip a frame. When the first calls
// are shorter than 32 frames the road plays those frames as silence first; that latency then
// stays fixed and no later call ever falls short.
//
// Threads: renderAudio on the device's render thread (no allocation, no waiting; the one lock it
// touches is the Link request lock, and only with try_lock); everything else on the main thread.

#include <ableton/Link.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "app/AudioEngineDelegate.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/InterAppHost.h"

class AudioEngine : public zoma::AudioRenderCallback {
public:
    static constexpr int kStagingFrames = 8192;
    static constexpr int kMaxSlice = 4096;
    static constexpr int kBlock = 32;
    // "None" for resetToBeatTime and proposeBpm: the smallest positive normal double.
    static constexpr double kNone = 2.2250738585072014e-308;
    // The beat is read this far ahead of the output time (30000 ticks of the 24 MHz host clock).
    static constexpr std::chrono::microseconds kBeatLookAhead{1250};

    struct EngineData {
        std::chrono::microseconds outputLatency{0};
        double resetToBeatTime = kNone;
        bool requestStart = false;
        bool requestStop = false;
        double proposeBpm = kNone;
        double quantum = 4.0;
    };

    // Main thread. The device and the inter-app layers live at least as long as this object.
    AudioEngine(zoma::AudioDevice& device, zoma::InterAppHost& interApp, zoma::AudiobusSession& audiobus);
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Main thread.
    void setDelegate(AudioEngineDelegate* delegate) { m_Delegate = delegate; }
    AudioEngineDelegate* delegate() const { return m_Delegate; }
    // Main thread: the Link session at the tempo, then the device at (about) the rate. The
    // device's real rate reaches the delegate through setSamplerate before this returns.
    bool initWithTempo(double bpm, double sampleRate);
    bool setup(double sampleRate);
    void teardown();
    bool start();
    void stop();
    bool running() const;
    // Main thread: reopens the device at the rate; rendering pauses until the delegate has taken
    // the rate the device really runs at. False when the device cannot run.
    bool updateSamplerate(double sampleRate);
    // Main thread: the rate the device runs at, to Link and the delegate.
    void setSamplerate(double sampleRate);
    // Main thread: while muted the engine is not called and the output is silence.
    void setMuted(bool muted) { m_bMuted.store(muted, std::memory_order_relaxed); }
    bool muted() const { return m_bMuted.load(std::memory_order_relaxed); }
    // Main thread: interruption of the audio (the server went away, or came back).
    void handleInterruption(bool began);
    // Main thread: the application left or entered the foreground.
    void didEnterBackground();
    void willEnterForeground();
    std::string deviceDescription() const { return m_Device.describe(); }
    std::string lastError() const { return m_Device.lastError(); }

    // --- Link, main thread
    ableton::Link& linkRef() { return m_Link; }
    // Any thread (the render thread included).
    bool isLinkEnabled() const { return m_Link.isEnabled(); }
    // Main thread: switch Link on or off; the enabled listener hears of it.
    void setLinkActive(bool active);
    bool isPlaying() const;
    void setIsPlaying(bool playing);
    double bpm() const;
    void setBpm(double bpm);
    double beatTime() const;
    double quantum() const;
    void setQuantum(double quantum);
    // Main thread: called on Link's own thread with the new tempo / when Link is switched.
    void setLinkListeners(std::function<void(double)> tempoChanged, std::function<void(bool)> enabledChanged);
    double linkSampleRate() const { return m_LinkSampleRate.load(std::memory_order_relaxed); }

    // --- inter-app audio
    // Render thread: the host's beat and tempo; false (both 0) unless connected and the host
    // reports a tempo above 0.
    bool getIAABeat(double& beat, double& tempo);
    bool isPlayingIAA() const { return m_InterApp.isPlaying(); }
    bool interAppConnected() const { return m_InterApp.isConnected(); }
    bool audiobusConnected() const { return m_Audiobus.isConnected(); }
    // Main thread: the application was opened through an Audiobus launch address. Unless Audiobus
    // is already connected the output is muted and, kAudiobusLaunchMuteMs later on the main
    // thread, unmuted, so that the session can connect before anything plays. (The inter-app
    // listeners that this would also remove never exist on Linux.)
    static constexpr int kAudiobusLaunchMuteMs = 3000;
    void setLaunchedFromAudiobus();
    bool launchedFromAudiobus() const { return m_bLaunchedFromAudiobus; }

    // --- device callbacks
    void audioAboutToStart(double sampleRate, int maxFrames, double outputLatencySeconds) override;
    void renderAudio(float* const* out, int numOutputs, int frames) override;
    void audioStopped() override;

    // Render thread, and tests with a fake device: one device call at the given Link host time.
    void render(float* const* out, int numOutputs, int frames, std::chrono::microseconds hostTime);
    // Render thread: the Link step of one call; tempo and beat of the session (tempo 0 when none).
    void linkStep(std::chrono::microseconds hostTime, double& tempo, double& beat);
    // Render thread, inside the delegate's processBuffer: the session started playing in this call.
    bool linkStartedPlaying() const { return m_bLinkStarted; }
    // Any thread: device calls seen and frames rendered through the delegate, for diagnostics.
    uint64_t renderedFrames() const { return m_RenderedFrames.load(std::memory_order_relaxed); }
    // Any thread: the road's latency in frames (fixed after the first render).
    int latencyFrames() const { return m_Latency.load(std::memory_order_relaxed); }

private:
    void renderSlice(float* const* out, int numOutputs, int offset, int frames, double tempo, double beat);
    void renderPending(double tempo, double beat);
    void resetStaging();

    zoma::AudioDevice& m_Device;
    zoma::InterAppHost& m_InterApp;
    zoma::AudiobusSession& m_Audiobus;
    AudioEngineDelegate* m_Delegate = nullptr;

    // Link record.
    ableton::Link m_Link{120.0};
    std::atomic<double> m_LinkSampleRate{44100.0};
    mutable std::mutex m_LinkLock; // guards m_Shared; the render thread only tries it
    EngineData m_Shared;
    EngineData m_Local;            // render thread
    bool m_bLinkIsPlaying = false; // render thread: the last view of the session's playing state
    bool m_bLinkStarted = false;   // render thread
    std::function<void(bool)> m_LinkEnabledListener;

    // Staging (render thread; reset on the main thread only while no render call runs).
    int numBuffered = 0; // input frames collected and not yet rendered
    int m_OutWrite = 0;  // end of the rendered frames in l_buffer/r_buffer
    int m_OutRead = 0;   // next rendered frame to play
    bool m_bStarted = false;
    std::atomic<int> m_Latency{0};
    float inp_l_buffer[kStagingFrames] = {};
    float inp_r_buffer[kStagingFrames] = {};
    float l_buffer[kStagingFrames] = {};
    float r_buffer[kStagingFrames] = {};

    std::atomic<bool> m_bMuted{false};
    bool m_bLaunchedFromAudiobus = false; // main thread
    // Cleared on destruction, so that a delayed call that outlives the object does nothing.
    std::shared_ptr<std::atomic<bool>> m_Alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<bool> m_bPaused{false}; // rate change in progress: play silence, call nobody
    std::atomic<uint64_t> m_RenderedFrames{0};
};
