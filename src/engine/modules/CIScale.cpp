#include "engine/modules/CIScale.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/CUFile.h"
#include "engine/params/EngineIds.h"
#include "engine/params/Registry.h"

namespace {

using zoma::params::boundedValue;
using zoma::params::findRow;
using zoma::params::formatText;
using zoma::params::ParamRow;

constexpr uint32_t kIndexScale = zoma::paramIndex(zoma::params::kScale);
constexpr uint32_t kIndexBaseNote = zoma::paramIndex(zoma::params::kScaleBaseNote);
constexpr int kIndexMask = 0x3fff; // parameter index: bits 0-13 of the id
constexpr int kLowestKey = 0;
constexpr int kHighestKey = CIScale::kNumKeys - 1;
constexpr int kStepCycle = 6; // stepping the scale cycles through the first six scales

struct Row {
    const char* shortName;
    const char* longName;
    std::array<int, CIScale::kNumNotes> steps; // ascending, first 0; -1 ends the list
};

constexpr int E = -1;

constexpr Row kRows[CIScale::kNumScales] = {
    {"Chrom", "Chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"Dia M", "Diatonic Major", {0, 2, 4, 5, 7, 9, 11, E, E, E, E, E}},
    {"Dia m", "Diatonic minor", {0, 2, 3, 5, 7, 8, 10, E, E, E, E, E}},
    {"Penta M", "Pentatonic Major", {0, 2, 4, 7, 9, E, E, E, E, E, E, E}},
    {"Penta m", "Pentatonic minor", {0, 3, 5, 7, 10, E, E, E, E, E, E, E}},
    {"Blues M", "Blues Major", {0, 3, 4, 7, 9, 10, E, E, E, E, E, E}},
    {"Blues m", "Blues minor", {0, 3, 4, 6, 7, 10, E, E, E, E, E, E}},
    {"Whole", "Whole-tone", {0, 2, 4, 6, 8, 10, E, E, E, E, E, E}},
    {"Ionian", "Ionian", {0, 2, 4, 5, 7, 9, 11, E, E, E, E, E}},
    {"Dorian", "Dorian", {0, 2, 3, 5, 7, 9, 10, E, E, E, E, E}},
    {"Phryg", "Phrygian", {0, 1, 3, 5, 7, 8, 10, E, E, E, E, E}},
    {"Lydian", "Lydian", {0, 2, 4, 6, 7, 9, 11, E, E, E, E, E}},
    {"Mixolyd", "Mixolydian", {0, 2, 4, 5, 7, 9, 10, E, E, E, E, E}},
    {"Aeolian", "Aeolian", {0, 2, 3, 5, 7, 8, 10, E, E, E, E, E}},
    {"Locrian", "Locrian", {0, 1, 3, 5, 6, 8, 10, E, E, E, E, E}},
    {"Chord M", "Chord Major", {0, 4, 7, E, E, E, E, E, E, E, E, E}},
    {"(m)", "Chord (m)", {0, 3, 7, E, E, E, E, E, E, E, E, E}},
    {"(6)", "Chord (6)", {0, 4, 7, 9, E, E, E, E, E, E, E, E}},
    {"(7)", "Chord (7)", {0, 4, 7, 10, E, E, E, E, E, E, E, E}},
    {"(maj7)", "Chord (maj7)", {0, 4, 7, 11, E, E, E, E, E, E, E, E}},
    {"(maj7+5)", "Chord (maj7+5)", {0, 4, 8, 11, E, E, E, E, E, E, E, E}},
    {"(m7)", "Chord (m7)", {0, 3, 7, 10, E, E, E, E, E, E, E, E}},
    {"(sus4)", "Chord (sus4)", {0, 5, 7, E, E, E, E, E, E, E, E, E}},
    {"(7sus4)", "Chord (7sus4)", {0, 5, 7, 10, E, E, E, E, E, E, E, E}},
    {"(dim)", "Chord (dim)", {0, 3, 6, E, E, E, E, E, E, E, E, E}},
    {"(dim7)", "Chord (dim7)", {0, 3, 6, 9, E, E, E, E, E, E, E, E}},
    {"3rd", "3rd Interval", {0, 4, 8, E, E, E, E, E, E, E, E, E}},
    {"4th", "4th Interval", {0, 5, 10, E, E, E, E, E, E, E, E, E}},
    {"5th", "5th Interval", {0, 7, E, E, E, E, E, E, E, E, E, E}},
    {"Alger", "Algerian", {0, 2, 3, 5, 6, 7, 8, 11, E, E, E, E}},
    {"Arabic", "Arabic", {0, 2, 4, 5, 6, 8, 10, E, E, E, E, E}},
    {"Bali", "Bali Island Pelog", {0, 1, 3, 7, 8, E, E, E, E, E, E, E}},
    {"Byzant", "Byzanthine", {0, 1, 4, 5, 7, 8, 11, E, E, E, E, E}},
    {"China", "Chinese", {0, 4, 6, 7, 11, E, E, E, E, E, E, E}},
    {"Egypt", "Egyptian", {0, 2, 5, 7, 10, E, E, E, E, E, E, E}},
    {"Hawaii", "Hawaiian", {0, 2, 3, 7, 9, E, E, E, E, E, E, E}},
    {"Hindu", "Hindu", {0, 2, 4, 5, 7, 8, 10, E, E, E, E, E}},
    {"Japan", "Japanese", {0, 1, 5, 7, 8, E, E, E, E, E, E, E}},
    {"Mongol", "Mongolian", {0, 2, 4, 7, 9, E, E, E, E, E, E, E}},
    {"Orient", "Oriental", {0, 1, 4, 5, 6, 8, 10, E, E, E, E, E}},
    {"Persian", "Persian", {0, 1, 4, 5, 6, 8, 11, E, E, E, E, E}},
    {"Ryukyu", "Ryukyu", {0, 4, 5, 7, 11, E, E, E, E, E, E, E}},
    {"Spanish", "Spanish", {0, 1, 3, 4, 5, 7, 8, 10, E, E, E, E}},
    {"Harm m", "Hamonic minor", {0, 2, 3, 5, 7, 8, 11, E, E, E, E, E}},
    {"Harm M", "Hamonic Major", {0, 2, 4, 5, 7, 8, 11, E, E, E, E, E}},
};

// Pads the step list and precomputes the rounding list: offset r maps to the largest step <= r.
constexpr std::array<CIScale::Scale, CIScale::kNumScales> buildScales() {
    std::array<CIScale::Scale, CIScale::kNumScales> out{};
    for (int i = 0; i < CIScale::kNumScales; ++i) {
        CIScale::Scale& s = out[i];
        s.shortName = kRows[i].shortName;
        s.longName = kRows[i].longName;
        s.count = 0;
        for (int step : kRows[i].steps) {
            if (step < 0) break;
            s.steps[s.count++] = step;
        }
        for (int j = s.count; j < CIScale::kNumNotes; ++j) s.steps[j] = 0;
        int below = 0;
        for (int r = 0; r < CIScale::kNumNotes; ++r) {
            for (int j = 0; j < s.count; ++j)
                if (s.steps[j] <= r) below = s.steps[j];
            s.rounding[r] = below;
        }
    }
    return out;
}

constexpr std::array<CIScale::Scale, CIScale::kNumScales> kScales = buildScales();

// Plain numbers carried in the float: their readers add 0.1 before they take the whole part, so
// a value a hair below a whole number still selects it.
constexpr float kCarry = 0.1f;

// A stored scale or base note as the row holds it: clamped to its items, non-numbers its default.
int itemOf(const ParamRow& row, float value) {
    return static_cast<int>(boundedValue(row, value + kCarry));
}

int indexOf(long id) {
    return static_cast<int>(id & kIndexMask);
}

// --- texts: of the quantizer passed as owner (the scale's text names its base note too); empty
// without one.

const CIScale* scaleOf(const void* owner, char* out, std::size_t size) {
    if (owner == nullptr && size > 0) out[0] = '\0';
    return static_cast<const CIScale*>(owner);
}

void scaleText(const void* owner, const ParamRow&, int, float, char* out, std::size_t size) {
    if (const CIScale* q = scaleOf(owner, out, size))
        formatText(out, size, "%s - %s", CIScale::kNoteNames[q->m_BaseNote % CIScale::kNumNotes],
                   CIScale::scale(q->m_Scale).longName);
}

void baseNoteText(const void* owner, const ParamRow&, int, float, char* out, std::size_t size) {
    if (const CIScale* q = scaleOf(owner, out, size))
        formatText(out, size, "%s", CIScale::kNoteNames[q->m_BaseNote % CIScale::kNumNotes]);
}

using zoma::params::kNotStored;
using zoma::params::kReturnsOne;
using zoma::params::kSelection;

// Neither is stored with an instrument: the scale belongs to the player, not to the sound.
constexpr ParamRow kScaleRows[] = {
    {.id = zoma::params::kScale,
     .name = "kScale",
     .label = "Scale",
     .lo = 0.0f,
     .hi = static_cast<float>(CIScale::kNumScales - 1),
     .def = 0.0f,
     .items = CIScale::kNumScales,
     .flags = kSelection | kReturnsOne | kNotStored,
     .text = scaleText},
    {.id = zoma::params::kScaleBaseNote,
     .name = "kScaleBaseNote",
     .label = "Base note",
     .lo = 0.0f,
     .hi = static_cast<float>(CIScale::kNumNotes - 1),
     .def = 0.0f,
     .items = CIScale::kNumNotes,
     .flags = kSelection | kReturnsOne | kNotStored,
     .text = baseNoteText},
};

const ParamRow* rowOf(long id) {
    return findRow(kScaleRows, zoma::makeParamId(zoma::kOwnerScale, 0, static_cast<uint32_t>(indexOf(id))));
}

} // namespace

namespace zoma::params {
ParamTable scaleTable() noexcept {
    return kScaleRows;
}
} // namespace zoma::params

const char* const CIScale::kNoteNames[kNumNotes] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                    "F#", "G",  "G#", "A",  "A#", "B"};

