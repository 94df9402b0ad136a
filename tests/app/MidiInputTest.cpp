// The MIDI parser and dispatcher over tables of byte strings, the clock-interval ring, and a fuzz
// test of random byte streams.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/CCircularBuffer.h"
#include "app/MidiDispatcher.h"
#include "app/MidiParser.h"
#include "platform/Random.h"
#include "platform/midi/MidiPortManager.h"

namespace {

// Writes every call as one short line, and models which notes are held.
class RecordingSink final : public MidiSink {
public:
    std::vector<std::string> calls;
    // A set, so a key struck twice counts once and one note-off releases it.
    std::set<std::pair<int, int>> held; // (channel, key)
    bool clockSync = true;
    bool mpe = false;
    // No bend message can give this start value, since bends run from -1 to just below 1.
    float lastBend = 99.0f;
    float lastTempo = 0.0f;
    int tempoCalls = 0;

    void noteOn(int c, int k, int v) override {
        check(c, k, v);
        held.insert({c, k});
        add("on " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(v));
    }
    void noteOff(int c, int k, int v) override {
        check(c, k, v);
        held.erase({c, k});
        add("off " + std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(v));
    }
    // The call carries no channel, so valid zeros stand in for the channel and velocity in the
    // range check.
    void polyPressure(int k, float v) override {
        check(0, k, 0);
        add("polypressure " + std::to_string(k) + " " + num(v));
    }
    void controller(int c, int n, float v) override {
        add("cc " + std::to_string(c) + " " + std::to_string(n) + " " + num(v));
    }
    void pedal(bool down) override { add(down ? "pedal down" : "pedal up"); }
    void bankSelect(int b) override { add("bank " + std::to_string(b)); }
    void programChange(int p) override {
        EXPECT_LE(p, 127);
        add("program " + std::to_string(p));
    }
    void channelPressure(int c, float v) override { add("pressure " + std::to_string(c) + " " + num(v)); }
    void pitchBend(int c, float b) override {
        lastBend = b;
        add("bend " + std::to_string(c) + " " + num(b));
    }
    // Checked for range but not recorded, so the expected strings in the table never mention raw
    // messages.
    void rawMessage(unsigned s, unsigned a, unsigned b) override {
        EXPECT_GE(s, 0x80u);
        EXPECT_LE(a, 127u);
        EXPECT_LE(b, 127u);
    }
    void learn(float v, int n, int c) override {
        add("learn " + std::to_string(c) + " " + std::to_string(n) + " " + num(v));
    }
    void allNotesOff() override {
        held.clear();
        add("all notes off");
    }
    void allSoundOff() override {
        held.clear();
        add("all sound off");
    }
    void clockStart() override { add("start"); }
    void clockStop() override { add("stop"); }
    // Kept out of the call list, because the clock tests compare tempo within a tolerance and not
    // as text.
    void setTempo(float bpm) override {
        lastTempo = bpm;
        ++tempoCalls;
    }
    bool midiClockSync() const override { return clockSync; }
    bool activeMPE() const override { return mpe; }

    // Joins the calls in the order they arrived, so a comparison with this text also checks their
    // order.
    std::string joined() const {
        std::string all;
        for (const std::string& call : calls) all += (all.empty() ? "" : "; ") + call;
        return all;
    }

private:
    static void check(int c, int k, int v) {
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 15);
        EXPECT_GE(k, 0);
        EXPECT_LE(k, 127);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 127);
    }
    // Four significant digits: 16 / 127 is written as 0.126 and 64 / 127 as 0.5039.
    static std::string num(float v) {
        std::ostringstream out;
        out.precision(4);
        out << v;
        return out.str();
    }
    void add(std::string call) { calls.push_back(std::move(call)); }
};

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* expected;
    // 0 lets every channel play. Settings count channels from 1 and the sink from 0, so setting 3
    // admits status 0x92, which is recorded as channel 2.
    int64_t channelSetting = 0;
    bool mpe = false;
    bool link = false;
};

