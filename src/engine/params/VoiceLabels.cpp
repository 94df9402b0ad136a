// Labels and menus of the voice engine's owner-0 ids: the short label beside a control, the long
// name of the help line, the editor's selection menu and its title, and the destination names of
// the modulation-matrix slots. Ids without an entry here belong to (or fall through to) the part's
// FM engine; arpeggiator ids to the part's arpeggiator.
//
// Thread: main thread only (editor redraws and help line). Composed matrix labels share
// sLabelText, valid until the next composed label.

#include <cmath>
#include <cstdio>
#include <iterator>
#include <span>

#include "engine/CEngineZOMA.h"
#include "core/ParamId.h"
#include "core/RelaxedAccess.h"

namespace {

struct Text {
    int id;
    const char* text;
};

struct Menu {
    int first, last; // inclusive id range
    int menu;
};

constexpr int kMatrixAmountFirst = 2500, kMatrixAmountLast = 2603;
constexpr int kMatrixSourceOffset = 200;      // amount id + 200 = the slot's source id
constexpr int kMatrixDestinationOffset = 400; // amount id + 400 = the slot's destination id
constexpr int kDestinationFirst = 2900;
constexpr int kFilter1Shift = 19, kFilter2Shift = 35;
constexpr int kFilter1Type = 229, kFilter2Type = 233;
constexpr int kFirstGritType = 6; // filter types from "24dB LP II" on have grit, not shift
constexpr int kMistraBlend = 4308;

constexpr Text kShortLabels[] = {
    {1, "PHASE"},
    {3, "PHASE"},
    {2420, "PHASE"},
    {2440, "PHASE"},
    {4, "FM IDX"},
    {6, "FM IDX"},
    {2421, "FM IDX"},
    {2441, "FM IDX"},
    {7, "MIX 1"},
    {8, "MIX 2"},
    {9, "MIX 3"},
    {10, "MIX 4"},
    {11, "MIX 5"},
    {12, "LEVEL"},
    {2416, "LEVEL"},
    {13, "CUTOFF"},
    {16, "CUTOFF"},
    {32, "CUTOFF"},
    {63, "CUTOFF"},
    {361, "CUTOFF"},
    {14, "FEEDBACK"},
    {15, "INPUT"},
    {2475, "INPUT"},
    {17, "RESON"},
    {33, "RESON"},
    {362, "RESON"},
    {18, "DRIVE"},
    {34, "DRIVE"},
    {62, "DRIVE"},
    {20, "VOLUME"},
    {21, "PAN"},
    {22, "FREQU 1"},
    {23, "RESON 1"},
    {24, "LEVEL 1"},
    {25, "FREQU 2"},
    {26, "RESON 2"},
    {27, "LEVEL 2"},
    {28, "FREQU 3"},
    {29, "RESON 3"},
    {30, "LEVEL 3"},
    {31, "DEPTH"},
    {58, "SPEC B"},
    {61, "MORPH A\u21d4B"},
    {64, "DETUNE"},
    {59, "SPREAD"},
    {357, "SPREAD"},
    {60, "BLEND"},
    {4302, "BLEND"},
    {145, "PORTA"},
    {146, "BEND"},
    {148, "PITCH"},
    {153, "PITCH"},
    {161, "PITCH"},
    {170, "PITCH"},
    {180, "PITCH"},
    {324, "PITCH"},
    {2426, "PITCH"},
    {2446, "PITCH"},
    {4305, "PITCH"},
    {149, "FINE"},
    {154, "FINE"},
    {162, "FINE"},
    {171, "FINE"},
    {181, "FINE"},
    {262, "FINE"},
    {264, "FINE"},
    {266, "FINE"},
    {2427, "FINE"},
    {2432, "FINE"},
    {2447, "FINE"},
    {2452, "FINE"},
    {185, "ADSR 1 Delay"},
    {186, "ADSR 1 Attack"},
    {187, "ADSR 1 Decay"},
    {188, "ADSR 1 Sustain"},
    {189, "ADSR 1 Release"},
    {192, "ADSR 2 Delay"},
    {193, "ADSR 2 Attack"},
    {194, "ADSR 2 Decay"},
    {195, "ADSR 2 Sustain"},
    {196, "ADSR 2 Release"},
    {199, "ADSR 3 Delay"},
    {200, "ADSR 3 Attack"},
    {201, "ADSR 3 Decay"},
    {202, "ADSR 3 Sustain"},
    {203, "ADSR 3 Release"},
    {206, "ADSR 4 Delay"},
    {207, "ADSR 4 Attack"},
    {208, "ADSR 4 Decay"},
    {209, "ADSR 4 Sustain"},
    {210, "ADSR 4 Release"},
    {214, "LFO 1 level"},
    {215, "LFO 1 rate"},
    {218, "LFO 2 level"},
    {219, "LFO 2 rate"},
    {222, "LFO 3 level"},
    {223, "LFO 3 rate"},
    {226, "LFO 4 level"},
    {227, "LFO 4 rate"},
    {230, "TRACK"},
    {234, "TRACK"},
    {261, "RATIO"},
    {263, "RATIO"},
    {265, "RATIO"},
    {2431, "RATIO"},
    {2451, "RATIO"},
    {329, "SINE RASTER"},
    {338, "Envelope Times"},
    {341, "RND Spread"},
    {344, "# Voices"},
    {363, "MORPH"},
    {2404, "MORPH"},
    {2413, "MORPH"},
    {2311, "VINTAGE"},
    {2400, "FREQUENCY"},
    {2459, "FREQUENCY"},
    {2469, "FREQUENCY"},
    {2401, "MODEL"},
    {2410, "MODEL"},
    {2402, "TIMBRE"},
    {2411, "TIMBRE"},
    {2403, "HARMONICS"},
    {2414, "HARMONICS"},
    {2405, "DECAY"},
    {2406, "LPG COLOUR"},
    {2407, "FM MOD"},
    {2408, "MORPH MOD"},
    {2409, "TIMBRE MOD"},
    {2412, "FM"},
    {2417, "PITCH CV"},
    {2415, "TRIGGER"},
    {4315, "TRIGGER"},
    {2422, "TBL POS"},
    {2442, "TBL POS"},
    {2460, "STRUCTURE"},
    {2470, "STRUCTURE"},
    {2461, "BRIGHTNESS"},
    {2471, "BRIGHTNESS"},
    {2462, "DAMPING"},
    {2472, "DAMPING"},
    {2463, "POSITION"},
    {2473, "POSITION"},
    {4303, "POSITION"},
    {2474, "STRUM"},
    {2476, "CV INP"},
    {2477, "INPUT MOD"},
    {4304, "SIZE"},
    {4306, "DENSITY"},
    {4307, "TEXTURE"},
    {4313, "GAIN"},
    {4314, "FREEZE"},
    {4316, "FREEZE MOD"},
    {4317, "POSITION MOD"},
    {4318, "SIZE MOD"},
    {4319, "PITCH MOD"},
    {4320, "DENSITY MOD"},
    {4321, "TEXTURE MOD"},
    {4322, "BLEND MOD"},
    {4323, "INPUT L"},
    {4324, "INPUT R"},
    {4400, "INPUT GAIN"},
};

constexpr Text kLongLabels[] = {
    {1, "Osc 1 Phase"},
    {3, "Osc 2 Phase"},
    {4, "Osc 2 FM Index"},
    {6, "Osc 3 FM Index"},
    {7, "Mixer Input 1 Level"},
    {8, "Mixer Input 2 Level"},
    {9, "Mixer Input 3 Level"},
    {10, "Mixer Input 4 Level"},
    {11, "Mixer Input 5 Level"},
    {12, "WaveGuide Level"},
    {13, "WaveGuide Loop Cutoff"},
    {14, "WaveGuide Loop Feedback"},
    {15, "Waveshaper Input Level"},
    {16, "Filter 1 Cutoff Freq"},
    {17, "Filter 1 Resonance"},
    {18, "Filter 1 Input Level"},
    {19, "Filter 1 Cutoff Shift"},
    {20, "Volume"},
    {21, "Stereo Pan"},
    {22, "FF Filter 1 Frequ"},
    {23, "FF Filter 1 Q"},
    {24, "FF Filter 1 Level"},
    {25, "FF Filter 2 Frequ"},
    {26, "FF Filter 2 Q"},
    {27, "FF Filter 2 Level"},
    {28, "FF Filter 3 Frequ"},
    {29, "FF Filter 3 Q"},
    {30, "FF Filter 3 Level"},
    {31, "FF Depth"},
    {32, "Filter 2 Cutoff Freq"},
    {33, "Filter 2 Resonance"},
    {34, "Filter 2 Input Level"},
    {35, "Filter 2 Cutoff Shift"},
    {58, "SPEC B"},
    {60, "Crossfade"},
    {61, "Spectrum morph"},
    {62, "Overdrive Level"},
    {63, "Spectrum cutoff"},
    {64, "Spectrum detune"},
    {145, "Portamento"},
    {146, "Pitchbend"},
    {148, "Master Pitch Coarse"},
    {149, "Master Pitch Fine"},
    {153, "Osc 1 Pitch Coarse"},
    {154, "Osc 1 Pitch Fine"},
    {161, "Osc 2 Pitch Coarse"},
    {162, "Osc 2 Pitch Fine"},
    {170, "Osc 3 Pitch Coarse"},
    {171, "Osc 3 Pitch Fine"},
    {180, "WaveGuide Pitch Coarse"},
    {181, "WaveGuide Pitch Fine"},
    {185, "ADSR 1 Delay"},
    {186, "ADSR 1 Attack"},
    {187, "ADSR 1 Decay"},
    {188, "ADSR 1 Sustain"},
    {189, "ADSR 1 Release"},
    {192, "ADSR 2 Delay"},
    {193, "ADSR 2 Attack"},
    {194, "ADSR 2 Decay"},
    {195, "ADSR 2 Sustain"},
    {196, "ADSR 2 Release"},
    {199, "ADSR 3 Delay"},
    {200, "ADSR 3 Attack"},
    {201, "ADSR 3 Decay"},
    {202, "ADSR 3 Sustain"},
    {203, "ADSR 3 Release"},
    {206, "ADSR 4 Delay"},
    {207, "ADSR 4 Attack"},
    {208, "ADSR 4 Decay"},
    {209, "ADSR 4 Sustain"},
    {210, "ADSR 4 Release"},
    {215, "LFO 1 rate"},
    {219, "LFO 2 rate"},
    {223, "LFO 3 rate"},
    {227, "LFO 4 rate"},
    {230, "Filter 1 Key Track"},
    {234, "Filter 2 Key Track"},
    {261, "Osc 1 Ratio"},
    {262, "Osc 1 Ratio"},
    {263, "Osc 2 Ratio"},
    {264, "Osc 2 Ratio"},
    {265, "Osc 3 Ratio"},
    {266, "Osc 3 Ratio"},
    {338, "EG times"},
    {344, "# Voices"},
    {357, "Spread detune"},
    {2311, "Vintage"},
    {2400, "NOTE"},
    {2401, "MODEL"},
    {2402, "TIMBRE"},
    {2403, "HARMONICS"},
    {2404, "MORPH"},
    {2405, "DECAY"},
    {2406, "LPG COLOUR"},
    {2407, "FM MOD"},
    {2408, "MORPH MOD"},
    {2409, "TIMBRE_MOD"},
    {2420, "Wavetable 1 Phase"},
    {2421, "Wavetable 1 FM Index"},
    {2422, "Wavetable 1 Position"},
    {2426, "Wavetable 1 Pitch Coarse"},
    {2427, "Wavetable 1 Pitch Fine"},
    {2431, "Wavetable 1 Ratio"},
    {2432, "Wavetable 1 Ratio"},
    {2440, "Wavetable 2 Phase"},
    {2441, "Wavetable 2 FM Index"},
    {2442, "Wavetable 2 Position"},
    {2446, "Wavetable 2 Pitch Coarse"},
    {2447, "Wavetable 2 Pitch Fine"},
    {2451, "Wavetable 2 Ratio"},
    {2452, "Wavetable 2 Ratio"},
};

// Menu numbers are the ids of the editor's static selection menus.
constexpr Menu kMenus[] = {
    {155, 155, 200},
    {163, 163, 200},
    {172, 172, 200}, // oscillator waves
    {182, 182, 151}, // shapes
    {213, 213, 153},
    {217, 217, 153},
    {221, 221, 153},
    {225, 225, 153}, // LFO waves
    {216, 216, 154},
    {220, 220, 154},
    {224, 224, 154},
    {228, 228, 154}, // LFO sync
    {229, 229, 210},
    {233, 233, 210}, // filter types
    {327, 327, 211}, // formant type
    // module inputs (247 and 249 have no menu)
    {237, 246, 220},
    {248, 248, 220},
    {250, 250, 220},
    {253, 257, 220},
    {339, 339, 220},
    {384, 385, 220},
    {2430, 2430, 220},
    {2450, 2450, 220},
    {2475, 2475, 220},
    {4323, 4324, 220},
    {340, 340, 322},
    {344, 344, 109},
    {364, 365, 156}, // vocal filters
    // modulation sources
    {2410, 2414, 152},
    {2416, 2417, 152},
    {2469, 2473, 152},
    {2476, 2477, 152},
    {2700, 2803, 152},
    {4316, 4322, 152},
    {2415, 2415, 157},
    {2474, 2474, 157},
    {4315, 4315, 157}, // trigger sources
    {2458, 2458, 158}, // TOLLA effect
};

constexpr Text kMenuTitles[] = {
    // module inputs
    {237, "Vocal Filter Input"},
    {238, "Osc2 FM Input"},
    {239, "Osc3 FM Input"},
    {240, "Ringmodulator Input 1"},
    {241, "Ringmodulator Input 2"},
    {242, "Mixer Input 1"},
    {243, "Mixer Input 2"},
    {244, "Mixer Input 3"},
    {245, "Mixer Input 4"},
    {246, "Mixer Input 5"},
    {247, "VCA Input 1"},
    {248, "Shaper Input"},
    {249, "VCA Input 2"},
    {250, "Filter 1 Input"},
    {253, "Karplus Input"},
    {254, "Karplus Loop Input"},
    {255, "Main Amp Input"},
    {256, "Formant Filter Input"},
    {257, "Filter 2 Input"},
    {339, "Blend Amp Input"},
    {384, "Direct Left Input"},
    {385, "Direct Right Input"},
    {2430, "WAVES 1 FM Input"},
    {2450, "WAVES 2 FM Input"},
    // GLYPHO sources
    {2410, "GLYPHO Model input"},
    {2411, "GLYPHO Timbre input"},
    {2412, "GLYPHO FM input"},
    {2413, "GLYPHO Morph input"},
    {2414, "GLYPHO Harmonics input"},
    {2415, "GLYPHO Trigger input"},
    {2416, "GLYPHO Level input"},
    {2417, "GLYPHO CV input"},
    // matrix sources: 2700 + slot, named by the slot's destination
    {2700, "Master Pitch Modulator #1"},
    {2701, "Master Pitch Modulator #2"},
    {2702, "Osc 1 Pitch Modulator #1"},
    {2703, "Osc 1 Pitch Modulator #2"},
    {2704, "Osc 1 Phase Modulator"},
    {2705, "Osc 2 Pitch Modulator #1"},
    {2706, "Osc 2 Pitch Modulator #2"},
    {2707, "Osc 2 Phase Modulator"},
    {2708, "Osc 2 FM #1"},
    {2709, "Osc 2 FM #2"},
    {2710, "Osc 3 Pitch Modulator #1"},
    {2711, "Osc 3 Pitch Modulator #2"},
    {2712, "Osc 3 FM #1"},
    {2713, "Osc 3 FM #2"},
    {2714, "Karplus Pitch Modulator"},
    {2715, "Karplus Level Modulator"},
    {2716, "Karplus Cutoff Modulator"},
    {2717, "Karplus Feedback Modulator"},
    {2718, "Mixer Level 1 Modulator"},
    {2719, "Mixer Level 2 Modulator"},
    {2720, "Mixer Level 3 Modulator"},
    {2721, "Mixer Level 4 Modulator"},
    {2722, "Mixer Level 5 Modulator"},
    {2723, "Filter 1 Cutoff Modulator #1"},
    {2724, "Filter 1 Cutoff Modulator #2"},
    {2725, "Filter 1 Cutoff Modulator #3"},
    {2726, "Filter 1 Resonance Modulator"},
    {2727, "Filter 1 Shift Modulator"},
    {2728, "Filter 1 Drive Modulator"},
    {2729, "Filter 2 Cutoff Modulator #1"},
    {2730, "Filter 2 Cutoff Modulator #2"},
    {2731, "Filter 2 Cutoff Modulator #3"},
    {2732, "Filter 2 Resonance Modulator"},
    {2733, "Filter 2 Shift Modulator"},
    {2734, "Filter 2 Drive Modulator"},
    {2735, "Formant Filter Depth Modulator"},
    {2736, "Formant Filter 1 Level Modulator"},
    {2737, "Formant Filter 1 Freq Modulator"},
    {2738, "Formant Filter 1 Q Modulator"},
    {2739, "Formant Filter 2 Level Modulator"},
    {2740, "Formant Filter 2 Freq Modulator"},
    {2741, "Formant Filter 2 Q Modulator"},
    {2742, "Formant Filter 3 Level Modulator"},
    {2743, "Formant Filter 3 Freq Modulator"},
    {2744, "Formant Filter 3 Q Modulator"},
    {2745, "Amp Volume Modulator #1"},
    {2746, "Amp Volume Modulator #2"},
    {2747, "Amp Volume Modulator #3"},
    {2748, "Amp Blend Modulator"},
    {2749, "Amp Overdrive Modulator"},
    {2750, "Amp Pan Modulator"},
    {2751, "EG Times Modulator"},
    {2752, "ADSR 1 Times Modulator"},
    {2753, "ADSR 1 Attack Modulator"},
    {2754, "ADSR 1 Decay Modulator"},
    {2755, "ADSR 1 Sustain Modulator"},
    {2756, "ADSR 1 Release Modulator"},
    {2757, "ADSR 2 Times Modulator"},
    {2758, "ADSR 2 Attack Modulator"},
    {2759, "ADSR 2 Decay Modulator"},
    {2760, "ADSR 2 Sustain Modulator"},
    {2761, "ADSR 2 Release Modulator"},
    {2762, "ADSR 3 Times Modulator"},
    {2763, "ADSR 3 Attack Modulator"},
    {2764, "ADSR 3 Decay Modulator"},
    {2765, "ADSR 3 Sustain Modulator"},
    {2766, "ADSR 3 Release Modulator"},
    {2767, "ADSR 4 Times Modulator"},
    {2768, "ADSR 4 Attack Modulator"},
    {2769, "ADSR 4 Decay Modulator"},
    {2770, "ADSR 4 Sustain Modulator"},
    {2771, "ADSR 4 Release Modulator"},
    {2772, "LFO 1 Rate Modulator"},
    {2773, "LFO 2 Rate Modulator"},
    {2774, "LFO 3 Rate Modulator"},
    {2775, "LFO 4 Rate Modulator"},
    {2776, "LFO 1 Level Modulator"},
    {2777, "LFO 2 Level Modulator"},
    {2778, "LFO 3 Level Modulator"},
    {2780, "Shaper Level Modulator #1"},
    {2781, "Shaper Level Modulator #2"},
    {2782, "Spectrum Cutoff Modulator #1"},
    {2783, "Spectrum Cutoff Modulator #2"},
    {2784, "Spectrum Morph Modulator #1"},
    {2785, "Spectrum Morph Modulator #2"},
};

// The destination of each matrix slot 0..90, by slot.
constexpr const char* kDestinationNames[] = {
    "Pitch",
    "Pitch",
    "OSC 1 Pitch",
    "OSC 1 Pitch",
    "OSC 1 PM", // 0-4
    "OSC 2 Pitch",
    "OSC 2 Pitch",
    "OSC 2 PM",
    "OSC 2 FM",
    "OSC 2 FM", // 5-9
    "OSC 3 Pitch",
    "OSC 3 Pitch",
    "OSC 3 FM",
    "OSC 3 FM", // 10-13
    "Karplus Pitch",
    "Karplus Level",
    "Karplus Cutoff",
    "Karplus Feedback", // 14-17
    "Mixer Level 1",
    "Mixer Level 2",
    "Mixer Level 3",
    "Mixer Level 4",
    "Mixer Level 5", // 18-22
    "Filter 1 Cutoff",
    "Filter 1 Cutoff",
    "Filter 1 Cutoff", // 23-25
    "Filter 1 Resonance",
    "Filter 1 Shift",
    "Filter 1 Drive", // 26-28
    "Filter 2 Cutoff",
    "Filter 2 Cutoff",
    "Filter 2 Cutoff", // 29-31
    "Filter 2 Resonance",
    "Filter 2 Shift",
    "Filter 2 Drive", // 32-34
    "Formant Depth",  // 35
    "FF 1 Level",
    "FF 1 Freq",
    "FF 1 Q",
    "FF 2 Level",
    "FF 2 Freq",
    "FF 2 Q", // 36-41
    "FF 3 Level",
    "FF 3 Freq",
    "FF 3 Q", // 42-44
    "Volume",
    "Volume",
    "Volume",
    "Crossfade",
    "Overdrive",
    "Pan",
    "All Times", // 45-51
    "ADSR 1 Time",
    "ADSR 1 Attack",
    "ADSR 1 Decay",
    "ADSR 1 Sustain",
    "ADSR 1 Release", // 52-56
    "ADSR 2 Time",
    "ADSR 2 Attack",
    "ADSR 2 Decay",
    "ADSR 2 Sustain",
    "ADSR 2 Release", // 57-61
    "ADSR 3 Time",
    "ADSR 3 Attack",
    "ADSR 3 Decay",
    "ADSR 3 Sustain",
    "ADSR 3 Release", // 62-66
    "ADSR 4 Time",
    "ADSR 4 Attack",
    "ADSR 4 Decay",
    "ADSR 4 Sustain",
    "ADSR 4 Release", // 67-71
    "LFO 1 Rate",
    "LFO 2 Rate",
    "LFO 3 Rate",
    "LFO 4 Rate", // 72-75
    "LFO 1 Level",
    "LFO 2 Level",
    "LFO 3 Level",
    "", // 76-79
    "Shaper Level",
    "Shaper Level",
    "",
    "",
    "",
    "", // 80-85
    "Vocal Cutoff",
    "Vocal Cutoff",
    "Vocal Cutoff",
    "Vocal Morph",
    "Vocal Morph", // 86-90
};
static_assert(std::size(kDestinationNames) == 91);

const char* find(std::span<const Text> table, int id) {
    for (const Text& entry : table)
        if (entry.id == id) return entry.text;
    return nullptr;
}

bool isArpeggiatorId(int id) {
    return zoma::paramOwner(id) == zoma::kOwnerVoiceEngine && zoma::paramObject(id) == 13;
}

bool isMatrixAmountId(int id) {
    return id >= kMatrixAmountFirst && id <= kMatrixAmountLast;
}

} // namespace

