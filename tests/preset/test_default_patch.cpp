// The default patch: after a new instrument both timbres of the bank hold it, parameter by
// parameter, in the matrix, in the multi-segment envelopes and in the spectra; and it sounds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/params/VoiceIds.h"
#include "engine/EngineFixture.h"
#include "engine/params/Registry.h"

using namespace zoma::params;

namespace {

// The default values of each module as the patch's description lists them: "id = value" items,
// "first to last = value" runs, and matrix slots "slot: source/amount".
struct ModuleDefaults {
    // The name is printed in failure messages and selects nothing, so an entry such as "ring
    // modulator" need not be a function name.
    const char* module;
    // Items are separated by commas and parsed by parseParams. It takes one assignment from an
    // item and ignores text after it, so a lost comma would drop the following value from the
    // check without a failure.
    const char* params;
    // Parsed by parseSlots, where one item stands for two parameters, the source and the amount of
    // a matrix slot.
    const char* slots;
};

// The lists stay text and are parsed again at each use. Neighbouring string literals are joined
// before parsing, so a line may break in the middle of an item, as in "2421 = " followed by "0".
// The BothTimbres test reads the params lists twice, first to move the values away and then as the
// expected result, so a row added here is covered by both steps.
const ModuleDefaults kModules[] = {
    {"initCommon",
     "344 = 2, 2311 = 0.01, 260 = 0, 148 = 0.5, 149 = 0.5, 267 = 0, 145 = 0, 146 = 0.25, 340 = 1, 341 = 0",
     "0: 17/0.5, 1: 7/0.5, 51: 1/0.5"},
    {"initOSC1",
     "155 = 0, 153 = 0.5, 154 = 0.5, 261 = 0, 262 = 0, 151 = 1, 152 = 0, 356 = 0, 357 = 0, 156 = 0, 1 = 0.5",
     "2: 9/0.5, 3: 7/0.5, 4: 10/0.5"},
    {"initOSC2",
     "163 = 0, 161 = 0.5, 162 = 0.5, 263 = 0, 264 = 0, 159 = 1, 160 = 0, 164 = 0, 3 = 0.5, 238 = 1, 4 = 0",
     "5: 10/0.5, 6: 7/0.5, 7: 10/0.5, 8: 28/0.5, 9: 11/0.5"},
    {"initOSC3",
     "172 = 0, 170 = 0.5, 171 = 0.5, 265 = 0, 266 = 0, 168 = 1, 169 = 0, 173 = 0, 5 = 0.5, 239 = 2, 6 = 0",
     "10: 11/0.5, 11: 7/0.5, 12: 29/0.5, 13: 12/0.5"},
    {"initWT1",
     "2426 = 0.5, 2427 = 0.5, 2431 = 0, 2432 = 0, 2424 = 1, 2425 = 0, 2428 = 0, 2420 = 0.5, 2430 = 1, 2421 = "
     "0, 2422 = 0",
     "92: 10/0.5, 93: 7/0.5, 94: 10/0.5, 95: 28/0.5, 96: 6/0.5, 97: 11/0.5"},
    {"initWT2",
     "2446 = 0.5, 2447 = 0.5, 2451 = 0, 2452 = 0, 2444 = 1, 2445 = 0, 2448 = 0, 2440 = 0.5, 2450 = 1, 2441 = "
     "0, 2442 = 0",
     "98: 10/0.5, 99: 7/0.5, 100: 10/0.5, 101: 28/0.5, 102: 6/0.5, 103: 11/0.5"},
    {"initMULTIOSC", "323 = 1, 324 = 0.5, 64 = 0.01, 63 = 1, 61 = 0",
     "82: 22/0.5, 83: 17/0.5, 84: 27/0.5, 85: 11/0.5"},
    {"ring modulator", "240 = 1, 241 = 2", ""},
    {"initMIX", "242 = 1, 7 = 1, 243 = 2, 8 = 1, 244 = 3, 9 = 1, 245 = 4, 10 = 0, 246 = 11, 11 = 0",
     "18: 9/0.5, 19: 10/0.5, 20: 11/0.5, 21: 12/0.5, 22: 12/0.5"},
    {"initSHAPER", "182 = 0, 248 = 1, 15 = 1", "80: 22/0.5"},
    {"initWG",
     "177 = 1, 180 = 0.5, 181 = 0.5, 253 = 4, 12 = 1, 254 = 10, 14 = 0.9, 2301 = 0, 2300 = 0, 59 = 0.01, 13 "
     "= 0.5",
     "14: 9/0.5, 15: 0/0.5, 16: 1/0.5, 17: 1/0.5"},
    {"initFILTER1", "229 = 6, 17 = 0, 16 = 0.5, 230 = 0.5, 250 = 7, 18 = 0.2, 19 = 0",
     "23: 22/0.5, 24: 17/0.5, 25: 4/0.5, 26: 4/0.5, 27: 13/0.5, 28: 13/0.5"},
    {"initFILTER2", "233 = 5, 33 = 0, 32 = 0.05, 234 = 0.5, 257 = 9, 34 = 0.2, 35 = 0",
     "29: 22/0.5, 30: 17/0.5, 31: 4/0.5, 32: 4/0.5, 33: 13/0.5, 34: 13/0.5"},
    {"initFORMANT",
     "327 = 0, 31 = 1, 22 = 0.2, 25 = 0.4, 28 = 0.6, 256 = 4, 24 = 0.7, 23 = 0.5, 27 = 0.7, 26 = 0.5, 30 = "
     "0.7, 29 = 0.5",
     "35: 13/0.5, 36: 36/0.5, 37: 9/0.5, 38: 4/0.5, 39: 36/0.5, 40: 29/0.5, 41: 4/0.5, 42: 36/0.5, 43: "
     "30/0.5, "
     "44: 4/0.5"},
    {"initAMP", "255 = 9, 339 = 0, 60 = 0, 62 = 0, 21 = 0.5, 20 = 0.5, 384 = 0, 385 = 0",
     "45: 5/1, 46: 3/0.5, 47: 12/0.5, 48: 13/0.5, 49: 3/0.5, 50: 36/0.5"},
    {"initTERRAIN", "361 = 0.5, 363 = 0, 362 = 0.5",
     "86: 1/0.5, 87: 3/0.5, 88: 13/0.5, 89: 22/0.5, 90: 17/0.5, 91: 27/0.5"},
    {"initGLYPHO",
     "2400 = 0.5, 2401 = 0, 2402 = 0, 2403 = 0, 2404 = 0, 2405 = 0.5, 2406 = 0.5, 2407 = 0.5, 2408 = 0.5, "
     "2409 = 0.5, "
     "2410 to 2416 = 0, 2417 = 2",
     ""},
    {"initTOLLA",
     "2456 = 1, 2457 = 0, 2458 = 0, 2459 to 2468 = 0.5, 2469 to 2473 = 0, 2474 = 100, 2476 = 1, 2475 = 0, "
     "2477 = 0",
     ""},
    {"initMISTRA",
     "4300 = 0, 4301 = 0, 4302 = 0, 4314 = 0, 4303 = 0, 4304 = 1, 4305 = 0.5, 4306 = 0.25, 4307 = 0.5, 4308 "
     "= 0.5, "
     "4309 = 0.5, 4310 = 0, 4311 = 0, 4312 = 0, 4313 = 0.5, 4315 to 4318 = 0, 4319 = 1, 4320 to 4324 = 0",
     ""},
    {"initLFO1", "213 = 0, 215 = 0.58, 216 = 3, 214 = 1", "72: 36/0.5, 76: 4/0.5"},
    {"initLFO2", "217 = 0, 219 = 0.58, 220 = 3, 218 = 1", "73: 36/0.5, 77: 4/0.5"},
    {"initLFO3", "221 = 5, 223 = 0.6, 224 = 3, 222 = 1", "74: 36/0.5, 78: 4/0.5"},
    {"initLFO4", "225 = 0, 227 = 0.5, 228 = 3, 226 = 1", "75: 36/0.5, 79: 4/0.5"},
    {"initADSR1", "191 = 0, 185 = 0, 190 = 0, 318 = 0, 186 = 0.1, 187 = 0.5, 188 = 0.8, 189 = 0.5",
     "52: 1/0.5, 53: 3/0.5, 54: 36/0.5, 55: 3/0.5, 56: 38/0.5"},
    {"initADSR2", "198 = 0, 192 = 0, 197 = 0, 319 = 0, 193 = 0.1, 194 = 0.5, 195 = 0, 196 = 0.5",
     "57: 1/0.5, 58: 3/0.5, 59: 36/0.5, 60: 3/0.5, 61: 38/0.5"},
    {"initADSR3", "205 = 0, 199 = 0, 204 = 0, 320 = 0, 200 = 0.1, 201 = 0.5, 202 = 0, 203 = 0.5",
     "62: 1/0.5, 63: 3/0.5, 64: 36/0.5, 65: 3/0.5, 66: 38/0.5"},
    {"initADSR4", "212 = 0, 206 = 0, 211 = 0, 321 = 0, 207 = 0.1, 208 = 0.5, 209 = 0, 210 = 0.5",
     "67: 1/0.5, 68: 3/0.5, 69: 36/0.5, 70: 3/0.5, 71: 38/0.5"},
};

// The common form of both kinds of list. Because matrix slots are reduced to plain ids as well,
// they can be checked through the same getValue call as other parameters.
struct Expected {
    int id;
    float value;
};

// Splits at commas and drops blank pieces, so a trailing comma does no harm. The pieces keep their
// leading space, which the formats in parseParams and parseSlots skip because they begin with a
// space themselves.
std::vector<std::string> items(const char* text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (item.find_first_not_of(' ') != std::string::npos) out.push_back(item);
    return out;
}

// "id = v" or "a to b = v".
std::vector<Expected> parseParams(const char* text) {
    std::vector<Expected> out;
    for (const std::string& item : items(text)) {
        int first = 0, last = 0;
        float value = 0;
        // The number of converted fields tells the two forms apart. "2410 to 2416 = 0" converts
        // three and gives seven entries with the value 0. "155 = 0" stops at the word "to" after
        // one field and falls through to the single form, which reads the id into first again.
        if (std::sscanf(item.c_str(), " %d to %d = %f", &first, &last, &value) == 3) {
            for (int id = first; id <= last; ++id) out.push_back({id, value});
        } else if (std::sscanf(item.c_str(), " %d = %f", &first, &value) == 2) {
            out.push_back({first, value});
        } else {
            // Records a failure and carries on with the next item, so a typing error in the table
            // fails the test instead of quietly shortening the list of checks.
            ADD_FAILURE() << "unreadable item " << item;
        }
    }
    return out;
}

// "slot: source/amount" as the two parameters it sets.
std::vector<Expected> parseSlots(const char* text) {
    std::vector<Expected> out;
    for (const std::string& item : items(text)) {
        int slot = 0, source = 0;
        float amount = 0;
        // All three fields must convert. "45: 5/1" gives slot 45, source 5 and amount 1.
        if (std::sscanf(item.c_str(), " %d: %d/%f", &slot, &source, &amount) != 3) {
            ADD_FAILURE() << "unreadable slot " << item;
            // Without this the zeros left in the variables could be added as a false expectation
            // for slot 0.
            continue;
        }
        // The slot number is an offset from the first id of two parameter blocks, so "45: 5/1"
        // expects 5 at kMatrixSource + 45 and 1 at kMatrixAmount + 45. The source is a whole
        // number but is stored as a float, since getValue is compared as a float.
        out.push_back({zoma::params::kMatrixSource + slot, static_cast<float>(source)});
        out.push_back({zoma::params::kMatrixAmount + slot, amount});
    }
    return out;
}

// Reads values separated by white space and stops at the first word that is not a number, without
// reporting it. A caller that indexes the result must therefore know its length; the spectra test
// asserts it before its loop.
std::vector<float> numbers(const char* text) {
    std::vector<float> out;
    std::stringstream in(text);
    float v;
    while (in >> v) out.push_back(v);
    return out;
}

// Gives the tests short access to the voice engine inside the fixture's engine. It returns a
// reference, so what a test sets through z() stays set for its later calls.
class DefaultPatchTest : public EngineTest {
protected:
    CEngineZOMA& z() { return engine->m_ZOMA; }
};

} // namespace

