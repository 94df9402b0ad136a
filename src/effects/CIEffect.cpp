#include "effects/CIEffect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "core/ParamId.h"
#include "core/Rates.h"
#include "effects/EffectLaws.h"
#include "effects/EffectParams.h"
#include "effects/EffectUnit.h"

namespace {
using namespace zoma::fx;

void setTime(CParam& param, float seconds) {
    param.m_fSetFactor = CParam::time2Factor(seconds);
    param.m_fTime = seconds;
    param.m_bAltInterpolation = false;
}
} // namespace

CIEffect::CIEffect() {
    setTime(m_pINPUT_LEVEL, 1.0f);
    setTime(m_pOUTPUT_GAIN, 0.5f);
    setTime(m_pOUTPUT_DRY_WET, 1.0f);
    for (int id : {kMasterInput, kMasterLevel, kMasterMix, kMasterOn}) setDefault(id);
}

void CIEffect::publishOrder(const uint32_t* order) {
    uint32_t packed = 0;
    for (int i = 0; i < kSlots; ++i) {
        m_FX[i] = order[i];
        packed |= (order[i] & 15u) << (4 * i);
    }
    m_PackedOrder.store(packed, std::memory_order_release);
}

void CIEffect::setFXinSlot(int type, int slot) {
    if (type < 1 || type > 7 || slot < 1 || slot > 7) return;
    uint32_t order[kSlots];
    for (int i = 0; i < kSlots; ++i) order[i] = m_FX[i];
    // The type's slot among 1-7 (the common cell 0 is searched last, for orders read from files).
    int b = -1;
    for (int i = 1; i < kSlots && b < 0; ++i)
        if (order[i] == uint32_t(type)) b = i;
    if (b < 0 && order[0] == uint32_t(type)) b = 0;
    if (b < 0) return; // not in the order at all: nothing to move
    if (slot < b) {
        for (int i = b; i > slot; --i) order[i] = order[i - 1];
    } else if (slot > b) {
        for (int i = b; i < slot; ++i) order[i] = order[i + 1];
    } else {
        return;
    }
    order[slot] = uint32_t(type);
    publishOrder(order);
}

CIEffectUnit* CIEffect::unitOf(uint32_t unit) {
    switch (unit) {
    case kUnitDelay:
        return &m_Delay;
    case kUnitChorus:
        return &m_Chorus;
    case kUnitPhaser:
        return &m_Phaser;
    case kUnitEqualizer:
        return &m_EQ;
    case kUnitDistortion:
        return &m_Distortion;
    case kUnitReverb:
        return &m_Reflect;
    case kUnitFlanger:
        return &m_Flanger;
    default:
        return nullptr;
    }
}

int CIEffect::setValue(int id, float value) {
    const uint32_t unit = zoma::paramObject(id);
    const uint32_t index = zoma::paramIndex(id);
    if (unit == kUnitSlots) {
        // Type i goes back into slot i (whatever the value); the unit it displaces takes the
        // type's old slot, so the order stays a permutation.
        if (index >= uint32_t(kSlots)) return 0;
        uint32_t order[kSlots];
        int from = -1;
        for (int i = 0; i < kSlots; ++i) {
            order[i] = m_FX[i];
            if (order[i] == index) from = i;
        }
        if (from < 0 || from == int(index)) return 1;
        order[from] = order[index];
        order[index] = index;
        publishOrder(order);
        return 1;
    }
    if (unit == kUnitMaster) {
        const zoma::params::ParamRow* row = chainRow(id);
        if (row == nullptr) return 0;
        const float v = zoma::params::boundedValue(*row, value) + 0.0f;
        iparam[index] = v;
        switch (fxId(unit, index)) {
        case kFxInput:
            m_pINPUT_LEVEL.set(v, inputGain(v), false);
            break;
        case kFxLevel:
            m_pOUTPUT_GAIN.set(v, outputGain(v), false);
            break;
        case kFxMix:
            m_pOUTPUT_DRY_WET.set(v, v, false);
            break;
        case kFxOn:
            iparam[index] = v > 0.5f ? 1.0f : 0.0f;
            m_bOn = v > 0.5f;
            break;
        }
        return 1;
    }
    CIEffectUnit* target = unitOf(unit);
    return target ? target->setValue(id, value) : 0;
}

float CIEffect::getValue(int id) {
    const uint32_t unit = zoma::paramObject(id);
    const uint32_t index = zoma::paramIndex(id);
    if (unit == kUnitSlots) return index < uint32_t(kSlots) ? static_cast<float>(m_FX[index]) : 1.0f;
    if (unit == kUnitMaster) return iparam[index];
    CIEffectUnit* target = unitOf(unit);
    return target ? target->getValue(id) : -1.0f;
}

