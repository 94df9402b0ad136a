#pragma once

// Hand-made files of the older and foreign formats the importers read: legacy program records, the
// desktop plug-in preset around one, legacy banks, the sibling product's instrument files and
// version-100 synthesis bodies. Every byte is laid out here from the formats' descriptions.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "preset/RecordTestSupport.h"

namespace zoma::test {

// A legacy program record of 6528 bytes, addressed by rawprogram entry.
struct LegacyRecord {
    Bytes bytes = Bytes(6528, 0);

    void name(const std::string& text) {
        std::fill(bytes.begin(), bytes.begin() + 32, 0);
        std::memcpy(bytes.data(), text.data(), std::min<std::size_t>(text.size(), 32));
    }
    // A float entry: the parameter block (0-511), the envelope tables (1024-1599) or the block that
    // follows the waves (2080-2271).
    void set(int entry, float v) {
        std::size_t at = 0;
        if (entry < 512)
            at = 32 + 4 * static_cast<std::size_t>(entry);
        else if (entry >= 1024 && entry < 1600)
            at = 2592 + 4 * static_cast<std::size_t>(entry - 1024);
        else if (entry >= 2080 && entry < 2272)
            at = 5376 + 4 * static_cast<std::size_t>(entry - 2080);
        else
            throw std::logic_error("not a float entry");
        putF32(bytes, at, v);
    }
    // A byte entry (stored as byte / 127): spectra (512-1023) or waves (1600-2079).
    void setByte(int entry, uint8_t v) {
        if (entry >= 512 && entry < 1024)
            bytes[2080 + static_cast<std::size_t>(entry - 512)] = v;
        else if (entry >= 1600 && entry < 2080)
            bytes[4896 + static_cast<std::size_t>(entry - 1600)] = v;
        else
            throw std::logic_error("not a byte entry");
    }
};

// A desktop plug-in preset: "CcnK", the rest of the plug-in header, the version byte at 60, then the
// record at 64.
inline Bytes desktopPreset(const LegacyRecord& record, uint8_t version = 30) {
    Bytes file(64 + record.bytes.size(), 0);
    const char* magic = "CcnK";
    const char* kind = "FxCk"; // a single program
    for (std::size_t k = 0; k < 4; ++k) {
        file[k] = static_cast<uint8_t>(magic[k]);
        file[8 + k] = static_cast<uint8_t>(kind[k]);
    }
    file[60] = version;
    std::copy(record.bytes.begin(), record.bytes.end(), file.begin() + 64);
    return file;
}

// A legacy bank: 32-byte name, 992 bytes the importer passes over, then the records.
inline Bytes legacyBank(const Bytes& name32, const std::vector<LegacyRecord>& records) {
    Bytes file(32 + 992, 0);
    std::copy(name32.begin(), name32.begin() + static_cast<long>(std::min<std::size_t>(name32.size(), 32)),
              file.begin());
    for (const LegacyRecord& r : records) file.insert(file.end(), r.bytes.begin(), r.bytes.end());
    return file;
}
inline Bytes bankName(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A stream of 32-bit words written in order.
struct Words {
    Bytes bytes;
    void f(float v) { word(&v); }
    void i(int32_t v) { word(&v); }
    void word(const void* v) {
        uint8_t b[4];
        std::memcpy(b, v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
};

// The envelope sections as the synthesis chunk stores them: the four headers (with the given MEG 1
// segment count), then 64 breakpoints of four envelopes.
inline void envelopeSections(Words& w, int meg1Segments) {
    for (int m = 0; m < 4; ++m) {
        w.i(0);                         // free
        w.i(0);                         // fix
        w.i(m == 0 ? meg1Segments : 4); // segments
        w.i(0);                         // sync
        w.f(0.0f);                      // loop
        w.f(3.0f);                      // end
        w.f(0.0f);                      // loop slope
    }
    for (int i = 0; i < 64; ++i)
        for (int m = 0; m < 4; ++m) {
            w.f(0.01f * static_cast<float>(i)); // time
            w.f(i % 2 == 0 ? 1.0f : 0.5f);      // level
            w.f(0.0f);                          // slope
        }
}

// The sibling product's body, row by row, with the values the tests look at.
struct SiblingBody {
    float keyFollow = 1.0f, coarse = 0.5f, fine = 0.5f;
    float mix[6] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}; // mixer 1-5 and shaper level
    float volume = 0.8f, pan = 0.5f, overdrive = 0.0f;
    int32_t sources[20] = {}, destinations[20] = {};
    float amounts[20] = {};
    int32_t voicing = 3;
    int meg1Segments = 4;

    Bytes words() const {
        Words w;
        for (int k = 0; k < 3; ++k) w.f(keyFollow);
        for (int k = 0; k < 3; ++k) w.f(coarse);
        for (int k = 0; k < 3; ++k) w.f(fine);
        for (float v : mix) w.f(v);
        w.f(volume);
        w.f(pan);
        w.f(overdrive);
        for (int32_t v : sources) w.i(v);
        for (int32_t v : destinations) w.i(v);
        for (float v : amounts) w.f(v);
        w.f(0.5f);  // envelope times
        w.i(0);     // shaper mode
        w.i(1);     // shaper shape
        w.i(0);     // sample divide
        w.i(0);     // passed over
        w.i(0);     // key sync
        w.f(0.25f); // bend range
        w.f(0.0f);  // portamento
        w.i(0);     // portamento type
        w.i(voicing);
        for (int k = 0; k < 4; ++k) w.f(0.3f); // LFO rates
        for (int k = 0; k < 8; ++k) w.i(0);    // LFO waves and syncs
        envelopeSections(w, meg1Segments);
        for (int k = 0; k < 80; ++k) w.f(static_cast<float>(k) / 79.0f); // shape
        return w.bytes;
    }
};

// A sibling file: the outer form, the body, then filler up to `size` bytes.
inline Bytes siblingFile(const SiblingBody& body, std::size_t size) {
    Words w;
    w.tag("mZOM");
    w.i(100);
    w.tag("ZOMA");
    w.i(0);
    w.tag("SYNT");
    w.i(100);
    Bytes file = w.bytes;
    const Bytes b = body.words();
    file.insert(file.end(), b.begin(), b.end());
    if (file.size() < size) file.resize(size, 0);
    return file;
}

// A version-100 native body: 151 items (all 0 but the given ones, by 1-based item number), 80 matrix
// slots, the envelope sections and the three custom waves.
struct Version100Body {
    std::vector<std::pair<int, float>> floats; // (item, value) of float items
    std::array<int32_t, 80> sources{}, destinations{};
    std::array<float, 80> amounts{};
    int meg1Segments = 4;

    Bytes words() const {
        Words w;
        for (int n = 1; n <= 151; ++n) {
            float v = 0.0f;
            for (const auto& [item, value] : floats)
                if (item == n) v = value;
            w.f(v); // a 0 int and a 0 float are the same word; the tests set float items only
        }
        for (int k = 0; k < 80; ++k) {
            w.i(sources[static_cast<std::size_t>(k)]);
            w.i(destinations[static_cast<std::size_t>(k)]);
            w.f(amounts[static_cast<std::size_t>(k)]);
        }
        envelopeSections(w, meg1Segments);
        for (int i = 0; i < 80; ++i)
            for (int osc = 0; osc < 3; ++osc) w.f(osc == 0 ? static_cast<float>(i) / 79.0f : 0.25f);
        return w.bytes;
    }
};

} // namespace zoma::test
