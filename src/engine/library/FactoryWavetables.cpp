#include "engine/library/FactoryWavetables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <numbers>

#include "engine/library/LibraryFiles.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace zoma::library {
namespace fs = std::filesystem;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kPeak = 0.9;             // every wave's peak: headroom for the oscillator's interpolation
constexpr double kFundamentalShare = 0.2; // least share of a wave's energy in harmonic 1
constexpr unsigned kFileRate = 44100;     // written into the files; the oscillators ignore it

// One wave as harmonic amplitudes (index k = harmonic k; index 0 unused) and phases (radians,
// of a sine).
struct Spectrum {
    std::vector<double> amp, phase;
    explicit Spectrum(unsigned harmonics) : amp(harmonics + 1, 0.0), phase(harmonics + 1, 0.0) {}
    unsigned top() const { return static_cast<unsigned>(amp.size()) - 1; }
};

// In-place radix-2 FFT of a power-of-two size, e^{+i} (inverse direction, unnormalised).
void inverseFft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2.0 * kPi / static_cast<double>(len);
        for (std::size_t start = 0; start < n; start += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w(std::cos(angle * static_cast<double>(k)),
                                             std::sin(angle * static_cast<double>(k)));
                const std::complex<double> a = x[start + k], b = x[start + k + len / 2] * w;
                x[start + k] = a + b;
                x[start + k + len / 2] = a - b;
            }
        }
    }
}

// The fundamental gets at least its share of the energy, so the period is always the cycle.
void keepFundamental(Spectrum& s) {
    double rest = 0.0;
    for (unsigned k = 2; k <= s.top(); ++k) rest += s.amp[k] * s.amp[k];
    const double least = std::sqrt(rest * kFundamentalShare / (1.0 - kFundamentalShare));
    if (std::fabs(s.amp[1]) < least) s.amp[1] = least;
}

// One cycle of n samples from the spectrum (harmonics at or above n / 2 are dropped), peak kPeak.
void synthesize(Spectrum s, unsigned n, float* out) {
    keepFundamental(s);
    std::vector<std::complex<double>> x(n);
    for (unsigned k = 1; k <= s.top() && k < n / 2; ++k) {
        // a sin(wt + p) = Re(c e^{iwt}) with c = a e^{i(p - pi/2)}; both bins carry half.
        const std::complex<double> c = std::polar(s.amp[k] / 2.0, s.phase[k] - kPi / 2.0);
        x[k] = c;
        x[n - k] = std::conj(c);
    }
    inverseFft(x);
    double peak = 0.0;
    for (unsigned i = 0; i < n; ++i) peak = std::max(peak, std::fabs(x[i].real()));
    const double gain = peak > 0.0 ? kPeak / peak : 0.0;
    for (unsigned i = 0; i < n; ++i) out[i] = static_cast<float>(x[i].real() * gain);
}

unsigned harmonicsFor(unsigned cycle) {
    return cycle / 2 - 1;
}

// ---- the recipes: spectrum of wave w of a row of `waves`, for a cycle of `cycle` samples.
using Recipe = std::function<Spectrum(unsigned w, unsigned waves, unsigned cycle)>;

double along(unsigned w, unsigned waves) {
    return waves > 1 ? static_cast<double>(w) / (waves - 1) : 0.0;
}

Spectrum sawtooth(unsigned cycle, double cutoff) {
    Spectrum s(harmonicsFor(cycle));
    for (unsigned k = 1; k <= s.top(); ++k) {
        const double r = k / cutoff;
        s.amp[k] = 1.0 / k / std::sqrt(1.0 + r * r * r * r); // a 12 dB-per-octave fall past the cutoff
    }
    return s;
}

// A centred pulse of duty d: a_k = 2 sin(pi k d) / (pi k), as cosines.
Spectrum pulse(unsigned cycle, double d) {
    Spectrum s(harmonicsFor(cycle));
    for (unsigned k = 1; k <= s.top(); ++k) {
        s.amp[k] = 2.0 * std::sin(kPi * k * d) / (kPi * k);
        s.phase[k] = kPi / 2.0;
    }
    return s;
}

