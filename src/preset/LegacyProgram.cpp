// The legacy program record: read whole, checked, then mapped parameter by parameter onto the
// edited part of a scratch voice engine (LegacyImport.h).

#include "preset/LegacyProgram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/CUFile.h"
#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"
#include "engine/CEngineZOMA.h"
#include "platform/Log.h"
#include "preset/LegacyImport.h"
#include "preset/MegFields.h"

using namespace zoma::params;
using namespace zoma::fx;

namespace zoma::preset {
namespace {

// Record layout: the blocks in order, each with where it lands in rawprogram.
constexpr std::size_t kFloatsAt = 32;      // 512 floats -> entries 0-511
// Each offset is the previous one plus its block's size: 32 + 512 * 4 = 2080, 2080 + 512 = 2592,
// 2592 + 576 * 4 = 4896, 4896 + 480 = 5376. The last block ends at 5376 + 192 * 4 = 6144, so
// changing a count moves every offset after it.
constexpr std::size_t kBytesAt = 2080;     // 512 bytes / 127 -> entries 512-1023
constexpr std::size_t kEnvelopesAt = 2592; // 576 floats -> entries 1024-1599
constexpr std::size_t kWavesAt = 4896;     // 480 bytes / 127 -> entries 1600-2079
constexpr std::size_t kExtraAt = 5376;     // 192 floats -> entries 2080-2271
constexpr int kByteScale = 127;

// rawprogram entries.
constexpr int kSpectrumA = 768, kSpectrumB = 896;
// Nine tables of 64 points fill the envelope block: one time table, then a level and a slope table
// for each envelope. 1024 + 9 * 64 = 1600 is where the custom waves begin.
constexpr int kEnvTime = 1024, kEnvLevel1 = 1088, kEnvSlope1 = 1152, kEnvLevel2 = 1216, kEnvSlope2 = 1280,
              kEnvLevel3 = 1344, kEnvSlope3 = 1408, kEnvLevel4 = 1472, kEnvSlope4 = 1536;
// Six waves of 80 values: 1600 + 6 * 80 = 2080, the first entry of the extra block.
constexpr int kWaveOsc1 = 1600, kWaveOsc2 = 1680, kWaveOsc3 = 1760, kWaveSpecA = 1840, kWaveSpecB = 1920,
              kWaveShape = 2000;
constexpr int kEnv2Time = 2080, kEnv3Time = 2144, kEnv4Time = 2208;
constexpr int kEnvHeader = 346; // fix, segments, sync, loop, end, loop slope
// Loop slopes 2 to 4 sit apart from the rest of their headers, directly behind envelope 1's slope
// at 346 + 5 = 351.
constexpr int kEnvLoopSlope2 = 352, kEnvLoopSlope3 = 353, kEnvLoopSlope4 = 354;
// Each of these starts a run of six entries: free, fix, segments, sync, loop, end. Envelope 2 thus
// occupies 366 to 371 and envelope 3 begins at 372.
constexpr int kEnv2Free = 366, kEnv3Free = 372, kEnv4Free = 378;
constexpr int kFreeRun = 396;
// The spectral oscillator's selections.
constexpr int kEntryPmSwitch = 326, kEntryPartial = 328, kEntryRaster = 329, kEntryWaveA = 330,
              kEntryFreqRaster = 331, kEntryPhase = 332, kEntryWaveB = 342;
constexpr int kLegacyVoices = 344, kLegacyMono = 340;
constexpr int kPoints = zoma::kNumEnvelopePoints;
constexpr int kCustom = zoma::kNumCustomWaveValues;
constexpr int kSpectrum = zoma::kNumSpectrumValues;

// An id the legacy record stores that has no row here: its value is kept as stored.
constexpr int kLegacyKept269 = 269;

// The sibling product's and the desktop product's fine tune covered 1 / 3.7416575 of the range here.
constexpr float kFineRange = 3.7416575f;

// Parameters taken as stored, and those scaled by a constant, in the order they are set.
constexpr int kAsStored[] = {
    kPortamentoType, kPortamentoMode, kOsc1FreqMode,  kOsc2FreqMode, kOsc3FreqMode, kWgFreqMode,
    kOsc1KeyFollow,  kOsc2KeyFollow,  kOsc3KeyFollow, kOsc1PmSwitch, kOsc2PmSwitch, kOsc3PmSwitch,
    kOsc1Wave,       kOsc2Wave,       kOsc3Wave,      kOsc2Sync,     kOsc3Sync,     kOsc1X6Mode,
    kWgKeyFollow,    kShaperMode,     kShaperShape,   kSampleDivide, kAmpLimiter,   kOscKeySync,
    kLegacyKept269,  kAdsr1Trigger,   kAdsr1Punch,    kAdsr2Trigger, kAdsr2Punch,   kAdsr3Trigger,
    kAdsr3Punch,     kAdsr4Trigger,   kAdsr4Punch,    kLfo1Wave,     kLfo2Wave,     kLfo3Wave,
    kLfo4Wave,       kLfo1Sync,       kLfo2Sync,      kLfo3Sync,     kLfo4Sync,     kFilter1Type,
    kFilter2Type,    kFormantType,    kVocalFilter1,  kVocalFilter2, kVocalInput,   kOsc2FmInput,
    kOsc3FmInput,    kRmInput1,       kRmInput2,      kMix1Input,    kMix2Input,    kMix3Input,
    kMix4Input,      kMix5Input,      kVca1Input,     kShaperInput,  kVca2Input,    kFilter1Input,
    kWgInput1,       kWgInput2,       kAmpInput,      kFormantInput, kFilter2Input, kAmpRightInput,
    kAmpLeftInput,   kAmpCrossInput};
// Stored as 0..128; the matrix is converted right after kSpecDetune.
constexpr int kPer128[] = {
    kUnisonSpread,    kOsc1Phase,     kOsc2Phase,    kOsc1FmAmount,  kOsc2FmAmount,    kOsc3FmAmount,
    kOsc1Spread,      kWgDetune,      kWgLevel,      kWgFeedback,    kWgCutoff,        kWgDrum,
    kMix1Level,       kMix2Level,     kMix3Level,    kMix4Level,     kMix5Level,       kShaperLevel,
    kFilter1KeyTrack, kFilter1Cutoff, kFilter1Reson, kFilter1Drive,  kFilter2KeyTrack, kFilter2Cutoff,
    kFilter2Reson,    kFilter2Drive,  kFormant1Freq, kFormant1Reson, kFormant1Level,   kFormant2Freq,
    kFormant2Reson,   kFormant2Level, kFormant3Freq, kFormant3Reson, kFormant3Level,   kFormantDepth,
    kAmpCrossfade,    kAmpOverdrive,  kAmpVolume,    kAmpPan,        kSpecKeyFollow,   kSpecCutoff,
    kSpecB,           kSpecMorph,     kSpecDetune,   kEnvelopeTimes, kPortamento,      kAdsr1Delay,
    kAdsr1Sustain,    kAdsr2Delay,    kAdsr2Sustain, kAdsr3Delay,    kAdsr3Sustain,    kAdsr4Delay,
    kAdsr4Sustain,    kLfo1Rate,      kLfo2Rate,     kLfo3Rate,      kLfo4Rate,        kVocalCutoff,
    kVocalReson,      kVocalMorph};
struct Scaled {
    int id;
    float divisor;
};
// The divisor brings the stored number to the 0..1 scale, so a coarse value of 48 becomes 48 / 96
// = 0.5 and a fine value of 50 becomes 50 / 100 = 0.5.
constexpr Scaled kScaled[] = {{kFilter1Shift, 127}, {kFilter2Shift, 127}, {kOsc1Coarse, 96},
                              {kOsc2Coarse, 96},    {kOsc3Coarse, 96},    {kWgCoarse, 96},
                              {kSpecCoarse, 96},    {kMasterCoarse, 96},  {kWgFine, 100},
                              {kMasterFine, 100},   {kBendRange, 48}};
constexpr int kFines[] = {kOsc1Fine, kOsc2Fine, kOsc3Fine};
constexpr int kAttacks[] = {kAdsr1Attack, kAdsr2Attack, kAdsr3Attack, kAdsr4Attack};
constexpr int kDecaysAndReleases[] = {kAdsr1Decay, kAdsr1Release, kAdsr2Decay, kAdsr2Release,
                                      kAdsr3Decay, kAdsr3Release, kAdsr4Decay, kAdsr4Release};
// The legacy envelopes opened a little later than these: attacks and decays are moved up.
constexpr float kAttackOffset = 0.029f, kDecayOffset = 0.088f;
constexpr int kLfoLevels[] = {kLfo1Level, kLfo2Level, kLfo3Level, kLfo4Level};
// The oscillators' ratios and their fine steps, from the coarse and fine entries.
constexpr std::array<std::array<int, 3>, 3> kRatios = {
    {{kOsc1Ratio, kOsc1Coarse, 96}, {kOsc2Ratio, kOsc2Coarse, 96}, {kOsc3Ratio, kOsc3Coarse, 96}}};
constexpr std::array<std::array<int, 2>, 3> kRatioFines = {
    {{kOsc1RatioFine, kOsc1Fine}, {kOsc2RatioFine, kOsc2Fine}, {kOsc3RatioFine, kOsc3Fine}}};

// ---- matrix conversion

struct LegacyDestination {
    // Besides naming the destination in the log, this marks the entry as known:
    // convertLegacyMatrix drops a route whose entry has a null name.
    const char* name;
    std::array<int8_t, 3> slots; // -1: unused
};
constexpr int kLastLegacyDestination = 89;
constexpr int kNone = -1;
// Indexed by legacy destination; a null name is not in the table.
constexpr std::array<LegacyDestination, kLastLegacyDestination + 1> kDestinations = [] {
    std::array<LegacyDestination, kLastLegacyDestination + 1> t{};
    // Zero-initialised slots would not do as the empty state, because slot 0 is a real slot. Each
    // entry therefore gets -1 throughout before the known destinations are put in.
    for (auto& d : t) d = {nullptr, {kNone, kNone, kNone}};
    // Slots are listed in the order they are handed out: the first route to a destination takes a,
    // the next b, then c. Numbers that are not put here, such as 45 to 56, keep the null name.
    auto put = [&](int d, const char* name, int a, int b = kNone, int c = kNone) {
        t[static_cast<std::size_t>(d)] = {
            name, {static_cast<int8_t>(a), static_cast<int8_t>(b), static_cast<int8_t>(c)}};
    };
    put(0, "kDST_PITCH", 0, 1);
    put(1, "kDST_OSC1_PITCH", 2, 3);
    put(2, "kDST_OSC1_WM", 4);
    put(3, "kDST_OSC2_PITCH", 5, 6);
    put(4, "kDST_OSC2_WM", 7);
    put(5, "kDST_OSC2_FM", 8, 9);
    put(6, "kDST_OSC3_PITCH", 10, 11);
    put(7, "kDST_OSC3_FM", 12, 13);
    put(8, "kDST_MIX1", 18);
    put(9, "kDST_MIX2", 19);
    put(10, "kDST_MIX3", 20);
    put(11, "kDST_MIX4", 21);
    put(12, "kDST_MIX5", 22);
    put(13, "kDST_FLT_CUTOFF", 23, 24, 25);
    put(14, "kDST_FLT_RESON", 26);
    put(15, "kDST_FLT_SHIFT", 27);
    put(16, "kDST_FLT_INPUT", 28);
    put(17, "kDST_SHAPE_INPUT", 80, 81);
    put(18, "kDST_WD_INPUT", 15);
    put(19, "kDST_WD_PITCH", 14);
    put(20, "kDST_WD_CUTOFF", 16);
    put(21, "kDST_WD_RESON", 17);
    put(22, "kDST_VOLUME", 45, 46, 47);
    put(23, "kDST_PAN", 50);
    put(24, "kDST_EGX_TIME", 51);
    put(25, "kDST_EG1_TIME", 52);
    put(26, "kDST_EG1_SUSTAIN", 55);
    put(27, "kDST_EG2_TIME", 57);
    put(28, "kDST_EG2_SUSTAIN", 60);
    put(29, "kDST_LFO1_RATE", 72);
    put(30, "kDST_LFO2_RATE", 73);
    put(31, "kDST_FF_FRQ1", 37);
    put(32, "kDST_FF_FRQ2", 40);
    put(33, "kDST_FF_FRQ3", 43);
    put(34, "kDST_FF_RESO1", 38);
    put(35, "kDST_FF_RESO2", 41);
    put(36, "kDST_FF_RESO3", 44);
    put(37, "kDST_FF_LEVEL1", 36);
    put(38, "kDST_FF_LEVEL2", 39);
    put(39, "kDST_FF_LEVEL3", 42);
    put(40, "kDST_FF_DEPTH", 35);
    put(41, "kDST_FLT2_CUTOFF", 29, 30, 31);
    put(42, "kDST_FLT2_RESON", 32);
    put(43, "kDST_FLT2_SHIFT", 33);
    put(44, "kDST_FLT2_INPUT", 34);
    put(57, "kDST_808_PM", 82, 83);
    put(58, "kDST_EG1_ATTACK", 53);
    put(59, "kDST_EG1_DECAY", 54);
    put(60, "kDST_EG1_RELEASE", 56);
    put(61, "kDST_EG2_ATTACK", 58);
    put(62, "kDST_EG2_DECAY", 59);
    put(63, "kDST_EG2_RELEASE", 61);
    put(64, "kDST_EG3_TIME", 62);
    put(65, "kDST_EG3_ATTACK", 63);
    put(66, "kDST_EG3_DECAY", 64);
    put(67, "kDST_EG3_SUSTAIN", 65);
    put(68, "kDST_EG3_RELEASE", 66);
    put(69, "kDST_EG4_TIME", 67);
    put(70, "kDST_EG4_ATTACK", 68);
    put(71, "kDST_EG4_DECAY", 69);
    put(72, "kDST_EG4_SUSTAIN", 70);
    put(73, "kDST_EG4_RELEASE", 71);
    put(74, "kDST_LFO3_RATE", 74);
    put(75, "kDST_LFO4_RATE", 75);
    put(77, "kDST_AMP_OVD", 49);
    put(78, "kDST_LFO1_LEVEL", 76);
    put(79, "kDST_LFO2_LEVEL", 77);
    put(80, "kDST_LFO3_LEVEL", 78);
    put(81, "kDST_LFO4_LEVEL", 79);
    put(82, "kDST_808_MORPH", 84, 85);
    put(83, "kDST_CROSSFADE", 48);
    put(87, "kDST_TERRAIN_CUT", 86, 87, 88);
    put(88, "kDST_TERRAIN_RESON", 91);
    put(89, "kDST_TERRAIN_MORPH", 89, 90);
    return t;
}();
constexpr int kFirstLfoLevelDestination = 78, kLastLfoLevelDestination = 81;
// Destinations the legacy product used for things this engine has no slot for: dropped silently.
constexpr int kQuietlyDropped[] = {55, 84};
// Amounts around the middle of 0..128 modulate nothing.
constexpr int kNoModulationLow = 63, kNoModulationHigh = 65;
// A stored 64 becomes 64 / 128 = 0.5, the same amount convertLegacyMatrix gives to an empty slot.
constexpr float kAmountScale = 128.0f;
// The source the legacy product numbered 15 is number 21 here.
constexpr int kOldSource15 = 15, kNewSource15 = 21;

// The default sources of empty slots (slot, source), in the order they are given.
constexpr int kModDefaults[][2] = {
    {0, 17},  {1, 7},   {2, 9},    {3, 7},    {4, 10},  {5, 9},    {6, 7},   {7, 10},  {8, 28},  {9, 11},
    {10, 9},  {11, 7},  {12, 28},  {13, 11},  {92, 9},  {93, 7},   {94, 10}, {95, 28}, {96, 6},  {97, 11},
    {98, 9},  {99, 7},  {100, 10}, {101, 28}, {102, 6}, {103, 11}, {82, 22}, {83, 17}, {84, 27}, {85, 11},
    {18, 9},  {19, 10}, {20, 11},  {21, 12},  {22, 12}, {80, 22},  {81, 4},  {15, 0},  {14, 9},  {17, 1},
    {16, 1},  {23, 22}, {24, 17},  {25, 4},   {28, 13}, {26, 4},   {27, 13}, {29, 22}, {30, 17}, {31, 4},
    {34, 13}, {32, 4},  {33, 13},  {35, 13},  {36, 36}, {37, 9},   {38, 4},  {39, 36}, {40, 29}, {41, 4},
    {42, 36}, {43, 30}, {44, 4},   {48, 13},  {49, 3},  {45, 5},   {46, 3},  {47, 12}, {50, 36}, {72, 36},
    {73, 36}, {74, 36}, {75, 36},  {76, 4},   {77, 4},  {78, 4},   {79, 4},  {51, 1},  {52, 1},  {53, 3},
    {54, 36}, {55, 3},  {56, 38},  {57, 1},   {58, 3},  {59, 36},  {60, 3},  {61, 38}, {62, 1},  {63, 3},
    {64, 36}, {65, 3},  {66, 38},  {67, 1},   {68, 3},  {69, 36},  {70, 3},  {71, 38},
};

// Reads back the destination that initMatrixDestinations gave the slot, so that setSlot can change
// amount and source and leave the destination alone. That call must therefore come before the
// first setSlot. The upper bound keeps the float within what an int can hold.
unsigned fixedDestination(CEngineZOMA& z, int slot) {
    return static_cast<unsigned>(wholeIn(z.getValue(kMatrixDestination + slot), 0, 1 << 16));
}

// The max has to come before the unsigned cast takes effect: a source of -1 would otherwise turn
// into 4294967295.
void setSlot(CEngineZOMA& z, int slot, float amount, int source) {
    z.setMXValue(kMatrixAmount + slot, amount, static_cast<unsigned>(std::max(source, 0)),
                 fixedDestination(z, slot));
}

// ---- effects

// The sync notes of the legacy delay, in the order of its time knob.
constexpr std::array<int, 11> kDelaySyncNotes = {0, 1, 3, 2, 4, 6, 5, 7, 9, 8, 10};
constexpr float kSyncNoteCount = 19.0f;
constexpr float kDelayRange = 11.92f;
constexpr float kDelayRightScale = 1.4f;

// A legacy knob (0..127) as 0..1; what lies outside is held, so a hostile value reaches no unit
// out of its range.
float knob(const float* raw, int entry, float scale = 1.0f) {
    // With a scale of 0.5 a full knob of 127 gives 0.5, which is how the mix levels use it.
    // std::clamp lets NaN through, so finiteness is left to floatAt on the way in and setFx on the
    // way out.
    return std::clamp(raw[entry] * scale / kByteScale, 0.0f, 1.0f);
}

void setFx(CEngineZOMA& z, int id, float v) {
    z.m_Effects[z.editedPart()].setValue(id, std::isfinite(v) ? v : 0.0f);
}

} // namespace

// ---- names

std::string legacySafeName(const char* bytes, std::size_t n, const std::string& fallback) {
    // Turns a fixed-width name field into a usable file name in three passes: replace, collapse
    // dots, trim. For example "../Bass 1." becomes ".._Bass 1.", then "._Bass 1.", then "_Bass 1".
    // The field need not hold a NUL, since n ends the scan as well.
    std::string name;
    for (std::size_t i = 0; i < n && bytes[i] != '\0'; ++i) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed, and the
        // printable test is written for 0..255.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool printable = c >= 0x20 && c < 0x7f && c != '/' && c != '\\';
        name += printable ? static_cast<char>(c) : '_';
    }
    // No ".." anywhere: a run of dots keeps one.
    for (std::size_t at; (at = name.find("..")) != std::string::npos;) name.erase(at, 1);
    // Trimming comes after the dots are collapsed and takes spaces and dots off both ends alike,
    // so ". ." has nothing left and yields the fallback.
    const std::size_t first = name.find_first_not_of(". ");
    if (first == std::string::npos) return fallback;
    const std::size_t last = name.find_last_not_of(". ");
    name = name.substr(first, last - first + 1);
    return name.empty() ? fallback : name;
}