TEST_F(DefaultPatchTest, BothTimbresHoldEveryListedValueAfterANewInstrument) {
    // Something else first, so that the defaults must overwrite it.
    for (int t = 0; t < 2; ++t) {
        // setValue and getValue address the timbre selected here, so the same ids must be visited
        // once per timbre.
        z().currentTimbre = t;
        // A listed zero is set to 1 and any other default to 0. A default of 0.5 thus starts from
        // 0, and a parameter that newInstrument forgot would show up below.
        for (const ModuleDefaults& m : kModules)
            for (const Expected& e : parseParams(m.params)) z().setValue(e.id, e.value == 0 ? 1.0f : 0.0f);
    }
    // newInstrument runs with the first timbre selected, yet the loop below expects the defaults
    // in both. That is the difference from initPreset, which is tested further down.
    z().currentTimbre = 0;
    z().newInstrument();
    for (int t = 0; t < 2; ++t) {
        z().currentTimbre = t;
        for (const ModuleDefaults& m : kModules) {
            for (const Expected& e : parseParams(m.params))
                EXPECT_FLOAT_EQ(z().getValue(e.id), e.value)
                    << "timbre " << t << " " << m.module << " id " << e.id;
            for (const Expected& e : parseSlots(m.slots))
                EXPECT_FLOAT_EQ(z().getValue(e.id), e.value)
                    << "timbre " << t << " " << m.module << " id " << e.id;
        }
    }
    // The loop ended with timbre 1 selected, and reading values must not have changed that
    // selection.
    EXPECT_EQ(z().currentTimbre, 1);
}

