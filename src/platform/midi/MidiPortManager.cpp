#include "platform/midi/MidiPortManager.h"

#include <RtMidi.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include <algorithm>
#include <atomic>

#include "platform/Clock.h"
#include "platform/Log.h"

namespace zoma {

namespace {

// RtMidi reports through this instead of printing; warnings about a missing server repeat on every
// retry, so each distinct text is logged once.
void onRtMidiError(RtMidiError::Type type, const std::string& text, void*) {
    static std::atomic<int> logged{0};
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
        if (logged.fetch_add(1) < 8) zlog("MIDI: %s", text.c_str());
        return;
    }
    zlog("MIDI error: %s", text.c_str());
}

// libjack prints every failed attempt to reach a server; one line is enough.
void onJackError(const char* text) {
    static std::atomic<int> logged{0};
    if (logged.fetch_add(1) < 3) zlog("JACK: %s", text);
}
void onJackInfo(const char*) {}

RtMidi::Api apiOf(MidiPortManager::Backend backend) {
    return backend == MidiPortManager::Backend::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
}

const char* nameOf(MidiPortManager::Backend backend) {
    return backend == MidiPortManager::Backend::Alsa ? "ALSA" : "JACK";
}

std::unique_ptr<RtMidiIn> makeInput(MidiPortManager::Backend backend, const std::string& clientName) {
    try {
        auto input = std::make_unique<RtMidiIn>(apiOf(backend), clientName);
        input->setErrorCallback(&onRtMidiError, nullptr);
        // Keep timing clock and start/stop; system exclusive and active sensing are never used.
        input->ignoreTypes(true, false, true);
        return input;
    } catch (const RtMidiError& error) {
        zlog("MIDI: no %s MIDI (%s)", nameOf(backend), error.getMessage().c_str());
        return nullptr;
    }
}

} // namespace

struct MidiPortManager::Source {
    MidiPortManager* owner = nullptr;
    Backend backend = Backend::Alsa;
    std::string name;
    bool isVirtual = false;
    std::unique_ptr<RtMidiIn> input; // ALSA; the JACK port is read by our own client
    void* context = nullptr;
    std::atomic<bool> received{false};
    bool announced = false;
    bool seen = true; // main thread: present in the last scan
    // MIDI thread: the sender's time of the last message, rebuilt from the sequencer's stamps.
    MidiStampClock stamps;
};

struct MidiPortManager::BackendState {
    Backend backend;
    bool available = true; // false once the API cannot be used at all (no ALSA sequencer)
    Source* virtualSource = nullptr;
    // JACK: our own client owns the virtual port, so that each event keeps its frame time; every
    // source is connected to that one port, so a source also connected by hand is never heard twice.
    jack_client_t* jackClient = nullptr;
    jack_port_t* jackPort = nullptr;
    std::string virtualPortName; // full JACK name of our virtual port
    std::vector<std::string> jackConnected;
    std::atomic<bool> jackGone{false};
    // JACK process thread: frames since the client started, extended past the 32-bit frame time.
    uint64_t jackFrames = 0;
    jack_nframes_t jackLastFrameTime = 0;
    bool jackCounting = false;
};

uint64_t MidiStampClock::stamp(double deltaSeconds, uint64_t arrivalMicros) noexcept {
    // A stamp cannot lie after the arrival, and one far behind it means the stamps stopped
    // meaning anything (a gap, a queue restarted): the arrival time takes over in both cases.
    constexpr uint64_t kMaxLagMicros = 100000;
    uint64_t t = arrivalMicros;
    if (m_Started && std::isfinite(deltaSeconds) && deltaSeconds >= 0.0) {
        const uint64_t rebuilt = m_Last + static_cast<uint64_t>(std::llround(deltaSeconds * 1e6));
        if (rebuilt <= arrivalMicros && arrivalMicros - rebuilt <= kMaxLagMicros) t = rebuilt;
    }
    m_Started = true;
    m_Last = t;
    return t;
}

uint64_t jackEventMicros(uint64_t periodStartFrames, uint32_t offset, double rate) noexcept {
    if (!(rate > 0.0)) return 0;
    const double frames = static_cast<double>(periodStartFrames + offset);
    return static_cast<uint64_t>(std::llround(frames * (1e6 / rate)));
}

