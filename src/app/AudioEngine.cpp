/*
 * Moves audio from the device's render thread to the delegate's engine, and transport requests
 * from the main thread into the Link session. Each device call runs linkStep once, then cuts its
 * frames into slices that renderSlice counts, has rendered in batches by renderPending and plays
 * from a queue. The play, tempo and quantum setters only write m_Shared under m_LinkLock, so they
 * take effect when a later render call picks them up. Opening comes in a fixed order: staging
 * reset, device open, real rate to the delegate, then start.
 */
#include "app/AudioEngine.h"

#include <algorithm>
#include <cstring>

#include <juce_events/juce_events.h>

#include "platform/Log.h"

AudioEngine::AudioEngine(zoma::AudioDevice& device, zoma::InterAppHost& interApp,
                         zoma::AudiobusSession& audiobus)
    : m_Device(device), m_InterApp(interApp), m_Audiobus(audiobus) {
    m_Link.enableStartStopSync(true);
}

AudioEngine::~AudioEngine() {
    // The flag falls first so that a pending delayed unmute finds it false. The device stops
    // before Link is switched off, because render calls use the Link session.
    m_Alive->store(false);
    teardown();
    m_Link.enable(false);
}

void AudioEngine::setLaunchedFromAudiobus() {
    m_bLaunchedFromAudiobus = true;
    if (m_Audiobus.isConnected()) return;
    setMuted(true);
    // The lambda holds its own reference to the flag, so the flag can still be read after this
    // object is gone; this is touched only once the flag has been found true.
    juce::Timer::callAfterDelay(kAudiobusLaunchMuteMs, [this, alive = m_Alive] {
        if (alive->load()) setMuted(false);
    });
}

bool AudioEngine::initWithTempo(double bpm, double sampleRate) {
    // The Link record: the session at the tempo, no pending requests, quantum 4.
    auto state = m_Link.captureAppSessionState();
    state.setTempo(bpm, m_Link.clock().micros());
    m_Link.commitAppSessionState(state);
    {
        std::lock_guard<std::mutex> lock(m_LinkLock);
        m_Shared = EngineData{};
        // m_Local otherwise belongs to the render thread. Writing it here requires that no render
        // call runs yet, which is why the device is opened last.
        m_Local = m_Shared;
    }
    // Called after the scope above has closed: setQuantum takes the same non-recursive mutex and
    // would deadlock inside it.
    setQuantum(4.0);
    return setup(sampleRate);
}

bool AudioEngine::setup(double sampleRate) {
    resetStaging();
    if (!m_Device.open(sampleRate, this)) {
        zoma::zlog("AudioEngine: cannot open the audio output: %s", m_Device.lastError().c_str());
        return false;
    }
    // The rate the device really runs at, which may differ from the one asked for.
    setSamplerate(m_Device.sampleRate());
    return true;
}

void AudioEngine::teardown() {
    if (running()) stop();
    m_Device.close();
}

bool AudioEngine::start() {
    zoma::zlog("Starting audio engine");
    if (!m_Device.start()) {
        zoma::zlog("AudioEngine: cannot start the audio output: %s", m_Device.lastError().c_str());
        return false;
    }
    return true;
}

void AudioEngine::stop() {
    zoma::zlog("Stopping audio engine");
    m_Device.stop();
}

bool AudioEngine::running() const {
    return m_Device.isRunning();
}

bool AudioEngine::updateSamplerate(double sampleRate) {
    // Nothing renders from here until the device has started again at its real rate: the rate
    // and the engine's tables change together in audioAboutToStart, before the first call.
    m_bPaused.store(true, std::memory_order_release);
    teardown();
    bool ok = setup(sampleRate);
    // Cleared even when setup failed, otherwise a later successful start would play nothing but
    // silence.
    m_bPaused.store(false, std::memory_order_release);
    if (ok) ok = start();
    return ok;
}

void AudioEngine::setSamplerate(double sampleRate) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!(sampleRate > 0.0)) return;
    m_LinkSampleRate.store(sampleRate, std::memory_order_relaxed);
    if (m_Delegate != nullptr) m_Delegate->setSamplerate(sampleRate);
}

void AudioEngine::handleInterruption(bool began) {
    if (began) {
        if (!m_Audiobus.isConnected()) stop();
        return;
    }
    // After an interruption the open device is tried first. Only if it refuses to start is it
    // closed and reopened at 44100 Hz.
    if (!start()) {
        teardown();
        if (setup(44100.0)) start();
    }
}

void AudioEngine::didEnterBackground() {
    if (m_Audiobus.isConnected() || m_InterApp.isConnected()) return;
    // Without a delegate nobody asks for background audio, so the device stops.
    if (m_Delegate == nullptr || !m_Delegate->backgroundAudio()) stop();
}

