// Parameter writes, reordering, resets and loads from another thread while the render thread
// runs the chain: nothing tears, nothing blocks, the output stays finite. (Run under
// ThreadSanitizer to check that no access is a data race.)

#include <atomic>
#include <thread>

#include "FxTestUtil.h"

using namespace fxtest;

TEST(EffectThreads, MainThreadWritesWhileTheRenderThreadProcesses) {
    auto chain = makeChain();
    for (int unit : {15, 16, 17, 18, 19, 22, 23}) chain->setValue(pid(unit, 0), 1.0f);
    const auto item = saveToBytes(*chain);

    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread render([&] {
        zoma::Random rnd(3);
        float l[32], r[32];
        int blocks = 0;
        while (!stop.load() || blocks < 200) {
            for (int i = 0; i < 32; ++i) {
                l[i] = 0.5f * rnd.nextBipolar();
                r[i] = 0.5f * rnd.nextBipolar();
            }
            chain->m_Delay.setTempo(100.0f + float(blocks % 50));
            chain->processBlock(l, r, 32);
            for (int i = 0; i < 32; ++i)
                if (!std::isfinite(l[i]) || !std::isfinite(r[i])) finite = false;
            ++blocks;
        }
    });

    zoma::Random rnd(4);
    const uint32_t units[] = {14, 15, 16, 17, 18, 19, 22, 23, 25};
    for (int k = 0; k < 3000; ++k) {
        const uint32_t unit = units[rnd.next() % 9];
        const int index = static_cast<int>(rnd.next() % 12);
        if (unit == 25 && index == 3) continue; // keep the chain on
        chain->setValue(pid(unit, index), rnd.nextFloat());
        if (k % 97 == 0) chain->setFXinSlot(int(rnd.next() % 7) + 1, int(rnd.next() % 7) + 1);
        if (k % 501 == 0) chain->initState();
        if (k % 701 == 0) chain->randomize();
        if (k % 997 == 0) {
            std::vector<uint8_t> copy = item;
            CUFile f;
            f.setMemory(copy.data(), static_cast<unsigned>(copy.size()));
            chain->load(&f, 308);
        }
        (void)chain->getValueText(pid(unit, index));
    }
    stop = true;
    render.join();
    EXPECT_TRUE(finite.load());
}