const CIScale::Scale& CIScale::scale(int i) {
    return kScales[static_cast<std::size_t>(std::clamp(i, 0, kNumScales - 1))];
}

CIScale::CIScale() = default;

int CIScale::transform(unsigned int key) const {
    const int k = static_cast<int>(std::min(key, static_cast<unsigned int>(kHighestKey)));
    const Scale& s = scale(m_Scale);
    const int base = static_cast<int>(m_BaseNote);
    const int r = ((k - base) % kNumNotes + kNumNotes) % kNumNotes;
    int out = k - r + s.rounding[r];
    // Below the lowest scale note the next scale note up is the nearest playable one; the
    // octave above holds it because every scale starts at the base note.
    if (out < kLowestKey) {
        const int octave = k - r;
        out = octave + kNumNotes;
        for (int j = 0; j < s.count; ++j) {
            if (octave + s.steps[j] >= kLowestKey) {
                out = octave + s.steps[j];
                break;
            }
        }
    }
    return std::clamp(out, kLowestKey, kHighestKey);
}

int CIScale::getRelKeyFromNote(unsigned int key) const {
    const Scale& s = scale(m_Scale);
    const int q = transform(key);
    const int r = ((q - static_cast<int>(m_BaseNote)) % kNumNotes + kNumNotes) % kNumNotes;
    for (int j = 0; j < s.count; ++j)
        if (s.steps[j] == r) return j;
    return kNumNotes;
}

