/*
 * Turns phoneme spellings into quantised lattice frames and packs them as bits. SpellWord splits
 * the text into tokens, lays out one FrameTarget per frame, then smooths joins, levels and pitch
 * over the finished list. AddWord takes that list, derives reflection coefficients from the
 * resonances, picks table entries and writes their codes through Put. It keeps a copy of the state
 * a decoder would hold, because the repeat flag and the kept upper coefficients depend on the
 * preceding frame, so the frames of a word must be passed together and in playing order.
 */
#include "models/glypho/SpeechEncoder.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace glypho::speech {

namespace {

constexpr double kPi = 3.14159265358979323846;

// How a phoneme is made.
enum class Manner {
    kVowel,
    kSonorant,        // liquids, glides and nasals: voiced, quieter
    kVoicedFricative, // voiced murmur at the place's formants
    kFricative,       // noise through two resonances
    kAspirate,        // noise through the next vowel's formants
    kUnvoicedStop,    // closure, burst, aspiration
    kVoicedStop,      // voice bar, burst
};

// Not all fields are used for all manners: fricatives and unvoiced stops pass only f1 and f2 to
// Noise, and the aspirate takes both resonances from the vowel or sonorant that follows.
struct Phoneme {
    const char* name;
    Manner manner;
    float f1, f2, f3; // formants (for fricatives and bursts: the two resonances in f1, f2)
    float b1, b2;     // their bandwidths
    int frames;       // usual length in 1/40 s frames
    float rms;
};

// Formant targets of an adult speaking voice, our own rounded values.
constexpr Phoneme kPhonemes[] = {
    {"IY", Manner::kVowel, 280, 2250, 2900, 60, 100, 5, 0.30f},
    {"IH", Manner::kVowel, 400, 1900, 2550, 70, 100, 4, 0.32f},
    {"EH", Manner::kVowel, 550, 1770, 2490, 70, 100, 4, 0.34f},
    {"AE", Manner::kVowel, 690, 1660, 2490, 80, 100, 5, 0.36f},
    {"AA", Manner::kVowel, 710, 1100, 2540, 80, 100, 5, 0.36f},
    {"AO", Manner::kVowel, 590, 880, 2540, 80, 100, 5, 0.34f},
    {"UH", Manner::kVowel, 450, 1030, 2380, 70, 100, 4, 0.32f},
    {"UW", Manner::kVowel, 310, 870, 2250, 60, 100, 5, 0.30f},
    {"AH", Manner::kVowel, 620, 1220, 2550, 80, 100, 4, 0.34f},
    {"ER", Manner::kVowel, 470, 1380, 1690, 70, 100, 5, 0.30f},
    {"AX", Manner::kVowel, 500, 1400, 2500, 80, 110, 2, 0.26f},
    {"L", Manner::kSonorant, 360, 1100, 2700, 90, 150, 2, 0.20f},
    {"R", Manner::kSonorant, 420, 1250, 1600, 90, 120, 2, 0.20f},
    {"W", Manner::kSonorant, 300, 650, 2200, 80, 120, 2, 0.18f},
    {"Y", Manner::kSonorant, 280, 2150, 2900, 70, 120, 2, 0.18f},
    {"M", Manner::kSonorant, 250, 1000, 2300, 150, 250, 3, 0.12f},
    {"N", Manner::kSonorant, 250, 1500, 2500, 150, 250, 3, 0.12f},
    {"NG", Manner::kSonorant, 250, 1900, 2500, 150, 250, 3, 0.12f},
    {"V", Manner::kVoicedFricative, 250, 1100, 2300, 120, 200, 3, 0.08f},
    {"DH", Manner::kVoicedFricative, 250, 1500, 2500, 120, 200, 2, 0.08f},
    {"Z", Manner::kVoicedFricative, 250, 1700, 2600, 120, 200, 3, 0.08f},
    {"ZH", Manner::kVoicedFricative, 250, 1900, 2500, 120, 200, 3, 0.08f},
    {"S", Manner::kFricative, 3600, 2700, 0, 300, 400, 3, 0.12f},
    {"SH", Manner::kFricative, 2400, 3300, 0, 300, 400, 3, 0.14f},
    {"F", Manner::kFricative, 1500, 3300, 0, 1500, 1000, 3, 0.04f},
    {"TH", Manner::kFricative, 1800, 3400, 0, 1500, 1000, 3, 0.04f},
    {"HH", Manner::kAspirate, 0, 0, 0, 300, 300, 2, 0.06f},
    {"P", Manner::kUnvoicedStop, 800, 2000, 0, 800, 1000, 4, 0.10f},
    {"T", Manner::kUnvoicedStop, 3500, 2500, 0, 400, 600, 4, 0.15f},
    {"K", Manner::kUnvoicedStop, 1900, 3000, 0, 300, 600, 4, 0.15f},
    {"B", Manner::kVoicedStop, 300, 900, 2200, 100, 150, 2, 0.12f},
    {"D", Manner::kVoicedStop, 300, 1700, 2600, 100, 150, 2, 0.12f},
    {"G", Manner::kVoicedStop, 300, 1900, 2400, 100, 150, 2, 0.12f},
};

// Diphthongs and affricates as sequences of the phonemes above.
struct Expansion {
    const char* name;
    const char* sequence;
};
constexpr Expansion kExpansions[] = {
    {"EY", "EH:2 IY:3"}, {"AY", "AA:3 IH:3"}, {"OW", "AO:2 UW:3"}, {"AW", "AA:3 UW:2"},
    {"OY", "AO:3 IY:2"}, {"CH", "T:2 SH:2"},  {"JH", "D:1 ZH:2"},
};

const Phoneme* FindPhoneme(std::string_view name) {
    for (const Phoneme& p : kPhonemes)
        if (name == p.name) return &p;
    return nullptr;
}

struct Token {
    const Phoneme* phoneme;
    int frames;
};

// Appends to tokens rather than replacing them, which lets an expansion call it again in the
// middle of a word. JH, for instance, becomes D with 1 frame and ZH with 2.
void Tokenise(std::string_view text, std::vector<Token>& tokens) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ') ++end;
        if (end == at) break;
        std::string_view word = text.substr(at, end - at);
        at = end;
        int frames = 0;
        if (const std::size_t colon = word.find(':'); colon != std::string_view::npos) {
            for (char c : word.substr(colon + 1))
                if (c >= '0' && c <= '9') frames = frames * 10 + (c - '0');
            word = word.substr(0, colon);
        }
        bool expanded = false;
        for (const Expansion& e : kExpansions)
            if (word == e.name) {
                Tokenise(e.sequence, tokens);
                expanded = true;
            }
        if (expanded) continue;
        if (const Phoneme* p = FindPhoneme(word)) tokens.push_back({p, frames > 0 ? frames : p->frames});
    }
}

