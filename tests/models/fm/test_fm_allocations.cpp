// 128 FM voices start, render and release without allocating.

#include "FmFixture.h"
#include "support/AllocationCounter.h"

using namespace fmtest;

TEST(FmAllocations, OneHundredTwentyEightVoicesAllocateNothing) {
    Part part;
    part.engine->setCurrentProgram(0);
    part.start(60, 100, 0);
    part.block(0); // first touch of everything outside the counted region
    long allocations = 0;
    {
        zoma::testing::CountAllocations counter;
        // Keys run from 36 to 95 and then repeat, so several slots sound the same key at once.
        for (int slot = 0; slot < Bank::kVoices; ++slot) part.start(36 + slot % 60, 100, slot);
        for (int block = 0; block < 16; ++block) {
            part.engine->processBlock();
            for (int slot = 0; slot < Bank::kVoices; ++slot) part.bank->render(slot, *part.engine);
        }
        // Controller 64 is the sustain pedal. Releasing while it is down and lifting it afterwards
        // puts the held-note path inside the counted region as well.
        part.engine->processMidiMessage(0xB0, 64, 127);
        for (int slot = 0; slot < Bank::kVoices; ++slot) part.release(slot);
        part.engine->processMidiMessage(0xB0, 64, 0);
        for (int slot = 0; slot < Bank::kVoices; ++slot) part.bank->render(slot, *part.engine);
        // The count is taken while the counter is still alive; the assertion waits until it is
        // gone.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
}
