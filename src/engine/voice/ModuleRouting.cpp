// Module routing: which modules of a part anyone listens to. The walk starts at the amplifier
// and follows the input selectors of every module it reaches; a module that is never reached
// keeps its bit in cMUTEMODUL and is not computed by the block render.

#include <cmath>

#include "engine/CEngineZOMA.h"
#include "core/RelaxedAccess.h"
#include "engine/voice/VoiceKernels.h"
#include "platform/Log.h"

namespace {

constexpr unsigned kMaxDepth = 10; // cuts cyclic routings
constexpr unsigned kAmpModule = 16;

// The input selector parameters of each module, in table order (0 ends a list).
constexpr int kModuleInputs[23][4] = {
    {},                   // 0 OSC1
    {238},                // 1 OSC2
    {239},                // 2 OSC3
    {240, 241},           // 3 ring modulator
    {},                   // 4 noise
    {242, 243, 244},      // 5 mixer inputs 1-3
    {245, 246},           // 6 mixer inputs 4-5
    {248},                // 7 shaper
    {253, 254},           // 8 waveguide
    {250},                // 9 filter 1
    {},                   // 10
    {},                   // 11 sub oscillator
    {257},                // 12 filter 2
    {256},                // 13 formant filter
    {},                   // 14 spectral oscillator
    {237},                // 15 terrain filter
    {255, 339, 384, 385}, // 16 amplifier
    {2430, 2450},         // 17 wavetable oscillators
    {},                   // 18 GLYPHO
    {},                   // 19 FM
    {2475},               // 20 TOLLA
    {4323, 4324},         // 21 MISTRA
    {},                   // 22 audio input
};

// A selector read from the raw table as a whole number; anything that is not a number is 0.
int selectorOf(float raw) {
    if (!(std::fabs(raw) < 1e6f)) return 0;
    return static_cast<int>(raw);
}

// The walk from one module: clears in word the bit of every module it listens to and walks on.
void walk(const CEngineZOMA& e, unsigned part, unsigned module, unsigned depth, uint32_t& word) {
    if (depth > kMaxDepth || part >= static_cast<unsigned>(CEngineZOMA::kParts) || module >= 23) return;
    for (int id : kModuleInputs[module]) {
        if (id == 0) break;
        const int selector = selectorOf(zoma::loadRelaxed(e.iparam[part][id & 0x3fff]));
        auto open = [&word](uint32_t bits) { word &= ~bits; };
        auto next = [&](unsigned to) { walk(e, part, to, depth + 1, word); };
        switch (selector) {
        case 1:
        case 42:
        case 43:
            open(1u << 0);
            next(0);
            break;
        case 2:
        case 44:
        case 45:
            open(1u << 1);
            next(1);
            break;
        case 3:
        case 46:
        case 47:
            open(1u << 2);
            next(2);
            break;
        case 4:
        case 5:
            open(1u << 4);
            next(4);
            break;
        case 6:
            open(1u << 3);
            next(3);
            break;
        case 7:
        case 14:
        case 15:
        case 17:
        case 19:
            open((1u << 5) | (1u << 6));
            next(5);
            next(6);
            break;
        case 8:
            open(1u << 7);
            next(7);
            break;
        case 9:
            open(1u << 9);
            next(9);
            break;
        case 10:
            open(1u << 8);
            next(8);
            break;
        case 11:
            open(1u << 11);
            next(11);
            break;
        case 12:
            open(1u << 13);
            next(13);
            break;
        case 13:
            open(1u << 12);
            next(12);
            break;
        case 16:
        case 20:
        case 21:
            open(1u << 14);
            next(14);
            break;
        case 18:
            open(1u << 15);
            next(15);
            break;
        case 24:
            open(1u << 16);
            next(17);
            break;
        case 25:
            open(1u << 17);
            next(17);
            break;
        case 26:
        case 27:
            open(1u << 18);
            next(18);
            break;
        case 28:
            open(1u << 20);
            next(19);
            break;
        case 50:
            open((1u << 9) | (1u << 12));
            next(9);
            next(12);
            break;
        case 51:
        case 52:
            open(1u << 21);
            next(20);
            break;
        case 53:
        case 54:
            open(1u << 22);
            next(21);
            break;
        case 55:
        case 56:
            open(1u << 23);
            next(22);
            break;
        default:
            break;
        }
    }
}

} // namespace