// The four classic shapes, 0 sine, 1 triangle, 2 sawtooth, 3 square.
Spectrum classic(unsigned shape, unsigned cycle) {
    Spectrum s(harmonicsFor(cycle));
    for (unsigned k = 1; k <= s.top(); ++k) {
        const bool odd = k % 2 == 1;
        switch (shape) {
        case 0:
            s.amp[k] = k == 1 ? 1.0 : 0.0;
            break;
        case 1:
            s.amp[k] = odd ? 1.0 / (static_cast<double>(k) * k) : 0.0;
            s.phase[k] = (k / 2) % 2 == 1 ? kPi : 0.0; // alternating signs
            break;
        case 2:
            s.amp[k] = 1.0 / k;
            break;
        default:
            s.amp[k] = odd ? 1.0 / k : 0.0;
            break;
        }
    }
    return s;
}

// A resonance of the vocal tract or a filter: peak 1 at f, falling off over the bandwidth b.
double resonance(double hz, double f, double b) {
    const double x = (hz - f) / (b / 2.0);
    return 1.0 / (1.0 + x * x);
}

struct Vowel {
    double f1, f2, f3;
};
// Typical formant frequencies of sung vowels (Hz): a, e, i, o, u.
constexpr Vowel kVowels[] = {
    {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};

Spectrum voiced(unsigned cycle, double f0, const Vowel& v) {
    Spectrum s(std::min(harmonicsFor(cycle), static_cast<unsigned>(6000.0 / f0)));
    for (unsigned k = 1; k <= s.top(); ++k) {
        const double hz = f0 * k;
        const double envelope =
            resonance(hz, v.f1, 90.0) + 0.5 * resonance(hz, v.f2, 110.0) + 0.25 * resonance(hz, v.f3, 160.0);
        s.amp[k] = (0.05 + envelope) / k; // the glottal source falls at 6 dB per octave
    }
    return s;
}

// The drawbar levels 0..8 of harmonics 1, 2, 3, 4, 5, 6, 8 (registrations of our own).
constexpr int kDrawbars[16][7] = {
    {8, 0, 0, 0, 0, 0, 0}, {8, 8, 0, 0, 0, 0, 0}, {8, 8, 8, 0, 0, 0, 0}, {8, 6, 8, 4, 0, 0, 0},
    {8, 8, 8, 8, 0, 0, 0}, {6, 8, 4, 8, 0, 4, 0}, {8, 4, 6, 0, 4, 0, 3}, {8, 8, 8, 6, 4, 3, 2},
    {8, 0, 8, 0, 6, 0, 0}, {7, 8, 8, 8, 8, 0, 0}, {8, 6, 4, 6, 3, 4, 6}, {8, 8, 6, 8, 5, 6, 8},
    {6, 8, 8, 8, 8, 8, 8}, {8, 3, 8, 3, 8, 3, 8}, {5, 8, 6, 8, 6, 8, 8}, {8, 8, 8, 8, 8, 8, 8},
};
constexpr unsigned kDrawbarHarmonic[7] = {1, 2, 3, 4, 5, 6, 8};

struct Table {
    FactoryWavetable info;
    Recipe recipe;
    bool morphShapes = false; // waves crossfaded between the four classic shapes
};

const std::vector<Table>& tables() {
    static const std::vector<Table> list = {
        {{"Analog/ARP 2600 saw.wav", 2048, 8},
         [](unsigned w, unsigned waves, unsigned cycle) {
             // The sawtooth through a closing low-pass: all harmonics down to the eighth.
             return sawtooth(cycle, 1024.0 * std::pow(1.0 / 128.0, along(w, waves)));
         }},
        {{"Classic/Sine Triangle Saw Square.wav", 2048, 64}, nullptr, true},
        {{"Classic/table256/Pulse Width.wav", 256, 32},
         [](unsigned w, unsigned waves, unsigned cycle) {
             return pulse(cycle, 0.5 - 0.4 * along(w, waves));
         }},
        {{"Classic/table64/Chip Pulses.wav", 64, 8},
         [](unsigned w, unsigned, unsigned cycle) {
             constexpr double duty[8] = {0.5, 0.4375, 0.375, 0.3125, 0.25, 0.1875, 0.125, 0.0625};
             return pulse(cycle, duty[w % 8]);
         }},
        {{"Additive/Bright Sweep.wav", 2048, 64},
         [](unsigned w, unsigned waves, unsigned cycle) {
             // From the sine to 256 harmonics of the sawtooth, the count doubling every eighth of the row.
             const double count = std::pow(2.0, 8.0 * along(w, waves));
             Spectrum s(harmonicsFor(cycle));
             for (unsigned k = 1; k <= s.top(); ++k) {
                 const double edge = std::clamp(count + 1.0 - k, 0.0, 1.0); // the newest harmonic fades in
                 s.amp[k] = edge / k;
             }
             return s;
         }},
        {{"Additive/Harmonic Sweep.wav", 2048, 64},
         [](unsigned w, unsigned waves, unsigned cycle) {
             // A band of harmonics, three wide, moving from the fundamental up to the 48th.
             const double centre = 1.0 + 47.0 * along(w, waves);
             Spectrum s(std::min(harmonicsFor(cycle), 64u));
             for (unsigned k = 1; k <= s.top(); ++k) {
                 const double x = (k - centre) / 3.0;
                 s.amp[k] = std::exp(-0.5 * x * x);
             }
             return s;
         }},
        {{"Additive/Odd to Even.wav", 2048, 32},
         [](unsigned w, unsigned waves, unsigned cycle) {
             // The square's odd harmonics give way to the even ones.
             const double t = along(w, waves);
             Spectrum s(std::min(harmonicsFor(cycle), 128u));
             for (unsigned k = 1; k <= s.top(); ++k) s.amp[k] = (k % 2 == 1 ? 1.0 - 0.9 * t : t) / k;
             s.amp[1] = 1.0;
             return s;
         }},
        {{"Additive/table4096/Drawbar Organ.wav", 4096, 16},
         [](unsigned w, unsigned, unsigned cycle) {
             Spectrum s(std::min(harmonicsFor(cycle), 8u));
             for (int bar = 0; bar < 7; ++bar) {
                 const int level = kDrawbars[w % 16][bar];
                 // Each drawbar step is 3 dB; level 0 is off.
                 s.amp[kDrawbarHarmonic[bar]] = level == 0 ? 0.0 : std::pow(10.0, -3.0 * (8 - level) / 20.0);
             }
             return s;
         }},
        {{"Formant/table2048/Vowels.wav", 2048, 64},
         [](unsigned w, unsigned waves, unsigned cycle) {
             // a, e, i, o, u, the formants gliding from one vowel to the next.
             const double x = 4.0 * along(w, waves);
             const unsigned i = std::min(3u, static_cast<unsigned>(x));
             const double t = x - i;
             const Vowel& a = kVowels[i];
             const Vowel& b = kVowels[i + 1];
             const Vowel v{a.f1 + t * (b.f1 - a.f1), a.f2 + t * (b.f2 - a.f2), a.f3 + t * (b.f3 - a.f3)};
             return voiced(cycle, 110.0, v);
         }},
        {{"Formant/table512/Formant Sweep.wav", 512, 32},
         [](unsigned w, unsigned waves, unsigned cycle) {
             // One resonance sweeping 300 Hz to 3.6 kHz over a 220 Hz buzz.
             const double f = 300.0 * std::pow(12.0, along(w, waves));
             Spectrum s(std::min(harmonicsFor(cycle), 40u));
             for (unsigned k = 1; k <= s.top(); ++k) s.amp[k] = (0.05 + resonance(220.0 * k, f, 250.0)) / k;
             return s;
         }},
    };
    return list;
}

// Little-endian fields into a buffer of fixed size.
struct Writer {
    std::vector<std::uint8_t>& b;
    std::size_t at = 0;
    void u16(unsigned v) {
        b[at++] = static_cast<std::uint8_t>(v & 0xff);
        b[at++] = static_cast<std::uint8_t>((v >> 8) & 0xff);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at++] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xff);
    }
    void tag(const char* t) {
        for (int i = 0; i < 4; ++i) b[at++] = static_cast<std::uint8_t>(t[i]);
    }
};

} // namespace

