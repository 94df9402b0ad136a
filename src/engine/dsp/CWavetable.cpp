#include "engine/dsp/CWavetable.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstring>
#include <new>
#include <numbers>
#include <string>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Fft.h"
#include "platform/Log.h"
#include "platform/Retirer.h"

namespace {

// Closes the file on every path out of load.
struct SndFile {
    SNDFILE* file = nullptr;
    ~SndFile() {
        if (file != nullptr) sf_close(file);
    }
};

// The descriptor load reads through; libsndfile does not close it.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Level 1 keeps every harmonic; each further level halves the band every two levels.
double levelCutoff(std::uint32_t level) {
    return 0.5 * std::pow(0.70710677, static_cast<double>(level) - 1.0);
}

// Zeroes the bins above n * cutoff of an n-point spectrum. DC stays; the Nyquist bin stays only
// while the level keeps everything, since it is the highest partial of all.
void lowpassBins(std::complex<float>* bins, unsigned n, double cutoff) {
    const double edge = static_cast<double>(n) * cutoff;
    for (unsigned k = 1; k <= n / 2; ++k)
        if (static_cast<double>(k) > edge) bins[k] = 0.0f;
}

} // namespace

CWavetable::CWavetable() = default;

CWavetable::~CWavetable() {
    m_bLoaded = false;
    delete m_pTable.exchange(nullptr);
}

void CWavetable::setHandOver(zoma::Retirer* retirer, const zoma::BlockEpoch* epoch) {
    m_pRetirer = retirer != nullptr && epoch != nullptr ? retirer : nullptr;
    m_pEpoch = m_pRetirer != nullptr ? epoch : nullptr;
}

void CWavetable::retire(Table* old) {
    if (old == nullptr) return;
    std::unique_ptr<Table> owned(old);
    if (m_pRetirer != nullptr) {
        m_pRetirer->collect();
        m_pRetirer->retire(std::move(owned), m_pEpoch->current());
    } else {
        m_Kept.push_back(std::move(owned));
    }
}

