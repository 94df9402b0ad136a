// The voice engine's block render: the control tick, every sounding voice slot through its
// modules into its part's bus, the part stages, the output sum and the scope and spectrum taps.
//
// The voices of one part share their routing and settings, so they are rendered together in
// groups of kLanes: for each sample every enabled module runs for every voice of the group before
// the next module. Each voice still sees its modules in the fixed order, sample by sample
// (feedback through a later module reads the previous sample, as in a voice-by-voice render),
// while the long feedback chains of different voices (filter, limiter) overlap on the CPU. A part
// whose modules the lane render covers (VoiceLanes.h) runs it, with one vector entry per voice;
// any other part runs the one-voice kernels of VoiceKernels.h over the group. Where the lane
// render's routing is feed-forward (the common case), renderLaneBlock takes up to kBlockLanes
// voices at once and runs each module over the whole block instead (VoiceLaneBlock.cpp).
//
// Before a part's voices run, each sound model whose module is on renders their block through
// its bank (models/SoundModel.h); the voices' per-sample copies then read the models' rows.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RelaxedAccess.h"
#include "core/dsp/CTLShapes.h"
#include "engine/voice/VoiceKernels.h"
#include "engine/voice/VoiceLanes.h"
#include "engine/voice/VoiceScope.h"

namespace zoma::voice {

namespace {

int32_t slotIndex(int32_t cooked) {
    return static_cast<uint32_t>(cooked) < static_cast<uint32_t>(kNumVoiceOutputs) ? cooked
                                                                                   : int32_t(cZERO_OUT);
}

} // namespace

void makePartBlock(CEngineZOMA& engine, int part, PartBlock& pb) {
    const sPart& pt = engine.p[part];
    auto sel = [](const int32_t& field) { return slotIndex(loadRelaxed(field)); };
    pb.part = part;
    pb.flags = static_cast<uint32_t>(loadRelaxed(pt.cMUTEMODUL));
    pb.terrainIn = sel(pt.cTERRAIN_INP);
    pb.osc2Fm = sel(pt.cOSC2_FM_INP);
    pb.osc3Fm = sel(pt.cOSC3_FM_INP);
    pb.wt1Fm = sel(pt.cWT1_FM_INP);
    pb.wt2Fm = sel(pt.cWT2_FM_INP);
    pb.rm1 = sel(pt.cRM_1_INP);
    pb.rm2 = sel(pt.cRM_2_INP);
    pb.mix[0] = sel(pt.cMIX_1_INP);
    pb.mix[1] = sel(pt.cMIX_2_INP);
    pb.mix[2] = sel(pt.cMIX_3_INP);
    pb.mix[3] = sel(pt.cMIX_4_INP);
    pb.mix[4] = sel(pt.cMIX_5_INP);
    pb.ws1 = sel(pt.cWS1_INP);
    pb.flt = sel(pt.cFLT_INP);
    pb.fltInp2 = sel(pt.cFLT_INP2);
    pb.fltInpSum = sel(pt.cFLT_INPSUM);
    pb.wg1 = sel(pt.cWG_1_INP);
    pb.wg2 = sel(pt.cWG_2_INP);
    pb.amp = sel(pt.cAMP_INP);
    pb.ff = sel(pt.cFF_INP);
    pb.flt2 = sel(pt.cFLT2_INP);
    pb.flt2Inp2 = sel(pt.cFLT2_INP2);
    pb.flt2InpSum = sel(pt.cFLT2_INPSUM);
    pb.cross = sel(pt.cCROSS_INP);
    pb.ampL = sel(pt.cAMP_L_INP);
    pb.ampR = sel(pt.cAMP_R_INP);

    pb.osc1X6 = loadRelaxed(pt.cOSC1_X6MODE);
    pb.osc1Pm = loadRelaxed(pt.cOSC1_PMTYPS);
    pb.osc2Pm = loadRelaxed(pt.cOSC2_PMTYPS);
    pb.osc3Pm = loadRelaxed(pt.cOSC3_PMTYPS);
    pb.wt1Pm = loadRelaxed(pt.cWT1_PMTYPS);
    pb.wt2Pm = loadRelaxed(pt.cWT2_PMTYPS);
    pb.osc2Sync = loadRelaxed(pt.cOSC2_SYNC);
    pb.osc3Sync = loadRelaxed(pt.cOSC3_SYNC);
    pb.wt1Sync = loadRelaxed(pt.cWT1_SYNC);
    pb.wt2Sync = loadRelaxed(pt.cWT2_SYNC);
    pb.rmMode = loadRelaxed(pt.cRM_MODE);
    pb.wgDamper = loadRelaxed(pt.cWG_DAMPER);
    pb.wg3x = loadRelaxed(pt.cWG_3X);
    pb.fltType = loadRelaxed(pt.cFLT_TYP);
    pb.flt2Type = loadRelaxed(pt.cFLT2_TYP);
    pb.ffType = loadRelaxed(pt.cFF_TYP);
    pb.fltB0 = loadRelaxed(pt.cFLT_IIR_B0);
    pb.fltB1 = loadRelaxed(pt.cFLT_IIR_B1);
    pb.flt2B0 = loadRelaxed(pt.cFLT2_IIR_B0);
    pb.flt2B1 = loadRelaxed(pt.cFLT2_IIR_B1);
    pb.singlePartial = loadRelaxed(pt.cOSC808_FRASTER) == 8;
    pb.inputGain = 2.0f * loadRelaxed(pt.cEXTINPUT_GAIN);

    // The inputs of the modules that run, and which of them are mixer inputs (0..4) or not (-1).
    struct Reader {
        int32_t slot;
        int mixerInput;
    };
    Reader readers[32];
    int count = 0;
    auto listen = [&](uint32_t bit, int32_t slot, int mixerInput = -1) {
        if ((pb.flags & bit) == 0) readers[count++] = Reader{slot, mixerInput};
    };
    listen(kBitTerrain, pb.terrainIn);
    listen(kBitOSC2, pb.osc2Fm);
    listen(kBitOSC3, pb.osc3Fm);
    listen(kBitWT1, pb.wt1Fm);
    listen(kBitWT2, pb.wt2Fm);
    listen(kBitRM, pb.rm1);
    listen(kBitRM, pb.rm2);
    for (int k = 0; k < 3; ++k) listen(kBitMix13, pb.mix[k], k);
    for (int k = 3; k < 5; ++k) listen(kBitMix45, pb.mix[k], k);
    listen(kBitShaper, pb.ws1);
    listen(kBitWG, pb.wg1);
    listen(kBitWG, pb.wg2);
    listen(kBitFLT1, pb.flt);
    listen(kBitFLT1, pb.fltInp2);
    listen(kBitFLT1, pb.fltInpSum);
    listen(kBitFLT2, pb.flt2);
    listen(kBitFLT2, pb.flt2Inp2);
    listen(kBitFLT2, pb.flt2InpSum);
    listen(kBitFormant, pb.ff);
    listen(0, pb.amp);
    listen(0, pb.cross);
    listen(0, pb.ampL);
    listen(0, pb.ampR);
    listen(kBitTolla, slotIndex(static_cast<int32_t>(loadRelaxed(engine.tolla_patch[part].input_source))));

    auto listeners = [&](int32_t slot) {
        PartBlock::Listeners l;
        for (int k = 0; k < count; ++k) {
            if (readers[k].slot != slot) continue;
            if (readers[k].mixerInput < 0)
                l.other = true;
            else
                l.mixer = static_cast<uint8_t>(l.mixer | (1u << readers[k].mixerInput));
        }
        return l;
    };
    pb.osc2Listeners = listeners(cOSC2_OUT);
    pb.osc3Listeners = listeners(cOSC3_OUT);
    pb.subListeners = listeners(cTR808_OUT);
    pb.pinkListeners = listeners(cPINKNOISE_OUT);
    pb.rmListeners = listeners(cRM_OUT);
    pb.mixFilters = false;
    pb.envelopesRead = false;
    for (int k = 0; k < count; ++k) {
        const int32_t slot = readers[k].slot;
        pb.mixFilters |= slot == cMIX_OUT_LP || slot == cMIX_OUT_HP;
        pb.envelopesRead |= slot >= cMEG1_OUT && slot <= cLFO4_D;
    }

    pb.offCount = 0;
    for (const SwitchedOffOutput& off : kSwitchedOffOutputs)
        if ((pb.flags & off.bits) == off.bits) pb.offOutputs[pb.offCount++] = off.slot;
    for (int32_t& m : pb.offMask) m = 0;
    for (int k = 0; k < pb.offCount; ++k) pb.offMask[pb.offOutputs[k]] = -1;

    const CTLShapes& shapes = globalShapes();
    pb.filterLimiter = shapes.FilterLimiter;
    pb.outputLimiter = shapes.OutputLimiter;
    pb.shape = loadRelaxed(pt.cWS1_SHBASE_PTR);
    pb.tl = &TLParameter.tables();
    pb.wavetable1 = &engine.wavetable[part];
    pb.wavetable2 = &engine.wavetable[4 + part];
    pb.laneRowCount = laneRows(pb, pb.laneRowList);
}

namespace {

constexpr int kGroup = kLanes;
constexpr int kBlock = zoma::kBlockSize;

struct Lane {
    int slot;
    sVoiceII* v;
    sVoiceI* c;
    FilterPlan filter1, filter2;
    int32_t fm2, fm3, fmWt1, fmWt2; // the FM inputs of this block (fmInput)
    // The sound models' rows of the slot (set while the model's module is on).
    glypho::Voice::Rows* glypho;
    fm::Voice::Rows* fm;
    tolla::Voice::Rows* tolla;
    mistra::Voice::Rows* mistra;
    float tollaInputGain; // TOLLA's excitation scale: its input modulation source, or 1
};

// Whether anyone hears a module's output in this block: a running module other than the mixer
// reads it, or a mixer input reads it whose level is not negligible for the block in some voice.
bool heard(const PartBlock::Listeners& l, const Lane* lanes, int n) {
    if (l.other) return true;
    static constexpr float sVoiceII::*kLevel[5][2] = {{&sVoiceII::cMIX1_LEVEL_II, &sVoiceII::cMIX1_LEVEL_D},
                                                      {&sVoiceII::cMIX2_LEVEL_II, &sVoiceII::cMIX2_LEVEL_D},
                                                      {&sVoiceII::cMIX3_LEVEL_II, &sVoiceII::cMIX3_LEVEL_D},
                                                      {&sVoiceII::cMIX4_LEVEL_II, &sVoiceII::cMIX4_LEVEL_D},
                                                      {&sVoiceII::cMIX5_LEVEL_II, &sVoiceII::cMIX5_LEVEL_D}};
    for (int input = 0; input < 5; ++input) {
        if (((l.mixer >> input) & 1u) == 0) continue;
        for (int k = 0; k < n; ++k) {
            const sVoiceII& v = *lanes[k].v;
            if (!negligible(v.*kLevel[input][0], v.*kLevel[input][1], kSilentLevel)) return true;
        }
    }
    return false;
}

// Renders the voices of one part for one block.
class PartRenderer {
public:
    PartRenderer(CEngineZOMA& engine, float** in, const float* master)
        : e(engine), in_(in), master_(master) {}

