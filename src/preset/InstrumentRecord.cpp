// The instrument record: two layer blocks and the globals they share. Written straight from the
// parts; read first into a scratch voice engine and copied into the parts only when the whole
// record read cleanly (InstrumentRecord.h).

#include "preset/InstrumentRecord.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/CUFile.h"
#include "core/RelaxedAccess.h"
#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"
#include "engine/CEngine.h"
#include "engine/CEngineZOMA.h"
#include "engine/params/VoiceParamTable.h"
#include "platform/Log.h"
#include "platform/Paths.h"

using namespace zoma::params;

namespace zoma::preset {
namespace {

constexpr std::size_t kMaxRecordBytes = 4u << 20; // two samples and two layers stay far below
constexpr int kReservedGlobals = 11;
constexpr int kArpNameField = 32;
// An "ARPG" chunk after its name: 8 floats, the length and five rows of 32 words.
constexpr std::size_t kArpBodyBytes = 8 * 4 + 2 + 5 * 32 * 2;
constexpr float kSlowestTempo = 1.0f, kFastestTempo = 999.0f;

// Word by word with relaxed stores: the render thread reads part fields of every part (the part
// LFOs) while the main thread fills the idle bank.
template <typename T> void copyRelaxed(T& to, const T& from) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0 && alignof(T) >= 4);
    auto* d = reinterpret_cast<uint32_t*>(&to);
    const auto* s = reinterpret_cast<const uint32_t*>(&from);
    for (std::size_t i = 0; i < sizeof(T) / 4; ++i)
        std::atomic_ref<uint32_t>(d[i]).store(
            std::atomic_ref<const uint32_t>(s[i]).load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// The part's copies of its values: raw table, cooked fields, sound-model settings, vintage,
// wavetable switches. Tables, pointers and the smoothed parameters are the caller's.
void copyPartValues(CEngineZOMA& from, int a, CEngineZOMA& to, int b) {
    for (int i = 0; i < CIModule::kParamCount; ++i)
        storeRelaxed(to.iparam[b][i], loadRelaxed(from.iparam[a][i]));
    sPartValues& d = to.p[b];
    const float* keep2 = loadRelaxed(d.cWS2_SHBASE_PTR);
    const float* keep3 = loadRelaxed(d.cWS3_SHBASE_PTR);
    copyRelaxed<sPartValues>(d, from.p[a]);
    storeRelaxed(d.cWS2_SHBASE_PTR, keep2);
    storeRelaxed(d.cWS3_SHBASE_PTR, keep3);
    to.glypho_patch[b] = from.glypho_patch[a];
    to.tolla_patch[b] = from.tolla_patch[a];
    to.mistra_parameter[b] = from.mistra_parameter[a];
    to.vcm[b].vintage = from.vcm[a].vintage;
    for (int osc = 0; osc < 2; ++osc) {
        CWavetable& dt = to.wavetable[osc * 4 + b];
        const CWavetable& st = from.wavetable[osc * 4 + a];
        dt.antialias = st.antialias.load();
        dt.interpolate = st.interpolate.load();
        dt.quval = st.quval.load();
    }
}

// The shaper reads the part's own tables: point it at the selected one of this part.
void pointShaper(CEngineZOMA& e, int part) {
    sPart& pt = e.p[part];
    const int n = loadRelaxed(pt.cWS1_SHBASE);
    const CTLShapes& shapes = pt.TLShapes;
    const float* table = n <= 0 || n >= CTLShapes::kShapes ? shapes.iSHBaseCustom : shapes.iSHBase[n];
    if (table != nullptr) storeRelaxed(pt.cWS1_SHBASE_PTR, table);
}

// The wavetable file `name` (below "wavetables") into oscillator osc of a part. A missing file
// leaves the table as it was.
void loadWavetableFile(CEngineZOMA& e, int osc, int part, const std::string& name) {
    if (e.m_pEngine != nullptr) e.m_pEngine->wavetablePath[osc][part & 1] = name;
    if (name.empty()) return;
    const auto path = zoma::safeJoin(zoma::containerPath() / "wavetables", name);
    if (!path) return;
    CWavetable& table = e.wavetable[osc * 4 + part];
    if (!table.load(path->c_str(), CWavetable::cycleSizeFromPath(*path)))
        zoma::zlog("wavetable %s not loaded", name.c_str());
}

// The cartridge the FM voice came from becomes the part's open cartridge again; a missing file is
// ignored. (The content library's loadDX7Cartridge takes this over when it exists.)
void reopenCartridge(CEngineZOMA& e, int part) {
    CEngineDX7& fm = e.dx7engine[part];
    char name[sizeof fm.cartridgeName] = {};
    std::memcpy(name, fm.cartridgeName, strnlen(fm.cartridgeName, sizeof name - 1));
    if (name[0] == '\0' || !CEngineDX7::isSafeCartridgeName(name)) return;
    const auto path = zoma::safeJoin(zoma::containerPath() / "cartridges", name);
    if (!path) return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) return;
    fm.readCartridgeFile(path->c_str(), name);
}

bool memoryOver(CUFile& m, const std::vector<uint8_t>& image, ByteRange r) {
    if (r.empty() || r.end > image.size()) return false;
    m.setMemory(const_cast<uint8_t*>(image.data()) + r.begin, static_cast<unsigned>(r.end - r.begin));
    return true;
}

} // namespace

