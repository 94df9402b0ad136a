#pragma once

// MIDI input over RtMidi on the ALSA sequencer and on JACK MIDI: a virtual input port named after
// the client ("Zoma Pro") on each, and every other source connected as it appears (not our own
// ports, not the ALSA "System" client, not "Midi Through"). On ALSA each source gets an input of
// its own; on JACK every source is connected to the virtual port. Messages reach the receiver
// with the time they arrived, taken on our own clock.
//
// Threads: initialise, rescan and the destructor on the main thread; the receiver's midiPacket on
// the source's MIDI thread (an ALSA reader thread, or JACK's process thread).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RtMidiIn;

namespace zoma {

class MidiInputReceiver {
public:
    virtual ~MidiInputReceiver() = default;
    // Main thread: a source was connected; the returned context comes back with its packets.
    virtual void* sourceAdded(const std::string& name) = 0;
    // MIDI thread: one message (or packet) of a source, with its arrival time in microseconds.
    virtual void midiPacket(void* context, const uint8_t* data, std::size_t length, uint64_t timeMicros) = 0;
    // Main thread: the source is gone and delivers nothing more; its context may be freed.
    virtual void sourceRemoved(void* context) = 0;
};

class MidiPortManager {
public:
    enum class Backend { Alsa, Jack };

    // Main thread.
    explicit MidiPortManager(std::string clientName = "Zoma Pro");
    ~MidiPortManager();
    MidiPortManager(const MidiPortManager&) = delete;
    MidiPortManager& operator=(const MidiPortManager&) = delete;

    void setReceiver(MidiInputReceiver* receiver) { m_Receiver = receiver; }
    // Network MIDI has no Linux standard: there is no session to enable.
    void enableNetworkSession(bool) {}
    // Main thread: creates the virtual ports and connects every existing source.
    void initialise();
    // Main thread, from a timer: connects new sources, lets go of vanished ones, retries a
    // virtual port whose server was not there, and logs each source's first message once.
    void rescan();

    // Main thread: names of the connected sources (the virtual ports included).
    std::vector<std::string> connectedSources() const;
    bool hasVirtualPort(Backend backend) const;
    // Whether a port name is one of ours or one that is never connected.
    bool isExcluded(Backend backend, const std::string& portName) const;

private:
    struct Source;
    struct BackendState;

    static void onMessage(double, std::vector<unsigned char>* message, void* userData);
    void openVirtual(BackendState& backend);
    void scan(BackendState& backend);
    void scanJack(BackendState& backend);
    void removeSource(std::size_t index);

    std::string m_ClientName;
    MidiInputReceiver* m_Receiver = nullptr;
    std::vector<std::unique_ptr<BackendState>> m_Backends;
    std::vector<std::unique_ptr<Source>> m_Sources;
    int m_ScanCount = 0;
};

} // namespace zoma
