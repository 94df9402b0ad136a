#include "engine/CModMatrix.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/RelaxedAccess.h"
#include "core/dsp/CTLParameter.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngineZOMA.h"

using zoma::loadRelaxed;
using zoma::storeRelaxed;

namespace {

constexpr int kAmountId = zoma::params::kMatrixAmount, kSourceId = zoma::params::kMatrixSource,
              kDestinationId = zoma::params::kMatrixDestination;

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

// The level multipliers (in level units, 1 = unity) and the level fields their gains scale, as
// positions in sVoiceI.
#define ZOMA_AT(field) ZOMA_VOICEI_INDEX(field)
constexpr int32_t kMultipliers[] = {
    ZOMA_AT(cMIX1_LEVEL_I),    ZOMA_AT(cMIX2_LEVEL_I), ZOMA_AT(cMIX3_LEVEL_I), ZOMA_AT(cMIX4_LEVEL_I),
    ZOMA_AT(cMIX5_LEVEL_I),    ZOMA_AT(cWS_LEVEL_I),   ZOMA_AT(cWG_LEVEL_I),   ZOMA_AT(cAMP_VOL_I),
    ZOMA_AT(cAMP_OVERDRIVE_I), ZOMA_AT(cFF1_LEVEL_I),  ZOMA_AT(cFF2_LEVEL_I),  ZOMA_AT(cFF3_LEVEL_I),
    ZOMA_AT(cFLT_DRIVE_I),     ZOMA_AT(cFLT2_DRIVE_I), ZOMA_AT(cLFO1_LEVEL_I), ZOMA_AT(cLFO2_LEVEL_I),
    ZOMA_AT(cLFO3_LEVEL_I),    ZOMA_AT(cLFO4_LEVEL_I),
};
constexpr int32_t kLevels[] = {
    ZOMA_AT(cMIX1_LEVEL),    ZOMA_AT(cMIX2_LEVEL), ZOMA_AT(cMIX3_LEVEL), ZOMA_AT(cMIX4_LEVEL),
    ZOMA_AT(cMIX5_LEVEL),    ZOMA_AT(cWS_LEVEL),   ZOMA_AT(cWG_LEVEL),   ZOMA_AT(cAMP_VOL),
    ZOMA_AT(cAMP_OVERDRIVE), ZOMA_AT(cFF1_LEVEL),  ZOMA_AT(cFF2_LEVEL),  ZOMA_AT(cFF3_LEVEL),
    ZOMA_AT(cFLT_DRIVE),     ZOMA_AT(cFLT2_DRIVE), ZOMA_AT(cLFO1_LEVEL), ZOMA_AT(cLFO2_LEVEL),
    ZOMA_AT(cLFO3_LEVEL),    ZOMA_AT(cLFO4_LEVEL),
};
#undef ZOMA_AT
static_assert(std::size(kMultipliers) == 18 && std::size(kLevels) == 18);
constexpr uint32_t kAllLevels = (1u << std::size(kMultipliers)) - 1u;

// The bit of a level multiplier in MXProgram::levels (0 for any other field).
uint32_t levelBit(int32_t target) {
    for (size_t n = 0; n < std::size(kMultipliers); ++n)
        if (kMultipliers[n] == target) return 1u << n;
    return 0u;
}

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

namespace {
constexpr int32_t kAddScratch = ZOMA_VOICEI_INDEX(cMX_DESTWASTE_I);
constexpr int32_t kMulScratch = ZOMA_VOICEI_INDEX(cZERO_I);

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
float floatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Reads and writes a voice field by a position already known to lie inside the record.
float fieldAt(const sVoiceI& voice, int32_t index) noexcept {
    float value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&voice) + index * sizeof(float), sizeof value);
    return value;
}
void setFieldAt(sVoiceI& voice, int32_t index, float value) noexcept {
    std::memcpy(reinterpret_cast<unsigned char*>(&voice) + index * sizeof(float), &value, sizeof value);
}

