#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CUFile.h"
#include "core/Rates.h"
#include "core/dsp/CFastMath.h"
#include "effects/CIEffect.h"
#include "effects/EffectIds.h"
#include "effects/EffectParams.h"
#include "platform/Random.h"

namespace fxtest {

using namespace zoma::fx;

constexpr double kPi = 3.14159265358979323846;

// The on/off of every unit, in unit-number order.
constexpr int kUnitOnIds[] = {kFxDelayOn,      kFxChorusOn, kFxPhaserOn, kFxEqOn,
                              kFxDistortionOn, kFxReverbOn, kFxFlangerOn};

// Sets the process-wide rate for one test and puts 44100 Hz back afterwards.
class RateScope {
public:
    explicit RateScope(float rate) { zoma::setSampleRate(rate); }
    ~RateScope() { zoma::setSampleRate(44100.0f); }
};

// A stereo signal.
struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    size_t size() const { return l.size(); }
};

// Runs a unit with processBlock(float**, frames) over the whole signal in blocks of 32.
template <typename Unit> void run(Unit& unit, Stereo& s) {
    for (size_t pos = 0; pos < s.size(); pos += 32) {
        float* bus[2] = {s.l.data() + pos, s.r.data() + pos};
        unit.processBlock(bus, static_cast<unsigned>(std::min<size_t>(32, s.size() - pos)));
    }
}

// Runs the chain over the whole signal in calls of `call` frames.
inline void runChain(CIEffect& chain, Stereo& s, size_t call = 32) {
    for (size_t pos = 0; pos < s.size(); pos += call)
        chain.processBlock(s.l.data() + pos, s.r.data() + pos,
                           static_cast<unsigned>(std::min(call, s.size() - pos)));
}

// Runs the reverb with process(bus, bus) in blocks of 32.
inline void runReverb(CReflect& reverb, Stereo& s) {
    for (size_t pos = 0; pos < s.size(); pos += 32) {
        float* bus[2] = {s.l.data() + pos, s.r.data() + pos};
        reverb.process(bus, bus, static_cast<unsigned>(std::min<size_t>(32, s.size() - pos)));
    }
}

inline std::vector<float> sine(size_t n, double hz, double rate, double amp = 0.5) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amp * std::sin(2.0 * kPi * hz * i / rate));
    return v;
}

// Amplitude of the component at hz in x[from..to) (correlation with sine and cosine).
inline double amplitudeAt(const std::vector<float>& x, double hz, double rate, size_t from, size_t to) {
    double s = 0.0, c = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double ph = 2.0 * kPi * hz * i / rate;
        s += x[i] * std::sin(ph);
        c += x[i] * std::cos(ph);
    }
    return 2.0 * std::hypot(s, c) / double(to - from);
}

inline double rms(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0.0;
    for (size_t i = from; i < to; ++i) e += double(x[i]) * x[i];
    return std::sqrt(e / double(to - from));
}

// Centre of mass of |x| over [from, to): where an impulse spread by interpolation lies.
inline double centroid(const std::vector<float>& x, size_t from, size_t to) {
    double w = 0.0, m = 0.0;
    for (size_t i = from; i < to; ++i) {
        w += std::fabs(x[i]);
        m += std::fabs(x[i]) * double(i);
    }
    return w > 0.0 ? m / w : -1.0;
}

inline std::unique_ptr<CIEffect> makeChain() {
    auto chain = std::make_unique<CIEffect>();
    chain->restoreDefault();
    return chain;
}

// Parameter id of unit `unit`, index `index` (for ids that no unit answers).
inline int pid(uint32_t unit, uint32_t index) {
    return fxId(unit, index);
}

// Writes a chain (or anything with save) into a memory block; returns the bytes written.
template <typename T> std::vector<uint8_t> saveToBytes(T& object, size_t capacity = 4096) {
    std::vector<uint8_t> block(capacity);
    CUFile f;
    f.setMemory(block.data(), static_cast<unsigned>(block.size()));
    object.save(&f);
    block.resize(f.getPosition());
    return block;
}

// Little-endian writers for hand-made items.
inline void putTag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}
inline void putFloat(std::vector<uint8_t>& b, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
inline void putWord(std::vector<uint8_t>& b, uint32_t w) {
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(w >> 8));
}
inline float getFloat(const std::vector<uint8_t>& b, size_t at) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(b[at + i]) << (8 * i);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
inline std::string getTag(const std::vector<uint8_t>& b, size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Loud noise for robustness tests.
inline Stereo noise(size_t n, float amp, uint64_t seed = 1) {
    zoma::Random rnd(seed);
    Stereo s(n);
    for (size_t i = 0; i < n; ++i) {
        s.l[i] = amp * rnd.nextBipolar();
        s.r[i] = amp * rnd.nextBipolar();
    }
    return s;
}

inline bool allFinite(const Stereo& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i])) return false;
    return true;
}

} // namespace fxtest
