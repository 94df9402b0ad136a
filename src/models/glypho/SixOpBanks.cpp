#include "models/glypho/SixOpBanks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "models/fm/Cartridge.h"
#include "models/fm/Cores.h"
#include "models/fm/FmTables.h"

namespace glypho {

namespace {

using namespace ::fm;

// A small generator of our own, so the banks come out the same on every build.
struct Dice {
    uint32_t state;
    int operator()(int lo, int hi) noexcept {
        state = state * 1664525u + 1013904223u;
        return lo + static_cast<int>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
    }
};

// The kinds of voice each bank mixes, by position: keys, plucks, brass, strings, organs, basses,
// bells (harmonic ratios only) and pads. Every carrier sits on ratio 1, every modulator on a
// whole ratio, so each voice speaks at its note.
enum Kind { kKeys, kPluck, kBrass, kStrings, kOrgan, kBass, kBell, kPad, kNumKinds };
constexpr const char* kKindNames[kNumKinds] = {"KEYS",  "PLUCK", "BRASS", "STRNG",
                                               "ORGAN", "BASS",  "BELL",  "PAD"};
// Algorithms that suit each kind (numbered 0..31).
constexpr int kKindAlgorithms[kNumKinds][4] = {{4, 4, 0, 10},  {1, 2, 6, 15},    {17, 21, 1, 14},
                                               {1, 0, 13, 17}, {31, 30, 24, 28}, {0, 1, 15, 16},
                                               {4, 5, 21, 28}, {14, 15, 18, 27}};

void makeRecord(int bank, int index, uint8_t r[kRecordBytes]) {
    std::memset(r, 0, kRecordBytes);
    Dice dice{static_cast<uint32_t>(0x5EEDu + 977u * static_cast<uint32_t>(bank * 32 + index))};
    const Kind kind = static_cast<Kind>((index + bank * 3) % kNumKinds);
    const int algorithm = kKindAlgorithms[kind][dice(0, 3)];
    const bool percussive = kind == kKeys || kind == kPluck || kind == kBass || kind == kBell;
    bool first_carrier = true;
    for (int k = 1; k <= 6; ++k) {
        uint8_t* op = r + operatorBlock(k);
        const bool carrier = isCarrier(algorithm, k);
        // Rates: attack, decay, sustain decay, release.
        op[kOpRates + 0] =
            static_cast<uint8_t>(kind == kPad || kind == kStrings ? dice(45, 70) : dice(85, 99));
        op[kOpRates + 1] = static_cast<uint8_t>(percussive ? dice(35, 60) : dice(50, 80));
        op[kOpRates + 2] = static_cast<uint8_t>(percussive ? dice(20, 40) : dice(60, 90));
        op[kOpRates + 3] = static_cast<uint8_t>(kind == kPad ? dice(40, 55) : dice(55, 75));
        op[kOpLevels + 0] = 99;
        op[kOpLevels + 1] = static_cast<uint8_t>(percussive ? dice(80, 92) : dice(90, 99));
        op[kOpLevels + 2] = static_cast<uint8_t>(percussive ? dice(60, 80) : dice(85, 99));
        op[kOpLevels + 3] = 0;
        op[kOpBreakPoint] = 39; // C3
        op[kOpLeftDepth] = 0;
        op[kOpRightDepth] = static_cast<uint8_t>(carrier ? 0 : dice(0, 30));
        op[kOpLeftCurve] = 0;
        op[kOpRightCurve] = 0; // -LIN: modulators a little softer up the keyboard
        op[kOpRateScaling] = static_cast<uint8_t>(dice(0, 3));
        op[kOpAmpModSens] = 0;
        op[kOpVelocitySens] = static_cast<uint8_t>(dice(0, 3));
        op[kOpOutputLevel] =
            static_cast<uint8_t>(carrier ? dice(90, 99) : dice(kind == kOrgan ? 40 : 55, 82));
        op[kOpMode] = 0;
        static constexpr int kModulatorRatios[] = {1, 1, 2, 2, 3, 4, 5, 7};
        // The first carrier always sounds the note itself; an organ's others sit on harmonics.
        op[kOpCoarse] = static_cast<uint8_t>(carrier ? (kind == kOrgan && !first_carrier ? dice(1, 4) : 1)
                                                     : kModulatorRatios[dice(0, 7)]);
        if (carrier) first_carrier = false;
        op[kOpFine] = 0;
        op[kOpDetune] = static_cast<uint8_t>(carrier ? 7 : dice(6, 8));
    }
    // A neutral pitch envelope.
    for (int i = 0; i < 4; ++i) {
        r[kPitchRates + i] = 99;
        r[kPitchLevels + i] = 50;
    }
    r[kAlgorithm] = static_cast<uint8_t>(algorithm);
    r[kFeedback] = static_cast<uint8_t>(dice(0, 7));
    r[kOscSync] = static_cast<uint8_t>(percussive ? 1 : 0);
    r[kLfoSpeed] = static_cast<uint8_t>(dice(20, 45));
    r[kLfoDelay] = static_cast<uint8_t>(dice(0, 60));
    r[kLfoPitchDepth] = static_cast<uint8_t>(dice(0, 6));
    r[kLfoAmpDepth] = 0;
    r[kLfoSync] = 0;
    r[kLfoWave] = static_cast<uint8_t>(dice(0, 5));
    r[kPitchModSens] = static_cast<uint8_t>(dice(0, 3));
    r[kTranspose] = 24; // no transposition
    char name[11];
    std::snprintf(name, sizeof name, "%-5s %d%02d", kKindNames[kind], bank + 1, index + 1);
    for (int i = 0; i < kNameLength; ++i) r[kName + i] = static_cast<uint8_t>(name[i] ? name[i] : ' ');
}

std::array<uint8_t, kSixOpBankBytes> makeBank(int bank) {
    std::array<uint8_t, kSixOpBankBytes> packed{};
    uint8_t record[kRecordBytes];
    for (int i = 0; i < 32; ++i) {
        makeRecord(bank, i, record);
        packProgram(record, packed.data() + kPackedVoice * i);
    }
    return packed;
}

uint8_t limited(uint8_t v) noexcept {
    return std::min<uint8_t>(v & 0x7F, 99);
}

} // namespace

const std::array<uint8_t, kSixOpBankBytes> syx_bank_0 = makeBank(0);
const std::array<uint8_t, kSixOpBankBytes> syx_bank_1 = makeBank(1);
const std::array<uint8_t, kSixOpBankBytes> syx_bank_2 = makeBank(2);
const uint8_t* const fm_patches_table[kNumSixOpBanks] = {syx_bank_0.data(), syx_bank_1.data(),
                                                         syx_bank_2.data()};

void UnpackSixOpBank(const uint8_t* packed, std::size_t size, fm::Patch* patches) noexcept {
    // The FM engine's reader takes the bank framed as a dump; what it does not bound is bounded here.
    static_assert(::fm::kVoiceBytes == kSixOpBankBytes);
    std::array<uint8_t, ::fm::kDumpBytes> dump{};
    std::array<uint8_t, kSixOpBankBytes> voices{};
    if (packed != nullptr) std::memcpy(voices.data(), packed, std::min(size, kSixOpBankBytes));
    ::fm::makeDump(voices.data(), dump.data());
    ::fm::Cartridge cartridge;
    cartridge.readFromStream(dump.data(), dump.size());
    uint8_t record[::fm::kRecordBytes];
    for (int n = 0; n < fm::kNumPatches; ++n) {
        cartridge.unpackProgram(record, n);
        for (int j = 0; j < 6; ++j) {
            uint8_t* op = record + ::fm::storageBlock(j);
            op[::fm::kOpOutputLevel] = limited(op[::fm::kOpOutputLevel]);
            op[::fm::kOpFine] = limited(op[::fm::kOpFine]);
            op[::fm::kOpAmpModSens] &= 3;
            op[::fm::kOpVelocitySens] &= 7;
            op[::fm::kOpCoarse] &= 31;
            if (op[::fm::kOpDetune] > 14) op[::fm::kOpDetune] = 14;
        }
        for (int b : {::fm::kLfoSpeed, ::fm::kLfoDelay, ::fm::kLfoPitchDepth, ::fm::kLfoAmpDepth})
            record[b] = limited(record[b]);
        record[::fm::kLfoWave] = std::min<uint8_t>(record[::fm::kLfoWave], 5);
        // Masked before it indexes its table of eight.
        record[::fm::kPitchModSens] &= 7;
        record[::fm::kTranspose] = std::min<uint8_t>(record[::fm::kTranspose] & 0x7F, 48);
        std::memcpy(patches[n].bytes, record, fm::kActiveMaskByte);
        patches[n].bytes[fm::kActiveMaskByte] = 63;
    }
}

namespace {

struct UnpackedBanks {
    fm::Patch banks[kNumSixOpBanks][fm::kNumPatches];
    UnpackedBanks() {
        for (int b = 0; b < kNumSixOpBanks; ++b)
            UnpackSixOpBank(fm_patches_table[b], kSixOpBankBytes, banks[b]);
    }
};

// Built on first use (the main thread initialises every voice before audio runs).
const UnpackedBanks& unpackedBanks() {
    static const UnpackedBanks banks;
    return banks;
}

} // namespace

const fm::Patch* UnpackedSixOpBank(const uint8_t* bank) noexcept {
    for (int b = 0; b < kNumSixOpBanks; ++b)
        if (bank == fm_patches_table[b]) return unpackedBanks().banks[b];
    return nullptr;
}

} // namespace glypho