bool readRest(CUFile& stream, std::vector<uint8_t>& out, std::size_t maxBytes) {
    out.clear();
    uint8_t buffer[65536];
    std::size_t chunk = sizeof buffer;
    // Whole chunks while they fit, then smaller ones for the tail: a read that does not fit fails
    // whole and consumes nothing.
    while (chunk > 0) {
        if (stream.readStream(buffer, static_cast<unsigned>(chunk))) {
            out.insert(out.end(), buffer, buffer + chunk);
            if (out.size() > maxBytes) return false;
        } else {
            chunk /= 2;
        }
    }
    stream.clearError();
    return true;
}

std::string checkedFolder(const std::string& folder) {
    if (folder.empty()) return {};
    for (unsigned char c : folder)
        if (c < 0x20 || c == '\\') return {};
    if (!zoma::safeJoin(zoma::containerPath() / "instruments", folder)) return {};
    return folder.back() == '/' ? folder : folder + "/";
}

std::string checkedName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return {};
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\') return {};
    return name;
}

bool readLayerBlock(CEngineZOMA& z, CUFile& s, int o, LayerImage& layer) {
    if (!readSynthChunk(z, s, o, layer)) return false;

    // The arpeggio chunk: checked here, read by the part's arpeggiator when the record is taken.
    const std::size_t arpBegin = s.getPosition();
    s.readItem();
    if (!s.isItem("ARPG")) return false;
    s.takeItem();
    const int nameLength = s.readInt();
    if (nameLength < 0 || nameLength > CUFile::kMaxStringLength) return false;
    static_assert(kArpNameField <= CUFile::kMaxStringLength);
    std::vector<uint8_t> skip(static_cast<std::size_t>(nameLength) + kArpBodyBytes);
    if (!s.readStream(skip.data(), static_cast<unsigned>(skip.size()))) return false;
    layer.arp = {arpBegin, static_cast<std::size_t>(s.getPosition())};

    // The effect chain: read into the scratch chain to find where it ends and that it is whole.
    const std::size_t fxBegin = s.getPosition();
    if (z.m_Effects[z.editedPart()].load(&s, o) == 0) return false;
    layer.fx = {fxBegin, static_cast<std::size_t>(s.getPosition())};
    return !s.hasError();
}