// Whether the part's slot fields still hold the keys the routes were cooked from (the offsets as
// bit patterns, so NaN and -0 compare as they are).
bool sameRouteKeys(const sPartValues& part, const CModMatrix::MXRoutes& routes) {
    uint32_t changed = 0;
    for (int k = 0; k < CModMatrix::kNumSlots; ++k)
        changed |= static_cast<uint32_t>(loadRelaxed(part.cMX_SOURCE[k]) ^ routes.keySource[k]) |
                   static_cast<uint32_t>(loadRelaxed(part.cMX_ADEST[k]) ^ routes.keyAdd[k]) |
                   static_cast<uint32_t>(loadRelaxed(part.cMX_MDEST[k]) ^ routes.keyMultiply[k]) |
                   (bitsOf(loadRelaxed(part.cMX_OFFSET[k])) ^ routes.keyOffset[k]);
    return changed == 0;
}
} // namespace

void CModMatrix::MXLoadRoutes(const sPartValues& part, MXRoutes& routes) {
    // Nearly every tick finds the fields as they were: the first pass only compares (no stores),
    // and only a change reads them again into the keys the program is cooked from.
    if (routes.loaded && sameRouteKeys(part, routes)) return;
    for (int k = 0; k < kNumSlots; ++k) {
        routes.keySource[k] = loadRelaxed(part.cMX_SOURCE[k]);
        routes.keyAdd[k] = loadRelaxed(part.cMX_ADEST[k]);
        routes.keyMultiply[k] = loadRelaxed(part.cMX_MDEST[k]);
        routes.keyOffset[k] = bitsOf(loadRelaxed(part.cMX_OFFSET[k]));
    }
    routes.loaded = true;

    int n = 0;
    bool inRange = true;
    const auto inside = [](int32_t index) {
        return static_cast<uint32_t>(index) < static_cast<uint32_t>(zoma::kVoiceIFieldCount);
    };
    for (int k = 0; k < kNumSlots; ++k) {
        if (routes.keySource[k] == 0) continue; // no source: the slot is skipped
        const MXRoute r{
            k,   routes.keySource[k], routes.keyAdd[k], routes.keyMultiply[k], floatOf(routes.keyOffset[k]),
            0.0f};
        inRange = inRange && inside(r.source) && inside(r.add) && inside(r.multiply);
        routes.route[n++] = r;
    }
    routes.count = n;
    routes.inRange = inRange;
    cookProgram(routes);
}

void CModMatrix::cookProgram(MXRoutes& routes) {
    routes.program = routes.skipping = routes.bound = false;
    routes.quietCount = routes.watchCount = 0;
    MXProgram& pg = routes.full;
    pg.adds = pg.flat = pg.groupCount = pg.stepCount = 0;
    pg.levels = 0;
    if (!routes.inRange) return;

    // How each field is used by the slots: steps adding to it, steps multiplying it, reads.
    struct Use {
        uint8_t adds = 0, multiplies = 0, reads = 0;
    };
    Use use[zoma::kVoiceIFieldCount] = {};
    for (int n = 0; n < routes.count; ++n) {
        const MXRoute& r = routes.route[n];
        if (r.add != kAddScratch) ++use[r.add].adds;
        if (r.multiply != kMulScratch) ++use[r.multiply].multiplies;
        use[r.source].reads = 1;
    }
    for (const Use& u : use)
        if (u.reads != 0 && u.adds + u.multiplies != 0) return; // a slot reads a target: run in order

    pg.firstAdds = pg.seeded = pg.seededPlain = 0;
    int s = 0;
    const auto emit = [&](const MXRoute& r, int32_t target, bool multiplies) {
        MXStep& st = pg.step[s++];
        st.source = static_cast<uint16_t>(r.source);
        st.target = static_cast<uint16_t>(target);
        st.amount = 0.0f;
        st.offset = r.offset;
        st.slot = static_cast<uint16_t>(r.slot);
        st.multiplies = multiplies ? 1 : 0;
        pg.levels |= levelBit(target);
    };
    // One kind's targets by rank: the rank-th step of each target that has one.
    const auto byRank = [&](bool multiplies) {
        for (int rank = 0;; ++rank) {
            bool any = false;
            int seen[zoma::kVoiceIFieldCount] = {};
            for (int n = 0; n < routes.count; ++n) {
                const MXRoute& r = routes.route[n];
                const int32_t target = multiplies ? r.multiply : r.add;
                if (target == (multiplies ? kMulScratch : kAddScratch)) continue;
                const Use& u = use[target];
                if ((multiplies ? u.adds : u.multiplies) != 0) continue; // a group
                if (seen[target]++ == rank) {
                    emit(r, target, multiplies);
                    any = true;
                }
            }
            if (rank == 0 && !multiplies) pg.firstAdds = s;
            if (!any) return;
        }
    };
    byRank(false);
    pg.adds = s;
    byRank(true);
    pg.flat = s;
    // The targets with both kinds, each with its steps in slot order (a slot adds before it
    // multiplies).
    int g = 0;
    for (int32_t target = 0; target < zoma::kVoiceIFieldCount; ++target) {
        if (use[target].adds == 0 || use[target].multiplies == 0) continue;
        const int begin = s;
        for (int n = 0; n < routes.count; ++n) {
            const MXRoute& r = routes.route[n];
            if (r.add == target && r.add != kAddScratch) emit(r, target, false);
            if (r.multiply == target && r.multiply != kMulScratch) emit(r, target, true);
        }
        pg.group[g++] = MXGroup{target, begin, s};
    }
    pg.groupCount = g;
    pg.stepCount = s;
    routes.program = true;
    for (int32_t target = 0; target < zoma::kVoiceIFieldCount; ++target)
        if (use[target].adds != 0) routes.watch[routes.watchCount++] = target;
}