// Builds a new sink, dispatcher and parser for each case, so no running status or filter carries
// over from one row to the next. The whole byte string goes in as a single packet.
std::string run(const Case& c) {
    RecordingSink sink;
    sink.mpe = c.mpe;
    MidiDispatcher dispatcher(sink);
    dispatcher.setInputChannel(c.channelSetting);
    dispatcher.setLinkEnabled(c.link);
    MidiParser parser(dispatcher);
    parser.parse(c.bytes.data(), c.bytes.size(), 1000);
    return sink.joined();
}

} // namespace

TEST(MidiParser, TableOfByteStrings) {
    const std::vector<Case> cases = {
        {"two notes by running status", {0x90, 0x3C, 0x64, 0x3E, 0x64}, "on 0 60 100; on 0 62 100"},
        {"velocity 0 is a note-off", {0x91, 0x40, 0x00}, "off 1 64 0"},
        {"note-off keeps its velocity", {0x82, 0x40, 0x33}, "off 2 64 51"},
        {"program change then a note: no running status for the note's data",
         {0xC0, 0x05, 0x90, 0x3C, 0x64},
         "program 5; on 0 60 100"},
        {"program change keeps a two-byte running status", {0xC3, 0x05, 0x06}, "program 5; program 6"},
        {"channel pressure keeps its own running status, so no note 32",
         {0x90, 0x3C, 0x64, 0xD0, 0x10, 0x20, 0x30},
         "on 0 60 100; pressure 0 0.126; pressure 0 0.252; pressure 0 0.378"},
        {"bend centre", {0xE0, 0x00, 0x40}, "bend 0 0"},
        {"bend top", {0xE0, 0x7F, 0x7F}, "bend 0 0.9999"},
        {"bend bottom", {0xE5, 0x00, 0x00}, "bend 5 -1"},
        {"poly pressure", {0xA0, 0x3C, 0x7F}, "polypressure 60 1"},
        {"modulation wheel also drives 74 outside MPE",
         {0xB0, 0x01, 0x7F},
         "cc 0 1 1; cc 0 74 1; learn 0 1 1"},
        {"modulation wheel alone in MPE", {0xB0, 0x01, 0x7F}, "cc 0 1 1; learn 0 1 1", 20, true},
        {"breath, expression, brightness",
         {0xB2, 0x02, 0x00, 0x0B, 0x7F, 0x4A, 0x7F},
         "cc 2 2 0; learn 2 2 0; cc 2 11 1; learn 2 11 1; cc 2 74 1; learn 2 74 1"},
        {"pedal and MIDI learn",
         {0xB0, 0x40, 0x7F, 0x40, 0x40},
         "pedal down; learn 0 64 1; pedal up; learn 0 64 0.5039"},
        {"bank select never reaches MIDI learn", {0xB0, 0x00, 0x03}, "bank 3"},
        {"other controllers reach MIDI learn", {0xB1, 0x07, 0x40}, "learn 1 7 0.5039"},
        {"all notes off", {0xB0, 0x7B, 0x00}, "all notes off; learn 0 123 0"},
        {"channel filter: channel 3 plays", {0x92, 0x3C, 0x64}, "on 2 60 100", 3},
        {"channel filter: channel 1 dropped", {0x90, 0x3C, 0x64}, "", 3},
        {"channel filter lets clock, start and stop pass", {0xFA, 0xFC}, "start; stop", 3},
        {"MPE: every channel plays", {0x97, 0x3C, 0x64}, "on 7 60 100", 21, true},
        {"start and stop while Link is on do nothing", {0xFA, 0xFC}, "", 0, false, true},
        {"a status byte ends the message in progress", {0x90, 0x3C, 0x80, 0x3C, 0x40}, "off 0 60 64"},
        {"real-time inside a message", {0x90, 0x3C, 0xFA, 0x64}, "start; on 0 60 100"},
        {"system common cancels running status", {0x90, 0x3C, 0x64, 0xF3, 0x01, 0x3E, 0x64}, "on 0 60 100"},
        {"system exclusive is skipped up to its end", {0xF0, 0x7E, 0x90, 0x3C, 0x64}, "on 0 60 100"},
        {"sysex content is never read", {0xF0, 0x3C, 0x64, 0xF7, 0x3C, 0x64}, ""},
        {"data without a status is dropped", {0x3C, 0x64}, ""},
        {"a message cut by the packet end is dropped", {0x90, 0x3C}, ""},
    };
    // EXPECT rather than ASSERT, so a failing row is named and the remaining rows still run.
    for (const Case& c : cases) EXPECT_EQ(run(c), c.expected) << c.what;
}

