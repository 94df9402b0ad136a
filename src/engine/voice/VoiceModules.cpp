// The voice modules one slot at a time (the block render runs the same kernels interleaved over
// the voices of a part), the spectral oscillator's control-rate level choice and the spectrum
// accessors of the editor.

#include <algorithm>
#include <cmath>

#include "core/RelaxedAccess.h"
#include "engine/voice/VoiceKernels.h"
#include "engine/voice/VoiceScope.h"

using namespace zoma::voice;

namespace {

// The part of a slot, or -1 for a slot or part out of range.
int partOf(const CEngineZOMA& e, int slot) {
    // The slot is tested before it indexes vi, and the part before callers index the per-part
    // arrays with it. Every caller treats -1 as "do nothing".
    if (slot < 0 || slot >= CEngineZOMA::kVoices) return -1;
    const int part = e.vi[slot].cTIMBRE;
    return part >= 0 && part < CEngineZOMA::kParts ? part : -1;
}

// Runs fn(pb, v) for a valid slot with its part's block values, then feeds the scope when the
// slot is the followed one and the module has a scope row.
template <typename Fn> void runOne(CEngineZOMA& e, int slot, int scopeRow, VoiceOutput output, Fn&& fn) {
    const int part = partOf(e, slot);
    if (part < 0) return;
    // The part block is rebuilt on each call, so a changed setting takes effect at the very next
    // sample. The price is one full read of the routing per module call, which the block render
    // pays once per part.
    PartBlock pb;
    makePartBlock(e, part, pb);
    fn(pb, e.vii[slot]);
    // The output is read after fn has run, so the scope gets this sample's value. A scopeRow of -1
    // means the module has no trace.
    if (scopeRow >= 0 && slot == e.m_iLastVoice) ScopeWriter(e).write(scopeRow, e.vii[slot].out[output]);
}

} // namespace