const std::vector<FactoryWavetable>& factoryWavetables() {
    static const std::vector<FactoryWavetable> list = [] {
        std::vector<FactoryWavetable> out;
        for (const Table& t : tables()) out.push_back(t.info);
        return out;
    }();
    return list;
}

std::vector<float> makeFactoryWavetable(std::size_t index) {
    if (index >= tables().size()) return {};
    const Table& t = tables()[index];
    const unsigned n = t.info.cycle, waves = t.info.waves;
    std::vector<float> out(static_cast<std::size_t>(n) * waves);
    if (t.morphShapes) {
        // The four shapes, each at full level, crossfaded in the order sine, triangle, saw, square.
        std::vector<float> shapes(static_cast<std::size_t>(n) * 4);
        for (unsigned shape = 0; shape < 4; ++shape) synthesize(classic(shape, n), n, &shapes[shape * n]);
        for (unsigned w = 0; w < waves; ++w) {
            const double x = 3.0 * along(w, waves);
            const unsigned i = std::min(2u, static_cast<unsigned>(x));
            const double f = x - i;
            std::vector<double> wave(n);
            double peak = 0.0;
            for (unsigned s = 0; s < n; ++s) {
                wave[s] = (1.0 - f) * shapes[i * n + s] + f * shapes[(i + 1) * n + s];
                peak = std::max(peak, std::fabs(wave[s]));
            }
            // Shapes with their peaks in different places partly cancel; the blend is brought
            // back to the common peak.
            for (unsigned s = 0; s < n; ++s)
                out[static_cast<std::size_t>(w) * n + s] =
                    static_cast<float>(peak > 0.0 ? wave[s] * kPeak / peak : 0.0);
        }
        return out;
    }
    for (unsigned w = 0; w < waves; ++w)
        synthesize(t.recipe(w, waves, n), n, &out[static_cast<std::size_t>(w) * n]);
    return out;
}