namespace {
void onJackShutdown(void* arg) {
    static_cast<std::atomic<bool>*>(arg)->store(true);
}

} // namespace

MidiPortManager::MidiPortManager(std::string clientName) : m_ClientName(std::move(clientName)) {
    jack_set_error_function(&onJackError);
    jack_set_info_function(&onJackInfo);
    for (Backend backend : {Backend::Alsa, Backend::Jack}) {
        auto state = std::make_unique<BackendState>();
        state->backend = backend;
        m_Backends.push_back(std::move(state));
    }
}

MidiPortManager::~MidiPortManager() {
    // Close every port first (no callback runs afterwards), then hand the contexts back.
    for (auto& backend : m_Backends)
        if (backend->jackClient != nullptr && !backend->jackGone.load()) jack_client_close(backend->jackClient);
    while (!m_Sources.empty()) removeSource(m_Sources.size() - 1);
}

void MidiPortManager::onMessage(double deltaSeconds, std::vector<unsigned char>* message, void* userData) {
    auto* source = static_cast<Source*>(userData);
    if (source == nullptr || message == nullptr || message->empty()) return;
    // The sequencer's real-time stamps, as time between messages: the time each was sent, so that
    // messages read together keep their spacing.
    const uint64_t when = source->stamps.stamp(deltaSeconds, monotonicNanos() / 1000);
    source->received.store(true, std::memory_order_relaxed);
    if (MidiInputReceiver* receiver = source->owner->m_Receiver)
        receiver->midiPacket(source->context, message->data(), message->size(), when);
}

int MidiPortManager::onJackProcess(uint32_t frames, void* arg) {
    auto* backend = static_cast<BackendState*>(arg);
    const jack_nframes_t periodStart = jack_last_frame_time(backend->jackClient);
    if (backend->jackCounting) backend->jackFrames += periodStart - backend->jackLastFrameTime;
    backend->jackCounting = true;
    backend->jackLastFrameTime = periodStart;

    Source* source = backend->virtualSource;
    void* buffer = jack_port_get_buffer(backend->jackPort, frames);
    if (source == nullptr || buffer == nullptr) return 0;
    const uint32_t count = jack_midi_get_event_count(buffer);
    if (count == 0) return 0;
    MidiInputReceiver* receiver = source->owner->m_Receiver;
    const double rate = static_cast<double>(jack_get_sample_rate(backend->jackClient));
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
        // System exclusive and active sensing are never used.
        if (event.buffer[0] == 0xF0 || event.buffer[0] == 0xFE) continue;
        source->received.store(true, std::memory_order_relaxed);
        if (receiver != nullptr)
            receiver->midiPacket(source->context, event.buffer, event.size,
                                 jackEventMicros(backend->jackFrames, event.time, rate));
    }
    return 0;
}

bool MidiPortManager::isExcluded(Backend backend, const std::string& portName) const {
    // Ours: the client name, possibly with a suffix the server added to keep names unique.
    if (portName.rfind(m_ClientName, 0) == 0) return true;
    if (portName.find("Midi Through") != std::string::npos) return true;
    if (backend == Backend::Alsa && portName.rfind("System:", 0) == 0) return true;
    return false;
}

void MidiPortManager::initialise() {
    for (auto& backend : m_Backends) openVirtual(*backend);
    for (auto& backend : m_Backends) scan(*backend);
}