bool CWavetable::load(const char* path, unsigned size) {
    if (path == nullptr || size > kMaxCycleSize) return false;
    auto fresh = std::make_unique<Table>();
    Table& t = *fresh;
    // The cycle is the size rounded down to a power of two.
    t.ldCycleSize = size == 0 ? 11u : static_cast<std::uint32_t>(std::bit_width(size) - 1);
    t.cycleSize = 1u << t.ldCycleSize;
    t.maskCycleSize = t.cycleSize - 1;
    t.numMipMap = t.ldCycleSize >= 1 ? 2 * t.ldCycleSize - 1 : 1;

    // Only a regular file is read, and opening never waits: a FIFO under a wavetable's name
    // would otherwise block the loading thread for ever.
    Descriptor descriptor;
    descriptor.fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (descriptor.fd < 0 || ::fstat(descriptor.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        zoma::zlog("wavetable: %s is not a readable file", path);
        return false;
    }
    ::fcntl(descriptor.fd, F_SETFL, ::fcntl(descriptor.fd, F_GETFL) & ~O_NONBLOCK);
    SF_INFO info{};
    SndFile file; // declared after the descriptor, so it is closed first
    file.file = sf_open_fd(descriptor.fd, SFM_READ, &info, SF_FALSE);
    if (file.file == nullptr) {
        zoma::zlog("wavetable: cannot read %s: %s", path, sf_strerror(nullptr));
        return false;
    }
    if (info.channels < 1 || info.frames < static_cast<sf_count_t>(t.cycleSize)) {
        zoma::zlog("wavetable: %s holds less than one wave of %u samples", path, t.cycleSize);
        return false;
    }
    t.m_iNumChannels = info.channels;
    t.m_iNumFrames = static_cast<std::int32_t>(std::min<sf_count_t>(info.frames, INT32_MAX));
    t.m_fSampleRate = static_cast<float>(info.samplerate);
    const std::uint64_t wanted =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(info.frames) / t.cycleSize, kMaxWaves);

    // Level 0 is read first, so a header that claims more frames than the file holds costs no
    // more than the waves that arrive. Channels are mixed while reading and never multiply a size.
    const std::uint64_t perLevel = static_cast<std::uint64_t>(t.cycleSize) * wanted;
    const std::uint64_t channels = static_cast<std::uint64_t>(info.channels);
    const std::uint64_t sliceFrames = std::max<std::uint64_t>(1, 65536 / channels);
    std::vector<float> level0, slice;
    try {
        level0.resize(perLevel);
        slice.resize(sliceFrames * channels);
    } catch (const std::bad_alloc&) {
        zoma::zlog("wavetable: no memory for %s", path);
        return false;
    }
    std::uint64_t framesRead = 0;
    while (framesRead < perLevel) {
        const std::uint64_t ask = std::min(sliceFrames, perLevel - framesRead);
        const sf_count_t got = sf_readf_float(file.file, slice.data(), static_cast<sf_count_t>(ask));
        if (got <= 0) break;
        const std::uint64_t n = std::min(static_cast<std::uint64_t>(got), ask);
        for (std::uint64_t f = 0; f < n; ++f) {
            double sum = 0.0;
            for (std::uint64_t c = 0; c < channels; ++c) sum += slice[f * channels + c];
            const double v = sum / static_cast<double>(channels);
            // Float files can hold anything: NaN and infinities would poison every voice, and
            // values far past full scale would blow up the filters after the oscillator.
            level0[framesRead + f] = std::isfinite(v) ? static_cast<float>(std::clamp(v, -16.0, 16.0)) : 0.0f;
        }
        framesRead += n;
        if (n < ask) break;
    }
    // A short read keeps the whole waves that arrived.
    t.numWT = static_cast<std::uint32_t>(std::min<std::uint64_t>(framesRead / t.cycleSize, kMaxWaves));
    if (t.numWT == 0) {
        zoma::zlog("wavetable: %s ended before one whole wave", path);
        return false;
    }
    // At most 4096 * 1024 * 23 floats (about 386 MB); counted in 64 bits.
    const std::uint64_t total = static_cast<std::uint64_t>(t.cycleSize) * t.numWT * t.numMipMap;
    t.m_Samples.reset(new (std::nothrow) float[total]);
    t.window.reset(new (std::nothrow) float[t.cycleSize]);
    if (!t.m_Samples || !t.window) {
        zoma::zlog("wavetable: no memory for %s", path);
        return false;
    }
    std::memcpy(t.m_Samples.get(), level0.data(), sizeof(float) * t.cycleSize * t.numWT);
    level0 = std::vector<float>();
    const std::uint64_t level = static_cast<std::uint64_t>(t.cycleSize) * t.numWT;

    // Mip levels: one forward transform per wave, one inverse per level.
    if (t.numMipMap > 1) {
        setup = std::make_unique<zoma::Fft>(t.ldCycleSize);
        if (!setup->valid()) {
            setup.reset();
            return false;
        }
        const unsigned n = t.cycleSize;
        std::vector<std::complex<float>> spectrum(setup->bins()), bins(setup->bins());
        const float scale = 1.0f / static_cast<float>(n);
        for (std::uint32_t j = 0; j < t.numWT; ++j) {
            setup->forward(&t.m_Samples[j * n], spectrum.data());
            for (std::uint32_t L = 1; L < t.numMipMap; ++L) {
                bins = spectrum;
                lowpassBins(bins.data(), n, levelCutoff(L));
                float* target = &t.m_Samples[L * level + j * n];
                setup->inverse(bins.data(), target);
                for (unsigned s = 0; s < n; ++s) target[s] *= scale;
            }
        }
        setup.reset();
    }
    for (std::uint32_t s = 0; s < t.cycleSize; ++s) {
        const double w = std::sin(std::numbers::pi * s / t.cycleSize);
        t.window[s] = static_cast<float>(w * w);
    }
    setMipMapTable(t);

    cycleSize = t.cycleSize;
    ldCycleSize = t.ldCycleSize;
    maskCycleSize = t.maskCycleSize;
    numMipMap = t.numMipMap;
    numWT = t.numWT;
    m_iNumFrames = t.m_iNumFrames;
    m_iNumChannels = t.m_iNumChannels;
    m_fSampleRate = t.m_fSampleRate;
    retire(const_cast<Table*>(m_pTable.exchange(fresh.release())));
    m_bLoaded = true;
    wasLoaded = true;
    return true;
}

