#pragma once

// The voices of a part rendered side by side: up to kLanes voices of one part, each value of
// the hot modules held as one array with a float per voice, so that every module step is a
// plain loop over the voices that the compiler turns into vector instructions. Each voice runs
// exactly the code of the one-voice modules (VoiceKernels.h), in the same order and with the
// same arithmetic, so the two renders agree sample for sample.
//
// The lane render covers the modules of the common oscillator-filter-amplifier voices: OSC1
// (without its six-phase mode), OSC2, OSC3, the sub oscillator, noise, the mixer without its
// shelved outputs, filters of types 6 and 7 with their limiters, the amplifier and the envelope
// outputs. A part that uses anything else is rendered voice by voice.
//
// Two forms: renderLanes steps all modules sample by sample (any routing); renderLaneBlock runs
// each module over the whole block (when every module input is written earlier in the sample),
// which keeps each module's state in registers and lets the filters of many voices overlap.
//
// Render thread only.

#include "engine/voice/VoiceKernels.h"
#include "engine/voice/VoiceScope.h"

namespace zoma::voice {

constexpr int kLanes = 4;

// OSC1's fields in the shape of the other oscillators' (it has no frequency modulation).
struct Osc1Fields {
    static constexpr const float* sVoiceII::*WT = &sVoiceII::cOSC1_WT;
    static constexpr int32_t sVoiceII::*FRQ_II = &sVoiceII::cOSC1_FRQ_II;
    static constexpr int32_t sVoiceII::*FRQ_D = &sVoiceII::cOSC1_FRQ_D;
    static constexpr uint32_t sVoiceII::*PHASE = &sVoiceII::cOSC1_PHASE;
    static constexpr float sVoiceII::*FMA_II = nullptr;
    static constexpr float sVoiceII::*FMA_D = nullptr;
    static constexpr uint32_t sVoiceII::*PM_II = &sVoiceII::cOSC1_PM_II;
    static constexpr uint32_t sVoiceII::*PM_D = &sVoiceII::cOSC1_PM_D;
};

// The rows of a voice's outputs that the lane renders read or write (the others are neither
// loaded nor stored), each passed to use(row); a row can come more than once.
template <typename Use> void forEachLaneRow(const PartBlock& pb, Use&& use) {
    for (int32_t row : {int32_t(cZERO_OUT),
                        int32_t(cNOISE_OUT),
                        int32_t(cPINKNOISE_OUT),
                        int32_t(cOSC1_OUT),
                        int32_t(cOSC2_OUT),
                        int32_t(cOSC3_OUT),
                        int32_t(cTR808_OUT),
                        int32_t(cMIX13_OUT),
                        int32_t(cMIX45_OUT),
                        int32_t(cMIX_OUT),
                        int32_t(cFLT_OUT),
                        int32_t(cFLT2_OUT),
                        int32_t(cFLT_SUBOUT),
                        int32_t(cFLT2_SUBOUT),
                        int32_t(cFLT12_OUT),
                        pb.osc2Fm,
                        pb.osc3Fm,
                        pb.mix[0],
                        pb.mix[1],
                        pb.mix[2],
                        pb.mix[3],
                        pb.mix[4],
                        pb.flt,
                        pb.flt2,
                        pb.amp,
                        pb.cross,
                        pb.ampL,
                        pb.ampR})
        use(row);
    if (pb.envelopesRead)
        for (int d = 0; d < 24; ++d) use(cMEG1_OUT + d);
}

// The rows forEachLaneRow passes, each once, into rows (room for kNumVoiceOutputs); returns how
// many. (A call of its own: the block render built for AVX2 cannot inline a use built for any
// x86-64, and would call it for every row.) Render thread.
int laneRows(const PartBlock& pb, int* rows);

// The cascade's gain into its first stage, g^4 (four stages) or g^3; and the factor from its
// output to its resonance feedback (resoinp). (Results through references: see cascadeLanes.)
template <typename V> [[gnu::always_inline]] inline void cascadeInputGain(bool four, const V& g, V& gain) {
    if (four) {
        const V g2 = g * g;
        gain = g2 * g2;
    } else {
        gain = g * g * g;
    }
}
template <typename V> [[gnu::always_inline]] inline void cascadeFeedback(const V& reson, const V& law, V& r) {
    r = reson * -1024.0f * law;
}

// The stages (old1..old4), from the saturated input fsat; s is the last stage.
template <typename V, typename State>
[[gnu::always_inline]] inline void cascadeStages(State& f, bool four, const V& inputGain, const V& k1,
                                                 const V& fsat, V& s) {
    f.old1 = inputGain * fsat + k1 * f.old1;
    f.old2 = f.old1 + k1 * f.old2;
    f.old3 = f.old2 + k1 * f.old3;
    if (four) {
        f.old4 = f.old3 + k1 * f.old4;
        s = f.old4;
    } else {
        s = f.old3;
    }
}

// The output gain and DC blocker (gain, dc), from the cascade's output s: x is the filter's signal.
template <typename V, typename State>
[[gnu::always_inline]] inline void cascadeOutput(State& f, const V& s, V& x) {
    const V gained = s * f.gain;
    f.dc = 0.998f * f.dc + 0.002f * (gained + 1e-12f);
    x = gained - f.dc;
}

// One sample of the cascade of filter types 6 (four stages) and 7 (three) on a vector of lanes,
// its resonance feedback and its output DC blocker: s is the cascade's output, x the filter's
// signal. Shared by the lane renders of every width, so that each lane computes what the
// one-voice filter computes; the block render runs its parts (above) at different times.
// Always inlined, vectors by reference: the AVX2 build calls it with its own vectors.
template <typename V, typename State>
[[gnu::always_inline]] inline void cascadeLanes(State& f, bool four, const V& g, const V& k1, const V& fsat,
                                                const V& reson, const V& law, V& s, V& x) {
    V gain, r;
    cascadeInputGain(four, g, gain);
    cascadeStages(f, four, gain, k1, fsat, s);
    cascadeFeedback(reson, law, r);
    f.resoinp = r * s;
    cascadeOutput(f, s, x);
}

// Whether the lane render covers everything part pb runs.
bool lanesCover(const PartBlock& pb);

// The most voices of one part that renderLaneBlock renders together: two groups of eight lanes
// where the processor has AVX2, two groups of four (8 voices) elsewhere.
constexpr int kBlockLanes = 16;

// How many voices to hand renderLaneBlock at a time: kBlockLanes where the processor has AVX2,
// else 8. setLaneBlockWidth(8) keeps it at 8 (tests cover both builds); kBlockLanes asks for
// kBlockLanes where available.
int laneBlockWidth();
void setLaneBlockWidth(int lanes);

// Renders one block of up to laneBlockWidth() voices (slots) of part pb into the part's bus,
// each module over the whole block, when the part's routing allows it (every module input reads
// an output written earlier in the sample, or one that stays put) and no voice can stop within
// the block; returns false, having changed nothing, otherwise. The bus receives the voices four
// at a time, exactly as from groups of four.
bool renderLaneBlock(CEngineZOMA& e, const PartBlock& pb, const int* slots, int count, const float* master);

// Renders one block of up to kLanes voices (slots) of part pb into the part's bus; master is the
// amplifier's master gain per sample, in the audio input (unused by the lane render).
void renderLanes(CEngineZOMA& e, const PartBlock& pb, const int* slots, int count, const float* master);

} // namespace zoma::voice
