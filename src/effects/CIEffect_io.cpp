// The chain's stored item "MFXP" and the older "MFX ".

#include <cmath>

#include "core/CUFile.h"
#include "effects/CIEffect.h"

int CIEffect::save(CUFile* stream) {
    stream->writeItem("MFXP");
    for (int i = 0; i < 4; ++i) stream->writeFloat(iparam[i]);
    m_Phaser.save(stream);
    m_Chorus.save(stream);
    m_Flanger.save(stream);
    m_Delay.save(stream);
    m_EQ.save(stream);
    m_Distortion.save(stream);
    m_Reflect.save(stream);
    for (int i = 0; i < kSlots; ++i) stream->writeWord(m_FX[i]);
    return 1;
}

int CIEffect::load(CUFile* stream, int version, const CIEffect* sounding) {
    stream->readItem();
    const bool current = stream->isItem("MFXP");
    if (!current && !stream->isItem("MFX ")) return 0;
    stream->takeItem();

    // A locked reverb belongs to the timbre, not to the bank being loaded: take over the
    // sounding chain's reverb (and its lock) before the stored one is read, and drop a lock
    // this bank kept from an earlier instrument.
    if (sounding && sounding != this) {
        if (sounding->m_Reflect.bGlobalReverb)
            m_Reflect.copySettingsFrom(sounding->m_Reflect);
        else
            m_Reflect.setValue(zoma::fx::kFxReverbLock, 0.0f);
    }

    if (current) {
        // Like the units' values: one that is not a number reads as 0, the rest is held to its row.
        for (int id : {kMasterInput, kMasterLevel, kMasterMix, kMasterOn}) {
            const float x = stream->readFloat();
            setValue(id, std::isfinite(x) ? x : 0.0f);
        }
        m_Phaser.load(stream, version);
        m_Chorus.load(stream, version);
        m_Flanger.load(stream);
        m_Delay.load(stream, version);
        m_EQ.load(stream, version);
        m_Distortion.load(stream);
        m_Reflect.load(stream, version);
        // The stored order is taken as far as it is a permutation of 0..7: a word above 7 or a
        // repeated type leaves its slot to the types missing from the order, in rising order.
        uint32_t order[kSlots];
        bool used[kSlots] = {};
        bool filled[kSlots] = {};
        for (int i = 0; i < kSlots; ++i) {
            const uint32_t w = stream->readWord();
            if (w < uint32_t(kSlots) && !used[w]) {
                order[i] = w;
                used[w] = true;
                filled[i] = true;
            }
        }
        uint32_t next = 0;
        for (int i = 0; i < kSlots; ++i) {
            if (filled[i]) continue;
            while (used[next]) ++next;
            order[i] = next;
            used[next] = true;
        }
        publishOrder(order);
        return 1;
    }

    // The older item: no master values, no flanger, no equalizer, no slot order.
    m_Phaser.load(stream, 0);
    m_Chorus.load(stream, 0);
    m_Flanger.restoreDefault();
    m_Delay.load(stream, 0);
    m_EQ.restoreDefault();
    m_Distortion.load(stream);
    m_Reflect.load(stream, 0);
    const uint32_t identity[kSlots] = {0, 1, 2, 3, 4, 5, 6, 7};
    publishOrder(identity);
    return 1;
}