// Sets three formants and two bandwidths. The remaining entries keep the defaults of FrameTarget,
// so a voiced frame has five pole pairs and fills all ten orders of the lattice.
FrameTarget Voiced(float f1, float f2, float f3, float b1, float b2, float rms) {
    FrameTarget t;
    t.kind = FrameTarget::kVoiced;
    t.formant_hz[0] = f1;
    t.formant_hz[1] = f2;
    t.formant_hz[2] = f3;
    t.bandwidth_hz[0] = b1;
    t.bandwidth_hz[1] = b2;
    t.rms = rms;
    return t;
}

FrameTarget Noise(float fa, float fb, float ba, float bb, float rms) {
    FrameTarget t;
    t.kind = FrameTarget::kUnvoiced;
    t.num_formants = 2;
    t.formant_hz[0] = fa;
    t.formant_hz[1] = fb;
    t.bandwidth_hz[0] = ba;
    t.bandwidth_hz[1] = bb;
    t.rms = rms;
    return t;
}

// Aspiration takes the shape of the vowel that follows (a neutral one at the end of a word).
const Phoneme& NextVoiced(const std::vector<Token>& tokens, std::size_t from) {
    // Voiced fricatives and voiced stops are passed over in the search. The fallback is
    // dereferenced without a test, so AX has to stay in kPhonemes.
    for (std::size_t i = from; i < tokens.size(); ++i)
        if (tokens[i].phoneme->manner == Manner::kVowel || tokens[i].phoneme->manner == Manner::kSonorant)
            return *tokens[i].phoneme;
    return *FindPhoneme("AX");
}

} // namespace

