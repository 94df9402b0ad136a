// The chain's stored items: layout, round trip, the older item, hostile values and the reverb lock.

#include "FxTestUtil.h"

using namespace fxtest;

namespace {
// Byte offsets inside an "MFXP" item.
constexpr size_t kMaster = 4, kPhaser = 20, kChorus = 56, kFlanger = 92, kDelay = 128, kEqualizer = 172,
                 kDistortion = 208, kReverb = 236, kSlots = 288, kItemSize = 304;

// Overwrites four bytes in place, low byte first, so the item keeps its size and its other values.
// 1.0f, with the bits 0x3F800000, becomes 00 00 80 3F. The range is not checked: at + 4 must not
// pass the end of b.
void patchFloat(std::vector<uint8_t>& b, size_t at, float v) {
    uint32_t u;
    // Copies the bits rather than converting the number, so a NaN can be planted in an item too.
    std::memcpy(&u, &v, 4);
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

// The bytes come by value because setMemory is given a writable pointer; this copy lives until
// load has returned. The result is load's own: 1 when the item was taken.
int loadBytes(CIEffect& chain, std::vector<uint8_t> bytes, int version = 308,
              const CIEffect* sounding = nullptr) {
    CUFile f;
    f.setMemory(bytes.data(), static_cast<unsigned>(bytes.size()));
    return chain.load(&f, version, sounding);
}

// Widens the slots to a plain vector, so that a whole order can be compared with a literal list:
// element i is the unit in slot i.
std::vector<uint32_t> order(const CIEffect& chain) {
    std::vector<uint32_t> v;
    for (const auto& slot : chain.m_FX) v.push_back(slot);
    return v;
}
} // namespace

TEST(EffectItems, DefaultItemIs304BytesWithTheUnitsAtTheirOffsets) {
    auto chain = makeChain();
    const auto bytes = saveToBytes(*chain);
    // The offsets add up as 4 for the tag and 16 for the masters, then 36 + 36 + 36 + 44 + 36 + 28
    // + 52 for the units and 8 * 2 for the slots: 304. The test stops here on another size, before
    // it reads at fixed offsets.
    ASSERT_EQ(bytes.size(), kItemSize);
    EXPECT_EQ(getTag(bytes, 0), "MFXP");
    EXPECT_FLOAT_EQ(getFloat(bytes, kMaster + 0), 1.0f);
    EXPECT_FLOAT_EQ(getFloat(bytes, kMaster + 4), 0.8333333f);
    EXPECT_FLOAT_EQ(getFloat(bytes, kMaster + 8), 1.0f);
    EXPECT_FLOAT_EQ(getFloat(bytes, kMaster + 12), 1.0f);
    EXPECT_EQ(getTag(bytes, kPhaser), "PHSR");
    EXPECT_EQ(getTag(bytes, kChorus), "CHRS");
    EXPECT_EQ(getTag(bytes, kFlanger), "FLNG");
    EXPECT_EQ(getTag(bytes, kDelay), "DLAY");
    EXPECT_EQ(getTag(bytes, kEqualizer), "EQUL");
    EXPECT_EQ(getTag(bytes, kDistortion), "DIST");
    EXPECT_EQ(getTag(bytes, kReverb), "RFLC");
    // A few defaults at their places: phaser depth, chorus delay, delay cutoff, reverb size.
    EXPECT_FLOAT_EQ(getFloat(bytes, kPhaser + 4 + 2 * 4), 0.98f);
    // A value lies at the unit's offset, plus 4 for its tag, plus 4 times its index: 56 + 4 + 16 =
    // 76 here.
    EXPECT_FLOAT_EQ(getFloat(bytes, kChorus + 4 + 4 * 4), 0.2f);
    EXPECT_FLOAT_EQ(getFloat(bytes, kDelay + 4 + 6 * 4), 0.5f);
    EXPECT_FLOAT_EQ(getFloat(bytes, kReverb + 4 + 3 * 4), 0.35f);
    // Slot words are 16 bits, low byte first; slot 7 takes bytes 302 and 303. By default slot i
    // holds unit i.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(bytes[kSlots + 2 * i] | (bytes[kSlots + 2 * i + 1] << 8), i);
}

TEST(EffectItems, SaveLoadSaveGivesTheSameBytes) {
    auto a = makeChain();
    a->randomize();
    a->setValue(kFxLevel, 0.6f);
    a->setValue(kFxMix, 0.3f);
    a->setValue(kFxDistortionType, 2.0f); // Tape
    a->setValue(kFxDelaySync, 1.0f);      // delay sync
    // Puts unit 5 into slot 2, so the stored order differs from the default one that b starts
    // with.
    a->setFXinSlot(5, 2);
    const auto first = saveToBytes(*a);
    auto b = makeChain();
    ASSERT_EQ(loadBytes(*b, first), 1);
    const auto second = saveToBytes(*b);
    EXPECT_EQ(first, second);
    // Equal bytes alone would not show that the order in memory survived, so it is compared as
    // well.
    EXPECT_EQ(order(*a), order(*b));
}

// The older item holds five units with fewer floats each, and neither masters, flanger, equalizer
// nor slot order. The chain first gets values that are not defaults, so that what a load keeps can
// be told from what it resets.
TEST(EffectItems, TheOlderItemLoadsWithItsConversions) {
    auto chain = makeChain();
    chain->setValue(kFxLevel, 0.5f);
    chain->setValue(kFxPhaserMidi, 1.0f);   // phaser index 6: kept
    chain->setValue(kFxChorus4x, 1.0f);     // chorus 4x: kept
    chain->setValue(kFxFlangerDepth, 0.9f); // flanger: back to defaults
    chain->setValue(kFxEqLowGain, 0.9f);    // equalizer: back to defaults
    chain->setFXinSlot(4, 7);

    std::vector<uint8_t> b;
    putTag(b, "MFX ");
    putTag(b, "PHSR");
    // Six floats, index 0 to 5. Index 6 is not stored, which is why the value set above has to
    // survive.
    for (float v : {1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f}) putFloat(b, v);
    putTag(b, "CHRS");
    for (float v : {1.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f}) putFloat(b, v);
    putTag(b, "DLAY");
    for (float v : {1.0f, 1.0f, 0.4f, 0.15f, 0.5f, 0.3f, 0.2f, 1.0f}) putFloat(b, v); // sync on
    putTag(b, "DIST");
    for (float v : {1.0f, 3.0f, 0.4f, 0.6f, 0.2f, 0.8f}) putFloat(b, v);
    putTag(b, "RFLC");
    for (float v : {1.0f, 0.2f, 0.5f, 1.0f, 0.4f, 0.1f, 0.9f, 0.3f}) putFloat(b, v);
    ASSERT_EQ(loadBytes(*chain, b, 308), 1);

    EXPECT_FLOAT_EQ(chain->getValue(kFxLevel), 0.5f); // masters kept
    EXPECT_FLOAT_EQ(chain->getValue(kFxPhaserMix), 0.1f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxPhaserRate), 0.6f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxPhaserMidi), 1.0f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxChorusSpread), 0.7f);
    EXPECT_TRUE(chain->m_Chorus.bBIG_CHORUS);
    // Units that the older item lacks are reset rather than kept: 0.9 goes back to 0.5.
    EXPECT_FLOAT_EQ(chain->getValue(kFxFlangerDepth), 0.5f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxEqLowGain), 0.5f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxEqOn), 0.0f);
    // Synced times on the older 15-step scale: 0.15 -> "1/32-", 0.5 -> M[7] = "1/8".
    EXPECT_FLOAT_EQ(chain->getValue(kFxDelayTimeL), 3.0f / 19.0f);
    EXPECT_STREQ(chain->getValueText(kFxDelayTimeL), "1/32-");
    // A synced time reads back as a note number over 19, so 7/19, about 0.368, is note 7.
    EXPECT_FLOAT_EQ(chain->getValue(kFxDelayTimeR), 7.0f / 19.0f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxDelayLink), 0.0f); // no Link in the older form
    EXPECT_STREQ(chain->getValueText(kFxDistortionType), "Tube");
    EXPECT_NEAR(chain->getValue(kFxReverbSize), 0.34f, 1e-6f); // older room scale
    // These three are not in the older eight floats; the load sets them itself. The 0.2 is not the
    // second stored float, which merely has the same value.
    EXPECT_FLOAT_EQ(chain->getValue(kFxReverbModulation), 0.2f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxReverbCutoff), 0.5f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxReverbTone), 0.5f);
    // Unit 4 was moved to slot 7 above; without a stored order the load restores the default one.
    EXPECT_EQ(order(*chain), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    // Free times convert so that 11.8 new^2 = 1.5 old^2 (never below 0.001).
    std::vector<uint8_t> c;
    putTag(c, "MFX ");
    putTag(c, "DLAY");
    // The chain still has sync on from the first item, so the free conversion must follow from
    // this item's own floats.
    for (float v : {1.0f, 0.0f, 0.4f, 0.5f, 0.0f, 0.3f, 0.2f, 0.0f}) putFloat(c, v);
    ASSERT_EQ(loadBytes(*chain, c, 308), 1);
    // For 0.5 this is the root of 0.375 / 11.8, about 0.178.
    EXPECT_NEAR(chain->getValue(kFxDelayTimeL), std::sqrt(1.5f * 0.25f / 11.8f), 1e-6f);
    EXPECT_FLOAT_EQ(chain->getValue(kFxDelayTimeR), 0.001f);
}