TEST(MidiParser, RunningStatusCarriesOverToTheNextPacketButAPartialMessageDoesNot) {
    RecordingSink sink;
    MidiDispatcher dispatcher(sink);
    MidiParser parser(dispatcher);
    // The packet ends with key 0x3E still waiting for its velocity. That byte must be dropped
    // while status 0x90 stays, so the next packet reads as key 64, velocity 100. If 0x3E were
    // kept, the result would be key 62 with velocity 64.
    const uint8_t first[] = {0x90, 0x3C, 0x64, 0x3E};
    const uint8_t second[] = {0x40, 0x64};
    parser.parse(first, sizeof first, 0);
    parser.parse(second, sizeof second, 0);
    EXPECT_EQ(sink.joined(), "on 0 60 100; on 0 64 100");
}

TEST(MidiParser, PitchBendTopIsJustBelowOne) {
    RecordingSink sink;
    MidiDispatcher dispatcher(sink);
    MidiParser parser(dispatcher);
    const uint8_t bytes[] = {0xE0, 0x7F, 0x7F};
    parser.parse(bytes, sizeof bytes, 0);
    // The two data bytes form 127 * 128 + 127 = 16383, and (16383 - 8192) / 8192 = 0.99987793.
    // Full scale is reached only at the bottom, where 0 gives -1.
    EXPECT_NEAR(sink.lastBend, 0.99987793f, 1e-7f);
}

TEST(MidiClock, ThirtyTwoClocksAt20833MicrosecondsGive120Bpm) {
    RecordingSink sink;
    MidiDispatcher dispatcher(sink);
    MidiParser parser(dispatcher);
    const uint8_t clock = 0xF8;
    // Starts far from 0, so the first interval is five seconds long and cannot pass for a tempo.
    uint64_t t = 5'000'000;
    parser.parse(&clock, 1, t); // the first interval counts from time 0: no tempo
    EXPECT_EQ(sink.tempoCalls, 0);
    // 32 more intervals fill the ring and push out the long first one.
    for (int i = 0; i < 32; ++i) {
        t += 20833;
        parser.parse(&clock, 1, t);
    }
    // MIDI sends 24 clocks per beat, so the tempo is 60000000 / (24 * 20833) = 120.0019.
    EXPECT_NEAR(sink.lastTempo, 120.0019f, 1e-3f);
    // One interval of 0 among 31 good ones does not move it.
    parser.parse(&clock, 1, t);
    // The mean takes in just the values within 10 % of the median, so the 0 is left out of it.
    EXPECT_NEAR(sink.lastTempo, 120.0019f, 1e-3f);
}

