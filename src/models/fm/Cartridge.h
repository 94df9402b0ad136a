#pragma once

// A DX7 cartridge: 32 voices in the 32-voice bulk dump (system exclusive, format 9, 4104 bytes),
// its readers and the unpacking of one packed 128-byte voice into the 155-byte voice record.
//
// Input is treated as hostile: every read is bounded by the bytes given, and a read that fails
// (result 2) leaves the cartridge as it was. Main thread only.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "models/fm/FmTables.h"

namespace fm {

inline constexpr int kDumpBytes = 4104;  // F0 43 0n 09 20 00, 4096 voice bytes, checksum, F7
inline constexpr int kVoiceBytes = 4096; // 32 packed voices
inline constexpr int kPackedVoice = 128;
inline constexpr int kDumpHeader = 6;
inline constexpr int kDumpChecksum = 4102;
inline constexpr int kMaxStream = 65535; // bytes of a stream scanned
inline constexpr int kMaxFile = 65536;   // bytes of a file read

// (0 - sum of the bytes) AND 0x7F, summed in 8 bits.
int sysexChecksum(const uint8_t* data, int n) noexcept;

// The dump header and footer around 4096 packed voice bytes, with their checksum.
void makeDump(const uint8_t voices[kVoiceBytes], uint8_t dump[kDumpBytes]) noexcept;

// Packs one voice record into the 128-byte packed form (the inverse of unpacking for values in
// range).
void packProgram(const uint8_t record[kRecordBytes], uint8_t packed[kPackedVoice]) noexcept;

class Cartridge {
public:
    enum Result { kValid = 0, kBadChecksum = 1, kNotADump = 2 };

    // Diagnostic lines of the last read, as printed (standard output).
    using Diagnostics = std::vector<std::string>;

    Cartridge() noexcept;

    // Unpacks voice n (taken mod 32) into record (bytes 0..154; 155..159 become 0).
    void unpackProgram(uint8_t record[kRecordBytes], int n) const noexcept;
    // Reads a byte stream. Results 0 and 1 take the dump; 2 keeps the cartridge as it was.
    int readFromStream(const uint8_t* bytes, std::size_t n, Diagnostics* log = nullptr);
    // Reads an open file (at most 65536 bytes).
    int readFromFile(std::FILE* file, Diagnostics* log = nullptr);
    // Reads a file by path; 2 when it does not open.
    int readFromPath(const char* path, Diagnostics* log = nullptr);

    const uint8_t* voiceData() const noexcept { return voiceData_; }
    // The built-in default cartridge (32 voices of our own).
    void loadDefault() noexcept;

private:
    uint8_t voiceData_[kDumpBytes];
};

// The default cartridge "ROM-1-A.syx": a complete 4104-byte dump of 32 voices designed here.
const uint8_t* defaultCartridgeDump() noexcept;
inline constexpr const char* kDefaultCartridgeName = "ROM-1-A.syx";

} // namespace fm