namespace {

// Whether seed + (y + offset) equals seed + y for every y: an offset of -0 leaves every y as it
// is; one of +0 turns only y = -0 into +0, which changes the sum only on a seed of -0.
bool offsetAddsNothing(float offset, float seed) {
    constexpr uint32_t kNegativeZero = 0x80000000u;
    const uint32_t bits = bitsOf(offset);
    return bits == kNegativeZero || (bits == 0u && bitsOf(seed) != kNegativeZero);
}

// Amounts and offsets this small leave a step without effect while its source stays within
// kQuietSourceBound: x = amount x source + offset is then below 2^-26 (besides the offset 1).
constexpr double kQuietAmount = 1.0 / 4294967296.0; // 2^-32

// A multiplying step with the offset 1 and a quiet amount: x rounds to exactly 1.
bool quietMultiply(const CModMatrix::MXStep& st) {
    return st.offset == 1.0f && std::fabs(static_cast<double>(st.amount)) <= kQuietAmount;
}

// An adding step with a quiet amount and offset on a target of magnitude t: x stays below a
// quarter of the target's half step to its neighbours (2^-25 t), so the sum rounds back to t.
// Zero and subnormal targets never qualify (a sum of zero and x is x).
bool quietAdd(const CModMatrix::MXStep& st, float target) {
    const double a = std::fabs(static_cast<double>(st.amount));
    const double o = std::fabs(static_cast<double>(st.offset));
    if (!(a <= kQuietAmount && o <= kQuietAmount)) return false;
    const double reach = (a * CModMatrix::kQuietSourceBound + o) * 67108864.0; // x 2^26
    const double t = std::fabs(static_cast<double>(target));
    return t >= static_cast<double>(FLT_MIN) && t >= reach;
}

} // namespace

