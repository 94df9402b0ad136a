/*
 * Reads and writes tagged little-endian data over a file being read, a buffer that becomes a file
 * on close, or a caller's memory block. The typed calls go through readBytes() and writeBytes(),
 * which pick the backend and move the shared m_Position. Each open closes the previous stream
 * first, and that close commits pending output. Failed reads set m_bError and return zero or
 * false, while writes report nothing, so a file writer learns the outcome from close().
 */
#include "core/CUFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Log.h"

namespace {

constexpr std::size_t kTagSize = 4;

// Shifting makes the stored order independent of the host: 0x11223344 becomes 44 33 22 11.
// getLE32() is the inverse.
void putLE32(std::uint8_t* b, std::uint32_t v) {
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
    b[2] = static_cast<std::uint8_t>(v >> 16);
    b[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t getLE32(const std::uint8_t* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// A regular file opened for reading, or null. Special files (FIFOs, devices, folders) are refused:
// a reader must never block on or be fed endlessly by one.
std::FILE* openRegularForReading(const char* path) {
    if (path == nullptr) return nullptr;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before its type can
    // be checked. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    // Checking the descriptor rather than the path ensures that the file tested is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    // On success the FILE owns the descriptor and fclose() releases both; only a failed fdopen()
    // leaves it to be closed here.
    if (file == nullptr) ::close(fd);
    return file;
}

} // namespace

CUFile::CUFile() = default;

CUFile::~CUFile() {
    close();
}

void CUFile::closeFile() {
    if (m_File != nullptr) std::fclose(m_File);
    // Other methods take a non-null m_File to mean that a file is being read.
    m_File = nullptr;
}

bool CUFile::open4read(const char* path) {
    close();
    m_File = openRegularForReading(path);
    if (m_File == nullptr) return false;
    m_iMode = kModeFile;
    m_Position = 0;
    m_Marker = 0;
    // No tag is pending, so the first readItem() really reads.
    m_bItemTaken = true;
    m_bOpen = true;
    m_iStatus = 0;
    m_bError = false;
    return true;
}

bool CUFile::open4write(const char* path) {
    close();
    // The bytes are collected here and replace the file in one rename at close; check now that
    // the file could be written at all, so that a caller learns it where the open fails.
    std::error_code ec;
    // A path must not be built from a null pointer, so null becomes an empty path and is refused
    // below.
    const std::filesystem::path target =
        path != nullptr ? std::filesystem::path(path) : std::filesystem::path();
    // A bare name such as "a.bin" has no parent; its folder is the current one.
    const std::filesystem::path dir =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    int err = 0;
    if (path == nullptr || *path == '\0' || !target.has_filename()) {
        err = ENOENT;
    } else if (!std::filesystem::is_directory(dir, ec)) {
        err = ENOENT;
    } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        // Creating and renaming entries needs both write and search permission on the folder.
        err = errno;
    } else if (std::filesystem::exists(target, ec) && !std::filesystem::is_regular_file(target, ec)) {
        err = EISDIR;
    }
    if (err != 0) {
        zoma::zlog("open4write: %s", std::strerror(err));
        return false;
    }
    m_WritePath = target.string();
    m_WriteData.clear();
    m_bWriting = true;
    m_iMode = kModeFile;
    m_Position = 0;
    m_Marker = 0;
    m_bItemTaken = true;
    m_bOpen = true;
    m_iStatus = 0;
    m_bError = false;
    return true;
}

// The block is used in place, not copied: it must outlive its use here, and writes change the
// caller's bytes. A null block leaves the stream unopened with size 0, so reads with a length
// fail.
void CUFile::setMemory(void* block, unsigned int size) {
    close();
    m_iMode = kModeMemory;
    m_Position = 0;
    m_Marker = 0;
    m_bItemTaken = true;
    m_bError = false;
    m_pMemory = static_cast<std::uint8_t*>(block);
    m_MemorySize = block != nullptr ? size : 0;
    if (block == nullptr) {
        m_iStatus = kStatusNoBlock;
        return;
    }
    m_bOpen = true;
    m_iStatus = 0;
}

// Returns true when there was nothing to write. The destructor also comes through here but drops
// the result, so a caller that needs to know must close explicitly.
bool CUFile::close() {
    bool ok = true;
    if (m_bWriting) {
        ok = zoma::writeFileAtomically(m_WritePath, m_WriteData.data(), m_WriteData.size());
        if (!ok) zoma::zlog("CUFile: could not write %s: %s", m_WritePath.c_str(), std::strerror(errno));
        m_bWriting = false;
        m_WritePath.clear();
        // Swapping with an empty vector frees the storage, which clear() would keep.
        std::vector<std::uint8_t>().swap(m_WriteData);
    }
    closeFile();
    m_bOpen = false;
    return ok;
}

long CUFile::getfilesize(const char* path) {
    std::FILE* file = openRegularForReading(path);
    if (file == nullptr) return 0;
    long size = 0;
    // ftell() returns -1 on failure, which becomes 0; callers cannot tell that from an empty,
    // absent or special file.
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::max(0L, std::ftell(file));
    std::fclose(file);
    return size;
}

void CUFile::setMarker() {
    if (m_iMode == kModeMemory || m_bWriting || m_File != nullptr) {
        m_Marker = static_cast<long>(m_Position);
    } else {
        m_Marker = 0;
    }
}

// Moves the position only if the marker is reachable. A tag that was read but not taken stays
// pending, so the next readItem() returns it instead of reading at the marker.
void CUFile::rewind2Marker() {
    const auto marker = static_cast<unsigned long>(m_Marker);
    if (m_File != nullptr) {
        if (std::fseek(m_File, m_Marker, SEEK_SET) == 0) m_Position = marker;
    } else if (m_bWriting) {
        if (marker <= m_WriteData.size()) m_Position = marker;
    } else if (m_iMode == kModeMemory) {
        if (marker <= m_MemorySize) m_Position = marker;
    }
}

// ---- byte transfer

bool CUFile::readBytes(void* dest, std::size_t n) {
    // An empty read succeeds even with no stream open.
    if (n == 0) return true;
    if (m_iMode == kModeFile && m_File != nullptr) {
        if (std::fread(dest, 1, n, m_File) != n) {
            // Step back over a partial read so that the position keeps meaning "bytes consumed".
            std::fseek(m_File, static_cast<long>(m_Position), SEEK_SET);
            m_bError = true;
            return false;
        }
        m_Position += n;
        return true;
    }
    // All or nothing: with 10 bytes, position 8 and n = 4, only 2 remain, so nothing is copied and
    // the position stays 8.
    if (m_iMode == kModeMemory && m_pMemory != nullptr) {
        // m_Position never exceeds the block size, so this subtraction cannot wrap.
        if (n > m_MemorySize - m_Position) {
            m_bError = true;
            return false;
        }
        std::memcpy(dest, m_pMemory + m_Position, n);
        m_Position += n;
        return true;
    }
    m_bError = true;
    return false;
}

// Skips by reading, so both backends keep the same position and error rules: 600 bytes go as 256,
// 256 and 88. At a premature end the position stays after the last whole chunk.
bool CUFile::skipBytes(std::size_t n) {
    std::uint8_t scratch[256];
    while (n > 0) {
        const std::size_t chunk = n < sizeof scratch ? n : sizeof scratch;
        if (!readBytes(scratch, chunk)) return false;
        n -= chunk;
    }
    return true;
}

void CUFile::writeBytes(const void* src, std::size_t n) {
    if (n == 0 || src == nullptr) return;
    if (m_iMode == kModeFile && m_bWriting) {
        // Writing after rewind2Marker overwrites, as a file would.
        const std::size_t end = m_Position + n;
        // The buffer only grows. With 100 bytes collected and the position back at 20, writing 4
        // keeps the size at 100 and leaves the position at 24, where the next write continues.
        if (end > m_WriteData.size()) m_WriteData.resize(end);
        std::memcpy(m_WriteData.data() + m_Position, src, n);
        m_Position = end;
        return;
    }
    if (m_iMode == kModeMemory && m_pMemory != nullptr) {
        if (n > m_MemorySize - m_Position) return; // dropped whole; the position tells
        std::memcpy(m_pMemory + m_Position, src, n);
        m_Position += n;
    }
}

// ---- reading

int CUFile::readItem() {
    // An untaken tag is offered again without reading, which lets several loaders test it in turn.
    if (!m_bItemTaken) return 1;
    char tag[kTagSize];
    if (!readBytes(tag, kTagSize)) {
        // The end shows up as the tag "EOF ". It is not marked pending, so a later call tries to
        // read again.
        std::memcpy(m_Item, "EOF ", kTagSize);
        m_Item[kTagSize] = '\0';
        return 0;
    }
    std::memcpy(m_Item, tag, kTagSize);
    m_Item[kTagSize] = '\0';
    m_bItemTaken = false;
    return 1;
}

bool CUFile::isItem(const char* tag) const {
    // The comparison does not pad: writeItem("AB") stores "AB  ", which matches "AB  " but not
    // "AB".
    return tag != nullptr && std::strncmp(m_Item, tag, kTagSize) == 0;
}

int CUFile::readInt() {
    std::uint8_t b[4];
    // A failed read looks like a stored 0; m_bError tells them apart.
    if (!readBytes(b, sizeof b)) return 0;
    return static_cast<int>(static_cast<std::int32_t>(getLE32(b)));
}

float CUFile::readFloat() {
    std::uint8_t b[4];
    if (!readBytes(b, sizeof b)) return 0.0f;
    const std::uint32_t bits = getLE32(b);
    float v;
    // Copies the bit pattern, so NaN and infinity from a file pass through; callers must check, as
    // CILFO::load() does.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

unsigned int CUFile::readWord() {
    std::uint8_t b[2];
    if (!readBytes(b, sizeof b)) return 0;
    return static_cast<unsigned int>(b[0]) | static_cast<unsigned int>(b[1]) << 8;
}

unsigned int CUFile::readByte() {
    std::uint8_t b = 0;
    if (!readBytes(&b, 1)) return 0;
    return b;
}

const char* CUFile::readString() {
    // Cleared first because a zero length leaves the buffer alone. The returned text lasts until
    // the next call overwrites it.
    m_sString[0] = '\0';
    if (!readString(m_sString, sizeof m_sString)) m_sString[0] = '\0';
    return m_sString;
}

// The format is a 32-bit length that counts the terminating NUL, then the bytes. A text that
// exactly fills the buffer has its last byte replaced by NUL.
bool CUFile::readString(char* buffer, std::size_t bufferSize) {
    std::uint8_t b[4];
    if (!readBytes(b, sizeof b)) {
        if (buffer != nullptr && bufferSize > 0) buffer[0] = '\0';
        return false;
    }
    const auto n = static_cast<std::int32_t>(getLE32(b));
    if (n == 0) return true; // a missing text: the buffer keeps what it held
    if (buffer == nullptr || bufferSize == 0) {
        m_bError = true;
        if (n > 0) skipBytes(static_cast<std::size_t>(n));
        return false;
    }
    buffer[0] = '\0';
    // Such a length is no usable distance to skip, so the stream stays just behind the length
    // field.
    if (n < 0 || n > kMaxStringLength) {
        m_bError = true;
        return false;
    }
    const auto len = static_cast<std::size_t>(n);
    // A 20-byte text for a 16-byte buffer is stepped over, not cut short: the caller gets an empty
    // buffer and false.
    if (len > bufferSize) {
        // Keep the stream on the next field; the text itself is refused.
        m_bError = true;
        skipBytes(len);
        return false;
    }
    if (!readBytes(buffer, len)) {
        buffer[0] = '\0';
        return false;
    }
    // The stored text should end in its NUL; hostile data need not.
    buffer[len < bufferSize ? len : bufferSize - 1] = '\0';
    return true;
}

bool CUFile::readFixedString(char* buffer, int n) {
    if (buffer == nullptr || n < 0) {
        m_bError = true;
        return false;
    }
    const bool ok = readBytes(buffer, static_cast<std::size_t>(n));
    // The terminator goes behind the n bytes, so the buffer needs room for n + 1.
    buffer[n] = '\0';
    return ok;
}

bool CUFile::readStream(void* buffer, unsigned int n) {
    if (buffer == nullptr && n > 0) {
        m_bError = true;
        return false;
    }
    return readBytes(buffer, n);
}

// ---- writing

void CUFile::writeItem(const char* tag) {
    char bytes[kTagSize] = {' ', ' ', ' ', ' '};
    // Short tags are padded with spaces, longer ones cut to four characters; null gives four
    // spaces.
    if (tag != nullptr)
        for (std::size_t i = 0; i < kTagSize && tag[i] != '\0'; ++i) bytes[i] = tag[i];
    writeBytes(bytes, kTagSize);
}

void CUFile::writeInt(int value) {
    std::uint8_t b[4];
    putLE32(b, static_cast<std::uint32_t>(value));
    writeBytes(b, sizeof b);
}

void CUFile::writeFloat(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint8_t b[4];
    putLE32(b, bits);
    writeBytes(b, sizeof b);
}

void CUFile::writeWord(unsigned int value) {
    // Keeps the low 16 bits: 0x12345 is stored as 45 23.
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    writeBytes(b, sizeof b);
}

void CUFile::writeByte(unsigned int value) {
    const auto b = static_cast<std::uint8_t>(value);
    writeBytes(&b, 1);
}

void CUFile::writeString(const std::string& text) {
    // "abc" is stored as length 4 and four bytes. An empty text has length 1, which keeps it
    // distinct from the 0 of a missing one.
    const std::size_t n = text.size() + 1;
    // Refused before the length goes out, so no length stands without its text.
    if (n > static_cast<std::size_t>(INT_MAX)) return;
    writeInt(static_cast<int>(n));
    writeBytes(text.c_str(), n);
}

void CUFile::writeString(const char* text, unsigned int n) {
    if (text == nullptr) {
        // Length 0 makes readString() keep what its buffer held.
        writeInt(0);
        return;
    }
    // n is stored as given and no NUL is added, so the caller counts the terminator in n if it
    // wants one stored.
    writeInt(static_cast<int>(n));
    writeBytes(text, n);
}

// No length is stored, so the reader must pass the same n to readFixedString().
void CUFile::writeFixedString(const char* data, int n) {
    if (n > 0) writeBytes(data, static_cast<std::size_t>(n));
}

void CUFile::writeStream(const void* data, unsigned int n) {
    writeBytes(data, n);
}
