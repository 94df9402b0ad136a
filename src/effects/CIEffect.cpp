#include "effects/CIEffect.h"

#include <cmath>
#include <cstdio>

#include "effects/EffectUnit.h"
#include "core/ParamId.h"

namespace {
const char* const kMasterLabels[3] = {"Input", "Level", "FX"};

float inputGain(float v) {
    return std::pow(10.0f, (90.0f * v - 90.0f) / 20.0f);
}
float outputGain(float v) {
    return std::pow(10.0f, (72.0f * v - 60.0f) / 20.0f);
}

// A level in dB as the texts show it: to 0.1 dB, and 0 dB without a minus sign (the default
// Level 0.8333333 is a hair below 0 dB).
float shownDb(float db) {
    return std::round(db * 10.0f) / 10.0f + 0.0f;
}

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

CIModule* CIEffect::unitOf(uint32_t unit) {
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
        // Type i goes back into slot i; the unit it displaces takes the type's old slot, so the
        // order stays a permutation.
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
        const float v = zoma::fx::unitValue(value);
        iparam[index] = v;
        switch (index) {
        case 0:
            m_pINPUT_LEVEL.set(v, inputGain(v), false);
            break;
        case 1:
            m_pOUTPUT_GAIN.set(v, outputGain(v), false);
            break;
        case 2:
            m_pOUTPUT_DRY_WET.set(v, v, false);
            break;
        case 3:
            iparam[3] = v > 0.5f ? 1.0f : 0.0f;
            m_bOn = v > 0.5f;
            break;
        }
        return 1;
    }
    CIModule* target = unitOf(unit);
    return target ? target->setValue(id, value) : 0;
}

float CIEffect::getValue(int id) {
    const uint32_t unit = zoma::paramObject(id);
    const uint32_t index = zoma::paramIndex(id);
    if (unit == kUnitSlots) return index < uint32_t(kSlots) ? static_cast<float>(m_FX[index]) : 1.0f;
    if (unit == kUnitMaster) return iparam[index];
    CIModule* target = unitOf(unit);
    return target ? target->getValue(id) : -1.0f;
}

const char* CIEffect::getValueText(int id) {
    sValueText[0] = 0;
    const uint32_t unit = zoma::paramObject(id);
    const uint32_t index = zoma::paramIndex(id);
    if (unit == kUnitMaster) {
        const float v = index < 4 ? iparam[index] : 0.0f;
        switch (index) {
        case 0:
            std::snprintf(sValueText, kTextSize, "%4.1fdB", shownDb(90.0f * v - 90.0f));
            break;
        case 1:
            std::snprintf(sValueText, kTextSize, "%4.1fdB", shownDb(72.0f * v - 60.0f));
            break;
        case 2:
            std::snprintf(sValueText, kTextSize, "%3.0f%%", 100.0f * v);
            break;
        }
        return sValueText;
    }
    CIModule* target = unitOf(unit);
    return target ? target->getValueText(id) : sValueText;
}

const char* CIEffect::getLabelText(int id) {
    const uint32_t unit = zoma::paramObject(id);
    const uint32_t index = zoma::paramIndex(id);
    if (unit == kUnitMaster) return index < 3 ? kMasterLabels[index] : "undef";
    CIModule* target = unitOf(unit);
    return target ? target->getLabelText(id) : "";
}

void CIEffect::setDefault(int id) {
    const uint32_t unit = zoma::paramObject(id);
    if (unit == kUnitMaster) {
        const uint32_t index = zoma::paramIndex(id);
        if (index == 1)
            setValue(id, kLevelDefault);
        else if (index == 0 || index == 2 || index == 3)
            setValue(id, 1.0f);
        return;
    }
    if (CIModule* target = unitOf(unit)) target->setDefault(id);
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
    return (static_cast<uint32_t>(id) & 0xFFFFFu) == 0x4C001u ? kMenuDistortionType : 0;
}

void CIEffect::initState() {
    m_Distortion.init();
    m_EQ.init();
    m_Flanger.init();
    m_Phaser.init();
    m_Chorus.init();
    m_Delay.init();
    m_Reflect.clear();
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
    m_EQ.setEQLo();
    m_EQ.setEQHi();
    m_EQ.setEQMid();
    m_Distortion.CalculateOverdrive();
    for (int index : {3, 4, 6}) m_Delay.setValue(index, m_Delay.iparam[index]);
    m_Chorus.setFreq(m_Chorus.fPMOD_FREQUENCY);
    m_Phaser.m_LFO.setFreq(m_Phaser.fPMOD_FREQUENCY);
    m_Flanger.m_LFO.setFreq(m_Flanger.fPMOD_FREQUENCY);
    m_Reflect.setValue(1, m_Reflect.iparam[1]);
    m_Reflect.setTAIL_SIZE();
}

void CIEffect::processBlock(float* left, float* right, unsigned frames) {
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

void CIEffect::processChunk(float* left, float* right, unsigned frames) {
    for (unsigned i = 0; i < frames; ++i) {
        input_l[i] = left[i];
        input_r[i] = right[i];
    }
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

    for (unsigned i = 0; i < frames; ++i) {
        const float m = m_pOUTPUT_DRY_WET.modtick();
        const float g = m_pOUTPUT_GAIN.modtick();
        left[i] = g * (m * left[i] + (1.0f - m) * input_l[i]);
        right[i] = g * (m * right[i] + (1.0f - m) * input_r[i]);
    }
}