// Looks at the fields of the part records directly, so currentTimbre need not be switched. It
// shows that newInstrument also brings the derived fields up to date, and not just the values that
// getValue returns.
TEST_F(DefaultPatchTest, TheCookedRecordFollowsTheDefaults) {
    z().newInstrument();
    for (int part = 0; part < 2; ++part) {
        const sPart& p = z().p[part];
        EXPECT_EQ(p.cPROG_VOICES, 2) << part; // polyphonic
        EXPECT_EQ(p.cMONOPHONIC, 1) << part;  // one slot per key
        EXPECT_FLOAT_EQ(p.cADSR1_SUS, 0.8f) << part;
        EXPECT_FLOAT_EQ(p.cADSR2_SUS, 0.0f) << part;
    }
}

TEST_F(DefaultPatchTest, MultiSegmentEnvelopeShapes) {
    z().newInstrument();
    for (int part = 0; part < 2; ++part) {
        const sPart& p = z().p[part];
        // Adds the part number to failures in this scope, which is why the messages below carry
        // just the point index.
        SCOPED_TRACE(part);
        // Headers: fix, segments, sync, loop, end, loop slope.
        EXPECT_EQ(p.cENV_FIX, 0);
        EXPECT_EQ(p.cENV_SEGMENTS, 5);
        EXPECT_EQ(p.cENV_SYNC, 0);
        EXPECT_FLOAT_EQ(p.cENV_LOOP, 3);
        EXPECT_FLOAT_EQ(p.cENV_END, 3);
        EXPECT_FLOAT_EQ(p.cENV1_LSLOPE, 0);
        // The 35 points have the indices 0 to 34. The loop runs from point 1 to point 33, whose
        // times below are 0 and 2, so it spans sixteen steps of 0.125.
        EXPECT_EQ(p.cENV2_SEGMENTS, 35);
        EXPECT_EQ(p.cENV2_SYNC, 1);
        EXPECT_FLOAT_EQ(p.cENV2_LOOP, 1);
        EXPECT_FLOAT_EQ(p.cENV2_END, 33);
        EXPECT_FLOAT_EQ(p.cENV2_LSLOPE, -0.4246575f);
        EXPECT_EQ(p.cENV3_SEGMENTS, 9);
        EXPECT_EQ(p.cENV3_SYNC, 0);
        EXPECT_FLOAT_EQ(p.cENV3_LOOP, 1);
        EXPECT_FLOAT_EQ(p.cENV3_END, 7);
        EXPECT_FLOAT_EQ(p.cENV3_LSLOPE, -0.5890411f);
        EXPECT_EQ(p.cENV4_SEGMENTS, 34);
        EXPECT_EQ(p.cENV4_SYNC, 1);
        EXPECT_FLOAT_EQ(p.cENV4_LOOP, 1);
        EXPECT_FLOAT_EQ(p.cENV4_END, 32);
        EXPECT_FLOAT_EQ(p.cENV4_LSLOPE, 0);

        const std::vector<float> t1 = numbers("0 0.02240896 0.9142296 12.07922 15.20526");
        const std::vector<float> l1 = numbers("0 1 0.1232877 0 0");
        const std::vector<float> s1 = numbers("0 -0.3424658 -0.5636363 -0.5882351 -0.7297297");
        for (int k = 0; k < 5; ++k) {
            EXPECT_FLOAT_EQ(p.cENV_TIME[k], t1[k]) << k;
            EXPECT_FLOAT_EQ(p.cENV1_LEVEL[k], l1[k]) << k;
            EXPECT_FLOAT_EQ(p.cENV1_SLOPE[k], s1[k]) << k;
        }

        // MEG 2: gates of an eighth.
        for (int k = 0; k <= 34; ++k) {
            // The integer division gives an even point and the odd one after it the same time:
            // points 2 and 3 both lie at 0.125, and point 34 at 2.125. With levels of 0 on even
            // and 1 on odd points, the level jumps up at that shared time.
            EXPECT_FLOAT_EQ(p.cENV2_TIME[k], 0.125f * static_cast<float>(k / 2)) << k;
            EXPECT_FLOAT_EQ(p.cENV2_LEVEL[k], k % 2 == 1 ? 1.0f : 0.0f) << k;
        }
        // Slopes are sampled at a few points here. Even points end a fall from 1 to 0 and have a
        // curve, while point 3, a jump up, has slope 0.
        EXPECT_FLOAT_EQ(p.cENV2_SLOPE[1], -0.6438357f);
        EXPECT_FLOAT_EQ(p.cENV2_SLOPE[2], -0.5068493f);
        EXPECT_FLOAT_EQ(p.cENV2_SLOPE[18], -0.509452f);
        EXPECT_FLOAT_EQ(p.cENV2_SLOPE[34], -0.5068493f);
        EXPECT_FLOAT_EQ(p.cENV2_SLOPE[3], 0.0f);

        const std::vector<float> t3 =
            numbers("0 0.01652586 0.0853836 0.1074181 0.1569957 0.195556 0.2396249 0.2714161 0.845526");
        const std::vector<float> s3 =
            numbers("0 -0.4246576 -0.4794521 -0.5616438 -0.369863 0.3424658 -0.3972602 -0.617647 -0.7297297");
        for (int k = 0; k < 9; ++k) {
            EXPECT_FLOAT_EQ(p.cENV3_TIME[k], t3[k]) << k;
            EXPECT_FLOAT_EQ(p.cENV3_LEVEL[k], k % 2 == 1 ? 1.0f : 0.0f) << k;
            EXPECT_FLOAT_EQ(p.cENV3_SLOPE[k], s3[k]) << k;
        }

        // MEG 4: a pause, then gates of an eighth, then a 2 s tail.
        for (int k = 0; k <= 5; ++k) EXPECT_FLOAT_EQ(p.cENV4_TIME[k], 0.0f) << k;
        // The integer division pairs the points again, but shifted by four: 6 and 7 lie at 0.125,
        // and 30 and 31 at 1.625.
        for (int k = 6; k <= 31; ++k)
            EXPECT_FLOAT_EQ(p.cENV4_TIME[k], 0.125f * static_cast<float>((k - 4) / 2)) << k;
        EXPECT_FLOAT_EQ(p.cENV4_TIME[32], 2.0f);
        EXPECT_FLOAT_EQ(p.cENV4_TIME[33], 2.0f);
        // Odd points are the tops of the gates. Point 19 is slightly below full level, so this
        // envelope cannot be checked with the plain odd and even rule used for MEG 2 and MEG 3.
        EXPECT_FLOAT_EQ(p.cENV4_LEVEL[19], 0.9726027f);
        EXPECT_FLOAT_EQ(p.cENV4_LEVEL[21], 1.0f);
        EXPECT_FLOAT_EQ(p.cENV4_LEVEL[20], 0.0f);
        const std::vector<float> s4 =
            numbers("-0.3424658 -0.3972602 -0.5068493 -0.2676056 -0.3972602 -0.2876712 "
                    "-0.3150685 -0.6164384 -0.1232877 -0.5211267 -0.5890411 -0.3972602 "
                    "-0.5068493 -0.3424658 -0.369863");
        // The list holds the slopes of the even points 2 to 30, so i = 14 reads point 30. Points
        // 32 and 33 follow separately.
        for (int i = 0; i < 15; ++i) EXPECT_FLOAT_EQ(p.cENV4_SLOPE[2 + 2 * i], s4[i]) << i;
        EXPECT_FLOAT_EQ(p.cENV4_SLOPE[32], 0.3150685f);
        EXPECT_FLOAT_EQ(p.cENV4_SLOPE[33], -0.7894737f);

        // Every level a default envelope holds lies in 0..1, also past the last segment.
        for (int k = 0; k < zoma::kNumEnvelopePoints; ++k)
            for (float level : {p.cENV1_LEVEL[k], p.cENV2_LEVEL[k], p.cENV3_LEVEL[k], p.cENV4_LEVEL[k]}) {
                EXPECT_GE(level, 0.0f) << k;
                EXPECT_LE(level, 1.0f) << k;
            }
    }
}