void CModMatrix::MXBindAmounts(MXRoutes& routes, const float* amounts, const sVoiceI* reference,
                               const uint8_t* uniform) {
    const bool withReference = reference != nullptr && uniform != nullptr;
    uint32_t changed =
        routes.bound && routes.boundWithReference == withReference && routes.boundUniform == uniform ? 0u
                                                                                                     : 1u;
    // The amounts are compared in one vectorised pass and copied only when they changed.
    uint32_t amountsChanged = routes.bound ? 0u : 1u;
    for (int k = 0; k < kNumSlots; ++k) amountsChanged |= bitsOf(amounts[k]) ^ routes.boundAmounts[k];
    if (amountsChanged != 0) {
        for (int k = 0; k < kNumSlots; ++k) routes.boundAmounts[k] = bitsOf(amounts[k]);
        ++routes.amountsVersion;
    }
    changed |= amountsChanged;
    if (withReference) {
        uint32_t watchChanged = 0;
        for (int n = 0; n < routes.watchCount; ++n)
            watchChanged |= bitsOf(fieldAt(*reference, routes.watch[n])) ^ routes.watchBits[n];
        if (watchChanged != 0)
            for (int n = 0; n < routes.watchCount; ++n)
                routes.watchBits[n] = bitsOf(fieldAt(*reference, routes.watch[n]));
        changed |= watchChanged;
    }
    if (changed == 0) return;
    routes.bound = true;
    routes.boundWithReference = withReference;
    routes.boundUniform = uniform;

    for (int n = 0; n < routes.count; ++n) routes.route[n].amount = amounts[routes.route[n].slot];
    routes.skipping = false;
    routes.quietCount = 0;
    if (!routes.program) return;
    MXProgram& full = routes.full;
    for (int n = 0; n < full.stepCount; ++n) full.step[n].amount = amounts[full.step[n].slot];
    full.seeded = full.seededPlain = 0;
    if (reference == nullptr || uniform == nullptr) return;

    // The first steps on shared targets to the front, each seeded with the shared value; those
    // whose offset changes no sum before the others (no two of them share a target, and no step
    // reads a target, so their order is free).
    MXStep plain[kNumSlots], shared[kNumSlots], own[kNumSlots];
    float plainSeed[kNumSlots], sharedSeed[kNumSlots];
    int plainCount = 0, sharedCount = 0, ownCount = 0;
    for (int n = 0; n < full.firstAdds; ++n) {
        const MXStep& st = full.step[n];
        if (uniform[st.target] == 0) {
            own[ownCount++] = st;
            continue;
        }
        const float seed = fieldAt(*reference, st.target);
        if (offsetAddsNothing(st.offset, seed)) {
            plainSeed[plainCount] = seed;
            plain[plainCount++] = st;
        } else {
            sharedSeed[sharedCount] = seed;
            shared[sharedCount++] = st;
        }
    }
    std::copy(plain, plain + plainCount, full.step);
    std::copy(shared, shared + sharedCount, full.step + plainCount);
    std::copy(own, own + ownCount, full.step + plainCount + sharedCount);
    std::copy(plainSeed, plainSeed + plainCount, full.seed);
    std::copy(sharedSeed, sharedSeed + sharedCount, full.seed + plainCount);
    full.seededPlain = plainCount;
    full.seeded = plainCount + sharedCount;

    // A step changes nothing when it multiplies by exactly 1, or adds to a target every voice
    // shares something far below its rounding step. A target's steps go only all together, so
    // the target keeps the reference's value through all of them.
    const auto quiet = [&](const MXStep& st) {
        if (st.multiplies != 0) return quietMultiply(st);
        return uniform[st.target] != 0 && quietAdd(st, fieldAt(*reference, st.target));
    };
    bool loud[zoma::kVoiceIFieldCount] = {};
    for (int n = 0; n < full.stepCount; ++n)
        if (!quiet(full.step[n])) loud[full.step[n].target] = true;
    bool seen[zoma::kVoiceIFieldCount] = {};
    const auto leaveOut = [&](const MXStep& st) {
        if (!seen[st.source]) {
            seen[st.source] = true;
            routes.quietSource[routes.quietCount++] = st.source;
        }
    };
    MXProgram& active = routes.active;
    active.levels = 0;
    active.seeded = active.seededPlain = 0;
    int s = 0;
    for (int n = 0; n < full.flat; ++n) {
        if (n == full.adds) active.adds = s;
        if (loud[full.step[n].target]) {
            active.levels |= levelBit(full.step[n].target);
            if (n < full.seeded) active.seed[active.seeded++] = full.seed[n];
            if (n < full.seededPlain) ++active.seededPlain;
            active.step[s++] = full.step[n];
        } else
            leaveOut(full.step[n]);
    }
    if (full.adds == full.flat) active.adds = s;
    active.flat = s;
    int g = 0;
    for (int k = 0; k < full.groupCount; ++k) {
        const MXGroup& gr = full.group[k];
        if (!loud[gr.target]) {
            for (int n = gr.begin; n < gr.end; ++n) leaveOut(full.step[n]);
            continue;
        }
        const int begin = s;
        for (int n = gr.begin; n < gr.end; ++n) active.step[s++] = full.step[n];
        active.levels |= levelBit(gr.target);
        active.group[g++] = MXGroup{gr.target, begin, s};
    }
    active.groupCount = g;
    active.stepCount = s;
    routes.skipping = true;
}

void CModMatrix::MXApply(sVoiceI& voice, const sPartValues& part) {
    MXRoutes routes;
    MXLoadRoutes(part, routes);
    MXBindAmounts(routes, voice.cMX_AMOUNT);
    MXApply(voice, routes);
}

