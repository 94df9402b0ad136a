/*
 * Echoes the signal through two tap delay lines whose delayed output is low-passed and fed back.
 * Setting changes arrive in apply, which turns them into targets: delay samples, note lengths,
 * mix, feedback and filter coefficients. modtick then prepares each block, and tick reads, filters
 * and rewrites both lines frame by frame while the soft switch is above 0. A synced time is kept
 * as a note length and becomes samples only through m_fSample96ppq, so a tempo change reaches the
 * lines when modtick runs after setTempo.
 */
#include "effects/CEngineDELAY.h"

#include <cmath>

#include "core/CUFile.h"
#include "effects/EffectIds.h"
#include "effects/EffectLaws.h"

// Both tables share one index and rise in length. 96 units are one beat, "t" is two thirds of the
// plain note and "-" one and a half: 1/8 is 48, 1/8t is 32 and 1/8- is 72.
const float CEngineDELAY::kNoteLength[kNotes] = {8,  12,  16,  18,  24,  32,  36,  48,  64,  72,
                                                 96, 128, 144, 192, 256, 288, 384, 576, 768, 1536};
const char* const CEngineDELAY::kNoteName[kNotes] = {
    "1/32t", "1/32", "1/16t", "1/32-", "1/16", "1/8t", "1/16-", "1/8",  "1/4t", "1/8-",
    "1/4",   "1/2t", "1/4-",  "1/2",   "1/1t", "1/2-", "1/1",   "1/1-", "2/1",  "4/1"};

namespace {
using namespace zoma::fx;

// The item "DLAY": nine raw values and a reserved float (version 0: the older form below);
// setDefault leaves the on/off, Sync and Link as they are.
constexpr EffectUnitLayout kLayout{kUnitDelay, "DLAY", 8, 1,
                                   (1u << indexOf(kFxDelayOn)) | (1u << indexOf(kFxDelaySync)) |
                                       (1u << indexOf(kFxDelayLink))};
constexpr double kPi = 3.14159265358979323846;
// Older items stored synced times on a 15-step scale in another note order.
const int kLegacyNote[15] = {0, 1, 3, 2, 4, 6, 5, 7, 9, 8, 10, 12, 11, 13, 15};

// Gives 0 for the left time and 1 for the right; this and the link code in setTime need the two
// time indexes to be neighbours.
int lineOf(int index) {
    return index - indexOf(kFxDelayTimeL);
}
} // namespace

CEngineDELAY::CEngineDELAY() : EffectUnit(kLayout) {
    setValue(kFxDelayOn, 0.0f);
    setValue(kFxDelayCross, 0.0f);
    setValue(kFxDelaySync, 1.0f);
    for (int i = indexOf(kFxDelayMix); i <= indexOf(kFxDelayCutoff); ++i) setValue(i, 0.5f);
    iPDLY_TYPE = kCross;
    setTempo(120.0f);
    m_fSoftSwitch = 0.0f;
    setFade(false);
    m_pLEVEL.m_fSetFactor = CParam::time2Factor(0.5f);
    m_pLEVEL.m_fTime = 0.5f;
    m_pFEEDBACK.m_fSetFactor = CParam::time2Factor(0.5f);
    m_pFEEDBACK.m_fTime = 0.5f;
}

// Adding 0.4 before the cut lets a stored k / 19 survive float rounding: 10 / 19 gives 10.4 and so
// note 10, while 0.5 gives 9.9 and note 9.
int CEngineDELAY::noteIndex(float v) {
    const int n = static_cast<int>(19.0f * zoma::fx::unitValue(v) + 0.4f);
    return n < 0 ? 0 : (n >= kNotes ? kNotes - 1 : n);
}

void CEngineDELAY::setTempo(float bpm) {
    // A tempo that is NaN, infinite, zero or negative is ignored and the last good one stays,
    // which also keeps the division below finite.
    if (!std::isfinite(bpm) || !(bpm > 0.0f)) return;
    m_fTempo = bpm;
    // At 48000 Hz and 120 bpm this is 250 samples, so a 1/8 note of 48 units lasts 12000 samples,
    // or a quarter of a second.
    m_fSample96ppq = rate() * 60.0f / (bpm * 96.0f);
    for (CTapDelay& line : m_TapDelay) line.m_Tempo.set(bpm, bpm, true);
}