void CIScale::setScale(int n) {
    n = std::clamp(n, 0, kNumScales - 1);
    m_Scale = n;
    iparam[kIndexScale] = static_cast<float>(n);
}

void CIScale::setBaseNote(int n) {
    n = std::clamp(n, 0, kNumNotes - 1);
    m_BaseNote = static_cast<uint32_t>(n);
    iparam[kIndexBaseNote] = static_cast<float>(n);
}

int CIScale::setValue(long id, float value) {
    const ParamRow* row = rowOf(id);
    if (row == nullptr) return 0;
    // A value that is no number changes nothing.
    if (std::isfinite(value)) {
        const int n = itemOf(*row, value);
        if (row->id == zoma::params::kScale)
            setScale(n);
        else
            setBaseNote(n);
    }
    return (row->flags & zoma::params::kReturnsOne) != 0 ? 1 : 0;
}

float CIScale::getValue(long id) {
    return iparam[indexOf(id)];
}

void CIScale::setDefault(long id) {
    if (const ParamRow* row = rowOf(id)) setValue(id, row->def);
}

int CIScale::incrValue(long id) {
    const ParamRow* row = rowOf(id);
    if (row == nullptr) return 0;
    if (row->id == zoma::params::kScale)
        setScale((m_Scale + 1) % kStepCycle);
    else
        setBaseNote((static_cast<int>(m_BaseNote) + 1) % kNumNotes);
    return 1;
}

const char* CIScale::getValueText(long id, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return "";
    out[0] = '\0';
    const ParamRow* row = rowOf(id);
    if (row != nullptr && row->text != nullptr)
        row->text(this, *row, row->id, iparam[indexOf(id)], out, size);
    return out;
}

const char* CIScale::getValueText(long id) {
    return getValueText(id, sValueText, sizeof sValueText);
}

const char* CIScale::getLabelText(long id) {
    const ParamRow* row = rowOf(id);
    return row != nullptr ? row->label : "";
}

int CIScale::load(CUFile* stream) {
    if (stream == nullptr || !stream->readItem() || !stream->isItem("SCAL")) return 0;
    stream->takeItem();
    const float scaleValue = stream->readFloat();
    const float baseValue = stream->readFloat();
    setScale(itemOf(*rowOf(zoma::params::kScale), scaleValue));
    setBaseNote(itemOf(*rowOf(zoma::params::kScaleBaseNote), baseValue));
    return 1;
}

int CIScale::save(CUFile* stream) {
    if (stream == nullptr) return 0;
    stream->writeItem("SCAL");
    stream->writeFloat(static_cast<float>(m_Scale));
    stream->writeFloat(static_cast<float>(m_BaseNote));
    return 1;
}