// Render thread (all the single-slot modules below).
void CEngineZOMA::_OSC1(int slot) {
    runOne(*this, slot, -1, cOSC1_OUT, [this, slot](const PartBlock& pb, sVoiceII& v) {
        // osc1 returns true when its phase wraps. The flag is only ever set here, and only for the
        // followed voice, so the other voices cannot disturb the scope's sync.
        if (osc1(v, pb) && slot == m_iLastVoice) oscSync = true;
    });
}
void CEngineZOMA::_OSC2(int slot) {
    runOne(*this, slot, -1, cOSC2_OUT, [](const PartBlock& pb, sVoiceII& v) {
        // The FM input is worked out again at each call, whereas the block render takes it once
        // per voice before its sample loop.
        oscPM<Osc2Fields>(v, fmInput<Osc2Fields>(v, pb.osc2Fm), pb.osc2Pm);
    });
}
void CEngineZOMA::_OSC3(int slot) {
    runOne(*this, slot, -1, cOSC3_OUT, [](const PartBlock& pb, sVoiceII& v) {
        oscPM<Osc3Fields>(v, fmInput<Osc3Fields>(v, pb.osc3Fm), pb.osc3Pm);
    });
}
void CEngineZOMA::_WTOSC1(int slot) {
    runOne(*this, slot, 24, cWT1_OUT, [this, slot](const PartBlock& pb, sVoiceII& v) {
        wavetableOsc<Wt1Fields>(v, *pb.wavetable1, fmInput<Wt1Fields>(v, pb.wt1Fm), pb.wt1Pm,
                                slot == m_iLastVoice);
    });
}
void CEngineZOMA::_WTOSC2(int slot) {
    runOne(*this, slot, 25, cWT2_OUT, [this, slot](const PartBlock& pb, sVoiceII& v) {
        wavetableOsc<Wt2Fields>(v, *pb.wavetable2, fmInput<Wt2Fields>(v, pb.wt2Fm), pb.wt2Pm,
                                slot == m_iLastVoice);
    });
}
void CEngineZOMA::_MULTIOSC(int slot) {
    runOne(*this, slot, 16, cOSC808_OUT, [](const PartBlock& pb, sVoiceII& v) { multiOsc(v, pb); });
}
void CEngineZOMA::_TR808(int slot) {
    runOne(*this, slot, -1, cTR808_OUT, [](const PartBlock&, sVoiceII& v) { tr808(v); });
}
void CEngineZOMA::_RM(int slot) {
    runOne(*this, slot, -1, cRM_OUT,
           [this, slot](const PartBlock& pb, sVoiceII& v) { ringMod(*this, slot, v, pb); });
}
void CEngineZOMA::_NOISE(int slot) {
    runOne(*this, slot, -1, cNOISE_OUT, [this, slot](const PartBlock& pb, sVoiceII& v) {
        // A set bit in flags means switched off, hence the comparison with zero to ask for pink
        // noise.
        noise(*this, slot, v, (pb.flags & kBitPink) == 0);
    });
}
void CEngineZOMA::_MIX(int slot) {
    runOne(*this, slot, 7, cMIX_OUT,
           [this, slot](const PartBlock& pb, sVoiceII& v) { mix(*this, slot, v, pb); });
}
void CEngineZOMA::_WGZoma3(int slot) {
    runOne(*this, slot, -1, cWG_OUT,
           [this, slot](const PartBlock& pb, sVoiceII& v) { waveguide(*this, slot, v, vi[slot], pb); });
}
void CEngineZOMA::_TERRAIN(int slot) {
    runOne(*this, slot, 18, cTERRAIN_OUT, [this, slot](const PartBlock& pb, sVoiceII& v) {
        // Terrain state belongs to the slot. The input row holds whatever was written last, so a
        // source that runs later in the sample is heard one sample late.
        v.out[cTERRAIN_OUT] = pTerrain[slot].tick(v.out[pb.terrainIn]);
    });
}
void CEngineZOMA::_EXTINP(int slot) {
    // This call only shows the input rows on the scope; it does not fill them.
    if (partOf(*this, slot) < 0 || slot != m_iLastVoice) return;
    ScopeWriter scope(*this);
    scope.write(55, vii[slot].out[cINPUT_L_OUT]);
    scope.write(56, vii[slot].out[cINPUT_R_OUT]);
}
void CEngineZOMA::_ENVELOPES(int slot) {
    if (partOf(*this, slot) >= 0) envelopes(vii[slot]);
}
void CEngineZOMA::_GLYPHO(int slot, int j) {
    if (partOf(*this, slot) < 0 || j < 0 || j >= zoma::kBlockSize) return;
    sVoiceII& v = vii[slot];
    // The bank must have rendered the slot's block already; j only picks one finished frame, whose
    // integer samples are scaled to float here.
    const glypho::Voice::Frame& frame = glyphoBank.rows(slot).frames[j];
    v.out[cGLYPHO_A_OUT] = static_cast<float>(frame.out) * kShortScale;
    v.out[cGLYPHO_B_OUT] = static_cast<float>(frame.aux) * kShortScale;
    if (slot == m_iLastVoice) {
        ScopeWriter scope(*this);
        scope.write(26, v.out[cGLYPHO_A_OUT]);
        scope.write(27, v.out[cGLYPHO_B_OUT]);
    }
}
void CEngineZOMA::_TOLLA(int slot, int j) {
    const int part = partOf(*this, slot);
    if (part < 0 || j < 0 || j >= zoma::kBlockSize) return;
    sVoiceII& v = vii[slot];
    tolla::Voice::Rows& rows = tollaBank.rows(slot);
    v.out[cTOLLA_A_OUT] = rows.out[j];
    v.out[cTOLLA_B_OUT] = rows.aux[j];
    const tolla::Patch& patch = tolla_patch[part];
    const uint32_t source = zoma::loadRelaxed(patch.input_source);
    const int32_t scale = zoma::loadRelaxed(patch.input_msource);
    // The excitation for the next block, scaled by its modulation source when one is chosen.
    const float x = v.slot(static_cast<int32_t>(source));
    // Output j was read above and excitation j is stored now, so the resonator hears it when the
    // bank renders the next block. A scale of 0 means no modulation source and leaves x at full
    // level.
    rows.in[j] = scale != 0 ? x * getModSource(slot, scale) : x;
    if (slot == m_iLastVoice) {
        ScopeWriter scope(*this);
        scope.write(51, v.out[cTOLLA_A_OUT]);
        scope.write(52, v.out[cTOLLA_B_OUT]);
    }
}
void CEngineZOMA::_DX7(int slot, int j) {
    if (partOf(*this, slot) < 0 || j < 0 || j >= zoma::kBlockSize) return;
    // The slot's FM note renders silence into its row while none sounds.
    const float y = fmBank.rows(slot).out[j];
    vii[slot].out[cDX7_OUT] = y;
    if (slot == m_iLastVoice) ScopeWriter(*this).write(28, y);
}
void CEngineZOMA::_SHAPER(int slot) {
    runOne(*this, slot, -1, cWS1_OUT, [this, slot](const PartBlock& pb, sVoiceII& v) {
        // Without a shape table the shaper is skipped and cWS1_OUT keeps its previous value.
        if (pb.shape != nullptr) shaper(*this, slot, v, pb);
    });
}
void CEngineZOMA::_FILTER1(int slot) {
    runOne(*this, slot, 9, cFLT_OUT, [this, slot](const PartBlock& pb, sVoiceII& v) {
        // The block render passes a plan prepared by planFilter and the sample's index; a
        // single-sample call has neither, so it gives an empty plan and index 0.
        filter<Flt1Fields>(*this, slot, v, vi[slot], pb, {}, 0);
    });
}
void CEngineZOMA::_FILTER2(int slot) {
    runOne(*this, slot, 13, cFLT2_OUT, [this, slot](const PartBlock& pb, sVoiceII& v) {
        filter<Flt2Fields>(*this, slot, v, vi[slot], pb, {}, 0);
    });
}
void CEngineZOMA::_FORMANT(int slot) {
    runOne(*this, slot, 12, cFF_OUT, [](const PartBlock& pb, sVoiceII& v) { formant(v, pb); });
}
void CEngineZOMA::_AMP(int slot, int n) {
    const int part = partOf(*this, slot);
    // n counts samples from 1, so valid values are 1 to kBlockSize and the bus index is n - 1.
    if (part < 0 || n < 1 || n > zoma::kBlockSize) return;
    PartBlock pb;
    makePartBlock(*this, part, pb);
    masterVolume = masterVolume * masterMute;
    float l, r;
    amp(*this, slot, vii[slot], vi[slot], pb, masterVolume, iVSVoiceMuteCounter[slot], l, r);
    // Voices add into their part's bus, which processZOMA clears at the start of each block;
    // assigning here would drop the voices already summed.
    faLROut[part][0][n - 1] += l;
    faLROut[part][1][n - 1] += r;
    if (slot == m_iLastVoice) {
        ScopeWriter scope(*this);
        // outputBuffer is filled after the voices have run, so these two traces show the edited
        // part's previous block.
        scope.write(22, outputBuffer[0][n - 1]);
        scope.write(23, outputBuffer[1][n - 1]);
    }
}