void CWavetable::setMipMapTable(Table& t) {
    const std::uint32_t S = t.cycleSize * t.numWT;
    const std::uint32_t top = t.numMipMap > 0 ? t.numMipMap - 1 : 0;
    auto offset = [&](std::uint32_t level) { return std::min(level, top) * S; };
    std::fill(std::begin(t.iMMTOffset), std::end(t.iMMTOffset), 0u);
    t.iMMTOffset[3] = offset(1);
    if (t.cycleSize < 10) {
        // Too few samples for more than the first bands: everything faster plays the top level.
        for (std::uint32_t i = 4; i < kMipMapEntries; ++i) t.iMMTOffset[i] = offset(top);
        return;
    }
    const std::uint32_t d = std::min(t.cycleSize / 2, kMipMapEntries);
    for (std::uint32_t i = 4; i < d; ++i)
        t.iMMTOffset[i] = offset(static_cast<std::uint32_t>(2.0 * std::log2(static_cast<double>(i - 2))));
    // Fundamentals from a quarter of the sample rate up: the most filtered level, not the raw one.
    for (std::uint32_t i = d; i < kMipMapEntries; ++i) t.iMMTOffset[i] = offset(top);
}

unsigned CWavetable::cycleSizeFromPath(const std::filesystem::path& path) {
    for (const std::filesystem::path& part : path) {
        const std::string name = part.string();
        if (name.size() < 6 || name.size() > 10) continue;
        bool table = true;
        for (int i = 0; i < 5; ++i)
            table = table && std::tolower(static_cast<unsigned char>(name[i])) == "table"[i];
        if (!table) continue;
        unsigned n = 0;
        const char* first = name.data() + 5;
        const char* last = name.data() + name.size();
        const auto [end, error] = std::from_chars(first, last, n);
        if (error == std::errc() && end == last && n >= 64 && n <= kMaxCycleSize) return n;
    }
    return 0;
}

void CWavetable::fft_lowpass(float cutoff, const float* source, unsigned n, float* target) {
    if (source == nullptr || target == nullptr) return;
    if (n < 2 || n > kMaxCycleSize || !std::has_single_bit(n)) {
        if (target != source) std::memmove(target, source, sizeof(float) * n);
        return;
    }
    const unsigned ld = static_cast<unsigned>(std::bit_width(n) - 1);
    std::unique_ptr<zoma::Fft> own;
    zoma::Fft* fft = setup.get();
    if (fft == nullptr || fft->size() != n) {
        own = std::make_unique<zoma::Fft>(ld);
        fft = own.get();
    }
    if (!fft->valid()) return;
    std::vector<std::complex<float>> bins(fft->bins());
    fft->forward(source, bins.data());
    lowpassBins(bins.data(), n, std::isfinite(cutoff) ? cutoff : 0.5);
    fft->inverse(bins.data(), target);
    const float scale = 1.0f / static_cast<float>(n);
    for (unsigned s = 0; s < n; ++s) target[s] *= scale;
}