// Main thread: "<source> >>> <destination>" of a matrix slot into sLabelText; `none` stands in
// for a slot without a named source.
static const char* composeMatrixLabel(CEngineZOMA& e, int id, const char* none) {
    const float raw = zoma::loadRelaxed(e.iparam[e.editedPart()][id + kMatrixSourceOffset]);
    // Only a finite, non-negative raw value names a source; anything else reads as none.
    const unsigned source =
        std::isfinite(raw) && raw >= 0.0f && raw < 1.0e6f ? static_cast<unsigned>(raw) : 0u;
    char name[CModMatrix::kTextSize] = {};
    CModMatrix::MXGetSourceText(source, name);
    std::snprintf(e.sLabelText, sizeof e.sLabelText, "%s >>> %s", name[0] != '\0' ? name : none,
                  e._getDestinationText(id + kMatrixDestinationOffset));
    return e.sLabelText;
}

const char* CEngineZOMA::getLabelText(int id) {
    if (isArpeggiatorId(id)) return m_Arpeggiator[editedPart()].getLabelText(id);
    if (isMatrixAmountId(id)) return composeMatrixLabel(*this, id, "no source");
    if (id == kFilter1Shift || id == kFilter2Shift) {
        const float type = getValue(id == kFilter1Shift ? kFilter1Type : kFilter2Type);
        return type < static_cast<float>(kFirstGritType) ? "SHIFT" : "GRIT";
    }
    if (id == kMistraBlend) {
        switch (zoma::loadRelaxed(mistra_parameter[editedPart()].blend_parameter)) {
        case 0:
            return "DRY/WET";
        case 1:
            return "SPREAD";
        case 2:
            return "FEEDBACK";
        case 3:
            return "REVERB";
        default:
            return "";
        }
    }
    if (const char* label = find(kShortLabels, id)) return label;
    return dx7engine[editedPart()].getLabelText(id);
}

const char* CEngineZOMA::getLabelTextLong(int id) {
    if (isArpeggiatorId(id)) return m_Arpeggiator[editedPart()].getLabelText(id);
    if (isMatrixAmountId(id)) return composeMatrixLabel(*this, id, "no modulator");
    if (const char* label = find(kLongLabels, id)) return label;
    return dx7engine[editedPart()].getLabelTextLong(id);
}

int CEngineZOMA::getMenu(int id) {
    for (const Menu& entry : kMenus)
        if (id >= entry.first && id <= entry.last) return entry.menu;
    return 0;
}

const char* CEngineZOMA::getMenuTitle(int id) {
    const char* title = find(kMenuTitles, id);
    return title != nullptr ? title : "";
}

const char* CEngineZOMA::_getDestinationText(int id) {
    constexpr int kLast = kDestinationFirst + static_cast<int>(std::size(kDestinationNames)) - 1;
    if (id < kDestinationFirst || id > kLast) return "";
    return kDestinationNames[id - kDestinationFirst];
}
