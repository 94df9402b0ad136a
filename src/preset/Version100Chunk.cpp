// The version-100 body: one item list, read either through the parameters or raw.

#include "preset/Version100Chunk.h"

#include <algorithm>
#include <array>

#include "core/CUFile.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngineZOMA.h"
#include "preset/LegacyImport.h"
#include "preset/LegacyProgram.h"

using namespace zoma::params;

namespace zoma::preset {
namespace {

// DroppedShift is laid out in the body like a Float; it differs only in what readVersion100Body
// does with the value after reading it.
enum class Kind : uint8_t { Float, Index, DroppedShift };
struct Item {
    int id;
    Kind kind;
};
constexpr Kind F = Kind::Float, I = Kind::Index;

// The 151 items in the order the body stores them. The two filter shifts are read but not taken:
// their law changed after this version.
constexpr Item kItems[] = {
    {kOsc1FreqMode, I},
    {kOsc2FreqMode, I},
    {kOsc3FreqMode, I},
    {kWgFreqMode, I},
    {kOsc1KeyFollow, F},
    {kOsc2KeyFollow, F},
    {kOsc3KeyFollow, F},
    {kOsc1Coarse, F},
    {kOsc2Coarse, F},
    {kOsc3Coarse, F},
    {kOsc1Fine, F},
    {kOsc2Fine, F},
    {kOsc3Fine, F},
    {kOsc1Ratio, F},
    {kOsc2Ratio, F},
    {kOsc3Ratio, F},
    {kOsc1RatioFine, F},
    {kOsc2RatioFine, F},
    {kOsc3RatioFine, F},
    {kOsc1Phase, F},
    {kOsc2Phase, F},
    {kOsc1FmAmount, F},
    {kOsc2FmAmount, F},
    {kOsc3FmAmount, F},
    {kOsc1PmSwitch, I},
    {kOsc2PmSwitch, I},
    {kOsc3PmSwitch, I},
    {kOsc1Wave, I},
    {kOsc2Wave, I},
    {kOsc3Wave, I},
    {kOsc2Sync, I},
    {kOsc3Sync, I},
    {kOsc1X6Mode, I},
    {kOsc1Spread, F},
    {kWgDetune, F},
    {kWgKeyFollow, F},
    {kWgLevel, F},
    {kWgFeedback, F},
    {kWgCutoff, F},
    {kWgDrum, F},
    {kWgCoarse, F},
    {kWgFine, F},
    {kMix1Level, F},
    {kMix2Level, F},
    {kMix3Level, F},
    {kMix4Level, F},
    {kMix5Level, F},
    {kShaperLevel, F},
    {kFilter1KeyTrack, F},
    {kFilter1Cutoff, F},
    {kFilter1Reson, F},
    {kFilter1Drive, F},
    {kFilter1Shift, Kind::DroppedShift},
    {kFilter2KeyTrack, F},
    {kFilter2Cutoff, F},
    {kFilter2Reson, F},
    {kFilter2Drive, F},
    {kFilter2Shift, Kind::DroppedShift},
    {kFormant1Freq, F},
    {kFormant1Reson, F},
    {kFormant1Level, F},
    {kFormant2Freq, F},
    {kFormant2Reson, F},
    {kFormant2Level, F},
    {kFormant3Freq, F},
    {kFormant3Reson, F},
    {kFormant3Level, F},
    {kFormantDepth, F},
    {kAmpCrossfade, F},
    {kAmpVolume, F},
    {kAmpPan, F},
    {kAmpOverdrive, F},
    {kEnvelopeTimes, F},
    {kShaperMode, I},
    {kShaperShape, I},
    {kSampleDivide, I},
    {kAmpLimiter, I},
    {kOscKeySync, I},
    {kBendRange, F},
    {kPortamento, F},
    {kPortamentoType, I},
    {kVoiceMode, I},
    {kAdsr1Trigger, I},
    {kAdsr2Trigger, I},
    {kAdsr3Trigger, I},
    {kAdsr4Trigger, I},
    {kAdsr1Punch, I},
    {kAdsr2Punch, I},
    {kAdsr3Punch, I},
    {kAdsr4Punch, I},
    {kAdsr1Delay, F},
    {kAdsr2Delay, F},
    {kAdsr3Delay, F},
    {kAdsr4Delay, F},
    {kAdsr1Attack, F},
    {kAdsr2Attack, F},
    {kAdsr3Attack, F},
    {kAdsr4Attack, F},
    {kAdsr1Decay, F},
    {kAdsr2Decay, F},
    {kAdsr3Decay, F},
    {kAdsr4Decay, F},
    {kAdsr1Sustain, F},
    {kAdsr2Sustain, F},
    {kAdsr3Sustain, F},
    {kAdsr4Sustain, F},
    {kAdsr1Release, F},
    {kAdsr2Release, F},
    {kAdsr3Release, F},
    {kAdsr4Release, F},
    {kLfo1Level, F},
    {kLfo2Level, F},
    {kLfo3Level, F},
    {kLfo4Level, F},
    {kLfo1Rate, F},
    {kLfo2Rate, F},
    {kLfo3Rate, F},
    {kLfo4Rate, F},
    {kLfo1Wave, I},
    {kLfo2Wave, I},
    {kLfo3Wave, I},
    {kLfo4Wave, I},
    {kLfo1Sync, I},
    {kLfo2Sync, I},
    {kLfo3Sync, I},
    {kLfo4Sync, I},
    {kFilter1Type, I},
    {kFilter2Type, I},
    {kFormantType, I},
    {kVocalInput, I},
    {kOsc2FmInput, I},
    {kOsc3FmInput, I},
    {kRmInput1, I},
    {kRmInput2, I},
    {kMix1Input, I},
    {kMix2Input, I},
    {kMix3Input, I},
    {kMix4Input, I},
    {kMix5Input, I},
    {kVca1Input, I},
    {kShaperInput, I},
    {kVca2Input, I},
    {kFilter1Input, I},
    {kWgInput1, I},
    {kWgInput2, I},
    {kAmpInput, I},
    {kAmpRightInput, I},
    {kAmpLeftInput, I},
    {kFormantInput, I},
    {kFilter2Input, I},
    {kAmpCrossInput, I},
};
// The body holds bare values without ids, so a lost or extra row would shift every value read
// after it. This catches a wrong count but not two rows that changed places.
static_assert(std::size(kItems) == 151);

constexpr int kStoredSlots = 80;
constexpr int kOldSource15 = 15, kNewSource15 = 21; // the source numbering changed after this version
constexpr int kCustom = zoma::kNumCustomWaveValues;
constexpr int kPoints = zoma::kNumEnvelopePoints;

// Consumes exactly one stored value whatever the kind, which keeps the stream in step with the
// table. Indexes are widened to float so that both readers handle one type.
float readValue(CUFile& s, const Item& item) {
    return item.kind == Kind::Index ? static_cast<float>(s.readInt()) : s.readFloat();
}

// Source 15 becomes 21, negative numbers become 0, and others pass unchanged. The result is never
// negative, so the cast to unsigned in readVersion100Body cannot wrap.
int newSource(int source) {
    return source == kOldSource15 ? kNewSource15 : std::max(source, 0);
}

using P = sPartValues;
// Pointers to members let one loop fill the three arrays; their order here is the order within
// each stored group.
constexpr float (sPartValues::*kWaves[3])[kCustom] = {&P::cOSC1_CUSTOM, &P::cOSC2_CUSTOM, &P::cOSC3_CUSTOM};

void readWaves(sPart& pt, CUFile& s) {
    // The waves are interleaved: point 0 of all three, then point 1 of all three, so the loops
    // cannot be swapped. finiteOr0 has to come before the clamp, because std::clamp returns a NaN
    // unchanged.
    for (int i = 0; i < kCustom; ++i)
        for (auto wave : kWaves) (pt.*wave)[i] = std::clamp(finiteOr0(s.readFloat()), 0.0f, 1.0f);
}

} // namespace

// Works through the engine's setters and changes z as it goes, so after a false result z holds a
// partly read body.
bool readVersion100Body(CEngineZOMA& z, CUFile& s) {
    z.initMatrixDestinations();
    initModDefaults(z);
    for (const Item& item : kItems) {
        // A dropped shift must still be read, or the items after it would be taken from the wrong
        // place.
        const float v = readValue(s, item);
        z.setValue(item.id, item.kind == Kind::DroppedShift ? 0.0f : v);
    }
    for (int k = 0; k < kStoredSlots; ++k) {
        // Three separate statements fix the reading order as source, destination, amount; as
        // arguments of one call, their order of evaluation would be unspecified.
        const int source = newSource(s.readInt());
        const int destination = std::max(s.readInt(), 0);
        const float amount = s.readFloat();
        z.setMXValue(kMatrixAmount + k, amount, static_cast<unsigned>(source),
                     static_cast<unsigned>(destination));
    }
    readEnvelopeSections(z, s);
    readWaves(z.p[z.editedPart()], s);

    // These seven parameters have no row in this version's list, so the item loop never sets them
    // and they get fixed values here.
    z.setValue(kVintage, 0.0f);
    z.setValue(kWgTripleString, 0.0f);
    z.setValue(kWgDamper, 0.0f);
    z.setValue(kMasterCoarse, 0.5f);
    z.setValue(kMasterFine, 0.5f);
    z.setValue(kUnison, 1.0f);
    z.setValue(kUnisonSpread, 0.0f);
    initModDefaults(z);
    finishImportedBody(z);
    return !s.hasError();
}

// Must consume the same values in the same order as readVersion100Body: items, 80 slots,
// envelopes, waves.
bool readRawVersion100Body(CUFile& s, sPart& pt, RawItemStore store) {
    for (const Item& item : kItems) {
        const float v = readValue(s, item);
        // A null store skips the items but still reads past them, so the matrix slots are found
        // where they belong.
        if (store != nullptr) store(pt, item.id, finiteOr0(v));
    }
    // Runs over all slots of the part, not just the stored ones. The conditional operator
    // evaluates only the chosen side, so slots from 80 on read nothing from the stream and
    // overwrite whatever pt held.
    for (int k = 0; k < kMatrixSlotCount; ++k) {
        const bool stored = k < kStoredSlots;
        pt.cMX_SOURCE[k] = stored ? newSource(s.readInt()) : 0;
        pt.cMX_MDEST[k] = stored ? std::max(s.readInt(), 0) : 0;
        pt.cMX_AMOUNT[k] = stored ? std::clamp(finiteOr0(s.readFloat()), 0.0f, 1.0f) : 0.5f;
    }
    readEnvelopeTables(pt, s);
    // The counts come from the file and are held in range only after the tables are read: 70
    // becomes 64 and -3 becomes 0.
    for (int32_t sPartValues::*count :
         {&P::cENV_SEGMENTS, &P::cENV2_SEGMENTS, &P::cENV3_SEGMENTS, &P::cENV4_SEGMENTS})
        pt.*count = std::clamp(pt.*count, 0, kPoints);
    readWaves(pt, s);
    // The error state is checked once at the end, so pt has already been overwritten when this
    // returns false.
    return !s.hasError();
}

} // namespace zoma::preset