    void render(const PartBlock& pb, const int* slots, int count) {
        const bool lanes = e.m_bVoiceLanes && lanesCover(pb);
        if (!lanes) {
            renderGroups(pb, slots, count, false);
            return;
        }
        const int width = laneBlockWidth();
        for (int first = 0; first < count; first += width) {
            const int n = std::min(width, count - first);
            // A group of one or two voices (a part's remainder too) takes the block render as
            // well: for one voice it costs what the per-sample render does, from two on less.
            if (renderLaneBlock(e, pb, slots + first, n, master_)) continue;
            renderGroups(pb, slots + first, n, true);
        }
    }

private:
    // The voices in groups of kGroup, sample by sample.
    void renderGroups(const PartBlock& pb, const int* slots, int count, bool lanes) {
        for (int first = 0; first < count; first += kGroup) {
            const int n = std::min(kGroup, count - first);
            // A lane group costs about the same however many of its lanes hold a voice: one or
            // two voices are cheaper one by one.
            if (lanes && n > 2)
                renderLanes(e, pb, slots + first, n, master_);
            else
                renderGroup(pb, slots + first, n);
        }
    }
    void renderGroup(const PartBlock& pb, const int* slots, int count);

    CEngineZOMA& e;
    float** in_;
    const float* master_;
};

void PartRenderer::renderGroup(const PartBlock& pb, const int* slots, int count) {
    // The sound models' inputs, read once per block.
    int32_t tollaInput = cZERO_OUT, tollaScale = 0, mistraInputL = cZERO_OUT, mistraInputR = cZERO_OUT;
    if ((pb.flags & kBitTolla) == 0) {
        const tolla::Patch& patch = e.tolla_patch[pb.part];
        tollaInput = slotIndex(static_cast<int32_t>(loadRelaxed(patch.input_source)));
        tollaScale = loadRelaxed(patch.input_msource);
    }
    if ((pb.flags & kBitMistra) == 0) {
        const mistra::Parameters& settings = e.mistra_parameter[pb.part];
        mistraInputL = slotIndex(static_cast<int32_t>(loadRelaxed(settings.input_l_source)));
        mistraInputR = slotIndex(static_cast<int32_t>(loadRelaxed(settings.input_r_source)));
    }
    Lane lanes[kGroup];
    int n = 0;
    int scope = -1; // lane the module scope follows
    for (int k = 0; k < count; ++k) {
        const int slot = slots[k];
        Lane& lane = lanes[n];
        lane.slot = slot;
        lane.v = &e.vii[slot];
        lane.c = &e.vi[slot];
        silenceSwitchedOff(*lane.v, pb);
        lane.fm2 = fmInput<Osc2Fields>(*lane.v, pb.osc2Fm);
        lane.fm3 = fmInput<Osc3Fields>(*lane.v, pb.osc3Fm);
        lane.fmWt1 = fmInput<Wt1Fields>(*lane.v, pb.wt1Fm);
        lane.fmWt2 = fmInput<Wt2Fields>(*lane.v, pb.wt2Fm);
        if ((pb.flags & kBitFLT1) == 0) planFilter<Flt1Fields>(*lane.v, *lane.c, pb, lane.filter1);
        if ((pb.flags & kBitFLT2) == 0) planFilter<Flt2Fields>(*lane.v, *lane.c, pb, lane.filter2);
        lane.glypho = &e.glyphoBank.rows(slot);
        lane.fm = &e.fmBank.rows(slot);
        lane.tolla = &e.tollaBank.rows(slot);
        lane.mistra = &e.mistraBank.rows(slot);
        lane.tollaInputGain = 1.0f;
        if ((pb.flags & kBitTolla) == 0 && tollaScale != 0)
            lane.tollaInputGain = e.getModSource(slot, tollaScale);
        if (slot == e.m_iLastVoice) scope = n;
        ++n;
    }
    ScopeWriter scopeWriter(e);
    const uint32_t flags = pb.flags;
    // Modules whose output nobody hears in this block are left out (their state waits).
    const bool osc2 = (flags & kBitOSC2) == 0 && heard(pb.osc2Listeners, lanes, n);
    const bool osc3 = (flags & kBitOSC3) == 0 && heard(pb.osc3Listeners, lanes, n);
    const bool sub = (flags & kBitTR808) == 0 && heard(pb.subListeners, lanes, n);
    const bool ringMod = (flags & kBitRM) == 0 && heard(pb.rmListeners, lanes, n);
    const bool pink = (flags & kBitPink) == 0 && heard(pb.pinkListeners, lanes, n);
    // Envelope and LFO outputs that no input reads only need their value at the block's end.
    const bool envelopeSamples = pb.envelopesRead;

    const bool input = (flags & kBitInput) == 0 && in_ != nullptr && !(pb.inputGain > 200.0f);
    const bool mixer = (flags & (kBitMix13 | kBitMix45)) != (kBitMix13 | kBitMix45);
    const bool shaper = (flags & kBitShaper) == 0 && pb.shape != nullptr;
    float* busL = e.faLROut[pb.part][0];
    float* busR = e.faLROut[pb.part][1];

    for (int j = 0; j < kBlock && n > 0; ++j) {
        if (scope >= 0) scopeWriter.timing();

        if (input) {
            const float l = pb.inputGain * in_[0][j];
            const float r = pb.inputGain * in_[1][j];
            for (int k = 0; k < n; ++k) {
                lanes[k].v->out[cINPUT_L_OUT] = l;
                lanes[k].v->out[cINPUT_R_OUT] = r;
            }
            if (scope >= 0) {
                scopeWriter.write(55, l);
                scopeWriter.write(56, r);
            }
        }
        if (envelopeSamples)
            for (int k = 0; k < n; ++k) envelopes(*lanes[k].v);
        if ((flags & kBitTerrain) == 0) {
            for (int k = 0; k < n; ++k) {
                sVoiceII& v = *lanes[k].v;
                v.out[cTERRAIN_OUT] = e.pTerrain[lanes[k].slot].tick(v.out[pb.terrainIn]);
            }
            if (scope >= 0) scopeWriter.write(18, lanes[scope].v->out[cTERRAIN_OUT]);
        }

        bool wrapped = false;
        if ((flags & kBitOSC1) == 0) {
            for (int k = 0; k < n; ++k) {
                const bool w = osc1(*lanes[k].v, pb);
                if (k == scope) wrapped = w;
            }
        } else {
            for (int k = 0; k < n; ++k) {
                const bool w = osc1PhaseOnly(*lanes[k].v);
                if (k == scope) wrapped = w;
            }
        }
        if (osc2)
            for (int k = 0; k < n; ++k) oscPM<Osc2Fields>(*lanes[k].v, lanes[k].fm2, pb.osc2Pm);
        if (osc3)
            for (int k = 0; k < n; ++k) oscPM<Osc3Fields>(*lanes[k].v, lanes[k].fm3, pb.osc3Pm);
        if ((flags & kBitWT1) == 0) {
            for (int k = 0; k < n; ++k)
                wavetableOsc<Wt1Fields>(*lanes[k].v, *pb.wavetable1, lanes[k].fmWt1, pb.wt1Pm, k == scope);
            if (scope >= 0) scopeWriter.write(24, lanes[scope].v->out[cWT1_OUT]);
        }
        if ((flags & kBitWT2) == 0) {
            for (int k = 0; k < n; ++k)
                wavetableOsc<Wt2Fields>(*lanes[k].v, *pb.wavetable2, lanes[k].fmWt2, pb.wt2Pm, k == scope);
            if (scope >= 0) scopeWriter.write(25, lanes[scope].v->out[cWT2_OUT]);
        }
        if ((flags & kBitMulti) == 0) {
            for (int k = 0; k < n; ++k) multiOsc(*lanes[k].v, pb);
            if (scope >= 0) scopeWriter.write(16, lanes[scope].v->out[cOSC808_OUT]);
        }
        if (sub)
            for (int k = 0; k < n; ++k) tr808(*lanes[k].v);
        if (ringMod)
            for (int k = 0; k < n; ++k) zoma::voice::ringMod(e, lanes[k].slot, *lanes[k].v, pb);

        for (int k = 0; k < n; ++k) noise(e, lanes[k].slot, *lanes[k].v, pink);
        if (mixer) {
            for (int k = 0; k < n; ++k) mix(e, lanes[k].slot, *lanes[k].v, pb);
            if (scope >= 0) scopeWriter.write(7, lanes[scope].v->out[cMIX_OUT]);
        }

        if (shaper)
            for (int k = 0; k < n; ++k) zoma::voice::shaper(e, lanes[k].slot, *lanes[k].v, pb);
        if ((flags & kBitWG) == 0)
            for (int k = 0; k < n; ++k) waveguide(e, lanes[k].slot, *lanes[k].v, *lanes[k].c, pb);
        if ((flags & kBitFLT1) == 0) {
            for (int k = 0; k < n; ++k)
                filter<Flt1Fields>(e, lanes[k].slot, *lanes[k].v, *lanes[k].c, pb, lanes[k].filter1, j);
            if (scope >= 0) scopeWriter.write(9, lanes[scope].v->out[cFLT_OUT]);
        }
        if ((flags & kBitFLT2) == 0) {
            for (int k = 0; k < n; ++k)
                filter<Flt2Fields>(e, lanes[k].slot, *lanes[k].v, *lanes[k].c, pb, lanes[k].filter2, j);
            if (scope >= 0) scopeWriter.write(13, lanes[scope].v->out[cFLT2_OUT]);
        }
        for (int k = 0; k < n; ++k) {
            sVoiceII& v = *lanes[k].v;
            v.out[cFLT12_OUT] = v.out[cFLT_OUT] + v.out[cFLT2_OUT];
        }

        if ((flags & kBitFormant) == 0) {
            for (int k = 0; k < n; ++k) formant(*lanes[k].v, pb);
            if (scope >= 0) scopeWriter.write(12, lanes[scope].v->out[cFF_OUT]);
        }
        if ((flags & kBitGlypho) == 0) {
            for (int k = 0; k < n; ++k) {
                sVoiceII& v = *lanes[k].v;
                const glypho::Voice::Frame& frame = lanes[k].glypho->frames[j];
                v.out[cGLYPHO_A_OUT] = static_cast<float>(frame.out) * kShortScale;
                v.out[cGLYPHO_B_OUT] = static_cast<float>(frame.aux) * kShortScale;
            }
            if (scope >= 0) {
                scopeWriter.write(26, lanes[scope].v->out[cGLYPHO_A_OUT]);
                scopeWriter.write(27, lanes[scope].v->out[cGLYPHO_B_OUT]);
            }
        }
        if ((flags & kBitFM) == 0) {
            for (int k = 0; k < n; ++k) lanes[k].v->out[cDX7_OUT] = lanes[k].fm->out[j];
            if (scope >= 0) scopeWriter.write(28, lanes[scope].v->out[cDX7_OUT]);
        }
        if ((flags & kBitTolla) == 0) {
            for (int k = 0; k < n; ++k) {
                sVoiceII& v = *lanes[k].v;
                tolla::Voice::Rows& rows = *lanes[k].tolla;
                v.out[cTOLLA_A_OUT] = rows.out[j];
                v.out[cTOLLA_B_OUT] = rows.aux[j];
                rows.in[j] = v.out[tollaInput] * lanes[k].tollaInputGain; // the next block's excitation
            }
            if (scope >= 0) {
                scopeWriter.write(51, lanes[scope].v->out[cTOLLA_A_OUT]);
                scopeWriter.write(52, lanes[scope].v->out[cTOLLA_B_OUT]);
            }
        }
        if ((flags & kBitMistra) == 0) {
            for (int k = 0; k < n; ++k) {
                sVoiceII& v = *lanes[k].v;
                mistra::Voice::Rows& rows = *lanes[k].mistra;
                v.out[cMISTRA_A_OUT] = rows.out_l[j];
                v.out[cMISTRA_B_OUT] = rows.out_r[j];
                rows.in_l[j] = v.out[mistraInputL]; // the next block's input
                rows.in_r[j] = v.out[mistraInputR];
            }
        }

        const float master = master_[j];
        float sumL = 0.0f, sumR = 0.0f;
        for (int k = 0; k < n; ++k) {
            sVoiceII& v = *lanes[k].v;
            ampInputDC(v, pb);
            float l, r;
            amp(e, lanes[k].slot, v, *lanes[k].c, pb, master, e.iVSVoiceMuteCounter[lanes[k].slot], l, r);
            sumL += l;
            sumR += r;
        }
        busL[j] += sumL;
        busR[j] += sumR;
        if (scope >= 0) {
            scopeWriter.write(22, e.outputBuffer[0][j]);
            scopeWriter.write(23, e.outputBuffer[1][j]);
            scopeWriter.endOfSample(wrapped);
        }

        // A voice whose state passed 100 stops here; the rest of the block adds nothing.
        bool stopped = false;
        for (int k = 0; k < n; ++k) stopped |= e.iVSVoiceMuteCounter[lanes[k].slot] > 100;
        if (stopped) {
            int kept = 0;
            int keptScope = -1;
            for (int k = 0; k < n; ++k) {
                if (e.iVSVoiceMuteCounter[lanes[k].slot] > 100) {
                    if (!envelopeSamples) advanceEnvelopes(*lanes[k].v, j + 1);
                    continue;
                }
                if (k == scope) keptScope = kept;
                if (kept != k) lanes[kept] = lanes[k];
                ++kept;
            }
            n = kept;
            scope = keptScope;
        }
    }
    if (!envelopeSamples)
        for (int k = 0; k < n; ++k) advanceEnvelopes(*lanes[k].v, kBlock);
}

// --- Sound models: the records they read, and their calls through the contract (SoundModel.h).

constexpr float kSemitone = 0.00520833f; // voice pitches: this much per semitone, 0 at key 69
constexpr int32_t kKeyTrigger = 100;     // the modulation source that follows the key's trigger

// A whole number of semitones or bend steps that came through the pitch unit above: its rounding
// must not cost a whole step, so x moves far less than a step away from zero before truncation.
int32_t wholePart(float x) {
    return static_cast<int32_t>(x + (x >= 0.0f ? 1e-3f : -1e-3f));
}

// The value of modulation source `selector` of a slot; source 0 (none) reads 0 without asking.
float sourceOf(CEngineZOMA& e, int slot, int32_t selector) {
    return selector != 0 ? e.getModSource(slot, selector) : 0.0f;
}

// GLYPHO's inputs of one voice for this block.
void glyphoInputs(CEngineZOMA& e, int slot, const glypho::Patch& patch, glypho::Modulations& m) {
    const sVoiceI& v = e.vi[slot];
    auto input = [&](int32_t selector, float& value, bool& patched) {
        patched = selector != 0;
        value = sourceOf(e, slot, selector);
    };
    bool unflagged = false;
    m.engine = sourceOf(e, slot, patch.engine_msource);
    switch (patch.cvinp_msource) {
    case 0: // no pitch input: middle C
        m.note = 60.0f;
        break;
    case 1: // the key without glide or modulation
        m.note = v.cKB_TRACK_I / kSemitone + 69.0f;
        break;
    case 2: // the gliding, modulated pitch
        m.note = v.cKB_PITCH_I / kSemitone + 69.0f;
        break;
    default: // any other source spans four octaves
        m.note = e.getModSource(slot, patch.cvinp_msource) * 48.0f;
        break;
    }
    input(patch.level_msource, m.level, m.level_patched);
    input(patch.trigger_msource, m.trigger, m.trigger_patched);
    input(patch.fm_msource, m.frequency, m.frequency_patched);
    input(patch.timbre_msource, m.timbre, m.timbre_patched);
    input(patch.morph_msource, m.morph, m.morph_patched);
    input(patch.harmonics_msource, m.harmonics, unflagged);
}

// TOLLA's inputs of one voice for this block. A part playing one voice at a time consumes the
// key's trigger here, so that a key strikes the resonator in exactly one block.
void tollaInputs(CEngineZOMA& e, int slot, const tolla::Patch& patch, tolla::Modulations& m) {
    sVoiceI& v = e.vi[slot];
    m.frequency_patched = patch.frequency_msource != 0;
    m.structure_patched = patch.structure_msource != 0;
    m.brightness_patched = patch.brightness_msource != 0;
    m.damping_patched = patch.damping_msource != 0;
    m.position_patched = patch.position_msource != 0;
    m.input_patched = patch.input_source != 0;
    m.trigger_patched = patch.trigger_msource != 0;
    m.pitch_patched = patch.pitch_msource != 0;
    if (m.pitch_patched) {
        // The resonator's note scale starts 15 semitones below key 69 and spans 24 per unit.
        float note;
        switch (patch.pitch_msource) {
        case 1:
            note = v.cKB_TRACK_I / kSemitone + 15.0f;
            break;
        case 2:
            note = v.cKB_PITCH_I / kSemitone + 15.0f;
            break;
        default:
            note = e.getModSource(slot, patch.pitch_msource) * 48.0f;
            break;
        }
        m.pitch = note / 24.0f;
    }
    m.trigger = sourceOf(e, slot, patch.trigger_msource) > 0.5f;
    if (patch.monophonic) {
        m.key_trigger = patch.trigger_msource == kKeyTrigger && v.cKB_TRIGGER_I != 0;
        v.cKB_TRIGGER_I = 0;
    }
    const uint16_t sources[5] = {patch.frequency_msource, patch.structure_msource, patch.brightness_msource,
                                 patch.damping_msource, patch.position_msource};
    for (int k = 0; k < 5; ++k) m.sources[k] = sourceOf(e, slot, sources[k]);
}

// The FM note's expression of one voice for this block.
void fmInputs(CEngineZOMA& e, int slot, fm::Modulations& m) {
    const sVoiceI& v = e.vi[slot];
    const int part = v.cTIMBRE;
    const int channel = static_cast<int>(v.cKB_CHANNEL_I);
    // The voice's distance from its key (glide, bend and pitch modulation), 8192 at the key and
    // 8192 steps per 48 semitones.
    const float semitones = static_cast<float>(69 - v.cKB_NOTE_I) + v.cKB_PITCH_I / kSemitone;
    m.bend = std::clamp(wholePart(semitones * (8192.0f / 48.0f) + 8192.0f), 0, 16383);
    m.pressure = static_cast<int32_t>(e.m_pAFTERTOUCH[slot].m_fCurrentValue * 127.0f);
    m.mpeEnabled = channel > 0; // a member channel
    m.mpePitchBendRange = channel > 0 ? static_cast<int32_t>(e.mpePitchbendrange)
                                      : wholePart(loadRelaxed(e.p[part].cPBEND_AMOUNT) / kSemitone);
    m.modwheel_cc = static_cast<int32_t>(e.m_pMODWHEEL[part % 2].m_fCurrentValue * 127.0f);
    m.breath_cc = static_cast<int32_t>(e.m_pBREATH.m_fCurrentValue * 127.0f);
    m.foot_cc = static_cast<int32_t>(e.m_pEXPRESSION.m_fCurrentValue * 127.0f);
    // A member channel's CC 74 sets the timbre; half travel already reaches the top.
    m.timbre_set = channel > 0 && v.cKB_CHANNEL_I == static_cast<float>(channel);
    if (m.timbre_set)
        m.timbre = std::clamp(static_cast<int32_t>(e.m_pCC74[slot].m_fCurrentValue * 256.0f), 0, 127);
}

// MISTRA's inputs of one voice for this block: the value of each control's source.
void mistraInputs(CEngineZOMA& e, int slot, const mistra::Parameters& settings, mistra::Modulations& m) {
    m.position = sourceOf(e, slot, settings.position_msource);
    m.size = sourceOf(e, slot, settings.size_msource);
    m.pitch = sourceOf(e, slot, settings.pitch_msource);
    m.density = sourceOf(e, slot, settings.density_msource);
    m.texture = sourceOf(e, slot, settings.texture_msource);
    m.blend = sourceOf(e, slot, settings.blend_msource);
    m.freeze = sourceOf(e, slot, settings.freeze_msource);
    m.trigger = sourceOf(e, slot, settings.trigger_msource);
}

// Per block, before the sample loop of a part: every model whose module is on renders the
// sounding slots of the part into their rows, from the records filled just before. Models whose
// module is off are not touched.
void renderSoundModels(CEngineZOMA& e, const PartBlock& pb, const int* slots, int count) {
    const int part = pb.part;
    if ((pb.flags & kBitGlypho) == 0) {
        glypho::Patch patch = glypho::snapshot(e.glypho_patch[part]);
        for (int k = 0; k < count; ++k) glyphoInputs(e, slots[k], patch, e.glyphoBank.modulations(slots[k]));
        e.glyphoBank.renderMany(slots, count, patch);
    }
    if ((pb.flags & kBitFM) == 0) {
        CEngineDX7& engine = e.dx7engine[part];
        for (int k = 0; k < count; ++k) fmInputs(e, slots[k], e.fmBank.modulations(slots[k]));
        e.fmBank.renderMany(slots, count, engine);
    }
    if ((pb.flags & kBitTolla) == 0) {
        tolla::Patch patch = tolla::snapshot(e.tolla_patch[part]);
        patch.monophonic = loadRelaxed(e.p[part].cPROG_VOICES) == 1;
        for (int k = 0; k < count; ++k) {
            tollaInputs(e, slots[k], patch, e.tollaBank.modulations(slots[k]));
            e.tollaBank.render(slots[k], patch);
        }
    }
    if ((pb.flags & kBitMistra) == 0) {
        mistra::Patch patch{mistra::snapshot(e.mistra_parameter[part]), e.mistra_flash_storage[part]};
        for (int k = 0; k < count; ++k) {
            mistraInputs(e, slots[k], patch.settings, e.mistraBank.modulations(slots[k]));
            e.mistraBank.render(slots[k], patch);
        }
    }
}

} // namespace

} // namespace zoma::voice