void CEngineDELAY::setLineDelay(int line, float samples) {
    CTapDelay& t = m_TapDelay[line];
    t.m_bSync = false;
    t.m_fRawDelayTime = samples;
    float d = samples;
    // Written as a negated test so that NaN also ends up at 1. The raw time above keeps the
    // unclamped request.
    if (!(d >= 1.0f)) d = 1.0f;
    if (d > CTapDelay::kMaxDelay) d = CTapDelay::kMaxDelay;
    t.m_LoopDelay.set(d, d, false);
}

// Turns a stored 0-1 value into samples, by the note table when Sync is on and by the free time
// law otherwise. The note is stored as well, because modtick works the length out again from it.
void CEngineDELAY::setTime(int index, float v) {
    const int line = lineOf(index);
    float samples;
    float note = 0.0f;
    if (bPDLY_MIDI) {
        note = kNoteLength[noteIndex(v)];
        (line == 0 ? fPDLY_DELAY_A : fPDLY_DELAY_B) = note;
        samples = note * m_fSample96ppq;
    } else {
        samples = delayFreeSeconds(v) * rate();
    }
    setLineDelay(line, samples);
    if (iparam[indexOf(kFxDelayLink)] > 0.0f) {
        // Linked: the other time follows.
        const int other = 1 - line;
        // The link works from either side: whichever time is set, the other takes its value. It is
        // written directly, since calling setTime for the other line would follow the link back
        // here without end.
        iparam[indexOf(kFxDelayTimeL) + other] = v;
        if (bPDLY_MIDI) (other == 0 ? fPDLY_DELAY_A : fPDLY_DELAY_B) = note;
        setLineDelay(other, samples);
    }
}

void CEngineDELAY::setCutoff(float hz) {
    fPDLY_CUTOFF = hz;
    const double sr = rate();
    // Close to the sample rate or above it the filter is bypassed: A = 1 and B = 0 pass the line's
    // output unchanged.
    if (hz > 0.95 * sr) {
        fPDLY_LP_A = 1.0f;
        fPDLY_LP_B = 0.0f;
        return;
    }
    // One-pole low-pass y = A * x - B * y1, with its -3 dB point at hz. B is negative and A = 1 +
    // B, so a constant passes at gain 1. At a quarter of the sample rate b is 2, giving B = -0.268
    // and A = 0.732.
    const double w = 2.0 * kPi * hz / sr;
    const double b = 2.0 - std::cos(w);
    const double c = std::sqrt(b * b - 1.0) - b;
    fPDLY_LP_A = static_cast<float>(1.0 + c);
    fPDLY_LP_B = static_cast<float>(c);
}

void CEngineDELAY::onSwitch(bool on) {
    // Start from empty lines at the set times, unless the unit is still fading out (then the
    // fade turns round and the echoes stay).
    if (on) setCutoff(delayCutoffHz(iparam[indexOf(kFxDelayCutoff)]));
}

void CEngineDELAY::apply(int index, float v) {
    switch (index) {
    case indexOf(kFxDelayOn):
        applySwitch(v, true);
        break;
    case indexOf(kFxDelayCross):
        iparam[index] = v > 0.5f ? 1.0f : 0.0f;
        iPDLY_TYPE = static_cast<int16_t>(v > 0.5f ? kCross : kStereo);
        break;
    case indexOf(kFxDelayMix):
        m_pLEVEL.set(v, v, false);
        break;
    case indexOf(kFxDelayTimeL):
    case indexOf(kFxDelayTimeR):
        setTime(index, v);
        break;
    case indexOf(kFxDelayFeedback):
        // The factor 0.99 holds the loop gain below 1 even at the full setting, so the echoes
        // still die away.
        m_pFEEDBACK.set(v, 0.99f * v, false);
        break;
    case indexOf(kFxDelayCutoff):
        setCutoff(delayCutoffHz(v));
        break;
    case indexOf(kFxDelaySync):
        // The mode has to change before the two setTime calls, which choose their conversion by
        // it. With the link on, the first call copies the left value over the right one, so both
        // lines end on the left time.
        bPDLY_MIDI = v > 0.5f;
        iparam[index] = v > 0.5f ? 1.0f : 0.0f;
        setTime(indexOf(kFxDelayTimeL), iparam[indexOf(kFxDelayTimeL)]);
        setTime(indexOf(kFxDelayTimeR), iparam[indexOf(kFxDelayTimeR)]);
        break;
    case indexOf(kFxDelayLink):
        if (v > 0.0f) {
            const float timeL = iparam[indexOf(kFxDelayTimeL)];
            if (bPDLY_MIDI) {
                const float samples = fPDLY_DELAY_A * m_fSample96ppq;
                setLineDelay(0, samples);
                setLineDelay(1, samples);
            } else {
                iparam[indexOf(kFxDelayTimeR)] = timeL;
                const float samples = delayFreeSeconds(timeL) * rate();
                setLineDelay(0, samples);
                setLineDelay(1, samples);
            }
        }
        break;
    }
}

