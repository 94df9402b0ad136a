#pragma once

// MIDI input over RtMidi on the ALSA sequencer and on JACK MIDI: a virtual input port named after
// the client ("Zoma Pro") on each, and every other source connected as it appears (not our own
// ports, not the ALSA "System" client, not "Midi Through"). On ALSA each source gets an input of
// its own; on JACK every source is connected to the virtual port, which a JACK client of our own
// reads. Messages reach the receiver with the time they were sent: on JACK the event's frame time,
// on ALSA the sequencer's real-time stamp, so that messages delivered together keep their spacing.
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
    // MIDI thread: one message (or packet) of a source, with the time it was sent in microseconds
    // on that source's own clock: only differences between one source's times mean anything.
    virtual void midiPacket(void* context, const uint8_t* data, std::size_t length, uint64_t timeMicros) = 0;
    // Main thread: the source is gone and delivers nothing more; its context may be freed.
    virtual void sourceRemoved(void* context) = 0;
};

// Rebuilds send times from the time between stamped messages (what RtMidi reports of the ALSA
// sequencer's stamps), anchored at the arrival time of the first message. A rebuilt time is never
// later than the arrival, nor more than 100 ms before it.
class MidiStampClock {
public:
    uint64_t stamp(double deltaSeconds, uint64_t arrivalMicros) noexcept;

private:
    uint64_t m_Last = 0;
    bool m_Started = false;
};

// The time of a JACK MIDI event: its frame (frames before its period, plus its offset in it).
uint64_t jackEventMicros(uint64_t periodStartFrames, uint32_t offset, double rate) noexcept;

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

    static void onMessage(double deltaSeconds, std::vector<unsigned char>* message, void* userData);
    static int onJackProcess(uint32_t frames, void* arg);
    void openVirtual(BackendState& backend);
    void openVirtualJack(BackendState& backend);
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
