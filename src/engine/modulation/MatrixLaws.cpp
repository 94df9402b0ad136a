// The matrix's amount laws: each turns the knob (v = raw x 128, centre 64) into a slot amount in
// the unit of its destination, and writes the text the editor shows for it. Any thread.

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/CModMatrix.h"

namespace {

constexpr double kTiny = 1e-12; // keeps a centred slot off exact zero
constexpr int kSize = CModMatrix::kTextSize;

// The knob in 0..128; anything else (NaN included) reads as the centre or the nearer end.
double knob(float v) {
    if (!(v >= 0.0f)) return v < 0.0f ? 0.0 : 64.0;
    return v > 128.0f ? 128.0 : static_cast<double>(v);
}

// -1..1 around the centre, in single precision so that the landmarks (half, full) stay exact.
double bipolar(double v) {
    return static_cast<double>(static_cast<float>(v - 64.0) / 64.0f + 1e-12f);
}

float amount(double a) {
    return static_cast<float>(a + kTiny);
}

struct Steps {
    int octaves = 0, semitones = 0, cents = 0, halfCent = 0;
};

// Octaves, semitones and cents of a distance in octaves (cutoff texts).
Steps stepsOf(double octaves) {
    Steps st;
    const double b = std::fabs(octaves);
    st.octaves = static_cast<int>(b);
    const double semis = 12.0 * (b - st.octaves);
    st.semitones = static_cast<int>(semis);
    st.cents = static_cast<int>(100.0 * (semis - st.semitones));
    return st;
}

void writeSteps(char* text, bool negative, const Steps& st, bool perOctave) {
    if (text == nullptr) return;
    if (perOctave)
        std::snprintf(text, kSize, negative ? "-%01d:%02d:%02d/Oct" : "+%01d:%02d:%02d/Oct", st.octaves,
                      st.semitones, st.cents);
    else
        std::snprintf(text, kSize, negative ? "-%01d:%02d:%02d" : "+%01d:%02d:%02d", st.octaves, st.semitones,
                      st.cents);
}

template <typename... A> void format(char* text, const char* fmt, A... args) {
    if (text != nullptr) std::snprintf(text, kSize, fmt, args...);
}

} // namespace

float CModMatrix::fMXStandard(float v, char* text, float*) {
    const double r = bipolar(knob(v));
    format(text, "%+03.2f", r);
    return amount(r);
}

float CModMatrix::fMXStandardHalf(float v, char* text, float*) {
    const double r = bipolar(knob(v));
    format(text, "%+03.2f", r);
    return amount(r / 2.0);
}

float CModMatrix::fMXSpektrum(float v, char* text, float*) {
    const double k = knob(v);
    const double r = bipolar(k);
    const double a = k >= 64.0 ? r * r : -(r * r);
    format(text, "%+05.4f", a);
    return amount(a);
}

float CModMatrix::fMXPitchStandard(float v, char* text, float*) {
    const double p = (knob(v) - 64.0) * 0.0625 + kTiny;
    format(text, "%+03.2f/Oct", p * 0.0625);
    return amount(p);
}

float CModMatrix::fMXUnipolarLevel(float v, char* text, float* offset) {
    // A positive amount lowers the level by the amount when the source is 0 and leaves it at 1:
    // velocity 1 plays at full level, velocity 0 at -60 dB x amount.
    const double r = bipolar(knob(v));
    if (offset != nullptr) *offset = r > 0.0 ? static_cast<float>(-r) : 0.0f;
    format(text, "%+3.1f dB", r * 60.0);
    return amount(r);
}

float CModMatrix::fMXBipolarLevel(float v, char* text, float*) {
    const double r = bipolar(knob(v));
    format(text, "%+3.1f dB/Oct", r * 15.0);
    return amount(4.0 * r);
}

float CModMatrix::fMXUnipolarTime(float v, char* text, float*) {
    const double r = bipolar(knob(v));
    const double f = std::exp2(17.0 * r);
    format(text, f < 0.01 ? "%8.6f x" : "%8.2f x", f);
    return amount(r);
}

