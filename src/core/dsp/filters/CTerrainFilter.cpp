/*
 * Turns two table types, a morph position and a pitch into coefficients for eight sections. For
 * each section setFilter blends the two entries, rounds the frequency to a multiple of step,
 * converts it to an angle and passes it to setPole or setNotch, which glide or jump there. One
 * flag links the methods: reset raises m_bRecompute, and the next setFilter then ignores its
 * repeat check and jumps.
 */
#include "core/dsp/filters/CTerrainFilter.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

using zoma::filters::clampFinite;

namespace {
constexpr CTerrainFilter::FilterParam kNone = {0, 0.0f, 0.0f, 0.0f};
// A present entry of gain 1 at f Hz with resonance r.
constexpr CTerrainFilter::FilterParam entry(float f, float r) {
    return {1, 1.0f, f, r};
}
// Types 11 to 14 share one setting.
constexpr CTerrainFilter::FilterParam kTypes11To14[8] = {
    entry(700, 0.99f), entry(1220, 0.99f), entry(2600, 0.99f), kNone, kNone, kNone, kNone, kNone};
} // namespace

// Per type: entries 0-3 are the resonant poles, 4-7 the notches.
const CTerrainFilter::FilterParam CTerrainFilter::m_faFilterParam[kNumTypes][kNumSections] = {
    {entry(550, 0.9999f), entry(1000, 0.9999f), entry(2600, 0.9999f), entry(3300, 0.9999f), kNone, kNone,
     kNone, kNone},
    {entry(400, 0.9999f), entry(1620, 0.9999f), entry(2400, 0.9999f), entry(3380, 0.9999f), kNone, kNone,
     kNone, kNone},
    {entry(300, 0.9999f), entry(1800, 0.9999f), entry(2500, 0.9999f), entry(3300, 0.9999f), kNone, kNone,
     kNone, kNone},
    {entry(350, 0.9999f), entry(680, 0.9999f), entry(2350, 0.9999f), entry(2750, 0.9999f), kNone, kNone,
     kNone, kNone},
    {entry(300, 0.9999f), entry(600, 0.9999f), entry(2400, 0.9999f), entry(3300, 0.9999f), kNone, kNone,
     kNone, kNone},
    {kNone, kNone, kNone, kNone, entry(1200, 0.95f), entry(2000, 0.95f), entry(3300, 0.95f),
     entry(4200, 0.95f)},
    {entry(1000, 0.999f), kNone, kNone, kNone, kNone, kNone, kNone, kNone},
    {entry(250, 0.99f),
     entry(500, 0.99f),
     entry(1000, 0.99f),
     {1, 0.0f, 2000, 0.99f},
     entry(375, 0.9f),
     entry(750, 0.9f),
     entry(1500, 0.9f),
     entry(3000, 0.9f)},
    {entry(1000, 0.9999f), entry(2000, 0.9999f), entry(3000, 0.9999f), entry(4000, 0.9999f), kNone, kNone,
     kNone, kNone},
    {kNone, kNone, kNone, kNone, entry(1000, 0.95f), entry(2000, 0.95f), entry(3000, 0.95f),
     entry(4000, 0.95f)},
    {kNone, kNone, kNone, kNone, entry(400, 0.95f), entry(800, 0.95f), entry(1600, 0.95f),
     entry(3200, 0.95f)},
    {kTypes11To14[0], kTypes11To14[1], kTypes11To14[2], kTypes11To14[3], kTypes11To14[4], kTypes11To14[5],
     kTypes11To14[6], kTypes11To14[7]},
    {kTypes11To14[0], kTypes11To14[1], kTypes11To14[2], kTypes11To14[3], kTypes11To14[4], kTypes11To14[5],
     kTypes11To14[6], kTypes11To14[7]},
    {kTypes11To14[0], kTypes11To14[1], kTypes11To14[2], kTypes11To14[3], kTypes11To14[4], kTypes11To14[5],
     kTypes11To14[6], kTypes11To14[7]},
    {kTypes11To14[0], kTypes11To14[1], kTypes11To14[2], kTypes11To14[3], kTypes11To14[4], kTypes11To14[5],
     kTypes11To14[6], kTypes11To14[7]},
    {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone},
};

