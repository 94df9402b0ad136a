// The effect chain's rows and their text rules. A text rule shows what the unit's law makes of
// the raw value (EffectLaws.h), in the unit's own format; the few that depend on the unit's state
// (the sample rate, the delay's sync mode) read it from the unit passed in as owner.

#include "effects/EffectParams.h"

#include <cmath>

#include "core/Rates.h"
#include "effects/CEngineDELAY.h"
#include "effects/CIChorus.h"
#include "effects/CIEffect.h"
#include "effects/EffectIds.h"
#include "effects/EffectLaws.h"
#include "effects/EffectUnit.h"

namespace {

using namespace zoma::fx;
using zoma::params::formatText;
using zoma::params::ParamRow;
using zoma::params::ParamTable;
using zoma::params::TextFunction;

// ---- Text rules. `owner` is the unit (a CIEffectUnit) or the chain; `v` the raw value, held to
// its row already (bounded<> below), so that no value reaching a text can overflow a conversion.

// The unit's rate; the process-wide one when a text is asked without a unit.
float rateOf(const void* owner) {
    return owner != nullptr ? static_cast<const CIEffectUnit*>(owner)->rate()
                            : static_cast<float>(SAMPLERATE);
}

// A level in dB as the master texts show it: to 0.1 dB, and 0 dB without a minus sign (the
// default Level 0.8333333 is a hair below 0 dB).
float shownDb(float db) {
    return std::round(db * 10.0f) / 10.0f + 0.0f;
}

void textInput(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%4.1fdB", shownDb(inputDb(v)));
}
void textLevel(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%4.1fdB", shownDb(levelDb(v)));
}
void textMasterMix(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%3.0f%%", 100.0f * v);
}

// Plain numbers and percentages of the raw value, in the formats the units use.
void textPlain(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%-5.2f", v);
}
void textTone(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%5.3f", v);
}
void textPercent(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%5.0f %%", 100.0f * v);
}
void textPercentLeft(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%-5.0f %%", 100.0f * v);
}
void textPercentFine(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%-5.2f %%", 100.0f * v);
}
void textSweepRate(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%-5.2f Hz", sweepRateHz(v));
}

// Chorus.
void textChorusDepth(const void*, float v, char* out, std::size_t size) {
    // The depth factor 0..0.99 itself, with a percent sign.
    formatText(out, size, "%-5.2f %%", chorusDepth(v));
}
void textChorusFeedback(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%-5.2f %%", 100.0f * chorusFeedback(v));
}
void textChorusDelay(const void* owner, float v, char* out, std::size_t size) {
    // The delay that line 1 is centred on.
    formatText(out, size, "%-5.2f ms", CIChorus::kCentreScale * chorusDelay(v) * 1000.0f / rateOf(owner));
}
void text4x(const void*, float, char* out, std::size_t size) {
    formatText(out, size, "4x");
}

// Phaser.
void textPhaserRate(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%5.2f Hz", sweepRateHz(v));
}

// Flanger.
void textFlangerDepth(const void*, float v, char* out, std::size_t size) {
    // The sweep's reach: 7 ms at full depth.
    formatText(out, size, "%-5.2f ms", 7.0f * flangerDepth(v));
}
void textFlangerFeedback(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%-5.0f %%", 100.0f * flangerFeedback(v));
}
void textFlangerDelay(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%-5.2f ms", flangerDelayMs(v));
}

// Distortion.
const char* const kDistortionTypes[] = {"Hard", "Soft", "Tape", "Tube"};
void textDistortionType(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%s", kDistortionTypes[static_cast<int>(v)]);
}
void textDrive(const void*, float v, char* out, std::size_t size) {
    // The drive in dB of the law applied.
    formatText(out, size, "%+3.0f dB", driveDb(v));
}
void textDistortionLevel(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%+3.0f dB", distortionLevelDb(v));
}
void textToneCutoff(const void*, float v, char* out, std::size_t size) {
    const float hz = toneCutoffHz(v);
    if (hz < 1000.0f)
        formatText(out, size, "%3.0f Hz", hz);
    else
        formatText(out, size, "%4.1f k", hz / 1000.0f);
}

// Equalizer.
void textOnOff(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%s", v > 0.5f ? "on" : "off");
}
void textEqGain(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%4.1f dB", eqGainDb(v));
}
void textEqLow(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%5.0f Hz", eqLowHz(v));
}
void textEqHigh(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%5.0f Hz", eqHighHz(v));
}
void textEqMid(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%5.0f Hz", eqMidHz(v));
}
void textEqQ(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%5.2f", eqMidQ(v));
}

// Tape delay.
void textCross(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%s", v > 0.5f ? "Cross" : "Stereo");
}
void textDelayMix(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%-5.0f%%", 100.0f * v);
}
void textDelayTime(const void* owner, float v, char* out, std::size_t size) {
    const auto* unit = static_cast<const CIEffectUnit*>(owner);
    if (unit != nullptr && static_cast<const CEngineDELAY*>(unit)->bPDLY_MIDI) {
        formatText(out, size, "%s", CEngineDELAY::kNoteName[CEngineDELAY::noteIndex(v)]);
        return;
    }
    // The time applied (never below one sample), at every sample rate.
    const float rate = rateOf(owner);
    float samples = delayFreeSeconds(v) * rate;
    if (samples < 1.0f) samples = 1.0f;
    formatText(out, size, "%4.0f ms", samples * 1000.0f / rate);
}
void textDelayCutoff(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%-5.0f Hz", delayCutoffHz(v));
}

// Reverb.
void textPreDelay(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%3.0f ms", 1000.0f * kPreDelaySeconds * v);
}
void textReverbTime(const void*, float v, char* out, std::size_t size) {
    // The time the tail takes to fall by 60 dB: the lines are designed for 1.5 times the setting.
    formatText(out, size, "%5.2f s", 1.5f * reverbTime(v));
}
void textRoomSize(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%5.0f %%", 100.0f * roomSize(v));
}
void textDiffusion(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%5.0f %%", 100.0f * diffusion(v));
}
void textReverbMix(const void*, float v, char* out, std::size_t size) {
    formatText(out, size, "%5.0f %%", 100.0f * reverbMix(v));
}

// A rule as a row's text function: the raw value held to the row, then the rule.
using Rule = void (*)(const void* owner, float v, char* out, std::size_t size);
template <Rule rule>
void bounded(const void* owner, const ParamRow& row, int, float raw, char* out, std::size_t size) {
    rule(owner, zoma::params::boundedValue(row, raw), out, size);
}

// ---- Row builders.

using zoma::params::kReturnsOne;
using zoma::params::kSelection;
using zoma::params::kStoredOnly;

// A raw value 0..1 (every value the chain answers returns 1 from setValue).
constexpr ParamRow value(int id, const char* name, const char* label, float def, TextFunction text,
                         uint16_t flags = 0) {
    ParamRow row;
    row.id = id;
    row.name = name;
    row.label = label;
    row.def = def;
    row.text = text;
    row.flags = static_cast<uint16_t>(kReturnsOne | flags);
    return row;
}

// Whole items lo..hi (for `count` ids from id on).
constexpr ParamRow selection(int id, const char* name, const char* label, float lo, float hi, float def,
                             TextFunction text, int16_t menu = 0, uint16_t count = 1) {
    ParamRow row = value(id, name, label, def, text, kSelection);
    row.count = count;
    row.lo = lo;
    row.hi = hi;
    row.items = static_cast<uint16_t>(hi - lo + 1.0f);
    row.menu = menu;
    return row;
}

// The id and its constant's name.
#define ZOMA_FX(constant) constant, #constant

constexpr int16_t kMenuDistortionType = CIEffect::kMenuDistortionType;

// Sorted by id: slot order (14), delay (15), chorus (16), phaser (17), equalizer (18),
// distortion (19), reverb (22), flanger (23), master (25).
constexpr ParamRow kRows[] = {
    selection(ZOMA_FX(kFxSlotOrder), "", 0.0f, 7.0f, 0.0f, nullptr, 0, kFxSlotCount),

    value(ZOMA_FX(kFxDelayOn), "", 0.0f, nullptr),
    value(ZOMA_FX(kFxDelayCross), "Cross", 0.0f, bounded<textCross>),
    value(ZOMA_FX(kFxDelayMix), "Dry/Wet", 0.5f, bounded<textDelayMix>),
    value(ZOMA_FX(kFxDelayTimeL), "Delay L", 0.5f, bounded<textDelayTime>),
    value(ZOMA_FX(kFxDelayTimeR), "Delay R", 0.5f, bounded<textDelayTime>),
    value(ZOMA_FX(kFxDelayFeedback), "Feedback", 0.5f, bounded<textPlain>),
    value(ZOMA_FX(kFxDelayCutoff), "Cutoff", 0.5f, bounded<textDelayCutoff>),
    value(ZOMA_FX(kFxDelaySync), "Sync", 0.0f, nullptr),
    value(ZOMA_FX(kFxDelayLink), "Link", 0.0f, nullptr),

    value(ZOMA_FX(kFxChorusOn), "", 0.0f, nullptr),
    value(ZOMA_FX(kFxChorusMix), "Dry/Wet", 0.5f, bounded<textPlain>),
    value(ZOMA_FX(kFxChorusDepth), "Depth", 0.5f, bounded<textChorusDepth>),
    value(ZOMA_FX(kFxChorusFeedback), "Feedback", 0.5f, bounded<textChorusFeedback>),
    value(ZOMA_FX(kFxChorusDelay), "Delay", 0.2f, bounded<textChorusDelay>),
    value(ZOMA_FX(kFxChorusRate), "Rate", 0.5f, bounded<textSweepRate>),
    value(ZOMA_FX(kFxChorusSpread), "Spread", 0.3f, bounded<textPercentFine>),
    value(ZOMA_FX(kFxChorus4x), "4x", 0.0f, bounded<text4x>),

    value(ZOMA_FX(kFxPhaserOn), "", 0.0f, nullptr),
    value(ZOMA_FX(kFxPhaserMix), "Dry/Wet", 0.5f, bounded<textPercent>),
    value(ZOMA_FX(kFxPhaserDepth), "Depth", 0.98f, bounded<textPercent>),
    value(ZOMA_FX(kFxPhaserFeedback), "Feedback", 0.7f, bounded<textPercent>),
    value(ZOMA_FX(kFxPhaserDelay), "Delay", 0.5f, bounded<textPercent>),
    value(ZOMA_FX(kFxPhaserRate), "Rate", 0.5f, bounded<textPhaserRate>),
    value(ZOMA_FX(kFxPhaserMidi), "", 0.0f, nullptr, kStoredOnly),
    value(ZOMA_FX(kFxPhaserReserved), "", 0.0f, nullptr, kStoredOnly),

    value(ZOMA_FX(kFxEqOn), "", 0.0f, bounded<textOnOff>),
    value(ZOMA_FX(kFxEqLowGain), "Lo Gain", 0.5f, bounded<textEqGain>),
    value(ZOMA_FX(kFxEqLowFreq), "Lo Freq", 0.5f, bounded<textEqLow>),
    value(ZOMA_FX(kFxEqHighGain), "Hi Gain", 0.5f, bounded<textEqGain>),
    value(ZOMA_FX(kFxEqHighFreq), "Hi Freq", 0.5f, bounded<textEqHigh>),
    value(ZOMA_FX(kFxEqMidGain), "Mid Gain", 0.5f, bounded<textEqGain>),
    value(ZOMA_FX(kFxEqMidFreq), "Mid Freq", 0.5f, bounded<textEqMid>),
    value(ZOMA_FX(kFxEqMidQ), "Mid Q", 0.5f, bounded<textEqQ>),

    value(ZOMA_FX(kFxDistortionOn), "", 0.0f, nullptr),
    selection(ZOMA_FX(kFxDistortionType), "", 0.0f, 3.0f, 0.0f, bounded<textDistortionType>,
              kMenuDistortionType),
    value(ZOMA_FX(kFxDistortionDrive), "Drive", 0.2f, bounded<textDrive>),
    value(ZOMA_FX(kFxDistortionCutoff), "Cutoff", 0.5f, bounded<textToneCutoff>),
    value(ZOMA_FX(kFxDistortionTone), "Tone", 0.5f, bounded<textTone>),
    value(ZOMA_FX(kFxDistortionLevel), "Level", 1.0f, bounded<textDistortionLevel>),

    value(ZOMA_FX(kFxReverbOn), "", 0.0f, nullptr),
    value(ZOMA_FX(kFxReverbPreDelay), "Tail delay", 0.0f, bounded<textPreDelay>),
    value(ZOMA_FX(kFxReverbTime), "Reverb time", 0.3f, bounded<textReverbTime>),
    value(ZOMA_FX(kFxReverbSize), "Room size", 0.3f, bounded<textRoomSize>),
    value(ZOMA_FX(kFxReverbDiffusion), "Diffusion", 0.0f, bounded<textDiffusion>),
    value(ZOMA_FX(kFxReverbAbsorption), "Absorption", 0.0f, bounded<textPercent>),
    value(ZOMA_FX(kFxReverbStereo), "Tail stereo", 1.0f, bounded<textPercent>),
    value(ZOMA_FX(kFxReverbMix), "Dry/Wet", 0.5f, bounded<textReverbMix>),
    value(ZOMA_FX(kFxReverbCutoff), "Tail cutoff", 0.5f, bounded<textToneCutoff>),
    value(ZOMA_FX(kFxReverbTone), "Tail tone", 0.5f, bounded<textTone>),
    value(ZOMA_FX(kFxReverbModulation), "Modulation", 1.0f, bounded<textPercent>),
    value(ZOMA_FX(kFxReverbLock), "Lock", 0.0f, nullptr),

    value(ZOMA_FX(kFxFlangerOn), "", 0.0f, nullptr),
    value(ZOMA_FX(kFxFlangerMix), "Dry/Wet", 0.5f, bounded<textPercentLeft>),
    value(ZOMA_FX(kFxFlangerDepth), "Depth", 0.5f, bounded<textFlangerDepth>),
    value(ZOMA_FX(kFxFlangerFeedback), "Feedback", 0.5f, bounded<textFlangerFeedback>),
    value(ZOMA_FX(kFxFlangerDelay), "Delay", 0.2f, bounded<textFlangerDelay>),
    value(ZOMA_FX(kFxFlangerRate), "Rate", 0.5f, bounded<textSweepRate>),
    value(ZOMA_FX(kFxFlangerMidi), "", 0.0f, nullptr, kStoredOnly),
    value(ZOMA_FX(kFxFlangerReserved), "", 0.0f, nullptr, kStoredOnly),

    value(ZOMA_FX(kFxInput), "Input", 1.0f, bounded<textInput>, kStoredOnly),
    value(ZOMA_FX(kFxLevel), "Level", 0.8333333f, bounded<textLevel>),
    value(ZOMA_FX(kFxMix), "FX", 1.0f, bounded<textMasterMix>),
    value(ZOMA_FX(kFxOn), "undef", 1.0f, nullptr),
};

#undef ZOMA_FX

// The table is sorted with no overlaps, and each unit's rows stand at their indexes from 0 on
// (the units find a row by its index).
consteval bool wellFormed() {
    for (std::size_t i = 1; i < std::size(kRows); ++i) {
        const ParamRow& a = kRows[i - 1];
        const ParamRow& b = kRows[i];
        if (b.id < a.id + a.count) return false;
        const bool sameUnit = zoma::paramObject(a.id) == zoma::paramObject(b.id);
        if (sameUnit ? b.id != a.id + a.count : zoma::paramIndex(b.id) != 0) return false;
    }
    return zoma::paramIndex(kRows[0].id) == 0;
}
static_assert(wellFormed(), "effect rows: sorted, no gaps inside a unit, each unit from index 0");

} // namespace

namespace zoma::params {
ParamTable effectChainTable() noexcept {
    return kRows;
}
} // namespace zoma::params

namespace zoma::fx {

zoma::params::ParamTable unitRows(uint32_t unit) noexcept {
    const ParamTable table = kRows;
    std::size_t first = 0;
    while (first < table.size() && paramObject(table[first].id) != unit) ++first;
    std::size_t last = first;
    while (last < table.size() && paramObject(table[last].id) == unit) ++last;
    return table.subspan(first, last - first);
}

const zoma::params::ParamRow* chainRow(int id) noexcept {
    return zoma::params::findRow(kRows, fxId(paramObject(id), paramIndex(id)));
}

} // namespace zoma::fx