TEST_F(DefaultPatchTest, SpectraAreTheFilterPresetsAndPartialsAreFlat) {
    const std::vector<float> a =
        numbers("127 127 127 127 127 127 127 127 127 126 126 126 125 125 124 124 123 123 122 121 120 118 114 "
                "108 106 102 94 89 "
                "81 67 31 33 34 40 46 50 73 33 79 83 34 92 94 75 57 51 44 46 42 44 57 44 90 92 97 65 93 92 "
                "64 55 54 52 56 42 "
                "40 38 60 39 55 53 91 98 91 96 94 68 75 59 75 70 74 55 55 73 51 52 35 71 53 46 54 62 55 75 "
                "77 54 77 75 70 48 "
                "63 62 57 37 42 39 34 32 42 26 25 29 21 50 51 51 51 51 44 44 28 26 25 25 21 18 17 16");
    // The second spectrum is put together in index order: 10 values here, 19 at full level for 10
    // to 28, 67 from middle for 29 to 95, and 32 alternating ones for 96 to 127. Changing the
    // length of one piece shifts those after it.
    std::vector<float> b = numbers("0 33 61 75 89 101 107 113 120 125");
    b.insert(b.end(), 19, 127.0f);
    const std::vector<float> middle = numbers("125 122 120 117 111 103 92 0 92 110 115 119 122 124 125 127 "
                                              "127 127 127 127 127 122 118 108 92 0 108 117 123 "
                                              "125 127 127 122 110 0 111 121 126 127 126 123 119 109 0 118 "
                                              "125 127 125 114 0 0 118 127 118 0 123 127 123 0 "
                                              "123 127 123 0 125 127 125 0");
    b.insert(b.end(), middle.begin(), middle.end());
    for (int i = 0; i < 32; ++i) b.push_back(i % 2 == 0 ? 127.0f : 0.0f);
    // These must stop the test on failure, because the loop below reads 128 entries from both
    // lists and would run past the end of a shorter one.
    ASSERT_EQ(a.size(), 128u);
    ASSERT_EQ(b.size(), 128u);

    z().newInstrument();
    for (int part = 0; part < 2; ++part) {
        const sPart& p = z().p[part];
        for (int i = 0; i < 128; ++i) {
            // The lists are written in steps of 0 to 127 and the record holds 0 to 1, so 127 is
            // expected as 1 and 0 as 0.
            EXPECT_FLOAT_EQ(p.cAFSPARAM_A[i], a[i] / 127.0f) << part << " " << i;
            EXPECT_FLOAT_EQ(p.cAFSPARAM_B[i], b[i] / 127.0f) << part << " " << i;
        }
        for (int i = 0; i < zoma::kNumCustomWaveValues; ++i) {
            EXPECT_FLOAT_EQ(p.cOSC808_CUSTOM_A[i], 0.88f);
            EXPECT_FLOAT_EQ(p.cOSC808_CUSTOM_B[i], 0.88f);
        }
    }
}