// ---- matrix

void initModDefault(CEngineZOMA& z, int slot, int source) {
    if (slot < 0 || slot >= kMatrixSlotCount) return;
    // Source 0 marks an empty slot. A slot that a converted route already fills is left alone, so
    // this has to run after convertLegacyMatrix.
    if (z.getValue(kMatrixSource + slot) != 0.0f) return;
    // The middle amount modulates nothing, so the slot gets a ready source without changing the
    // sound.
    setSlot(z, slot, 0.5f, source);
}

void initModDefaults(CEngineZOMA& z) {
    for (const auto& [slot, source] : kModDefaults) initModDefault(z, slot, source);
}

// Rebuilds the whole matrix from the legacy routes held in rawprogram, which must be filled first.
// A legacy route names a destination freely, while a slot here has a fixed one, so each route is
// moved to the next unused slot of its destination. Routes that find no slot are dropped, mostly
// with a log line, and the import goes on.
void convertLegacyMatrix(CEngineZOMA& z) {
    // Clearing writes destination 0 into each slot as well, which is why the fixed destinations
    // are set again straight after this loop and before setSlot reads them.
    for (int slot = 0; slot < kMatrixSlotCount; ++slot) z.setMXValue(kMatrixAmount + slot, 0.5f, 0, 0);
    z.initMatrixDestinations();

    const float* raw = z.rawprogram;
    // Counts, per legacy destination, how many of its slots have been handed out, and so indexes
    // the next one in d.slots.
    std::array<int, kLastLegacyDestination + 1> taken{};
    for (int i = 0; i < kLegacyMatrixSlots; ++i) {
        int source = wholeIn(raw[kLegacySources + i], -1, 1 << 16);
        const float amount = finiteOr0(raw[kLegacyAmounts + i]);
        // The bounds reach one step past the table on both sides, so an out-of-range number stays
        // recognisable instead of being folded onto a valid destination: 500 is held to 90 and
        // skipped, -7 to -1 and logged.
        const int destination = wholeIn(raw[kLegacyDestinations + i], -1, kLastLegacyDestination + 1);
        const int whole = wholeIn(amount, -1, 1 << 16);
        // The amount is compared after truncation, so 65.9 counts as 65 and is skipped, while 62.9
        // counts as 62 and is kept.
        if (source <= 0 || (whole >= kNoModulationLow && whole <= kNoModulationHigh) ||
            destination > kLastLegacyDestination)
            continue;
        if (source == kOldSource15) source = kNewSource15;
        if (destination < 0 || kDestinations[static_cast<std::size_t>(destination)].name == nullptr) {
            if (std::find(std::begin(kQuietlyDropped), std::end(kQuietlyDropped), destination) ==
                std::end(kQuietlyDropped))
                zoma::zlog("invalid destination %d", destination);
            continue;
        }
        const LegacyDestination& d = kDestinations[static_cast<std::size_t>(destination)];
        int& used = taken[static_cast<std::size_t>(destination)];
        // Either all three places are used or the next one is -1. Destination 0 has slots 0 and 1,
        // so a third route to it ends here with "too many kDST_PITCH".
        if (used >= static_cast<int>(d.slots.size()) || d.slots[static_cast<std::size_t>(used)] == kNone) {
            zoma::zlog("too many %s", d.name);
            continue;
        }
        const int slot = d.slots[static_cast<std::size_t>(used++)];
        if (destination >= kFirstLfoLevelDestination && destination <= kLastLfoLevelDestination)
            zoma::zlog("kMX_LFO%d_LEVEL used", destination - kFirstLfoLevelDestination + 1);
        // The untruncated amount is used, so fractions survive: 96 gives 0.75 and 0 gives 0.0, the
        // far end below the neutral 0.5.
        setSlot(z, slot, amount / kAmountScale, source);
    }
}