// Free times and the filter coefficients depend on the sample rate, so they are worked out again
// from the stored values. Synced times also need the next setTempo, which renews the samples per
// 1/96 beat.
void CEngineDELAY::onPrepare() {
    for (int id : {kFxDelayTimeL, kFxDelayTimeR, kFxDelayCutoff}) setValue(id, iparam[indexOf(id)]);
}

int CEngineDELAY::incrValue(int id) {
    const int index = indexOf(id);
    if (index != indexOf(kFxDelayTimeL) && index != indexOf(kFxDelayTimeR)) return 0;
    const int k = (static_cast<int>(19.0f * iparam[index] + 0.49f) + 1) % 15;
    // noteIndex maps k / 19 back to k. Only the value and the note change here; with Sync on,
    // modtick moves the line.
    iparam[index] = static_cast<float>(k) / 19.0f;
    (lineOf(index) == 0 ? fPDLY_DELAY_A : fPDLY_DELAY_B) = kNoteLength[k];
    return 0;
}

void CEngineDELAY::restoreDefault() {
    if (m_pFEEDBACK.m_fSetFactor != CParam::time2Factor(0.5f))
        m_pFEEDBACK.m_fSetFactor = CParam::time2Factor(0.5f);
    m_pFEEDBACK.m_fTime = 0.5f;
    m_pFEEDBACK.jumpTo(0.2f);
    bPDLY_MIDI = false;
    setValue(kFxDelayOn, 0.0f);
    setValue(kFxDelayCross, 0.0f);
    // Sync goes off before the times are set, so their 0.5 is read as a free time. The
    // constructor, in contrast, starts with Sync on.
    setValue(kFxDelaySync, 0.0f);
    for (int i = indexOf(kFxDelayMix); i <= indexOf(kFxDelayCutoff); ++i) setValue(i, 0.5f);
    init();
}

void CEngineDELAY::onReset() {
    setCutoff(delayCutoffHz(iparam[indexOf(kFxDelayCutoff)]));
}

// Render thread: output and filter states cleared, the lines read as silence, and each line's
// time jumps to its target now and at its next setting.
void CEngineDELAY::clearRuntime() {
    fPDLY_OUT1 = fPDLY_OUT2 = 0.0f;
    for (CTapDelay& line : m_TapDelay) {
        line.clear();
        line.m_LoopDelay.m_fCurrentValue = static_cast<float>(line.m_LoopDelay.m_fValue);
        line.m_LoopDelay.nextImmediate = true;
    }
}

void CEngineDELAY::randomize(zoma::Random& random) {
    setValue(kFxDelayOn, 0.7f * random.nextFloat());
    // Sync is drawn ahead of the times so that the loop converts them in the chosen mode.
    setValue(kFxDelaySync, random.nextFloat());
    for (int i = indexOf(kFxDelayCross); i <= indexOf(kFxDelayCutoff); ++i) setValue(i, random.nextFloat());
    setValue(kFxDelayLink, random.nextFloat());
}

