// The synthesis chunk "SYNT" of one layer: its writer (any part, read without changing what the
// edited part is) and its reader (into the edited part of a scratch voice engine, see
// InstrumentRecord.h), with every older version from 101 on.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CUFile.h"
#include "core/ParamId.h"
#include "core/RelaxedAccess.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngine.h"
#include "engine/CEngineZOMA.h"
#include "engine/params/VoiceParamTable.h"
#include "platform/Paths.h"
#include "preset/InstrumentRecord.h"
#include "preset/MegFields.h"
#include "preset/SiblingPreset.h"
#include "preset/SynthItems.h"
#include "preset/Version100Chunk.h"

using namespace zoma::params;

namespace zoma::preset {
namespace {

constexpr int kPoints = zoma::kNumEnvelopePoints;
constexpr int kSpectrum = zoma::kNumSpectrumValues;
constexpr int kCustom = zoma::kNumCustomWaveValues;
constexpr int kReservedAfterItem1 = 7;
constexpr int kReservedAtEnd = 7;
constexpr int kWavetableNameBytes = 256;
constexpr const char* kDefaultWavetable = "Analog/ARP 2600 saw.wav";
constexpr int kMatrixSlotsBefore300 = 92;
constexpr int kMatrixSlotsOf300 = 98;
constexpr float kMostQuantizeSteps = 65536.0f; // the wavetable quantizer: steps per unit, 0 = off

using P = sPartValues;

// The five custom wave tables, in the chunk's order.
constexpr float (sPartValues::*kCustomTables[5])[kCustom] = {
    &P::cOSC1_CUSTOM, &P::cOSC2_CUSTOM, &P::cOSC3_CUSTOM, &P::cOSC808_CUSTOM_A, &P::cOSC808_CUSTOM_B};
// The spectral oscillator's settings, in the chunk's order.
constexpr int32_t sPartValues::*kSpectral[7] = {&P::cOSC808_PARTIAL, &P::cOSC808_WAVE_A,  &P::cOSC808_WAVE_B,
                                                &P::cOSC808_PRASTER, &P::cOSC808_FRASTER, &P::cOSC808_PMTYPS,
                                                &P::cOSC808_PHASE};

// A part's value of an id as getValue answers it for the edited part.
float partValue(CEngineZOMA& e, int part, int id) {
    const int index = static_cast<int>(zoma::paramIndex(id));
    const VoiceParam& row = voiceParam(index);
    if (row.read != nullptr) return row.read(e, part, index);
    return loadRelaxed(e.iparam[part][index]);
}

// A selection's index: truncated toward zero (raw values are finite and within +-2^24).
int indexOf(float v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(v, -kRawLimit, kRawLimit));
}

// What an index item stores. A selection: its item, truncated. A switch (a continuous 0..1 row
// stored as an int): 1 when its law takes the value as on, so that a switch set to 0.7 by a host
// is not stored as 0 and read back as off.
int storedIndex(int id, float v) {
    const VoiceParam& row = voiceParam(static_cast<int>(zoma::paramIndex(id)));
    if (!row.meta.isSelection()) {
        switch (row.law) {
        case Law::Flag:
            return v > 0.5f ? 1 : 0;
        case Law::HalfUp:
            return v >= 0.5f ? 1 : 0;
        case Law::Positive:
        case Law::Punch:
            return v > 0.0f ? 1 : 0;
        default:
            break;
        }
    }
    return indexOf(v);
}

void writeItem(CEngineZOMA& e, int part, CUFile& s, int n) {
    const SynthItem& item = synthItem(n);
    const float v = partValue(e, part, item.id);
    if (item.type == ItemType::Float)
        s.writeFloat(v);
    else
        s.writeInt(storedIndex(item.id, v));
}

void writeItems(CEngineZOMA& e, int part, CUFile& s, ItemRange r) {
    for (int n = r.first; n <= r.last; ++n) writeItem(e, part, s, n);
}

void writeWavetable(CEngineZOMA& e, int part, CUFile& s, int osc) {
    char name[kWavetableNameBytes] = {};
    if (e.m_pEngine != nullptr) {
        const std::string& path = e.m_pEngine->wavetablePath[osc][part & 1];
        std::memcpy(name, path.data(), std::min<std::size_t>(path.size(), kWavetableNameBytes - 1));
    }
    s.writeFixedString(name, kWavetableNameBytes);
    const CWavetable& table = e.wavetable[osc * 4 + part];
    s.writeInt(table.antialias ? 1 : 0);
    s.writeInt(table.interpolate ? 1 : 0);
    s.writeFloat(table.quval);
}

// ---- reading

// A float of an envelope or table: not a number reads as 0, the rest is held to lo..hi.
float held(float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f;
}

void readItem(CEngineZOMA& z, CUFile& s, int n) {
    const SynthItem& item = synthItem(n);
    const float v = item.type == ItemType::Float ? s.readFloat() : static_cast<float>(s.readInt());
    z.setValue(item.id, v);
}

void readItems(CEngineZOMA& z, CUFile& s, ItemRange r) {
    for (int n = r.first; n <= r.last; ++n) readItem(z, s, n);
}

void readMatrix(CEngineZOMA& z, CUFile& s, int slots) {
    for (int k = 0; k < slots; ++k) {
        const float amount = s.readFloat();
        const int source = s.readInt();
        const int destination = s.readInt();
        // Negative numbers are no source and no column; setMXValue holds the rest to their rows.
        z.setMXValue(kMatrixAmount + k, amount, static_cast<unsigned>(std::max(source, 0)),
                     static_cast<unsigned>(std::max(destination, 0)));
    }
}

void defaultMatrix(CEngineZOMA& z, int firstSlot, const int (*routings)[2], int count) {
    for (int k = 0; k < count; ++k)
        z.setMXValue(kMatrixAmount + firstSlot + k, 0.5f, static_cast<unsigned>(routings[k][0]),
                     static_cast<unsigned>(routings[k][1]));
}

// A wavetable name from a file is used below "wavetables" only; one that would leave it, or is
// not text, names nothing.
std::string checkedWavetableName(const char* name) {
    const std::string text(name);
    if (text.empty()) return {};
    for (unsigned char c : text)
        if (c < 0x20 || c == '\\') return {};
    if (!zoma::safeJoin(zoma::containerPath() / "wavetables", text)) return {};
    return text;
}

void readWavetable(CEngineZOMA& z, CUFile& s, int osc, LayerImage& layer) {
    char name[kWavetableNameBytes + 1] = {};
    s.readFixedString(name, kWavetableNameBytes);
    name[kWavetableNameBytes - 1] = '\0'; // a path has at most 255 bytes
    layer.wavetableNamed[osc] = true;
    layer.wavetableName[osc] = checkedWavetableName(name);
    CWavetable& table = z.wavetable[osc * 4 + z.editedPart()];
    table.antialias = s.readInt() != 0;
    table.interpolate = s.readInt() != 0;
    table.quval = held(s.readFloat(), 0.0f, kMostQuantizeSteps);
}

void defaultWavetable(CEngineZOMA& z, int osc, LayerImage& layer) {
    layer.wavetableNamed[osc] = true;
    layer.wavetableName[osc] = kDefaultWavetable;
    CWavetable& table = z.wavetable[osc * 4 + z.editedPart()];
    table.antialias = true;
    table.interpolate = true;
    table.quval = 0.0f;
}

void readEnvelopes(CEngineZOMA& z, CUFile& s) {
    sPart& pt = z.p[z.editedPart()];
    for (const Meg& m : kMegs) {
        pt.*m.free = std::clamp(s.readInt(), 0, 1);
        pt.*m.fix = std::clamp(s.readInt(), 0, kPoints - 1);
        // A count above 64 is kept here (as unsigned) so that the check below sees it.
        pt.*m.segments = s.readInt();
        pt.*m.sync = std::clamp(s.readInt(), 0, kPoints - 1);
        pt.*m.loop = held(s.readFloat(), 0.0f, static_cast<float>(kPoints - 1));
        pt.*m.end = held(s.readFloat(), 0.0f, static_cast<float>(kPoints - 1));
        pt.*m.loopSlope = held(s.readFloat(), -1.0f, 1.0f);
    }
    constexpr float kLongestSegment = 3600.0f; // seconds
    for (int i = 0; i < kPoints; ++i) {
        for (const Meg& m : kMegs) {
            (pt.*m.time)[i] = held(s.readFloat(), 0.0f, kLongestSegment);
            (pt.*m.level)[i] = held(s.readFloat(), 0.0f, 1.0f);
            (pt.*m.slope)[i] = held(s.readFloat(), -1.0f, 1.0f);
        }
    }
    // A damaged count gives the envelope its default shape.
    auto damaged = [&](int32_t sPartValues::*field) { return static_cast<uint32_t>(pt.*field) > kPoints; };
    if (damaged(&P::cENV_SEGMENTS)) z.initMEG1Shape();
    if (damaged(&P::cENV2_SEGMENTS)) z.initMEG2();
    if (damaged(&P::cENV3_SEGMENTS)) z.initMEG3();
    if (damaged(&P::cENV4_SEGMENTS)) z.initMEG4();
}

void readTables(CEngineZOMA& z, CUFile& s) {
    sPart& pt = z.p[z.editedPart()];
    // Spectra above 1.0 are read as 1.0.
    for (int i = 0; i < kSpectrum; ++i) {
        pt.cAFSPARAM_A[i] = held(s.readFloat(), 0.0f, 1.0f);
        pt.cAFSPARAM_B[i] = held(s.readFloat(), 0.0f, 1.0f);
    }
    for (int i = 0; i < kCustom; ++i)
        for (auto table : kCustomTables) (pt.*table)[i] = held(s.readFloat(), 0.0f, 1.0f);
    // Held to their parameters' items (the sine raster 0-127, the generators 0-3, the frequency
    // raster 0-10, the phase-modulation switch); the partial and phase fields are kept as stored.
    constexpr int kKeep = -1;
    constexpr int kSpectralLimit[7] = {kKeep, 3, 3, 127, 10, 1, kKeep};
    for (int k = 0; k < 7; ++k) {
        const int v = s.readInt();
        pt.*kSpectral[k] = kSpectralLimit[k] == kKeep ? v : std::clamp(v, 0, kSpectralLimit[k]);
    }
    // The parameters behind these fields show what was read (the editors read them).
    float* raw = z.iparam[z.editedPart()];
    raw[kSpecWaveA] = static_cast<float>(pt.cOSC808_WAVE_A);
    raw[kSpecWaveB] = static_cast<float>(pt.cOSC808_WAVE_B);
    raw[kSpecRaster] = static_cast<float>(pt.cOSC808_PRASTER);
    raw[kSpecFreqRaster] = static_cast<float>(pt.cOSC808_FRASTER);
    raw[kSpecPmSwitch] = raw[kSpecPmSwitch2] = static_cast<float>(pt.cOSC808_PMTYPS);
    for (float& v : pt.cSHAPE_CUSTOM) v = held(s.readFloat(), 0.0f, 1.0f);
}

} // namespace