using namespace zoma::voice;

// Render thread.
void CEngineZOMA::process(float** in, float** out) {
    applyPendingRate();
    applyPendingVoiceResets();
    processZOMA(in, out);
}

// Render thread.
void CEngineZOMA::processZOMA(float** in, float** out) {
    // 1. Control tick; then the FM engines' part step (their LFOs) for the parts that play FM.
    _modtick();
    for (int part = 0; part < kParts; ++part)
        if ((static_cast<uint32_t>(zoma::loadRelaxed(p[part].cMUTEMODUL)) & kBitFM) == 0)
            dx7engine[part].processBlock();
    std::memset(faLROut, 0, sizeof faLROut);

    // The amplifier's master gain, stepped once per sample.
    float master[zoma::kBlockSize];
    for (float& m : master) {
        masterVolume = masterVolume * masterMute;
        m = masterVolume;
    }

    // 2. The sounding slots of each part, in slot order.
    int slots[kParts][kVoices];
    int counts[kParts] = {};
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);
    for (int slot = 0; slot < limit; ++slot) {
        // An idle slot (101..199), or one that stops at its first sample (above 199), is left
        // out before its record is read: at rest the walk stays in the counters, eight at a time.
        if ((slot & 7) == 0 && slot + 8 <= limit) {
            bool any = false;
            for (int j = 0; j < 8; ++j) any |= iVSVoiceMuteCounter[slot + j] < 101;
            if (!any) {
                slot += 7;
                continue;
            }
        }
        int32_t& state = iVSVoiceMuteCounter[slot];
        if (state >= 101) continue;
        const int part = vi[slot].cTIMBRE;
        if (part < 0 || part >= kParts) continue;
        if (zoma::loadRelaxed(p[part].cPROG_VOICES) == 1 && state <= 99)
            state = 0; // a part playing one voice at a time never lets it fall silent
        slots[part][counts[part]++] = slot;
    }

    PartRenderer renderer(*this, in, master);
    for (int part = 0; part < kParts; ++part) {
        if (counts[part] == 0) continue;
        PartBlock pb;
        makePartBlock(*this, part, pb);
        renderSoundModels(*this, pb, slots[part], counts[part]);
        renderer.render(pb, slots[part], counts[part]);
        const bool tollaOff = (pb.flags & kBitTolla) != 0;
        const bool mono = zoma::loadRelaxed(p[part].cPROG_VOICES) == 1;
        for (int k = 0; k < counts[part]; ++k) {
            sVoiceI& c = vi[slots[part][k]];
            c.cFIRST_I = 0;
            if (tollaOff && mono) c.cKB_TRIGGER_I = 0;
        }
    }

    // 3. Part stages: the analogue stage when switched on, then the effect chain.
    for (int part = 0; part < kParts; ++part) {
        float* bus[2] = {faLROut[part][0], faLROut[part][1]};
        if (zoma::loadRelaxed(p[part].cAMP_LIMITER) != 0) {
            analogStage[part].oversample = false;
            analogStage[part].processBlock(bus, zoma::kBlockSize);
        }
        m_Effects[part].processBlock(bus[0], bus[1], zoma::kBlockSize);
    }

    // 4. The edited part for the scope and the spectrum tap; the sum of the parts.
    const int edited = std::clamp<int>(currentTimbre + rrprog, 0, kParts - 1);
    std::memcpy(outputBuffer[0], faLROut[edited][0], sizeof outputBuffer[0]);
    std::memcpy(outputBuffer[1], faLROut[edited][1], sizeof outputBuffer[1]);
    const bool tap = m_bSpectrumTap.load(std::memory_order_relaxed);
    for (int j = 0; j < zoma::kBlockSize; ++j) {
        if (tap) {
            const int index = std::clamp<int>(fftBufferIndex, 0, 1023);
            inpBuffer[index] = outputBuffer[0][j] + outputBuffer[1][j];
            fftBufferIndex = index + 1;
            if (fftBufferIndex >= 1024) {
                // A triangular window over the 1024 points; a full ring drops the frame.
                SpectrumFrame frame;
                for (int k = 0; k < 512; ++k) {
                    frame.value[k] = inpBuffer[k] * static_cast<float>(k + 1) / 512.0f;
                    frame.value[512 + k] = inpBuffer[512 + k] * static_cast<float>(513 - k) / 512.0f;
                }
                m_SpectrumFrames.push(frame);
                fftBufferIndex = 0;
            }
        }
        float l = 0.0f, r = 0.0f;
        for (int part = 0; part < kParts; ++part) {
            l += faLROut[part][0][j];
            r += faLROut[part][1][j];
        }
        out[0][j] = l;
        out[1][j] = r;
    }
}

