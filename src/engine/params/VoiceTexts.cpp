// The voice engine's value texts: the text rule of each row (VoiceParamTable.cpp names them), the
// name tables of the selections and getValueText itself.

#include "engine/params/VoiceTexts.h"

#include <locale.h>

#include <cmath>
#include <iterator>

#include "core/RelaxedAccess.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngineZOMA.h"
#include "engine/modules/CKeyboard.h"
#include "engine/params/ParamLaws.h"
#include "engine/params/Registry.h"
#include "engine/params/VoiceParamTable.h"
#include "models/fm/FmParams.h"
#include "models/glypho/Voice.h"

namespace zoma::params {
namespace {

// --- name tables of the selections

constexpr const char* kLfoWaveNames[] = {"Sine", "Triangle", "Square", "RampUp", "RampDown", "S&H", "Random"};
constexpr const char* kLfoSyncNames[] = {"Sync'd", "Tempo", "Random", "Keysync", "MIDI R"};
constexpr const char* kFilterTypeNames[] = {"24dB LP I", "24dB HP",    "12dB BP", "12dB BS", "12dB LP",
                                            "12dB HP",   "24dB LP II", "18dB LP", "6dB HP",  "6dB LP"};
constexpr const char* kVocalFilterNames[] = {"Vocal A", "Vocal E", "Vocal I", "Vocal O", "Vocal U", "Notches",
                                             "Peaks",   "Octave",  "Comb I",  "Comb II", "OctNotch"};
constexpr const char* kTollaEffectNames[] = {"NO FX",      "FORMANT I", "CHORUS",   "REVERB I",
                                             "FORMANT II", "ENSEMBLE",  "REVERB II"};
constexpr const char* kFormantTypeNames[] = {"Peak filter", "Notch filter"};
// The short names of the 24 GLYPHO engine slots. Slots 0..7 (the filtered analogue, phase
// distortion, the three six-operator banks, wave terrain, string machine and chiptune engines)
// are named here in the manner of the others.
constexpr const char* kGlyphoEngineNames[] = {
    "VCF", "PD", "6OP I", "6OP II", "6OP III", "TERRA", "STRMC", "CHIP",  "VA",    "WS", "FM",    "GR",
    "ADD", "WT", "CHORD", "SPEAK",  "SWARM",   "NOISE", "PRTCL", "STRNG", "MODAL", "BD", "SNARE", "HIHAT"};
// The module input selections by number; the numbers without a module have the empty name.
constexpr const char* kModuleInputNames[] = {
    "",         "OSC 1",    "OSC 2",      "OSC 3",     "WHITE",     "PINK",     "RINGMOD",  "MIXER",
    "SHAPER",   "FILTER 1", "KARPLUS",    "SUBHARM",   "FORMANT",   "FILTER 2", "MIX 1-3",  "MIX 4-5",
    "SPEC OSC", "MIX D",    "VOCAL",      "MIX L",     "SPEC L",    "SPEC R",   "AMP L",    "AMP R",
    "WAVES 1",  "WAVES 2",  "GLYPHO",     "GLPH AUX",  "FM 7",      "",         "MEG 1",    "MEG 2",
    "MEG 3",    "MEG 4",    "ADSR 1",     "ADSR 2",    "ADSR 3",    "ADSR 4",   "LFO 1",    "LFO 2",
    "LFO 3",    "LFO 4",    "",           "",          "",          "",         "",         "",
    "",         "",         "FILTER 1+2", "TOLLA ODD", "TOLLA EVN", "MISTRA L", "MISTRA R", "EXTINP L",
    "EXTINP R"};
static_assert(std::size(kModuleInputNames) == 57);
static_assert(std::size(kGlyphoEngineNames) == 24);

// The oscillators' related ids: what a coarse or fine text reads besides its own value.
struct OscillatorIds {
    int coarse, fine, mode, follow;
};
constexpr OscillatorIds kOscillators[] = {
    {kOsc1Coarse, kOsc1Fine, kOsc1FreqMode, kOsc1KeyFollow},
    {kOsc2Coarse, kOsc2Fine, kOsc2FreqMode, kOsc2KeyFollow},
    {kOsc3Coarse, kOsc3Fine, kOsc3FreqMode, kOsc3KeyFollow},
    {kWt1Coarse, kWt1Fine, kWt1FreqMode, kWt1KeyFollow},
    {kWt2Coarse, kWt2Fine, kWt2FreqMode, kWt2KeyFollow},
};
// The sync selection beside each LFO rate.
constexpr int kLfoRateSync[][2] = {
    {kLfo1Rate, kLfo1Sync}, {kLfo2Rate, kLfo2Sync}, {kLfo3Rate, kLfo3Sync}, {kLfo4Rate, kLfo4Sync}};

// --- helpers

const CEngineZOMA* engineOf(const void* owner) {
    return static_cast<const CEngineZOMA*>(owner);
}

// A whole number of a raw or cooked value, truncated toward zero; values no control produces
// (non-finite, beyond +-2^24) read as -1, which no table holds.
int wholeOf(double x) {
    if (!(x >= -16777216.0 && x <= 16777216.0)) return -1;
    return static_cast<int>(x);
}

// Name n of a table, or `outside` when n is not one of its entries.
template <std::size_t N> const char* nameOf(const char* const (&table)[N], int n, const char* outside) {
    return n >= 0 && n < static_cast<int>(N) ? table[n] : outside;
}

void copyText(const char* text, char* out, std::size_t size) {
    formatText(out, size, "%s", text);
}

// The cooked value a row's law left in its destination for the edited part.
double cookedOf(const CEngineZOMA& e, int id) {
    const VoiceParam& row = voiceParam(id);
    const int part = e.editedPart();
    switch (row.kind) {
    case DestKind::PartFloat:
        return loadRelaxed(e.p[part].*row.dest.partFloat);
    case DestKind::PartInt:
        return loadRelaxed(e.p[part].*row.dest.partInt);
    case DestKind::GlyphoFloat:
        return loadRelaxed(e.glypho_patch[part].*row.dest.glyphoFloat);
    case DestKind::GlyphoInt:
        return loadRelaxed(e.glypho_patch[part].*row.dest.glyphoInt);
    case DestKind::TollaFloat:
        return loadRelaxed(e.tolla_patch[part].*row.dest.tollaFloat);
    case DestKind::TollaInt:
        return loadRelaxed(e.tolla_patch[part].*row.dest.tollaInt);
    case DestKind::TollaU16:
        return loadRelaxed(e.tolla_patch[part].*row.dest.tollaU16);
    case DestKind::MistraFloat:
        return loadRelaxed(e.mistra_parameter[part].*row.dest.mistraFloat);
    case DestKind::MistraU16:
        return loadRelaxed(e.mistra_parameter[part].*row.dest.mistraU16);
    case DestKind::Smoothed: // the smoothed targets belong to the render thread's glide
    case DestKind::None:
        break;
    }
    return 0.0;
}

const OscillatorIds* oscillatorOf(int id) {
    for (const OscillatorIds& osc : kOscillators)
        if (osc.coarse == id || osc.fine == id) return &osc;
    return nullptr;
}

// Cents of a fine-tune knob at x = 100 v, quadratic, +-700 at the ends.
void fineTuneText(float x, char* out, std::size_t size) {
    const double d = static_cast<double>(x) - 50.0;
    const double a = d * d / 50.0 * 14.0;
    const double cents = x < 50.0f ? -a : a;
    if (a >= 100.0)
        formatText(out, size, "%+5.0f cnt", cents);
    else if (a >= 10.0)
        formatText(out, size, "%+5.1f cnt", cents);
    else
        formatText(out, size, "%+5.2f cnt", cents);
}

// The oscillator wave names, by wave number 0..64.
void oscWaveText(int n, char* out, std::size_t size) {
    static constexpr const char* kFixed[] = {"SAWTOOTH", "PARABOLIC", "SQUARE", "TRIANGLE", "SINE"};
    static constexpr const char* kVocals[] = {"VOCSOURCE", "VOCFILTER", "VOCAL A", "VOCAL E",
                                              "VOCAL I",   "VOCAL O",   "VOCAL U"};
    static constexpr const char* kHarmonic[] = {"ADD 3",   "ADD 5",   "OCTAVE",  "QUINT",
                                                "PRIME 1", "PRIME 2", "NO PRIME"};
    if (n >= 0 && n <= 4)
        copyText(kFixed[n], out, size);
    else if (n >= 5 && n <= 16)
        formatText(out, size, "FORMANT %d", n - 4);
    else if (n >= 17 && n <= 23)
        copyText(kVocals[n - 17], out, size);
    else if (n >= 24 && n <= 30)
        copyText(kHarmonic[n - 24], out, size);
    else if (n >= 31 && n <= 42)
        formatText(out, size, "RESOPULSE %d", n - 30);
    else if (n >= 43 && n <= 54)
        formatText(out, size, "SLOPE %d", n - 42);
    else if (n >= 55 && n <= 63)
        formatText(out, size, "NEGSLOPE %d", n - 54);
    else if (n == 64)
        copyText("CUSTOM WAVE", out, size);
    else
        copyText("n/a", out, size);
}

// The state a text needs is missing (a registry reader without an engine): the empty text.
#define ZOMA_NEEDS_ENGINE(e)                                                                                 \
    const CEngineZOMA* e = engineOf(owner);                                                                  \
    if (e == nullptr) {                                                                                      \
        copyText("", out, size);                                                                             \
        return;                                                                                              \
    }

} // namespace

#define ZOMA_VOICE_TEXT(name)                                                                                \
    void name([[maybe_unused]] const void* owner, [[maybe_unused]] const ParamRow& row,                      \
              [[maybe_unused]] int id, [[maybe_unused]] float raw, char* out, std::size_t size)

ZOMA_VOICE_TEXT(textPercent) {
    formatText(out, size, "%-3.1f %%", 100.0 * raw);
}

ZOMA_VOICE_TEXT(textPhase) {
    formatText(out, size, "%6.2f", (static_cast<double>(raw) - 0.5) * 200.0);
}

ZOMA_VOICE_TEXT(textFmIndex) {
    formatText(out, size, "%5.2f", 16.0 * raw);
}

ZOMA_VOICE_TEXT(textLevel) {
    formatText(out, size, "%3.1f%%", 100.0 * raw);
}

ZOMA_VOICE_TEXT(textWaveguideCutoff) {
    formatText(out, size, "%+5.3f", 100.0 * raw);
}

ZOMA_VOICE_TEXT(textBipolar) {
    formatText(out, size, "%+5.2f", 2.0 * raw - 1.0);
}

// What the filters play: their tables hold the cutoff below 0.49 of the rate in force.
ZOMA_VOICE_TEXT(textCutoff) {
    printValue(static_cast<float>(cutoffHz(raw, SAMPLERATE)), ValueUnit::Hertz, out, size);
}

ZOMA_VOICE_TEXT(textSigned) {
    formatText(out, size, "%+5.3f", static_cast<double>(raw));
}

ZOMA_VOICE_TEXT(textFilterDrive) {
    formatText(out, size, "%+3.0f dB", 40.0 * raw - 10.0);
}

ZOMA_VOICE_TEXT(textHundredths) {
    formatText(out, size, "%5.3f", 100.0 * raw);
}

ZOMA_VOICE_TEXT(textVolume) {
    if (raw < 0.0001f)
        copyText("-100 dB", out, size);
    else
        formatText(out, size, "%+3d dB", wholeOf(80.0 * raw - 40.0));
}

ZOMA_VOICE_TEXT(textPan) {
    formatText(out, size, "%+2.0f", std::floor((static_cast<double>(raw) - 0.5) * 127.0));
}

ZOMA_VOICE_TEXT(textFormantLevel) {
    formatText(out, size, "%+3.0f dB", 70.0 * raw - 50.0);
}

ZOMA_VOICE_TEXT(textFormantDepth) {
    formatText(out, size, "%3.2f", 100.0 * raw);
}

ZOMA_VOICE_TEXT(textOverdrive) {
    if (raw < 0.0001f)
        copyText("Off", out, size);
    else
        formatText(out, size, "%+3d dB", wholeOf(64.0 * raw));
}

// The ADSR's attack, decay and release knobs: 10^(5 v) / 1320 s, the time of its curve law.
ZOMA_VOICE_TEXT(textEnvelopeTime) {
    if (raw > 0.0001f)
        printValue(static_cast<float>(std::pow(10.0, 5.0 * raw) / 1320.0), ValueUnit::Seconds, out, size);
    else
        formatText(out, size, "%4.1f ms", 1e-9);
}

// The delay heard: the cooked whole number of control ticks the envelope waits, at the tick length
// in force.
ZOMA_VOICE_TEXT(textAdsrDelay) {
    ZOMA_NEEDS_ENGINE(e);
    const double seconds = adsrDelaySeconds(static_cast<float>(cookedOf(*e, id)), e->fModTimeIncr);
    printValue(static_cast<float>(seconds), ValueUnit::Seconds, out, size);
}

// The glide heard: the time the cooked per-tick factor takes to cover 80 % of a step.
ZOMA_VOICE_TEXT(textPortamento) {
    ZOMA_NEEDS_ENGINE(e);
    const double seconds = glideSeconds(static_cast<float>(cookedOf(*e, id)), e->fModTimeIncr);
    printValue(static_cast<float>(seconds), ValueUnit::Seconds, out, size);
}

ZOMA_VOICE_TEXT(textBendRange) {
    formatText(out, size, "+-%d half", wholeOf(48.0 * raw));
}

// Whole semitones from the centre, with the note they put the centre key on.
ZOMA_VOICE_TEXT(textSteppedPitch) {
    const int steps = wholeOf(96.0f * raw);
    const int note = steps - 12;
    if (note >= 0 && note < CKeyboard::kNumKeys)
        formatText(out, size, "%+d %s", steps - 48, CKeyboard::saNoteToString[note]);
    else
        formatText(out, size, "%+d", steps - 48);
}

ZOMA_VOICE_TEXT(textMasterFine) {
    formatText(out, size, "%-3.0f c", (static_cast<double>(raw) - 0.5) * 100.0);
}

// Nothing in a frequency mode other than 0; without key follow the frequency played (the same at
// every rate), else semitones from the key with the note they put the key C 2 on.
ZOMA_VOICE_TEXT(textOscCoarse) {
    ZOMA_NEEDS_ENGINE(e);
    const OscillatorIds* osc = oscillatorOf(id);
    if (osc == nullptr || cookedOf(*e, osc->mode) != 0.0) {
        copyText("", out, size);
        return;
    }
    if (cookedOf(*e, osc->follow) <= 0.0) {
        const double pitch = lawCoarseSmooth(raw) + cookedOf(*e, kMasterCoarse);
        printValue(static_cast<float>(pitchHz(pitch)), ValueUnit::Hertz, out, size);
        return;
    }
    const double x = 96.0 * raw - 48.0;
    if (x >= -36.0 && x < 92.0)
        formatText(out, size, "%+0.1f %s", x, CKeyboard::saNoteToString[wholeOf(x) + 36]);
    else
        formatText(out, size, "%+0.1f", x);
}

ZOMA_VOICE_TEXT(textOscFine) {
    ZOMA_NEEDS_ENGINE(e);
    const OscillatorIds* osc = oscillatorOf(id);
    if (osc == nullptr || cookedOf(*e, osc->mode) != 0.0)
        copyText("", out, size);
    else
        fineTuneText(100.0f * raw, out, size);
}

ZOMA_VOICE_TEXT(textFine) {
    fineTuneText(100.0f * raw, out, size);
}

ZOMA_VOICE_TEXT(textOscWave) {
    ZOMA_NEEDS_ENGINE(e);
    oscWaveText(wholeOf(cookedOf(*e, id)), out, size);
}

ZOMA_VOICE_TEXT(textLfoWave) {
    ZOMA_NEEDS_ENGINE(e);
    copyText(nameOf(kLfoWaveNames, wholeOf(cookedOf(*e, id)), "n/a"), out, size);
}

// A note value in the tempo modes (1 and 4), else the frequency the LFO runs at.
ZOMA_VOICE_TEXT(textLfoRate) {
    ZOMA_NEEDS_ENGINE(e);
    int sync = 0;
    for (const auto& [rate, syncId] : kLfoRateSync)
        if (rate == id) sync = wholeOf(cookedOf(*e, syncId));
    if (sync == 1 || sync == 4)
        copyText(noteValue(23.0f * raw).text, out, size);
    else
        formatText(out, size, "%5.2f Hz", lfoHz(raw));
}

ZOMA_VOICE_TEXT(textLfoSync) {
    ZOMA_NEEDS_ENGINE(e);
    copyText(nameOf(kLfoSyncNames, wholeOf(cookedOf(*e, id)), "n/a"), out, size);
}

ZOMA_VOICE_TEXT(textFilterType) {
    copyText(nameOf(kFilterTypeNames, wholeOf(raw), ""), out, size);
}

ZOMA_VOICE_TEXT(textKeyTrack) {
    formatText(out, size, "%4.2f", 2.0 * raw);
}

ZOMA_VOICE_TEXT(textModuleInput) {
    copyText(nameOf(kModuleInputNames, wholeOf(raw), ""), out, size);
}

ZOMA_VOICE_TEXT(textKeySync) {
    ZOMA_NEEDS_ENGINE(e);
    copyText(cookedOf(*e, id) != 0.0 ? "Sync Phase" : "Free Phase", out, size);
}

ZOMA_VOICE_TEXT(textRatio) {
    formatText(out, size, "1:%2d", wholeOf(16.0f * raw) + 1);
}

ZOMA_VOICE_TEXT(textRatioFine) {
    ZOMA_NEEDS_ENGINE(e);
    formatText(out, size, "1:%5.4f", std::exp2(16.0 * cookedOf(*e, id)));
}

ZOMA_VOICE_TEXT(textFormantType) {
    copyText(nameOf(kFormantTypeNames, wholeOf(raw), ""), out, size);
}

ZOMA_VOICE_TEXT(textSineRaster) {
    ZOMA_NEEDS_ENGINE(e);
    formatText(out, size, "1:%d", wholeOf(cookedOf(*e, id)) + 1);
}

ZOMA_VOICE_TEXT(textEnvelopeTimes) {
    ZOMA_NEEDS_ENGINE(e);
    formatText(out, size, "%+5.2f", 2.0 * cookedOf(*e, id));
}

ZOMA_VOICE_TEXT(textUnison) {
    ZOMA_NEEDS_ENGINE(e);
    formatText(out, size, "%1d X", wholeOf(cookedOf(*e, id)));
}

ZOMA_VOICE_TEXT(textUnisonSpread) {
    ZOMA_NEEDS_ENGINE(e);
    formatText(out, size, "%5.3f", cookedOf(*e, id) * 12.0 * 16.0);
}

ZOMA_VOICE_TEXT(textVoiceMode) {
    ZOMA_NEEDS_ENGINE(e);
    copyText(cookedOf(*e, id) > 1.0 ? "POLY" : "MONO", out, size);
}

ZOMA_VOICE_TEXT(textVocalFilter) {
    copyText(nameOf(kVocalFilterNames, wholeOf(raw), "n/a"), out, size);
}

// The GLYPHO voice's own texts of timbre, harmonics and morph, which depend on the edited part's
// engine slot; they are made in a buffer of the size the voice writes, then copied.
ZOMA_VOICE_TEXT(textGlyphoTimbre) {
    ZOMA_NEEDS_ENGINE(e);
    char text[64];
    glypho::Voice::getTimbreText(text, glypho::snapshot(e->glypho_patch[e->editedPart()]));
    copyText(text, out, size);
}

ZOMA_VOICE_TEXT(textGlyphoHarmonics) {
    ZOMA_NEEDS_ENGINE(e);
    char text[64];
    glypho::Voice::getHarmonicsText(text, glypho::snapshot(e->glypho_patch[e->editedPart()]));
    copyText(text, out, size);
}

ZOMA_VOICE_TEXT(textGlyphoMorph) {
    ZOMA_NEEDS_ENGINE(e);
    char text[64];
    glypho::Voice::getMorphText(text, glypho::snapshot(e->glypho_patch[e->editedPart()]));
    copyText(text, out, size);
}

ZOMA_VOICE_TEXT(textGlyphoSigned) {
    ZOMA_NEEDS_ENGINE(e);
    formatText(out, size, "%+5.2f", cookedOf(*e, id));
}

ZOMA_VOICE_TEXT(textGlyphoEngine) {
    ZOMA_NEEDS_ENGINE(e);
    copyText(nameOf(kGlyphoEngineNames, wholeOf(cookedOf(*e, id)), ""), out, size);
}

ZOMA_VOICE_TEXT(textModSource) {
    const int source = wholeOf(raw);
    copyText(source >= 0 ? CModMatrix::MXSourceLabel(static_cast<unsigned>(source)) : "", out, size);
}

ZOMA_VOICE_TEXT(textTollaEffect) {
    ZOMA_NEEDS_ENGINE(e);
    copyText(nameOf(kTollaEffectNames, wholeOf(cookedOf(*e, id)), ""), out, size);
}

ZOMA_VOICE_TEXT(textTollaFrequency) {
    if (raw >= 0.5f)
        formatText(out, size, "+%4.2f", (static_cast<double>(raw) - 0.5) * 60.0);
    else
        formatText(out, size, "-%4.2f", (0.5 - static_cast<double>(raw)) * 60.0);
}

ZOMA_VOICE_TEXT(textMatrixAmount) {
    ZOMA_NEEDS_ENGINE(e);
    // The amount laws write into a buffer of CModMatrix::kTextSize; they only read the engine.
    char text[CModMatrix::kTextSize] = {};
    CEngineZOMA& engine = const_cast<CEngineZOMA&>(*e);
    engine.mmx.MXGetAmountText(&engine, id - kMatrixAmount, raw, text);
    copyText(text, out, size);
}

ZOMA_VOICE_TEXT(textMistraPitch) {
    formatText(out, size, "%+d", wholeOf(48.0f * raw) - 24);
}

ZOMA_VOICE_TEXT(textMistraBlend) {
    ZOMA_NEEDS_ENGINE(e);
    static constexpr int kBlended[] = {kMistraDryWet, kMistraSpread, kMistraFeedback, kMistraReverb};
    const int selected = loadRelaxed(e->mistra_parameter[e->editedPart()].blend_parameter);
    if (selected >= 0 && selected < static_cast<int>(std::size(kBlended)))
        formatText(out, size, "%-3.1f %%", 100.0 * cookedOf(*e, kBlended[selected]));
    else
        copyText("", out, size);
}

// The gain the granular voices are given, in whole decibels.
ZOMA_VOICE_TEXT(textMistraGain) {
    ZOMA_NEEDS_ENGINE(e);
    const double gain = cookedOf(*e, id);
    formatText(out, size, "%+3d dB", gain > 0.0 ? wholeOf(std::lround(20.0 * std::log10(gain))) : -100);
}

ZOMA_VOICE_TEXT(textInputGain) {
    formatText(out, size, "%+3d dB", wholeOf(60.0 * raw - 20.0));
}

// The FM engine answers its own ids; it has no value texts yet.
ZOMA_VOICE_TEXT(textFm) {
    ZOMA_NEEDS_ENGINE(e);
    fm::fmValueText(id, e->dx7engine[e->editedPart()].getValue(id), out, size);
}

#undef ZOMA_VOICE_TEXT
#undef ZOMA_NEEDS_ENGINE

} // namespace zoma::params