// ---- effects

void setLegacyEffects(CEngineZOMA& z) {
    const float* raw = z.rawprogram;
    // Starting from the defaults gives a known value to each effect setting that is not assigned
    // below, whatever the chain held before.
    z.m_Effects[z.editedPart()].restoreDefault();

    setFx(z, kFxDelayOn, raw[316]);
    // Exactly 2 selects mode 2; any other stored value, 0 included, selects 1.
    setFx(z, kFxDelayCross, raw[285] == 2.0f ? 2.0f : 1.0f);
    setFx(z, kFxDelayLink, 0.0f);
    setFx(z, kFxDelaySync, knob(raw, 291));
    setFx(z, kFxDelayMix, knob(raw, 289, 0.5f));
    const float c = raw[286], s = raw[287];
    // A sync knob above zero changes what the time knobs mean: note choice when synced, free time
    // otherwise. A left knob of 64 gives 64 * 10 / 127 = 5.04, truncated to index 5, which holds
    // note 6, so the unit gets 6 / 19 = 0.316.
    if (raw[291] > 0.0f) {
        // The time knob picks one of the 11 sync notes; a value past the knob's end picks the last.
        const int note = wholeIn(c * 10.0f / kByteScale, 0, static_cast<int>(kDelaySyncNotes.size()) - 1);
        setFx(z, kFxDelayTimeL,
              static_cast<float>(kDelaySyncNotes[static_cast<std::size_t>(note)]) / kSyncNoteCount);
        // The right time does not go through the note table: it is the plain knob position divided
        // by 1.4, so 127 gives 0.714.
        setFx(z, kFxDelayTimeR, knob(raw, 287) / kDelayRightScale);
    } else {
        const float l = std::clamp(c, 0.0f, static_cast<float>(kByteScale)) * 0.99f / kByteScale;
        const float r = std::clamp(s, 0.0f, static_cast<float>(kByteScale)) * 0.99f / kByteScale;
        // Since l is not negative, this equals l / sqrt(11.92). A full knob gives l = 0.99 and a
        // result of about 0.287; a knob at 0 gives 0.
        setFx(z, kFxDelayTimeL, std::sqrt(l * l / kDelayRange));
        setFx(z, kFxDelayTimeR, std::sqrt(r * r / kDelayRange));
    }
    setFx(z, kFxDelayFeedback, knob(raw, 288));
    setFx(z, kFxDelayCutoff, knob(raw, 290));

    // Chorus and phaser share one set of legacy knobs, and entry 278 decides which of them
    // receives it. Both are switched off first, so the unit that is not chosen stays off whatever
    // entry 317 says.
    setFx(z, kFxChorusOn, 0.0f);
    setFx(z, kFxPhaserOn, 0.0f);
    const float on = raw[317] != 0.0f ? 1.0f : 0.0f;
    if (raw[278] != 0.0f) {
        setFx(z, kFxChorusOn, on);
        setFx(z, kFxChorusMix, knob(raw, 284, 0.5f));
        setFx(z, kFxChorusDepth, knob(raw, 282));
        setFx(z, kFxChorusFeedback, knob(raw, 283));
        setFx(z, kFxChorusDelay, knob(raw, 281));
        setFx(z, kFxChorusRate, knob(raw, 279));
        setFx(z, kFxChorusSpread, knob(raw, 280));
        setFx(z, kFxChorus4x, 1.0f);
    } else {
        // The phaser takes the same entries as the chorus except 280, the spread, which is not
        // passed on here.
        setFx(z, kFxPhaserOn, on);
        setFx(z, kFxPhaserMix, knob(raw, 284, 0.5f));
        setFx(z, kFxPhaserDepth, knob(raw, 282));
        setFx(z, kFxPhaserFeedback, knob(raw, 283));
        setFx(z, kFxPhaserDelay, knob(raw, 281));
        setFx(z, kFxPhaserRate, knob(raw, 279));
    }

    setFx(z, kFxEqOn, 0.0f);
    // The record supplies no equaliser values to this mapping, so the unit is off with its four
    // controls at the middle.
    for (int id : {kFxEqLowFreq, kFxEqLowGain, kFxEqHighFreq, kFxEqHighGain}) setFx(z, id, 0.5f);

    setFx(z, kFxDistortionOn, raw[315]);
    setFx(z, kFxDistortionType, raw[292]);
    setFx(z, kFxDistortionLevel, knob(raw, 295));
    setFx(z, kFxDistortionDrive, knob(raw, 296));
    setFx(z, kFxDistortionCutoff, knob(raw, 293));
    setFx(z, kFxDistortionTone, knob(raw, 294));
}