void AudioEngine::willEnterForeground() {
    if (!running() && (m_Delegate == nullptr || !m_Delegate->backgroundAudio())) start();
    if (m_Audiobus.isConnected() && m_Delegate != nullptr) m_Delegate->interAppGetsDisconnected();
}

// ---- Link, main thread

void AudioEngine::setLinkActive(bool active) {
    if (m_Link.isEnabled() == active) return;
    m_Link.enable(active);
    if (m_LinkEnabledListener) m_LinkEnabledListener(active);
}

bool AudioEngine::isPlaying() const {
    return m_Link.captureAppSessionState().isPlaying();
}

// The request waits until a render call takes it, and isPlaying() keeps its old answer until then.
// If start and stop are both pending, linkStep applies start first and stop second, so the session
// ends up stopped.
void AudioEngine::setIsPlaying(bool playing) {
    std::lock_guard<std::mutex> lock(m_LinkLock);
    if (playing)
        m_Shared.requestStart = true;
    else
        m_Shared.requestStop = true;
}

double AudioEngine::bpm() const {
    return m_Link.captureAppSessionState().tempo();
}

// A second call before the next render call replaces the first. bpm() reads the session, so it
// returns the old tempo until the proposal is committed.
void AudioEngine::setBpm(double bpm) {
    std::lock_guard<std::mutex> lock(m_LinkLock);
    m_Shared.proposeBpm = bpm;
}

double AudioEngine::beatTime() const {
    return m_Link.captureAppSessionState().beatAtTime(m_Link.clock().micros(), quantum());
}

double AudioEngine::quantum() const {
    std::lock_guard<std::mutex> lock(m_LinkLock);
    return m_Shared.quantum;
}

void AudioEngine::setQuantum(double quantum) {
    std::lock_guard<std::mutex> lock(m_LinkLock);
    m_Shared.quantum = quantum;
}

void AudioEngine::setLinkListeners(std::function<void(double)> tempoChanged,
                                   std::function<void(bool)> enabledChanged) {
    m_Link.setTempoCallback(std::move(tempoChanged));
    m_LinkEnabledListener = std::move(enabledChanged);
}

// ---- inter-app audio

bool AudioEngine::getIAABeat(double& beat, double& tempo) {
    beat = 0.0;
    tempo = 0.0;
    if (!m_InterApp.isConnected()) return false;
    // Locals receive the host's values, so a failed query or a tempo of 0 leaves both results at
    // 0.
    double b = 0.0, t = 0.0;
    if (!m_InterApp.getBeatAndTempo(b, t) || !(t > 0.0)) return false;
    beat = b;
    tempo = t;
    return true;
}

// ---- device callbacks

void AudioEngine::audioAboutToStart(double sampleRate, int, double outputLatencySeconds) {
    resetStaging();
    {
        std::lock_guard<std::mutex> lock(m_LinkLock);
        m_Shared.outputLatency =
            std::chrono::microseconds(static_cast<long long>(std::max(0.0, outputLatencySeconds) * 1e6));
    }
    // The device's own rate wins over the requested one; no render call runs yet.
    setSamplerate(sampleRate);
}

void AudioEngine::audioStopped() {
    // Nothing to release: the staging restarts with the next audioAboutToStart.
}

void AudioEngine::renderAudio(float* const* out, int numOutputs, int frames) {
    render(out, numOutputs, frames, m_Link.clock().micros());
}

void AudioEngine::linkStep(std::chrono::microseconds now, double& tempo, double& beat) {
    auto state = m_Link.captureAudioSessionState();

    double proposeBpm = kNone;
    bool requestStart = false, requestStop = false;
    // If the main thread holds the lock, this call goes on with the previous quantum and latency.
    // The requests stay in m_Shared for the next call, so none is lost.
    if (m_LinkLock.try_lock()) {
        m_Local.outputLatency = m_Shared.outputLatency;
        m_Local.quantum = m_Shared.quantum;
        proposeBpm = m_Shared.proposeBpm;
        requestStart = m_Shared.requestStart;
        requestStop = m_Shared.requestStop;
        m_Shared.resetToBeatTime = kNone;
        m_Shared.proposeBpm = kNone;
        m_Shared.requestStart = false;
        m_Shared.requestStop = false;
        m_LinkLock.unlock();
    }
    // Changes are dated to when this call's audio reaches the output, not to when it is computed.
    const std::chrono::microseconds hostTime = now + m_Local.outputLatency;

    if (requestStart && !state.isPlaying()) state.setIsPlaying(true, hostTime);
    if (requestStop && state.isPlaying()) state.setIsPlaying(false, hostTime);

    m_bLinkStarted = false;
    // Comparing with the last seen state also catches starts that came from a Link peer. Beat 0 is
    // requested at the start time, before the commit below, so the beat read afterwards already
    // counts from it.
    if (!m_bLinkIsPlaying && state.isPlaying()) {
        state.requestBeatAtStartPlayingTime(0.0, m_Local.quantum);
        m_bLinkIsPlaying = true;
        m_bLinkStarted = true;
    } else if (m_bLinkIsPlaying && !state.isPlaying()) {
        m_bLinkIsPlaying = false;
    }
    if (proposeBpm != kNone) state.setTempo(proposeBpm, hostTime);
    m_Link.commitAudioSessionState(state);

    // Read from the state just committed: an application-side capture would take Link's lock here.
    beat = state.beatAtTime(hostTime + kBeatLookAhead, m_Local.quantum);
    tempo = state.tempo();
}