// Render thread, control rate (the voice preparation, once per partial).
void CEngineZOMA::_OSC808_OneOsc(int part, sVoiceII* voice, int i, float b, float c) {
    // Each partial sounds a mix of two table levels, tu and to, with w as the share of to. A level
    // can be replaced without a click only while its share is zero, so a distant target is reached
    // through several fades, and dir remembers which end the last one ran to.
    if (voice == nullptr || part < 0 || part >= kParts || i < 0 || i >= zoma::kNumPartials) return;
    sVoiceII& v = *voice;
    const sPart& pt = p[part];
    // The partial's frequency as a table level g (0..63) and its position t between g and g + 1.
    double fd = ((1.0 + static_cast<double>(c) * (static_cast<double>(b) - 1.0)) - 0.4375) * 16777216.0;
    // A NaN would pass through the clamp and make the integer conversion undefined. Infinity ends
    // at level 0 as well, not at the top.
    if (!std::isfinite(fd)) fd = 0.0;
    const int32_t f = static_cast<int32_t>(std::clamp(fd, 0.0, static_cast<double>(0x7fe000)));
    // The low 17 bits are the fraction, of which t keeps the upper 12. With c = 1 and b =
    // 0.69140625, fd is 0.25390625 * 2^24 = 4259840, giving g = 32 and t = 0.5.
    const int32_t g = f >> 17;
    const float t = static_cast<float>((f >> 5) & 0xfff) / 4096.0f;
    int32_t& tu = v.cOSC808_TU[i];
    int32_t& to = v.cOSC808_TO[i];
    int32_t& dir = v.cOSC808_FLAG[i];
    float& w = v.cOSC808_PM_II[i];
    // Both levels at 0 mark a partial not yet placed, which starts directly on the pair around its
    // frequency.
    if (tu == 0 && to == 0) {
        tu = g;
        to = g + 1;
    }
    // The crossfade's increment grows for one block and shrinks for the next: an S-curve.
    v.cOSC808_PM_DD[i] = -v.cOSC808_PM_DD[i];
    // A new move is chosen on even ticks only. On odd ticks just the sign flip above takes effect,
    // so a move always gets its second, slowing half.
    if ((iModTicks & 1u) == 0) {
        const float l = zoma::loadRelaxed(pt.cSMPL_MOD_D) * 0.5f;
        const int32_t oldU = tu, oldO = to;
        const int32_t d = dir == -1 ? -1 : (dir == 1 ? 1 : 0);
        float u = 0.0f;
        // Moving up from pair 10/11 at w = 0.25 to g = 20 takes three moves: finish the fade to 11
        // (u = l * 0.75), fade from 11 to 20, then take the pair 20/21 and settle at w = t.
        if (g > oldU) {
            if (d == -1) {
                to = g, w = 0.0f, dir = 1, u = l;
            } else if (d == 0) {
                dir = 1, u = l * (1.0f - w);
            } else if (g > oldO) {
                tu = oldO, to = g, w = 0.0f, u = l;
            } else {
                tu = oldO, to = oldO + 1, w = 0.0f, dir = 0, u = l * t;
            }
        } else if (g == oldU) {
            // The pair already surrounds the frequency, so only the share moves, from w to t.
            if (oldO == g + 1) {
                dir = 0, u = l * (t - w);
            } else if (d == -1) {
                to = g + 2, w = 0.0f, dir = -1, u = 0.0f;
            } else if (d == 1) {
                tu = g + 2, w = 1.0f, dir = -1, u = -l;
            } else {
                dir = -1, u = -l * w;
            }
        } else {
            if (d == -1) {
                // Here tu sounds alone, so its table can pass to the other side with w = 1
                // unheard. From 20 to g = 10, the pair becomes 11/20 and fades down to 11; the
                // next move takes 10/11 and, for t = 0.25, lowers w by 0.75.
                if (g + 1 < oldU)
                    to = oldU, tu = g + 1, w = 1.0f, u = -l;
                else
                    tu = g, to = g + 1, w = 1.0f, dir = 0, u = l * (t - 1.0f);
            } else if (d == 1) {
                tu = g + 1, w = 1.0f, dir = -1, u = -l;
            } else {
                // Both levels may still be audible, so the fade to tu is finished before either is
                // exchanged.
                dir = -1, u = -l * w;
            }
        }
        // u is l times the wanted change x of w. If cSMPL_MOD_D is 1/N for N samples, this gives x
        // / N^2 per sample: the increment climbs to x / N in one block and returns to zero in the
        // next, moving w by about x.
        v.cOSC808_PM_DD[i] = 4.0f * l * u;
        v.cOSC808_PM_D[i] = 0.0f;
    }
    // Both levels stay inside the 64 sub-tables.
    tu = std::clamp(tu, 0, CTLWaves::kAFSBands - 1);
    // At g = 63 the upper neighbour would be 64; the clamp makes both levels 63, so the mix no
    // longer depends on w.
    to = std::clamp(to, 0, CTLWaves::kAFSBands - 1);
    // The pointers are fetched on every tick, even when the levels stay the same.
    v.cOSC808_WATU[i] = pt.TLWaves.afsTable(false, tu);
    v.cOSC808_WBTU[i] = pt.TLWaves.afsTable(true, tu);
    v.cOSC808_WATO[i] = pt.TLWaves.afsTable(false, to);
    v.cOSC808_WBTO[i] = pt.TLWaves.afsTable(true, to);
}

