/*
 * Turns decay times into per-line gains and damping filters, and runs the delay lines and allpass
 * stages sample by sample. A design goes from make, if need be as plain floats, into apply; then
 * each block calls modtick, read and write in that order. read treats the write pointer as the
 * time of frame 0, so write must follow it with the same n. The fill counters let clear leave the
 * buffers alone: samples older than the count read as zero.
 */
#include "effects/ReverbParts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/dsp/CFastMath.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kLargestPrime = 50741;

// Sieve of Eratosthenes, run once; the static local's initialisation is thread-safe, so concurrent
// first calls wait for the finished table.
const std::vector<uint32_t>& primeTable() {
    static const std::vector<uint32_t> table = [] {
        std::vector<bool> composite(kLargestPrime + 1, false);
        std::vector<uint32_t> primes;
        for (uint32_t i = 2; i <= kLargestPrime; ++i) {
            if (composite[i]) continue;
            primes.push_back(i);
            // Smaller multiples are already crossed out by smaller primes: for 7, marking starts
            // at 49.
            for (uint64_t j = uint64_t(i) * i; j <= kLargestPrime; j += i) composite[j] = true;
        }
        return primes;
    }();
    return table;
}
} // namespace

uint32_t reverbPrime(double n) {
    // Written as a negation so that NaN also returns 2.
    if (!(n > 2.0)) return 2;
    if (n > 50000.0) return kLargestPrime;
    const uint32_t whole = static_cast<uint32_t>(n);
    const std::vector<uint32_t>& t = primeTable();
    // Strictly above: 7.0 and 7.9 both give 11. An entry is found for every n that gets here,
    // because the table ends above 50000.
    return *std::upper_bound(t.begin(), t.end(), whole);
}

double CPoleZero::getFilterValue(double x) const {
    // e is one sample of delay at frequency x, so each root contributes a factor 1 - root * e.
    const std::complex<double> e = std::polar(1.0, -kPi * x);
    std::complex<double> num = 1.0, den = 1.0;
    for (int k = 0; k < m_iNumZeros; ++k) num *= 1.0 - m_Zeros[k] * e;
    for (int k = 0; k < m_iNumPoles; ++k) den *= 1.0 - m_Poles[k] * e;
    return std::abs(num) / std::abs(den);
}

// Bisects the radius of a conjugate pole pair set at f's angle. A larger radius sharpens the peak
// at f and lowers q, the far gain relative to it. With ratio 0.5 the search starts at 0.5 and
// moves to about 0.75 if q is still above 0.5, otherwise to 0.25. ratio must lie between 0 and 1,
// and the upper bound below 1 keeps the poles inside the unit circle, hence the filter stable.
void CPoleZero::optimalFilter(double f, double ratio, double sampleRate, float& cx, float& cy1, float& cy2) {
    const double theta = 2.0 * kPi * f / sampleRate;
    const double at = 2.0 * f / sampleRate; // theta as a normalised frequency
    const double far = f > sampleRate / 4.0 ? 0.0 : 1.0;
    double lower = 0.0, upper = 0.9999989867210388;
    double r = 1.0 - ratio;
    m_iNumZeros = 0;
    m_iNumPoles = 2;
    double gainAt = 1.0;
    for (int i = 0; i < 10; ++i) {
        m_Poles[0] = std::polar(r, theta);
        m_Poles[1] = std::polar(r, -theta);
        gainAt = getFilterValue(at);
        const double q = getFilterValue(far) / gainAt;
        if (ratio < q) {
            lower = r;
            r += (upper - r) / 2.0;
        } else {
            upper = r;
            r -= (r - lower) / 2.0;
        }
    }
    cx = static_cast<float>(1.0 / gainAt);
    // Multiplying out the pole pair gives 1 - 2r cos(theta) z^-1 + r^2 z^-2; moving the feedback
    // terms to the input's side flips their signs.
    cy1 = static_cast<float>(2.0 * r * std::cos(theta));
    cy2 = static_cast<float>(-r * r);
}

