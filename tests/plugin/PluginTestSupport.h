#pragma once

// A fake host for the plugin's audio unit: settings in memory, a private home folder, render calls
// of any size with an event list, and measurements of what was rendered.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Rates.h"
#include "engine/CEngine.h"
#include "plugin/Zoma_AUAudioUnit.h"

namespace zoma::plugin::test {

// The shared settings suite, in memory.
class MemorySettings final : public SettingsSuite {
public:
    int64_t getInteger(const std::string& key) const override {
        auto it = values.find(key);
        return it != values.end() ? static_cast<int64_t>(it->second) : 0;
    }
    double getDouble(const std::string& key) const override {
        auto it = values.find(key);
        return it != values.end() ? it->second : 0.0;
    }
    void setInteger(const std::string& key, int64_t value) override {
        values[key] = static_cast<double>(value);
    }
    void setDouble(const std::string& key, double value) override { values[key] = value; }
    bool synchronize() override {
        ++synchronized;
        return true;
    }
    std::map<std::string, double> values;
    int synchronized = 0;
};

// ZOMA_HOME points at a fresh folder for the life of the object, so no test reads or writes a
// real home (the engine restores its last state from there).
class ScopedHome {
public:
    ScopedHome() {
        char pattern[] = "/tmp/zoma-plugin-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) throw std::runtime_error("no temporary folder");
        m_Path = made;
        const char* old = std::getenv("ZOMA_HOME");
        if (old != nullptr) m_Old = old;
        ::setenv("ZOMA_HOME", m_Path.c_str(), 1);
    }
    ~ScopedHome() {
        if (m_Old)
            ::setenv("ZOMA_HOME", m_Old->c_str(), 1);
        else
            ::unsetenv("ZOMA_HOME");
        std::error_code ec;
        std::filesystem::remove_all(m_Path, ec);
        zoma::setSampleRate(44100.0f);
    }
    const std::filesystem::path& path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
    std::optional<std::string> m_Old;
};

// One unit with its settings, as a host holds it.
struct Instance {
    MemorySettings settings;
    std::unique_ptr<Zoma_AUAudioUnit> unit;
    int64_t sampleTime = 0;

    // A first start loads the library's first instrument; the tests play the default patch, whose
    // sound they know.
    Instance() {
        unit = std::make_unique<Zoma_AUAudioUnit>(settings);
        engine().m_ZOMA.newInstrument();
    }
    explicit Instance(const MemorySettings& preset) : settings(preset) {
        unit = std::make_unique<Zoma_AUAudioUnit>(settings);
    }
    CEngine& engine() { return *unit->getEngine(); }

    // One render call of n frames appended to left/right; events carry times relative to the call.
    void call(uint32_t n, std::vector<float>& left, std::vector<float>& right,
              std::vector<HostEvent> events = {}, const MusicalPosition* context = nullptr) {
        std::vector<float> l(n, 123.0f), r(n, 123.0f); // never-rendered frames would show as 123
        float* out[2] = {l.data(), r.data()};
        for (HostEvent& e : events) e.sampleTime += sampleTime;
        unit->render(0, sampleTime, n, out, 2, events, context);
        // How many voices a note starts depends on the measured render load (wall-clock time):
        // pinned to 0 so that renders repeat bit for bit on a loaded machine.
        engine().cpu_load = 0.0f;
        engine().m_ZOMA.cpu_load = 0.0f;
        sampleTime += n;
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
    // Render calls of the given sizes, repeated until total frames are rendered.
    void renderInCalls(const std::vector<uint32_t>& sizes, std::size_t total, std::vector<float>& left,
                       std::vector<float>& right) {
        std::size_t i = 0;
        while (left.size() < total) {
            const uint32_t n =
                static_cast<uint32_t>(std::min<std::size_t>(sizes[i % sizes.size()], total - left.size()));
            call(n, left, right);
            ++i;
        }
    }
};

inline HostEvent midiEvent(int64_t time, uint8_t s, uint8_t a, uint8_t b) {
    HostEvent e;
    e.kind = HostEvent::Kind::MIDI;
    e.sampleTime = time;
    e.midi[0] = s;
    e.midi[1] = a;
    e.midi[2] = b;
    e.length = 3;
    return e;
}

inline HostEvent parameterEvent(int64_t time, int64_t address, float value,
                                HostEvent::Kind kind = HostEvent::Kind::Parameter) {
    HostEvent e;
    e.kind = kind;
    e.sampleTime = time;
    e.address = address;
    e.value = value;
    return e;
}

inline double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Frequency from rising zero crossings of the mean-free signal, interpolated between samples.
inline double pitchHz(const std::vector<float>& x, double rate, std::size_t from, std::size_t to) {
    to = std::min(to, x.size());
    double mean = 0.0;
    for (std::size_t i = from; i < to; ++i) mean += x[i];
    mean /= static_cast<double>(to - from);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        const double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0.0 && b >= 0.0) {
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return rate * (crossings - 1) / (last - first);
}

inline double keyHz(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

} // namespace zoma::plugin::test
