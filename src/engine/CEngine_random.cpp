// Random sound programs and the random instrument: random GLYPHO, TOLLA and MISTRA settings, a
// random or bred FM program, and a new instrument assembled from five of the library. Main thread
// only; every draw comes from libraryRandom, so a seed repeats the result.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CUFile.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngine.h"
#include "engine/library/LibraryFiles.h"
#include "engine/library/RandomFM.h"
#include "engine/library/RandomInstrument.h"
#include "models/fm/Cartridge.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;
using namespace zoma::params;
using namespace zoma::library;

namespace {

constexpr int kProgramsPerCartridge = 32;
// Pairs of cartridges tried before breeding gives up.
constexpr int kBreedAttempts = 19;
// Instruments the library must hold before the dice builds from it.
constexpr std::size_t kFewestInstruments = 17;
// An instrument file read whole: two layers with their granular samples stay far below.
constexpr std::size_t kLargestInstrumentFile = 8u << 20;
// A record of one layer for the other timbre: the synthesis chunk, arpeggio and effect chain.
constexpr std::size_t kLayerRecordBytes = 4u << 20;
// The version of the records this engine writes, for the layer carried over.
constexpr int kLayerRecordVersion = 308;
// TOLLA's resonator models 0 .. 6 from a fraction below 1.
constexpr double kTollaModelSpan = 6.1;

// A library cartridge (a path below "cartridges") read into `cartridge`; the reader's result, or
// -1 when the file is not a readable regular file inside the folder.
int readLibraryCartridge(const std::string& pick, fm::Cartridge& cartridge, std::vector<uint8_t>& bytes) {
    const auto file = zoma::safeJoin(CEngine::libraryFolder(kCartridges), pick);
    if (!file || !readRegularFilePrefix(*file, fm::kMaxFile, bytes)) return -1;
    return cartridge.readFromStream(bytes.data(), bytes.size());
}

// An instrument file read whole, with a stream over it.
struct InstrumentImage {
    std::vector<uint8_t> bytes;
    CUFile stream;
    bool open(const std::string& path) {
        if (!zoma::readFile(path, bytes, kLargestInstrumentFile)) return false;
        stream.setMemory(bytes.data(), static_cast<unsigned>(bytes.size()));
        return true;
    }
};

} // namespace

// ---------------------------------------------------------------- sound-model settings

void CEngine::setRandomGlypho(int) {
    for (int id : {kGlyphoHarmonics, kGlyphoMorph, kGlyphoTimbre, kGlyphoDecay, kGlyphoLpgColour})
        m_ZOMA.setValue(id, randomFraction(libraryRandom()));
    updateView();
}

void CEngine::setRandomTolla(int) {
    // The model setting keeps the integer part: 0 .. 6.
    m_ZOMA.setValue(kTollaEngine, static_cast<float>(static_cast<double>(randomFraction(libraryRandom())) *
                                                     kTollaModelSpan));
    m_ZOMA.setValue(kTollaDamping, randomFraction(libraryRandom()));
    m_ZOMA.setValue(kTollaFrequency, 0.5f);
    for (int id : {kTollaStructure, kTollaPosition, kTollaBrightness})
        m_ZOMA.setValue(id, randomFraction(libraryRandom()));
    updateView();
}

void CEngine::setRandomMistra(int) {
    // The size is drawn twice; the second draw is the one that stays.
    m_ZOMA.setValue(kMistraSize, randomFraction(libraryRandom()));
    m_ZOMA.setValue(kMistraPitch, 0.5f);
    m_ZOMA.setValue(kMistraDensity, randomFraction(libraryRandom()));
    m_ZOMA.setValue(kMistraTexture, randomFraction(libraryRandom()));
    m_ZOMA.setValue(kMistraSize, randomFraction(libraryRandom()));
    m_ZOMA.setValue(kMistraReverb, randomFraction(libraryRandom()));
    m_ZOMA.setValue(kMistraSpread, randomFraction(libraryRandom()));
    // A product of two fractions: mostly little feedback.
    const float a = randomFraction(libraryRandom());
    m_ZOMA.setValue(kMistraFeedback, a * randomFraction(libraryRandom()));
    updateView();
}

// ---------------------------------------------------------------- FM programs

