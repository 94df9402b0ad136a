#pragma once

// The plugin's instrument: one engine per instance, the 410 host parameters, the render call with
// the host's events, tempo and beat, host MIDI, factory presets and the host's state. It knows no
// plugin format: the format adapter (src/plugin/juce) hands it the host's buffers, events, tempo
// and state, so the fake host of the tests drives exactly what real hosts drive.
//
// Threads, as every entry point says:
// - main: creation, allocation of render resources, presets, state, settings, the controller's
//   menus;
// - render: render (and handleMIDIEvent inside it): no lock, no allocation, no logging, no waiting;
// - any host thread: the parameter calls (setParameter, parameterValue, parameterText).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugin/AUParameterTable.h"

class CEngine;

namespace zoma::plugin {

class AudioUnitViewController;

// The shared settings suite as the plugin uses it (a missing key reads 0). Main thread.
class SettingsSuite {
public:
    virtual ~SettingsSuite() = default;
    virtual int64_t getInteger(const std::string& key) const = 0;
    virtual double getDouble(const std::string& key) const = 0;
    virtual void setInteger(const std::string& key, int64_t value) = 0;
    virtual void setDouble(const std::string& key, double value) = 0;
    virtual bool synchronize() = 0;
};

// One event of the host's event list for a render call.
struct HostEvent {
    enum class Kind : uint8_t { Parameter, ParameterRamp, MIDI, Other };
    Kind kind = Kind::Other;
    int64_t sampleTime = 0; // in the host's sample time, the same clock as the call's sample time
    uint64_t hostTime = 0;
    int64_t address = 0; // parameter events: the host address
    float value = 0.0f;  // parameter events: the host value 0..1 (a ramp: its end value)
    uint8_t midi[3] = {0, 0, 0};
    uint8_t length = 0; // MIDI events: bytes used of midi
};

// What the host's musical context answered for this call.
struct MusicalPosition {
    double tempo = 120.0; // beats per minute
    double beat = 0.0;    // position in quarter notes; negative when the host has none
};

// A factory or user preset as the host sees it. Factory presets are numbered 0.. in a fixed order;
// user presets carry negative numbers.
struct UnitPreset {
    int64_t number = 0;
    std::string name;
};

// The host's state: named byte strings. "Name" holds the instrument's name in UTF-8, "Binary" the
// preset blob. A format adapter may add entries of its own.
using FullState = std::map<std::string, std::vector<uint8_t>>;

class Zoma_AUAudioUnit {
public:
    static constexpr uint32_t kMaximumFramesToRender = 512;
    static constexpr int kBlock = 32;
    static constexpr double kDefaultSampleRate = 44100.0;

    // Main thread: builds the engine, restores the last state, applies the settings, builds the
    // factory preset list. The controller exists from here on (so that every message of the engine
    // finds one, with or without an open editor).
    explicit Zoma_AUAudioUnit(SettingsSuite& settings);
    ~Zoma_AUAudioUnit();
    Zoma_AUAudioUnit(const Zoma_AUAudioUnit&) = delete;
    Zoma_AUAudioUnit& operator=(const Zoma_AUAudioUnit&) = delete;

    // Any thread.
    CEngine* getEngine() { return engine.get(); }
    AudioUnitViewController& controller() { return *m_Controller; }
    SettingsSuite& settings() { return m_Settings; }

    // Main thread: whether the unit renders at this rate and channel count (stereo or mono out).
    bool shouldChangeToFormat(double sampleRate, int channels);
    // Main thread: the rate of the next renders. Sets the process-wide rates and re-rates the engine.
    bool allocateRenderResources(double sampleRate);
    void deallocateRenderResources() {}
    double sampleRate() const { return m_SampleRate; }

    // Render thread: renders `frames` frames into outputs[0] (left) and outputs[1] (right; with one
    // buffer both sides go there), applying `events` (sorted by sample time) between 32-frame blocks.
    // `context` is what the host's musical context answered, or null when it has none.
    void render(uint64_t hostTime, int64_t sampleTime, uint32_t frames, float* const* outputs, int buffers,
                std::span<const HostEvent> events, const MusicalPosition* context);

    // Render thread: one MIDI message of the host.
    void handleMIDIEvent(const uint8_t* bytes, std::size_t length);

    // Main thread: the MIDI channel setting (0 omni, 1-16, 20 and 21 MPE). Any thread: activeMPE.
    void setMIDIChannel(int64_t channel) { midi_channel.store(channel, std::memory_order_relaxed); }
    int64_t midiChannel() const { return midi_channel.load(std::memory_order_relaxed); }
    bool activeMPE() const;

    // Any host thread: the host parameter of an address; addresses outside the table are ignored
    // (write), read as 0 and shown as "?".
    void setParameter(int64_t address, float hostValue);
    float parameterValue(int64_t address);
    void parameterText(int64_t address, float hostValue, char* out, std::size_t size);

    // Main thread: factory presets, the current preset.
    const std::vector<UnitPreset>& factoryPresets() const { return _presets; }
    // The current preset: a user preset, else the factory preset of the current number (none when
    // there is no such factory preset).
    std::optional<UnitPreset> currentPreset() const;
    // False when nothing changed (no preset, a nameless user preset, an unknown factory number).
    bool setCurrentPreset(const UnitPreset* preset);

    // Main thread: the host's state.
    FullState fullState();
    // False when the state holds no preset blob (then nothing changed) or the blob was refused.
    bool setFullState(const FullState& state);

    // Render thread reads, main thread sets (tests and the adapter): frames delivered since creation.
    uint64_t samplePosition() const;

private:
    void applyEvent(const HostEvent& event);
    void applyContext(const MusicalPosition* context);

    std::unique_ptr<CEngine> engine;
    SettingsSuite& m_Settings;
    std::unique_ptr<AudioUnitViewController> m_Controller;
    double m_SampleRate = kDefaultSampleRate;
    double lastBeatPosition = -1.0;
    std::atomic<int64_t> midi_channel{0};
    UnitPreset _currentPreset;
    int64_t _currentFactoryPresetIndex = 0;
    std::vector<UnitPreset> _presets;
    std::vector<std::string> m_PresetFiles; // the factory preset files, by number
};

} // namespace zoma::plugin
