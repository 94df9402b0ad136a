#include "plugin/Zoma_AUAudioUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/Rates.h"
#include "engine/CEngine.h"
#include "engine/MIDILearn.h"
#include "platform/Log.h"
#include "plugin/AudioUnitViewController.h"
#include "plugin/PresetState.h"

namespace zoma::plugin {

namespace {
constexpr int64_t kFirstStartVoices = 128;
constexpr int64_t kFirstStartBendRange = 48;
constexpr int64_t kDefaultPitchStandard = 440;
constexpr int64_t kMinPitchStandard = 415, kMaxPitchStandard = 450;

bool validUtf8(const std::vector<uint8_t>& bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const uint8_t c = bytes[i];
        std::size_t extra = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (extra > n - i - 1) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // No overlong forms, no surrogates, nothing above the last code point.
        static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// The factory presets: the library's factory instruments, numbered on their own (user files never
// shift a number) in the order of their file names, so a host project recalls the same sound.
std::vector<std::string> factoryPresetFiles(const CEngine& engine) {
    std::vector<std::string> files = engine.presetsFactoryURLs;
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        const std::string na = std::filesystem::path(a).filename().string();
        const std::string nb = std::filesystem::path(b).filename().string();
        return na != nb ? na < nb : a < b;
    });
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}
} // namespace

Zoma_AUAudioUnit::Zoma_AUAudioUnit(SettingsSuite& settings) : m_Settings(settings) {
    engine = std::make_unique<CEngine>();
    engine->m_iSamplePos = 0;
    engine->loadState();
    // The controller is there before anything can render or post, so that every message from the
    // engine finds one whether or not the host shows the editor.
    m_Controller = std::make_unique<AudioUnitViewController>(*this);
    engine->viewController = m_Controller.get();

    midi_channel.store(m_Settings.getInteger("midi_channel"), std::memory_order_relaxed);
    int64_t bendRange = m_Settings.getInteger("midi_pitchbendrange");
    int64_t pitch = m_Settings.getInteger("pitchstandard");
    if (pitch < kMinPitchStandard || pitch > kMaxPitchStandard) {
        pitch = kDefaultPitchStandard;
        m_Settings.setInteger("pitchstandard", pitch);
        m_Settings.synchronize();
    }
    int64_t voices = m_Settings.getInteger("max_polyphony");
    if (voices == 0) {
        // First start: the plugin's defaults are written for every later instance.
        voices = kFirstStartVoices;
        bendRange = kFirstStartBendRange;
        m_Settings.setInteger("max_polyphony", voices);
        m_Settings.setInteger("midi_channel", 0);
        m_Settings.setInteger("midi_pitchbendrange", bendRange);
        m_Settings.setInteger("backgroundaudio", 0);
        m_Settings.setInteger("MIDIClockSync", 0);
        m_Settings.setInteger("ClockSync2Host", 1);
        m_Settings.setDouble("star-background-alpha", 1.0);
        m_Settings.synchronize();
    }
    engine->setMaxVoices(static_cast<int>(voices));
    engine->applyNoteEvents(); // nothing renders yet: the limit takes effect now
    engine->m_ZOMA.masterConcertPitchDeviation = concertPitchDeviation(static_cast<double>(pitch));
    const bool mpe = activeMPE();
    for (auto& fm : engine->m_ZOMA.dx7engine) fm.controllers.mpeEnabled = mpe;
    engine->m_ZOMA.mpePitchbendrange = static_cast<float>(bendRange);

    allocateRenderResources(kDefaultSampleRate);

    _currentFactoryPresetIndex = 0;
    engine->loadAllPresets();
    m_PresetFiles = factoryPresetFiles(*engine);
    for (std::size_t j = 0; j < m_PresetFiles.size(); ++j)
        _presets.push_back(
            {static_cast<int64_t>(j), std::filesystem::path(m_PresetFiles[j]).stem().string()});
    lastBeatPosition = -1.0;
}

Zoma_AUAudioUnit::~Zoma_AUAudioUnit() {
    if (engine) engine->viewController = nullptr;
}

bool Zoma_AUAudioUnit::activeMPE() const {
    const int64_t channel = midiChannel();
    return channel == 20 || channel == 21;
}

bool Zoma_AUAudioUnit::shouldChangeToFormat(double sampleRate, int channels) {
    return std::isfinite(sampleRate) && sampleRate >= 8000.0 && sampleRate <= 384000.0 &&
           (channels == 1 || channels == 2);
}

bool Zoma_AUAudioUnit::allocateRenderResources(double sampleRate) {
    if (!shouldChangeToFormat(sampleRate, 2)) return false;
    m_SampleRate = sampleRate;
    // The rates are process-wide: every instance of one host process plays at the host's one rate.
    zoma::setSampleRate(static_cast<float>(sampleRate));
    engine->m_ZOMA.updateSamplerate();
    return true;
}

uint64_t Zoma_AUAudioUnit::samplePosition() const {
    return engine->m_iSamplePos;
}

