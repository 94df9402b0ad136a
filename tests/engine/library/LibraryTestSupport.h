#pragma once

// A fresh container for each library test (ZOMA_HOME points at a temporary folder, so nothing
// touches a real home) and an engine on the heap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/Rates.h"
#include "engine/CEngine.h"
#include "engine/tables/TableTestUtil.h"

namespace librarytest {

namespace fs = std::filesystem;

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file names (last components) of a list of paths.
inline std::vector<std::string> fileNames(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).filename().string());
    return out;
}

// One cycle of `cycle` samples per wave: a sine at harmonic 1, `waves` times.
inline std::vector<float> sineWaves(int waves, int cycle, float level = 0.5f) {
    std::vector<float> out(static_cast<std::size_t>(waves) * cycle);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = level * static_cast<float>(
                             std::sin(2.0 * 3.14159265358979 * static_cast<double>(i % cycle) / cycle));
    return out;
}

// The fundamental of a periodic signal from its normalised autocorrelation: the first lag, from
// 1/2000 s up to 1/40 s, where the correlation passes 0.9, then the highest correlation within
// half that lag further on (the period beats its neighbours when high partials ripple around it),
// refined between samples. 0 when the correlation never passes 0.9. A wave whose fundamental
// carries a fair share of its energy cannot pass 0.9 at a fraction of its period. The signal
// first passes two one-pole low-passes at 2 kHz: partials far above the fundamental turn a
// whole-sample lag grid into a comb of near-equal peaks.
inline double autocorrelationPitch(const std::vector<float>& input, std::size_t from, std::size_t n,
                                   double rate) {
    std::vector<float> x(input.size());
    const double a = std::exp(-2.0 * 3.14159265358979 * 2000.0 / rate);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        s1 = (1.0 - a) * input[i] + a * s1;
        s2 = (1.0 - a) * s1 + a * s2;
        x[i] = static_cast<float>(s2);
    }
    const auto minLag = static_cast<std::size_t>(rate / 2000.0),
               maxLag = static_cast<std::size_t>(rate / 40.0);
    if (x.size() < from + n + 2 * maxLag + 1) return 0.0;
    auto r = [&](std::size_t lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (std::size_t i = from; i < from + n; ++i) {
            xy += static_cast<double>(x[i]) * x[i + lag];
            xx += static_cast<double>(x[i]) * x[i];
            yy += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    std::size_t first = minLag;
    while (first < maxLag && r(first) < 0.9) ++first;
    if (first >= maxLag) return 0.0;
    std::size_t best = first;
    double top = r(first);
    for (std::size_t lag = first + 1; lag < first + first / 2; ++lag)
        if (const double c = r(lag); c > top) top = c, best = lag;
    const double before = r(best - 1), after = r(best + 1);
    const double bend = before - 2.0 * top + after;
    const double shift = bend < 0.0 ? 0.5 * (before - after) / bend : 0.0;
    return rate / (static_cast<double>(best) + shift);
}

} // namespace librarytest

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        zoma::setSampleRate(44100.0f);
        engine = std::make_unique<CEngine>();
        engine->factoryContentFolder.clear(); // nothing from beside the test program
    }
    void TearDown() override { engine.reset(); }

    // Renders n frames in 256-frame calls; returns the left channel.
    std::vector<float> renderLeft(int n) {
        std::vector<float> left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n));
        for (int pos = 0; pos < n; pos += 256) {
            const int frames = std::min(256, n - pos);
            float* out[2] = {left.data() + pos, right.data() + pos};
            engine->processBuffer(nullptr, out, frames);
        }
        return left;
    }

    std::filesystem::path container() const { return home.folder("Zoma"); }
    std::filesystem::path folder(const char* name) const { return container() / name; }

    tabletest::ZomaHome home; // before the engine: the engine may read the container at any time
    std::unique_ptr<CEngine> engine;
};
