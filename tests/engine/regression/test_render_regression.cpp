// Render regression: every case of RenderCases.cpp is rendered and compared with the render
// recorded in render_golden.txt (a hash of every sample bit of both channels, a hash per 4096
// frames, RMS and peak per channel). A change that is meant to leave the sound alone, such as a
// refactor, must keep every hash.
//
// Re-recording, only when a change of the sound is intended (from the repository root):
//   ZOMA_REGRESSION_RECORD=tests/engine/regression/render_golden.txt
//   build/tests/zoma_engine_tests --gtest_also_run_disabled_tests
//   --gtest_filter=RenderRegressionSet.DISABLED_Record
// writes the file (the recorder is disabled in every ordinary run).
//
// The hashes are compared where builds were found to reproduce the recording bit for bit (GCC and
// clang on x86-64, optimised or not, with or without sanitizers, with or without the AVX2 builds:
// ZOMA_REGRESSION_BIT_EXACT, set in tests/CMakeLists.txt); other builds compare RMS and peak within
// a relative 1e-4.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RenderCases.h"
#include "core/Rates.h"
#include "engine/control/VoicePasses.h"
#include "engine/voice/VoiceKernels.h"
#include "engine/voice/VoiceLanes.h"

namespace {

using regression::Render;
using regression::RenderCase;

constexpr int kChunkFrames = 4096;
constexpr double kTolerance = 1e-4; // relative, for builds that are not bit-exact
// A case quieter than this (RMS of either channel) would compare silence with silence.
constexpr double kAudible = 1e-4;

#ifdef ZOMA_REGRESSION_BIT_EXACT
constexpr bool kBitExact = true;
#else
constexpr bool kBitExact = false;
#endif

// FNV-1a over the bit patterns of the samples, left and right interleaved frame by frame.
class Fnv1a {
public:
    void add(float x) {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash_ ^= (bits >> (8 * b)) & 0xffu;
            hash_ *= 0x100000001b3ULL;
        }
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xcbf29ce484222325ULL;
};

struct Measure {
    uint64_t hash = 0;
    double rms[2] = {};
    double peak[2] = {};
    std::vector<uint64_t> chunks;
};

Measure measure(const Render& r) {
    Measure m;
    Fnv1a whole;
    double sum[2] = {};
    const size_t frames = r.left.size();
    for (size_t from = 0; from < frames; from += kChunkFrames) {
        Fnv1a chunk;
        for (size_t i = from; i < std::min(frames, from + kChunkFrames); ++i) {
            const float s[2] = {r.left[i], r.right[i]};
            for (int c = 0; c < 2; ++c) {
                whole.add(s[c]);
                chunk.add(s[c]);
                sum[c] += static_cast<double>(s[c]) * s[c];
                m.peak[c] = std::max(m.peak[c], static_cast<double>(std::fabs(s[c])));
            }
        }
        m.chunks.push_back(chunk.value());
    }
    m.hash = whole.value();
    for (int c = 0; c < 2; ++c) m.rms[c] = std::sqrt(sum[c] / static_cast<double>(frames));
    return m;
}

bool allFinite(const Render& r) {
    for (size_t i = 0; i < r.left.size(); ++i)
        if (!std::isfinite(r.left[i]) || !std::isfinite(r.right[i])) return false;
    return true;
}

std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// One line of the recording: name, hash, RMS left and right, peak left and right, chunk hashes.
std::string recordLine(const std::string& name, const Measure& m) {
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " %s %.17g %.17g %.9g %.9g", hex(m.hash).c_str(), m.rms[0],
                  m.rms[1], m.peak[0], m.peak[1]);
    std::string line = name + numbers;
    for (uint64_t c : m.chunks) line += ' ' + hex(c);
    return line;
}

std::filesystem::path recordingPath() {
    return std::filesystem::path(__FILE__).parent_path() / "render_golden.txt";
}