// ---- render

void Zoma_AUAudioUnit::applyContext(const MusicalPosition* context) {
    if (context == nullptr || !engine->m_ClockSync2Host) return;
    if (std::isfinite(context->tempo) && context->tempo > 0.0)
        engine->m_Clock.setTempo(static_cast<float>(context->tempo));
    if (std::isfinite(context->beat) && context->beat >= 0.0 && context->beat != lastBeatPosition) {
        engine->m_Clock.setPPQ(static_cast<float>(context->beat));
        lastBeatPosition = context->beat;
    }
}

void Zoma_AUAudioUnit::applyEvent(const HostEvent& event) {
    switch (event.kind) {
    case HostEvent::Kind::Parameter:
    case HostEvent::Kind::ParameterRamp: // a ramp lands at its end value at once
        setParameter(event.address, event.value);
        break;
    case HostEvent::Kind::MIDI:
        handleMIDIEvent(event.midi, std::min<std::size_t>(event.length, sizeof event.midi));
        break;
    default:
        break;
    }
}

void Zoma_AUAudioUnit::render(uint64_t hostTime, int64_t sampleTime, uint32_t frames, float* const* outputs,
                              int buffers, std::span<const HostEvent> events,
                              const MusicalPosition* context) {
    if (outputs == nullptr || buffers < 1) return;
    float* left = outputs[0];
    float* right = buffers >= 2 ? outputs[1] : outputs[0];
    applyContext(context);
    engine->hostTime = hostTime;
    engine->setDSPTimer();

    uint64_t& samplePos = engine->m_iSamplePos;
    float(&ahead)[2][kBlock] = engine->overheadSamples;
    uint32_t remaining = frames;
    uint32_t pos = 0;

    // Frames of the last block rendered ahead and not yet delivered. They sit at the end of the
    // block, so a call shorter than them takes the next ones in order and leaves the rest waiting.
    const uint32_t waiting = static_cast<uint32_t>((kBlock - samplePos % kBlock) % kBlock);
    const uint32_t served = std::min(waiting, frames);
    if (served > 0) {
        const uint32_t from = kBlock - waiting;
        std::memcpy(left, &ahead[0][from], served * sizeof(float));
        if (right != left) std::memcpy(right, &ahead[1][from], served * sizeof(float));
        samplePos += served;
        pos = served;
        remaining -= served;
    }

    // Events between blocks: each block first takes the next pending event, whatever its time, then
    // every following event inside its window.
    int64_t start = sampleTime;
    int64_t end = sampleTime + kBlock + served;
    std::size_t next = 0;
    while (remaining > 0) {
        if (next < events.size()) {
            applyEvent(events[next++]);
            while (next < events.size() && events[next].sampleTime >= start && events[next].sampleTime < end)
                applyEvent(events[next++]);
        }
        engine->modtick();
        if (remaining < static_cast<uint32_t>(kBlock)) {
            float* target[2] = {ahead[0], ahead[1]};
            engine->sampletick(nullptr, target, kBlock);
            std::memcpy(left + pos, ahead[0], remaining * sizeof(float));
            if (right != left) std::memcpy(right + pos, ahead[1], remaining * sizeof(float));
            samplePos += remaining;
            remaining = 0;
            break;
        }
        if (right != left) {
            float* target[2] = {left + pos, right + pos};
            engine->sampletick(nullptr, target, kBlock);
        } else {
            // One host buffer: render both sides aside and hand over the left one.
            float* target[2] = {ahead[0], ahead[1]};
            engine->sampletick(nullptr, target, kBlock);
            std::memcpy(left + pos, ahead[0], kBlock * sizeof(float));
        }
        samplePos += kBlock;
        pos += kBlock;
        remaining -= kBlock;
        start = end;
        end += kBlock;
    }
    // Events of a call that rendered no block of its own (it only took waiting frames) are not lost:
    // they reach the engine now and sound from its next block on.
    while (next < events.size()) applyEvent(events[next++]);

    engine->sampleDSPTimer(static_cast<int>(frames));
}

