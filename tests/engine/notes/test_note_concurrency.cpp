// Two players press and release random keys while the render thread runs; once every key is
// up and the release has passed, no voice may still sound. Also run under ThreadSanitizer
// (suites named Concurrency* carry the CTest label "concurrency").

#include <atomic>
#include <chrono>
#include <latch>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

#include "engine/notes/NoteFixture.h"

namespace {

struct StressSetup {
    const char* name;
    int mode;             // timbral mode
    int unisonA, voicesA; // part 0
    int unisonB, voicesB; // part 1
    int limit;
    bool changeLimit; // a third thread keeps moving the voice limit
};

void PrintTo(const StressSetup& setup, std::ostream* os) {
    *os << setup.name;
}

class ConcurrencyNoteEntry : public NoteTest, public ::testing::WithParamInterface<StressSetup> {};

// Keys and the pedal must arrive for the test to mean anything: when the queue is full (the
// render thread of a sanitized build under load can fall behind), the player tries again.
void send(CEngine& engine, const zoma::NoteEvent& event) {
    while (!engine.postNoteEvent(event)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void sendPedal(CEngine& engine, bool down) {
    zoma::NoteEvent event;
    event.type = zoma::NoteEventType::Pedal;
    event.flag = down;
    send(engine, event);
}

// Plays for `duration`: presses a random key of its range or releases one of its own, with
// pedal, bend, pressure and wheel in between. Then it reports that it stopped playing, waits for
// the go and lets every key it still holds go.
void player(CEngine& engine, unsigned seed, int lowKey, std::chrono::milliseconds duration,
            std::latch& stopped, std::latch& letGo) {
    std::mt19937 random(seed);
    std::vector<int> down;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        const int action = static_cast<int>(random() % 100);
        if (action < 45 || down.empty()) {
            const int key = lowKey + static_cast<int>(random() % 24);
            bool held = false;
            for (int k : down) held = held || k == key;
            if (!held) {
                send(engine, engine.noteOnEvent(static_cast<int>(random() % 2), key,
                                                1 + static_cast<int>(random() % 127)));
                down.push_back(key);
            }
        } else if (action < 90) {
            const size_t i = random() % down.size();
            send(engine, engine.noteOffEvent(0, down[i], static_cast<int>(random() % 128)));
            down.erase(down.begin() + static_cast<long>(i));
        } else if (action < 93) {
            sendPedal(engine, random() % 2 == 0);
        } else if (action < 96) {
            engine.setPitchbendFromMIDI(static_cast<int>(random() % 3),
                                        static_cast<float>(random() % 200) / 100.0f - 1.0f);
        } else if (action < 98) {
            engine.setChannelAftertouch(0, static_cast<float>(random() % 100) / 100.0f);
        } else {
            engine.setController(0, 1, static_cast<float>(random() % 100) / 100.0f, false);
        }
        // About what a fast player sends.
        std::this_thread::sleep_for(std::chrono::microseconds(150));
    }
    stopped.count_down();
    letGo.wait();
    for (int key : down) send(engine, engine.noteOffEvent(0, key, 0));
    sendPedal(engine, false);
}

TEST_P(ConcurrencyNoteEntry, NoVoiceHangsOnceEveryKeyIsUp) {
    const StressSetup& s = GetParam();
    z().timbralMode = s.mode;
    z().timbralSplitPoint = 60;
    setPart(0, s.unisonA, s.voicesA);
    setPart(1, s.unisonB, s.voicesB);
    engine->setMaxVoices(s.limit);
    apply();

    std::atomic<bool> stop{false}, stopLimits{false};
    long blocks = 0;
    std::thread renderer([&] {
        std::vector<float> left(256), right(256);
        float* out[2] = {left.data(), right.data()};
        while (!stop.load(std::memory_order_acquire)) {
            engine->processBuffer(nullptr, out, 256);
            blocks += 8;
        }
    });
    std::thread limiter([&] {
        std::mt19937 random(7);
        while (s.changeLimit && !stopLimits.load(std::memory_order_acquire)) {
            engine->setMaxVoices(2 + static_cast<int>(random() % 30));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    const auto duration = std::chrono::milliseconds(1500);
    std::latch stopped(2), letGo(1);
    std::thread first(player, std::ref(*engine), 1u, 48, duration, std::ref(stopped), std::ref(letGo));
    std::thread second(player, std::ref(*engine), 2u, 60, duration, std::ref(stopped), std::ref(letGo));
    stopped.wait();
    if (s.changeLimit) {
        // A limit lowered while keys are held: the keys let go afterwards must still end every voice.
        stopLimits.store(true, std::memory_order_release);
        limiter.join();
        zoma::NoteEvent lower;
        lower.type = zoma::NoteEventType::SetMaxVoices;
        lower.number = 3;
        send(*engine, lower);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    letGo.count_down();
    first.join();
    second.join();
    // Let the render thread take what is still queued, then stop it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.store(true, std::memory_order_release);
    renderer.join();
    stopLimits.store(true, std::memory_order_release);
    if (limiter.joinable()) limiter.join();
    render(256, {256}); // the last events, applied at the next block

    EXPECT_GT(blocks, 0);
    RecordProperty("dropped_events", static_cast<int>(engine->droppedNoteEvents()));
    EXPECT_EQ(assignedCount(), 0);
    EXPECT_EQ(engine->m_Keyboard[0].countKeysPressed(-1), 0);
    EXPECT_EQ(engine->m_Keyboard[1].countKeysPressed(-1), 0);
    EXPECT_FALSE(z().sustainPedal);
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) EXPECT_FALSE(gateOn(slot)) << "slot " << slot;

    // After the release has passed every voice is idle, except the voice of a part that plays
    // one voice at a time, which never falls silent by design.
    silentTailsPass(8);
    for (int slot = 0; slot < z().m_iMaxNumVoices; ++slot) {
        if (z().p[partOf(slot)].cPROG_VOICES == 1) continue;
        EXPECT_GE(z().iVSVoiceMuteCounter[slot], CEngineZOMA::kIdleState) << "slot " << slot;
    }
}

INSTANTIATE_TEST_SUITE_P(Setups, ConcurrencyNoteEntry,
                         ::testing::Values(StressSetup{"PolyUnison", 0, 2, 8, 1, 8, 128, false},
                                           StressSetup{"LayerMonoAndPolyWithStealing", 1, 2, 1, 3, 8, 12,
                                                       false},
                                           StressSetup{"SplitWhileTheLimitMoves", 2, 1, 8, 2, 8, 16, true}),
                         [](const ::testing::TestParamInfo<StressSetup>& info) { return info.param.name; });

} // namespace
