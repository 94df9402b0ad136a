// The sibling product's instrument files: recognised by their layout, read into the edited part.

#include "preset/SiblingPreset.h"

#include <cstring>
#include <initializer_list>

#include "core/CUFile.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngine.h"
#include "engine/CEngineZOMA.h"
#include "platform/Log.h"
#include "preset/LegacyImport.h"
#include "preset/LegacyProgram.h"

using namespace zoma::params;

namespace zoma::preset {
namespace {

// The first native files carry this number too, so the check below pairs it with the size limits.
constexpr int kSyntVersion = 100;
// The sibling product's fine range is 1 / 3.7416575 of the range here.
constexpr float kFineRange = 3.7416575f;
constexpr int kShapeValues = zoma::kNumCustomWaveValues;
// The sibling product's oscillators play wave row 4 of this engine.
constexpr float kSiblingWave = 4.0f;

// One value for a whole group of parameters. It takes nothing from the stream, so where such a
// call stands between the reads does not shift them.
void setAll(CEngineZOMA& z, std::initializer_list<int> ids, float v) {
    for (int id : ids) z.setValue(id, v);
}
void defaults(CEngineZOMA& z, std::initializer_list<int> ids) {
    for (int id : ids) z.setDefault(id);
}
// Takes one word per id, and the order of the list is the order in the file: swapping two ids
// swaps their values, and leaving one out shifts everything read after it.
void readFloats(CEngineZOMA& z, CUFile& s, std::initializer_list<int> ids) {
    for (int id : ids) z.setValue(id, s.readFloat());
}
void readInts(CEngineZOMA& z, CUFile& s, std::initializer_list<int> ids) {
    for (int id : ids) z.setValue(id, static_cast<float>(s.readInt()));
}

// Copies the bytes because a byte buffer gives no promise of alignment for an int. The caller
// ensures that four bytes exist at the offset.
int32_t i32At(const std::vector<uint8_t>& b, std::size_t at) {
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

} // namespace

// Accepts 3928 (24 + 976 * 4) to 4550 bytes. The size test comes first because the tag and version
// reads below index the buffer without checks of their own.
bool isSiblingFile(const std::vector<uint8_t>& file) {
    if (file.size() >= kSiblingFileBelow || file.size() < kSiblingBodyAt + kSiblingBodyBytes) return false;
    auto tagAt = [&](std::size_t at, const char* tag) { return std::memcmp(file.data() + at, tag, 4) == 0; };
    return tagAt(0, "mZOM") && tagAt(8, "ZOMA") && tagAt(16, "SYNT") && i32At(file, 20) == kSyntVersion;
}

// Walks the body strictly in file order, and gives fixed values or defaults to parameters the file
// does not store, so that they do not depend on what the scratch engine held. Both loadSiblingFile
// and the synthesis chunk reader, for outer version 99, come here; they check the stream for
// errors afterwards.
void readSiblingBody(CEngineZOMA& z, CUFile& s) {
    z.initMatrixDestinations();
    initModDefaults(z);

    setAll(z, {kOsc1FreqMode, kOsc2FreqMode, kOsc3FreqMode, kWgFreqMode}, 0.0f);
    readFloats(z, s, {kOsc1KeyFollow, kOsc2KeyFollow, kOsc3KeyFollow, kOsc1Coarse, kOsc2Coarse, kOsc3Coarse});
    // Scales the distance from the centre: a stored 0.5 stays 0.5, while a stored 1.0 becomes 0.5
    // / 3.7416575 + 0.5, about 0.634.
    for (int id : {kOsc1Fine, kOsc2Fine, kOsc3Fine})
        z.setValue(id, (s.readFloat() - 0.5f) / kFineRange + 0.5f);
    setAll(z,
           {kOsc1Ratio, kOsc2Ratio, kOsc3Ratio, kOsc1RatioFine, kOsc2RatioFine, kOsc3RatioFine, kOsc1Phase,
            kOsc2Phase, kOsc1FmAmount, kOsc2FmAmount, kOsc3FmAmount, kOsc1PmSwitch, kOsc2PmSwitch,
            kOsc3PmSwitch},
           0.0f);
    setAll(z, {kOsc1Wave, kOsc2Wave, kOsc3Wave}, kSiblingWave);
    setAll(z, {kOsc2Sync, kOsc3Sync, kOsc1X6Mode, kOsc1Spread}, 0.0f);
    defaults(z, {kWgDetune, kWgKeyFollow, kWgLevel, kWgFeedback, kWgCutoff, kWgDrum, kWgCoarse, kWgFine});
    readFloats(z, s, {kMix1Level, kMix2Level, kMix3Level, kMix4Level, kMix5Level, kShaperLevel});
    defaults(z, {kFilter1KeyTrack, kFilter1Cutoff, kFilter1Reson,  kFilter1Drive,  kFilter1Shift,
                 kFilter2KeyTrack, kFilter2Cutoff, kFilter2Reson,  kFilter2Drive,  kFilter2Shift,
                 kFormant1Freq,    kFormant1Reson, kFormant1Level, kFormant2Freq,  kFormant2Reson,
                 kFormant2Level,   kFormant3Freq,  kFormant3Reson, kFormant3Level, kFormantDepth,
                 kAmpCrossfade});
    readFloats(z, s, {kAmpVolume, kAmpPan, kAmpOverdrive});

    // The 20-slot legacy matrix, where the legacy program record keeps it, then converted.
    float* raw = z.rawprogram;
    // The file stores all sources, then all destinations, then all amounts, not slot by slot. The
    // conversion reads the three blocks from rawprogram, so all must be filled before it runs.
    for (int i = 0; i < kLegacyMatrixSlots; ++i) raw[kLegacySources + i] = static_cast<float>(s.readInt());
    for (int i = 0; i < kLegacyMatrixSlots; ++i)
        raw[kLegacyDestinations + i] = static_cast<float>(s.readInt());
    constexpr float kLegacyAmountScale = 128.0f;
    // Stored amounts are fractions, the legacy record counts to 128: 0.5 becomes 64.
    for (int i = 0; i < kLegacyMatrixSlots; ++i)
        raw[kLegacyAmounts + i] = finiteOr0(s.readFloat()) * kLegacyAmountScale;
    convertLegacyMatrix(z);

    readFloats(z, s, {kEnvelopeTimes});
    readInts(z, s, {kShaperMode, kShaperShape, kSampleDivide});
    z.setValue(kAmpLimiter, 0.0f);
    // The word must still be consumed, or key sync and everything after it would be read one word
    // early.
    s.readInt(); // a setting this engine has no place for
    readInts(z, s, {kOscKeySync});
    readFloats(z, s, {kBendRange, kPortamento});
    readInts(z, s, {kPortamentoType});
    // Its voice setting: above 1 the polyphonic mode, else a portamento mode with mono voicing.
    const int voicing = s.readInt();
    // A 2 gives voice mode 2 and leaves the portamento mode unset here; a 0 or 1 becomes the
    // portamento mode itself, with voice mode 1.
    if (voicing > 1) {
        z.setValue(kVoiceMode, 2.0f);
    } else {
        z.setValue(kPortamentoMode, static_cast<float>(voicing));
        z.setValue(kVoiceMode, 1.0f);
    }
    defaults(z, {kAdsr1Trigger, kAdsr2Trigger, kAdsr3Trigger, kAdsr4Trigger, kAdsr1Punch,   kAdsr2Punch,
                 kAdsr3Punch,   kAdsr4Punch,   kAdsr1Delay,   kAdsr1Attack,  kAdsr1Decay,   kAdsr1Sustain,
                 kAdsr1Release, kAdsr2Delay,   kAdsr2Attack,  kAdsr2Decay,   kAdsr2Sustain, kAdsr2Release,
                 kAdsr3Delay,   kAdsr3Attack,  kAdsr3Decay,   kAdsr3Sustain, kAdsr3Release, kAdsr4Delay,
                 kAdsr4Attack,  kAdsr4Decay,   kAdsr4Sustain, kAdsr4Release, kLfo1Level,    kLfo2Level,
                 kLfo3Level,    kLfo4Level});
    readFloats(z, s, {kLfo1Rate, kLfo2Rate, kLfo3Rate, kLfo4Rate});
    readInts(z, s, {kLfo1Wave, kLfo2Wave, kLfo3Wave, kLfo4Wave, kLfo1Sync, kLfo2Sync, kLfo3Sync, kLfo4Sync});
    defaults(z, {kFilter1Type, kFilter2Type, kFormantType});
    // The sibling product's fixed routing: oscillators through the mixer, shaper and amplifier.
    setAll(z, {kVocalInput, kOsc2FmInput, kOsc3FmInput, kRmInput1, kRmInput2}, 0.0f);
    z.setValue(kMix1Input, 1.0f);
    z.setValue(kMix2Input, 2.0f);
    z.setValue(kMix3Input, 3.0f);
    z.setValue(kMix4Input, 8.0f);
    setAll(z, {kMix5Input, kVca1Input}, 0.0f);
    z.setValue(kShaperInput, 7.0f);
    setAll(z, {kVca2Input, kFilter1Input, kWgInput1, kWgInput2}, 0.0f);
    z.setValue(kAmpInput, 8.0f);
    setAll(z, {kAmpRightInput, kAmpLeftInput, kFormantInput, kFilter2Input, kAmpCrossInput}, 0.0f);

    // The envelopes follow the first 100 words of the body and come before the shape table, so
    // this call must stay between the two.
    readEnvelopeSections(z, s);
    sPart& pt = z.p[z.editedPart()];
    for (int i = 0; i < kShapeValues; ++i) {
        // The finite check precedes the clamp because a NaN fails both comparisons and would pass
        // through it unchanged.
        const float v = finiteOr0(s.readFloat());
        pt.cSHAPE_CUSTOM[i] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    }

    setAll(z, {kVintage, kWgTripleString, kWgDamper}, 0.0f);
    setAll(z, {kMasterCoarse, kMasterFine}, 0.5f);
    // One voice per key; 0 would leave the instrument silent.
    z.setValue(kUnison, 1.0f);
    z.setValue(kUnisonSpread, 0.0f);
    // Comes last, once every value of the body is in place.
    finishImportedBody(z);
}

// Reads into a scratch engine and hands the part to the live one only after the whole body was
// read without error, so a failed import leaves the playing sound as it was.
bool loadSiblingFile(CEngineZOMA& live, const std::vector<uint8_t>& file) {
    if (!isSiblingFile(file)) return false;
    CUFile s;
    s.setMemory(const_cast<uint8_t*>(file.data()) + kSiblingBodyAt,
                static_cast<unsigned>(file.size() - kSiblingBodyAt));
    const int part = live.editedPart();
    CEngineZOMA& z = importScratch(live, part);
    readSiblingBody(z, s);
    if (s.hasError()) return false; // the layout check keeps the body whole; this is a safeguard
    if (!takeImportedPart(z, live, part)) return false;
    // The file holds one layer: the instrument plays it alone.
    live.timbralMode = 0;
    live.timbralSplitPoint = 60;
    return true;
}

} // namespace zoma::preset

// Looks at the bytes alone and changes nothing in the engine.
bool CEngine::isSiblingPreset(const std::vector<uint8_t>& file) {
    return zoma::preset::isSiblingFile(file);
}

// Repeats the layout check itself, so a caller need not ask isSiblingPreset first; false means
// that nothing was imported.
bool CEngine::importSiblingPreset(const std::vector<uint8_t>& file) {
    return zoma::preset::loadSiblingFile(m_ZOMA, file);
}