// Patches a valid item, so that only the values named here are bad. The load must still succeed
// and bring each of them into range.
TEST(EffectItems, StoredValuesAreHeldToTheirRanges) {
    auto source = makeChain();
    auto bytes = saveToBytes(*source);
    const float nan = std::nanf("");
    patchFloat(bytes, kMaster + 8, 3.0f);         // FX mix
    patchFloat(bytes, kMaster + 12, nan);         // on/off
    patchFloat(bytes, kPhaser + 4 + 3 * 4, 5.0f); // phaser feedback
    // The units are switched on so that their extreme settings take part in the render at the end.
    patchFloat(bytes, kPhaser + 4 + 0 * 4, 1.0f);
    patchFloat(bytes, kChorus + 4 + 3 * 4, 2.0f); // chorus feedback
    patchFloat(bytes, kChorus + 4 + 0 * 4, 1.0f);
    patchFloat(bytes, kFlanger + 4 + 3 * 4, -7.0f); // flanger feedback
    patchFloat(bytes, kFlanger + 4 + 0 * 4, 1.0f);
    patchFloat(bytes, kDelay + 4 + 5 * 4, 4.0f); // delay feedback
    patchFloat(bytes, kDelay + 4 + 7 * 4, 1.0f); // sync
    // Read as a note over 19 this would be number 95. Sync is on, so the text below can show which
    // note the load settled on.
    patchFloat(bytes, kDelay + 4 + 3 * 4, 5.0f); // note index far outside the table
    patchFloat(bytes, kDelay + 4 + 0 * 4, 1.0f);
    patchFloat(bytes, kDistortion + 4 + 1 * 4, 9.0f); // distortion type
    patchFloat(bytes, kDistortion + 4 + 0 * 4, 1.0f);
    patchFloat(bytes, kReverb + 4 + 7 * 4, 2.0f);  // reverb mix
    patchFloat(bytes, kReverb + 4 + 2 * 4, -3.0f); // reverb time
    patchFloat(bytes, kReverb + 4 + 0 * 4, 1.0f);
    auto chain = makeChain();
    ASSERT_EQ(loadBytes(*chain, bytes), 1);

    EXPECT_EQ(chain->getValue(kFxMix), 1.0f);
    // A stored NaN ends as 0, off, although a new chain has 1 here.
    EXPECT_EQ(chain->getValue(kFxOn), 0.0f);
    EXPECT_EQ(chain->getValue(kFxPhaserFeedback), 1.0f);
    EXPECT_NEAR(chain->m_Phaser.fPMOD_FEEDBACK, 0.95f, 1e-6f);
    EXPECT_NEAR(chain->m_Chorus.fPMOD_FEEDBACK, 0.99f, 1e-6f);
    // The setting is bounded first and scaled afterwards: -7 becomes 0, which stands for -0.99. In
    // the same way the phaser's 5 becomes 1 and is applied as 0.95.
    EXPECT_NEAR(chain->m_Flanger.m_pFEEDBACK.m_fValue, -0.99f, 1e-6f);
    EXPECT_NEAR(chain->m_Delay.m_pFEEDBACK.m_fValue, 0.99f, 1e-6f);
    EXPECT_STREQ(chain->getValueText(kFxDelayTimeL), "4/1");
    EXPECT_EQ(chain->getValue(kFxDistortionType), 3.0f);
    EXPECT_STREQ(chain->getValueText(kFxDistortionType), "Tube");
    EXPECT_EQ(chain->getValue(kFxReverbMix), 1.0f);
    EXPECT_EQ(chain->getValue(kFxReverbTime), 0.0f);

    // And it plays: loud noise in, a finite tail that dies out once the input stops.
    chain->setValue(kFxOn, 1.0f);
    Stereo s = noise(44100, 4.0f);
    s.l.resize(44100 * 12, 0.0f);
    s.r.resize(44100 * 12, 0.0f);
    runChain(*chain, s);
    ASSERT_TRUE(allFinite(s));
    // Compares the last 4410 frames with the first 44100. Feedback that kept growing could still
    // be finite, but would fail here.
    EXPECT_LT(rms(s.l, s.size() - 4410, s.size()), rms(s.l, 0, 44100));
}

