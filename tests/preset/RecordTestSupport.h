#pragma once

// Shared by the instrument record tests: an engine whose container is a fresh folder, little-endian
// byte helpers, and hand-made records.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/CUFile.h"
#include "engine/EngineFixture.h"
#include "platform/TempDir.h"

namespace zoma::test {

using Bytes = std::vector<uint8_t>;

inline int32_t i32At(const Bytes& b, std::size_t at) {
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline float f32At(const Bytes& b, std::size_t at) {
    float v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline std::string tagAt(const Bytes& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}
inline void putI32(Bytes& b, std::size_t at, int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
inline void putF32(Bytes& b, std::size_t at, float v) {
    std::memcpy(b.data() + at, &v, 4);
}

inline Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void writeAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Whatever a stream writes, collected (a memory block large enough for two samples).
template <typename Fn> Bytes written(Fn&& fn) {
    Bytes block(1u << 20);
    CUFile f;
    f.setMemory(block.data(), static_cast<unsigned>(block.size()));
    fn(f);
    block.resize(f.getPosition());
    return block;
}

} // namespace zoma::test

// An engine with the default instrument in both timbres and its own container folder.
class RecordTest : public EngineTest {
protected:
    void SetUp() override {
        const char* old = std::getenv("ZOMA_HOME");
        if (old != nullptr) oldHome = old;
        ::setenv("ZOMA_HOME", home.path().c_str(), 1);
        EngineTest::SetUp();
        engine->m_ZOMA.newInstrument();
    }
    void TearDown() override {
        EngineTest::TearDown();
        if (oldHome)
            ::setenv("ZOMA_HOME", oldHome->c_str(), 1);
        else
            ::unsetenv("ZOMA_HOME");
    }
    std::unique_ptr<CEngine> freshEngine() {
        auto e = std::make_unique<CEngine>();
        e->m_ZOMA.newInstrument();
        return e;
    }
    std::filesystem::path instruments() const { return home.path() / "Zoma" / "instruments"; }

    zoma::test::TempDir home;
    std::optional<std::string> oldHome;
};