TEST_F(DefaultPatchTest, InitPresetWorksOnTheEditedPartOnly) {
    z().newInstrument();
    z().currentTimbre = 1;
    z().setValue(kVoiceMode, 1.0f);
    // Written straight into the record, past setValue, so that the test also covers envelope data.
    z().p[1].cENV2_SEGMENTS = 3;
    z().currentTimbre = 0;
    // Both timbres now differ from the defaults, so the checks can tell a reset part from one left
    // alone.
    z().setValue(kAdsr1Attack, 0.9f);
    z().initPreset();
    EXPECT_FLOAT_EQ(z().getValue(kAdsr1Attack), 0.1f);
    z().currentTimbre = 1;
    EXPECT_FLOAT_EQ(z().getValue(kVoiceMode), 1.0f);
    EXPECT_EQ(z().p[1].cENV2_SEGMENTS, 3);
    // The same call with timbre 1 selected now resets what it left alone before: the voice mode
    // goes from 1 back to 2 and the segment count from 3 to 35.
    z().initPreset();
    EXPECT_FLOAT_EQ(z().getValue(kVoiceMode), 2.0f);
    EXPECT_EQ(z().p[1].cENV2_SEGMENTS, 35);
}

TEST_F(DefaultPatchTest, ANewInstrumentRestoresTheArpeggiators) {
    for (int part = 0; part < 2; ++part) {
        // Changes one plain member and one value held behind setValue, in both arpeggiators, so
        // that the reset is seen to reach both kinds of state.
        z().m_Arpeggiator[part].iLength = 3;
        z().m_Arpeggiator[part].setValue(0x34001, 1.0f);
    }
    z().newInstrument();
    for (int part = 0; part < 2; ++part) {
        EXPECT_EQ(z().m_Arpeggiator[part].iLength, 8);
        EXPECT_FLOAT_EQ(z().m_Arpeggiator[part].getValue(0x34001), 0.0f);
    }
}