// Main thread.
float* CEngineZOMA::getSpectrumData(int which) {
    // The edited part is chosen as processZOMA chooses it for the scope. The caller gets the
    // part's own values, not a copy, and must call updateSpectrum with the same index for edits to
    // reach the tables.
    sPart& pt = p[std::clamp<int>(currentTimbre + rrprog, 0, kParts - 1)];
    switch (which) {
    case 0:
        return pt.cAFSPARAM_A;
    case 1:
        return pt.cAFSPARAM_B;
    case 2:
        return pt.cOSC808_CUSTOM_A;
    case 3:
        return pt.cOSC808_CUSTOM_B;
    default:
        return nullptr;
    }
}

// Main thread.
void CEngineZOMA::updateSpectrum(int which) {
    // Indexes 0 and 2 are both sources of table A, 1 and 3 of table B; other values rebuild
    // nothing.
    if (which == 0 || which == 2) updateAFSTableA();
    if (which == 1 || which == 3) updateAFSTableB();
}

// Main thread.
void CEngineZOMA::updateAFSTableA() {
    // The part is looked up afresh, so a change of currentTimbre after getSpectrumData would
    // rebuild a different part's table.
    sPart& pt = p[std::clamp<int>(currentTimbre + rrprog, 0, kParts - 1)];
    pt.TLWaves.RecalcAFS_TableA(pt.cAFSPARAM_A, pt.cOSC808_CUSTOM_A, pt.cOSC808_PARTIAL, pt.cOSC808_WAVE_A,
                                pt.cOSC808_PRASTER, pt.cOSC808_PMTYPS, pt.cOSC808_PHASE);
}

// Main thread.
void CEngineZOMA::updateAFSTableB() {
    sPart& pt = p[std::clamp<int>(currentTimbre + rrprog, 0, kParts - 1)];
    // The partial, raster, modulation type and phase settings also feed table A, so changing one
    // of them calls for both rebuilds.
    pt.TLWaves.RecalcAFS_TableB(pt.cAFSPARAM_B, pt.cOSC808_CUSTOM_B, pt.cOSC808_PARTIAL, pt.cOSC808_WAVE_B,
                                pt.cOSC808_PRASTER, pt.cOSC808_PMTYPS, pt.cOSC808_PHASE);
}
