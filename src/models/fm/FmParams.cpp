// The FM engine's registry rows and its value texts.

#include "models/fm/FmParams.h"

#include <algorithm>
#include <cmath>

namespace fm {

namespace {

int rounded(float x, float n) {
    // std::clamp does not remove a NaN, and casting a NaN to int is undefined. Infinity is turned
    // into 0 here too, rather than into the nearest bound.
    if (!std::isfinite(x)) x = 0.0f;
    // The bound keeps the product inside int: with the largest n used here, 99, it stays below 100
    // million. fmaf multiplies and adds with a single rounding, so the result can differ in rare
    // cases from a separate product and sum.
    return static_cast<int>(std::fmaf(std::clamp(x, -1.0e6f, 1.0e6f), n, 0.4f));
}
int truncated(float x, float n) {
    // The same guard as in rounded, needed before the cast below for any caller that has not
    // already filtered its value.
    if (!std::isfinite(x)) x = 0.0f;
    // The clamp is on the input, not on the step, so the result can still lie outside the
    // parameter's range. The callers clamp it again to the steps they allow.
    return static_cast<int>(std::clamp(x, -1.0e6f, 1.0e6f) * n);
}
// Brings any v into 0..m-1 for a positive m. Out-of-range steps come round again instead of
// stopping at the end: 8 with m = 8 gives 0.
int wrap(int v, int m) {
    // In C++ the remainder takes the sign of the dividend, so -1 % 8 is -1. Adding m and taking
    // the remainder again gives 7, while a value that was already positive is unchanged by the
    // second step.
    return ((v % m) + m) % m;
}

} // namespace

// Writes the display text for a raw parameter value. Operator ids are handled first through their
// position inside the operator's block, then the remaining ids one by one. Each group repeats its
// own scaling from raw value to step, and an id without a case leaves an empty string. Nothing is
// returned, so the caller sees the result only in out.
void fmValueText(int id, float v, char* out, std::size_t size) noexcept {
    using zoma::params::formatText;
    // Without room for even the terminator nothing can be written, so this test has to come before
    // the first store.
    if (out == nullptr || size == 0) return;
    // Makes the buffer a valid empty string at once. The default branches below rely on this: they
    // write nothing, and the caller still does not read old contents.
    out[0] = '\0';
    // Covers the whole function. The cases for algorithm and LFO wave cast v directly, without
    // going through rounded or truncated, so they depend on this replacement.
    if (!std::isfinite(v)) v = 0.0f;
    // Six blocks of equal size, one for each operator. In the rows below operator 1 starts at 4000
    // and operator 2 at 4030, while the used positions end at 21, so some ids in each block have
    // no row. The upper bound is exclusive, which leaves the pitch envelope rows from 4180 to the
    // second switch.
    if (id >= kFmOperatorIds && id < kFmOperatorIds + 6 * kFmOperatorStride) {
        // The remainder drops the operator number and keeps the position, so one case serves all
        // six operators. With blocks of 30 starting at 4000, id 4045 gives 45 % 30 = 15, the
        // velocity sensitivity of operator 2.
        switch ((id - kFmOperatorIds) % kFmOperatorStride) {
        case kOpRateScale:
        case kOpVelocity:
            // Eight steps, 0..7. A raw 1.0 gives 7.1 and shows 7; the clamp catches values beyond
            // the range, such as 1.2, which would give 8.
            formatText(out, size, "%d", std::clamp(truncated(v, 7.1f), 0, 7));
            break;
        case kOpAms:
            // Four steps. A raw 1/3 gives about 1.03 and shows 1, and 2/3 gives about 2.07 and
            // shows 2.
            formatText(out, size, "%d", std::clamp(truncated(v, 3.1f), 0, 3));
            break;
        case kOpLevel:
        case kOpFreqFine:
            // A hundred steps, 0..99. The extra 0.1 in the factor adds at most 0.1 to a step
            // inside the range, so it never pushes a stored k / 99 to the next number.
            formatText(out, size, "%d", std::clamp(truncated(v, 99.1f), 0, 99));
            break;
        case kOpFreqMode:
            // Exactly 0.5 still counts as 0. The text is the bare number, not a word for ratio or
            // fixed.
            formatText(out, size, "%d", v > 0.5f ? 1 : 0);
            break;
        case kOpFreqCoarse:
            // Shows the coarse setting itself, not the resulting frequency. The row's default of
            // 1/31 gives about 1.003 and so 1.
            formatText(out, size, "%d", std::clamp(truncated(v, 31.1f), 0, 31));
            break;
        case kOpFreqDetune:
            // The shift by 7 comes after the clamp, so the text runs from -7 to 7. The default 0.5
            // gives 7.05, step 7, and shows 0. Shifting first would cut off the negative half.
            formatText(out, size, "%d", std::clamp(truncated(v, 14.1f), 0, 14) - 7);
            break;
        // Positions without a case, such as the envelope rates and levels, the break point, the
        // curves and the operator switch, keep the empty text.
        default:
            break;
        }
        // Ends the work for operator ids, including those without a text, so that the second
        // switch only has to deal with ids outside the blocks.
        return;
    }
    switch (id) {
    case kFmBright:
    case kFmVelSens:
    case kFmAttack:
    case kFmDecay:
    case kFmSustain:
    case kFmTremolo:
    case kFmWow:
        // Percent with one decimal, so the default 0.5 reads as 50.0. Values outside 0..1 stop at
        // 0 or 100 here, unlike the stepped parameters further down that wrap.
        formatText(out, size, "%-3.1f %%", static_cast<double>(std::clamp(v, 0.0f, 1.0f) * 100.0f));
        break;
    case kFmAlgorithm:
        // The raw value is already the index 0..31, as the row's range says, so there is no
        // scaling. The mask keeps the low five bits: 32 comes round to algorithm 1, and -1 becomes
        // 31 and shows 32. The clamp before the cast keeps a huge value from overflowing int.
        formatText(out, size, "%d", (static_cast<int>(std::clamp(v, -1.0e6f, 1.0e6f)) & 31) + 1);
        break;
    case kFmFeedback:
    case kFmPitchModSens:
        // Eight steps with wrapping. A raw 1.0 gives 7.4 and shows 7; a raw 8/7 gives step 8 and
        // shows 0.
        formatText(out, size, "%d", wrap(rounded(v, 7.0f), 8));
        break;
    case kFmTranspose:
        // 48 semitone steps centred on 24, limited at both ends. The default 0.5 gives 24.4, then
        // step 24, and shows +0; 0 shows -24 and 1 shows +24. The format prints the sign for
        // positive values too, which sets this apart from the detune text.
        formatText(out, size, "%+d", std::clamp(rounded(v, 48.0f), 0, 48) - 24);
        break;
    case kFmLfoSpeed:
    case kFmLfoDelay:
    case kFmLfoPmd:
    case kFmLfoAmd:
    case kFmWheelRange:
    case kFmFootRange:
    case kFmBreathRange:
    case kFmTouchRange:
        // Steps 0..99, wrapping at 100. The LFO speed default of 49/99 gives 49.4 and shows 49.
        // Using 100 as the modulus keeps 99 itself reachable; a modulus of 99 would turn full
        // scale into 0.
        formatText(out, size, "%d", wrap(rounded(v, 99.0f), 100));
        break;
    case kFmLfoWave:
        // Like the algorithm, the wave is stored as its index, 0..5, and is not scaled. Six is not
        // a power of two, so a bit mask cannot do the wrapping: wrap takes 6 to 0 and -1 to 5. The
        // number shown starts at 0, while algorithm and program start at 1.
        formatText(out, size, "%d", wrap(static_cast<int>(std::clamp(v, -1.0e6f, 1.0e6f)), 6));
        break;
    case kFmProgram:
        // Unlike the algorithm, the program is stored as 0..1 and has to be scaled by 31 first. A
        // raw 1.0 gives 31.4 and shows 32, while 0.5 gives 15.9 and shows 16, because rounded cuts
        // that fraction off. The mask then wraps the step as it does for the algorithm.
        formatText(out, size, "%d", (rounded(v, 31.0f) & 31) + 1);
        break;
    // Reached by ids such as fine tuning, the on/off switches and the pitch envelope. Their text
    // stays empty, so a new parameter that should show a value needs a case above as well as a row
    // below.
    default:
        break;
    }
}

} // namespace fm