CEngineZOMA& makeScratch(CEngineZOMA& live, int first, int second) {
    if (!live.m_pRecordScratch) live.m_pRecordScratch = std::make_unique<CEngineZOMA>();
    CEngineZOMA* z = live.m_pRecordScratch.get();
    const int from[2] = {first, second};
    for (int t = 0; t < 2; ++t) {
        copyPartValues(live, from[t], *z, t);
        // The scratch's own smoothed parameters, as these values set them.
        z->currentTimbre = t;
        for (const VoiceParam& row : voiceParamRows()) {
            if (row.kind != DestKind::Smoothed) continue;
            for (int id = row.first(); id <= row.last(); ++id) z->setValue(id, loadRelaxed(z->iparam[t][id]));
        }
        for (int k = 0; k < kMatrixSlotCount; ++k)
            z->setMXValue(
                kMatrixAmount + k, loadRelaxed(z->iparam[t][kMatrixAmount + k]),
                static_cast<unsigned>(std::max(0.0f, loadRelaxed(z->iparam[t][kMatrixSource + k]))),
                static_cast<unsigned>(std::max(0.0f, loadRelaxed(z->iparam[t][kMatrixDestination + k]))));
    }
    z->currentTimbre = 0;
    return *z;
}

void takeSmoothed(CEngineZOMA& z, int from, CEngineZOMA& live, int slot) {
    for (const VoiceParam& row : voiceParamRows()) {
        if (row.kind != DestKind::Smoothed) continue;
        const CParam& src = (z.*row.dest.smoothed)[from & 1];
        (live.*row.dest.smoothed)[slot & 1].set(src.m_fSetting, src.m_fValue, false);
    }
    for (int k = 0; k < kMatrixSlotCount; ++k) {
        const CParam& src = z.m_pMX_AMOUNT[from & 1][k];
        live.m_pMX_AMOUNT[slot & 1][k].set(src.m_fSetting, src.m_fValue, false);
    }
}

void copyLayer(CEngineZOMA& z, int from, const LayerImage& layer, const std::vector<uint8_t>& image, int o,
               CEngineZOMA& live, int to, bool smoothedNow) {
    copyPartValues(z, from, live, to);
    sPart& pt = live.p[to];
    pt.TLWaves.RecalcWave(pt.cOSC1_CUSTOM, kOsc1Wave);
    pt.TLWaves.RecalcWave(pt.cOSC2_CUSTOM, kOsc2Wave);
    pt.TLWaves.RecalcWave(pt.cOSC3_CUSTOM, kOsc3Wave);
    pt.TLShapes.RecalcShape(pt.cSHAPE_CUSTOM, loadRelaxed(pt.cWS_MODE));
    pointShaper(live, to);
    pt.TLWaves.RecalcAFS_TableA(pt.cAFSPARAM_A, pt.cOSC808_CUSTOM_A, pt.cOSC808_PARTIAL, pt.cOSC808_WAVE_A,
                                pt.cOSC808_PRASTER, pt.cOSC808_PMTYPS, pt.cOSC808_PHASE);
    pt.TLWaves.RecalcAFS_TableB(pt.cAFSPARAM_B, pt.cOSC808_CUSTOM_B, pt.cOSC808_PARTIAL, pt.cOSC808_WAVE_B,
                                pt.cOSC808_PRASTER, pt.cOSC808_PMTYPS, pt.cOSC808_PHASE);
    for (int osc = 0; osc < 2; ++osc) {
        if (layer.wavetableNamed[osc]) loadWavetableFile(live, osc, to, layer.wavetableName[osc]);
        const int position = osc == 0 ? kWt1Position : kWt2Position;
        live.wavetable[osc * 4 + to].setVisibleWT(loadRelaxed(live.iparam[to][position]));
    }
    if (layer.fm) {
        // The scratch FM engine read the record; hand it over in the current form.
        std::vector<uint8_t> fmRecord(4096);
        CUFile out;
        out.setMemory(fmRecord.data(), static_cast<unsigned>(fmRecord.size()));
        z.dx7engine[from].save(&out);
        CUFile in;
        in.setMemory(fmRecord.data(), static_cast<unsigned>(out.getPosition()));
        live.dx7engine[to].load(&in, kRecordVersion);
        reopenCartridge(live, to);
    }
    CUFile m;
    if (memoryOver(m, image, layer.arp)) live.m_Arpeggiator[to].loadFromPreset(0, &m, o);
    if (memoryOver(m, image, layer.fx)) {
        // A locked reverb stays with the timbre: the chain that sounds for it now.
        const CIEffect& sounding = live.m_Effects[(live.rrprog + (to & 1)) & 3];
        // The delay's Link of the part's previous sound must not mirror one stored time into the
        // other while they are read: without it, the same item loads the same way every time.
        live.m_Effects[to].setValue(zoma::fx::kFxDelayLink, 0.0f);
        live.m_Effects[to].load(&m, o, &sounding);
    }
    if (layer.sample) {
        std::memcpy(live.mistra_flash_storage[to], z.mistra_flash_storage[from],
                    CEngineZOMA::kMistraImageSize);
        for (mistra::Voice& voice : live.mistra_voice) voice.sample_loaded = false;
    }
    if (smoothedNow) {
        takeSmoothed(z, from, live, to & 1);
        live.setAllImmediate();
    }
}

} // namespace zoma::preset