void CEngineDELAY::modtick() {
    ++iModTicks;
    // The frames of this block step these two without looking for jumps.
    m_pFEEDBACK.takeJump();
    m_pLEVEL.takeJump();
    if (!(m_fSoftSwitch > 0.0f)) return;
    // Repeated each block, so a new tempo or a note stepped by incrValue reaches the lines without
    // a new setting of the times.
    if (bPDLY_MIDI) {
        const float spb = m_fSample96ppq;
        setLineDelay(0, fPDLY_DELAY_A * spb);
        setLineDelay(1, fPDLY_DELAY_B * spb);
    }
}

void CEngineDELAY::tick(float& left, float& right) {
    // Both are stepped even while the unit is silent, so their smoothing does not stand still
    // until it is switched on.
    fPDLY_FEEDBACK = m_pFEEDBACK.step();
    fPDLY_LEVEL = m_pLEVEL.step();
    // A single NaN or infinity written to a line would keep circulating through the feedback.
    left = zoma::fx::finiteOrZero(left);
    right = zoma::fx::finiteOrZero(right);
    if (m_fSoftSwitch > 0.0f) {
        const float a = fPDLY_LP_A, b = fPDLY_LP_B;
        const float fb = fPDLY_FEEDBACK;
        const float m = fPDLY_LEVEL;
        float wetL, wetR;
        if (iPDLY_TYPE == kCross) {
            fPDLY_OUT1 = m_TapDelay[0].readLoop();
            fPDLY_OUT2 = a * m_TapDelay[1].readLoop() - b * fPDLY_OUT2;
            m_TapDelay[0].write(fPDLY_OUT2);
            m_TapDelay[1].write(fb * (fPDLY_OUT1 + left + right));
            wetL = m * fPDLY_OUT2 + (1.0f - m) * left;
            wetR = m * fPDLY_OUT1 + (1.0f - m) * right;
        } else {
            // In stereo mode each channel keeps to its own line. The input enters at full level
            // and feedback scales only the repeats, so 0.5 gives 1, 0.5, 0.25, each pass through
            // the filter duller than the last.
            fPDLY_OUT1 = a * m_TapDelay[0].readLoop() - b * fPDLY_OUT1;
            m_TapDelay[0].write(fb * fPDLY_OUT1 + left);
            fPDLY_OUT2 = a * m_TapDelay[1].readLoop() - b * fPDLY_OUT2;
            m_TapDelay[1].write(fb * fPDLY_OUT2 + right);
            wetL = m * fPDLY_OUT1 + (1.0f - m) * left;
            wetR = m * fPDLY_OUT2 + (1.0f - m) * right;
        }
        const float s = m_fSoftSwitch;
        left = (1.0f - s) * left + s * wetL;
        right = (1.0f - s) * right + s * wetR;
    }
    // Stands outside the test above, because a unit at 0 must still be able to begin its fade in.
    stepSoftSwitch();
}

void CEngineDELAY::loadValues(CUFile* stream, int version) {
    if (version != 0) {
        CIEffectUnit::loadValues(stream, version);
        return;
    }
    // Older form: indexes 0-7, no Link, times on older scales.
    setValue(kFxDelayLink, 0.0f);
    float v[8];
    for (float& x : v) x = zoma::fx::unitValue(stream->readFloat());
    // Sync is applied in this group, ahead of the times, whose conversion below depends on it. The
    // link is already off, so neither time overwrites the other.
    for (int id : {kFxDelayOn, kFxDelayCross, kFxDelayMix, kFxDelayFeedback, kFxDelayCutoff, kFxDelaySync})
        setValue(id, v[indexOf(id)]);
    for (int id : {kFxDelayTimeL, kFxDelayTimeR}) {
        const float old = v[indexOf(id)];
        float converted;
        if (bPDLY_MIDI) {
            // An old 0.5 gives step 7, which is note 7 (1/8), stored as 7 / 19.
            const int k = static_cast<int>(old * 14.0f);
            converted = static_cast<float>(kLegacyNote[k < 0 ? 0 : (k > 14 ? 14 : k)]) / 19.0f;
        } else {
            // Equals old * sqrt(1.5 / kMaxSeconds), a plain rescaling; the floor of 0.001 matters
            // only close to zero.
            converted = std::sqrt(1.5f * old * old / CTapDelay::kMaxSeconds);
            if (converted < 0.001f) converted = 0.001f;
        }
        setValue(id, converted);
    }
}