// Render thread (the note entry applies its events at block boundaries).
void CEngineZOMA::startSoundModels(int slot) {
    if (slot < 0 || slot >= kVoices) return;
    const sVoiceI& v = vi[slot];
    const int part = v.cTIMBRE;
    if (part < 0 || part >= kParts) return;
    const sPart& pt = p[part];
    const uint32_t off = static_cast<uint32_t>(zoma::loadRelaxed(pt.cMUTEMODUL));
    zoma::models::NoteStart note;
    note.channel = static_cast<int>(v.cKB_CHANNEL_I);
    note.key = v.cKB_NOTE_I;
    note.velocity = static_cast<int>(std::lround(v.cKB_VELOCITY_I * 127.0f));
    note.pitch = v.cKB_TRACK_I / kSemitone;
    note.bendRange = mpePitchbendrange;
    note.legato = v.cKB_LEGATO_I != 0;
    note.monophonic = zoma::loadRelaxed(pt.cPROG_VOICES) == 1;
    // Nothing is prepared for a model whose module is off.
    if ((off & kBitGlypho) == 0) {
        glypho::Patch patch = glypho::snapshot(glypho_patch[part]);
        glyphoBank.start(slot, patch, note);
    }
    if ((off & kBitFM) == 0) fmBank.start(slot, dx7engine[part], note);
    if ((off & kBitTolla) == 0) {
        tolla::Patch patch = tolla::snapshot(tolla_patch[part]);
        patch.monophonic = note.monophonic;
        tollaBank.start(slot, patch, note);
    }
    if ((off & kBitMistra) == 0) {
        mistra::Patch patch{mistra::snapshot(mistra_parameter[part]), mistra_flash_storage[part]};
        mistraBank.start(slot, patch, note);
    }
}

