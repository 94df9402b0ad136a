#pragma once

// The one stream through which the engine writes and reads all of its own formats: 4-character
// tags and fixed-width little-endian values, on a file or on a caller's memory block, with one
// tag of look-ahead so that a reader can leave an optional chunk for the next reader.
//
// A stream belongs to the one caller that created it (usually on its stack) and is never shared
// between threads. It does file work: main or worker thread only, except in memory mode.
//
// Every read is bounded: past the end of the data a read returns 0 / false / "EOF " and sets the
// error flag (hasError), so a reader of hostile data can check once at the end of a chunk.
//
// A file opened for writing is collected in memory and replaces the target in one atomic rename
// when the stream is closed, so a failed save never leaves a half-written file in place of a good
// one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CUFile {
public:
    static constexpr int kModeFile = 0;
    static constexpr int kModeMemory = 1;
    static constexpr int kStatusNoBlock = 3; // setMemory without a block
    static constexpr int kStringBufferSize = 512;
    static constexpr int kMaxStringLength = kStringBufferSize - 1; // longest stored string accepted

    CUFile();
    ~CUFile();
    CUFile(const CUFile&) = delete;
    CUFile& operator=(const CUFile&) = delete;

    // Opening and closing.
    bool open4read(const char* path);
    bool open4write(const char* path);
    void setMemory(void* block, unsigned int size);
    // Closes the stream. A file opened for writing is committed here; returns false when that
    // fails (the old file, if any, is then untouched). Always true for other streams.
    bool close();
    static long getfilesize(const char* path);
    void setMarker();
    void rewind2Marker();

    // Look-ahead: makes a tag pending (reads 4 bytes only when the last one was taken).
    int readItem();
    // The pending tag equals `tag` (4 characters).
    bool isItem(const char* tag) const;
    // Consumes the pending tag so the next readItem reads a new one.
    void takeItem() { m_bItemTaken = true; }

    // Reading: past the end each returns 0 and sets the error flag.
    int readInt();
    float readFloat();
    unsigned int readWord();
    unsigned int readByte();
    // Reads a stored string into the stream's own 512-byte buffer (valid until the next call).
    // A stored length below 0 or above 511, or a short read, gives the empty text and sets the
    // error flag. The result is always NUL-terminated.
    const char* readString();
    // Reads a stored string into `buffer` of `bufferSize` bytes. False (error flag set, buffer
    // emptied) when the length cannot be read, is below 0 or above 511, does not fit the buffer
    // or the text is short; a length that does not fit is skipped so the stream stays aligned.
    // A stored length 0 (a missing text) returns true and leaves the buffer as it was. The
    // result is always NUL-terminated.
    bool readString(char* buffer, std::size_t bufferSize);
    // Reads n bytes into buffer[0..n-1] and always writes a NUL at buffer[n] (n + 1 bytes of room).
    bool readFixedString(char* buffer, int n);
    bool readStream(void* buffer, unsigned int n);

    // Writing. Writes that do not fit a memory block are dropped whole (see getPosition).
    void writeItem(const char* tag);
    void writeInt(int value);
    void writeFloat(float value);
    void writeWord(unsigned int value);
    void writeByte(unsigned int value);
    void writeString(const std::string& text);
    void writeString(const char* text, unsigned int n);
    void writeFixedString(const char* data, int n);
    void writeStream(const void* data, unsigned int n);
    void debugInfo(const char*) {}

    bool isOpen() const { return m_bOpen; }
    bool hasError() const { return m_bError; }
    void clearError() { m_bError = false; }
    int getMode() const { return m_iMode; }
    int getStatus() const { return m_iStatus; }
    // Bytes read or written since the stream was opened.
    unsigned long getPosition() const { return m_Position; }
    // The pending tag as text (4 characters and a NUL).
    const char* getItem() const { return m_Item; }

    int m_iVersion = 100; // not used by the stream itself

private:
    bool readBytes(void* dest, std::size_t n);
    void writeBytes(const void* src, std::size_t n);
    bool skipBytes(std::size_t n);
    void closeFile();

    std::FILE* m_File = nullptr;
    bool m_bOpen = false;
    int m_iMode = kModeFile;
    bool m_bWriting = false; // file mode: collecting a file for writing
    std::string m_WritePath; // target of the collected file
    std::vector<std::uint8_t> m_WriteData;
    std::uint8_t* m_pMemory = nullptr; // memory mode: block start (pointer = start + position)
    std::size_t m_MemorySize = 0;
    unsigned long m_Position = 0;
    char m_Item[5] = {};
    bool m_bItemTaken = true;
    long m_Marker = 0;
    bool m_bError = false;
    int m_iStatus = 0;
    char m_sString[kStringBufferSize] = {};
};
