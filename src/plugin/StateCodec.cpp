/*
 * Writes the state as the tag, an entry count, then each key and value preceded by its length, and
 * reads it back in the same order. All numbers are 32-bit with the low byte first, whatever the
 * machine's byte order.
 */
#include "plugin/StateCodec.h"

#include <cstring>
#include <string>

namespace zoma::plugin {

namespace {
// For example, 300 is written as the bytes 2C 01 00 00.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Keeps pos at or below size, so size - pos cannot wrap; decodeState starts it behind a tag it has
// already found complete. A failed read leaves pos unchanged.
struct Reader {
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool u32(uint32_t& v) {
        if (size - pos < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
        pos += 4;
        return true;
    }
    bool bytes(std::size_t n, const uint8_t*& p) {
        // Comparing n with the remainder avoids a sum pos + n that could overflow.
        if (size - pos < n) return false;
        p = data + pos;
        pos += n;
        return true;
    }
};
} // namespace

std::vector<uint8_t> encodeState(const FullState& state) {
    std::vector<uint8_t> out(kStateTag, kStateTag + sizeof kStateTag);
    putU32(out, static_cast<uint32_t>(state.size()));
    for (const auto& [key, value] : state) {
        putU32(out, static_cast<uint32_t>(key.size()));
        out.insert(out.end(), key.begin(), key.end());
        putU32(out, static_cast<uint32_t>(value.size()));
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

std::optional<FullState> decodeState(const uint8_t* data, std::size_t size) {
    if (data == nullptr || size < sizeof kStateTag || std::memcmp(data, kStateTag, sizeof kStateTag) != 0)
        return std::nullopt;
    Reader in{data, size, sizeof kStateTag};
    uint32_t count = 0;
    if (!in.u32(count) || count > kMaxStateEntries) return std::nullopt;
    FullState state;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t keyLength = 0, valueLength = 0;
        const uint8_t* key = nullptr;
        const uint8_t* value = nullptr;
        if (!in.u32(keyLength) || keyLength > kMaxStateKeyBytes || !in.bytes(keyLength, key))
            return std::nullopt;
        if (!in.u32(valueLength) || !in.bytes(valueLength, value)) return std::nullopt;
        // Key and value are copied, so the result outlives the input buffer. A repeated key
        // replaces the earlier value.
        state[std::string(reinterpret_cast<const char*>(key), keyLength)] =
            std::vector<uint8_t>(value, value + valueLength);
    }
    if (in.pos != size) return std::nullopt; // trailing bytes: not a chunk we wrote
    return state;
}

} // namespace zoma::plugin