// The long help texts, as the editor's help line shows them.
namespace {

using fm::kNoHelpText;
// Pairs a key with its text for the two lookup tables below. They are kept apart from the registry
// rows, which pick up the text through partHelp and operatorHelp.
struct HelpText {
    // The full parameter id in kPartHelp, but only the position inside an operator's block in
    // kOperatorHelp. The two kinds of key must not be mixed between the tables.
    int id;
    // Points to a string literal, so it stays valid for the whole run and can be copied into a row
    // as it is.
    const char* text;
};
// Keyed by the ids of the rows from 3520 to 3556, each of which has an entry. The texts for the
// controller switches are repeated for the mod wheel, foot, breath and aftertouch groups, so a
// change of wording has to be made in all four.
constexpr HelpText kPartHelp[] = {
    {3520, "BRIGHT\n\nSets the output level for modulators relative to the \nprogrammed setting in the voice "
           "preset.\nThis has the effect of brighten or darken the sound"},
    {3521,
     "ALGORITHM\n\nThe FM 7 has a total amount of 6 operators. The way\nin which each of this operators are "
     "combined is known as 'Algorithm'\n32 preprogrammed algorithms are available and can be set here."},
    {3522, "FEEDBACK\n\nOne operator in each of the 32 algorithms has its output\nfed back to its input. "
           "This is the feedback operator.\nThe amount of feedback can be adjusted over a range of 0 to "
           "7\nBy increasing the feedback the harmonics are increased often resulting in noise-like sounds."},
    {3523, "TRANSPOSE\n\nTransposes pitch over a +/- 2 octave range in semitone steps"},
    {3524, "FINE"},
    {3525, "VEL SENS - Velocity Sensitivity\n\nSets the sensitivity to key velocity for all "
           "operators\nrelative to the programmed setting in the voice preset."},
    {3526,
     "ATTACK\n\nSets the attack rate for all operator and pitch envelopes\nrelative to the programmed "
     "setting in the voice preset.\nThis has the effect of making the sound more percussive or more soft."},
    {3527, "DECAY\n\nSets the decay rates for all operator and pitch envelopes\nrelative to the programmed "
           "setting in the voice preset.\nThis has the effect of making the overall release of the "
           "sound\nfaster or slower"},
    {3528, "SUSTAIN\n\nSets the sustain level (3) for all operator envelopes\nrelative to the programmed "
           "setting in the voice preset.\nThis controls the volume of the sound on hold notes."},
    {3529, "P MOD SENS - Pitch Modulation Sensitivity\n\nSets the pitch modulation sensitivity for all "
           "operators.\nApplying pitch modulation results in vibrato type effects\n\nModulation sources are "
           "the Function param's and the LFO"},
    {3530, "TREMOLO\n\nSets the amplitude modulation sensitivity for carriers\nrelative to the programmed "
           "setting in the voice preset.\nApplying amplitude modulation results in tremolo "
           "effects\n\nModulation sources are the Function param's and the LFO"},
    {3531, "WOW\n\nSets the amplitude modulation sensitivity for modulators\nrelative to the programmed "
           "setting in the voice preset.\nApplying amplitude modulation creates \"wow\" "
           "effects\n\nModulation sources are the Function param's and the LFO"},
    {3532, "LFO SPEED\n\nSets the speed in cycles per second of the Low Frequency Oscillator\nThe LFO "
           "waveforem can be used to apply vibrato, tremolo or 'wow' effects to the voices"},
    {3533, "LFO DELAY\n\nThis creates a delay between initial key press and application of LFO modulation\nA "
           "setting of 0 results in no delay - LFO modulation starts instantly\nThe longest delay is "
           "achieved with maximum setting."},
    {3534, "LFO SYNC\n\nWhen SYNC is ON LFO modulation begins at the same point\nin the LFO waveform when a "
           "key is pressed. With SYNC OFF LFO modulation\nbegins at a random point in the LFO waveform."},
    {3535, "LFO WAVE\n\nThis selects the waveform output by the LFO.\nSix waveforms can be selected: "
           "Triangular Wave, Sawtooth down/up\nSquare, Sine, Sample & Hold."},
    {3536, "LFO PMD - Pitch modulation depth\n\nVaries the depth of LFO modulation applied to pitch.\nThe "
           "PMD function is separate from the effect of the controllers,\nand can be used to apply vibrato "
           "effects that are entirely independent of the controller settings."},
    {3537, "LFO AMD - Amplitude modulation depth\n\nVaries the depth of LFO modulation applied to "
           "amplitude.\nThe AMD function is separate from the effect of the controllers,\nand can be used to "
           "apply tremolo effects that are entirely independent of the controller settings."},
    {3538,
     "MODWHEEL / CC74\n\nThe modulation wheel can be used to control LFO modulation\ndepth applied to pitch, "
     "amplitude or envelope.\nHere you can set the effect amount of the modwheel position.\nWith MPE enabled "
     "CC74 (Timbre) is used instead to control the modulation depth for each key separately."},
    {3539, "PITCH\n\nDetermines whether LFO modulation is applied to pitch.\nPitch is modulated if ON, and "
           "not modulated with OFF."},
    {3540, "AMP\n\nDetermines whether LFO modulation is applied to amplitude.\nAmplitude is modulated if ON, "
           "and not modulated with OFF."},
    {3541, "EG BIAS\n\nWhen EG BIAS is ON, volume or brilliance (wow) variation effects\ncan be added with "
           "the controller by varying the level of each\noperator's envelope generator. Use 'TREMOLO' to set "
           "the amount\nof volume variation and 'WOW' for brilliance variation."},
    {3542, "FOOT CONTROLLER\n\nThe foot pedal can be used to control LFO modulation\ndepth applied to pitch, "
           "amplitude or envelope.\nHere you can set the effect amount of the foot pedal position."},
    {3543, "PITCH\n\nDetermines whether LFO modulation is applied to pitch.\nPitch is modulated if ON, and "
           "not modulated with OFF."},
    {3544, "AMP\n\nDetermines whether LFO modulation is applied to amplitude.\nAmplitude is modulated if ON, "
           "and not modulated with OFF."},
    {3545, "EG BIAS\n\nWhen EG BIAS is ON, volume or brilliance (wow) variation effects\ncan be added with "
           "the controller by varying the level of each\noperator's envelope generator. Use 'TREMOLO' to set "
           "the amount\nof volume variation and 'WOW' for brilliance variation."},
    {3546, "BREATH CONTROLLER\n\nThe breath controller can be used to control LFO modulation\ndepth applied "
           "to pitch, amplitude or envelope.\nHere you can set the effect amount of the breath control."},
    {3547, "PITCH\n\nDetermines whether LFO modulation is applied to pitch.\nPitch is modulated if ON, and "
           "not modulated with OFF."},
    {3548, "AMP\n\nDetermines whether LFO modulation is applied to amplitude.\nAmplitude is modulated if ON, "
           "and not modulated with OFF."},
    {3549, "EG BIAS\n\nWhen EG BIAS is ON, volume or brilliance (wow) variation effects\ncan be added with "
           "the controller by varying the level of each\noperator's envelope generator. Use 'TREMOLO' to set "
           "the amount\nof volume variation and 'WOW' for brilliance variation."},
    {3550, "AFTERTOUCH\n\nThe aftertouch can be used to control LFO modulation\ndepth applied to pitch, "
           "amplitude or envelope.\nHere you can set the effect amount of the breath control.\nWith MPE "
           "enabled Poly Pressure is used instead to control the modulation depth for each key separately."},
    {3551, "PITCH\n\nDetermines whether LFO modulation is applied to pitch.\nPitch is modulated if ON, and "
           "not modulated with OFF."},
    {3552, "AMP\n\nDetermines whether LFO modulation is applied to amplitude.\nAmplitude is modulated if ON, "
           "and not modulated with OFF."},
    {3553, "EG BIAS\n\nWhen EG BIAS is ON, volume or brilliance (wow) variation effects\ncan be added with "
           "the controller by varying the level of each\noperator's envelope generator. Use 'TREMOLO' to set "
           "the amount\nof volume variation and 'WOW' for brilliance variation."},
    {3554, "OSC SYNC\n\nAll oscillators start with the same phase angle if set to ON.\nIf set to OFF each "
           "oscillator starts at the phase where the voice was left off. "},
    {3555, "MARK I\nSounding exactly identical to the original hardware from 1983\n\nHI RES\nModern engine "
           "with same sound as Mark I but much less digital aliasing"},
    {3556, "PROGRAM - Voice Parameter\n\nSelects one of the 32 voice presets in the currently loaded voice "
           "cartridge"},
};
// By position j inside an operator's block of ids.
constexpr HelpText kOperatorHelp[] = {
    {8, "Break point key\n\nThe referenc key for the scaling function can be specified anywhere between A-1 "
        "and C8"},
    {13, "Keyboard Rate Scaling\n\nThe envelope for each operator can be set for a long bass decay and short "
         "treble decay - as in an acoustic piano. RATE SCALE can be set from 0 to 7."},
    {14, "AMP MOD SENSE\nSets the amplitude modulation sensitivity for this operator.\nCreates \"wow\" "
         "effects if applied to modulator operators\nCreates tremolo effects if applied to carrier "
         "operators\n\nModulation sources are the Function param's and the LFO"},
    {15, "Key Velocity Sensitivity\n\nPermits adjustment of key velocity response. Since touch response can "
         "be applied to carriers or modulators, variations in timbre as well as level can be produced."},
    {16, "Output Level\n\nThe operator output level influences loudness if applied to carrier operators and "
         "brightness variation if applied to modulator operators."},
    {17,
     "Operator COARSE/FINE frequency - If RATIO is set the frequency\nratio can be varied from half times to "
     "31 times.\nFINE adjustment is possible over a range from 1 to 1.99 times.\nIf FIX is set COARSE "
     "adjusts in four steps 1,10,100 and 1000 Hz.\nFINE adjustment is then possible from 1 to 9.7724 times."},
    {18,
     "Operator COARSE/FINE frequency - If RATIO is set the frequency\nratio can be varied from half times to "
     "31 times.\nFINE adjustment is possible over a range from 1 to 1.99 times.\nIf FIX is set COARSE "
     "adjusts in four steps 1,10,100 and 1000 Hz.\nFINE adjustment is then possible from 1 to 9.7724 times."},
    {19,
     "Operator COARSE/FINE frequency - If RATIO is set the frequency\nratio can be varied from half times to "
     "31 times.\nFINE adjustment is possible over a range from 1 to 1.99 times.\nIf FIX is set COARSE "
     "adjusts in four steps 1,10,100 and 1000 Hz.\nFINE adjustment is then possible from 1 to 9.7724 times."},
    {20, "DETUNE\n\nThe operator frequencies as determined by COARSE and FINE can be detuned over a -7 to +7 "
         "cent range"},
    {21, "Turns operator on and off. Useful for editing voices and testing the influence of each operator. "
         "Note that this setting is not saved in the voice!"},
};
// Finds the help text for a part-wide parameter while the constexpr table kRows is being built, so
// the search costs nothing at run time. It must stay usable in a constant expression, or the rows
// will no longer compile.
constexpr const char* partHelp(int id) {
    // The search goes from the front and stops at the first match. The entries need no particular
    // order, but a second entry with the same id would never be used.
    for (const HelpText& h : kPartHelp)
        if (h.id == id) return h.text;
    // An id without an entry gets the common placeholder instead of an error, so a mistyped id in
    // a row compiles and simply shows no help.
    return kNoHelpText;
}
// Takes the position inside an operator's block, so the six operators share one set of texts. The
// rows pass the position as a written number rather than working it out from the id: row 4045
// belongs to the block starting at 4030 and passes 15. When a row is added or moved, both numbers
// have to be kept in step.
constexpr const char* operatorHelp(int j) {
    // Frequency mode, coarse and fine, positions 17 to 19, carry the same text under three keys,
    // because the lookup matches a single position and knows no ranges.
    for (const HelpText& h : kOperatorHelp)
        if (h.id == j) return h.text;
    // This is the normal result for several positions: the envelope rates and levels, 0 to 7, and
    // the depths and curves, 9 to 12, have no entry.
    return kNoHelpText;
}

// Fits fmValueText to the callback signature the registry rows expect. The first argument and the
// row are ignored, so the row's own minimum, maximum and step count play no part in the text.
// Changing a range in kRows therefore also needs a matching change to the scaling in fmValueText.
void textFm(const void*, const zoma::params::ParamRow&, int id, float raw, char* out, std::size_t size) {
    // The id selects the format, so a single callback serves all the rows of this table.
    fm::fmValueText(id, raw, out, size);
}

using namespace zoma::params;

// clang-format off
constexpr ParamRow kRows[] = {
    ParamRow{3520, 1, "kFmBright", "BRIGHT", partHelp(3520), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{3521, 1, "kFmAlgorithm", "ALGO", partHelp(3521), 0, "", 0.0f, 31.0f, 0.0f, 32, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3522, 1, "kFmFeedback", "FEEDBACK", partHelp(3522), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{3523, 1, "kFmTranspose", "TRANSPOSE", partHelp(3523), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{3524, 1, "kFmFine", "FINE", partHelp(3524), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{3525, 1, "kFmVelSens", "VEL SENS", partHelp(3525), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{3526, 1, "kFmAttack", "ATTACK", partHelp(3526), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{3527, 1, "kFmDecay", "DECAY", partHelp(3527), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{3528, 1, "kFmSustain", "SUSTAIN", partHelp(3528), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{3529, 1, "kFmPitchModSens", "P MOD SENS", partHelp(3529), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{3530, 1, "kFmTremolo", "TREMOLO", partHelp(3530), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{3531, 1, "kFmWow", "WOW", partHelp(3531), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{3532, 1, "kFmLfoSpeed", "LFO SPEED", partHelp(3532), 0, "", 0.0f, 1.0f, 49.0f / 99.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{3533, 1, "kFmLfoDelay", "LFO DELAY", partHelp(3533), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{3534, 1, "kFmLfoSync", "LFO SYNC", partHelp(3534), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3535, 1, "kFmLfoWave", "LFO WAVE", partHelp(3535), 0, "", 0.0f, 5.0f, 0.0f, 6, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3536, 1, "kFmLfoPmd", "LFO PMD", partHelp(3536), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{3537, 1, "kFmLfoAmd", "LFO AMD", partHelp(3537), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{3538, 1, "kFmWheelRange", "MODWHEEL", partHelp(3538), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{3539, 1, "kFmWheelPitch", "MW PITCH", partHelp(3539), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3540, 1, "kFmWheelAmp", "MW AMP", partHelp(3540), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3541, 1, "kFmWheelEg", "MW EG BIAS", partHelp(3541), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3542, 1, "kFmFootRange", "FOOT", partHelp(3542), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{3543, 1, "kFmFootPitch", "FOOT PITCH", partHelp(3543), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3544, 1, "kFmFootAmp", "FOOT AMP", partHelp(3544), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3545, 1, "kFmFootEg", "FOOT EG BIAS", partHelp(3545), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3546, 1, "kFmBreathRange", "BREATH", partHelp(3546), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{3547, 1, "kFmBreathPitch", "BREATH PITCH", partHelp(3547), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3548, 1, "kFmBreathAmp", "BREATH AMP", partHelp(3548), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3549, 1, "kFmBreathEg", "BREATH EG BIAS", partHelp(3549), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3550, 1, "kFmTouchRange", "AFTERTOUCH", partHelp(3550), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{3551, 1, "kFmTouchPitch", "TOUCH PITCH", partHelp(3551), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3552, 1, "kFmTouchAmp", "TOUCH AMP", partHelp(3552), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3553, 1, "kFmTouchEg", "TOUCH EG BIAS", partHelp(3553), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3554, 1, "kFmOscSync", "OSC SYNC", partHelp(3554), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3555, 1, "kFmCore", "", partHelp(3555), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{3556, 1, "kFmProgram", "PROGRAM", partHelp(3556), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4000, 1, "kFmOp1R1", "", operatorHelp(0), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4001, 1, "kFmOp1R2", "", operatorHelp(1), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4002, 1, "kFmOp1R3", "", operatorHelp(2), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4003, 1, "kFmOp1R4", "", operatorHelp(3), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4004, 1, "kFmOp1L1", "", operatorHelp(4), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4005, 1, "kFmOp1L2", "", operatorHelp(5), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4006, 1, "kFmOp1L3", "", operatorHelp(6), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4007, 1, "kFmOp1L4", "", operatorHelp(7), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4008, 1, "kFmOp1BreakPoint", "", operatorHelp(8), 0, "", 0.0f, 99.0f, 0.0f, 100, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4009, 1, "kFmOp1LeftDepth", "", operatorHelp(9), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4010, 1, "kFmOp1RightDepth", "", operatorHelp(10), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4011, 1, "kFmOp1LeftCurve", "", operatorHelp(11), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4012, 1, "kFmOp1RightCurve", "", operatorHelp(12), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4013, 1, "kFmOp1RateScale", "RATE SCALE", operatorHelp(13), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4014, 1, "kFmOp1AmpModSens", "A MOD SENS", operatorHelp(14), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4015, 1, "kFmOp1VelocitySens", "VELO SENS", operatorHelp(15), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4016, 1, "kFmOp1Level", "OP LEVEL", operatorHelp(16), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4017, 1, "kFmOp1FreqMode", "Freq Mode", operatorHelp(17), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4018, 1, "kFmOp1Coarse", "COARSE", operatorHelp(18), 0, "", 0.0f, 1.0f, 1.0f / 31.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4019, 1, "kFmOp1Fine", "FINE", operatorHelp(19), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4020, 1, "kFmOp1Detune", "DETUNE", operatorHelp(20), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{4021, 1, "kFmOp1Switch", "", operatorHelp(21), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4030, 1, "kFmOp2R1", "", operatorHelp(0), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4031, 1, "kFmOp2R2", "", operatorHelp(1), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4032, 1, "kFmOp2R3", "", operatorHelp(2), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4033, 1, "kFmOp2R4", "", operatorHelp(3), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4034, 1, "kFmOp2L1", "", operatorHelp(4), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4035, 1, "kFmOp2L2", "", operatorHelp(5), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4036, 1, "kFmOp2L3", "", operatorHelp(6), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4037, 1, "kFmOp2L4", "", operatorHelp(7), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4038, 1, "kFmOp2BreakPoint", "", operatorHelp(8), 0, "", 0.0f, 99.0f, 0.0f, 100, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4039, 1, "kFmOp2LeftDepth", "", operatorHelp(9), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4040, 1, "kFmOp2RightDepth", "", operatorHelp(10), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4041, 1, "kFmOp2LeftCurve", "", operatorHelp(11), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4042, 1, "kFmOp2RightCurve", "", operatorHelp(12), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4043, 1, "kFmOp2RateScale", "RATE SCALE", operatorHelp(13), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4044, 1, "kFmOp2AmpModSens", "A MOD SENS", operatorHelp(14), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4045, 1, "kFmOp2VelocitySens", "VELO SENS", operatorHelp(15), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4046, 1, "kFmOp2Level", "OP LEVEL", operatorHelp(16), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4047, 1, "kFmOp2FreqMode", "Freq Mode", operatorHelp(17), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4048, 1, "kFmOp2Coarse", "COARSE", operatorHelp(18), 0, "", 0.0f, 1.0f, 1.0f / 31.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4049, 1, "kFmOp2Fine", "FINE", operatorHelp(19), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4050, 1, "kFmOp2Detune", "DETUNE", operatorHelp(20), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{4051, 1, "kFmOp2Switch", "", operatorHelp(21), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4060, 1, "kFmOp3R1", "", operatorHelp(0), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4061, 1, "kFmOp3R2", "", operatorHelp(1), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4062, 1, "kFmOp3R3", "", operatorHelp(2), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4063, 1, "kFmOp3R4", "", operatorHelp(3), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4064, 1, "kFmOp3L1", "", operatorHelp(4), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4065, 1, "kFmOp3L2", "", operatorHelp(5), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4066, 1, "kFmOp3L3", "", operatorHelp(6), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4067, 1, "kFmOp3L4", "", operatorHelp(7), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4068, 1, "kFmOp3BreakPoint", "", operatorHelp(8), 0, "", 0.0f, 99.0f, 0.0f, 100, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4069, 1, "kFmOp3LeftDepth", "", operatorHelp(9), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4070, 1, "kFmOp3RightDepth", "", operatorHelp(10), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4071, 1, "kFmOp3LeftCurve", "", operatorHelp(11), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4072, 1, "kFmOp3RightCurve", "", operatorHelp(12), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4073, 1, "kFmOp3RateScale", "RATE SCALE", operatorHelp(13), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4074, 1, "kFmOp3AmpModSens", "A MOD SENS", operatorHelp(14), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4075, 1, "kFmOp3VelocitySens", "VELO SENS", operatorHelp(15), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4076, 1, "kFmOp3Level", "OP LEVEL", operatorHelp(16), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4077, 1, "kFmOp3FreqMode", "Freq Mode", operatorHelp(17), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4078, 1, "kFmOp3Coarse", "COARSE", operatorHelp(18), 0, "", 0.0f, 1.0f, 1.0f / 31.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4079, 1, "kFmOp3Fine", "FINE", operatorHelp(19), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4080, 1, "kFmOp3Detune", "DETUNE", operatorHelp(20), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{4081, 1, "kFmOp3Switch", "", operatorHelp(21), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4090, 1, "kFmOp4R1", "", operatorHelp(0), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4091, 1, "kFmOp4R2", "", operatorHelp(1), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4092, 1, "kFmOp4R3", "", operatorHelp(2), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4093, 1, "kFmOp4R4", "", operatorHelp(3), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4094, 1, "kFmOp4L1", "", operatorHelp(4), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4095, 1, "kFmOp4L2", "", operatorHelp(5), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4096, 1, "kFmOp4L3", "", operatorHelp(6), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4097, 1, "kFmOp4L4", "", operatorHelp(7), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4098, 1, "kFmOp4BreakPoint", "", operatorHelp(8), 0, "", 0.0f, 99.0f, 0.0f, 100, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4099, 1, "kFmOp4LeftDepth", "", operatorHelp(9), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4100, 1, "kFmOp4RightDepth", "", operatorHelp(10), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4101, 1, "kFmOp4LeftCurve", "", operatorHelp(11), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4102, 1, "kFmOp4RightCurve", "", operatorHelp(12), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4103, 1, "kFmOp4RateScale", "RATE SCALE", operatorHelp(13), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4104, 1, "kFmOp4AmpModSens", "A MOD SENS", operatorHelp(14), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4105, 1, "kFmOp4VelocitySens", "VELO SENS", operatorHelp(15), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4106, 1, "kFmOp4Level", "OP LEVEL", operatorHelp(16), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4107, 1, "kFmOp4FreqMode", "Freq Mode", operatorHelp(17), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4108, 1, "kFmOp4Coarse", "COARSE", operatorHelp(18), 0, "", 0.0f, 1.0f, 1.0f / 31.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4109, 1, "kFmOp4Fine", "FINE", operatorHelp(19), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4110, 1, "kFmOp4Detune", "DETUNE", operatorHelp(20), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{4111, 1, "kFmOp4Switch", "", operatorHelp(21), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4120, 1, "kFmOp5R1", "", operatorHelp(0), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4121, 1, "kFmOp5R2", "", operatorHelp(1), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4122, 1, "kFmOp5R3", "", operatorHelp(2), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4123, 1, "kFmOp5R4", "", operatorHelp(3), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4124, 1, "kFmOp5L1", "", operatorHelp(4), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4125, 1, "kFmOp5L2", "", operatorHelp(5), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4126, 1, "kFmOp5L3", "", operatorHelp(6), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4127, 1, "kFmOp5L4", "", operatorHelp(7), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4128, 1, "kFmOp5BreakPoint", "", operatorHelp(8), 0, "", 0.0f, 99.0f, 0.0f, 100, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4129, 1, "kFmOp5LeftDepth", "", operatorHelp(9), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4130, 1, "kFmOp5RightDepth", "", operatorHelp(10), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4131, 1, "kFmOp5LeftCurve", "", operatorHelp(11), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4132, 1, "kFmOp5RightCurve", "", operatorHelp(12), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4133, 1, "kFmOp5RateScale", "RATE SCALE", operatorHelp(13), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4134, 1, "kFmOp5AmpModSens", "A MOD SENS", operatorHelp(14), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4135, 1, "kFmOp5VelocitySens", "VELO SENS", operatorHelp(15), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4136, 1, "kFmOp5Level", "OP LEVEL", operatorHelp(16), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4137, 1, "kFmOp5FreqMode", "Freq Mode", operatorHelp(17), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4138, 1, "kFmOp5Coarse", "COARSE", operatorHelp(18), 0, "", 0.0f, 1.0f, 1.0f / 31.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4139, 1, "kFmOp5Fine", "FINE", operatorHelp(19), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4140, 1, "kFmOp5Detune", "DETUNE", operatorHelp(20), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{4141, 1, "kFmOp5Switch", "", operatorHelp(21), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4150, 1, "kFmOp6R1", "", operatorHelp(0), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4151, 1, "kFmOp6R2", "", operatorHelp(1), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4152, 1, "kFmOp6R3", "", operatorHelp(2), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4153, 1, "kFmOp6R4", "", operatorHelp(3), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4154, 1, "kFmOp6L1", "", operatorHelp(4), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4155, 1, "kFmOp6L2", "", operatorHelp(5), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4156, 1, "kFmOp6L3", "", operatorHelp(6), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4157, 1, "kFmOp6L4", "", operatorHelp(7), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4158, 1, "kFmOp6BreakPoint", "", operatorHelp(8), 0, "", 0.0f, 99.0f, 0.0f, 100, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4159, 1, "kFmOp6LeftDepth", "", operatorHelp(9), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4160, 1, "kFmOp6RightDepth", "", operatorHelp(10), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4161, 1, "kFmOp6LeftCurve", "", operatorHelp(11), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4162, 1, "kFmOp6RightCurve", "", operatorHelp(12), 0, "", 0.0f, 3.0f, 0.0f, 4, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4163, 1, "kFmOp6RateScale", "RATE SCALE", operatorHelp(13), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4164, 1, "kFmOp6AmpModSens", "A MOD SENS", operatorHelp(14), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4165, 1, "kFmOp6VelocitySens", "VELO SENS", operatorHelp(15), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4166, 1, "kFmOp6Level", "OP LEVEL", operatorHelp(16), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4167, 1, "kFmOp6FreqMode", "Freq Mode", operatorHelp(17), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4168, 1, "kFmOp6Coarse", "COARSE", operatorHelp(18), 0, "", 0.0f, 1.0f, 1.0f / 31.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4169, 1, "kFmOp6Fine", "FINE", operatorHelp(19), 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4170, 1, "kFmOp6Detune", "DETUNE", operatorHelp(20), 0, "", 0.0f, 1.0f, 0.5f, 0, kNotStored, textFm, nullptr},
    ParamRow{4171, 1, "kFmOp6Switch", "", operatorHelp(21), 0, "", 0.0f, 1.0f, 0.0f, 2, kNotStored | kSelection, textFm, nullptr},
    ParamRow{4180, 1, "kFmPitchEnvR1", "", kNoHelpText, 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4181, 1, "kFmPitchEnvR2", "", kNoHelpText, 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4182, 1, "kFmPitchEnvR3", "", kNoHelpText, 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4183, 1, "kFmPitchEnvR4", "", kNoHelpText, 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4184, 1, "kFmPitchEnvL1", "", kNoHelpText, 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4185, 1, "kFmPitchEnvL2", "", kNoHelpText, 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4186, 1, "kFmPitchEnvL3", "", kNoHelpText, 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
    ParamRow{4187, 1, "kFmPitchEnvL4", "", kNoHelpText, 0, "", 0.0f, 1.0f, 0.0f, 0, kNotStored, textFm, nullptr},
};
// clang-format on

constexpr bool sortedAndUnique() {
    // Starts at 1 because each row is compared with the one before it; index 0 would read in front
    // of the array. Comparing neighbours is enough: if each id is greater than the last, no two
    // rows anywhere can share one. Equal ids fail as well as falling ones, while gaps such as 4021
    // to 4030 pass.
    for (std::size_t i = 1; i < std::size(kRows); ++i)
        if (kRows[i].id <= kRows[i - 1].id) return false;
    // A table with a single row would also end here, since there would be no pair to compare.
    return true;
}
// The check runs during compilation, so a row put in the wrong place or given a used id stops the
// build instead of reaching the program. Insert new rows at their place by id, not at the end of
// the group they seem to belong to.
static_assert(sortedAndUnique(), "registry rows are sorted by id, one per id");

} // namespace

namespace zoma::params {

// The way out of this file for the rows, which are otherwise private to it. The order and
// uniqueness of the ids have been settled at compile time, so nothing is checked or sorted here.
ParamTable fmEngineTable() noexcept {
    // Passes the address of the rows and their count, taken from the array itself so that it
    // follows when rows are added. kRows has static storage, so the address stays valid after this
    // function returns.
    return ParamTable(kRows, std::size(kRows));
}

} // namespace zoma::params