std::vector<std::uint8_t> floatWavFile(const std::vector<float>& samples) {
    constexpr std::uint32_t kHeader = 58; // RIFF, fmt (18 bytes), fact and data headers
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
    std::vector<std::uint8_t> bytes(kHeader + dataBytes);
    Writer w{bytes};
    w.tag("RIFF");
    w.u32(kHeader - 8 + dataBytes); // everything after this field
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(18);
    w.u16(3); // IEEE float
    w.u16(1); // mono
    w.u32(kFileRate);
    w.u32(kFileRate * 4);
    w.u16(4);
    w.u16(32);
    w.u16(0); // no extension
    w.tag("fact");
    w.u32(4);
    w.u32(static_cast<std::uint32_t>(samples.size()));
    w.tag("data");
    w.u32(dataBytes);
    for (float v : samples) w.u32(std::bit_cast<std::uint32_t>(v));
    return bytes;
}

int writeFactoryWavetables(const fs::path& folder) {
    int written = 0;
    const auto& list = factoryWavetables();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto target = zoma::safeJoin(folder, list[i].path);
        if (!target) continue;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(*target, ec))) continue;
        if (!zoma::ensureDirectory(target->parent_path())) {
            zlog("cannot make the folder for %s", target->c_str());
            continue;
        }
        const std::vector<std::uint8_t> file = floatWavFile(makeFactoryWavetable(i));
        if (writeIfMissing(*target, file.data(), file.size()))
            ++written;
        else
            zlog("cannot write the wavetable %s", target->c_str());
    }
    return written;
}

} // namespace zoma::library
