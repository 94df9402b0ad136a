#pragma once

// Measuring segment tables and making audio files for the table tests.

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sndfile.h>

#include "platform/Fft.h"

namespace tabletest {

// A segment table evaluated as an oscillator does: sample = slope_k * phase + intercept_k.
// `segments` segments of 65536 phase steps each; `points` samples spread over one cycle.
inline std::vector<float> evaluate(const float* pairs, int segments, int points) {
    std::vector<float> out(static_cast<std::size_t>(points));
    const double cycle = 65536.0 * segments;
    for (int j = 0; j < points; ++j) {
        const auto phase = static_cast<std::uint32_t>(cycle * j / points);
        const int k = static_cast<int>(phase >> 16);
        out[static_cast<std::size_t>(j)] = pairs[2 * k] * static_cast<float>(phase) + pairs[2 * k + 1];
    }
    return out;
}

// Magnitude of each harmonic 0 .. n/2 of one cycle of n samples (n a power of two); harmonic h
// of amplitude a reads a.
inline std::vector<double> harmonics(const std::vector<float>& cycle) {
    const std::size_t n = cycle.size();
    unsigned ld = 0;
    while ((std::size_t{1} << ld) < n) ++ld;
    zoma::Fft fft(ld);
    if (!fft.valid() || fft.size() != n) throw std::runtime_error("cycle size is not a power of two");
    std::vector<std::complex<float>> bins(fft.bins());
    fft.forward(cycle.data(), bins.data());
    std::vector<double> out(bins.size());
    for (std::size_t h = 0; h < bins.size(); ++h)
        out[h] = std::abs(bins[h]) * (h == 0 || h == n / 2 ? 1.0 : 2.0) / static_cast<double>(n);
    return out;
}

// Share of the energy in harmonics above `limit` (DC excluded).
inline double energyAbove(const std::vector<double>& mags, int limit) {
    double all = 0.0, above = 0.0;
    for (std::size_t h = 1; h < mags.size(); ++h) {
        const double e = mags[h] * mags[h];
        all += e;
        if (static_cast<int>(h) > limit) above += e;
    }
    return all > 0.0 ? above / all : 0.0;
}

// A folder under ZOMA_HOME for the test's files; ZOMA_HOME is set to a fresh temp folder for the
// test's lifetime and restored after.
class ZomaHome {
public:
    ZomaHome() {
        if (const char* old = std::getenv("ZOMA_HOME")) old_ = old;
        std::string pattern = (std::filesystem::temp_directory_path() / "zoma-tables-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        ::setenv("ZOMA_HOME", root_.c_str(), 1);
    }
    ~ZomaHome() {
        if (old_)
            ::setenv("ZOMA_HOME", old_->c_str(), 1);
        else
            ::unsetenv("ZOMA_HOME");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ZomaHome(const ZomaHome&) = delete;
    ZomaHome& operator=(const ZomaHome&) = delete;

    // A folder (created) under ZOMA_HOME.
    std::filesystem::path folder(const std::string& relative) const {
        const std::filesystem::path p = root_ / relative;
        std::filesystem::create_directories(p);
        return p;
    }

private:
    std::filesystem::path root_;
    std::optional<std::string> old_;
};

// Writes interleaved float frames as a 32-bit float WAV. Returns the path.
inline std::filesystem::path writeWav(const std::filesystem::path& path,
                                      const std::vector<float>& interleaved, int channels, int rate = 44100) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
    const sf_count_t frames =
        static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    sf_writef_float(file, interleaved.data(), frames);
    sf_close(file);
    return path;
}

} // namespace tabletest