const char* CIEffect::getValueText(int id) {
    getValueText(id, sValueText, kTextSize);
    return sValueText;
}

void CIEffect::getValueText(int id, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    out[0] = '\0';
    const uint32_t unit = zoma::paramObject(id);
    if (CIEffectUnit* target = unitOf(unit)) {
        target->getValueText(id, out, size);
        return;
    }
    const zoma::params::ParamRow* row = chainRow(id);
    if (unit != kUnitMaster || row == nullptr || row->text == nullptr) return;
    row->text(this, *row, row->id, iparam[zoma::paramIndex(id)], out, size);
}

const char* CIEffect::getLabelText(int id) {
    const uint32_t unit = zoma::paramObject(id);
    if (CIEffectUnit* target = unitOf(unit)) return target->getLabelText(id);
    const zoma::params::ParamRow* row = chainRow(id);
    if (unit == kUnitMaster) return row != nullptr ? row->label : "undef"; // above FX all read "undef"
    return row != nullptr ? row->label : "";
}

void CIEffect::setDefault(int id) {
    const uint32_t unit = zoma::paramObject(id);
    if (unit == kUnitMaster) {
        if (const zoma::params::ParamRow* row = chainRow(id)) setValue(id, row->def);
        return;
    }
    // (The slot order has no default of its own: setFXinSlot and the stored order set it.)
    if (CIEffectUnit* target = unitOf(unit)) target->setDefault(id);
}

int CIEffect::incrValue(int id) {
    const uint32_t unit = zoma::paramObject(id);
    if (unit == kUnitEqualizer)
        m_EQ.incrValue(id);
    else if (unit == kUnitDelay)
        m_Delay.incrValue(id);
    return 0;
}

int CIEffect::getMenu(int id) const {
    const zoma::params::ParamRow* row = chainRow(id);
    return row != nullptr ? row->menu : 0;
}

void CIEffect::initState() {
    for (CIEffectUnit* unit : std::initializer_list<CIEffectUnit*>{
             &m_Distortion, &m_EQ, &m_Flanger, &m_Phaser, &m_Chorus, &m_Delay, &m_Reflect})
        unit->reset();
}

void CIEffect::restoreDefault() {
    for (int id : {kMasterInput, kMasterLevel, kMasterMix, kMasterOn}) setDefault(id);
    m_Distortion.restoreDefault();
    m_EQ.restoreDefault();
    m_Phaser.restoreDefault();
    m_Flanger.restoreDefault();
    m_Chorus.restoreDefault();
    m_Delay.restoreDefault();
    m_Reflect.restoreDefault();
}

void CIEffect::randomize() {
    m_Distortion.randomize(m_Random);
    m_EQ.randomize(m_Random);
    m_Phaser.randomize(m_Random);
    m_Flanger.randomize(m_Random);
    m_Chorus.randomize(m_Random);
    m_Delay.randomize(m_Random);
    m_Reflect.randomize(m_Random);
    const int type = static_cast<int>(m_Random.next() % 7) + 1;
    const int slot = static_cast<int>(m_Random.next() % 7) + 1;
    setFXinSlot(type, slot);
}

void CIEffect::updateSamplerate() {
    prepare(SAMPLERATE);
}

void CIEffect::prepare(float rate) {
    for (CIEffectUnit* unit : std::initializer_list<CIEffectUnit*>{&m_EQ, &m_Distortion, &m_Delay, &m_Chorus,
                                                                   &m_Phaser, &m_Flanger, &m_Reflect})
        unit->prepare(rate);
}

namespace {
// Whether every sample is +0 or -0 (a NaN is not silence): the bits without their signs, OR-ed
// in one pass the compiler vectorises.
bool silent(const float* left, const float* right, unsigned frames) {
    uint32_t bits = 0;
    for (unsigned i = 0; i < frames; ++i)
        bits |= std::bit_cast<uint32_t>(left[i]) | std::bit_cast<uint32_t>(right[i]);
    return (bits & 0x7fffffffu) == 0;
}

} // namespace

void CIEffect::processBlock(float* left, float* right, unsigned frames) {
    // At rest under silence nothing runs, so the denormal guard is not needed either.
    if (m_bResting && silent(left, right, frames)) {
        clearInputCopies(frames < unsigned(kBlock) ? frames : unsigned(kBlock));
        return;
    }
    zoma::fx::DenormalGuard guard;
    while (frames > 0) {
        const unsigned n = frames < unsigned(kBlock) ? frames : unsigned(kBlock);
        processChunk(left, right, n);
        left += n;
        right += n;
        frames -= n;
    }
}

void CIEffect::processBlock(float** buffers, unsigned frames) {
    processBlock(buffers[0], buffers[1], frames);
}

