/*
 * Computes a block reverb in which fifteen delay lines feed each other through a sign matrix.
 * Setting changes go through apply, which updates the smoothed parameters and, for time, size,
 * absorption and modulation, publishes a complete new network design. At the start of each block
 * process takes over pending resets and designs, advances the smoothing, and only then touches
 * audio. Within a block all lines are read, mixed with the pre-delayed input and written back,
 * after which the diffusers, stereo width, tail filter and dry/wet mix shape the output.
 */
#include "effects/CReflect.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/CUFile.h"
#include "effects/EffectIds.h"
#include "effects/EffectLaws.h"

const uint32_t CReflect::kInitialLengths[kLines] = {11159, 10163, 9397, 8297, 6803, 5399, 4597, 3359,
                                                    2833,  1549,  1327, 1019, 761,  503,  373};

namespace {
using namespace zoma::fx;

// The item "RFLC": twelve raw values (eight in the older form); setDefault leaves the on/off and
// Lock as they are.
constexpr EffectUnitLayout kLayout{kUnitReverb, "RFLC", 8, 0,
                                   (1u << indexOf(kFxReverbOn)) | (1u << indexOf(kFxReverbLock))};
constexpr double kPi = 3.14159265358979323846;
// The feedback matrix: S[i][j] = kSign[(i + j) mod 15]; the network uses 0.25 S.
const float kSign[CReflect::kLines] = {-1, +1, +1, +1, -1, +1, +1, -1, -1, +1, -1, +1, -1, -1, -1};

void setTime(CParam& param, float seconds) {
    param.m_fSetFactor = CParam::time2Factor(seconds);
    param.m_fTime = seconds;
}
} // namespace

CReflect::CReflect() : CIEffectUnit(kLayout) {
    for (CParam* p :
         {&m_pTAIL_STEREO, &m_pTAIL_CUTOFF, &m_pTAIL_TONE, &m_pTAIL_MODULATION, &m_pOUTPUT_DRY_WET})
        setTime(*p, 0.1f);
    for (int k = 0; k < kLines; ++k) m_FDNBlock[k].m_aDelay = _fdn_buffer[k];

    FDNLineDesign lines[kLines];
    for (int k = 0; k < kLines; ++k)
        lines[k] = FDNLineDesign::make(kInitialLengths[k], 2.5f, 0.5f, 0.0f, 1.0f, rate());
    const uint32_t seeds[5] = {1051, 337, 113, 113, 113};
    uint32_t allpass[kAllpasses];
    for (int i = 0; i < 5; ++i) allpass[i] = allpass[i + 5] = getPrime(seeds[i]);
    publish(lines, allpass);
    m_iPreDelayLength = 300;
    restoreDefault();
    // Nothing else holds the reverb yet: take the designs over now, as a block would.
    takeOver();
}

void CReflect::publish(const FDNLineDesign* lines, const uint32_t* allpassLengths) {
    // Line designs and allpass lengths travel in one array so the render thread cannot pair
    // lengths from different settings. Lengths survive as floats because whole numbers up to
    // 16777216 are exact.
    float f[kDesignFloats];
    for (int k = 0; k < kLines; ++k) lines[k].toFloats(f + k * FDNLineDesign::kFloats);
    for (int i = 0; i < kAllpasses; ++i)
        f[kLines * FDNLineDesign::kFloats + i] = static_cast<float>(allpassLengths[i]);
    m_Designs.publish(f);
}

// Clears signal memory only. The filter coefficients and their ramps stay, so the tone does not
// jump after a reset.
void CReflect::clearRuntime() {
    for (CFDNDelayBP& line : m_FDNBlock) line.clear();
    m_PreDelayBlock.clear();
    for (CAllpassDelayBP& ap : m_AllpassBlock) ap.clear();
    fTAIL_LP_LOUT = fTAIL_LP_ROUT = fTAIL_HP_LOUT = fTAIL_HP_ROUT = 0.0f;
    fTAIL_HP_LXOLD = fTAIL_HP_RXOLD = 0.0f;
}

void CReflect::takeOver() {
    takeResets();
    float f[kDesignFloats];
    if (m_Designs.take(f, m_DesignSeen)) {
        for (int k = 0; k < kLines; ++k) {
            FDNLineDesign d;
            d.fromFloats(f + k * FDNLineDesign::kFloats);
            m_FDNBlock[k].apply(d);
        }
        for (int i = 0; i < kAllpasses; ++i)
            m_AllpassBlock[i].setLength(static_cast<uint32_t>(f[kLines * FDNLineDesign::kFloats + i]));
    }
    // Pre-delay length and allpass gain are independent single values, so they are refreshed each
    // block outside the published set.
    m_PreDelayBlock.m_iLength = m_iPreDelayLength;
    const float g = m_fAllpassGain;
    for (CAllpassDelayBP& ap : m_AllpassBlock) ap.m_g = g;
}

