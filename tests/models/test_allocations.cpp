// Nothing a sound model does on the render path allocates: neither the bank's calls nor the
// voice engine's block render with every model switched on. This is the one source file of the
// test program that includes the allocation counter.

#include <memory>
#include <vector>

#include "ModelsFixture.h"
#include "SineVoice.h"
#include "support/AllocationHooks.h"

using namespace modeltest;
using zoma::testing::CountAllocations;

TEST(ModelAllocations, CountingSeesAnAllocation) {
    CountAllocations counter;
    // A direct call, which the compiler may not leave out as it may a new-expression.
    void* p = ::operator new(16);
    ::operator delete(p);
    EXPECT_GE(counter.count(), 1);
}

TEST(ModelAllocations, TheBanksCallsAllocateNothing) {
    using SineBank = zoma::models::Bank<SineVoice>;
    auto bank = std::make_unique<SineBank>();
    bank->init(48000.0f);
    SineVoice::Patch patch;
    NoteStart note;
    note.pitch = -9.0f;
    long allocations = 0;
    {
        CountAllocations counter;
        for (int slot = 0; slot < SineBank::kVoices; ++slot) bank->start(slot, patch, note);
        for (int block = 0; block < 8; ++block)
            for (int slot = 0; slot < SineBank::kVoices; ++slot) bank->render(slot, patch);
        for (int slot = 0; slot < SineBank::kVoices; ++slot) bank->release(slot, patch, NoteRelease{60, 0});
        bank->setRate(96000.0f);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(bank->voice(127).renders, 8);
}

TEST_F(ModelsTest, RenderingEveryModelAllocatesNothing) {
    routeAllModels();
    renderBlocks(2); // first touch of everything outside the counted region
    long allocations = 0;
    {
        CountAllocations counter;
        for (int round = 0; round < 20; ++round) {
            const int key = 40 + (round * 7) % 48;
            engine->noteOn(round % 4, key, 100);
            renderBlocks(1);
            const int slot = slotOf(key);
            z().startSoundModels(slot);
            renderBlocks(3);
            engine->noteOff(round % 4, key, 30);
            z().releaseSoundModels(slot, key, 30);
            renderBlocks(2);
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
}