// Works in passes over one list: lay out the frames, blend voiced joins, soften voiced edges, set
// the pitch, append silence. An empty or wholly unknown spelling yields just the closing silent
// frame.
std::vector<FrameTarget> SpellWord(std::string_view text) {
    std::vector<Token> tokens;
    Tokenise(text, tokens);
    std::vector<FrameTarget> frames;
    std::vector<int> owner; // the token each frame came from
    auto add = [&](const FrameTarget& t, std::size_t token) {
        frames.push_back(t);
        owner.push_back(static_cast<int>(token));
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Phoneme& p = *tokens[i].phoneme;
        const int n = tokens[i].frames;
        const Phoneme& next = NextVoiced(tokens, i + 1);
        switch (p.manner) {
        case Manner::kVowel:
        case Manner::kSonorant:
        case Manner::kVoicedFricative:
            for (int k = 0; k < n; ++k) add(Voiced(p.f1, p.f2, p.f3, p.b1, p.b2, p.rms), i);
            break;
        case Manner::kFricative:
            for (int k = 0; k < n; ++k) add(Noise(p.f1, p.f2, p.b1, p.b2, p.rms), i);
            break;
        case Manner::kAspirate:
            for (int k = 0; k < n; ++k) add(Noise(next.f1, next.f2, p.b1, p.b2, p.rms), i);
            break;
        case Manner::kUnvoicedStop:
            // Closure, burst, then aspiration into what follows.
            for (int k = 0; k < std::max(n - 2, 1); ++k) add(FrameTarget{}, i);
            // The closure takes n - 2 frames but at least one, so an unvoiced stop lasts three
            // frames or more. The usual 4 gives two silent frames and T:2 gives one, followed in
            // both cases by burst and aspiration.
            add(Noise(p.f1, p.f2, p.b1, p.b2, p.rms), i);
            add(Noise(next.f1, next.f2, 300.0f, 300.0f, 0.06f), i);
            break;
        case Manner::kVoicedStop:
            // A voice bar under the closure, then the release at the place's formants.
            add(Voiced(200.0f, 1000.0f, 2300.0f, 100.0f, 200.0f, 0.04f), i);
            for (int k = 1; k < n; ++k) add(Voiced(p.f1, p.f2, p.f3, p.b1, p.b2, p.rms), i);
            break;
        }
    }
    // Glides between voiced neighbours: the first frame of a voiced phoneme that follows another
    // is halfway between the two; voicing starts and ends softer.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // Blending runs in place from left to right, so a one-frame phoneme hands on values that
        // are already blended. Between L and AA, the first formant of the first AA frame becomes
        // 0.5 * (360 + 710) = 535 Hz. The owner test leaves the voice bar and release of one stop
        // unblended.
        FrameTarget& t = frames[i];
        const FrameTarget& before = frames[i - 1];
        if (t.kind == FrameTarget::kVoiced && before.kind == FrameTarget::kVoiced && owner[i] != owner[i - 1])
            for (int f = 0; f < 3; ++f) {
                t.formant_hz[f] = 0.5f * (t.formant_hz[f] + before.formant_hz[f]);
                t.bandwidth_hz[f] = 0.5f * (t.bandwidth_hz[f] + before.bandwidth_hz[f]);
            }
    }
    // Only kind is read from the neighbours, so earlier scaling does not affect later frames. A
    // lone voiced frame both starts and ends but is scaled once: 0.36 becomes 0.216.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].kind != FrameTarget::kVoiced) continue;
        const bool starts = i == 0 || frames[i - 1].kind != FrameTarget::kVoiced;
        const bool ends = i + 1 == frames.size() || frames[i + 1].kind != FrameTarget::kVoiced;
        if (starts || ends) frames[i].rms *= 0.6f;
    }
    // The voice falls from 125 to 90 Hz over the word.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const float x =
            frames.size() > 1 ? static_cast<float>(i) / static_cast<float>(frames.size() - 1) : 0.0f;
        frames[i].f0_hz = 125.0f - 35.0f * x;
    }
    // Added after the pitch pass, so the fall reaches 90 Hz on the last frame of the spelling
    // itself. A triggered word stays on this frame when it is over.
    frames.push_back(FrameTarget{});
    return frames;
}