void MidiPortManager::openVirtual(BackendState& backend) {
    if (!backend.available || backend.virtualSource != nullptr) return;
    if (backend.backend == Backend::Jack) {
        openVirtualJack(backend);
        return;
    }
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0) {
        // No ALSA sequencer on this machine: that will not change while we run.
        zlog("MIDI: no ALSA sequencer (/dev/snd/seq); ALSA MIDI sources are not connected");
        backend.available = false;
        return;
    }
    std::unique_ptr<RtMidiIn> input = makeInput(backend.backend, m_ClientName);
    if (!input) {
        // No ALSA sequencer on this machine: that will not change while we run.
        backend.available = false;
        return;
    }
    auto source = std::make_unique<Source>();
    source->owner = this;
    source->backend = backend.backend;
    source->isVirtual = true;
    source->name = std::string(nameOf(backend.backend)) + " virtual port " + m_ClientName;
    // The receiver's context exists before the first message can arrive.
    source->context = m_Receiver != nullptr ? m_Receiver->sourceAdded(source->name) : nullptr;
    try {
        input->setCallback(&MidiPortManager::onMessage, source.get());
        input->openVirtualPort(m_ClientName);
    } catch (const RtMidiError& error) {
        input.reset();
        if (m_Receiver != nullptr && source->context != nullptr) m_Receiver->sourceRemoved(source->context);
        if (++m_ScanCount <= 2)
            zlog("MIDI: no %s virtual port yet (%s)", nameOf(backend.backend), error.getMessage().c_str());
        return;
    }
    source->input = std::move(input);
    backend.virtualSource = source.get();
    zlog("MIDI: virtual input \"%s\" on %s", m_ClientName.c_str(), nameOf(backend.backend));
    m_Sources.push_back(std::move(source));
}

