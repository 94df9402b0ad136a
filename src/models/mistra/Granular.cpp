/*
 * Shares two caller-supplied memory blocks out between channel buffers and effect workspace, and
 * clears, refills, saves and restores them. Changes of mode or quality take effect in Prepare,
 * which queues fill or copy steps without touching the memory. Continue then works through that
 * queue, a bounded number of bytes per call, and Finish closes the job. A generation count is odd
 * while work is queued and even otherwise, which lets Capture refuse or discard an image taken
 * during a job. LoadPersistentData runs through the same queue, so a restored sound takes effect
 * only once its last step is done.
 */
#include "models/mistra/Granular.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mistra {

namespace {

constexpr std::size_t kBlockHeader = 8; // tag and size
// Workspace of the delay engines: diffuser, reverb, then the correlator's bit arrays and the pitch
// shifter on the same memory.
constexpr std::size_t kDiffuserOffset = 0, kDiffuserBytes = 8192;
// The three areas follow one another without gaps: the diffuser ends at 8192 and the reverb at
// 8192 + 32768 = 40960, where the shifter begins. Changing one size means moving the offsets after
// it.
constexpr std::size_t kReverbOffset = 8192, kReverbBytes = 32768;
constexpr std::size_t kShifterOffset = 40960, kShifterBytes = 8192;
constexpr std::size_t kCorrelatorBytes = 1560;
// Phase vocoder: 4096-point frames.
constexpr std::size_t kFftBytes = 4096 * sizeof(float);
// 2 * 6144 samples of two bytes each, 24576 bytes per channel.
constexpr std::size_t kAnalysisSynthesisBytes = 2 * (4096 + 2048) * sizeof(int16_t);
// mu-law code of 0: an empty 8-bit buffer.
constexpr uint8_t kMuLawSilence = 127;

// Least significant byte first whatever the processor's own order, so an image reads the same
// everywhere: 0x01020304 is stored as 04 03 02 01.
void putInt(uint8_t* p, uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getInt(const uint8_t* p) noexcept {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Multiples of four stay as they are; 21, 22 and 23 all become 24.
std::size_t roundUp4(std::size_t n) noexcept {
    return (n + 3) & ~static_cast<std::size_t>(3);
}

} // namespace

void GranularProcessor::Init(uint8_t* large, std::size_t large_size, uint8_t* small,
                             std::size_t small_size) noexcept {
    // Both memories are accepted or neither is. After a refusal memory_[0] stays null, which makes
    // Prepare and LoadPersistentData return without doing anything.
    const bool usable =
        large != nullptr && small != nullptr && large_size >= kLargeBytes && small_size >= kSmallBytes;
    memory_[0] = usable ? large : nullptr;
    memory_[1] = usable ? small : nullptr;
    // A larger memory is still used only up to the fixed size, because channel sizes derive from
    // these values and a load demands an exact match.
    memory_size_[0] = usable ? kLargeBytes : 0;
    memory_size_[1] = usable ? kSmallBytes : 0;
    num_channels_ = 2;
    low_fidelity_ = false;
    silence_ = bypass_ = false;
    previous_playback_mode_ = kPlaybackModeNone;
    // Makes the first Prepare lay out the buffers whichever mode is chosen.
    reset_buffers_ = true;
    dry_wet_ = 0.0f;
    freeze_ = false;
    buffer_[0] = buffer_[1] = nullptr;
    channel_bytes_ = 0;
    write_head_[0] = write_head_[1] = 0;
    crossfade_counter_[0] = crossfade_counter_[1] = 0;
    num_grains_ = 0;
    persistent_state_ = PersistentState{};
    job_count_ = job_next_ = 0;
    pending_load_ = false;
    // A job abandoned by this call may have left the count odd; with the queue now empty, no
    // Finish would come to make it even.
    if (generation_.load(std::memory_order_relaxed) & 1u) generation_.fetch_add(1, std::memory_order_release);
}

void GranularProcessor::set_quality(int32_t quality) noexcept {
    const int32_t channels = (quality & 1) ? 1 : 2;
    const bool low_fidelity = (quality & 2) != 0;
    // Only raises the flag and never lowers it, so a change that is still waiting survives a
    // repeated call with the same value. The buffers keep their old layout until the next Prepare.
    if (channels != num_channels_ || low_fidelity != low_fidelity_) reset_buffers_ = true;
    num_channels_ = channels;
    low_fidelity_ = low_fidelity;
}

int32_t GranularProcessor::buffer_samples() const noexcept {
    const auto bytes = static_cast<int32_t>(channel_bytes_);
    // One byte per sample in low fidelity, two otherwise, less eight samples: 1000 bytes give 992
    // or 492.
    return low_fidelity_ ? bytes - 8 : bytes / 2 - 8;
}

void GranularProcessor::Queue(uint8_t* destination, const uint8_t* source, std::size_t size,
                              uint8_t fill) noexcept {
    // The first step after an idle spell opens a new job and turns the count odd; later steps join
    // the job already running and leave the count alone.
    if (job_next_ >= job_count_) {
        job_count_ = job_next_ = 0;
        if ((generation_.load(std::memory_order_relaxed) & 1u) == 0)
            generation_.fetch_add(1, std::memory_order_release);
    }
    if (job_count_ == kMaxSteps) return; // never reached: a job has at most nine steps
    // Only the pointers are kept, so source and destination must stay valid until Continue has
    // worked through the step. A null source means fill.
    steps_[job_count_++] = Step{destination, source, size, 0, fill};
}

void GranularProcessor::LayOut() noexcept {
    // A new layout makes whatever was queued before it moot.
    job_next_ = job_count_ = 0;
    pending_load_ = false;
    uint8_t* workspace;
    std::size_t workspace_size;
    if (num_channels_ == 1) {
        buffer_[0] = memory_[0];
        buffer_[1] = nullptr;
        // Mono gives the whole large memory to the single channel and the small one to the
        // workspace.
        channel_bytes_ = memory_size_[0];
        workspace = memory_[1];
        workspace_size = memory_size_[1];
    } else {
        buffer_[0] = memory_[0];
        buffer_[1] = memory_[1];
        // Stereo channels must be equally long, so the small memory sets the size for both, and
        // what is left of the large one behind channel 0 becomes the workspace.
        channel_bytes_ = memory_size_[1];
        workspace = memory_[0] + channel_bytes_;
        workspace_size = memory_size_[0] - channel_bytes_;
    }
    Queue(workspace + kDiffuserOffset, nullptr, kDiffuserBytes, 0);
    Queue(workspace + kReverbOffset, nullptr, kReverbBytes, 0);
    if (workspace_size >= kShifterOffset + std::max(kCorrelatorBytes, kShifterBytes))
        Queue(workspace + kShifterOffset, nullptr, kShifterBytes, 0);

    if (playback_mode_ == kPlaybackModeSpectral) {
        // Analysis frame from channel 0, synthesis frame from the last channel, then each
        // channel's analysis-synthesis buffer; the textures after them are written before read.
        std::size_t used[2] = {0, 0};
        // In mono the areas stack up in one buffer: analysis at 0, synthesis at 16384,
        // analysis-synthesis at 32768. In stereo each channel holds one frame at 0 and its
        // analysis-synthesis buffer at 16384.
        Queue(buffer_[0], nullptr, kFftBytes, 0);
        used[0] = kFftBytes;
        const int last = num_channels_ - 1;
        Queue(buffer_[last] + used[last], nullptr, kFftBytes, 0);
        used[last] += kFftBytes;
        for (int c = 0; c < num_channels_; ++c)
            Queue(buffer_[c] + used[c], nullptr, kAnalysisSynthesisBytes, 0);
        num_grains_ = 0;
    } else {
        for (int c = 0; c < num_channels_; ++c)
            Queue(buffer_[c], nullptr, channel_bytes_, low_fidelity_ ? kMuLawSilence : 0);
        write_head_[0] = write_head_[1] = 0;
        crossfade_counter_[0] = crossfade_counter_[1] = 0;
        // Cheaper settings get more grains: 32 for stereo and 40 for mono, or 46 and 57 in low
        // fidelity (23 * 40 = 920, shifted right by four, is 57).
        num_grains_ = ((low_fidelity_ ? 23 : 16) * (num_channels_ == 1 ? 40 : 32)) >> 4;
    }
}

void GranularProcessor::Prepare() noexcept {
    if (memory_[0] == nullptr) return;
    const bool changed = playback_mode_ != previous_playback_mode_;
    // Moving between two modes that both keep plain recordings in the buffers preserves the sound.
    // Entering or leaving the spectral mode, or starting from none, needs a new layout.
    const bool benign = previous_playback_mode_ != kPlaybackModeSpectral &&
                        previous_playback_mode_ != kPlaybackModeNone &&
                        playback_mode_ != kPlaybackModeSpectral;
    if (!reset_buffers_ && changed && benign) {
        // Between the time-domain modes only the pitch shifter starts again.
        uint8_t* workspace = num_channels_ == 1 ? memory_[1] : memory_[0] + channel_bytes_;
        Queue(workspace + kShifterOffset, nullptr, kShifterBytes, 0);
        previous_playback_mode_ = playback_mode_;
    }
    // The frozen sound is about to be cleared, so the freeze cannot outlast it. A load sets it
    // again in Finish.
    if ((changed && !benign) || reset_buffers_) freeze_ = false;
    if (reset_buffers_ || (changed && !benign)) {
        LayOut();
        reset_buffers_ = false;
        previous_playback_mode_ = playback_mode_;
    }
}

void GranularProcessor::Continue() noexcept {
    std::size_t budget = kBytesPerSlice;
    while (budget > 0 && job_next_ < job_count_) {
        Step& s = steps_[job_next_];
        // A step larger than the remaining budget is split and resumes at done on the next call. A
        // step already marked done yields zero bytes and is passed over without using any budget.
        const std::size_t n = std::min(budget, s.size - s.done);
        if (s.source != nullptr)
            std::memcpy(s.destination + s.done, s.source + s.done, n);
        else
            std::memset(s.destination + s.done, s.fill, n);
        s.done += n;
        budget -= n;
        if (s.done >= s.size) ++job_next_;
    }
    // Runs in the same call that completes the last step, even if that step used up the budget.
    if (job_count_ > 0 && job_next_ >= job_count_) Finish();
}

void GranularProcessor::Finish() noexcept {
    if (pending_load_) {
        for (int c = 0; c < 2; ++c) {
            // The heads wait until the copies are complete, since they refer to positions in the
            // restored sound.
            write_head_[c] = pending_heads_[c];
            crossfade_counter_[c] = 0;
        }
        freeze_ = true;
        silence_ = false;
        pending_load_ = false;
    }
    job_count_ = job_next_ = 0;
    // Comes last, so that the count turns even only after the heads and flags are in place.
    if (generation_.load(std::memory_order_relaxed) & 1u) generation_.fetch_add(1, std::memory_order_release);
}

void GranularProcessor::PreparePersistentData() noexcept {
    persistent_state_.write_head[0] = write_head_[0];
    persistent_state_.write_head[1] = write_head_[1];
    persistent_state_.quality = static_cast<uint8_t>(quality());
    persistent_state_.spectral = playback_mode_ == kPlaybackModeSpectral ? 1 : 0;
    persistent_state_.padding[0] = persistent_state_.padding[1] = 0;
}

// Fills one entry for the state and one per channel, so blocks needs room for three. The entries
// point at live memory, not copies, and the state is only as fresh as the last
// PreparePersistentData.
int GranularProcessor::GetPersistentData(PersistentBlock* blocks) noexcept {
    blocks[0] = PersistentBlock{{'s', 't', 'a', 't'},
                                static_cast<uint32_t>(kStateBytes),
                                reinterpret_cast<uint8_t*>(&persistent_state_)};
    for (int c = 0; c < num_channels_; ++c)
        blocks[1 + c] =
            PersistentBlock{{'b', 'u', 'f', 'f'}, static_cast<uint32_t>(channel_bytes_), buffer_[c]};
    return 1 + num_channels_;
}

bool GranularProcessor::Capture(uint8_t* image) const noexcept {
    if (image == nullptr) return false;
    const uint32_t before = generation_.load(std::memory_order_acquire);
    // An odd count means clears or copies are still queued and the buffers hold a mixture of old
    // and new.
    if ((before & 1u) != 0 || !prepared() || buffer_[0] == nullptr) return false;
    uint8_t* p = image;
    std::memcpy(p, "stat", 4);
    putInt(p + 4, static_cast<uint32_t>(kStateBytes));
    putInt(p + 8, static_cast<uint32_t>(write_head_[0]));
    putInt(p + 12, static_cast<uint32_t>(write_head_[1]));
    p[16] = static_cast<uint8_t>(quality());
    p[17] = playback_mode_ == kPlaybackModeSpectral ? 1 : 0;
    p[18] = p[19] = 0;
    std::size_t offset = kBlockHeader + kStateBytes;
    for (int c = 0; c < num_channels_; ++c) {
        std::memcpy(image + offset, "buff", 4);
        putInt(image + offset + 4, static_cast<uint32_t>(channel_bytes_));
        std::memcpy(image + offset + kBlockHeader, buffer_[c], channel_bytes_);
        offset += kBlockHeader + channel_bytes_;
        const std::size_t padded = roundUp4(offset);
        std::memset(image + offset, 0, padded - offset);
        offset = padded;
    }
    // Nothing of an earlier image survives behind the blocks.
    std::memset(image + offset, 0, kImageBytes - offset);
    if (generation_.load(std::memory_order_acquire) != before) {
        std::memset(image, 0, 4); // a layout began meanwhile: leave an image no load accepts
        return false;
    }
    return true;
}

bool GranularProcessor::LoadPersistentData(const uint8_t* image) noexcept {
    if (image == nullptr || memory_[0] == nullptr) return false;
    // Check everything before anything changes.
    if (std::memcmp(image, "stat", 4) != 0 || getInt(image + 4) != kStateBytes) return false;
    const auto heads = std::array<int32_t, 2>{static_cast<int32_t>(getInt(image + 8)),
                                              static_cast<int32_t>(getInt(image + 12))};
    const uint8_t quality = image[16];
    const uint8_t spectral = image[17];
    if (quality > 3 || spectral > 1) return false;
    const int channels = (quality & 1) ? 1 : 2;
    const bool low_fidelity = (quality & 2) != 0;
    // Taken from the memory sizes and not from channel_bytes_, which still describes the present
    // layout and may belong to another channel count.
    const std::size_t bytes = channels == 1 ? memory_size_[0] : memory_size_[1];
    std::size_t offset = kBlockHeader + kStateBytes;
    std::size_t data_offset[2] = {};
    for (int c = 0; c < channels; ++c) {
        if (offset + kBlockHeader + bytes > kImageBytes) return false;
        if (std::memcmp(image + offset, "buff", 4) != 0 || getInt(image + offset + 4) != bytes) return false;
        data_offset[c] = offset + kBlockHeader;
        offset = roundUp4(offset + kBlockHeader + bytes);
    }
    // A spectral image keeps zeros here; its stored heads are neither checked nor used.
    int32_t loaded_heads[2] = {0, 0};
    if (!spectral) {
        // A write head must lie inside its channel's usable samples.
        const auto usable = static_cast<int32_t>(low_fidelity ? bytes - 8 : bytes / 2 - 8);
        for (int c = 0; c < channels; ++c) {
            if (heads[c] < 0 || heads[c] >= usable) return false;
            loaded_heads[c] = heads[c];
        }
    }

    silence_ = true;
    if ((spectral != 0) != (playback_mode_ == kPlaybackModeSpectral))
        playback_mode_ = spectral ? kPlaybackModeSpectral : kPlaybackModeGranular;
    set_quality(quality);
    // Mode and quality must be set first, so that any layout queued here already suits the image.
    // If nothing differs, no layout is queued and the copies run alone.
    Prepare();
    // The copies overwrite the channel buffers whole: their clears, and the copies of an earlier
    // load still under way, are dropped.
    for (int s = job_next_; s < job_count_; ++s)
        if (steps_[s].source != nullptr) steps_[s].done = steps_[s].size;
    // Matches clears by where they start. Those of the workspace lie outside the channel buffers
    // and remain queued, so the effects still start empty after a new layout.
    for (int c = 0; c < channels; ++c) {
        for (int s = job_next_; s < job_count_; ++s)
            if (steps_[s].source == nullptr && steps_[s].destination >= buffer_[c] &&
                steps_[s].destination < buffer_[c] + channel_bytes_)
                steps_[s].done = steps_[s].size;
    }
    // The image is read later, slice by slice, so the caller must keep it unchanged until the job
    // finishes. A true result means accepted, not yet loaded.
    for (int c = 0; c < channels; ++c) Queue(buffer_[c], image + data_offset[c], bytes, 0);
    // Set after Prepare, because a new layout clears this flag.
    pending_load_ = true;
    pending_heads_[0] = loaded_heads[0];
    pending_heads_[1] = loaded_heads[1];
    return true;
}

} // namespace mistra
