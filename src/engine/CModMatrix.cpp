#include "engine/CModMatrix.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/CEngineZOMA.h"
#include "engine/dsp/CTLParameter.h"
#include "engine/params/RelaxedAccess.h"

using zoma::loadRelaxed;
using zoma::storeRelaxed;

namespace {

constexpr int kAmountId = 2500, kSourceId = 2700, kDestinationId = 2900;

bool validSlot(int slot) {
    return slot >= 0 && slot < CModMatrix::kNumSlots;
}

// A source outside the table switches the slot off rather than reading past the table.
unsigned checkedSource(unsigned source) {
    return source < static_cast<unsigned>(CModMatrix::kNumSources) ? source : 0u;
}
unsigned checkedColumn(unsigned column) {
    return column < static_cast<unsigned>(CModMatrix::kNumColumns) ? column : CModMatrix::kNumColumns - 1u;
}
// Raw selections of the parameter table: item numbers stored as floats.
unsigned sourceOf(float raw) {
    return raw >= 0.0f && raw < static_cast<float>(CModMatrix::kNumSources) ? static_cast<unsigned>(raw) : 0u;
}
unsigned columnOf(float raw) {
    if (!(raw >= 0.0f)) return 0u;
    return checkedColumn(raw < 1000.0f ? static_cast<unsigned>(raw) : 1000u);
}
float knobOf(float raw) {
    return raw * 128.0f;
}

const char* const kSourceLabels[CModMatrix::kNumSources] = {
    "",         "Keytrack", "Pitch",    "Velocity", "Aftertouch", "ADSR 1",   "ADSR 2",    "ADSR 3",
    "ADSR 4",   "LFO 1",    "LFO 2",    "LFO 3",    "LFO 4",      "ModWheel", "Pitchbend", "LFO4*Tmbr",
    "LFO1*EG2", "LFO2*MW",  "LFO3*AT",  "",         "",           "ADSR1*V",  "ADSR2*V",   "ADSR3*V",
    "ADSR4*V",  "LFO1*Vel", "LFO2*Vel", "MEG 1",    "MEG 2",      "MEG 3",    "MEG 4",     "MEG1*Vel",
    "MEG2*Vel", "MEG3*Vel", "MEG4*Vel", "Key alt",  "Key rand",   "Timbre",   "Off velo",  "ADSR1*MW",
    "ADSR2*MW", "ADSR3*MW", "ADSR4*MW", "MEG1*MW",  "MEG2*MW",    "MEG3*MW",  "MEG4*MW",
};

// The level multipliers (in level units, 1 = unity) and the level fields their gains scale.
constexpr float sVoiceI::*kMultipliers[] = {
    &sVoiceI::cMIX1_LEVEL_I,    &sVoiceI::cMIX2_LEVEL_I, &sVoiceI::cMIX3_LEVEL_I, &sVoiceI::cMIX4_LEVEL_I,
    &sVoiceI::cMIX5_LEVEL_I,    &sVoiceI::cWS_LEVEL_I,   &sVoiceI::cWG_LEVEL_I,   &sVoiceI::cAMP_VOL_I,
    &sVoiceI::cAMP_OVERDRIVE_I, &sVoiceI::cFF1_LEVEL_I,  &sVoiceI::cFF2_LEVEL_I,  &sVoiceI::cFF3_LEVEL_I,
    &sVoiceI::cFLT_DRIVE_I,     &sVoiceI::cFLT2_DRIVE_I, &sVoiceI::cLFO1_LEVEL_I, &sVoiceI::cLFO2_LEVEL_I,
    &sVoiceI::cLFO3_LEVEL_I,    &sVoiceI::cLFO4_LEVEL_I,
};
constexpr float sVoiceI::*kLevels[] = {
    &sVoiceI::cMIX1_LEVEL,    &sVoiceI::cMIX2_LEVEL, &sVoiceI::cMIX3_LEVEL, &sVoiceI::cMIX4_LEVEL,
    &sVoiceI::cMIX5_LEVEL,    &sVoiceI::cWS_LEVEL,   &sVoiceI::cWG_LEVEL,   &sVoiceI::cAMP_VOL,
    &sVoiceI::cAMP_OVERDRIVE, &sVoiceI::cFF1_LEVEL,  &sVoiceI::cFF2_LEVEL,  &sVoiceI::cFF3_LEVEL,
    &sVoiceI::cFLT_DRIVE,     &sVoiceI::cFLT2_DRIVE, &sVoiceI::cLFO1_LEVEL, &sVoiceI::cLFO2_LEVEL,
    &sVoiceI::cLFO3_LEVEL,    &sVoiceI::cLFO4_LEVEL,
};
static_assert(std::size(kMultipliers) == 18 && std::size(kLevels) == 18);

} // namespace