void MidiPortManager::openVirtualJack(BackendState& backend) {
    if (backend.jackGone.load() || backend.jackClient != nullptr) return;
    // Also tells whether a server runs; never starts one.
    jack_status_t status{};
    jack_client_t* client = jack_client_open(m_ClientName.c_str(), JackNoStartServer, &status);
    if (client == nullptr) {
        if (++m_ScanCount <= 2) zlog("MIDI: no JACK server yet");
        return;
    }
    jack_port_t* port =
        jack_port_register(client, m_ClientName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (port == nullptr) {
        zlog("MIDI: cannot make the JACK MIDI port \"%s\"", m_ClientName.c_str());
        jack_client_close(client);
        backend.available = false;
        return;
    }
    auto source = std::make_unique<Source>();
    source->owner = this;
    source->backend = Backend::Jack;
    source->isVirtual = true;
    source->name = std::string(nameOf(Backend::Jack)) + " virtual port " + m_ClientName;
    // The receiver's context exists before the first message can arrive.
    source->context = m_Receiver != nullptr ? m_Receiver->sourceAdded(source->name) : nullptr;
    backend.jackClient = client;
    backend.jackPort = port;
    backend.virtualSource = source.get();
    jack_on_shutdown(client, &onJackShutdown, &backend.jackGone);
    jack_set_process_callback(client, &MidiPortManager::onJackProcess, &backend);
    if (jack_activate(client) != 0) {
        zlog("MIDI: cannot activate the JACK MIDI client");
        jack_client_close(client);
        backend.jackClient = nullptr;
        backend.jackPort = nullptr;
        backend.virtualSource = nullptr;
        if (m_Receiver != nullptr && source->context != nullptr) m_Receiver->sourceRemoved(source->context);
        return;
    }
    backend.virtualPortName = jack_port_name(port);
    zlog("MIDI: virtual input \"%s\" on JACK", m_ClientName.c_str());
    m_Sources.push_back(std::move(source));
}

void MidiPortManager::scanJack(BackendState& backend) {
    if (backend.jackClient == nullptr || backend.virtualPortName.empty() || backend.jackGone.load()) return;
    std::vector<std::string> present;
    if (const char** ports =
            jack_get_ports(backend.jackClient, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
        for (const char** p = ports; *p != nullptr; ++p)
            if (!isExcluded(Backend::Jack, *p)) present.emplace_back(*p);
        jack_free(ports);
    }
    for (const std::string& name : present) {
        if (std::find(backend.jackConnected.begin(), backend.jackConnected.end(), name) !=
            backend.jackConnected.end())
            continue;
        const int result = jack_connect(backend.jackClient, name.c_str(), backend.virtualPortName.c_str());
        if (result == 0 || result == EEXIST) {
            backend.jackConnected.push_back(name);
            zlog("MIDI: connected %s (JACK)", name.c_str());
        }
    }
    for (std::size_t i = backend.jackConnected.size(); i-- > 0;) {
        if (std::find(present.begin(), present.end(), backend.jackConnected[i]) == present.end()) {
            zlog("MIDI: %s is gone", backend.jackConnected[i].c_str());
            backend.jackConnected.erase(backend.jackConnected.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void MidiPortManager::scan(BackendState& backend) {
    if (backend.virtualSource == nullptr) return;
    if (backend.backend == Backend::Jack) {
        scanJack(backend);
        return;
    }
    RtMidiIn* probe = backend.virtualSource->input.get();
    for (auto& source : m_Sources)
        if (source->backend == backend.backend && !source->isVirtual) source->seen = false;

    unsigned count = 0;
    try {
        count = probe->getPortCount();
    } catch (const RtMidiError&) {
        count = 0;
    }
    for (unsigned i = 0; i < count; ++i) {
        std::string name;
        try {
            name = probe->getPortName(i);
        } catch (const RtMidiError&) {
            continue;
        }
        if (name.empty() || isExcluded(backend.backend, name)) continue;
        auto known = std::find_if(m_Sources.begin(), m_Sources.end(), [&](const auto& s) {
            return s->backend == backend.backend && !s->isVirtual && s->name == name;
        });
        if (known != m_Sources.end()) {
            (*known)->seen = true;
            continue;
        }
        std::unique_ptr<RtMidiIn> input = makeInput(backend.backend, m_ClientName);
        if (!input) continue;
        auto source = std::make_unique<Source>();
        source->owner = this;
        source->backend = backend.backend;
        source->name = name;
        try {
            // The list may have changed since it was read: open only the port of that name.
            unsigned index = i;
            if (input->getPortCount() <= index || input->getPortName(index) != name) continue;
            source->context = m_Receiver != nullptr ? m_Receiver->sourceAdded(name) : nullptr;
            input->setCallback(&MidiPortManager::onMessage, source.get());
            input->openPort(index, "in");
        } catch (const RtMidiError& error) {
            zlog("MIDI: cannot connect %s: %s", name.c_str(), error.getMessage().c_str());
            input.reset();
            if (m_Receiver != nullptr && source->context != nullptr)
                m_Receiver->sourceRemoved(source->context);
            continue;
        }
        source->input = std::move(input);
        zlog("MIDI: connected %s (%s)", name.c_str(), nameOf(backend.backend));
        m_Sources.push_back(std::move(source));
    }

    for (std::size_t i = m_Sources.size(); i-- > 0;) {
        Source& source = *m_Sources[i];
        if (source.backend == backend.backend && !source.isVirtual && !source.seen) {
            zlog("MIDI: %s is gone", source.name.c_str());
            removeSource(i);
        }
    }
}

void MidiPortManager::removeSource(std::size_t index) {
    std::unique_ptr<Source> source = std::move(m_Sources[index]);
    m_Sources.erase(m_Sources.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto& backend : m_Backends)
        if (backend->virtualSource == source.get()) backend->virtualSource = nullptr;
    // Closing the port joins its reader: no callback runs for this source afterwards.
    source->input.reset();
    if (m_Receiver != nullptr && source->context != nullptr) m_Receiver->sourceRemoved(source->context);
}

void MidiPortManager::rescan() {
    for (auto& backend : m_Backends) {
        if (backend->backend == Backend::Jack && backend->jackGone.load() && backend->available) {
            // The server's clients are dead; nothing more arrives over JACK in this run.
            zlog("MIDI: the JACK server went away; JACK MIDI input stops");
            backend->available = false;
        }
        openVirtual(*backend);
        scan(*backend);
    }
    for (auto& source : m_Sources) {
        if (!source->announced && source->received.load(std::memory_order_relaxed)) {
            source->announced = true;
            zlog("MIDI input: receiving from %s", source->name.c_str());
        }
    }
}

std::vector<std::string> MidiPortManager::connectedSources() const {
    std::vector<std::string> names;
    for (const auto& source : m_Sources) names.push_back(source->name);
    for (const auto& backend : m_Backends)
        for (const std::string& name : backend->jackConnected) names.push_back(name);
    return names;
}

bool MidiPortManager::hasVirtualPort(Backend backend) const {
    for (const auto& state : m_Backends)
        if (state->backend == backend) return state->virtualSource != nullptr;
    return false;
}

} // namespace zoma
