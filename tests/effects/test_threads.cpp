// Parameter writes, reordering, resets and loads from another thread while the render thread
// runs the chain, and texts asked by host threads at once: nothing tears, nothing blocks, the
// output stays finite. (Run under ThreadSanitizer to check that no access is a data race.)

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "FxTestUtil.h"

using namespace fxtest;

TEST(EffectThreads, MainThreadWritesWhileTheRenderThreadProcesses) {
    auto chain = makeChain();
    for (int id : kUnitOnIds) chain->setValue(id, 1.0f);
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
    const uint32_t units[] = {kUnitSlots,      kUnitDelay,  kUnitChorus,  kUnitPhaser, kUnitEqualizer,
                              kUnitDistortion, kUnitReverb, kUnitFlanger, kUnitMaster};
    for (int k = 0; k < 3000; ++k) {
        const uint32_t unit = units[rnd.next() % 9];
        const int id = fxId(unit, rnd.next() % 12);
        if (id == kFxOn) continue; // keep the chain on
        chain->setValue(id, rnd.nextFloat());
        if (k % 97 == 0) chain->setFXinSlot(int(rnd.next() % 7) + 1, int(rnd.next() % 7) + 1);
        if (k % 501 == 0) chain->initState();
        if (k % 701 == 0) chain->randomize();
        if (k % 997 == 0) {
            std::vector<uint8_t> copy = item;
            CUFile f;
            f.setMemory(copy.data(), static_cast<unsigned>(copy.size()));
            chain->load(&f, 308);
        }
        (void)chain->getValueText(id);
    }
    stop = true;
    render.join();
    EXPECT_TRUE(finite.load());
}

TEST(EffectThreads, HostThreadsGetTheirTextsInTheirOwnBuffers) {
    auto chain = makeChain();
    for (int id : kUnitOnIds) chain->setValue(id, 1.0f);
    chain->setValue(kFxEqLowGain, 0.25f);
    chain->setValue(kFxEqMidFreq, 0.5f);
    const std::string gainText = chain->getValueText(kFxEqLowGain);
    const std::string freqText = chain->getValueText(kFxEqMidFreq);
    ASSERT_EQ(gainText, "-10.0 dB");
    ASSERT_EQ(freqText, "  894 Hz");

    std::atomic<bool> stop{false};
    std::thread render([&] {
        float l[32] = {}, r[32] = {};
        while (!stop.load()) chain->processBlock(l, r, 32);
    });
    // Two hosts at once ask for texts of one unit, each into its own buffer: neither ever sees
    // the other's text.
    auto host = [&](int id, const std::string& expected, std::atomic<int>& wrong) {
        char text[64];
        for (int k = 0; k < 20000; ++k) {
            chain->getValueText(id, text, sizeof text);
            if (expected != text) ++wrong;
        }
    };
    std::atomic<int> wrongGain{0}, wrongFreq{0};
    std::thread a(host, kFxEqLowGain, std::cref(gainText), std::ref(wrongGain));
    std::thread b(host, kFxEqMidFreq, std::cref(freqText), std::ref(wrongFreq));
    a.join();
    b.join();
    stop = true;
    render.join();
    EXPECT_EQ(wrongGain.load(), 0);
    EXPECT_EQ(wrongFreq.load(), 0);
}
