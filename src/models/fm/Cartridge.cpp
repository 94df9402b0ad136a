/*
 * Converts voices between three layouts: the record with one byte per parameter, the packed
 * 128-byte voice with several small fields sharing a byte, and the complete dump with header and
 * checksum. Reading narrows from path to open file to byte stream, and the stream step alone
 * decides whether the held dump is replaced. The dump is kept packed and is decoded one program at
 * a time on request, with every field masked, so a dump taken despite a bad checksum still unpacks
 * to bounded values.
 */
#include "models/fm/Cartridge.h"

#include <algorithm>
#include <cstring>

namespace fm {

namespace {

// Each line is printed and flushed even when the caller passes no log; the log receives the same
// text without the newline.
void note(Cartridge::Diagnostics* log, const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
    if (log != nullptr) log->emplace_back(line);
}

// A scaled byte: levels and rates above 99 are brought back onto 0..99.
uint8_t scaled(uint8_t byte) {
    // The top bit is dropped first. Values of 100 and more are rescaled, not clamped to 99: 100
    // becomes 38 and 127 becomes 49, while 99 stays 99.
    int v = byte & 0x7F;
    if (v >= 100) v = static_cast<int>(static_cast<float>(v) / 255.0f * 99.0f);
    return static_cast<uint8_t>(v);
}

} // namespace

// Wrapping at 256 does no harm because only the sum modulo 128 matters. Bytes 100, 100, 100 wrap
// to 44 and give 84, and 300 + 84 = 384 is a multiple of 128.
int sysexChecksum(const uint8_t* data, int n) noexcept {
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    return (0 - sum) & 0x7F;
}

// The checksum covers the voice bytes alone, without the header. Voice bytes must stay below 0x80:
// the reader takes the first 0xF7 as the end, so such a byte among the voices would cut the dump
// short.
void makeDump(const uint8_t voices[kVoiceBytes], uint8_t dump[kDumpBytes]) noexcept {
    const uint8_t header[kDumpHeader] = {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    std::memcpy(dump, header, kDumpHeader);
    std::memcpy(dump + kDumpHeader, voices, kVoiceBytes);
    dump[kDumpChecksum] = static_cast<uint8_t>(sysexChecksum(voices, kVoiceBytes));
    dump[kDumpBytes - 1] = 0xF7;
}

// Each field is masked before it is shifted, so an oversized value cannot spill into its
// neighbour, and every packed byte stays below 0x80 as a dump requires. Rate scaling 3 with detune
// 7 packs to 3 + 7 * 8 = 59, which unpacks to the same pair.
void packProgram(const uint8_t r[kRecordBytes], uint8_t p[kPackedVoice]) noexcept {
    std::memset(p, 0, kPackedVoice);
    for (int j = 0; j < 6; ++j) {
        const uint8_t* b = r + kOpBytes * j;
        uint8_t* o = p + 17 * j;
        for (int i = 0; i <= 10; ++i) o[i] = b[i] & 0x7F;
        o[11] = static_cast<uint8_t>((b[kOpLeftCurve] & 3) | ((b[kOpRightCurve] & 3) << 2));
        o[12] = static_cast<uint8_t>((b[kOpRateScaling] & 7) | ((b[kOpDetune] & 15) << 3));
        o[13] = static_cast<uint8_t>((b[kOpAmpModSens] & 3) | ((b[kOpVelocitySens] & 7) << 2));
        o[14] = b[kOpOutputLevel] & 0x7F;
        o[15] = static_cast<uint8_t>((b[kOpMode] & 1) | ((b[kOpCoarse] & 31) << 1));
        o[16] = b[kOpFine] & 0x7F;
    }
    for (int i = 0; i < 8; ++i) p[102 + i] = r[kPitchRates + i] & 0x7F;
    p[110] = r[kAlgorithm] & 0x1F;
    p[111] = static_cast<uint8_t>((r[kFeedback] & 7) | ((r[kOscSync] & 1) << 3));
    p[112] = r[kLfoSpeed] & 0x7F;
    p[113] = r[kLfoDelay] & 0x7F;
    p[114] = r[kLfoPitchDepth] & 0x7F;
    p[115] = r[kLfoAmpDepth] & 0x7F;
    p[116] =
        static_cast<uint8_t>((r[kLfoSync] & 1) | ((r[kLfoWave] & 7) << 1) | ((r[kPitchModSens] & 7) << 4));
    p[117] = r[kTranspose] & 0x7F;
    for (int i = 0; i < kNameLength; ++i) p[118 + i] = r[kName + i] & 0x7F;
}

// Starting from the built-in dump means a program can be unpacked before any cartridge has been
// read.
Cartridge::Cartridge() noexcept {
    loadDefault();
}

void Cartridge::loadDefault() noexcept {
    std::memcpy(voiceData_, defaultCartridgeDump(), kDumpBytes);
}

// The mask keeps any index inside the dump: 33 selects voice 1 and -1 selects voice 31, whose last
// byte lies just before the checksum.
void Cartridge::unpackProgram(uint8_t r[kRecordBytes], int n) const noexcept {
    const uint8_t* p = voiceData_ + kDumpHeader + kPackedVoice * (n & 31);
    for (int j = 0; j < 6; ++j) {
        const uint8_t* o = p + 17 * j;
        uint8_t* b = r + kOpBytes * j;
        for (int i = 0; i <= 10; ++i) b[i] = scaled(o[i]);
        b[kOpLeftCurve] = o[11] & 3;
        b[kOpRightCurve] = (o[11] >> 2) & 3;
        b[kOpRateScaling] = o[12] & 7;
        b[kOpDetune] = (o[12] >> 3) & 15;
        b[kOpAmpModSens] = o[13] & 3;
        b[kOpVelocitySens] = (o[13] >> 2) & 7;
        b[kOpOutputLevel] = o[14] & 0x7F;
        b[kOpMode] = o[15] & 1;
        b[kOpCoarse] = (o[15] >> 1) & 31;
        b[kOpFine] = o[16] & 0x7F;
    }
    for (int i = 0; i < 8; ++i) r[kPitchRates + i] = scaled(p[102 + i]);
    r[kAlgorithm] = p[110] & 0x1F;
    r[kFeedback] = p[111] & 7;
    r[kOscSync] = (p[111] >> 3) & 1;
    r[kLfoSpeed] = p[112] & 0x7F;
    r[kLfoDelay] = p[113] & 0x7F;
    r[kLfoPitchDepth] = p[114] & 0x7F;
    r[kLfoAmpDepth] = p[115] & 0x7F;
    r[kLfoSync] = p[116] & 1;
    r[kLfoWave] = (p[116] >> 1) & 7;
    r[kPitchModSens] = (p[116] >> 4) & 7;
    r[kTranspose] = p[117] & 0x7F;
    for (int i = 0; i < kNameLength; ++i) r[kName + i] = p[118 + i] & 0x7F;
    // Clearing the tail keeps bytes of a previously loaded program from surviving in a reused
    // record.
    for (int i = kName + kNameLength; i < kRecordBytes; ++i) r[i] = 0;
}

int Cartridge::readFromStream(const uint8_t* bytes, std::size_t n, Diagnostics* log) {
    if (log != nullptr) log->clear();
    if (bytes == nullptr) n = 0;
    // The length test comes before the first byte is looked at, so null or empty input ends here.
    // Lengths 4096 to 4103 pass it and are refused by the whole-dump test further down.
    if (n <= kVoiceBytes - 1) {
        note(log, "too small sysex rc=2");
        return kNotADump;
    }
    if (bytes[0] != 0xF0) {
        note(log, "stream is not a sysex rc=2");
        return kNotADump;
    }
    if (n < static_cast<std::size_t>(kDumpBytes)) {
        note(log, "nothing in the sysex stream was DX related rc=2");
        return kNotADump;
    }
    const std::size_t scan = std::min<std::size_t>(n, kMaxStream);
    const uint8_t* end = std::find(bytes, bytes + scan, uint8_t{0xF7});
    // Only the first 0xF7 is considered, and it must sit at index 4103. Bytes after it are
    // ignored; an earlier or later one ends in result 2 with the cartridge untouched.
    if (end != bytes + scan) {
        const std::size_t k = static_cast<std::size_t>(end - bytes);
        if (k == kDumpBytes - 1) {
            // Only a whole dump replaces the cartridge; a bad checksum is reported but kept.
            std::memcpy(voiceData_, bytes, kDumpBytes);
            if (sysexChecksum(voiceData_ + kDumpHeader, kVoiceBytes) == voiceData_[kDumpChecksum])
                return kValid;
            note(log, "sysex found, but checksum doesn't match rc=1");
            return kBadChecksum;
        }
        char line[96];
        std::snprintf(line, sizeof line, "end of sysex with wrong DX size... still scanning stream: size=%d",
                      static_cast<int>(k));
        note(log, line);
    }
    note(log, "sysex stream parsed without any end message, skipping...");
    note(log, "nothing in the sysex stream was DX related rc=2");
    return kNotADump;
}

int Cartridge::readFromFile(std::FILE* file, Diagnostics* log) {
    if (log != nullptr) log->clear();
    if (file == nullptr) {
        note(log, "stream is not a sysex rc=2");
        return kNotADump;
    }
    // Zero filling gives the first byte a defined value even for an empty file, which the message
    // choice below relies on. The file stays open; closing it is the caller's job.
    std::vector<uint8_t> buffer(kMaxFile, 0);
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    if (n >= static_cast<std::size_t>(kVoiceBytes)) return readFromStream(buffer.data(), n, log);
    note(log, buffer[0] == 0xF0 ? "nothing in the sysex stream was DX related rc=2"
                                : "stream is not a sysex rc=2");
    return kNotADump;
}

int Cartridge::readFromPath(const char* path, Diagnostics* log) {
    std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        // A path that does not open produces no message, but the log is still cleared so that
        // lines from an earlier read are not taken for this one.
        if (log != nullptr) log->clear();
        return kNotADump;
    }
    const int result = readFromFile(file, log);
    std::fclose(file);
    return result;
}

} // namespace fm
