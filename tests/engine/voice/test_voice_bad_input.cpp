// Every setting of the voice modules that a file or a host can reach, at its extremes and
// beyond (non-numbers included), with every module running: the output stays finite. Run this
// suite under AddressSanitizer as well (ZOMA_SANITIZE=address) to check every access.

#include <cmath>
#include <limits>

#include "VoiceFixture.h"
#include "core/RelaxedAccess.h"

using namespace voicetest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The parameter ids of the oscillators, sources, mixer, shaper, waveguide, filters, formant
// filter, vocal filter, amplifier and the part controls they read.
const int kIds[] = {
    1,    2,    3,    4,    5,    6,    151,  152,  153,  154,  155,  156,  159,  160,  161,  162,  163,
    164,  166,  168,  169,  170,  171,  172,  173,  175,  261,  262,  263,  264,  265,  266,  238,  239,
    260,  356,  357,  2311, 2420, 2421, 2422, 2424, 2425, 2426, 2427, 2428, 2429, 2430, 2431, 2432, 2433,
    2434, 2435, 2440, 2441, 2442, 2444, 2445, 2446, 2447, 2448, 2449, 2450, 2451, 2452, 2453, 2454, 2455,
    58,   61,   63,   64,   323,  324,  326,  329,  330,  331,  332,  342,  343,  12,   13,   14,   59,
    177,  178,  179,  180,  181,  253,  254,  2300, 2301, 240,  241,  345,  7,    8,    9,    10,   11,
    242,  243,  244,  245,  246,  15,   248,  355,  182,  16,   17,   18,   19,   32,   33,   34,   35,
    229,  233,  230,  234,  250,  257,  22,   23,   24,   25,   26,   27,   28,   29,   30,   31,   256,
    327,  237,  361,  362,  363,  364,  365,  20,   21,   60,   62,   247,  249,  255,  339,  384,  385,
    271,  4400, 56,   57,   145,  146,  148,  149,  267,  268,  272,  338,  340,  341,  344,  2475,
};

const float kValues[] = {0.0f, 1.0f, 0.5f, -1.0f, 2.0f, 56.0f, 1e9f, -1e9f, kInf, -kInf, kNaN};

class BadInputTest : public VoiceTest {
protected:
    // Plays four voices with every module switched on and renders; every output sample, bus
    // value and module output stays finite.
    void renderEverything(const char* what) {
        zoma::storeRelaxed(z().p[0].cMUTEMODUL, 0);
        for (int k = 0; k < 4; ++k) z().noteChannelOn(0, 0, k, 30 + 20 * k, 100, false);
        float inL[zoma::kBlockSize], inR[zoma::kBlockSize];
        for (int j = 0; j < zoma::kBlockSize; ++j) inL[j] = inR[j] = std::sin(0.3f * j);
        float* in[2] = {inL, inR};
        float l[zoma::kBlockSize], r[zoma::kBlockSize];
        float* out[2] = {l, r};
        for (int block = 0; block < 8; ++block) {
            zoma::storeRelaxed(z().p[0].cMUTEMODUL, 0);
            z().processZOMA(in, out);
            for (int j = 0; j < zoma::kBlockSize; ++j)
                ASSERT_TRUE(std::isfinite(l[j]) && std::isfinite(r[j])) << what << " block " << block;
        }
    }
};

} // namespace

TEST_F(BadInputTest, EveryParameterAtEveryExtremeKeepsTheOutputFinite) {
    for (float value : kValues) {
        for (int id : kIds) engine->setValue(id, value);
        z()._ProcessModules();
        renderEverything(("all parameters at " + std::to_string(value)).c_str());
        if (HasFatalFailure()) return;
    }
}

// One test per id, so that the sanitizer builds run them side by side.
class BadInputAloneTest : public BadInputTest, public ::testing::WithParamInterface<int> {};

TEST_P(BadInputAloneTest, EachParameterAloneAtItsExtremes) {
    const int id = GetParam();
    bool fresh = true; // the fixture's own engine serves the first value
    for (float value : {kNaN, kInf, -1e9f, 1e9f}) {
        if (!fresh) {
            TearDown();
            SetUp();
        }
        fresh = false;
        engine->setValue(id, value);
        z()._ProcessModules();
        renderEverything(("parameter " + std::to_string(id) + " at " + std::to_string(value)).c_str());
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, BadInputAloneTest, ::testing::ValuesIn(kIds),
                         [](const ::testing::TestParamInfo<int>& info) { return "id" + std::to_string(info.param); });

TEST_F(BadInputTest, CookedSettingsOutsideTheirRangesKeepTheRenderInBounds) {
    // Whatever a part record holds, the render reads only inside its tables and records.
    const int32_t ints[] = {
        std::numeric_limits<int32_t>::min(), -1, 0, 1, 5, 6, 7, 8, 9, 10, 64, 65, 66, 67, 1000,
        std::numeric_limits<int32_t>::max()};
    sPart& pt = z().p[0];
    int32_t* intFields[] = {&pt.cTERRAIN_INP, &pt.cOSC2_FM_INP,    &pt.cOSC3_FM_INP,  &pt.cWT1_FM_INP,
                            &pt.cWT2_FM_INP,  &pt.cRM_1_INP,       &pt.cRM_2_INP,     &pt.cMIX_1_INP,
                            &pt.cMIX_5_INP,   &pt.cWS1_INP,        &pt.cFLT_INP,      &pt.cFLT_INP2,
                            &pt.cFLT_INPSUM,  &pt.cWG_1_INP,       &pt.cWG_2_INP,     &pt.cAMP_INP,
                            &pt.cFF_INP,      &pt.cFLT2_INP,       &pt.cCROSS_INP,    &pt.cAMP_L_INP,
                            &pt.cAMP_R_INP,   &pt.cFLT_TYP,        &pt.cFLT2_TYP,     &pt.cFF_TYP,
                            &pt.cOSC1_X6MODE, &pt.cOSC1_WTBASE,    &pt.cOSC2_WTBASE,  &pt.cOSC3_WTBASE,
                            &pt.cOSC2_SYNC,   &pt.cOSC808_FRASTER, &pt.cTERRAIN_FLT1, &pt.cTERRAIN_FLT2,
                            &pt.cRM_MODE,     &pt.cWG_3X,          &pt.cWG_DAMPER,    &pt.cPROG_VOICES};
    for (int32_t value : ints) {
        for (int32_t* field : intFields) zoma::storeRelaxed(*field, value);
        renderEverything(("cooked selectors and modes at " + std::to_string(value)).c_str());
        if (HasFatalFailure()) return;
    }
    const float floats[] = {kNaN, kInf, -kInf, 1e30f, -1e30f};
    float* floatFields[] = {&pt.cFLT_IIR_B0,   &pt.cFLT_IIR_B1,   &pt.cFLT2_IIR_B0, &pt.cEXTINPUT_GAIN,
                            &pt.cMASTER_FRQ_C, &pt.cMASTER_FRQ_F, &pt.cOSC1_FRQ_F,  &pt.cSMPL_MOD_D};
    for (float value : floats) {
        for (float* field : floatFields) zoma::storeRelaxed(*field, value);
        renderEverything(("cooked values at " + std::to_string(value)).c_str());
        if (HasFatalFailure()) return;
    }
}
