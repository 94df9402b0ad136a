/*
 * Records stereo audio to a WAV file in two halves joined by a ring: putSamples clamps and
 * interleaves blocks into it, and writeSamples drains it into the open file. autoRecord opens the
 * file in a private temporary folder and sets the time window, which putSamples starts on a
 * trigger unless recording begins at once. stop drains the rest and closes the file, after which
 * autoRename can place it in the recordings folder. The destructor deletes the temporary folder
 * with whatever was not moved.
 */
#include "engine/io/CIWaveRecorder.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/Rates.h"
#include "platform/Log.h"
#include "platform/Paths.h"

// Read when a file is opened, so a change takes effect with the next file. Values above 16 give
// 24-bit samples, others 16-bit.
int BITDEPTH = 24;

namespace {

constexpr int kChunkFrames = 32;          // interleaving scratch on the render thread's stack
constexpr double kUntilStopped = 64000.0; // quarter notes: a window that never ends in practice
// Leaves room for ".wav" and the ".part-" suffix within the usual limit of 255 bytes for a file
// name.
constexpr std::size_t kMaxNameBytes = 200;

float clampSample(float x) {
    // NaN fails both comparisons below and would pass through unchanged, so it is caught first.
    if (!(x == x)) return 0.0f; // NaN
    return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
}

// Copies src to dst without replacing an existing dst: a hard link fails when the name is taken,
// whatever another process does at the same time. Falls back to a copy across file systems.
bool placeWithoutReplacing(const std::filesystem::path& src, const std::filesystem::path& dst,
                           std::string& error) {
    if (::link(src.c_str(), dst.c_str()) == 0) return true;
    // These codes mean that no link can be made between the two places. Others, such as EEXIST for
    // a taken name, end the attempt here.
    if (errno != EXDEV && errno != EPERM && errno != ENOTSUP) {
        error = std::strerror(errno);
        return false;
    }
    // Another file system: copy beside the target, then link that copy into place.
    std::filesystem::path part = dst;
    // The process id keeps two processes that save under the same name from writing into one
    // partial copy.
    part += ".part-" + std::to_string(::getpid());
    std::error_code ec;
    std::filesystem::copy_file(src, part, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        error = ec.message();
        std::filesystem::remove(part, ec);
        return false;
    }
    const bool linked = ::link(part.c_str(), dst.c_str()) == 0;
    // The error text is taken before the removal below, which may change errno.
    if (!linked) error = std::strerror(errno);
    std::filesystem::remove(part, ec);
    return linked;
}

} // namespace

CIWaveRecorder::CIWaveRecorder() = default;

CIWaveRecorder::~CIWaveRecorder() {
    // The file is closed before its folder is deleted.
    closeFile();
    if (!m_TempFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_TempFolder, ec);
    }
}