TEST(MidiClock, TempoOutside30To300IsIgnoredAndSyncOffDoesNothing) {
    RecordingSink sink;
    MidiDispatcher dispatcher(sink);
    MidiParser parser(dispatcher);
    const uint8_t clock = 0xF8;
    uint64_t t = 0;
    // 2500000 / 7812 is about 320 bpm, over the upper limit. Counting from 0 makes the first
    // interval 7812 too, so all forty are alike.
    for (int i = 0; i < 40; ++i) parser.parse(&clock, 1, t += 7812); // 320 bpm
    EXPECT_EQ(sink.tempoCalls, 0);

    RecordingSink off;
    off.clockSync = false;
    MidiDispatcher offDispatcher(off);
    MidiParser offParser(offDispatcher);
    t = 0;
    for (int i = 0; i < 40; ++i) offParser.parse(&clock, 1, t += 20833);
    EXPECT_EQ(off.tempoCalls, 0);

    RecordingSink linked;
    MidiDispatcher linkDispatcher(linked);
    // The sink still asks for clock sync here, so it is Link alone that must hold the tempo back.
    linkDispatcher.setLinkEnabled(true);
    MidiParser linkParser(linkDispatcher);
    for (int i = 0; i < 40; ++i) linkParser.parse(&clock, 1, t += 20833);
    EXPECT_EQ(linked.tempoCalls, 0);
}

// A steady 120 BPM clock sent on the frame grid of a JACK server, delivered a period at a time.
// `stampOf` gives the time a message carries from its period's first frame and its offset in it.
template <typename Stamp> float tempoReadThroughJack(double rate, uint32_t period, Stamp stampOf) {
    RecordingSink sink;
    MidiDispatcher dispatcher(sink);
    MidiParser parser(dispatcher);
    const uint8_t clock = 0xF8;
    // 24 clocks per beat at 120 bpm: 918.75 frames apart at 44100 Hz and 1000 at 48000 Hz.
    const double framesPerClock = rate * 60.0 / (120.0 * 24.0);
    for (int k = 0; k < 200; ++k) {
        // Each position is rounded from k itself and not from the previous clock, so the rounding
        // error never adds up.
        const auto frame = static_cast<uint64_t>(std::llround(k * framesPerClock));
        // Integer division finds the start of the period: with 256 frames, frame 919 lies in the
        // period from 768, at offset 151.
        const uint64_t periodStart = frame / period * period;
        parser.parse(&clock, 1, stampOf(periodStart, static_cast<uint32_t>(frame - periodStart)));
    }
    return sink.lastTempo;
}

TEST(MidiClock, JackEventTimesGiveTheSentTempoAtEveryPeriod) {
    for (double rate : {44100.0, 48000.0}) {
        for (uint32_t period : {64u, 128u, 256u, 512u, 1024u}) {
            const float bpm = tempoReadThroughJack(rate, period, [rate](uint64_t start, uint32_t offset) {
                return zoma::jackEventMicros(start, offset, rate);
            });
            EXPECT_NEAR(bpm, 120.0f, 0.1f) << "rate " << rate << ", period " << period;
        }
    }
    // The same clock stamped when its period is read is what this guards against.
    const float arrival = tempoReadThroughJack(
        44100.0, 256, [](uint64_t start, uint32_t) { return zoma::jackEventMicros(start, 0, 44100.0); });
    // Rounded down to period starts, the clocks lie 768 or 1024 frames apart instead of 918.75.
    // Those read as about 143.6 and 107.7 bpm, and since they differ by more than 10 % the mean
    // around the median cannot blend them back to 120.
    EXPECT_GT(std::fabs(arrival - 120.0f), 1.0f);
}

TEST(MidiClock, SequencerStampsRebuildTheSendTimes) {
    struct Step {
        double delta;     // seconds since the previous message, by the sequencer's stamps
        uint64_t arrival; // microseconds on our clock
        uint64_t expected;
    };
    const std::vector<Step> steps = {
        {0.0, 1'000'000, 1'000'000},      // the first message anchors at its arrival
        {0.020833, 1'023'000, 1'020'833}, // read late with others: keeps its own time
        {0.020833, 1'043'000, 1'041'666},     {0.050, 1'060'000, 1'060'000}, // a stamp after its arrival: the
                                                                             // arrival
        {0.0, 1'300'000, 1'300'000}, // more than 100 ms behind: the arrival
        {std::nan(""), 1'310'000, 1'310'000}, {-0.01, 1'320'000, 1'320'000}, {0.001, 1'330'000, 1'321'000},
    };
    zoma::MidiStampClock stamps;
    // One object takes all the steps, so each result is the base for the next. The fourth stamp
    // would be 1041666 + 50000 = 1091666, past its arrival at 1060000, so the arrival becomes the
    // new base. After the two unusable deltas the last step counts on from 1320000 and gives
    // 1321000.
    for (const Step& step : steps) EXPECT_EQ(stamps.stamp(step.delta, step.arrival), step.expected);
}

