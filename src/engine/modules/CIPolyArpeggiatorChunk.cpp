// The arpeggiator's "ARPG" chunk: name, eight parameter values, pattern length and five rows.
// A chunk comes from files, so it is read whole into a scratch record, brought into range and only
// then applied.

#include <algorithm>
#include <cstring>

#include "engine/CEngine.h"
#include "core/CUFile.h"
#include "engine/modules/CIPolyArpeggiator.h"

struct CIPolyArpeggiator::Chunk {
    char name[kNameSize] = {};
    float values[kNumParams] = {};
    int length = 0;
    bool tie[kSteps] = {}, accent[kSteps] = {};
    int16_t transpose[kSteps] = {}, order[kSteps] = {}, octave[kSteps] = {};
};

namespace {

constexpr const char* kEmbeddedArpeggio = "Arpeggio embedded in preset";

int16_t clampTranspose(int16_t v) {
    if (v < CIPolyArpeggiator::kRestBelow) return CIPolyArpeggiator::kRest;
    return std::clamp(v, CIPolyArpeggiator::kMinTranspose, CIPolyArpeggiator::kMaxTranspose);
}

} // namespace

bool CIPolyArpeggiator::readChunk(CUFile* f, Chunk* c) {
    // The name: stored with the length 32. Longer stored names are cut; a length that no writer
    // produces marks a damaged chunk.
    const int n = f->readInt();
    if (n < 0 || n > CUFile::kMaxStringLength) return false;
    char text[CUFile::kStringBufferSize] = {};
    f->readStream(text, static_cast<unsigned>(n));
    const std::size_t len = strnlen(text, kNameSize - 1);
    std::memcpy(c->name, text, len); // the rest of c->name stays 0: at most 31 characters

    for (float& v : c->values) v = f->readFloat();
    c->length = static_cast<int16_t>(f->readWord());
    for (bool& v : c->tie) v = f->readWord() != 0;
    for (bool& v : c->accent) v = f->readWord() != 0;
    for (int16_t& v : c->transpose) v = static_cast<int16_t>(f->readWord());
    for (int16_t& v : c->order) v = static_cast<int16_t>(f->readWord());
    for (int16_t& v : c->octave) v = static_cast<int16_t>(f->readWord());
    return true;
}

void CIPolyArpeggiator::applyChunk(const Chunk& c, bool keepRunParameters) {
    std::memcpy(m_sArpeggioName, c.name, sizeof m_sArpeggioName);
    for (int i = 0; i < kNumParams; ++i) {
        if (keepRunParameters && (i == 0 || i == 2)) continue; // "Arp" and "Arp Trigger"
        setValue(i, c.values[i]);
    }
    for (int i = 0; i < kSteps; ++i) {
        baTie[i] = c.tie[i];
        baAccent[i] = c.accent[i];
        iaTranspose[i] = clampTranspose(c.transpose[i]);
        iaOrder[i] = std::clamp(c.order[i], kMinOrder, kMaxOrder);
        iaOctave[i] = std::clamp(c.octave[i], kMinOctave, kMaxOctave);
    }
    // A step beyond a shorter length wraps at the next clock step.
    iLength = static_cast<int16_t>(std::clamp(c.length, 1, kSteps));
}

bool CIPolyArpeggiator::takeChunk(CUFile* f, Chunk* chunk) {
    if (f == nullptr) return false;
    f->readItem();
    if (!f->isItem("ARPG")) return false; // left pending for the next reader
    f->takeItem();
    return readChunk(f, chunk);
}

bool CIPolyArpeggiator::load(int, CUFile* f, int) {
    Chunk chunk;
    if (!takeChunk(f, &chunk)) return false;
    applyChunk(chunk, bFixRunParameter);
    return true;
}

bool CIPolyArpeggiator::loadKeepingRunParameters(CUFile* f) {
    Chunk chunk;
    if (!takeChunk(f, &chunk)) return false;
    applyChunk(chunk, true);
    return true;
}

bool CIPolyArpeggiator::loadFromPreset(int, CUFile* f, int version) {
    if (bFixRunParameter) {
        // Locked: the running pattern and settings stay; only the name is taken.
        Chunk chunk;
        if (!takeChunk(f, &chunk)) return false;
        std::memcpy(m_sArpeggioName, chunk.name, sizeof m_sArpeggioName);
        return true;
    }
    if (!load(0, f, version)) return false;

    // Keep the instrument's own arpeggio, so the user can return to it after trying others.
    std::memset(m_PresetArp, 0, sizeof m_PresetArp);
    CUFile image;
    image.setMemory(m_PresetArp, sizeof m_PresetArp);
    image.writeItem("ARP ");
    save(0, &image);

    // The arpeggio selection becomes the embedded arpeggio.
    if (m_pEngine != nullptr) {
        CEngine& e = *m_pEngine;
        e.m_PopupObjectID = 0;
        e.m_PopupObjectSource = 0;
        e.m_iArpeggioNo = 0;
        (e.m_ZOMA.currentTimbre == 1 ? e.m_sArpeggioNameB : e.m_sArpeggioName) = kEmbeddedArpeggio;
    }
    return true;
}

int CIPolyArpeggiator::save(int, CUFile* f) {
    if (f == nullptr) return 0;
    // The name field as text and terminating zero, padded with zeros.
    char name[kNameSize] = {};
    std::memcpy(name, m_sArpeggioName, strnlen(m_sArpeggioName, kNameSize - 1));

    f->writeItem("ARPG");
    f->writeString(name, kNameSize);
    for (int i = 0; i < kNumParams; ++i) f->writeFloat(iparam[i]);
    f->writeWord(static_cast<unsigned>(static_cast<int16_t>(iLength)));
    for (const auto& v : baTie) f->writeWord(v ? 1u : 0u);
    for (const auto& v : baAccent) f->writeWord(v ? 1u : 0u);
    for (const auto& v : iaTranspose) f->writeWord(static_cast<uint16_t>(static_cast<int16_t>(v)));
    for (const auto& v : iaOrder) f->writeWord(static_cast<uint16_t>(static_cast<int16_t>(v)));
    for (const auto& v : iaOctave) f->writeWord(static_cast<uint16_t>(static_cast<int16_t>(v)));
    return 1;
}