// ---- the record

namespace {

// The bytes are copied rather than read through a float pointer, which would break the aliasing
// rules and might be misaligned. Turning non-finite values into 0 here lets the later code clamp
// raw entries without testing for NaN first.
float floatAt(const uint8_t* b, std::size_t at) {
    float v = 0.0f;
    std::memcpy(&v, b + at, sizeof v);
    return finiteOr0(v);
}

void fillRawProgram(CEngineZOMA& z, const uint8_t* record) {
    float* raw = z.rawprogram;
    // Entries beyond the record's blocks would otherwise keep values from whatever was loaded
    // before.
    std::fill(std::begin(z.rawprogram), std::end(z.rawprogram), 0.0f);
    for (int k = 0; k < 512; ++k) raw[k] = floatAt(record, kFloatsAt + 4u * static_cast<unsigned>(k));
    // A byte of 64 becomes 0.504 and 127 becomes 1. Bytes above 127 go past 1 (255 gives 2.008),
    // which is why setPartFields clamps the spectra and waves it takes from byte blocks.
    for (int k = 0; k < 512; ++k)
        raw[512 + k] = static_cast<float>(record[kBytesAt + static_cast<unsigned>(k)]) / kByteScale;
    for (int k = 0; k < 576; ++k)
        raw[kEnvTime + k] = floatAt(record, kEnvelopesAt + 4u * static_cast<unsigned>(k));
    for (int k = 0; k < 480; ++k)
        raw[kWaveOsc1 + k] = static_cast<float>(record[kWavesAt + static_cast<unsigned>(k)]) / kByteScale;
    for (int k = 0; k < 192; ++k)
        raw[kEnv2Time + k] = floatAt(record, kExtraAt + 4u * static_cast<unsigned>(k));

    // All four envelopes share the legacy header and time table; envelopes 2-4 run free.
    raw[kAmpLimiter] = raw[kSampleDivide] = 0.0f;
    // These assignments replace what the blocks above have just stored, so they must stay behind
    // the copying loops.
    raw[kEnv2Free] = raw[kEnv3Free] = raw[kEnv4Free] = 1.0f;
    // Copies entries 346 to 350 to 367 to 371, 373 to 377 and 379 to 383. The loop slope is not
    // part of the run and is copied on its own.
    for (int k = 0; k < 5; ++k)
        raw[kEnv2Free + 1 + k] = raw[kEnv3Free + 1 + k] = raw[kEnv4Free + 1 + k] = raw[kEnvHeader + k];
    raw[kEnvLoopSlope2] = raw[kEnvLoopSlope3] = raw[kEnvLoopSlope4] = raw[kEnvHeader + 5];
    // The extra block's three time tables are overwritten with envelope 1's times. Run before the
    // block is read, this would be undone by it.
    for (int k = 0; k < kPoints; ++k)
        raw[kEnv2Time + k] = raw[kEnv3Time + k] = raw[kEnv4Time + k] = raw[kEnvTime + k];
}

void setParameters(CEngineZOMA& z) {
    const float* raw = z.rawprogram;
    // A parameter's id is also its entry in rawprogram, which is why one index serves both sides.
    // The tables with explicit pairs cover parameters whose value comes from another entry.
    for (int id : kAsStored) z.setValue(id, raw[id]);
    for (int id : kPer128) {
        z.setValue(id, raw[id] / kAmountScale);
        if (id == kSpecDetune) convertLegacyMatrix(z);
    }
    for (const Scaled& s : kScaled) z.setValue(s.id, raw[s.id] / s.divisor);
    // The stored 0..100 is squeezed around its centre: 50 stays at 0.5, 100 becomes 0.5 /
    // 3.7416575 + 0.5 = 0.634 and 0 becomes 0.366.
    for (int id : kFines) z.setValue(id, (raw[id] / 100.0f - 0.5f) / kFineRange + 0.5f);
    // The offset can push the top of the range over 1, hence the clamp: 64 gives 0.5 + 0.029 =
    // 0.529, while 128 would give 1.029 and is held to 1.
    for (int id : kAttacks) z.setValue(id, std::clamp(raw[id] / kAmountScale + kAttackOffset, 0.0f, 1.0f));
    for (int id : kDecaysAndReleases)
        z.setValue(id, std::clamp(raw[id] / kAmountScale + kDecayOffset, 0.0f, 1.0f));
    // The coarse entry is used twice, once for the coarse pitch in kScaled and again here for the
    // ratio, since the ratio is derived from it.
    for (const auto& [ratio, coarse, divisor] : kRatios)
        z.setValue(ratio, raw[coarse] / static_cast<float>(divisor));
    // Unlike the fine tune above, the ratio's fine step takes the same entry without squeezing, so
    // 100 gives 1.0 here.
    for (const auto& [fine, entry] : kRatioFines) z.setValue(fine, raw[entry] / 100.0f);
    z.setValue(kSpecPmSync, 1.0f);
    for (int id : kLfoLevels) z.setValue(id, 1.0f);

    // Voices and mono: a legacy voice count of 1 is mono; 0 meant the full eight.
    const int m = wholeIn(raw[kLegacyVoices], -1, 1 << 16);
    const int o = wholeIn(raw[kLegacyMono], -1, 1 << 16);
    constexpr int kLegacyFullVoices = 8;
    // A voice count of 1 wins over the mono entry and leaves unison at 1.
    if (m == 1) {
        z.setValue(kVoiceMode, 1.0f);
        z.setValue(kUnison, 1.0f);
    } else {
        const int voices = m == 0 ? kLegacyFullVoices : m;
        if (o == 1) {
            z.setValue(kVoiceMode, 1.0f);
            // In mono the voice count becomes the number of unison voices, held to 4. A count of 0
            // with mono set therefore means 8 voices, which gives voice mode 1 and unison 4.
            z.setValue(kUnison, static_cast<float>(std::clamp(voices, 1, 4)));
        } else {
            z.setValue(kVoiceMode, static_cast<float>(voices));
            // Here the mono entry carries the unison count: 6 voices with entry value 2 give voice
            // mode 6 and unison 2, and an entry of 0 is raised to unison 1.
            z.setValue(kUnison, static_cast<float>(std::clamp(o, 1, 4)));
        }
    }
}

// Fills the fields that are written straight into the part record and not through setValue:
// envelopes, spectral oscillator, spectra and custom waves. It relies on fillRawProgram having
// copied the shared header to envelopes 2 to 4 and having removed non-finite values.
void setPartFields(CEngineZOMA& z) {
    const float* raw = z.rawprogram;
    sPart& pt = z.p[z.editedPart()];
    pt.cMENV_FREERUN = wholeIn(raw[kFreeRun], 0, 1);
    // Where each envelope's values lie in the record; the fields are the shared table's. MEG 1's
    // free slot is the free-run switch of all four, read above.
    struct Entries {
        int free, fix, loopSlope, time, level, slope;
    };
    // Rows must be in the same order as kMegs, because the loop below pairs them by index.
    const Entries entries[4] = {
        {0, kEnvHeader, kEnvHeader + 5, kEnvTime, kEnvLevel1, kEnvSlope1},
        {kEnv2Free, kEnv2Free + 1, kEnvLoopSlope2, kEnv2Time, kEnvLevel2, kEnvSlope2},
        {kEnv3Free, kEnv3Free + 1, kEnvLoopSlope3, kEnv3Time, kEnvLevel3, kEnvSlope3},
        {kEnv4Free, kEnv4Free + 1, kEnvLoopSlope4, kEnv4Time, kEnvLevel4, kEnvSlope4},
    };
    constexpr float kLongestSegment = 3600.0f;
    for (int n = 0; n < 4; ++n) {
        const Meg& m = kMegs[n];
        const Entries& at = entries[n];
        if (n > 0) pt.*m.free = wholeIn(raw[at.free], 0, 1);
        // Fix, segments, sync, loop and end lie next to each other, so offsets 0 to 4 from at.fix
        // reach them. The loop slope has an entry of its own because it does not follow on for
        // envelopes 2 to 4.
        pt.*m.fix = wholeIn(raw[at.fix], 0, kPoints - 1);
        // Beyond 64 (or below 0) the envelope gets its default shape, below.
        pt.*m.segments = wholeIn(raw[at.fix + 1], -1, kPoints + 1);
        pt.*m.sync = wholeIn(raw[at.fix + 2], 0, kPoints - 1);
        // Loop and end are float fields but get whole points here, so a stored 3.7 becomes 3.
        // readEnvelopeTables keeps the fraction.
        pt.*m.loop = static_cast<float>(wholeIn(raw[at.fix + 3], 0, kPoints - 1));
        pt.*m.end = static_cast<float>(wholeIn(raw[at.fix + 4], 0, kPoints - 1));
        pt.*m.loopSlope = std::clamp(raw[at.loopSlope], -1.0f, 1.0f);
        for (int i = 0; i < kPoints; ++i) {
            (pt.*m.time)[i] = std::clamp(raw[at.time + i], 0.0f, kLongestSegment);
            (pt.*m.level)[i] = std::clamp(raw[at.level + i], 0.0f, 1.0f);
            (pt.*m.slope)[i] = std::clamp(raw[at.slope + i], -1.0f, 1.0f);
        }
    }
    // Needs the segment counts in place and runs after the tables, so that a default shape is not
    // overwritten by stored points. A count of 70 was held to 65 above and is caught here. As all
    // four envelopes share one header, a bad count resets all four.
    boundEnvelopeSegments(z);

    // The spectral oscillator, held to its parameters' items as the synthesis chunk's reader does.
    pt.cOSC808_PMTYPS = wholeIn(raw[kEntryPmSwitch], 0, 1);
    // Up to 2^24 a float holds each whole number exactly, and the bound also keeps the conversion
    // to int from overflowing.
    pt.cOSC808_PARTIAL = wholeIn(raw[kEntryPartial], -(1 << 24), 1 << 24);
    pt.cOSC808_PRASTER = wholeIn(raw[kEntryRaster], 0, 127);
    pt.cOSC808_WAVE_A = wholeIn(raw[kEntryWaveA], 0, 3);
    pt.cOSC808_FRASTER = wholeIn(raw[kEntryFreqRaster], 0, 10);
    pt.cOSC808_PHASE = wholeIn(raw[kEntryPhase], -(1 << 24), 1 << 24);
    pt.cOSC808_WAVE_B = wholeIn(raw[kEntryWaveB], 0, 3);
    // The parameter array is given the held field values, not the raw entries, so both views of
    // the oscillator agree. A raster stored as 200 is 127 in both.
    float* params = z.iparam[z.editedPart()];
    params[kSpecWaveA] = static_cast<float>(pt.cOSC808_WAVE_A);
    params[kSpecWaveB] = static_cast<float>(pt.cOSC808_WAVE_B);
    params[kSpecRaster] = static_cast<float>(pt.cOSC808_PRASTER);
    params[kSpecFreqRaster] = static_cast<float>(pt.cOSC808_FRASTER);
    params[kSpecPmSwitch] = params[kSpecPmSwitch2] = static_cast<float>(pt.cOSC808_PMTYPS);

    for (int i = 0; i < kSpectrum; ++i) {
        // Both spectra come from the byte block at entries 512 to 1023, so a stored byte above 127
        // arrives greater than 1 and is held here.
        pt.cAFSPARAM_A[i] = std::clamp(raw[kSpectrumA + i], 0.0f, 1.0f);
        pt.cAFSPARAM_B[i] = std::clamp(raw[kSpectrumB + i], 0.0f, 1.0f);
    }
    using P = sPartValues;
    struct Wave {
        float (sPartValues::*field)[kCustom];
        int entry;
    };
    // Pairs each custom wave field with its first entry. The entries are 80 apart, in the order of
    // the kWave constants.
    const Wave waves[6] = {{&P::cOSC1_CUSTOM, kWaveOsc1},      {&P::cOSC2_CUSTOM, kWaveOsc2},
                           {&P::cOSC3_CUSTOM, kWaveOsc3},      {&P::cOSC808_CUSTOM_A, kWaveSpecA},
                           {&P::cOSC808_CUSTOM_B, kWaveSpecB}, {&P::cSHAPE_CUSTOM, kWaveShape}};
    for (const Wave& w : waves)
        for (int i = 0; i < kCustom; ++i) (pt.*w.field)[i] = std::clamp(raw[w.entry + i], 0.0f, 1.0f);
}

} // namespace