float CWavetable::getInterpolatedSample(unsigned increment, unsigned phase, float position, bool track) {
    const Table* t = m_pTable.load(std::memory_order_acquire);
    if (t == nullptr) return 0.0f;
    position = position > 0.0f ? std::min(position, 1.0f) : 0.0f; // NaN reads as 0
    const std::uint32_t ld = t->ldCycleSize;
    // The band index grows past the map near Nyquist and at low rates: the last entry holds.
    std::uint32_t band = 0;
    if (antialias) band = std::min<std::uint32_t>(increment >> (24 - ld), kMipMapEntries - 1);
    const std::uint32_t b = t->iMMTOffset[band];

    phase &= 0x1ffffffu;
    const std::uint32_t shift = 25 - ld;
    const std::uint32_t s = phase >> shift;
    const std::uint32_t s2 = (s + 1) & t->maskCycleSize;
    const float frac = static_cast<float>(phase & ((1u << shift) - 1u)) / static_cast<float>(1u << shift);
    const float* level = &t->m_Samples[b];
    const std::uint32_t cycle = t->cycleSize;
    auto V = [&](std::uint32_t w) {
        const float* wave = level + static_cast<std::size_t>(w) * cycle;
        return (1.0f - frac) * wave[s] + frac * wave[s2];
    };

    const std::uint32_t count = t->numWT;
    float v;
    if (interpolate) {
        const float p = position * static_cast<float>(count - 1);
        const std::uint32_t w = std::min(static_cast<std::uint32_t>(p), count - 1);
        const std::uint32_t w2 = w + 1 < count ? w + 1 : w;
        const float r = p - static_cast<float>(w);
        v = (1.0f - r) * V(w) + r * V(w2);
        if (track) {
            visiblePOS = position;
            visibleWT = static_cast<std::uint32_t>(static_cast<float>(count - 1) * position + 0.5f);
        }
    } else {
        std::uint32_t w =
            std::min(static_cast<std::uint32_t>(position * static_cast<float>(count)), count - 1);
        w &= ~1u; // odd waves are skipped in stepped mode
        v = V(w);
        if (track) {
            const float shown = static_cast<float>(w) / static_cast<float>(count);
            visiblePOS = shown;
            visibleWT = static_cast<std::uint32_t>(static_cast<float>(count - 1) * shown + 0.5f);
        }
    }
    const float g = windowed ? t->window[s] : 1.0f;
    const float q = quval;
    if (q > 0.0f && std::isfinite(q)) return g * std::round(v * q) / q;
    return v * g;
}

void CWavetable::setVisibleWT(float position) {
    if (!std::isfinite(position)) position = 0.0f;
    position = std::clamp(position, 0.0f, 1.0f);
    const std::uint32_t count = numWT;
    visiblePOS = position;
    visibleWT = count > 0 ? static_cast<std::uint32_t>(static_cast<float>(count - 1) * position + 0.5f) : 0u;
}

bool CWavetable::hasChanged() {
    const std::uint32_t wt = visibleWT;
    const float pos = visiblePOS;
    const bool changed = wt != lastWT || wasLoaded || std::fabs(lastPOS - pos) > 0.0001f;
    lastWT = wt;
    lastPOS = pos;
    wasLoaded = false;
    return changed;
}

float CWavetable::getWaveValue(unsigned wave, float x) const {
    const Table* t = m_pTable.load(std::memory_order_acquire);
    if (t == nullptr || !std::isfinite(x)) return 0.0f;
    const double i = std::floor((static_cast<double>(wave) + x) * t->cycleSize);
    // Only the waves kept are stored, not every frame of the file.
    if (i < 0.0 || i >= static_cast<double>(t->cycleSize) * t->numWT) return 0.0f;
    return t->m_Samples[static_cast<std::size_t>(i)];
}

float CWavetable::getWaveValue(float x) const {
    const Table* t = m_pTable.load(std::memory_order_acquire);
    if (!m_bLoaded || t == nullptr || !std::isfinite(x)) return 0.0f;
    const std::uint32_t cycle = t->cycleSize;
    const std::uint32_t count = t->numWT;
    const std::uint32_t i = static_cast<std::uint32_t>(
        std::clamp(static_cast<double>(cycle) * x, 0.0, static_cast<double>(cycle - 1)));
    float pos = visiblePOS;
    pos = pos > 0.0f ? std::min(pos, 1.0f) : 0.0f;
    if (interpolate) {
        const float p = pos * static_cast<float>(count - 1);
        const std::uint32_t w = std::min(static_cast<std::uint32_t>(p), count - 1);
        const std::uint32_t w2 = w + 1 < count ? w + 1 : w;
        const float r = p - static_cast<float>(w);
        return (1.0f - r) * t->m_Samples[i + w * cycle] + r * t->m_Samples[i + w2 * cycle];
    }
    const std::uint32_t w = std::min(static_cast<std::uint32_t>(pos * static_cast<float>(count)), count - 1);
    return t->m_Samples[i + w * cycle];
}