void CReflect::setTAIL_SIZE() {
    // Time and size are always set to jump: their targets are the values the render will hold.
    const float T = m_pTAIL_REVERB_TIME.m_fValue;
    // With a decay time this close to zero nothing is published and the previous design stays in
    // force.
    if (T < 0.001f) return;
    const float b = m_pTAIL_REVERB_TIME.m_fSetting;
    const float A = m_pTAIL_ABSORPTION.m_fValue;
    const float s = m_pTAIL_SIZE.m_fValue;
    const float M = m_pTAIL_MODULATION.m_fValue;
    const float sr = rate();

    // Absorption shortens the second decay time by the factor d, more strongly for long reverbs.
    // With b = 0.3 and A = 0.3, k is -3.5 and d is 2^-1.05, about 0.48. The two exponent forms
    // meet at b = 0.7, where b + 0.3 is 1.
    const float k = -2.0f * (1.0f + 2.5f * b);
    const float d = std::exp2((b < 0.7f ? k : (b + 0.3f) * k) * A);
    FDNLineDesign lines[kLines];
    // Each line is about five sixths as long as the one before. A size value of 0.24 at 48000 Hz
    // starts near 12000 samples and ends near 935 for the fifteenth line. The added 0.01 keeps
    // lengths above zero at size 0.
    double n = (s + 0.01) * sr;
    for (int i = 0; i < kLines; ++i) {
        lines[i] = FDNLineDesign::make(getPrime(std::floor(n)), T, T * d, M, 1.0f, sr);
        n *= 0.8333333;
    }
    uint32_t allpass[kAllpasses];
    // The left and right diffusers start from different lengths and shrink by different ratios:
    // for the same 0.24 at 48000 Hz, about 326 samples on the left and 300 on the right.
    n = (s + 0.01) * 0.0272 * sr;
    for (int i = 0; i < 5; ++i) {
        allpass[i] = getPrime(n);
        n *= 0.7692308;
    }
    n = (s + 0.01) * 0.025 * sr;
    for (int i = 5; i < kAllpasses; ++i) {
        allpass[i] = getPrime(n);
        n *= 0.78125;
    }
    publish(lines, allpass);
}

void CReflect::onPrepare() {
    // Pre-delay and line lengths are counted in samples, so both are derived again from the stored
    // settings for the current rate.
    setValue(kFxReverbPreDelay, iparam[indexOf(kFxReverbPreDelay)]);
    setTAIL_SIZE();
}

void CReflect::apply(int index, float v) {
    switch (index) {
    case indexOf(kFxReverbOn): {
        const bool on = v > 0.5f;
        if (on != bREFLECT.load()) {
            // The request is posted before the release store, and process loads the switch with
            // acquire before taking resets. A block that sees the new state therefore also sees
            // the request. Repeating the current state does not cut the tail.
            post(kRequestInit); // on or off, the reverb starts from silence
            bREFLECT.store(on, std::memory_order_release);
        }
        break;
    }
    case indexOf(kFxReverbPreDelay): {
        const float seconds = kPreDelaySeconds * v;
        m_pTAIL_DELAY.set(v, seconds, true);
        const float length = seconds * rate();
        // Clamped before the conversion, so a setting of zero still gives the minimum length.
        m_iPreDelayLength = static_cast<uint32_t>(
            std::clamp(length, float(CPreDelayBP::kMinLength), float(CPreDelayBP::kMaxLength)));
        break;
    }
    case indexOf(kFxReverbTime):
        m_pTAIL_REVERB_TIME.set(v, reverbTime(v), true);
        setTAIL_SIZE();
        break;
    case indexOf(kFxReverbSize):
        m_pTAIL_SIZE.set(v, roomSize(v), true);
        setTAIL_SIZE();
        break;
    case indexOf(kFxReverbDiffusion):
        m_pTAIL_DIFFUSION.set(v, diffusion(v), true);
        // Diffusion acts twice: it sets the allpass gain here and the share of diffused signal in
        // process. A value of 0.5 gives a gain of 0.35 and a half-and-half blend.
        m_fAllpassGain = 0.7f * diffusion(v);
        break;
    case indexOf(kFxReverbAbsorption):
        m_pTAIL_ABSORPTION.set(v, v, true);
        setTAIL_SIZE();
        break;
    case indexOf(kFxReverbStereo):
        m_pTAIL_STEREO.set(v, v, false);
        break;
    case indexOf(kFxReverbMix):
        m_pOUTPUT_DRY_WET.set(v, reverbMix(v), false);
        break;
    case indexOf(kFxReverbCutoff):
        m_pTAIL_CUTOFF.set(v, toneCutoffHz(v), false);
        break;
    case indexOf(kFxReverbTone):
        m_pTAIL_TONE.set(v, v, false);
        break;
    case indexOf(kFxReverbModulation):
        m_pTAIL_MODULATION.set(v, v, false);
        // The lines receive the modulation depth through their design, so gliding the parameter
        // alone would not reach them.
        setTAIL_SIZE();
        break;
    case indexOf(kFxReverbLock):
        bGlobalReverb = v > 0.5f;
        break;
    }
}