// The recording by case name (empty when the file is missing).
const std::map<std::string, Measure>& recording() {
    static const std::map<std::string, Measure> recorded = [] {
        std::map<std::string, Measure> out;
        std::ifstream in(recordingPath());
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string name, hash, chunk;
            Measure m;
            fields >> name >> hash >> m.rms[0] >> m.rms[1] >> m.peak[0] >> m.peak[1];
            m.hash = std::stoull(hash, nullptr, 16);
            while (fields >> chunk) m.chunks.push_back(std::stoull(chunk, nullptr, 16));
            out[name] = m;
        }
        return out;
    }();
    return recorded;
}

const char* recordTarget() {
    const char* path = std::getenv("ZOMA_REGRESSION_RECORD");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

bool near(double a, double b) {
    return std::fabs(a - b) <= kTolerance * std::max(std::fabs(a), std::fabs(b)) + 1e-9;
}

bool levelsAgree(const Measure& a, const Measure& b) {
    for (int c = 0; c < 2; ++c)
        if (!near(a.rms[c], b.rms[c]) || !near(a.peak[c], b.peak[c])) return false;
    return true;
}

// What differs between a render and its recording, for the failure message.
std::string difference(const Measure& got, const Measure& want) {
    std::ostringstream text;
    text.precision(9);
    for (int c = 0; c < 2; ++c) {
        text << (c == 0 ? "left" : "right") << ": rms " << got.rms[c] << " (recorded " << want.rms[c]
             << ", diff " << got.rms[c] - want.rms[c] << "), peak " << got.peak[c] << " (recorded "
             << want.peak[c] << ", diff " << got.peak[c] - want.peak[c] << ")\n";
    }
    for (size_t k = 0; k < std::min(got.chunks.size(), want.chunks.size()); ++k) {
        if (got.chunks[k] != want.chunks[k]) {
            text << "first difference within frames " << k * kChunkFrames << ".."
                 << std::min<size_t>((k + 1) * kChunkFrames, regression::kFrames) - 1;
            break;
        }
    }
    return text.str();
}

// Restores the run-time choice of the AVX2 builds when a test ends.
struct Avx2Choice {
    ~Avx2Choice() { use(true); }
    static void use(bool wide) {
        zoma::voice::setLaneBlockWidth(wide ? zoma::voice::kBlockLanes : 8);
        zoma::control::setWidePasses(wide);
    }
};

// Every case at 44100 Hz; the process-wide rate is left as it was found.
class RenderRegression : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { zoma::setSampleRate(static_cast<float>(regression::kRate)); }
    void TearDown() override { zoma::setSampleRate(static_cast<float>(regression::kRate)); }

    const RenderCase& theCase() const { return regression::renderCases()[GetParam()]; }

    void expectAsRecorded(const Render& r, const char* how) {
        const RenderCase& c = theCase();
        const auto it = recording().find(c.name);
        ASSERT_NE(it, recording().end()) << "no recording of case " << c.name << " in " << recordingPath();
        const Measure got = measure(r);
        const Measure& want = it->second;
        if (kBitExact) {
            EXPECT_EQ(hex(got.hash), hex(want.hash))
                << "case " << c.name << " (" << c.reaches << ")" << how << " renders differently:\n"
                << difference(got, want);
        } else {
            EXPECT_TRUE(levelsAgree(got, want))
                << "case " << c.name << " (" << c.reaches << ")" << how << " renders differently:\n"
                << difference(got, want);
        }
    }
};

std::string caseName(const ::testing::TestParamInfo<size_t>& info) {
    std::string name = regression::renderCases()[info.param].name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

} // namespace

// The case sounds (finite, audible on both channels), reaches the modules it is built for, and
// renders as recorded, with the AVX2 builds of the voice passes and the block render (chosen at
// run time where the processor has AVX2) and without them.
TEST_P(RenderRegression, RendersAsRecorded) {
    const RenderCase& c = theCase();
    const Render r = regression::renderCase(c);
    ASSERT_EQ(r.left.size(), static_cast<size_t>(regression::kFrames));
    EXPECT_TRUE(allFinite(r));
    const Measure m = measure(r);
    EXPECT_GT(std::min(m.rms[0], m.rms[1]), kAudible) << c.name << " is silent";
    for (int t = 0; t < 2; ++t) {
        const uint32_t on = ~r.moduleOff[t];
        EXPECT_EQ(on & c.expected[t], c.expected[t])
            << "timbre " << t << " does not reach modules 0x" << std::hex << (c.expected[t] & ~on);
    }
    expectAsRecorded(r, "");

    Avx2Choice restore;
    Avx2Choice::use(false);
    expectAsRecorded(regression::renderCase(c), " without the AVX2 builds");
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderRegression,
                         ::testing::Range<size_t>(0, regression::renderCases().size()), caseName);