namespace {

// Runs a program on N voices of the part side by side: each step is read once for all of them,
// and each voice still sees its steps in the program's order. The voices are distinct records.
template <int N> void run(sVoiceI* const* voices, const CModMatrix::MXProgram& pg) {
    // No slot reads a target, so the steps need not go through the scratch fields, and
    // consecutive steps of the flat lists rarely wait on each other's stores. The bounds and
    // the voices are read once: the stores into the voices could alias the program and the
    // voice list as far as the compiler knows.
    sVoiceI* v[N];
    for (int k = 0; k < N; ++k) v[k] = voices[k];
    const CModMatrix::MXStep* step = pg.step;
    const int seededPlain = pg.seededPlain, seeded = pg.seeded, adds = pg.adds, flat = pg.flat,
              groups = pg.groupCount;
    for (int n = 0; n < seededPlain; ++n) {
        const CModMatrix::MXStep st = step[n];
        const float start = pg.seed[n];
        for (int k = 0; k < N; ++k)
            setFieldAt(*v[k], st.target, start + st.amount * fieldAt(*v[k], st.source));
    }
    for (int n = seededPlain; n < seeded; ++n) {
        const CModMatrix::MXStep st = step[n];
        const float start = pg.seed[n]; // what every voice holds there: no load of its own
        for (int k = 0; k < N; ++k) {
            const float x = st.amount * fieldAt(*v[k], st.source) + st.offset;
            setFieldAt(*v[k], st.target, start + x);
        }
    }
    for (int n = seeded; n < adds; ++n) {
        const CModMatrix::MXStep st = step[n];
        for (int k = 0; k < N; ++k) {
            const float x = st.amount * fieldAt(*v[k], st.source) + st.offset;
            setFieldAt(*v[k], st.target, fieldAt(*v[k], st.target) + x);
        }
    }
    for (int n = adds; n < flat; ++n) {
        const CModMatrix::MXStep st = step[n];
        for (int k = 0; k < N; ++k) {
            const float x = st.amount * fieldAt(*v[k], st.source) + st.offset;
            setFieldAt(*v[k], st.target, fieldAt(*v[k], st.target) * x);
        }
    }
    for (int g = 0; g < groups; ++g) {
        const CModMatrix::MXGroup gr = pg.group[g];
        float t[N];
        for (int k = 0; k < N; ++k) t[k] = fieldAt(*v[k], gr.target);
        for (int n = gr.begin; n < gr.end; ++n) {
            const CModMatrix::MXStep st = step[n];
            for (int k = 0; k < N; ++k) {
                const float x = st.amount * fieldAt(*v[k], st.source) + st.offset;
                t[k] = st.multiplies != 0 ? t[k] * x : t[k] + x;
            }
        }
        for (int k = 0; k < N; ++k) setFieldAt(*v[k], gr.target, t[k]);
    }
}

void runBatch(sVoiceI* const* voices, int count, const CModMatrix::MXProgram& pg) {
    static_assert(CModMatrix::kBatch == 4);
    switch (count) {
    case 4:
        run<4>(voices, pg);
        break;
    case 3:
        run<3>(voices, pg);
        break;
    case 2:
        run<2>(voices, pg);
        break;
    case 1:
        run<1>(voices, pg);
        break;
    default:
        break;
    }
}

// Level multipliers to gains: 1 is unity, each unit is 60 dB. An untouched multiplier is
// exactly 1 and leaves its level as it is. `levels` has a bit for each multiplier to look at.
void applyLevels(sVoiceI& voice, uint32_t levels) {
    if (levels == 0) return;
    const CTLParameterTables& tl = TLParameter.tables();
    for (; levels != 0; levels &= levels - 1) {
        const int n = std::countr_zero(levels);
        const float m = fieldAt(voice, kMultipliers[n]);
        if (m == 1.0f) continue;
        setFieldAt(voice, kLevels[n], fieldAt(voice, kLevels[n]) * CTLBase::Lookup(tl.AmpLogtoLin, m * 0.5f));
    }
}

// Whether every quiet source of each of N voices lies within the bound (NaN does not): the
// voices side by side, so each source's position is read once for all of them. Compares the
// magnitudes as bits, which order as the magnitudes do and put NaN above every number.
template <int N>
void quietSourcesHold(const sVoiceI* const* voices, const CModMatrix::MXRoutes& routes, bool* hold) {
    const int32_t bound = static_cast<int32_t>(bitsOf(CModMatrix::kQuietSourceBound));
    int32_t above[N] = {};
    for (int n = 0; n < routes.quietCount; ++n) {
        const int32_t source = routes.quietSource[n];
        for (int k = 0; k < N; ++k)
            above[k] |= static_cast<int32_t>(bitsOf(fieldAt(*voices[k], source)) & 0x7fffffffu) > bound;
    }
    for (int k = 0; k < N; ++k) hold[k] = above[k] == 0;
}

} // namespace