void Zoma_AUAudioUnit::handleMIDIEvent(const uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0) return;
    const unsigned s = bytes[0];
    if (s < 0x80) return; // a data byte: no running status from a host's event list
    const unsigned a = length > 1 ? (bytes[1] & 0x7Fu) : 0u;
    const unsigned b = length > 2 ? (bytes[2] & 0x7Fu) : 0u;
    const int c = static_cast<int>(s & 0x0Fu);
    const unsigned kind = s & 0xF0u;

    int channel = 0;
    if (activeMPE()) {
        channel = c;
    } else {
        const int64_t setting = midiChannel();
        if (setting >= 1 && setting <= 16 && setting != c + 1) return;
    }
    // Messages that need two data bytes and lack them are dropped.
    const bool twoBytes = kind != 0xC0u && kind != 0xD0u && kind != 0xF0u;
    if (length < (twoBytes ? 3u : (kind == 0xF0u ? 1u : 2u))) return;

    CEngine& e = *engine;
    // The four FM engines take every raw message, system messages too.
    e.m_ZOMA.midiDecodeStatus(static_cast<unsigned char>(s), static_cast<unsigned char>(a),
                              static_cast<unsigned char>(b));
    if (kind == 0xF0u) return; // no clock, start or stop here
    switch (kind) {
    case 0x80:
        e.noteOff(channel, static_cast<int>(a), static_cast<int>(b));
        e.m_bMIDINoteReceived = true;
        break;
    case 0x90:
        if (b == 0)
            e.noteOff(channel, static_cast<int>(a), 0);
        else
            e.noteOn(channel, static_cast<int>(a), static_cast<int>(b));
        e.m_bMIDINoteReceived = true;
        break;
    case 0xA0:
        e.setPolyAftertouch(static_cast<int>(a), static_cast<float>(b) / 127.0f);
        break;
    case 0xB0: {
        const float v = static_cast<float>(b) / 127.0f;
        if (a == 0) {
            e.selectMIDIBank(static_cast<int>(b));
            break;
        }
        if (a == 1 || a == 2 || a == 11 || a == 74) e.setController(channel, static_cast<int>(a), v, false);
        if (a == 64) e.setPedal(b > 64);
        if (a == 123) e.panic();
        if (e.midiLearn) e.midiLearn->setValue(v, static_cast<int>(a), channel);
        break;
    }
    case 0xC0:
        // To the main thread through the engine's fixed queue: it does the file work.
        e.selectMIDIProgram(static_cast<int>(a));
        break;
    case 0xD0:
        e.setChannelAftertouch(channel, static_cast<float>(a) / 127.0f);
        break;
    case 0xE0:
        e.setPitchbendFromMIDI(channel, static_cast<float>(a + b * 128) * (1.0f / 8192.0f) - 1.0f);
        break;
    default:
        break;
    }
}

// ---- parameters

void Zoma_AUAudioUnit::setParameter(int64_t address, float hostValue) {
    const AUParameterEntry* entry = auParameterEntry(address);
    if (entry == nullptr) return;
    engine->setValue(static_cast<int>(entry->id), engineValueFromHost(hostValueLaw(address), hostValue),
                     false);
}

float Zoma_AUAudioUnit::parameterValue(int64_t address) {
    const AUParameterEntry* entry = auParameterEntry(address);
    if (entry == nullptr) return 0.0f;
    return hostValueFromEngine(hostValueLaw(address), engine->getValue(static_cast<int>(entry->id)));
}

void Zoma_AUAudioUnit::parameterText(int64_t address, float hostValue, char* out, std::size_t size) {
    auParameterText(*engine, address, hostValue, out, size);
}

// ---- presets and state

std::optional<UnitPreset> Zoma_AUAudioUnit::currentPreset() const {
    if (_currentPreset.number < 0) return _currentPreset;
    if (_currentFactoryPresetIndex >= 0 && _currentFactoryPresetIndex < static_cast<int64_t>(_presets.size()))
        return _presets[static_cast<std::size_t>(_currentFactoryPresetIndex)];
    return std::nullopt;
}

bool Zoma_AUAudioUnit::setCurrentPreset(const UnitPreset* preset) {
    if (preset == nullptr) {
        zoma::zlog("nil passed to setCurrentPreset!");
        return false;
    }
    if (preset->number < 0) {
        if (preset->name.empty()) {
            zoma::zlog("setCurrentPreset not set! - invalid AUAudioUnitPreset");
            return false;
        }
        // The host applies a user preset's sound through setFullState.
        _currentPreset = *preset;
        zoma::zlog("currentPreset Custom: %lld, %s", static_cast<long long>(preset->number),
                   preset->name.c_str());
        return true;
    }
    if (preset->number >= static_cast<int64_t>(_presets.size())) return false;
    const std::size_t j = static_cast<std::size_t>(preset->number);
    if (!engine->loadInstrumentFromURL(m_PresetFiles[j], false)) return false;
    _currentPreset = _presets[j];
    _currentFactoryPresetIndex = preset->number;
    zoma::zlog("currentPreset Factory: %lld, %s", static_cast<long long>(preset->number),
               _presets[j].name.c_str());
    return true;
}

FullState Zoma_AUAudioUnit::fullState() {
    FullState state;
    const std::string& name = engine->presetName;
    state["Name"] = std::vector<uint8_t>(name.begin(), name.end());
    if (auto blob = savePresetBlob(*engine)) state["Binary"] = std::move(*blob);
    return state;
}

bool Zoma_AUAudioUnit::setFullState(const FullState& state) {
    const auto binary = state.find("Binary");
    if (binary == state.end()) return false;
    std::optional<std::string> name;
    const auto named = state.find("Name");
    if (named != state.end() && validUtf8(named->second))
        name = std::string(named->second.begin(), named->second.end());
    return loadPresetBlob(*engine, binary->second, name);
}

} // namespace zoma::plugin