// Main thread (and whichever thread writes a routing parameter: the word is built locally and
// stored once).
void CEngineZOMA::_ProcessModules() {
    const int part = currentTimbre + rrprog;
    if (part < 0 || part >= kParts) return;
    const sPart& pt = p[part];
    uint32_t word = ~0u;
    walk(*this, static_cast<unsigned>(part), kAmpModule, 0, word);

    using namespace zoma::voice;
    if ((word & kBitTR808) == 0) word &= ~kBitOSC1; // the sub oscillator divides OSC1
    // A synced oscillator needs OSC1.
    if ((word & kBitOSC2) == 0 && zoma::loadRelaxed(pt.cOSC2_SYNC) != 0) word &= ~kBitOSC1;
    if ((word & kBitOSC3) == 0 && zoma::loadRelaxed(pt.cOSC3_SYNC) != 0) word &= ~kBitOSC1;
    if ((word & kBitWT1) == 0 && zoma::loadRelaxed(pt.cWT1_SYNC) != 0) word &= ~kBitOSC1;
    if ((word & kBitWT2) == 0 && zoma::loadRelaxed(pt.cWT2_SYNC) != 0) word &= ~kBitOSC1;
    // LFO wave 6 reads the pink noise.
    for (const int32_t* wave : {&pt.cLFO1_WAVE, &pt.cLFO2_WAVE, &pt.cLFO3_WAVE, &pt.cLFO4_WAVE})
        if (zoma::loadRelaxed(*wave) == 6) word &= ~kBitPink;
    const int timbre = currentTimbre & 1;
    if (m_pAMP_OVERDRIVE[timbre].m_fSetting > 0.7f) word &= ~kBitOverdrive;
    // One store: the render never sees a half-built word.
    zoma::storeRelaxed(p[part].cMUTEMODUL, static_cast<int32_t>(word));
}

// Main thread (and whichever thread writes a routing parameter).
void CEngineZOMA::_ProcessModule(unsigned part, unsigned module, unsigned depth) {
    walk(*this, part, module, depth, m_iRoutingWord);
}

// Any thread. adsr is the envelope's modulation-source number (5..8 for ADSR 1..4).
bool CEngineZOMA::_isActiveADSR(int part, int adsr) {
    if (part < 0 || part >= kParts) return false;
    // A matrix slot that reads the envelope with an amount off centre, into a destination whose
    // module is computed.
    const uint32_t off = static_cast<uint32_t>(zoma::loadRelaxed(p[part].cMUTEMODUL));
    for (int k = 0; k < zoma::kNumMatrixSlots; ++k) {
        if (selectorOf(zoma::loadRelaxed(iparam[part][2700 + k])) != adsr) continue;
        if (zoma::loadRelaxed(iparam[part][2500 + k]) == 0.5f) continue;
        const int column = selectorOf(zoma::loadRelaxed(iparam[part][2900 + k]));
        if (column < 0 || (CModMatrix::MXModuleBits(static_cast<unsigned>(column)) & off) == 0) return true;
    }
    const glypho::Patch& g = glypho_patch[part];
    for (const int32_t* source :
         {&g.engine_msource, &g.timbre_msource, &g.fm_msource, &g.morph_msource, &g.harmonics_msource,
          &g.trigger_msource, &g.level_msource, &g.cvinp_msource})
        if (zoma::loadRelaxed(*source) == adsr) return true;
    return false;
}

// Main thread.
void CEngineZOMA::CheckModules() {
    const int part = currentTimbre + rrprog;
    if (part < 0 || part >= kParts) return;
    struct Input {
        int id;
        const char* name;
    };
    static constexpr Input kInputs[25] = {
        {237, "kTERRAIN_INP"},
        {238, "kOSC2_FM_INP"},
        {239, "kOSC3_FM_INP"},
        {240, "kRM_1_INP"},
        {241, "kRM_2_INP"},
        {250, "kFLT_INP"},
        {255, "kAMP_INP"},
        {248, "kWS1_INP"},
        {249, "kVCA_INP2"},
        {253, "kWG_1_INP"},
        {254, "kWG_2_INP"},
        {242, "kMIX_1_INP"},
        {243, "kMIX_2_INP"},
        {244, "kMIX_3_INP"},
        {245, "kMIX_4_INP"},
        {246, "kMIX_5_INP"},
        {247, "kVCA_INP1"},
        {257, "kFLT2_INP"},
        {256, "kFF_INP"},
        {339, "kCROSS_INP"},
        {384, "kAMP_L_INP"},
        {385, "kAMP_R_INP"},
        {2430, "kWT1_FM_INP"},
        {2450, "kWT2_FM_INP"},
        {2475, "kMX_TOLLA_INPUT_SOURCE"},
    };
    for (const Input& input : kInputs) {
        const int selector = selectorOf(zoma::loadRelaxed(iparam[part][input.id & 0x3fff]));
        const char* source = nullptr;
        switch (selector) {
        case 1:
        case 42:
        case 43:
        case 44:
        case 45:
        case 46:
        case 47:
            source = "OSC1";
            break;
        case 2:
            source = "OSC2";
            break;
        case 3:
            source = "OSC3";
            break;
        case 4:
        case 5:
            source = "NOISE";
            break;
        case 6:
            source = "RM";
            break;
        case 7:
        case 14:
        case 15:
        case 17:
            source = "MIXER";
            break;
        case 8:
            source = "SHAPER";
            break;
        case 9:
            source = "FILTER";
            break;
        case 10:
            source = "WG";
            break;
        case 11:
            source = "SUBOSC";
            break;
        case 12:
            source = "FORMANT";
            break;
        case 13:
            source = "FILTER2";
            break;
        case 16:
        case 20:
        case 21:
            source = "SPECTRUM";
            break;
        case 18:
            source = "***TERRAIN";
            break;
        default:
            break;
        }
        if (source != nullptr) zoma::zlog("%s -> %s", source, input.name);
    }
}