// Together the cases reach every module of the voice engine (each case checks that it reaches its
// own).
TEST(RenderRegressionSet, TheCasesTogetherReachEveryVoiceModule) {
    using namespace zoma::voice;
    uint32_t reached = 0;
    for (const RenderCase& c : regression::renderCases()) reached |= c.expected[0] | c.expected[1];
    const struct {
        uint32_t bit;
        const char* name;
    } modules[] = {
        {kBitOSC1, "OSC 1"},
        {kBitOSC2, "OSC 2"},
        {kBitOSC3, "OSC 3"},
        {kBitRM, "ring modulator"},
        {kBitPink, "noise"},
        {kBitMix13, "mixer 1-3"},
        {kBitMix45, "mixer 4-5"},
        {kBitShaper, "shaper"},
        {kBitWG, "waveguide"},
        {kBitFLT1, "filter 1"},
        {kBitOverdrive, "overdrive"},
        {kBitTR808, "sub oscillator"},
        {kBitFLT2, "filter 2"},
        {kBitFormant, "formant filter"},
        {kBitMulti, "spectral oscillator"},
        {kBitTerrain, "vocal filter"},
        {kBitWT1, "WT 1"},
        {kBitWT2, "WT 2"},
    };
    for (const auto& m : modules) EXPECT_NE(reached & m.bit, 0u) << m.name << " is reached by no case";
}

// The recording holds exactly the cases, and no two of them render alike.
TEST(RenderRegressionSet, TheRecordingHoldsEveryCaseOnceAndNoTwoAlike) {
    std::set<std::string> names;
    for (const RenderCase& c : regression::renderCases()) {
        names.insert(c.name);
        EXPECT_EQ(recording().count(c.name), 1u) << "no recording of case " << c.name;
    }
    std::set<uint64_t> hashes;
    for (const auto& [name, m] : recording()) {
        EXPECT_EQ(names.count(name), 1u) << "the recording holds " << name << ", which is no case";
        EXPECT_TRUE(hashes.insert(m.hash).second) << name << " renders the same as another case";
        EXPECT_EQ(m.chunks.size(),
                  static_cast<size_t>((regression::kFrames + kChunkFrames - 1) / kChunkFrames));
    }
}

// Renders every case and writes the recording to ZOMA_REGRESSION_RECORD (run only on request).
TEST(RenderRegressionSet, DISABLED_Record) {
    const char* target = recordTarget();
    ASSERT_NE(target, nullptr) << "set ZOMA_REGRESSION_RECORD to the file to write";
    zoma::setSampleRate(static_cast<float>(regression::kRate));
    std::ofstream out(target);
    ASSERT_TRUE(out) << "cannot write " << target;
    out << "# Render regression recordings (tests/engine/regression/test_render_regression.cpp): name,\n"
        << "# FNV-1a 64 of all samples, RMS left and right, peak left and right, FNV-1a 64 of each 4096 "
           "frames.\n";
    std::set<uint64_t> hashes;
    for (const RenderCase& c : regression::renderCases()) {
        const Render r = regression::renderCase(c);
        const Measure m = measure(r);
        // A recording of silence or of non-numbers would compare nothing.
        EXPECT_TRUE(allFinite(r) && std::min(m.rms[0], m.rms[1]) > kAudible) << c.name << " is silent";
        EXPECT_TRUE(hashes.insert(m.hash).second) << c.name << " renders the same as another case";
        out << recordLine(c.name, m) << '\n';
    }
    out.close();
    EXPECT_TRUE(out) << "cannot write " << target;
}