// --- the operations on the edited part (main, MIDI or host thread)

float CModMatrix::cookSlot(CEngineZOMA& engine, int part, int slot, unsigned s, unsigned d, float raw) {
    sPart& pt = engine.p[part];
    storeRelaxed(pt.cMX_SOURCE[slot], iaMX_Source[s][d]);
    storeRelaxed(pt.cMX_ADEST[slot], iaMX_ADest[d][s]);
    storeRelaxed(pt.cMX_MDEST[slot], iaMX_MDest[d][s]);
    float offset = faMX_Offset[d][s];
    const float amount = faMX_Func[d][s](knobOf(raw), nullptr, &offset);
    storeRelaxed(pt.cMX_OFFSET[slot], offset);
    return amount;
}

void CModMatrix::jumpAmount(CEngineZOMA& engine, int slot, float raw, float amount) {
    engine.m_pMX_AMOUNT[engine.currentTimbre & 1][slot].set(raw, amount, true);
}

float CModMatrix::MXSetAmount(CEngineZOMA* engine, int slot, float raw) {
    if (engine == nullptr || !validSlot(slot)) return 0.0f;
    const int part = engine->editedPart();
    const unsigned s = sourceOf(loadRelaxed(engine->iparam[part][kSourceId + slot]));
    const unsigned d = columnOf(loadRelaxed(engine->iparam[part][kDestinationId + slot]));
    float& field = engine->p[part].cMX_OFFSET[slot];
    const float before = loadRelaxed(field);
    float offset = before;
    const float amount = faMX_Func[d][s](knobOf(raw), nullptr, &offset);
    if (offset != before) storeRelaxed(field, offset);
    return amount;
}

float CModMatrix::MXSelectSource(CEngineZOMA* engine, int slot, unsigned source) {
    if (engine == nullptr || !validSlot(slot)) return 0.0f;
    const int part = engine->editedPart();
    const unsigned d = columnOf(loadRelaxed(engine->iparam[part][kDestinationId + slot]));
    const float raw = loadRelaxed(engine->iparam[part][kAmountId + slot]);
    const float amount = cookSlot(*engine, part, slot, checkedSource(source), d, raw);
    jumpAmount(*engine, slot, raw, amount);
    return amount;
}

float CModMatrix::MXSelectDestination(CEngineZOMA* engine, int slot, unsigned column) {
    if (engine == nullptr || !validSlot(slot)) return 0.0f;
    const int part = engine->editedPart();
    const unsigned s = sourceOf(loadRelaxed(engine->iparam[part][kSourceId + slot]));
    const float raw = loadRelaxed(engine->iparam[part][kAmountId + slot]);
    const float amount = cookSlot(*engine, part, slot, s, checkedColumn(column), raw);
    jumpAmount(*engine, slot, raw, amount);
    return amount;
}

float CModMatrix::MXSetAmountSourceDest(CEngineZOMA* engine, int slot, float raw, unsigned source,
                                        unsigned column) {
    if (engine == nullptr || !validSlot(slot)) return 0.0f;
    return cookSlot(*engine, engine->editedPart(), slot, checkedSource(source), checkedColumn(column), raw);
}

void CModMatrix::MXGetAmountText(CEngineZOMA* engine, int slot, float raw, char* text) {
    if (text == nullptr) return;
    text[0] = '\0';
    if (engine == nullptr || !validSlot(slot)) return;
    const int part = engine->editedPart();
    const unsigned s = sourceOf(loadRelaxed(engine->iparam[part][kSourceId + slot]));
    if (s == 0) return;
    const unsigned d = columnOf(loadRelaxed(engine->iparam[part][kDestinationId + slot]));
    faMX_Func[d][s](knobOf(raw), text, nullptr);
}

