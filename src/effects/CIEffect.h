#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/CIModule.h"
#include "core/CParam.h"
#include "effects/CEngineDELAY.h"
#include "effects/CIChorus.h"
#include "effects/CIDistortion.h"
#include "effects/CIEqualizer.h"
#include "effects/CIFlanger.h"
#include "effects/CIPhaser.h"
#include "effects/CReflect.h"
#include "effects/EffectIds.h"
#include "platform/Random.h"

// The effect chain of one part: one instance of each of the seven units and eight slots that
// say which unit runs in which position. Once per block the voice engine hands it the part's
// stereo bus; the occupied slots run in order on the bus in place, and the result is blended
// with the untouched input (FX mix) and scaled by the output level.
//
// Parameter ids of owner 6 address it: bits 14-19 the unit number, bits 0-13 the index inside
// the unit (EffectIds.h names them). Every id it answers has a row in the chain's table
// (EffectParams.h), which bounds, defaults, labels, texts and menus follow.
class CIEffect : public CIModule {
public:
    // Effect types (the value of a slot).
    enum Type : uint32_t {
        kEmpty = 0,
        kDistortion = 1,
        kEqualizer = 2,
        kPhaser = 3,
        kFlanger = 4,
        kDelay = 5,
        kChorus = 6,
        kReverb = 7
    };
    // Unit numbers (bits 14-19 of a parameter id).
    enum Unit : uint32_t {
        kUnitSlots = zoma::fx::kUnitSlots,
        kUnitDelay = zoma::fx::kUnitDelay,
        kUnitChorus = zoma::fx::kUnitChorus,
        kUnitPhaser = zoma::fx::kUnitPhaser,
        kUnitEqualizer = zoma::fx::kUnitEqualizer,
        kUnitDistortion = zoma::fx::kUnitDistortion,
        kUnitReverb = zoma::fx::kUnitReverb,
        kUnitFlanger = zoma::fx::kUnitFlanger,
        kUnitMaster = zoma::fx::kUnitMaster
    };
    static constexpr int kSlots = zoma::fx::kFxSlotCount;
    static constexpr int kBlock = 32;
    static constexpr int kMenuDistortionType = 150;
    // Master ids: Input, Level, FX mix, on/off.
    static constexpr int kMasterInput = zoma::fx::kFxInput;
    static constexpr int kMasterLevel = zoma::fx::kFxLevel;
    static constexpr int kMasterMix = zoma::fx::kFxMix;
    static constexpr int kMasterOn = zoma::fx::kFxOn;
    static constexpr float kLevelDefault = 0.8333333f; // 0 dB

    // Main thread.
    CIEffect();

    // Render thread: does nothing per control tick.
    void modtick() override {}
    // Render thread: processes a part's stereo bus in place (buffers[0] left, buffers[1] right).
    // A chain whose input has been exactly silent for longer than its longest line, and whose
    // own signal has stayed below -120 dBFS all that time, rests: it passes the silence on and
    // runs no unit until input comes again, then goes on from where its units were.
    void processBlock(float** buffers, unsigned frames);
    void processBlock(float* left, float* right, unsigned frames);
    // Render thread (and tests): whether the chain rests.
    bool resting() const { return m_bResting; }

    // Main thread.
    void initState();
    void restoreDefault();
    void randomize();
    // Main thread: moves an effect type (1-7) to a slot (1-7); other arguments are ignored.
    void setFXinSlot(int type, int slot);
    // Main thread, after the sample rate changed: every unit prepared for the process-wide rate.
    void updateSamplerate();
    // Main thread: every unit prepared for `rate` (each designs its rate-dependent settings again).
    void prepare(float rate);

    // Main, MIDI and host threads. A value is bounded by its row; ids without a row answer 0.
    int setValue(int id, float value) override;
    float getValue(int id) override;
    // Main thread: the text in the chain's own buffer.
    const char* getValueText(int id) override;
    // Any thread (a host thread among them): the text written into out (size bytes, always
    // terminated); nothing else is written.
    void getValueText(int id, char* out, std::size_t size);
    const char* getLabelText(int id) override;
    void setDefault(int id) override;
    int incrValue(int id) override;
    int getMenu(int id) const;

    // Main thread: the item "MFXP". load also reads the older "MFX "; it returns 0 and reads
    // nothing when the next item is neither. `sounding` is the chain that plays this timbre
    // while this one is loaded (the same timbre in the other bank); when its reverb is locked,
    // this chain takes over its reverb settings instead of the stored ones.
    int save(CUFile* stream) override;
    int load(CUFile* stream, int version, const CIEffect* sounding = nullptr);
    using CIModule::load;

    int32_t m_iEffect = 0;
    zoma::Relaxed<uint32_t> m_FX[kSlots] = {0, 1, 2, 3, 4, 5, 6, 7};
    CParam m_pINPUT_LEVEL;
    CParam m_pOUTPUT_GAIN;
    CParam m_pOUTPUT_DRY_WET;
    CIPhaser m_Phaser;
    CIChorus m_Chorus;
    CIFlanger m_Flanger;
    CIDistortion m_Distortion;
    CReflect m_Reflect;
    float input_l[kBlock] = {};
    float input_r[kBlock] = {};
    CEngineDELAY m_Delay;
    CIEqualizer m_EQ;

private:
    // Main thread: makes `order` (a permutation of 0..7) the slot order.
    void publishOrder(const uint32_t* order);
    void processChunk(float* left, float* right, unsigned frames);
    CIEffectUnit* unitOf(uint32_t unit);

    // Render thread: whether this chunk's work may be left out (see processChunk), and the
    // bookkeeping of the silence that leads there.
    bool restsOn(const float* left, const float* right, unsigned frames);
    void countSilence(bool silent, unsigned frames);
    // Render thread: zeroes the first `frames` of the input copies, as a resting chunk leaves them.
    void clearInputCopies(unsigned frames);
    // The longest memory, in frames, of the units that may run: how long the chain must have
    // stayed silent before nothing can come out of it any more.
    uint32_t silenceHoldOff() const;

    zoma::Relaxed<bool> m_bOn = true;
    // Render thread only: the chain rests (its units are not run) while its input is silent.
    bool m_bResting = false;
    uint32_t m_uSilentFrames = 0;
    // Render thread only: how many leading frames of the input copies are known to be zero.
    unsigned m_uClearedInput = 0;
    // The slot order packed four bits a slot, so the render thread reads one whole order.
    std::atomic<uint32_t> m_PackedOrder{0x76543210u};
    zoma::Random m_Random;
};