namespace {
// A chain whose wet signal and output stay below this level (-120 dBFS) while its input is exactly
// zero has ended its tail.
constexpr float kTailSilence = 1e-6f;
// The reverb's lines (and the chorus's and flanger's, which are shorter) hold at most this many
// frames.
constexpr uint32_t kLongestLine = 65536;

float peakOf(const float* left, const float* right, unsigned frames) {
    // A NaN anywhere makes the peak NaN: a chain that holds one is not silent. (Two plain
    // loops the compiler vectorises.)
    float peak = 0.0f;
    bool nan = false;
    for (unsigned i = 0; i < frames; ++i) {
        const float l = std::fabs(left[i]), r = std::fabs(right[i]);
        peak = l > peak ? l : peak;
        peak = r > peak ? r : peak;
        nan |= (l != l) | (r != r);
    }
    return nan ? std::numeric_limits<float>::quiet_NaN() : peak;
}
} // namespace

uint32_t CIEffect::silenceHoldOff() const {
    // An echo may still be on its way through the tap delay's line for up to its longest time.
    uint32_t frames = kLongestLine;
    if (m_Delay.isRunning()) frames += static_cast<uint32_t>(CTapDelay::kMaxSeconds * SAMPLERATE) + 1;
    return frames;
}

bool CIEffect::restsOn(const float* left, const float* right, unsigned frames) {
    if (!m_bResting) return false;
    if (silent(left, right, frames)) return true;
    // Input again: the units go on from the state they were left in, whose remains are below
    // the silence level, so the restart makes no click.
    m_bResting = false;
    m_uSilentFrames = 0;
    return false;
}

void CIEffect::clearInputCopies(unsigned frames) {
    // The copies' first frames are cleared once per quiet spell, not again every block.
    if (frames <= m_uClearedInput) return;
    std::memset(input_l, 0, frames * sizeof(float));
    std::memset(input_r, 0, frames * sizeof(float));
    m_uClearedInput = frames;
}

void CIEffect::countSilence(bool silent, unsigned frames) {
    if (!silent) {
        m_uSilentFrames = 0;
        return;
    }
    m_uSilentFrames += frames;
    if (m_uSilentFrames >= silenceHoldOff()) m_bResting = true;
}

void CIEffect::processChunk(float* left, float* right, unsigned frames) {
    // A resting chain passes its silent input on as it is (silence) and runs nothing.
    if (restsOn(left, right, frames)) {
        clearInputCopies(frames);
        return;
    }
    m_uClearedInput = 0;
    bool sound = false;
    for (unsigned i = 0; i < frames; ++i) {
        input_l[i] = left[i];
        input_r[i] = right[i];
        sound |= (left[i] != 0.0f) | (right[i] != 0.0f);
    }
    const bool inputSilent = !sound;
    if (!m_bOn) return;

    float* bus[2] = {left, right};
    const uint32_t order = m_PackedOrder.load(std::memory_order_acquire);
    for (int slot = 0; slot < kSlots; ++slot) {
        switch ((order >> (4 * slot)) & 15u) {
        case kDistortion:
            if (m_Distortion.isRunning()) m_Distortion.processBlock(bus, frames);
            break;
        case kEqualizer:
            if (m_EQ.isRunning()) m_EQ.processBlock(bus, frames);
            break;
        case kPhaser:
            if (m_Phaser.isRunning()) m_Phaser.processBlock(bus, frames);
            break;
        case kFlanger:
            if (m_Flanger.isRunning()) m_Flanger.processBlock(bus, frames);
            break;
        case kDelay:
            if (m_Delay.isRunning()) m_Delay.processBlock(bus, frames);
            break;
        case kChorus:
            if (m_Chorus.isRunning()) m_Chorus.processBlock(bus, frames);
            break;
        case kReverb:
            m_Reflect.process(bus, bus, frames);
            break;
        default:
            break;
        }
    }

    const float wetPeak = inputSilent ? peakOf(left, right, frames) : 1.0f;
    m_pOUTPUT_DRY_WET.takeJump();
    m_pOUTPUT_GAIN.takeJump();
    for (unsigned i = 0; i < frames; ++i) {
        const float m = m_pOUTPUT_DRY_WET.step();
        const float g = m_pOUTPUT_GAIN.step();
        left[i] = g * (m * left[i] + (1.0f - m) * input_l[i]);
        right[i] = g * (m * right[i] + (1.0f - m) * input_r[i]);
    }
    // The units' own signal (it is not heard at a mix of 0, but it still rings) and the output.
    const float outPeak = inputSilent ? peakOf(left, right, frames) : 1.0f;
    countSilence(inputSilent && wetPeak < kTailSilence && outPeak < kTailSilence, frames);
}