void CModMatrix::MXApply(sVoiceI& voice, const MXRoutes& routes, bool multipliersAtUnity) {
    // The scratch targets are never written and read as zero (a slot whose source reads
    // nothing reads one of them).
    voice.cZERO_I = 0.0f;
    voice.cMX_DESTWASTE_I = 0.0f;
    uint32_t levels = kAllLevels;
    if (routes.program) {
        sVoiceI* const one[1] = {&voice};
        bool hold = false;
        if (routes.skipping) quietSourcesHold<1>(one, routes, &hold);
        const MXProgram& pg = hold ? routes.active : routes.full;
        run<1>(one, pg);
        if (multipliersAtUnity) levels = pg.levels;
    } else if (routes.inRange) {
        // A slot reads what another writes: every slot in number order. Same steps as below,
        // without the checks.
        for (int n = 0; n < routes.count; ++n) {
            const MXRoute& r = routes.route[n];
            const float x = r.amount * fieldAt(voice, r.source) + r.offset;
            if (r.add != kAddScratch) setFieldAt(voice, r.add, fieldAt(voice, r.add) + x);
            if (r.multiply != kMulScratch) setFieldAt(voice, r.multiply, fieldAt(voice, r.multiply) * x);
        }
    } else {
        for (int n = 0; n < routes.count; ++n) {
            const MXRoute& r = routes.route[n];
            const float x = r.amount * zoma::getVoiceIField(voice, r.source) + r.offset;
            if (r.add != kAddScratch)
                zoma::setVoiceIField(voice, r.add, zoma::getVoiceIField(voice, r.add) + x);
            if (r.multiply != kMulScratch)
                zoma::setVoiceIField(voice, r.multiply, zoma::getVoiceIField(voice, r.multiply) * x);
        }
    }
    // Even a slot given a scratch field as a real target leaves it clean.
    voice.cZERO_I = 0.0f;
    voice.cMX_DESTWASTE_I = 0.0f;
    applyLevels(voice, levels);
}

void CModMatrix::MXApply(sVoiceI* const* voices, int count, const MXRoutes& routes, bool multipliersAtUnity) {
    count = count < 0 ? 0 : count > kBatch ? kBatch : count;
    if (!routes.program) {
        for (int k = 0; k < count; ++k) MXApply(*voices[k], routes, multipliersAtUnity);
        return;
    }
    // Each voice runs the shorter program when its quiet sources hold, the full one otherwise;
    // the voices on one program run together.
    sVoiceI* onActive[kBatch] = {};
    sVoiceI* onFull[kBatch] = {};
    bool active[kBatch] = {};
    for (int k = 0; k < count; ++k) {
        voices[k]->cZERO_I = 0.0f;
        voices[k]->cMX_DESTWASTE_I = 0.0f;
    }
    if (routes.skipping) {
        // A short batch repeats its first voice, so the check runs on whole batches.
        const sVoiceI* checked[kBatch];
        for (int k = 0; k < kBatch; ++k) checked[k] = voices[k < count ? k : 0];
        quietSourcesHold<kBatch>(checked, routes, active);
    }
    int a = 0, f = 0;
    for (int k = 0; k < count; ++k) (active[k] ? onActive[a++] : onFull[f++]) = voices[k];
    runBatch(onActive, a, routes.active);
    runBatch(onFull, f, routes.full);
    for (int k = 0; k < count; ++k) {
        sVoiceI& voice = *voices[k];
        voice.cZERO_I = 0.0f;
        voice.cMX_DESTWASTE_I = 0.0f;
        applyLevels(voice, !multipliersAtUnity ? kAllLevels
                           : active[k]         ? routes.active.levels
                                               : routes.full.levels);
    }
}