float CModMatrix::fMXBipolarTime(float v, char* text, float*) {
    const double r = bipolar(knob(v));
    format(text, "%5.2f x/Oct", std::exp2(17.0 * r / 4.0));
    return amount(r);
}

float CModMatrix::fMXBipolarTimeAlt(float v, char* text, float*) {
    const double r = bipolar(knob(v));
    format(text, "%5.2f ", std::fabs(r) * 100.0);
    return amount(r * r);
}

float CModMatrix::fMXFM(float v, char* text, float*) {
    const double r = bipolar(knob(v));
    format(text, "%+03.2f", r * 16.0);
    return amount(r);
}

float CModMatrix::fMXPitchFM(float v, char* text, float*) {
    const double p = (knob(v) - 64.0) * 0.0625 + kTiny;
    format(text, "%+03.2f/Oct", p);
    return amount(p);
}

float CModMatrix::fMXPitch(float v, char* text, float*) {
    // Fine steps near the centre, semitones further out, then octaves in thirds up to ten.
    const int i = static_cast<int>(knob(v));
    const int g = std::abs(64 - i);
    Steps st;
    if (g <= 10)
        st.cents = g;
    else if (g <= 18)
        st.cents = 5 * g - 40;
    else if (g <= 22)
        st.cents = 10 * g - 130;
    else if (g <= 33)
        st.semitones = g - 22;
    else if (g <= 39) {
        st.octaves = 1;
        st.semitones = 2 * g - 68;
    } else {
        st.octaves = (g - 40) / 3 + 2;
        st.semitones = 4 * ((g - 40) % 3);
    }
    writeSteps(text, i < 64, st, false);
    const double octaves = st.octaves + st.semitones / 12.0 + st.cents / 1200.0;
    return static_cast<float>((i < 64 ? -octaves : octaves) * 0.0625 + kTiny);
}

float CModMatrix::fMXPitchPitch(float v, char* text, float*) {
    // Key tracking in octaves per octave: half a cent next to the centre, up to two octaves.
    const int i = static_cast<int>(knob(v));
    const int g = std::abs(64 - i);
    Steps st;
    if (g == 1)
        st.halfCent = 1;
    else if (g >= 2 && g <= 7)
        st.cents = g - 1;
    else if (g >= 8 && g <= 13)
        st.cents = 2 * g - 7;
    else if (g >= 14 && g <= 23)
        st.cents = 8 * g - 92;
    else if (g >= 24 && g <= 35) {
        st.semitones = (g - 24) / 4 + 1;
        st.cents = 25 * (g % 4);
    } else if (g >= 36 && g <= 51) {
        st.semitones = (g - 36) / 2 + 4;
        st.cents = g % 2 != 0 ? 50 : 0;
    } else if (g >= 52) {
        st.octaves = (g - 52) / 12 + 1;
        st.semitones = (g - 52) % 12;
    }
    if (st.halfCent != 0)
        format(text, "%s", i < 64 ? "-00:00:005/Oct" : "+00:00:005/Oct");
    else
        writeSteps(text, i < 64, st, true);
    const double ratio = st.octaves + st.semitones / 12.0 + st.cents / 1200.0 + st.halfCent / 2400.0;
    return static_cast<float>((i < 64 ? -ratio : ratio) + kTiny);
}

float CModMatrix::fMXCutoff(float v, char* text, float*) {
    // Quadratic, so small amounts stay fine; the text is the reach in octaves (8 at full).
    const double k = knob(v);
    const double r = bipolar(k);
    const double a = r * std::fabs(r);
    writeSteps(text, k < 64.0, stepsOf(8.0 * a), false);
    return amount(a);
}

float CModMatrix::fMXPitchCutoff(float v, char* text, float*) {
    const double k = knob(v);
    const double r = bipolar(k);
    const double a = 0.25 * r * std::fabs(r);
    writeSteps(text, k < 64.0, stepsOf(8.0 * a), true);
    return amount(a * 9.6);
}