FDNLineDesign FDNLineDesign::make(uint32_t length, float T, float Th, float mod, float volume,
                                  float sampleRate) {
    FDNLineDesign d;
    d.length = static_cast<float>(length);
    d.relVolume = volume;
    const double sr = sampleRate;
    // Example: length 1440, T 2 and 48000 Hz give an exponent of 0.01 and a gain of about 0.933;
    // 100 such passes, 3 seconds, reach 0.001, which is -60 dB.
    const double c1 = std::pow(0.001, length / (1.5 * T * sr));
    const double gh = std::pow(0.001, length / (1.5 * Th * sr));
    d.c1 = static_cast<float>(c1);
    // c1 already applies to all frequencies, so the filter supplies only the extra high-frequency
    // loss. When Th is not shorter than T there is none, and the filter passes its input through.
    if (gh / c1 < 0.9999) {
        CPoleZero pz;
        pz.optimalFilter(200.0, gh / c1, sr, d.cx, d.cy1, d.cy2);
    } else {
        d.cx = 1.0f;
        d.cy1 = d.cy2 = 0.0f;
    }
    if (mod > 0.001f) {
        d.modulated = 1.0f;
        // The swing is kept inside the ring and above one block, so that every modulated read
        // stays within the line.
        float amount = 0.5f * d.length * mod * mod;
        // With length 1000 and mod 0.5 the swing is 125 samples. With length 40 and mod 1 it would
        // be 20, but the lower limit of 33 cuts it to 7.
        amount = std::min(amount, CFDNDelayBP::kMaxDelay - 1.0f - d.length);
        amount = std::min(amount, d.length - CFDNDelayBP::kMinDelay);
        // A length outside the limits makes a cap negative; the swing is then 0.
        d.modAmount = std::max(amount, 0.0f);
        // Longer lines swing more slowly: length 2000 takes 1280 blocks per cycle.
        d.modFrequ = static_cast<float>(2.0 * kPi * 100.0 / (d.length + 2000.0) / 32.0);
    }
    return d;
}

void FDNLineDesign::toFloats(float* out) const {
    // fromFloats reads by position, so the order here, the indices there and kFloats must change
    // together.
    const float v[kFloats] = {length, c1, relVolume, cx, cy1, cy2, modulated, modAmount, modFrequ};
    std::copy(v, v + kFloats, out);
}

void FDNLineDesign::fromFloats(const float* in) {
    length = in[0];
    c1 = in[1];
    relVolume = in[2];
    cx = in[3];
    cy1 = in[4];
    cy2 = in[5];
    modulated = in[6];
    modAmount = in[7];
    modFrequ = in[8];
}

void CFDNDelayBP::apply(const FDNLineDesign& d) {
    float len = d.length;
    // The negated test also catches NaN, which would be undefined to convert to an integer.
    if (!(len >= kMinDelay)) len = kMinDelay;
    if (len > kMaxDelay) len = kMaxDelay;
    const uint32_t length = static_cast<uint32_t>(len);
    // An unchanged length keeps the contents and filter history, so gains and damping can change
    // while the line sounds. A new one restarts the modulation from the unmodulated length.
    if (length != m_iLength) {
        clear();
        m_iLength = length;
        m_fModValue = static_cast<float>(length);
    }
    m_c1 = d.c1;
    m_c1_reciprocal = d.c1 != 0.0f ? 1.0f / d.c1 : 0.0f;
    m_fRelVolume = d.relVolume;
    m_cx = d.cx;
    m_cy1 = d.cy1;
    m_cy2 = d.cy2;
    m_modulated = d.modulated > 0.0f;
    m_fModAmount = d.modAmount;
    m_fModFrequ = d.modFrequ;
}

void CFDNDelayBP::modtick() {
    constexpr float kTwoPi = 6.28318530717959f;
    m_fModPhase += m_fModFrequ;
    if (m_fModPhase > kTwoPi) m_fModPhase -= kTwoPi;
    // The fast sine is valid on -3pi/2..3pi/2.
    const float phase = m_fModPhase > 3.14159265358979f ? m_fModPhase - kTwoPi : m_fModPhase;
    // The step that brings the delay from where read left it to the new target in 32 frames, so
    // the delay glides instead of jumping at block edges.
    m_fModDelta =
        (static_cast<float>(m_iLength) + m_fModAmount * CFastMath::fastSin(phase) - m_fModValue) / 32.0f;
}