float CReflect::getValue(int id) {
    switch (indexOf(id)) {
    case indexOf(kFxReverbOn):
        return bREFLECT.load() ? 1.0f : 0.0f;
    case indexOf(kFxReverbPreDelay):
        return m_pTAIL_DELAY.m_fSetting;
    case indexOf(kFxReverbTime):
        return m_pTAIL_REVERB_TIME.m_fSetting;
    case indexOf(kFxReverbDiffusion):
        return m_pTAIL_DIFFUSION.m_fSetting;
    case indexOf(kFxReverbAbsorption):
        return m_pTAIL_ABSORPTION.m_fSetting;
    case indexOf(kFxReverbStereo):
        return m_pTAIL_STEREO.m_fSetting;
    case indexOf(kFxReverbMix):
        return m_pOUTPUT_DRY_WET.m_fSetting;
    case indexOf(kFxReverbCutoff):
        return m_pTAIL_CUTOFF.m_fSetting;
    case indexOf(kFxReverbTone):
        return m_pTAIL_TONE.m_fSetting;
    case indexOf(kFxReverbModulation):
        return m_pTAIL_MODULATION.m_fSetting;
    default: // Room size, Lock and indexes without a row: the stored value
        return iparam[indexOf(id)];
    }
}

void CReflect::restoreDefault() {
    // Values of their own (not the rows' defaults), in this order; Lock keeps its value.
    const std::pair<int, float> values[] = {
        {kFxReverbOn, 0.0f},     {kFxReverbPreDelay, 0.1f},   {kFxReverbTime, 0.3f},
        {kFxReverbSize, 0.35f},  {kFxReverbDiffusion, 0.3f},  {kFxReverbAbsorption, 0.3f},
        {kFxReverbStereo, 1.0f}, {kFxReverbModulation, 0.1f}, {kFxReverbMix, 0.4f},
        {kFxReverbCutoff, 0.5f}, {kFxReverbTone, 0.5f}};
    for (const auto& [id, v] : values) setValue(id, v);
}

void CReflect::randomize(zoma::Random& random) {
    setValue(kFxReverbOn, 0.2f * random.nextFloat()); // randomizing always leaves the reverb off
    // Mix and Lock are left alone. Cutoff and Modulation are drawn twice and the second draw
    // stands, so shortening the list would change the values a given random sequence produces.
    for (int id : {kFxReverbPreDelay, kFxReverbTime, kFxReverbSize, kFxReverbDiffusion, kFxReverbAbsorption,
                   kFxReverbStereo, kFxReverbModulation, kFxReverbCutoff, kFxReverbTone, kFxReverbCutoff,
                   kFxReverbModulation})
        setValue(id, random.nextFloat());
}

void CReflect::copySettingsFrom(const CReflect& other) {
    if (&other == this) return;
    bGlobalReverb = false; // so that every value below is taken
    // Raw settings are copied, not designs, so this reverb computes lengths for its own sample
    // rate. Lock comes last, after the values it governs.
    for (int id : {kFxReverbOn, kFxReverbPreDelay, kFxReverbTime, kFxReverbSize, kFxReverbDiffusion,
                   kFxReverbAbsorption, kFxReverbStereo, kFxReverbModulation, kFxReverbMix, kFxReverbCutoff,
                   kFxReverbTone, kFxReverbLock})
        setValue(id, other.iparam[indexOf(id)]);
}