bool readSynthChunk(CEngineZOMA& z, CUFile& s, int o, LayerImage& layer) {
    z.initMatrixDestinations();
    s.readItem();
    if (!s.isItem("SYNT")) return false;
    s.takeItem();
    const int v = s.readInt();
    // The first native files and the sibling product's (outer version 99) store a body of their own.
    if (v == 100) {
        if (o == 99) {
            readSiblingBody(z, s);
            return !s.hasError();
        }
        return readVersion100Body(z, s);
    }
    // A version newer than this writer's is not guessed at.
    if (v < kOldestSyntVersion || v > kRecordVersion) return false;

    if (v >= 202) {
        readItems(z, s, kItemsRingMode);
        for (int i = 0; i < kReservedAfterItem1; ++i) s.readFloat();
    } else {
        z.setValue(kRmMode, 0.0f);
    }
    if (v >= 201) {
        readItems(z, s, kItemsMasterAndUnison);
    } else {
        z.setValue(kMasterCoarse, 0.5f);
        z.setValue(kMasterFine, 0.5f);
        // One voice per key: the 0 that older readers set here leaves the instrument silent.
        z.setValue(kUnison, 1.0f);
        z.setValue(kUnisonSpread, 0.0f);
    }
    for (int n = kItemsCore.first; n <= kItemsCore.last; ++n) {
        readItem(z, s, n);
        if (n == kItemSpectrumDetune) z.setValue(kSpecPmSync, 1.0f);
    }
    if (v >= 300) readItem(z, s, kItemWt1FmInput);
    if (v >= 301) readItem(z, s, kItemWt2FmInput);
    readItems(z, s, kItemsInputs);

    float model = 0.0f; // GLYPHO's model as read, for the renumbering below
    if (v < 300) {
        z.initWT1();
        z.initWT2();
        z.setValue(kGlyphoNote, 0.5f);
        for (int id = kGlyphoEngine; id <= kGlyphoMorph; ++id) z.setValue(id, 0.0f);
        for (int id = kGlyphoDecay; id <= kGlyphoTimbreAmount; ++id) z.setValue(id, 0.5f);
        readMatrix(z, s, kMatrixSlotsBefore300);
        static constexpr int kRoutings[12][2] = {{9, 90}, {7, 90}, {10, 91}, {28, 92}, {6, 93}, {11, 93},
                                                 {9, 94}, {7, 94}, {10, 95}, {28, 96}, {6, 97}, {11, 97}};
        defaultMatrix(z, kMatrixSlotsBefore300, kRoutings, 12);
        defaultWavetable(z, 0, layer);
        defaultWavetable(z, 1, layer);
    } else if (v == 300) {
        readItems(z, s, kItemsGlyphoValues);
        model = z.getValue(kGlyphoEngine);
        readItems(z, s, kItemsWavetable1);
        readMatrix(z, s, kMatrixSlotsOf300);
        static constexpr int kRoutings[6][2] = {{9, 94}, {7, 94}, {10, 95}, {28, 96}, {6, 97}, {11, 97}};
        defaultMatrix(z, kMatrixSlotsOf300, kRoutings, 6);
        readWavetable(z, s, 0, layer);
        defaultWavetable(z, 1, layer);
    } else {
        readItems(z, s, kItemsGlyphoValues);
        model = z.getValue(kGlyphoEngine);
        if (o > 301) {
            readItems(z, s, kItemsGlyphoInputs);
        } else {
            for (int id = kGlyphoEngineSource; id <= kGlyphoLevelSource; ++id) z.setValue(id, 0.0f);
            z.setValue(kGlyphoCvSource, 2.0f);
        }
        readItems(z, s, kItemsWavetable1);
        readItems(z, s, kItemsWavetable2);
        readMatrix(z, s, kMatrixSlotCount);
        readWavetable(z, s, 0, layer);
        readWavetable(z, s, 1, layer);
    }

    readEnvelopes(z, s);
    readTables(z, s);

    const int part = z.editedPart();
    if (o <= 302) {
        z.initTOLLA();
        z.initMISTRA();
        z.setValue(kExtInputGain, 0.0f);
    }
    if (o >= 303) {
        z.dx7engine[part].load(&s, o);
        layer.fm = true;
    }
    if (o == 303 || o == 304) {
        z.initTOLLA();
        z.initMISTRA();
        z.setValue(kExtInputGain, 0.0f);
    }
    if (o >= 305) {
        readItems(z, s, kItemsTolla);
        if (o == 305) {
            z.initMISTRA();
            z.setValue(kExtInputGain, 0.0f);
        }
    }
    if (o >= 306) {
        for (int n = kItemsMistra.first; n <= kItemsMistra.last; ++n) {
            if (n == kItemMistraBlend)
                s.readFloat(); // follows the blend selection; items 243-246 carry the values
            else
                readItem(z, s, n);
        }
        s.readItem();
        const bool sample = s.isItem("SMPL");
        s.takeItem();
        if (sample) {
            // The switch first: switching it on would capture a sounding voice's buffer.
            z.setValue(kMistraFreeze, 1.0f);
            layer.sample = s.readStream(z.mistra_flash_storage[part], CEngineZOMA::kMistraImageSize);
        } else {
            z.setValue(kMistraFreeze, 0.0f);
        }
        if (o == 306) z.setValue(kExtInputGain, 0.0f);
    }
    if (o >= 307) {
        readItem(z, s, kItemInputGain);
        for (int i = 0; i < kReservedAtEnd; ++i) s.readFloat();
    }
    // The sixteen models of older records are models 8 to 23 today.
    if (o <= 307) z.setValue(kGlyphoEngine, 15.0f * model + 8.1f);

    z._ProcessModules();
    z.initMatrixDestinations();
    return !s.hasError();
}

} // namespace zoma::preset