// n may not exceed kMaxBlock, the size of x. Delays of at least 33 also keep c - i and length - i
// from wrapping below zero, and keep the reads on samples already written.
void CFDNDelayBP::read(float* ov, float* fdnSum, float* side, unsigned n) {
    m_iReadPtr = m_iWritePtr;
    const float* buf = m_aDelay;
    const uint32_t w = m_iWritePtr;
    const uint32_t filled = m_iFilled;
    float x[kMaxBlock];
    if (m_modulated) {
        float value = m_fModValue;
        const float delta = m_fModDelta;
        for (unsigned i = 0; i < n; ++i) {
            value += delta;
            float d = value;
            if (!(d >= kMinDelay)) d = kMinDelay;
            if (d > kMaxDelay) d = kMaxDelay;
            const uint32_t c = static_cast<uint32_t>(d);
            // Linear interpolation: a delay of 100.25 takes 0.75 of the sample 100 back and 0.25
            // of the one 101 back.
            const float f = d - static_cast<float>(c);
            // Ages c and c + 1 behind frame i; silence beyond what was written since the last clear.
            const float a = c - i <= filled ? buf[(w + i - c) & kMask] : 0.0f;
            const float b = c + 1 - i <= filled ? buf[(w + i - c - 1) & kMask] : 0.0f;
            x[i] = (1.0f - f) * a + f * b;
        }
        m_fModValue = value;
    } else {
        const uint32_t length = m_iLength;
        // If frame 0 reaches written data, so do the later frames, whose ages are smaller; the
        // test can stay out of the loop.
        if (length <= filled) {
            for (unsigned i = 0; i < n; ++i) x[i] = buf[(w + i - length) & kMask];
        } else {
            // With length 100 and 96 samples written, frames 0 to 3 are silent and frame 4 reads
            // the first sample.
            for (unsigned i = 0; i < n; ++i)
                x[i] = length - i <= filled ? buf[(w + i - length) & kMask] : 0.0f;
        }
    }
    const float cx = m_cx, cy1 = m_cy1, cy2 = m_cy2, c1 = m_c1;
    float oy1 = m_oy1, oy2 = m_oy2;
    for (unsigned i = 0; i < n; ++i) {
        // The tiny offset keeps a decaying filter tail from sinking into slow denormal numbers.
        const float y = cx * x[i] + cy1 * oy1 + cy2 * (oy2 + 1e-12f);
        oy2 = oy1;
        oy1 = y;
        ov[i] = y * c1;
        fdnSum[i] += y;
        side[i] += y;
    }
    m_oy1 = oy1;
    m_oy2 = oy2;
}

void CFDNDelayBP::write(const float* v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) m_aDelay[(m_iWritePtr + i) & kMask] = v[i];
    m_iWritePtr = (m_iWritePtr + n) & kMask;
    // Stops at kSize, since older samples have been overwritten; this also keeps the counter from
    // overflowing.
    m_iFilled = std::min<uint32_t>(m_iFilled + n, kSize);
}

// out is filled completely before in is stored, so the two must not overlap. n must not exceed
// kMinLength, or late frames would read samples this call has yet to write.
void CPreDelayBP::process(const float* in, float* out, unsigned n) {
    const uint32_t length = std::clamp(m_iLength, kMinLength, kMaxLength);
    for (unsigned i = 0; i < n; ++i) {
        // The sample `length` frames before frame i, if written since the last clear.
        out[i] = length - i <= m_iFilled ? m_aDelay[(m_iWritePtr + i - length) & kMask] : 0.0f;
    }
    for (unsigned i = 0; i < n; ++i) m_aDelay[(m_iWritePtr + i) & kMask] = in[i];
    m_iWritePtr = (m_iWritePtr + n) & kMask;
    m_iReadPtr = (m_iWritePtr - length) & kMask;
    m_iFilled = std::min<uint32_t>(m_iFilled + n, kSize);
}

void CAllpassDelayBP::setLength(uint32_t length) {
    length = std::clamp<uint32_t>(length, 1, kSize - 1);
    if (length == m_iLength) return;
    m_iLength = length;
    // The distance between the pointers is the delay. Slots between them may hold samples from the
    // old spacing, so the stage is cleared as well.
    m_iWritePtr = (m_iReadPtr + length) & kMask;
    clear();
}

// The stored value t feeds back through g and forward through -g, which leaves all frequencies at
// equal gain while |g| is below 1. With g 0.7 an impulse of 1 comes out as -0.7, then 0.51 after
// m_iLength samples. Reading and writing alternate per sample, so n may exceed the length.
void CAllpassDelayBP::process(float* x, unsigned n, float g) {
    for (unsigned i = 0; i < n; ++i) {
        const float d = m_iLength <= m_iFilled ? m_aDelay[m_iReadPtr] : 0.0f;
        const float t = x[i] + g * d;
        m_aDelay[m_iWritePtr] = t;
        x[i] = d - g * t;
        m_iReadPtr = (m_iReadPtr + 1) & kMask;
        m_iWritePtr = (m_iWritePtr + 1) & kMask;
        if (m_iFilled < kSize) ++m_iFilled;
    }
}