void CReflect::loadValues(CUFile* stream, int version) {
    if (version != 0) {
        CIEffectUnit::loadValues(stream, version);
        return;
    }
    // Older form: indexes 0-7, a smaller room scale, no modulation or tail filter settings.
    for (int i = 0; i < layout().legacyCount; ++i) {
        // Read even when Lock makes loadValue drop the value, so the stream position stays right
        // for the next one.
        float x = stream->readFloat();
        if (i == indexOf(kFxReverbSize)) x = zoma::fx::unitValue(x) * 0.34f;
        loadValue(i, std::isfinite(x) ? x : 0.0f);
    }
    setValue(kFxReverbModulation, 0.2f);
    setValue(kFxReverbCutoff, 0.5f);
    setValue(kFxReverbTone, 0.5f);
}

void CReflect::CalculateTailFilter() {
    const double fc = m_pTAIL_CUTOFF.m_fCurrentValue;
    const double sr = rate();
    // The low-pass is a one-pole filter with unity gain at zero frequency. At a cutoff of a
    // quarter of the sample rate b is 2, c about -0.268 and the input gain 0.732.
    const double w = 2.0 * kPi * fc / sr;
    const double b = 2.0 - std::cos(w);
    const double c = std::sqrt(b * b - 1.0) - b;
    fTAIL_LP_A_I = static_cast<float>(1.0 + c);
    fTAIL_LP_B_I = static_cast<float>(c);
    const double r = 1.0 - 2.0 * fc / sr;
    fTAIL_HP_A_I = static_cast<float>(2.0 - r);
    fTAIL_HP_B_I = static_cast<float>(r);
    // Coefficients ramp over 32 samples. After a shorter block the next ramp starts from wherever
    // the last one stopped.
    fTAIL_LP_A_D = (fTAIL_LP_A_I - fTAIL_LP_A_II) / 32.0f;
    fTAIL_LP_B_D = (fTAIL_LP_B_I - fTAIL_LP_B_II) / 32.0f;
    fTAIL_HP_A_D = (fTAIL_HP_A_I - fTAIL_HP_A_II) / 32.0f;
    fTAIL_HP_B_D = (fTAIL_HP_B_I - fTAIL_HP_B_II) / 32.0f;
}

void CReflect::modtick() {
    // Runs even while the reverb is off, so parameters keep gliding. The cutoff has to advance
    // before CalculateTailFilter reads it.
    ++m_iModTicks;
    m_pINPUT_GAIN.modtick();
    m_pTAIL_REVERB_TIME.modtick();
    m_pTAIL_SIZE.modtick();
    m_pTAIL_DELAY.modtick();
    m_pTAIL_STEREO.modtick();
    m_pTAIL_CUTOFF.modtick();
    m_pTAIL_TONE.modtick();
    CalculateTailFilter();
    m_pTAIL_DIFFUSION.modtick();
    m_pTAIL_ABSORPTION.modtick();
    const float mix = std::clamp(m_pOUTPUT_DRY_WET.modtick(), 0.0f, 1.0f);
    m_pTAIL_MODULATION.modtick();
    for (CFDNDelayBP& line : m_FDNBlock) line.modtick();
    // The clamp on mix keeps the root real. A mix of 0.36 gives 0.8 dry and 0.036 wet.
    dry_value = std::sqrt(1.0f - mix);
    wet_value = 0.1f * mix;
}

// Advances the coefficient ramps shared by both channels, so it must run exactly once per frame
// and before tailFilterR. Tone 0 gives the low-pass alone, tone 1 twice the high-pass.
float CReflect::tailFilterL(float x) {
    fTAIL_LP_A_II += fTAIL_LP_A_D;
    fTAIL_LP_B_II += fTAIL_LP_B_D;
    fTAIL_HP_A_II += fTAIL_HP_A_D;
    fTAIL_HP_B_II += fTAIL_HP_B_D;
    const float T = m_pTAIL_TONE.m_fCurrentValue;
    fTAIL_LP_LOUT = fTAIL_LP_A_II * x - fTAIL_LP_B_II * fTAIL_LP_LOUT;
    fTAIL_HP_LOUT = fTAIL_HP_A_II * (x - fTAIL_HP_LXOLD) + fTAIL_HP_B_II * fTAIL_HP_LOUT;
    fTAIL_HP_LXOLD = x;
    return 2.0f * T * fTAIL_HP_LOUT + (1.0f - T) * fTAIL_LP_LOUT;
}