const char* CModMatrix::MXSourceLabel(unsigned source) {
    if (source < static_cast<unsigned>(kNumSources)) return kSourceLabels[source];
    if (source == 99) return "Key gate";
    if (source == 100) return "Key trig";
    return "";
}

void CModMatrix::MXGetSourceText(unsigned source, char* text) {
    if (text != nullptr) std::snprintf(text, kTextSize, "%s", MXSourceLabel(source));
}

void CModMatrix::MXInitDestinations(CEngineZOMA* engine) {
    if (engine == nullptr) return;
    for (int slot = 0; slot < kNumSlots; ++slot)
        engine->setValue(kDestinationId + slot, static_cast<float>(MXDefaultColumn(slot)));
}

// --- the per-voice application (render thread)

void CModMatrix::MXLoadRoutes(const sPartValues& part, MXRoutes& routes) {
    int n = 0;
    bool inRange = true;
    const auto inside = [](int32_t index) {
        return static_cast<uint32_t>(index) < static_cast<uint32_t>(zoma::kVoiceIFieldCount);
    };
    for (int k = 0; k < kNumSlots; ++k) {
        const int32_t source = loadRelaxed(part.cMX_SOURCE[k]);
        if (source == 0) continue; // no source: the slot is skipped
        const MXRoute r{k, source, loadRelaxed(part.cMX_ADEST[k]), loadRelaxed(part.cMX_MDEST[k]),
                        loadRelaxed(part.cMX_OFFSET[k])};
        inRange = inRange && inside(r.source) && inside(r.add) && inside(r.multiply);
        routes.route[n++] = r;
    }
    routes.count = n;
    routes.inRange = inRange;
}

namespace {
// Reads and writes a voice field by a position already known to lie inside the record.
float fieldAt(const sVoiceI& voice, int32_t index) noexcept {
    float value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&voice) + index * sizeof(float), sizeof value);
    return value;
}
void setFieldAt(sVoiceI& voice, int32_t index, float value) noexcept {
    std::memcpy(reinterpret_cast<unsigned char*>(&voice) + index * sizeof(float), &value, sizeof value);
}
} // namespace

void CModMatrix::MXApply(sVoiceI& voice, const sPartValues& part) {
    MXRoutes routes;
    MXLoadRoutes(part, routes);
    MXApply(voice, routes);
}

void CModMatrix::MXApply(sVoiceI& voice, const MXRoutes& routes) {
    voice.cMX_DESTWASTE_I = 0.0f;
    if (routes.inRange) {
        // Same steps as below, without the checks (this loop runs for every slot of every voice).
        for (int n = 0; n < routes.count; ++n) {
            const MXRoute& r = routes.route[n];
            const float x = voice.cMX_AMOUNT[r.slot] * fieldAt(voice, r.source) + r.offset;
            setFieldAt(voice, r.add, fieldAt(voice, r.add) + x);
            setFieldAt(voice, r.multiply, fieldAt(voice, r.multiply) * x);
        }
    } else {
        for (int n = 0; n < routes.count; ++n) {
            const MXRoute& r = routes.route[n];
            const float x = voice.cMX_AMOUNT[r.slot] * zoma::getVoiceIField(voice, r.source) + r.offset;
            zoma::setVoiceIField(voice, r.add, zoma::getVoiceIField(voice, r.add) + x);
            zoma::setVoiceIField(voice, r.multiply, zoma::getVoiceIField(voice, r.multiply) * x);
        }
    }
    // The scratch targets stay clean, so they never grow into denormals or infinities.
    voice.cZERO_I = 0.0f;
    voice.cMX_DESTWASTE_I = 0.0f;

    // Level multipliers to gains: 1 is unity, each unit is 60 dB. An untouched multiplier is
    // exactly 1 and leaves its level as it is.
    const CTLParameterTables& tl = TLParameter.tables();
    for (size_t n = 0; n < std::size(kMultipliers); ++n) {
        const float m = voice.*kMultipliers[n];
        if (m == 1.0f) continue;
        voice.*kLevels[n] *= CTLBase::Lookup(tl.AmpLogtoLin, m * 0.5f);
    }
}
