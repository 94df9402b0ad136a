// The editor changes the arpeggiator on the main thread while the render thread plays it.

#include <atomic>
#include <thread>

#include "ArpFixture.h"
#include "core/CUFile.h"

// Plays a held four-note chord on a render thread while the main thread keeps changing the
// arpeggiator's rows, length, parameters and saved image. After the join it switches the
// arpeggiator off, releases the keys and renders on, expecting no pending note-offs and no
// assigned voices.
TEST_F(ArpTest, ConcurrencyEditingWhileThePatternPlays) {
    for (int key : {60, 64, 67, 71}) engine->noteOn(0, key, 100);
    z().setValue(kArpClock, 0.0f); // 1/32: many steps
    z().setValue(kArp, 0.5f);

    std::atomic<bool> done{false};
    std::thread renderer([&] {
        float left[256], right[256];
        float* out[2] = {left, right};
        for (int block = 0; block < 400; ++block) engine->processBuffer(nullptr, out, 256);
        done = true;
    });

    uint8_t image[512] = {};
    for (int round = 0; !done; ++round) {
        CIPolyArpeggiator& a = arp();
        a.randomize();
        a.rotate(round % 2 == 0);
        // Cycles from -4 to 35.
        a.iLength = static_cast<int16_t>(round % 40 - 4); // also outside 1..32
        z().setValue(kArpMode, static_cast<float>(round % 5) * 0.25f);
        z().setValue(kArpGate, static_cast<float>(round % 11) / 10.0f);
        if (round % 7 == 0) {
            z().setValue(kArp, 0.0f);
            z().setValue(kArp, 0.5f);
        }
        CUFile f;
        f.setMemory(image, sizeof image);
        z().saveArpeggio(&f);
        // Sets the memory again so that loading starts at the beginning of the image just saved.
        f.setMemory(image, sizeof image);
        z().loadArpeggio(&f, 0);
        a.recordNote(round % 128, 100);
        (void)a.isOn();
    }
    renderer.join();

    // Everything still ends: off, and every pending note is released.
    z().setValue(kArp, 0.0f);
    engine->allNotesOff(-1);
    float left[256], right[256];
    float* out[2] = {left, right};
    // Gives 51200 frames for the releases to be carried out before the queue and slots are
    // checked.
    for (int block = 0; block < 200; ++block) engine->processBuffer(nullptr, out, 256);
    EXPECT_EQ(arp().m_Queue.size(), 0);
    EXPECT_EQ(assigned(), 0);
}