void CTerrainFilter::setFilter(int type1, int type2, float step, float invRate, float scale, float resonance,
                               float morph) {
    // Bits are compared, not floats, so a repeated NaN still counts as the same input.
    const uint32_t inputs[7] = {std::bit_cast<uint32_t>(type1), std::bit_cast<uint32_t>(type2),
                                std::bit_cast<uint32_t>(step),  std::bit_cast<uint32_t>(invRate),
                                std::bit_cast<uint32_t>(scale), std::bit_cast<uint32_t>(resonance),
                                std::bit_cast<uint32_t>(morph)};
    if (!m_bRecompute && std::memcmp(inputs, m_lastInputs, sizeof inputs) == 0) {
        // Equal inputs alone do not end the call: while a section glides, it is aimed at the same
        // target again, starting from its current coefficients.
        bool landed = true;
        for (const CIIR2Order& section : m_Sections) landed = landed && !section.gliding();
        if (landed) return;
    }
    std::memcpy(m_lastInputs, inputs, sizeof inputs);

    // Types come from presets and modulation: out-of-range ones are held at the table's ends.
    type1 = type1 < 0 ? 0 : (type1 >= kNumTypes ? kNumTypes - 1 : type1);
    type2 = type2 < 0 ? 0 : (type2 >= kNumTypes ? kNumTypes - 1 : type2);
    m_iType1 = type1;
    m_iType2 = type2;

    const double res0 = clampFinite(double(resonance), 0.0, 1.0);
    const double res = res0 * res0;
    const double e = clampFinite(double(morph), 0.0, 1.0);
    // Resonance follows the cube, gain and frequency follow morph itself: at 0.5 the frequency is
    // halfway, but the resonance has covered only 0.125 of the way to type2.
    const double e3 = e * e * e;
    // A step that is not a positive number cannot quantise: frequencies are then used as they are.
    const double stepHz = std::isfinite(step) && step > 0.0f ? double(step) : 0.0;
    const double k = clampFinite(double(scale), 0.0, 1e9) * clampFinite(double(invRate), 0.0, 1.0);
    const bool immediate = m_bRecompute;

    for (int i = 0; i < kNumSections; ++i) {
        const bool isNotch = i >= kNumPoles;
        // Where an entry's resonance heads when the other type lacks it: a pole shrinks to radius
        // 0 and stops resonating, a notch goes to 0.99 before the resonance control scales it.
        const double n = isNotch ? 0.99 : 0.0;
        const FilterParam& r = m_faFilterParam[type1][i];
        const FilterParam& s = m_faFilterParam[type2][i];
        double w, u, v;
        if (r.present && s.present) {
            w = (1.0 - e) * r.gain + e * s.gain;
            u = (1.0 - e) * r.freq + e * s.freq;
            v = e3 * s.res + (1.0 - e3) * r.res;
        } else if (r.present) {
            w = e + (1.0 - e) * r.gain;
            u = r.freq;
            v = e3 * n + (1.0 - e3) * r.res;
        } else if (s.present) {
            w = e * s.gain + (1.0 - e);
            u = s.freq;
            v = e3 * s.res + (1.0 - e3) * n;
        } else {
            // Absent does not mean muted: at gain 1 and radius 0 a pole section still adds its
            // limited input to the parallel sum. The frequency has no effect on either kind here.
            w = 1.0;
            u = 0.5;
            v = isNotch ? 1.0 : 0.0;
        }
        // With step 110, 1000 Hz becomes 990, the ninth multiple. A step above the frequency gives
        // 0, which the clamp below lifts to the smallest angle.
        if (stepHz > 0.0) u = std::floor(u / stepHz) * stepHz;
        m_fSectionFreq[i] = float(u);
        const double A = clampFinite(u * 2.0 * k, 1e-4, 1.0) * std::numbers::pi;

        double B = res * v;
        // A notch found in either type stays within 0.8 to 0.99: 0.95 at resonance 0.5 gives
        // 0.2375, held at 0.8. One absent from both has v = 1 and skips the resonance factor, so
        // setNotch still sees a width above its pass-through limit.
        if (isNotch) B = v < 0.999 ? clampFinite(B, 0.8, 0.99) : v;
        B = clampFinite(B, 0.0, 0.99999);

        // setPole builds its feedback from +2 r cos(angle), setNotch from a negative cosine, so
        // the pole gets pi - A to land on the same frequency.
        if (isNotch)
            m_Sections[i].setNotch(0.0f, float(A), float(B), immediate);
        else
            m_Sections[i].setPole(float(w), float(std::numbers::pi - A), float(B), immediate);
    }
    m_bRecompute = false;
}

// The sections keep their coefficients here; the raised flag gets them replaced, even when the
// next inputs equal the last ones.
void CTerrainFilter::reset() noexcept {
    for (CIIR2Order& section : m_Sections) section.reset();
    m_fDC = 0.0f;
    m_bRecompute = true;
}