bool CEngine::setRandomFM7Program() {
    loadAllCartridges();
    if (cartridgesContentAll.empty()) return false;
    const std::string pick = cartridgesContentAll[libraryRandom() % cartridgesContentAll.size()];
    const auto file = zoma::safeJoin(libraryFolder(kCartridges), pick);
    std::vector<uint8_t> bytes;
    if (!file || !readRegularFilePrefix(*file, fm::kMaxFile, bytes)) {
        zoma::zlog("random FM program: the cartridge %s does not open", pick.c_str());
        return false;
    }
    // The name below "cartridges", so that the instrument finds the file again.
    const std::string name = CEngineDX7::isSafeCartridgeName(pick.c_str()) ? pick : file->filename().string();
    CEngineDX7& fm = m_ZOMA.dx7engine[m_ZOMA.editedPart()];
    // A file that is no dump keeps the current cartridge and its name: the program is then one of
    // that cartridge, never a mix of the two.
    const int result = fm.readCartridge(bytes.data(), bytes.size(), name.c_str());
    fm.setCurrentProgram(static_cast<int>(libraryRandom() % kProgramsPerCartridge));
    updateView();
    return result != fm::Cartridge::kNotADump;
}

bool CEngine::generateRandomFM7Program() {
    const int part = m_ZOMA.editedPart();
    panic();
    loadAllCartridges();
    if (cartridgesContentAll.empty()) return false;
    const std::size_t count = cartridgesContentAll.size();
    // Cartridges of their own, not engines: only the two unpacked programs are needed.
    auto parents = std::make_unique<std::array<fm::Cartridge, 2>>();
    std::vector<uint8_t> bytes;
    int first = 0;
    bool found = false;
    for (int attempt = 0; attempt < kBreedAttempts && !found; ++attempt) {
        const std::string& c1 = cartridgesContentAll[libraryRandom() % count];
        const std::string& c2 = cartridgesContentAll[libraryRandom() % count];
        if (readLibraryCartridge(c1, (*parents)[0], bytes) != fm::Cartridge::kValid) continue;
        first = static_cast<int>(libraryRandom() % kProgramsPerCartridge);
        found = readLibraryCartridge(c2, (*parents)[1], bytes) == fm::Cartridge::kValid;
    }
    if (!found) {
        zoma::zlog("random FM program: no two valid cartridges in %d tries", kBreedAttempts);
        return false;
    }
    const int second = static_cast<int>(libraryRandom() % kProgramsPerCartridge);
    uint8_t e1[fm::kRecordBytes], e2[fm::kRecordBytes], bred[fm::kRecordBytes];
    (*parents)[0].unpackProgram(e1, first);
    (*parents)[1].unpackProgram(e2, second);
    breedFMProgram(e1, e2, bred);
    m_ZOMA.dx7engine[part].setDirectProgramFromData(bred);
    updateView();
    return true;
}

// ---------------------------------------------------------------- random instrument

bool CEngine::randomizePreset() {
    const std::size_t count = presetsAllURLs.size();
    if (count < kFewestInstruments) return false;
    std::array<InstrumentImage, kRandomSources> files;
    std::array<std::size_t, kRandomSources> picks{};
    for (std::size_t& pick : picks) pick = libraryRandom() % count;
    for (int k = 0; k < kRandomSources; ++k) {
        if (!files[k].open(presetsAllURLs[picks[k]])) {
            zoma::zlog("random instrument: %s does not open", presetsAllURLs[picks[k]].c_str());
            return false;
        }
    }
    const int mode = m_ZOMA.timbralMode;
    if (mode == 1 || mode == 3) {
        allRRNotesOff(m_ZOMA.rrprog);
        m_ZOMA.seamlessSwitch();
        // The new bank starts from the default patch, so a layer that does not load leaves a plain
        // sound rather than one from an instrument played long before.
        const int saved = m_ZOMA.currentTimbre;
        for (int t = 0; t < 2; ++t) {
            m_ZOMA.currentTimbre = t;
            m_ZOMA.initPreset();
            m_ZOMA.m_Arpeggiator[m_ZOMA.editedPart()].restoreDefault();
            m_ZOMA.m_Effects[m_ZOMA.editedPart()].restoreDefault();
        }
        m_ZOMA.currentTimbre = saved;
        std::string a = presetsAllURLs[picks[1]], b = presetsAllURLs[picks[2]];
        // Two layers of the factory folder half of the time; with none there, the drawn ones.
        if (randomFraction(libraryRandom()) > 0.5f && !presetsFolderURLs.empty()) {
            a = presetsFolderURLs[libraryRandom() % presetsFolderURLs.size()];
            b = presetsFolderURLs[libraryRandom() % presetsFolderURLs.size()];
        }
        loadInstrumentFromURL4TimbreA(a);
        loadInstrumentFromURL4TimbreB(b);
        return true;
    }
    return randomize(&files[0].stream, &files[1].stream, &files[2].stream, &files[3].stream,
                     &files[4].stream) == 0;
}

