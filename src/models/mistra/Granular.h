#pragma once

// The granular processor's memory: how its two work memories are laid out for the current
// playback mode and quality, the persistent state that a part's image stores, and the image
// itself ("stat" then one "buff" block per channel).
//
// Laying the memory out and loading an image clear and copy up to 184 kilobytes. Both run as a
// job that Continue carries on a slice at a time, so that a voice start on the render thread
// never does more than a slice of it in one block.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mistra {

enum PlaybackMode : int32_t {
    kPlaybackModeGranular = 0,
    kPlaybackModeStretch = 1,
    kPlaybackModeLoopingDelay = 2,
    kPlaybackModeSpectral = 3,
    kPlaybackModeNone = 4, // nothing laid out yet
};

// The layout a capture stores; 12 bytes, little-endian in the image.
struct PersistentState {
    int32_t write_head[2] = {};
    uint8_t quality = 0;  // bit 0 mono, bit 1 low fidelity
    uint8_t spectral = 0; // 1 in spectral mode
    uint8_t padding[2] = {};
};

// One block of persistent data: tag, size, memory.
struct PersistentBlock {
    char tag[4];
    uint32_t size;
    uint8_t* data;
};

class GranularProcessor {
public:
    static constexpr std::size_t kLargeBytes = 118784;
    static constexpr std::size_t kSmallBytes = 65408;
    static constexpr std::size_t kImageBytes = 200000;
    static constexpr std::size_t kStateBytes = 12;
    // Bytes of clearing and copying one Continue call may do.
    static constexpr std::size_t kBytesPerSlice = 8192;

    // Thread that initialises the voice engine: takes the memories; nothing is laid out or read.
    void Init(uint8_t* large, std::size_t large_size, uint8_t* small, std::size_t small_size) noexcept;

    // Thread that starts the voice: lays the memory out again when the mode, channel count or
    // fidelity changed (or nothing was laid out yet). The clearing is queued.
    void Prepare() noexcept;
    // Carries the queued clearing and copying on by one slice. Render thread.
    void Continue() noexcept;
    // True while laying out or loading is under way.
    bool Busy() const noexcept { return job_count_ > job_next_; }

    // Thread that sets the freeze parameter: writes the image (all kImageBytes bytes: blocks, then
    // zeros). Nothing is written, and false returned, when nothing was ever laid out or a job is
    // under way.
    bool Capture(uint8_t* image) const noexcept;
    // Thread that starts the voice: checks the whole image (tags, sizes, quality, write heads)
    // and, when it is sound, takes its layout and queues its blocks. A broken image changes nothing
    // and returns false.
    bool LoadPersistentData(const uint8_t* image) noexcept;

    void PreparePersistentData() noexcept;
    // The blocks of the current layout; returns their count (2 or 3).
    int GetPersistentData(PersistentBlock* blocks) noexcept;

    int32_t playback_mode() const noexcept { return playback_mode_; }
    void set_playback_mode(int32_t mode) noexcept { playback_mode_ = mode; }
    int32_t num_channels() const noexcept { return num_channels_; }
    bool low_fidelity() const noexcept { return low_fidelity_; }
    void set_quality(int32_t quality) noexcept;
    int32_t quality() const noexcept { return (num_channels_ == 1 ? 1 : 0) | (low_fidelity_ ? 2 : 0); }
    bool freeze() const noexcept { return freeze_; }
    bool silence() const noexcept { return silence_; }
    bool prepared() const noexcept { return previous_playback_mode_ != kPlaybackModeNone; }
    int32_t write_head(int channel) const noexcept { return write_head_[channel]; }
    // Usable samples of a channel buffer (its last 8 are an interpolation tail).
    int32_t buffer_samples() const noexcept;
    int32_t num_grains() const noexcept { return num_grains_; }
    const uint8_t* channel_memory(int channel) const noexcept { return buffer_[channel]; }
    std::size_t channel_bytes() const noexcept { return channel_bytes_; }

private:
    struct Step {
        uint8_t* destination = nullptr;
        const uint8_t* source = nullptr; // null: fill
        std::size_t size = 0;
        std::size_t done = 0;
        uint8_t fill = 0;
    };
    static constexpr int kMaxSteps = 12;

    void LayOut() noexcept;
    void Queue(uint8_t* destination, const uint8_t* source, std::size_t size, uint8_t fill) noexcept;
    void Finish() noexcept;

    uint8_t* memory_[2] = {};
    std::size_t memory_size_[2] = {};
    int32_t playback_mode_ = kPlaybackModeGranular;
    int32_t previous_playback_mode_ = kPlaybackModeNone;
    int32_t num_channels_ = 2;
    bool low_fidelity_ = false;
    bool silence_ = false, bypass_ = false, reset_buffers_ = true;
    float dry_wet_ = 0.0f;
    bool freeze_ = false;
    // Channel buffers of the current layout.
    uint8_t* buffer_[2] = {};
    std::size_t channel_bytes_ = 0;
    int32_t write_head_[2] = {};
    int32_t crossfade_counter_[2] = {};
    int32_t num_grains_ = 0;
    PersistentState persistent_state_;

    // The queued job; a load ends by taking its write heads.
    Step steps_[kMaxSteps];
    int job_count_ = 0, job_next_ = 0;
    bool pending_load_ = false;
    int32_t pending_heads_[2] = {};
    // Odd while a job is queued: a capture from another thread reads it before and after.
    std::atomic<uint32_t> generation_{0};
};

} // namespace mistra
