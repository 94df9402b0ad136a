#pragma once

// Shared pieces of the application tests: a private home for the files, a fake audio device and
// a delegate that renders a numbered ramp.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/AudioEngineDelegate.h"
#include "core/Rates.h"
#include "platform/TempDir.h"
#include "platform/audio/AudioDevice.h"

namespace zoma::test {

// Points ZOMA_HOME and TMPDIR at a fresh folder for the life of the object.
class ScopedHome {
public:
    ScopedHome() : m_OldHome(get("ZOMA_HOME")), m_OldTmp(get("TMPDIR")) {
        ::setenv("ZOMA_HOME", m_Dir.path().c_str(), 1);
        ::setenv("TMPDIR", m_Dir.path().c_str(), 1);
    }
    ~ScopedHome() {
        restore("ZOMA_HOME", m_OldHome);
        restore("TMPDIR", m_OldTmp);
        zoma::setSampleRate(44100.0f);
    }
    const std::filesystem::path& path() const { return m_Dir.path(); }

private:
    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    TempDir m_Dir;
    std::optional<std::string> m_OldHome, m_OldTmp;
};

// An output device that runs at a rate of its own choosing and is driven by the test.
class FakeAudioDevice final : public AudioDevice {
public:
    double actualRate = 44100.0;
    double latencySeconds = 0.005;
    bool failOpen = false;
    double requestedRate = 0.0;
    int opens = 0;
    bool inRender = false;

    bool open(double preferredRate, AudioRenderCallback* callback) override {
        ++opens;
        requestedRate = preferredRate;
        if (failOpen) return false;
        m_Callback = callback;
        return true;
    }
    bool start() override {
        if (m_Callback == nullptr) return false;
        if (!m_Running) m_Callback->audioAboutToStart(actualRate, 4096, latencySeconds);
        m_Running = true;
        return true;
    }
    void stop() override {
        if (m_Running && m_Callback != nullptr) m_Callback->audioStopped();
        m_Running = false;
    }
    void close() override {
        stop();
        m_Callback = nullptr;
    }
    bool isRunning() const override { return m_Running; }
    double sampleRate() const override { return actualRate; }
    double outputLatencySeconds() const override { return latencySeconds; }
    std::string lastError() const override { return failOpen ? "fake device refuses" : ""; }
    std::string describe() const override { return "fake device"; }

    // One render call of the device: two channels of `frames`.
    void call(std::vector<float>& left, std::vector<float>& right, int frames) {
        left.assign(static_cast<std::size_t>(frames), -1.0f);
        right.assign(static_cast<std::size_t>(frames), -1.0f);
        float* out[2] = {left.data(), right.data()};
        inRender = true;
        m_Callback->renderAudio(out, 2, frames);
        inRender = false;
    }

private:
    AudioRenderCallback* m_Callback = nullptr;
    bool m_Running = false;
};

// Renders frame n of its output as n + 1 on the left and -(n + 1) on the right, so the test can
// tell every frame apart; silence from the road is recognisable as the offset.
class RampDelegate final : public AudioEngineDelegate {
public:
    long long next = 0;
    int calls = 0;
    int largestCall = 0;
    std::vector<double> rates;

    void processBuffer(float** in, float** out, int frames, double, double, bool) override {
        ++calls;
        largestCall = std::max(largestCall, frames);
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(in[0][i], 0.0f);
            out[0][i] = static_cast<float>(next + 1);
            out[1][i] = -static_cast<float>(next + 1);
            ++next;
        }
    }
    void interAppGetsConnected() override {}
    void interAppGetsDisconnected() override {}
    void interAppTransportChanged() override {}
    bool backgroundAudio() override { return false; }
    void setSamplerate(double rate) override { rates.push_back(rate); }
    void MIDIEventFromIAA(unsigned, unsigned, unsigned, int) override {}
};

} // namespace zoma::test