TEST(MidiClock, CircularBufferMedianAndMean) {
    CCircularBuffer ring;
    ring.put(5.0f);
    EXPECT_EQ(ring.getMean(), 5.0f); // fewer than 32: the last value
    // With the 5 this makes 32 values, a full ring, so the next put overwrites the oldest.
    for (int i = 0; i < 31; ++i) ring.put(100.0f);
    ring.put(0.0f); // replaces the 5
    EXPECT_EQ(ring.getMedian(), 100.0f);
    EXPECT_EQ(ring.getMean(), 100.0f);
    CCircularBuffer scattered;
    // The values run from 0 to 1550. The lower middle is the 16th, 15 * 50 = 750, and 10 % around
    // it spans 675 to 825.
    for (int i = 0; i < 32; ++i) scattered.put(static_cast<float>(i * 50));
    EXPECT_EQ(scattered.getMedian(), 750.0f); // the lower middle
    EXPECT_EQ(scattered.getMean(), 750.0f);   // 700, 750 and 800 lie within 10 % of it
    CCircularBuffer sparse;
    // The median is 15 * 15 * 100 = 22500. Its neighbours, 19600 and 25600, fall outside 20250 to
    // 24750, so there is nothing to average and the result is 1.
    for (int i = 0; i < 32; ++i) sparse.put(static_cast<float>(i * i * 100));
    EXPECT_EQ(sparse.getMean(), 1.0f); // only the median itself lies within 10 %: fewer than two
}

// The range checks in RecordingSink do most of the work here, on each note call that the random
// bytes produce. The fixed seed gives the same streams on every run, so a failing stream number
// can be reproduced.
TEST(MidiParser, RandomByteStreamsNeverMisbehave) {
    zoma::Random random(0x5eed);
    for (int stream = 0; stream < 2000; ++stream) {
        RecordingSink sink;
        MidiDispatcher dispatcher(sink);
        // About two streams in three let all channels through; the others draw a setting from 0 to
        // 16.
        dispatcher.setInputChannel(static_cast<int64_t>(random.next() % 3 == 0 ? random.next() % 17 : 0));
        MidiParser parser(dispatcher);
        for (int packet = 0; packet < 20; ++packet) {
            // The length runs from 0 to 47, so empty packets occur and messages are often cut at a
            // packet's end.
            std::vector<uint8_t> bytes(random.next() % 48);
            for (uint8_t& b : bytes) {
                // Biased towards status bytes and small data so that real messages occur.
                const uint32_t r = random.next();
                // The byte comes from bits 8 to 15, apart from the two low bits that decide
                // whether the status bit is forced on.
                b = static_cast<uint8_t>(r % 4 == 0 ? (0x80 | (r >> 8)) : (r >> 8));
            }
            parser.parse(bytes.data(), bytes.size(), static_cast<uint64_t>(packet) * 1000);
        }
        // After an all-notes-off nothing is left on.
        const uint8_t off[] = {0xB0, 0x7B, 0x00};
        // The closing message is sent on channel 1, so a filter left on another channel would drop
        // it and the notes would stay held.
        dispatcher.setInputChannel(0);
        // It begins with a status byte, so it is read correctly even if the stream ended inside a
        // system exclusive message.
        parser.parse(off, sizeof off, 0);
        ASSERT_TRUE(sink.held.empty()) << "stream " << stream;
    }
}