// Expects a scratch engine, since it overwrites the edited part, its effects and its name as it
// goes. The record is mapped in stages that all read rawprogram, so fillRawProgram has to come
// before any of them. Getting the result into a sounding part is left to the caller.
bool readLegacyProgram(CEngineZOMA& z, CUFile& stream, int index) {
    std::array<uint8_t, kLegacyProgramBytes> record{};
    // A short record fails before anything in z has been changed.
    if (!stream.readStream(record.data(), kLegacyProgramBytes)) return false;
    z.initMatrixDestinations();
    std::memset(z.m_Name, 0, sizeof z.m_Name);
    static_assert(sizeof z.m_Name > kLegacyNameBytes);
    std::memcpy(z.m_Name, record.data(), kLegacyNameBytes); // a full field gets its NUL from the rest
    fillRawProgram(z, record.data());
    zoma::zlog("import legacy preset: %03d %s", index,
               legacySafeName(z.m_Name, kLegacyNameBytes, "").c_str());

    // This also converts the matrix and sets the filter types, and both the shift test and the
    // default sources further down depend on that.
    setParameters(z);
    setPartFields(z);
    z._ProcessModules();
    setLegacyEffects(z);

    z.setValue(kVintage, 0.0f);
    z.setValue(kWgTripleString, 0.0f);
    z.setValue(kWgDamper, 0.0f);
    const sPart& pt = z.p[z.editedPart()];
    constexpr int kLastShiftingFilter = 5; // the types above have no shift
    // Runs after setParameters, which stored both the type and the shift. Type 5 keeps its shift
    // and type 6 has it put back to 0.
    if (pt.cFLT_TYP > kLastShiftingFilter) z.setValue(kFilter1Shift, 0.0f);
    if (pt.cFLT2_TYP > kLastShiftingFilter) z.setValue(kFilter2Shift, 0.0f);
    // Fills the slots the legacy routes left empty. If convertLegacyMatrix ran later, it would
    // clear these sources again.
    initModDefaults(z);
    finishImportedBody(z);
    return true;
}

} // namespace zoma::preset