int CEngine::randomize(CUFile* s1, CUFile* s2, CUFile* s3, CUFile* s4, CUFile* s5) {
    CEngineZOMA& z = m_ZOMA;
    CUFile* streams[kRandomSources] = {s1, s2, s3, s4, s5};
    int versions[kRandomSources] = {};
    // Every stream is checked before anything changes: the file tag, the outer version and the
    // record tag of its first layer (left pending for the reader).
    for (int k = 0; k < kRandomSources; ++k) {
        CUFile* s = streams[k];
        if (s == nullptr) return 1;
        s->readItem();
        if (!s->isItem("mZOM")) return 1;
        s->takeItem();
        versions[k] = s->readInt();
        s->readItem();
        if (s->hasError() || !s->isItem("ZOMA")) return 1;
    }

    // Into the other bank: the sounding notes ring out on the old one.
    const int oldBank = z.rrprog;
    const int timbre = z.currentTimbre;
    // The other timbre of the new bank takes the one that sounds now, so a split keeps its other
    // layer instead of one left there by an instrument played long before.
    std::vector<uint8_t> otherLayer(kLayerRecordBytes);
    CUFile out;
    out.setMemory(otherLayer.data(), static_cast<unsigned>(otherLayer.size()));
    const int otherPart = (oldBank + 1 - timbre) & 3;
    out.writeItem("ZOMA");
    out.writeInt(0);
    z.saveSynthChunk(otherPart, &out);
    z.m_Arpeggiator[otherPart].save(0, &out);
    z.m_Effects[otherPart].save(&out);
    const unsigned otherBytes = out.hasError() ? 0u : static_cast<unsigned>(out.getPosition());

    // The sources' reads name their wavetables for the edited timbre; a failed build restores these.
    const std::string shownTables[2] = {wavetablePath[0][timbre & 1], wavetablePath[1][timbre & 1]};
    z.seamlessSwitch();
    const int part = z.editedPart();

    // Each source's first layer is read through the part's own reader (it checks every count and
    // table), then kept aside as raw values and fields.
    std::vector<std::unique_ptr<RandomSource>> sources;
    RandomSource* pointers[kRandomSources] = {};
    for (int k = 0; k < kRandomSources; ++k) {
        CUFile* s = streams[k];
        s->takeItem();
        s->readInt(); // 0
        if (s->hasError() || !z.loadZOMA(0, s, versions[k])) {
            zoma::zlog("random instrument: source %d does not read; the sound stays", k + 1);
            z.rrprog = oldBank;
            for (int osc = 0; osc < 2; ++osc) wavetablePath[osc][timbre & 1] = shownTables[osc];
            return 2;
        }
        auto source = std::make_unique<RandomSource>();
        for (int i = 0; i < CIModule::kParamCount; ++i)
            source->iparam[i] = zoma::loadRelaxed(z.iparam[part][i]);
        source->values = static_cast<const sPartValues&>(z.p[part]);
        pointers[k] = source.get();
        sources.push_back(std::move(source));
    }
    allRRNotesOff(oldBank);

    // What the sources do not set starts from the default patch.
    z.initPreset();
    z.m_Arpeggiator[part].restoreDefault();
    z.m_Effects[part].restoreDefault();
    if (otherBytes > 0) {
        CUFile in;
        in.setMemory(otherLayer.data(), otherBytes);
        const bool taken =
            timbre == 0 ? z.loadTimbreB(&in, kLayerRecordVersion) : z.loadTimbreA(&in, kLayerRecordVersion);
        if (!taken) zoma::zlog("random instrument: the other timbre was not carried over");
    }

    assembleRandomPatch(z, pointers, [this] { return libraryRandom(); });

    // The wavetable oscillators: positions, tables of the library and their switches.
    z.setValue(kWt1Position, randomFraction(libraryRandom()));
    z.setValue(kWt2Position, randomFraction(libraryRandom()));
    setRandomWavetable(0);
    setRandomWavetable(1);
    for (const auto& ids : {std::array<int, 3>{kWt1Antialias, kWt1Interpolate, kWt1Quantize},
                            std::array<int, 3>{kWt2Antialias, kWt2Interpolate, kWt2Quantize}})
        for (int id : ids) z.setValue(id, static_cast<float>(libraryRandom() % 2));
    z.setAllImmediate();
    newPresetView();
    updateView();
    return 0;
}