bool CIWaveRecorder::isValidName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
    // The explicit length 3 brings the NUL character into the set; a plain C string would end
    // before it.
    return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::filesystem::path CIWaveRecorder::temporaryFolder() {
    // The folder is reused while it exists; if something has removed it in the meantime, a new one
    // is made.
    if (!m_TempFolder.empty() && std::filesystem::is_directory(m_TempFolder)) return m_TempFolder;
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    // mkdtemp makes the folder with mode 0700 under a name nobody else can have guessed.
    std::string pattern = (base / "zoma-recorder-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so afterwards pattern holds the real path. On
    // failure the callers get an empty path, which they test for.
    if (::mkdtemp(pattern.data()) == nullptr) {
        zoma::zlog("recorder: cannot create a temporary folder in %s: %s", base.c_str(),
                   std::strerror(errno));
        m_TempFolder.clear();
        return {};
    }
    m_TempFolder = pattern;
    return m_TempFolder;
}

// An empty name selects kDefaultName, the file that autoRename looks for.
std::filesystem::path CIWaveRecorder::temporaryFile(const std::string& name) {
    const std::filesystem::path folder = temporaryFolder();
    if (folder.empty()) return {};
    return folder / ((name.empty() ? std::string(kDefaultName) : name) + ".wav");
}

// Does not check the name itself; callers run isValidName first, so that the result stays inside
// the recordings folder.
std::filesystem::path CIWaveRecorder::recordingPath(const std::string& name) {
    return zoma::containerPath() / "recordings" / (name + ".wav");
}

// Shares m_Scratch with writeSamples, so the two must not run at the same time.
void CIWaveRecorder::discardRing() {
    while (m_Ring.read(m_Scratch, std::size(m_Scratch)) > 0) {
    }
}

void CIWaveRecorder::closeFile() {
    if (m_sf != nullptr) {
        sf_close(m_sf);
        m_sf = nullptr;
    }
    m_bOpenForWrite = false;
}

bool CIWaveRecorder::open(const std::string& name) {
    if (!name.empty() && !isValidName(name)) {
        zoma::zlog("recorder: refused the name \"%s\"", name.c_str());
        return false;
    }
    const std::filesystem::path path = temporaryFile(name);
    if (path.empty()) return false;
    // Comes after the checks, so a refused name or a missing folder leaves the current file open.
    closeFile();

    SF_INFO info{};
    info.samplerate = static_cast<int>(static_cast<float>(SAMPLERATE));
    info.channels = 2;
    info.format = SF_FORMAT_WAV | (BITDEPTH > 16 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    // Opening for writing empties a file that an earlier recording left under this name.
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        zoma::zlog("recorder: cannot open %s: %s", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    // The ring already holds clamped samples; clipping in the library guards the last LSB.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_sf = file;

    // Whatever a previous recording left in the ring is not part of this one.
    discardRing();
    m_TotalSamples = 0;
    m_Startframe = 0;
    m_bOpenForWrite = true;
    return true;
}

void CIWaveRecorder::autoRecord(const std::string& name, int length) {
    // A trigger raised before this call must not start the new window.
    m_bTriggerPending.store(false, std::memory_order_relaxed);
    autoStartPos = 0.0;
    if (length < 0) {
        autoEndPos = kUntilStopped;
        autoFinished = false;
        if (m_bOpenForWrite) {
            m_bActive = true;
            m_bRecording = true;
        } else if (open(name)) {
            m_bActive = true;
            m_bPause = false;
            m_bRecording = true;
        } else if (m_bActive) {
            m_bRecording = true;
        }
        return;
    }
    // One unit of length is four quarter notes. The window is relative until putSamples shifts it:
    // length 2 gives 0..8, and a trigger at position 17.5 makes it 17.5..25.5.
    autoEndPos = static_cast<double>(length) * 4.0;
    autoFinished = false;
    if (m_bOpenForWrite) {
        m_bActive = true;
    } else if (open(name)) {
        m_bRecording = false;
        m_bActive = true;
        m_bPause = false;
    }
}

void CIWaveRecorder::putSamples(float* left, float* right, unsigned int frames, double position,
                                bool trigger) {
    if (m_bRecording) m_iFramesSeen = m_iFramesSeen + frames;
    // Taken before the active check, so a trigger that arrives while the recorder is idle is used
    // up and does not start a later recording.
    const bool pending = m_bTriggerPending.exchange(false, std::memory_order_acquire);
    if (!m_bActive) return;

    if (!m_bRecording) {
        if (!trigger && !pending) return;
        // The window starts now: shift it to the current position.
        m_bRecording = true;
        autoStartPos = autoStartPos + position;
        autoEndPos = autoEndPos + position;
    }
    // The position is tested once per block, so a block that begins inside the window is stored
    // whole even if it runs past the end. The file stays open until stop is called.
    if (position > autoEndPos) {
        autoFinished = true;
        return;
    }
    // autoFinished keeps the window closed even when the position jumps back, as in a loop.
    if (position < autoStartPos || autoFinished) return;

    // The whole block or nothing: a partial block would shift every later frame in time.
    if (m_Ring.writeAvailable() < static_cast<std::size_t>(frames) * 2) {
        m_OverrunFrames.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    float interleaved[kChunkFrames * 2];
    // Goes through the block in pieces that fit the stack buffer: 100 frames become 32, 32, 32 and
    // 4. The room for the whole block was checked above.
    for (unsigned int done = 0; done < frames;) {
        const unsigned int n = std::min<unsigned int>(kChunkFrames, frames - done);
        for (unsigned int i = 0; i < n; ++i) {
            interleaved[2 * i] = clampSample(left[done + i]);
            interleaved[2 * i + 1] = clampSample(right[done + i]);
        }
        m_Ring.write(interleaved, static_cast<std::size_t>(n) * 2);
        done += n;
    }
    // Counts stored frames and not dropped ones, so the time shown matches the length of the file.
    m_TotalSamples = m_TotalSamples + frames;
}

void CIWaveRecorder::writeSamples() {
    for (;;) {
        // Whole frames only: the producer writes pairs, so an even count is always available.
        const std::size_t available = m_Ring.readAvailable() & ~static_cast<std::size_t>(1);
        if (available == 0) return;
        const std::size_t n = m_Ring.read(m_Scratch, std::min(available, std::size(m_Scratch)));
        // Without an open file the samples are still read and dropped, which keeps the ring from
        // filling up.
        if (m_sf != nullptr) {
            const sf_count_t frames = static_cast<sf_count_t>(n / 2);
            if (sf_writef_float(m_sf, m_Scratch, frames) != frames)
                zoma::zlog("recorder: write failed: %s", sf_strerror(m_sf));
        }
    }
}

bool CIWaveRecorder::stop() {
    // Cleared first so that later blocks are turned away; the ring is then drained while the file
    // is still open.
    m_bActive = false;
    m_bPause = false;
    // A recording that was armed but not triggered leaves here with its file open, and the next
    // autoRecord goes on with that file.
    if (!m_bRecording) return false;
    writeSamples();
    m_bRecording = false;
    if (!m_bOpenForWrite) return false;
    closeFile();
    if (const uint64_t lost = overrunFrames(); lost > 0)
        zoma::zlog("recorder: %" PRIu64 " frames were dropped because the file writer fell behind", lost);
    return true;
}

bool CIWaveRecorder::autoRename(const std::string& name) {
    // Call this after stop: the sizes in the WAV header are final only once the file is closed.
    const std::filesystem::path src = temporaryFile(kDefaultName);
    if (!isValidName(name)) {
        zoma::zlog("Error: \"%s\" is not a valid recording name", name.c_str());
        return false;
    }
    const std::filesystem::path dst = recordingPath(name);
    if (!zoma::ensureDirectory(dst.parent_path())) {
        zoma::zlog("Error: cannot create %s", dst.parent_path().c_str());
        return false;
    }
    std::string error;
    if (src.empty() || !placeWithoutReplacing(src, dst, error)) {
        zoma::zlog("Error: cannot move the recording to %s: %s", dst.c_str(),
                   src.empty() ? "no temporary folder" : error.c_str());
        return false;
    }
    std::error_code ec;
    // After a hard link both names lead to the same data, so removing the temporary one leaves the
    // recording in place.
    std::filesystem::remove(src, ec);
    return true;
}

bool CIWaveRecorder::recordingExists(const std::string& name) const {
    if (!isValidName(name)) return false;
    std::error_code ec;
    return std::filesystem::exists(recordingPath(name), ec);
}

std::string CIWaveRecorder::getTimeText() const {
    if (!m_bRecording) return m_bActive ? "waits for key\ntouch or sequence start" : "00:00";
    if (!m_bActive) return "00:00";
    // The minimum keeps the unsigned subtraction from wrapping when the start frame lies past the
    // total.
    const uint64_t frames = m_TotalSamples - std::min<uint64_t>(m_Startframe, m_TotalSamples);
    const double rate = std::max(1.0f, static_cast<float>(SAMPLERATE));
    // Milliseconds within the current hour, so the display restarts at 00:00:0 after 60 minutes.
    // At 48000 Hz, 3000000 frames give 62500 ms, shown as 01:02:5.
    const uint64_t t = static_cast<uint64_t>(static_cast<double>(frames) * 1000.0 / rate) % 3600000u;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%01u", static_cast<unsigned>(t / 60000),
                  static_cast<unsigned>((t % 60000) / 1000), static_cast<unsigned>((t % 1000) / 100));
    return text;
}

const char* CIWaveRecorder::statusText() const {
    // The text is kept in a member so that the returned pointer outlives the call; it holds until
    // the next call replaces it.
    m_StatusText = getTimeText();
    return m_StatusText.c_str();
}