namespace {

// The all-pole polynomial of a set of resonances at the LPC rate, as reflection coefficients
// (a[0] = 1; the lattice realises 1 / A(z) with A_{m+1}(z) = A_m(z) + k_m z^-(m+1) A_m(1/z)).
void ReflectionCoefficients(const FrameTarget& t, int order, double* k) {
    double a[11] = {1.0};
    int degree = 0;
    for (int f = 0; f < t.num_formants && degree + 2 <= order; ++f) {
        // A pole pair at radius r and angle 2 pi f / rate has the factor 1 + c z^-1 + d z^-2. A
        // bandwidth of 100 Hz at 8 kHz gives r = 0.961 and d = 0.924. At 0 Hz the cosine is 1 and
        // the pair becomes a double real pole.
        const double r = std::exp(-kPi * t.bandwidth_hz[f] / kLPCSampleRate);
        const double c = -2.0 * r * std::cos(2.0 * kPi * t.formant_hz[f] / kLPCSampleRate);
        const double d = r * r;
        // Multiplies the polynomial by the new factor in place. Running j downwards keeps a[j - 1]
        // and a[j - 2] at their old values until they have been used.
        for (int j = degree + 2; j >= 1; --j) a[j] += c * a[j - 1] + (j >= 2 ? d * a[j - 2] : 0.0);
        degree += 2;
    }
    for (int i = degree; i < 10; ++i) k[i] = 0.0;
    // Step down from the top order.
    for (int m = degree; m >= 1; --m) {
        // The top coefficient of a polynomial of degree m is its reflection coefficient. Positive
        // bandwidths keep the poles inside the unit circle, so its magnitude stays below 1 and the
        // scale is finite.
        const double km = a[m];
        k[m - 1] = km;
        double b[11];
        const double scale = 1.0 / (1.0 - km * km);
        for (int j = 1; j < m; ++j) b[j] = (a[j] - km * a[m - j]) * scale;
        for (int j = 1; j < m; ++j) a[j] = b[j];
    }
}

// Nearest table entry, measured in arcsine (where equal steps move the formants about equally).
template <typename T, std::size_t N>
int Nearest(const std::array<T, N>& table, int size, double k, double unit) {
    const double target = std::asin(std::clamp(k, -0.999, 0.999));
    int best = 0;
    double best_distance = 1e9;
    for (int i = 0; i < size; ++i) {
        const double d = std::fabs(std::asin(static_cast<double>(table[i]) / unit) - target);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

// Output energy of the lattice for an input, as the synthesiser runs it.
double LatticeEnergy(const double* k, const double* input, int input_size, int length) {
    double s[11] = {};
    double energy = 0.0;
    for (int n = 0; n < length; ++n) {
        double x = n < input_size ? input[n] : 0.0;
        double f[10];
        for (int i = 9; i >= 0; --i) {
            x -= k[i] * s[i];
            f[i] = x;
        }
        // Downwards, so that s[i] still holds the preceding sample's value when s[i + 1] takes it.
        for (int i = 9; i >= 0; --i) s[i + 1] = s[i] + k[i] * f[i];
        s[0] = x;
        energy += x * x;
    }
    return energy;
}

// Searches from first to last, both included. The logarithmic measure compares ratios, so 40 is as
// far from 80 as 160 is; it needs a positive value.
int NearestIndex(const std::array<uint8_t, 64>& table, int first, int last, double value, bool logarithmic) {
    int best = first;
    double best_distance = 1e9;
    for (int i = first; i <= last; ++i) {
        const double v = table[i];
        const double d = logarithmic ? std::fabs(std::log(v / value)) : std::fabs(v - value);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

} // namespace

// Sends the highest bit of value first, yet fills each byte from its lowest bit up. Writing 11
// (binary 1011) with 4 bits into an empty byte sets bits 0, 2 and 3, which makes 13.
void WordBankEncoder::Put(unsigned value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
        if (bit_ == 0) bytes_.push_back(0);
        bytes_.back() |= static_cast<uint8_t>(((value >> b) & 1u) << bit_);
        bit_ = (bit_ + 1) & 7;
    }
}

// Encodes one word and closes it with the end code. What goes into frames_ is the quantised frame,
// not the target, so it matches what the written codes stand for.
void WordBankEncoder::AddWord(const std::vector<FrameTarget>& targets) {
    LPCSpeechFrame state; // the decoder starts every word from zero
    for (const FrameTarget& t : targets) {
        // A silent frame is its energy code alone. The coefficients stay in state, but the zero
        // energy makes the next sounding frame send its own in full.
        if (t.kind == FrameTarget::kSilent || t.rms <= 0.0f) {
            Put(kEnergySilent, kEnergyBits);
            state.energy = 0;
            frames_.push_back(state);
            continue;
        }
        const bool voiced = t.kind == FrameTarget::kVoiced;
        double k[10];
        ReflectionCoefficients(t, voiced ? 10 : 4, k);
        LPCSpeechFrame frame = state;
        int index[10] = {};
        index[0] = Nearest(k0_lut_, 32, k[0], 32768.0);
        index[1] = Nearest(k1_lut_, 32, k[1], 32768.0);
        frame.k0 = k0_lut_[index[0]];
        frame.k1 = k1_lut_[index[1]];
        const int coded = voiced ? 10 : 4; // unvoiced frames keep the previous k4..k9
        for (int i = 2; i < coded; ++i) {
            index[i] = Nearest(k_lut_[i - 2], 1 << kCoefficientBits[i], k[i], 128.0);
            frame.k[i - 2] = k_lut_[i - 2][index[i]];
        }
        int pitch = 0;
        // Index 0 is left for unvoiced frames, so the search begins at 1. For 125 Hz at 8 kHz the
        // wanted period is 64 samples, for 90 Hz about 89.
        if (voiced) pitch = NearestIndex(period_lut_, 1, 63, kLPCSampleRate / t.f0_hz, true);
        frame.period = period_lut_[pitch];

        // The level: energy of the filter's response to one excitation, per pitch period (or
        // per sample of noise), against the wanted output level.
        double q[10] = {frame.k0 / 32768.0, frame.k1 / 32768.0};
        // The quantised coefficients are measured rather than the exact ones, so the chosen level
        // also makes up for the change in gain that rounding causes.
        for (int i = 2; i < 10; ++i) q[i] = frame.k[i - 2] / 128.0;
        double unit_power;
        if (voiced) {
            // Takes the samples LatticeStep would read from the pulse table for a period that
            // starts exactly on a sample, with the same scaling by 1.5 / 128.
            double pulse[kExcitationPulseSize / kExcitationPulseOversampling];
            for (int j = 0; j < kExcitationPulseSize / kExcitationPulseOversampling; ++j)
                pulse[j] = 1.5 * lut_lpc_excitation_pulse[j * kExcitationPulseOversampling] / 128.0;
            unit_power = LatticeEnergy(q, pulse, kExcitationPulseSize / kExcitationPulseOversampling, 800) /
                         frame.period;
        } else {
            // Noise of independent random signs has an output power equal to the energy of the
            // impulse response, so a single impulse measures it without a random run.
            const double impulse = 1.5;
            unit_power = LatticeEnergy(q, &impulse, 1, 800);
        }
        const double amplitude = t.rms / std::sqrt(std::max(unit_power, 1e-12));
        int energy = 1;
        double best = 1e9;
        // Levels are compared as ratios, in units of 1/256: an amplitude of 0.5 looks for the
        // entry nearest to 128.
        for (int e = 1; e < 15; ++e) {
            const double d = std::fabs(std::log(energy_lut_[e] / (256.0 * amplitude)));
            if (d < best) {
                best = d;
                energy = e;
            }
        }
        frame.energy = energy_lut_[energy];

        // A repeat leaves the coefficients out, so those that would be coded must match exactly:
        // k0, k1 and eight entries of k for a voiced frame, two entries for an unvoiced one. After
        // silence and at the start of a word the energy in state is 0, and nothing is repeated.
        const bool repeat = frame.k0 == state.k0 && frame.k1 == state.k1 &&
                            std::equal(frame.k, frame.k + (coded - 2), state.k) && state.energy != 0;
        Put(static_cast<unsigned>(energy), kEnergyBits);
        Put(repeat ? 1u : 0u, kRepeatBits);
        Put(static_cast<unsigned>(pitch), kPitchBits);
        if (repeat) {
            frame.k0 = state.k0;
            frame.k1 = state.k1;
            std::copy(state.k, state.k + 8, frame.k);
        } else {
            for (int i = 0; i < coded; ++i) Put(static_cast<unsigned>(index[i]), kCoefficientBits[i]);
        }
        state = frame;
        frames_.push_back(frame);
    }
    Put(kEnergyEndOfWord, kEnergyBits);
    // With bit_ at 0 the next Put opens a fresh byte, so the following word begins on a byte
    // boundary.
    bit_ = 0; // the rest of the byte is skipped
    ++words_;
}

// The outer index is the bank number. The views refer to string literals and stay valid after the
// vectors are gone. Names must come from kPhonemes or kExpansions, as SpellWord drops others
// without a report.
std::vector<std::vector<std::string_view>> BuiltInBankWords() {
    return {
        // 0: sol-fa syllables
        {"D OW", "R EY", "M IY", "F AA", "S OW L", "L AA", "T IY"},
        // 1: numbers
        {"Z IH R OW", "W AH N", "T UW", "TH R IY", "F AO R", "F AY V", "S IH K S", "S EH V AX N", "EY T",
         "N AY N", "T EH N"},
        // 2: letter names
        {"EY",
         "B IY",
         "S IY",
         "D IY",
         "IY",
         "EH F",
         "JH IY",
         "EY CH",
         "AY",
         "JH EY",
         "K EY",
         "EH L",
         "EH M",
         "EH N",
         "OW",
         "P IY",
         "K Y UW",
         "AA R",
         "EH S",
         "T IY",
         "Y UW",
         "V IY",
         "D AH B AX L Y UW",
         "EH K S",
         "W AY",
         "Z IY"},
        // 3: the studio
        {"Z OW M AX", "S IH N TH", "V OY S", "S AW N D", "B AE S",   "L IY D",     "P AE D",
         "D R AH M",  "B IY T",    "L UW P", "P L EY",   "S T AA P", "S T AA R T", "HH AY",
         "L OW",      "F AE S T",  "S L OW", "AH P",     "D AW N",   "L EH F T",   "R AY T",
         "AA N",      "AO F",      "Y EH S", "N OW",     "M AO R"},
        // 4: longer words
        {"R EH D",
         "AO R IH N JH",
         "Y EH L OW",
         "G R IY N",
         "B L UW",
         "V AY AX L AX T",
         "B L AE K",
         "W AY T",
         "HH AX L OW",
         "G UH D B AY",
         "W EH L K AX M",
         "K AX M P Y UW T ER",
         "M AX SH IY N",
         "M Y UW Z IH K",
         "R IH DH AX M",
         "M EH L AX D IY",
         "HH AA R M AX N IY",
         "IH L EH K T R IH K",
         "D IH JH IH T AX L",
         "AE N AX L AO G",
         "R OW B AA T",
         "S IH S T AX M"},
    };
}

} // namespace glypho::speech
