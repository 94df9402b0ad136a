// Command-line renderer: builds the engine, plays key 69 for one second, lets it ring for
// another and writes the result as a 16-bit stereo WAV file. It stands in for the
// application until the application shell exists.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/CEngine.h"
#include "core/Rates.h"

namespace {

void putLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool writeWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
              int rate) {
    const uint32_t frames = static_cast<uint32_t>(left.size());
    const uint32_t dataBytes = frames * 4;
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + dataBytes);
    for (char c : std::string("RIFF")) bytes.push_back(static_cast<uint8_t>(c));
    putLE(bytes, 36 + dataBytes, 4);
    for (char c : std::string("WAVEfmt ")) bytes.push_back(static_cast<uint8_t>(c));
    putLE(bytes, 16, 4);
    putLE(bytes, 1, 2); // PCM
    putLE(bytes, 2, 2);
    putLE(bytes, static_cast<uint32_t>(rate), 4);
    putLE(bytes, static_cast<uint32_t>(rate) * 4, 4);
    putLE(bytes, 4, 2);
    putLE(bytes, 16, 2);
    for (char c : std::string("data")) bytes.push_back(static_cast<uint8_t>(c));
    putLE(bytes, dataBytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        for (float s : {left[i], right[i]}) {
            const auto v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
            putLE(bytes, static_cast<uint16_t>(v), 2);
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "zoma.wav";
    const int rate = static_cast<int>(static_cast<float>(SAMPLERATE));

    auto engine = std::make_unique<CEngine>();
    engine->m_ZOMA.newInstrument();

    constexpr int kChunk = 512;
    const int total = rate * 2;
    std::vector<float> left(total), right(total);
    // Key 69 goes down at the start and up after one second; the engine applies each at the
    // next block boundary, as it does for notes from any thread.
    engine->noteOn(0, 69, 100);
    bool released = false;
    int pos = 0;
    while (pos < total) {
        if (!released && pos >= rate) {
            engine->noteOff(0, 69, 64);
            released = true;
        }
        int n = std::min(kChunk, total - pos);
        if (pos < rate) n = std::min(n, rate - pos); // a call ends exactly at one second
        float* out[2] = {left.data() + pos, right.data() + pos};
        engine->processBuffer(nullptr, out, n);
        pos += n;
    }

    float peak = 0.0f;
    for (int i = 0; i < total; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    if (!writeWav(path, left, right, rate)) {
        std::fprintf(stderr, "zoma_render: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("zoma_render: wrote %s (%d frames at %d Hz, peak %.4f, render load %.4f)\n", path.c_str(),
                total, rate, peak, static_cast<float>(engine->cpu_load));
    return 0;
}