void AudioEngine::render(float* const* out, int numOutputs, int frames, std::chrono::microseconds hostTime) {
    if (frames <= 0 || numOutputs <= 0) return;
    double tempo = 0.0, beat = 0.0;
    linkStep(hostTime, tempo, beat);

    for (int offset = 0; offset < frames; offset += kMaxSlice)
        renderSlice(out, numOutputs, offset, std::min(kMaxSlice, frames - offset), tempo, beat);
}

// Once started, queued frames plus numBuffered equal m_Latency after every slice. A slice that
// triggers no render is therefore always covered by the queue.
void AudioEngine::renderSlice(float* const* out, int numOutputs, int offset, int frames, double tempo,
                              double beat) {
    numBuffered += frames;
    // With calls of 20 frames, the first plays 20 silent frames. The second reaches 40, fixes the
    // latency at 20, renders 40 and plays 20. The third plays the queued 20 and the fourth renders
    // 40 again. A first call of 256 gives latency 0, and every call then renders its own frames.
    if (!m_bStarted) {
        if (numBuffered >= kBlock) {
            // The frames played as silence so far become the road's fixed latency.
            m_bStarted = true;
            m_Latency.store(numBuffered - frames, std::memory_order_relaxed);
            renderPending(tempo, beat);
        }
    } else if (numBuffered > m_Latency.load(std::memory_order_relaxed)) {
        // At least 32 frames are due, or the queued frames would not cover this call.
        renderPending(tempo, beat);
    }

    const int available = m_OutWrite - m_OutRead;
    const int played = std::min(available, frames);
    const int silent = frames - played; // only before the first render
    const bool paused = m_bPaused.load(std::memory_order_acquire);
    const float silence = paused ? 0.0f : zoma::kOutputOffset;
    for (int c = 0; c < numOutputs; ++c) {
        float* dst = out[c];
        if (dst == nullptr) continue;
        dst += offset;
        if (c > 1) {
            std::memset(dst, 0, sizeof(float) * static_cast<std::size_t>(frames));
            continue;
        }
        std::fill(dst, dst + silent, silence);
        const float* src = (c == 0 ? l_buffer : r_buffer) + m_OutRead;
        std::memcpy(dst + silent, src, sizeof(float) * static_cast<std::size_t>(played));
    }
    // A mono device plays the left channel.
    m_OutRead += played;
}

// The write end reaches at most the latency plus one slice, 31 + 4096 = 4127 frames, well inside
// the 8192 of the staging buffers.
void AudioEngine::renderPending(double tempo, double beat) {
    // Move what is still queued to the front: at most the latency, so this copies < 32 frames.
    const int queued = m_OutWrite - m_OutRead;
    if (m_OutRead > 0 && queued > 0) {
        std::memmove(l_buffer, l_buffer + m_OutRead, sizeof(float) * static_cast<std::size_t>(queued));
        std::memmove(r_buffer, r_buffer + m_OutRead, sizeof(float) * static_cast<std::size_t>(queued));
    }
    m_OutRead = 0;
    m_OutWrite = queued;

    const int n = numBuffered;
    float* in[2] = {inp_l_buffer, inp_r_buffer}; // the road has no input: always zeros
    float* target[2] = {l_buffer + m_OutWrite, r_buffer + m_OutWrite};
    // Cleared first because the delegate may be skipped below; the batch is then queued as zeros.
    std::memset(target[0], 0, sizeof(float) * static_cast<std::size_t>(n));
    std::memset(target[1], 0, sizeof(float) * static_cast<std::size_t>(n));
    const bool paused = m_bPaused.load(std::memory_order_acquire);
    if (!paused && !muted() && m_Delegate != nullptr) {
        m_Delegate->processBuffer(in, target, n, tempo, beat, m_Audiobus.senderMuted());
        m_RenderedFrames.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    }
    // Advances even when nothing was rendered, so muting or pausing leaves the queue and the
    // latency unchanged.
    m_OutWrite += n;
    numBuffered = 0;
}

// Must not overlap a render call, since these fields are plain ints that the render thread changes
// without a lock.
void AudioEngine::resetStaging() {
    numBuffered = 0;
    m_OutWrite = m_OutRead = 0;
    m_bStarted = false;
    m_Latency.store(0, std::memory_order_relaxed);
}