// Render thread. Every model hears the release: a module switched off while the key was held must
// not leave its note hanging.
void CEngineZOMA::releaseSoundModels(int slot, int key, int velocity) {
    if (slot < 0 || slot >= kVoices) return;
    const int part = vi[slot].cTIMBRE;
    if (part < 0 || part >= kParts) return;
    const zoma::models::NoteRelease note{std::clamp(key, 0, 127), std::clamp(velocity, 0, 127)};
    glypho::Patch glyphoPatch = glypho::snapshot(glypho_patch[part]);
    glyphoBank.release(slot, glyphoPatch, note);
    fmBank.release(slot, dx7engine[part], note);
    tolla::Patch tollaPatch = tolla::snapshot(tolla_patch[part]);
    tollaPatch.monophonic = zoma::loadRelaxed(p[part].cPROG_VOICES) == 1;
    tollaBank.release(slot, tollaPatch, note);
    mistra::Patch mistraPatch{mistra::snapshot(mistra_parameter[part]), mistra_flash_storage[part]};
    mistraBank.release(slot, mistraPatch, note);
}

// Main thread: the newest complete spectrum frame into the display's buffer; false when the
// render produced none since the last call.
bool CEngineZOMA::copySpectrum(float* target1024) {
    if (target1024 == nullptr) return false;
    SpectrumFrame frame;
    bool any = false;
    while (m_SpectrumFrames.pop(frame)) any = true;
    if (any) std::memcpy(target1024, frame.value, sizeof frame.value);
    return any;
}