// ---- the record

using namespace zoma::preset;

namespace {
// A text as the record stores it: short enough for every reader's buffer (a file name or folder
// path is far shorter), cut between characters.
std::string storableText(const std::string& text) {
    constexpr std::size_t kLongest = 255;
    if (text.size() <= kLongest) return text;
    std::size_t n = kLongest;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}
} // namespace

int CEngineZOMA::save(CUFile* stream) {
    if (stream == nullptr) return 0;
    CUFile& s = *stream;
    // Written straight from the sounding bank's parts; what the edited timbre is never changes.
    const int bank = rrprog;
    auto layer = [&](int part) {
        saveSynthChunk(part, &s);
        m_Arpeggiator[part].save(0, &s);
        m_Effects[part].save(&s);
    };
    s.writeItem("ZOMA");
    s.writeInt(0);
    layer(bank);
    s.writeInt(timbralMode);
    s.writeInt(timbralSplitPoint);
    s.writeFloat(m_pEngine != nullptr ? static_cast<float>(m_pEngine->m_Clock.m_fTempo) : 120.0f);
    s.writeFloat(m_pEngine != nullptr ? static_cast<float>(m_pEngine->m_Clock.m_fShuffle) : 0.0f);
    s.writeInt(universeIdx);
    for (int i = 0; i < kReservedGlobals; ++i) s.writeFloat(0.0f);
    s.writeString(storableText(m_pEngine != nullptr ? m_pEngine->presetNameB : std::string()));
    s.writeString(storableText(m_pEngine != nullptr ? m_pEngine->presetFolderB : std::string()));
    layer(bank + 1);
    return 1;
}

bool CEngineZOMA::load(CUFile* stream, int outerVersion) {
    if (stream == nullptr) return false;
    stream->readItem();
    if (!stream->isItem("ZOMA")) return false;
    stream->takeItem();
    std::vector<uint8_t> image;
    if (!readRest(*stream, image, kMaxRecordBytes)) return false;
    CUFile s;
    s.setMemory(image.data(), static_cast<unsigned>(image.size()));

    // Parse and check the whole record aside; nothing the other threads see changes until then.
    const int idle = (rrprog + 2) % 4;
    CEngineZOMA* z = &makeScratch(*this, idle, idle + 1);
    LayerImage a, b;
    s.readInt(); // 0
    z->currentTimbre = 0;
    if (!readLayerBlock(*z, s, outerVersion, a)) return false;
    const int mode = s.readInt();
    const int split = s.readInt();
    const float tempo = s.readFloat();
    const float shuffle = s.readFloat();
    const int universe = s.readInt();
    for (int i = 0; i < kReservedGlobals; ++i) s.readFloat();
    const std::string nameB = s.readString();
    const std::string folderB = s.readString();
    z->currentTimbre = 1;
    if (!readLayerBlock(*z, s, outerVersion, b)) return false;
    if (s.hasError()) return false;

    // Fill the idle bank, then make it the sounding one.
    initState(idle);
    copyLayer(*z, 0, a, image, outerVersion, *this, idle, false);
    copyLayer(*z, 1, b, image, outerVersion, *this, idle + 1, false);
    rrprog = idle;
    takeSmoothed(*z, 0, *this, 0);
    takeSmoothed(*z, 1, *this, 1);
    setAllImmediate();
    timbralMode = std::clamp(mode, 0, 3);
    timbralSplitPoint = split == 0 ? 60 : std::clamp(split, 0, 127); // a stored 0 means key 60
    universeIdx = universe;
    if (m_pEngine != nullptr) {
        CEngine& e = *m_pEngine;
        e.presetNameB = e.presetPrintNameB = checkedName(nameB);
        e.presetFolderB = checkedFolder(folderB);
        if (std::isfinite(tempo)) e.m_Clock.setTempo(std::clamp(tempo, kSlowestTempo, kFastestTempo));
        if (std::isfinite(shuffle)) e.m_Clock.setShuffle(std::clamp(shuffle, 0.0f, 1.0f));
    }
    return true;
}