float CReflect::tailFilterR(float x) {
    const float T = m_pTAIL_TONE.m_fCurrentValue;
    fTAIL_LP_ROUT = fTAIL_LP_A_II * x - fTAIL_LP_B_II * fTAIL_LP_ROUT;
    fTAIL_HP_ROUT = fTAIL_HP_A_II * (x - fTAIL_HP_RXOLD) + fTAIL_HP_B_II * fTAIL_HP_ROUT;
    fTAIL_HP_RXOLD = x;
    return 2.0f * T * fTAIL_HP_ROUT + (1.0f - T) * fTAIL_LP_ROUT;
}

void CReflect::_matrix15x15Block(unsigned n) {
    for (int k = 0; k < kLines; ++k) {
        // Row k is the sign sequence rotated by k. A row multiplied with itself sums to 15 and two
        // different rows sum to -1, which the 0.25 scaling turns into 0.9375 and -0.0625. The
        // matrix by itself therefore never adds energy, and a changed sign or scale could make the
        // loop grow.
        float acc[kBlock] = {};
        for (int j = 0; j < kLines; ++j) {
            const float s = kSign[(k + j) % kLines];
            for (unsigned i = 0; i < n; ++i) acc[i] += s * ov[j][i];
        }
        const float vol = m_FDNBlock[k].m_fRelVolume;
        for (unsigned i = 0; i < n; ++i)
            v[k][i] = 0.25f * acc[i] + vol * (delayed_input[i] - 0.0125f * fdn_sum[i]);
    }
}

void CReflect::process(float** in, float** out, unsigned frames) {
    // Frames beyond 32 are not touched, so callers must split longer blocks.
    const unsigned n = frames < unsigned(kBlock) ? frames : unsigned(kBlock);
    const bool on = bREFLECT.load(std::memory_order_acquire);
    takeOver();
    modtick();
    if (!on) {
        if (in != out)
            for (unsigned i = 0; i < n; ++i) {
                out[0][i] = in[0][i];
                out[1][i] = in[1][i];
            }
        return;
    }

    for (unsigned i = 0; i < n; ++i) {
        // A NaN or infinity let in here would keep circulating through the feedback loop.
        const float l = zoma::fx::finiteOrZero(in[0][i]);
        const float r = zoma::fx::finiteOrZero(in[1][i]);
        inputsum[i] = l + r;
        fdn_sum[i] = 0.0f;
        fdn_out[0][i] = 0.0f;
        fdn_out[1][i] = 0.0f;
    }
    // Every line is read before any is written, because each new input depends on all fifteen
    // outputs. Even lines go left and odd ones right, and the sums accumulate, hence the zeroing
    // above.
    for (int k = 0; k < kLines; ++k) m_FDNBlock[k].read(ov[k], fdn_sum, fdn_out[k & 1], n);
    m_PreDelayBlock.process(inputsum, delayed_input, n);
    _matrix15x15Block(n);
    for (int k = 0; k < kLines; ++k) m_FDNBlock[k].write(v[k], n);

    const float w = m_pTAIL_DIFFUSION.m_fCurrentValue;
    if (w > 0.0f) {
        // Diffuses a copy, since the undiffused signal is still needed for the crossfade.
        float diffused[2][kBlock];
        for (int side = 0; side < 2; ++side) {
            for (unsigned i = 0; i < n; ++i) diffused[side][i] = fdn_out[side][i];
            for (int stage = 0; stage < 5; ++stage) {
                CAllpassDelayBP& ap = m_AllpassBlock[side * 5 + stage];
                ap.process(diffused[side], n, ap.m_g);
            }
            for (unsigned i = 0; i < n; ++i)
                fdn_out[side][i] = (1.0f - w) * fdn_out[side][i] + w * diffused[side][i];
        }
    }

    const float st = m_pTAIL_STEREO.m_fCurrentValue;
    for (unsigned i = 0; i < n; ++i) {
        // Full stereo keeps the even and odd line groups apart; at zero both sides carry the same
        // sum.
        const float xl = st * fdn_out[0][i] + (1.0f - st) * fdn_sum[i];
        const float xr = st * fdn_out[1][i] + (1.0f - st) * fdn_sum[i];
        const float tl = tailFilterL(xl);
        const float tr = tailFilterR(xr);
        out[0][i] = dry_value * zoma::fx::finiteOrZero(in[0][i]) + wet_value * tl;
        out[1][i] = dry_value * zoma::fx::finiteOrZero(in[1][i]) + wet_value * tr;
    }
}