// A new instrument is the same whatever sound was there before: every stored parameter of the
// voice engine reads as in an engine that never held another sound.
TEST_F(DefaultPatchTest, ANewInstrumentKeepsNothingOfThePreviousSound) {
    // The reference engine goes through newInstrument too, so the comparison is between two new
    // instruments and depends on no list of expected numbers.
    auto fresh = std::make_unique<CEngine>();
    fresh->m_ZOMA.newInstrument();
    // Every stored parameter of both timbres moved away from what it holds now.
    for (int t = 0; t < 2; ++t) {
        z().currentTimbre = t;
        for (const ParamRow& row : voiceEngineTable()) {
            // The comparison below skips the same rows. The two conditions must stay alike, or
            // parameters would be compared that were never moved.
            if ((row.flags & kNotStored) != 0 || row.id == kFmParams) continue;
            // A row describes count consecutive ids starting at row.id, with one range for the
            // whole run.
            for (int id = row.id; id < row.id + row.count; ++id) {
                const float now = z().getValue(id);
                // Goes to the top of the range, or to the bottom if the value is already at the
                // top. With a range of 0 to 1, 0.5 becomes 1 and 1 becomes 0, so the value asked
                // for differs from the present one whenever lo and hi differ.
                z().setValue(id, now == row.hi ? row.lo : row.hi);
            }
        }
    }
    z().currentTimbre = 0;
    z().newInstrument();
    for (int t = 0; t < 2; ++t) {
        z().currentTimbre = t;
        // The two engines keep separate selections and must be switched together, or different
        // timbres would be compared.
        fresh->m_ZOMA.currentTimbre = t;
        for (const ParamRow& row : voiceEngineTable()) {
            if ((row.flags & kNotStored) != 0 || row.id == kFmParams) continue;
            for (int id = row.id; id < row.id + row.count; ++id)
                EXPECT_EQ(z().getValue(id), fresh->m_ZOMA.getValue(id))
                    << "timbre " << t << " " << row.name << " id " << id;
        }
    }
}
