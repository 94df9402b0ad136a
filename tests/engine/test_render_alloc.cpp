// Rendering must not allocate: every allocation in this test executable is counted while
// a render call runs on the counting thread.

#include <cstdlib>
#include <new>

#include "EngineFixture.h"
#include "support/AllocationHooks.h"

using zoma::testing::CountAllocations;

TEST_F(EngineTest, CountingSeesAnAllocation) {
    CountAllocations counter;
    // Called directly: a compiler may remove a new-expression paired with its delete.
    void* p = ::operator new(sizeof(int));
    ::operator delete(p);
    EXPECT_GE(counter.count(), 1);
}

TEST_F(EngineTest, RenderingAllocatesNothing) {
    std::vector<float> left(4096), right(4096), input(4096, 0.1f);
    float* out[2] = {left.data(), right.data()};
    float* in[2] = {input.data(), input.data()};
    render(64, {64}); // first touch of everything outside the counted region

    long allocations = 0;
    {
        CountAllocations counter;
        for (int n : {1, 5, 16, 31, 32, 100, 512, 4096}) {
            engine->processBuffer(in, out, n);
            engine->processBuffer(nullptr, out, n);
        }
        engine->updateView(); // a redraw request from the render thread is a flag
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
}

TEST_F(EngineTest, NotesDuringRenderingAllocateNothing) {
    CEngineZOMA& z = engine->m_ZOMA;
    for (int part = 0; part < CEngineZOMA::kParts; ++part) {
        z.p[part].cMONOPHONIC = 3;
        z.p[part].cPROG_VOICES = part == 1 ? 1 : 8;
    }
    z.timbralMode = 1;
    std::vector<float> left(512), right(512);
    float* out[2] = {left.data(), right.data()};
    engine->processBuffer(nullptr, out, 512);

    long allocations = 0;
    {
        CountAllocations counter;
        for (int round = 0; round < 40; ++round) {
            const int key = 40 + (round * 7) % 48;
            engine->noteOn(round % 16, key, 100);
            engine->noteOn(0, key + 3, 90);
            engine->processBuffer(nullptr, out, 37 + round);
            engine->setPedal(round % 3 == 0);
            engine->setPitchbendFromMIDI(round % 4, 0.3f);
            engine->setController(0, 74, 0.5f, false);
            engine->setChannelAftertouch(0, 0.2f);
            engine->setPolyAftertouch(key, 0.7f);
            engine->noteOff(round % 16, key, 40);
            if (round % 10 == 9) engine->setMaxVoices(round % 20 == 9 ? 12 : 128);
            engine->processBuffer(nullptr, out, 64);
        }
        engine->allNotesOff(-1);
        engine->panic();
        engine->selectMIDIProgram(5); // posted to the main thread
        engine->processBuffer(nullptr, out, 128);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(engine->droppedNoteEvents(), 0u);
}

TEST_F(EngineTest, RateChangeAppliedOnTheRenderThreadAllocatesNothing) {
    zoma::setSampleRate(48000.0f);
    engine->m_ZOMA.updateSamplerate();
    std::vector<float> left(64), right(64);
    float* out[2] = {left.data(), right.data()};
    long allocations = 0;
    {
        CountAllocations counter;
        engine->processBuffer(nullptr, out, 64);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
}