bool CEngineZOMA::loadZOMA(int, CUFile* stream, int outerVersion) {
    if (stream == nullptr) return false;
    const int part = editedPart();
    CEngineZOMA* z = &makeScratch(*this, part, part);
    LayerImage layer;
    if (!readSynthChunk(*z, *stream, outerVersion, layer)) return false;
    copyLayer(*z, 0, layer, {}, outerVersion, *this, part, true);
    return true;
}

namespace {
// One layer block of a record into part `part` of the sounding bank, in place.
bool loadLayerInto(CEngineZOMA& e, CUFile* stream, int o, int part, bool skipFirstLayer, int* zero) {
    if (stream == nullptr) return false;
    stream->readItem();
    if (!stream->isItem("ZOMA")) return false;
    stream->takeItem();
    std::vector<uint8_t> image;
    if (!readRest(*stream, image, kMaxRecordBytes)) return false;
    CUFile s;
    s.setMemory(image.data(), static_cast<unsigned>(image.size()));
    const int first = s.readInt();
    if (zero != nullptr) *zero = first;
    CEngineZOMA* z = &makeScratch(e, part, part);
    if (skipFirstLayer) {
        // Past layer A and the globals to layer B; layer A goes nowhere.
        LayerImage passed;
        z->currentTimbre = 1;
        if (!readLayerBlock(*z, s, o, passed)) return false;
        for (int i = 0; i < 2; ++i) s.readInt();
        for (int i = 0; i < 2; ++i) s.readFloat();
        s.readInt();
        for (int i = 0; i < kReservedGlobals; ++i) s.readFloat();
        s.readString();
        s.readString();
    }
    LayerImage layer;
    z->currentTimbre = 0;
    if (!readLayerBlock(*z, s, o, layer) || s.hasError()) return false;
    copyLayer(*z, 0, layer, image, o, e, part, true);
    return true;
}
} // namespace

bool CEngineZOMA::loadTimbreA(CUFile* stream, int outerVersion) {
    return loadLayerInto(*this, stream, outerVersion, rrprog, false, nullptr);
}

bool CEngineZOMA::loadTimbreB(CUFile* stream, int outerVersion) {
    return loadLayerInto(*this, stream, outerVersion, rrprog + 1, false, nullptr);
}

int CEngineZOMA::pasteLayer(int which, CUFile* stream, int outerVersion) {
    if (stream == nullptr) return 1;
    if (which != 0 && which != 1) {
        // Nothing to paste: the record's first int, as the stored layout has it.
        stream->readItem();
        if (!stream->isItem("ZOMA")) return 1;
        stream->takeItem();
        return stream->readInt();
    }
    stream->readItem();
    if (!stream->isItem("ZOMA")) return 1; // nothing changed
    return loadLayerInto(*this, stream, outerVersion, editedPart(), which == 1, nullptr) ? 1 : 0;
}
