/*
 * Serialises the engine's two timbres into one byte record whose layout follows a chosen pair of
 * version numbers. The record function writes the outer header, then for each timbre makes it
 * current and writes its synthesis chunk, arpeggiator and effects, with the shared fields between
 * the two layers. The chunk function reads live values from the edited part, so the current timbre
 * must be set before it runs. Options can swap in other values on the way out, which leaves the
 * engine's own values alone.
 */
#pragma once

// Records of older versions, made by hand from an engine's edited part: the synthesis chunk laid
// out as a writer of version v inside a container of outer version o would have laid it out.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "preset/RecordTestSupport.h"
#include "core/params/VoiceIds.h"
#include "preset/SynthItems.h"

namespace zoma::test {

// The two versions are independent: v selects the item ranges, slot count and wavetables, while o
// gates items 182-189 and the blocks at the end of the chunk. The hooks may stay empty, and then
// the part's own values are written.
struct ChunkOptions {
    int v = 308;                 // SYNT version
    int o = 308;                 // outer version
    int megSegments = -1;        // stored cENV_SEGMENTS (-1: the part's own)
    float spectrumValue = -1.0f; // stored value of every cAFSPARAM_A entry (-1: the part's own)
    // Called with the item number as used in the chunk (1 to 258) and only for items the chosen
    // versions store; the result is converted to the item's type afterwards.
    std::function<float(int item, float value)> item; // changes an item's stored value
    std::function<float(int slot, float amount)> amount;
};

// Writes fields strictly in stored order, since nothing but the versions tells a reader which ones
// are present. Adding, dropping or moving one write shifts what follows it.
inline void writeChunk(CEngineZOMA& z, CUFile& f, const ChunkOptions& c) {
    using namespace zoma::preset;
    const int part = z.editedPart();
    auto item = [&](int n) {
        const SynthItem& it = synthItem(n);
        float v = z.getValue(it.id);
        if (c.item) v = c.item(n, v);
        if (it.type == ItemType::Float)
            f.writeFloat(v);
        else // a value that is no integer (NaN from a hostile case) is written as the most negative one
            f.writeInt(std::isfinite(v) ? static_cast<int>(std::clamp(v, -2.0e9f, 2.0e9f))
                                        : std::numeric_limits<int>::min());
    };
    // Both ends are included: items(2, 5) writes four items.
    auto items = [&](int a, int b) {
        for (int n = a; n <= b; ++n) item(n);
    };
    // Each slot is amount, source, destination. The hook can change the amount alone, and k counts
    // from 0, so 92 slots are 0 to 91.
    auto slots = [&](int count) {
        for (int k = 0; k < count; ++k) {
            float a = z.getValue(zoma::params::kMatrixAmount + k);
            if (c.amount) a = c.amount(k, a);
            f.writeFloat(a);
            f.writeInt(static_cast<int>(z.getValue(zoma::params::kMatrixSource + k)));
            f.writeInt(static_cast<int>(z.getValue(zoma::params::kMatrixDestination + k)));
        }
    };
    auto wavetable = [&] {
        char name[256] = {};
        f.writeFixedString(name, 256);
        f.writeInt(1);
        f.writeInt(1);
        f.writeFloat(0.0f);
    };
    f.writeItem("SYNT");
    f.writeInt(c.v);
    if (c.v >= 202) {
        item(1);
        for (int i = 0; i < 7; ++i) f.writeFloat(0.0f);
    }
    // Versions below 201 begin at item 6; version 201 adds items 2 to 5 but still lacks item 1 and
    // its seven floats.
    if (c.v >= 201) items(2, 5);
    items(6, 150);
    if (c.v >= 300) item(151);
    if (c.v >= 301) item(152);
    items(153, 171);
    if (c.v < 300) {
        slots(92);
    } else if (c.v == 300) {
        items(172, 181);
        items(190, 200);
        slots(98);
        wavetable();
    } else {
        items(172, 181);
        // This range hangs on the outer version: v = 308 inside o = 301 goes from item 181
        // straight to 190.
        if (c.o > 301) items(182, 189);
        items(190, 211);
        slots(104);
        wavetable();
        wavetable();
    }
    const sPart& pt = z.p[part];
    // Zero counts as an override because only negative values mean the part's own. The number is
    // written unchecked, so a count beyond the 64 stored breakpoints can be produced.
    const int32_t segments = c.megSegments >= 0 ? c.megSegments : pt.cENV_SEGMENTS;
    const int32_t ints[4][4] = {{pt.cMENV_FREERUN, pt.cENV_FIX, segments, pt.cENV_SYNC},
                                {pt.cENV2_FREE, pt.cENV2_FIX, pt.cENV2_SEGMENTS, pt.cENV2_SYNC},
                                {pt.cENV3_FREE, pt.cENV3_FIX, pt.cENV3_SEGMENTS, pt.cENV3_SYNC},
                                {pt.cENV4_FREE, pt.cENV4_FIX, pt.cENV4_SEGMENTS, pt.cENV4_SYNC}};
    const float floats[4][3] = {{pt.cENV_LOOP, pt.cENV_END, pt.cENV1_LSLOPE},
                                {pt.cENV2_LOOP, pt.cENV2_END, pt.cENV2_LSLOPE},
                                {pt.cENV3_LOOP, pt.cENV3_END, pt.cENV3_LSLOPE},
                                {pt.cENV4_LOOP, pt.cENV4_END, pt.cENV4_LSLOPE}};
    for (int m = 0; m < 4; ++m) {
        for (int32_t v : ints[m]) f.writeInt(v);
        for (float v : floats[m]) f.writeFloat(v);
    }
    // Breakpoints are interleaved: time, level and slope of the four envelopes for index 0, then
    // for index 1. All 64 are written whatever the segment counts say.
    for (int i = 0; i < 64; ++i) {
        for (float v : {pt.cENV_TIME[i], pt.cENV1_LEVEL[i], pt.cENV1_SLOPE[i], pt.cENV2_TIME[i],
                        pt.cENV2_LEVEL[i], pt.cENV2_SLOPE[i], pt.cENV3_TIME[i], pt.cENV3_LEVEL[i],
                        pt.cENV3_SLOPE[i], pt.cENV4_TIME[i], pt.cENV4_LEVEL[i], pt.cENV4_SLOPE[i]})
            f.writeFloat(v);
    }
    for (int i = 0; i < 128; ++i) {
        f.writeFloat(c.spectrumValue >= 0.0f ? c.spectrumValue : pt.cAFSPARAM_A[i]);
        f.writeFloat(pt.cAFSPARAM_B[i]);
    }
    for (int i = 0; i < 80; ++i)
        for (float v : {pt.cOSC1_CUSTOM[i], pt.cOSC2_CUSTOM[i], pt.cOSC3_CUSTOM[i], pt.cOSC808_CUSTOM_A[i],
                        pt.cOSC808_CUSTOM_B[i]})
            f.writeFloat(v);
    for (int32_t v : {pt.cOSC808_PARTIAL, pt.cOSC808_WAVE_A, pt.cOSC808_WAVE_B, pt.cOSC808_PRASTER,
                      pt.cOSC808_FRASTER, pt.cOSC808_PMTYPS, pt.cOSC808_PHASE})
        f.writeInt(v);
    for (float v : pt.cSHAPE_CUSTOM) f.writeFloat(v);
    if (c.o >= 303) {
        // Saved into a scratch block first, because the o = 303 form has to be cut out of the
        // finished bytes: 224 to 415 go, which leaves 64 of the 256 bytes that start at 160.
        Bytes fm = written([&](CUFile& g) { z.dx7engine[part].save(&g); });
        if (c.o == 303) fm.erase(fm.begin() + 160 + 64, fm.begin() + 160 + 256); // a 64-byte name field
        f.writeStream(fm.data(), static_cast<unsigned>(fm.size()));
    }
    // These three tests add up: o = 305 ends after item 233, 306 goes on to 257 and the tag, and
    // 307 or later also has item 258 and its floats.
    if (c.o >= 305) items(212, 233);
    if (c.o >= 306) {
        items(234, 257);
        f.writeItem("SKIP");
    }
    if (c.o >= 307) {
        item(258);
        for (int i = 0; i < 7; ++i) f.writeFloat(0.0f);
    }
}

// A whole record: both layers from timbres A and B of the engine's sounding bank.
inline Bytes handMadeRecord(CEngine& e, const ChunkOptions& c, int splitPoint = 60) {
    // The same options shape both layers. Selecting a layer changes currentTimbre, so it is saved
    // first and put back once the bytes are collected.
    CEngineZOMA& z = e.m_ZOMA;
    const int saved = z.currentTimbre;
    Bytes out = written([&](CUFile& f) {
        f.writeInt(c.o);
        f.writeItem("ZOMA");
        f.writeInt(0);
        auto layer = [&](int t) {
            z.currentTimbre = t;
            writeChunk(z, f, c);
            z.m_Arpeggiator[z.editedPart()].save(0, &f);
            z.m_Effects[z.editedPart()].save(&f);
        };
        layer(0);
        f.writeInt(0);
        f.writeInt(splitPoint);
        f.writeFloat(120.0f);
        f.writeFloat(0.0f);
        f.writeInt(0);
        for (int i = 0; i < 11; ++i) f.writeFloat(0.0f);
        f.writeString(std::string("B name"));
        f.writeString(std::string(""));
        layer(1);
    });
    z.currentTimbre = saved;
    return out;
}

} // namespace zoma::test