namespace {

// Formatters that are not ours (the matrix amount laws, the arpeggiator) print with snprintf:
// while a text is made, this thread works in the "C" locale, so no text shows a decimal comma.
class NumericLocaleScope {
public:
    NumericLocaleScope() {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (cLocale != static_cast<locale_t>(nullptr)) m_previous = uselocale(cLocale);
    }
    ~NumericLocaleScope() {
        if (m_previous != static_cast<locale_t>(nullptr)) uselocale(m_previous);
    }
    NumericLocaleScope(const NumericLocaleScope&) = delete;
    NumericLocaleScope& operator=(const NumericLocaleScope&) = delete;

private:
    locale_t m_previous = static_cast<locale_t>(nullptr);
};

bool isArpeggiatorId(int id) {
    return zoma::paramOwner(id) == zoma::kOwnerVoiceEngine && zoma::paramObject(id) == 13;
}

} // namespace

void CEngineZOMA::getValueText(int id, char* out, std::size_t size) {
    using namespace zoma::params;
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    const NumericLocaleScope locale;
    const int part = editedPart();
    if (isArpeggiatorId(id)) {
        m_Arpeggiator[part].getValueText(id, out, size);
        return;
    }
    static constexpr ParamRow kNoRow{};
    const ParamRow* row = findRow(voiceEngineTable(), id);
    const float raw = zoma::loadRelaxed(iparam[part][zoma::paramIndex(id)]);
    const TextFunction text = row != nullptr && row->text != nullptr ? row->text : textPercent;
    text(this, row != nullptr ? *row : kNoRow, id, raw, out, size);
}

const char* CEngineZOMA::getValueText(int id) {
    getValueText(id, sValueText, sizeof sValueText);
    return sValueText;
}
