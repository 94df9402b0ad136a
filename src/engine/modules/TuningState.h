#pragma once

#include <cstdint>
#include <memory>

// The tuning the FM voices ask for key pitches: the frequency of a key as logfreq, log2 of the
// frequency in Hz times 2^24. An engine and each of its notes share one object, which is
// immutable after creation and lives until the last reference goes.
class TuningState {
public:
    virtual ~TuningState() = default;

    // Any thread. Keys outside 0..127 (transposed or bent notes) get a finite answer too.
    virtual int32_t keyLogFreq(int key) const = 0;
    // Any thread: the standard tuning lets a note bend directly in the log domain.
    virtual bool isStandard() const = 0;
};

// Twelve-tone equal temperament with A4 = 440 Hz at key 69.
class StandardTuning : public TuningState {
public:
    static constexpr int kKeys = 128;
    static constexpr int32_t kKey0LogFreq = 50857777; // 8.1758 Hz
    static constexpr int32_t kSemitone = 1398101;     // 2^24 / 12
    // Keys beyond these ends are taken as the ends; the range covers every 8-bit key, signed or
    // not, and every transpose and bend an FM note asks for, and keeps logfreq inside int32.
    static constexpr int kLowestKey = -128;
    static constexpr int kHighestKey = 255;

    StandardTuning();

    int32_t keyLogFreq(int key) const override;
    bool isStandard() const override { return true; }

private:
    int32_t m_table[kKeys];
};

// Main thread: a new standard tuning (object and reference count in one allocation).
std::shared_ptr<TuningState> createStandardTuning();