// ---- writing

int CEngineZOMA::saveZOMA(int, CUFile* stream) {
    return saveSynthChunk(editedPart(), stream);
}

int CEngineZOMA::saveSynthChunk(int part, CUFile* stream) {
    using zoma::loadRelaxed;
    using namespace zoma::preset;
    if (stream == nullptr || part < 0 || part >= kParts) return 0;
    CUFile& s = *stream;
    s.writeItem("SYNT");
    s.writeInt(kRecordVersion);
    writeItems(*this, part, s, kItemsRingMode);
    for (int i = 0; i < kReservedAfterItem1; ++i) s.writeFloat(0.0f);
    writeItems(*this, part, s, {kItemsMasterAndUnison.first, kItemsInputs.last});
    writeItems(*this, part, s, {kItemsGlyphoValues.first, kItemsWavetable2.last});
    for (int k = 0; k < kMatrixSlotCount; ++k) {
        s.writeFloat(partValue(*this, part, kMatrixAmount + k));
        s.writeInt(indexOf(partValue(*this, part, kMatrixSource + k)));
        s.writeInt(indexOf(partValue(*this, part, kMatrixDestination + k)));
    }
    writeWavetable(*this, part, s, 0);
    writeWavetable(*this, part, s, 1);

    const sPart& pt = p[part];
    for (const Meg& m : kMegs) {
        s.writeInt(loadRelaxed(pt.*m.free));
        s.writeInt(loadRelaxed(pt.*m.fix));
        s.writeInt(loadRelaxed(pt.*m.segments));
        s.writeInt(loadRelaxed(pt.*m.sync));
        s.writeFloat(loadRelaxed(pt.*m.loop));
        s.writeFloat(loadRelaxed(pt.*m.end));
        s.writeFloat(loadRelaxed(pt.*m.loopSlope));
    }
    for (int i = 0; i < kPoints; ++i) {
        for (const Meg& m : kMegs) {
            s.writeFloat(loadRelaxed((pt.*m.time)[i]));
            s.writeFloat(loadRelaxed((pt.*m.level)[i]));
            s.writeFloat(loadRelaxed((pt.*m.slope)[i]));
        }
    }
    for (int i = 0; i < kSpectrum; ++i) {
        s.writeFloat(loadRelaxed(pt.cAFSPARAM_A[i]));
        s.writeFloat(loadRelaxed(pt.cAFSPARAM_B[i]));
    }
    for (int i = 0; i < kCustom; ++i)
        for (auto table : kCustomTables) s.writeFloat(loadRelaxed((pt.*table)[i]));
    for (auto field : kSpectral) s.writeInt(loadRelaxed(pt.*field));
    for (float v : pt.cSHAPE_CUSTOM) s.writeFloat(loadRelaxed(v));

    dx7engine[part].save(&s);
    writeItems(*this, part, s, kItemsTolla);
    writeItems(*this, part, s, kItemsMistra);
    if (partValue(*this, part, kMistraFreeze) != 0.0f) {
        s.writeItem("SMPL");
        s.writeStream(mistra_flash_storage[part], kMistraImageSize);
    } else {
        s.writeItem("SKIP");
    }
    writeItem(*this, part, s, kItemInputGain);
    for (int i = 0; i < kReservedAtEnd; ++i) s.writeFloat(0.0f);
    return 1;
}