TEST(EffectItems, StoredSlotWordsAlwaysGiveAPermutation) {
    auto source = makeChain();
    auto bytes = saveToBytes(*source);
    // 9 and 0xFFFF name no unit and the second 3 is a duplicate, so units 1, 2 and 7 are missing.
    // Valid first entries stay in place and the gaps take the missing units in rising order: slot
    // 1 gets 1, slot 3 gets 2, slot 7 gets 7.
    const uint32_t words[8] = {0, 9, 3, 3, 4, 5, 6, 0xFFFF};
    for (int i = 0; i < 8; ++i) {
        bytes[kSlots + 2 * i] = static_cast<uint8_t>(words[i]);
        bytes[kSlots + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    auto chain = makeChain();
    ASSERT_EQ(loadBytes(*chain, bytes), 1);
    EXPECT_EQ(order(*chain), (std::vector<uint32_t>{0, 1, 3, 2, 4, 5, 6, 7}));

    // A short item: missing values read as 0, the order is still whole.
    auto shortBytes = saveToBytes(*source);
    // Leaves two whole slot words and the low byte of the third. The zeros read after them repeat
    // unit 0, so those slots are filled with the units still missing.
    shortBytes.resize(kSlots + 5);
    auto other = makeChain();
    ASSERT_EQ(loadBytes(*other, shortBytes), 1);
    EXPECT_EQ(order(*other), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(EffectItems, AnotherItemIsLeftForTheNextReader) {
    auto chain = makeChain();
    std::vector<uint8_t> b;
    putTag(b, "ARPG");
    putFloat(b, 1.0f);
    // Opened here rather than through loadBytes, because the same reader is examined after load
    // has refused the item.
    CUFile f;
    f.setMemory(b.data(), static_cast<unsigned>(b.size()));
    EXPECT_EQ(chain->load(&f, 308), 0);
    f.readItem();
    EXPECT_TRUE(f.isItem("ARPG"));
    // Position 4 is just behind the tag. Had load used the tag up, readItem would have taken the
    // float's bytes for one.
    EXPECT_EQ(f.getPosition(), 4u);
}

TEST(EffectItems, ALockedReverbSurvivesEveryInstrumentLoad) {
    // Two banks of one timbre: loads go to the bank that is not sounding, then the banks swap.
    auto bankA = makeChain();
    auto bankB = makeChain();
    auto file = makeChain();
    file->setValue(kFxReverbTime, 0.9f);
    file->setValue(kFxReverbSize, 0.9f);
    const auto instrument = saveToBytes(*file);

    CIEffect* sounding = bankA.get();
    CIEffect* idle = bankB.get();
    sounding->setValue(kFxReverbTime, 0.1f);
    sounding->setValue(kFxReverbSize, 0.2f);
    sounding->setValue(kFxReverbLock, 1.0f); // Lock
    for (int load = 0; load < 4; ++load) {
        // The locked reverb comes from the sounding chain passed in, not from the bank being
        // loaded. After the swap the new bank must carry the lock as well, since the next load
        // takes it from there; four rounds load each bank twice.
        ASSERT_EQ(loadBytes(*idle, instrument, 308, sounding), 1);
        std::swap(sounding, idle);
        EXPECT_FLOAT_EQ(sounding->getValue(kFxReverbTime), 0.1f) << load;
        EXPECT_FLOAT_EQ(sounding->getValue(kFxReverbSize), 0.2f) << load;
        EXPECT_EQ(sounding->getValue(kFxReverbLock), 1.0f) << load;
    }
    // Unlocked on the sounding chain: the next load takes the file's reverb, even though the
    // other bank still remembers a lock.
    sounding->setValue(kFxReverbLock, 0.0f);
    ASSERT_EQ(loadBytes(*idle, instrument, 308, sounding), 1);
    // There is no swap after this load, so the result is read from idle.
    EXPECT_FLOAT_EQ(idle->getValue(kFxReverbTime), 0.9f);
    EXPECT_EQ(idle->getValue(kFxReverbLock), 0.0f);
}

namespace {
// One unit of a chain, its tag and the number of floats after the tag.
struct UnitItem {
    const char* tag;
    // A function rather than a member pointer, since the units are members of different types. The
    // reference is valid only as long as the chain passed in.
    CIEffectUnit& (*of)(CIEffect&);
    int floats;
};
const UnitItem kUnitItems[] = {
    {"PHSR", [](CIEffect& c) -> CIEffectUnit& { return c.m_Phaser; }, 8},
    {"CHRS", [](CIEffect& c) -> CIEffectUnit& { return c.m_Chorus; }, 8},
    {"FLNG", [](CIEffect& c) -> CIEffectUnit& { return c.m_Flanger; }, 8},
    {"DLAY", [](CIEffect& c) -> CIEffectUnit& { return c.m_Delay; }, 10}, // nine values, one reserved 0
    {"EQUL", [](CIEffect& c) -> CIEffectUnit& { return c.m_EQ; }, 8},
    {"DIST", [](CIEffect& c) -> CIEffectUnit& { return c.m_Distortion; }, 6},
    {"RFLC", [](CIEffect& c) -> CIEffectUnit& { return c.m_Reflect; }, 12},
};

class UnitItems : public ::testing::TestWithParam<UnitItem> {};
} // namespace

TEST_P(UnitItems, AreTheTagAndTheRawValuesAndRoundTripByteForByte) {
    const UnitItem& item = GetParam();
    for (uint64_t seed : {1u, 2u, 3u}) {
        auto source = makeChain();
        // The seed is only the number of randomize calls; it is not handed to a generator.
        for (uint64_t k = 0; k < seed; ++k) source->randomize();
        source->setValue(kFxDistortionType, float(seed)); // every type number in turn
        // On for seed 2 only, so the delay's item is checked with sync both on and off.
        source->setValue(kFxDelaySync, seed == 2 ? 1.0f : 0.0f);
        CIEffectUnit& unit = item.of(*source);
        const std::vector<uint8_t> bytes = saveToBytes(unit);

        // The tag, then the raw values in index order (the delay adds a reserved 0).
        ASSERT_EQ(bytes.size(), 4u + 4u * item.floats);
        EXPECT_EQ(getTag(bytes, 0), item.tag);
        for (int i = 0; i < unit.rowCount(); ++i)
            EXPECT_EQ(getFloat(bytes, 4 + 4 * i), unit.iparam[i]) << item.tag << " index " << i;
        // Runs for the delay alone, which has 9 rows but 10 floats.
        for (int i = unit.rowCount(); i < item.floats; ++i) EXPECT_EQ(getFloat(bytes, 4 + 4 * i), 0.0f);

        // Loaded into another chain's unit, it saves the same bytes again.
        auto target = makeChain();
        std::vector<uint8_t> copy = bytes;
        CUFile f;
        f.setMemory(copy.data(), static_cast<unsigned>(copy.size()));
        ASSERT_EQ(item.of(*target).load(&f, 308), 1);
        // The reserved float must be consumed too, or a reader would find the next unit's tag 4
        // bytes late.
        EXPECT_EQ(f.getPosition(), bytes.size());
        EXPECT_EQ(saveToBytes(item.of(*target)), bytes) << item.tag << " seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Chain, UnitItems, ::testing::ValuesIn(kUnitItems),
                         [](const ::testing::TestParamInfo<UnitItem>& info) {
                             // Test names allow only letters, digits and underscores and must be
                             // unique, which these tags are.
                             return std::string(info.param.tag);
                         });
