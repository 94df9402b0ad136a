// End-to-end checker: a JACK client that plays notes into the running application's MIDI port
// "Zoma Pro" and records its audio outputs, then measures what came back:
//   1. before any note, the output is the road's constant offset (the audio road runs);
//   2. a held key sounds at the pitch and level that the same engine, started as the application
//      starts it, renders offline for it; silence on either side fails;
//   3. after the note-off the output is back at the offset within the offline render's release;
//   4. with --clock BPM, a MIDI clock is sent on the frame grid, two seconds at three quarters of
//      that tempo, then four at it (the script reads the tempo the application took from its log).
//
// Usage: zoma_e2e [--audio ZomaPro:out_1,ZomaPro:out_2] [--midi "Zoma Pro:Zoma Pro"] [--key 69]
//                 [--clock 120]
// Exit status: 0 pass, 1 fail, 2 set-up error (no server, ports never appeared).

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Rates.h"
#include "engine/CEngine.h"

namespace {

constexpr float kOffset = 0.00002f;
constexpr int kVelocity = 100;
// Longer than an effect chain takes to come to rest once silent (65,536 frames) at 44.1 kHz and above.
constexpr double kIdleSeconds = 2.0;

struct Options {
    std::string left = "ZomaPro:out_1";
    std::string right = "ZomaPro:out_2";
    std::string midi = "Zoma Pro:Zoma Pro";
    int key = 69;
    int startupSeconds = 30;
    double clockBpm = 0.0; // 0: no clock
};

struct Capture {
    jack_client_t* client = nullptr;
    jack_port_t* midiOut = nullptr;
    jack_port_t* in[2] = {nullptr, nullptr};
    std::vector<float> left, right; // preallocated
    std::atomic<std::size_t> frames{0};
    std::atomic<bool> recording{false};
    std::atomic<int> sendNote{0}; // 1: note on pending, 2: note off pending (sent as recording starts)
    int key = 69;
    // MIDI clock: clocks are sent at round(k * framesPerClock) frames after the start, k < clocks.
    std::atomic<bool> clockRunning{false};
    double framesPerClock = 0.0;
    int clocks = 0;
    int clockSent = 0;
    uint64_t clockFrame = 0;
};

int process(jack_nframes_t n, void* arg) {
    auto* c = static_cast<Capture*>(arg);
    void* midi = jack_port_get_buffer(c->midiOut, n);
    jack_midi_clear_buffer(midi);
    // A pending note goes out in the cycle whose input is the first one recorded.
    const bool recording = c->recording.load();
    const int note = recording ? c->sendNote.exchange(0) : 0;
    if (note != 0) {
        jack_midi_data_t* msg = jack_midi_event_reserve(midi, 0, 3);
        if (msg != nullptr) {
            msg[0] = note == 1 ? 0x90 : 0x80;
            msg[1] = static_cast<jack_midi_data_t>(c->key);
            msg[2] = note == 1 ? kVelocity : 64;
        }
    }
    if (c->clockRunning.load()) {
        const uint64_t end = c->clockFrame + n;
        while (c->clockSent < c->clocks) {
            const auto at = static_cast<uint64_t>(std::llround(c->clockSent * c->framesPerClock));
            if (at >= end) break;
            jack_midi_data_t* msg =
                jack_midi_event_reserve(midi, static_cast<jack_nframes_t>(at - c->clockFrame), 1);
            if (msg != nullptr) msg[0] = 0xF8;
            ++c->clockSent;
        }
        c->clockFrame = end;
        if (c->clockSent >= c->clocks) c->clockRunning = false;
    }
    if (recording) {
        const auto* l = static_cast<const float*>(jack_port_get_buffer(c->in[0], n));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(c->in[1], n));
        std::size_t at = c->frames.load();
        const std::size_t room = c->left.size() - std::min(at, c->left.size());
        const std::size_t take = std::min<std::size_t>(n, room);
        std::copy(l, l + take, c->left.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(r, r + take, c->right.begin() + static_cast<std::ptrdiff_t>(at));
        c->frames.store(at + take);
    }
    return 0;
}

bool waitForPort(jack_client_t* client, const std::string& name, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (jack_port_by_name(client, name.c_str()) != nullptr) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Records `seconds` of both inputs.
void record(Capture& c, double seconds, double rate, std::vector<float>& left, std::vector<float>& right) {
    const auto want = static_cast<std::size_t>(seconds * rate);
    c.left.assign(want, 0.0f);
    c.right.assign(want, 0.0f);
    c.frames = 0;
    c.recording = true;
    while (c.frames.load() < want) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c.recording = false;
    left = c.left;
    right = c.right;
}

double mean(const std::vector<float>& x, std::size_t from = 0) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) sum += x[i];
    return x.size() > from ? sum / static_cast<double>(x.size() - from) : 0.0;
}

// The median is not moved by a period the server had to fill with zeros after an overrun.
double median(std::vector<float> x, std::size_t from = 0) {
    if (x.size() <= from) return 0.0;
    x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(from));
    std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2), x.end());
    return x[x.size() / 2];
}

double rms(const std::vector<float>& x, std::size_t from = 0) {
    const double m = mean(x, from);
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) sum += (x[i] - m) * (x[i] - m);
    return x.size() > from ? std::sqrt(sum / static_cast<double>(x.size() - from)) : 0.0;
}

// Fundamental by normalised autocorrelation between 40 Hz and 2 kHz.
double pitch(const std::vector<float>& x, std::size_t from, double rate) {
    const double m = mean(x, from);
    std::vector<double> s;
    for (std::size_t i = from; i < x.size(); ++i) s.push_back(x[i] - m);
    const int minLag = static_cast<int>(rate / 2000.0), maxLag = static_cast<int>(rate / 40.0);
    const std::size_t n = s.size() > static_cast<std::size_t>(maxLag) ? s.size() - maxLag : 0;
    if (n < 1024) return 0.0;
    std::vector<double> r(maxLag + 2, 0.0);
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) energy += s[i] * s[i];
    if (energy <= 0.0) return 0.0;
    for (int lag = minLag; lag <= maxLag + 1; ++lag) {
        double acc = 0.0;
        for (std::size_t i = 0; i < n; ++i) acc += s[i] * s[i + lag];
        r[lag] = acc / energy;
    }
    // The first lag whose correlation peaks near the best one: the period, not a multiple of it.
    double best = 0.0;
    for (int lag = minLag + 1; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
    for (int lag = minLag + 1; lag <= maxLag; ++lag) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            // Parabolic interpolation of the peak.
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double shift = (a - 2 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
            return rate / (lag + shift);
        }
    }
    return 0.0;
}

// The same engine, built as the application builds it, renders the note offline: after
// kIdleSeconds of silence, held for `heldSeconds`, then released and rendered `releaseSeconds`
// more into `released`. The application has been idle at least that long when the note comes
// (the check before it records that long), so in both its effect chains have come to rest with
// their modulation where it stopped: a chorus plays a note of the same level in both.
void renderReference(int key, double rate, double heldSeconds, double releaseSeconds,
                     std::vector<float>& held, std::vector<float>& released) {
    zoma::setSampleRate(static_cast<float>(rate));
    MODRATE = static_cast<float>(SAMPLERATE) * 0.03125f;
    auto engine = std::make_unique<CEngine>();
    engine->loadState();
    engine->m_ZOMA.updateSamplerate();
    auto render = [&](double seconds, std::vector<float>& left) {
        const int total = static_cast<int>(seconds * rate);
        left.assign(static_cast<std::size_t>(total), 0.0f);
        std::vector<float> right(static_cast<std::size_t>(total));
        for (int pos = 0; pos < total; pos += 256) {
            const int n = std::min(256, total - pos);
            float* out[2] = {left.data() + pos, right.data() + pos};
            engine->processBuffer(nullptr, out, n);
        }
    };
    std::vector<float> idle;
    render(kIdleSeconds, idle);
    engine->noteOn(0, key, kVelocity);
    render(heldSeconds, held);
    engine->noteOff(0, key, 64);
    render(releaseSeconds, released);
}

// The first frame of x from which on every frame lies within 1e-4 of `level`; x.size() if none.
std::size_t settledFrom(const std::vector<float>& x, double level) {
    std::size_t from = x.size();
    while (from > 0 && std::fabs(x[from - 1] - level) < 1e-4) --from;
    return from;
}

// The first frame of x that leaves `level` by more than 1e-4; x.size() if none.
std::size_t firstSound(const std::vector<float>& x, double level) {
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i] - level) > 1e-4) return i;
    return x.size();
}

bool check(bool ok, const char* what, const std::string& detail) {
    std::printf("%s: %s (%s)\n", ok ? "ok" : "FAIL", what, detail.c_str());
    return ok;
}

std::string fmt(const char* format, double a, double b = 0.0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--audio") {
            const auto comma = value.find(',');
            options.left = value.substr(0, comma);
            options.right = comma == std::string::npos ? options.left : value.substr(comma + 1);
        } else if (arg == "--midi") {
            options.midi = value;
        } else if (arg == "--key") {
            options.key = std::clamp(std::atoi(value.c_str()), 0, 127);
        } else if (arg == "--clock") {
            options.clockBpm = std::atof(value.c_str());
        } else if (arg == "--wait") {
            options.startupSeconds = std::max(1, std::atoi(value.c_str()));
        }
    }

    Capture c;
    c.key = options.key;
    jack_status_t status{};
    c.client = jack_client_open("zoma_e2e", JackNoStartServer, &status);
    if (c.client == nullptr) {
        std::fprintf(stderr, "zoma_e2e: no JACK server\n");
        return 2;
    }
    c.midiOut = jack_port_register(c.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    c.in[0] = jack_port_register(c.client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    c.in[1] = jack_port_register(c.client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    const double rate = jack_get_sample_rate(c.client);
    c.left.reserve(static_cast<std::size_t>(rate * 4));
    c.right.reserve(static_cast<std::size_t>(rate * 4));
    jack_set_process_callback(c.client, process, &c);
    if (jack_activate(c.client) != 0) {
        std::fprintf(stderr, "zoma_e2e: cannot activate the JACK client\n");
        return 2;
    }
    for (const std::string& port : {options.left, options.right, options.midi}) {
        if (!waitForPort(c.client, port, options.startupSeconds)) {
            std::fprintf(stderr, "zoma_e2e: the port %s did not appear within %d s\n", port.c_str(),
                         options.startupSeconds);
            jack_client_close(c.client);
            return 2;
        }
    }
    const std::string midiOutName = std::string(jack_get_client_name(c.client)) + ":midi_out";
    const std::string in1 = std::string(jack_get_client_name(c.client)) + ":in_1";
    const std::string in2 = std::string(jack_get_client_name(c.client)) + ":in_2";
    // The application connects every MIDI source by itself as it appears: already connected is fine.
    auto connect = [&](const std::string& from, const std::string& to) {
        const int result = jack_connect(c.client, from.c_str(), to.c_str());
        return result == 0 || result == EEXIST;
    };
    if (!connect(midiOutName, options.midi) || !connect(options.left, in1) || !connect(options.right, in2)) {
        std::fprintf(stderr, "zoma_e2e: cannot connect the ports\n");
        jack_client_close(c.client);
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // connections settle

    bool ok = true;
    std::vector<float> left, right;

    // 1. Before any note: the offset on both channels.
    record(c, kIdleSeconds, rate, left, right);
    ok &= check(std::fabs(median(left) - kOffset) < 1e-6 && std::fabs(median(right) - kOffset) < 1e-6,
                "the output carries the road's offset before any note",
                fmt("median left %.3g, right %.3g", median(left), median(right)));

    // 2. A held key, against the sound the application starts with.
    std::vector<float> reference, refRelease;
    renderReference(options.key, rate, 1.5, 3.0, reference, refRelease);
    const std::size_t settle = static_cast<std::size_t>(0.2 * rate);
    const double refLevel = rms(reference, settle);
    const double refPitch = pitch(reference, settle, rate);
    std::printf("offline render of key %d: %.2f Hz, rms %.4g\n", options.key, refPitch, refLevel);
    ok &= check(refLevel > 1e-3 && refPitch > 0.0,
                "the sound the application starts with plays the key offline",
                fmt("rms %.3g, %.2f Hz", refLevel, refPitch));

    c.sendNote = 1;
    record(c, 1.5, rate, left, right);
    const double period = static_cast<double>(jack_get_buffer_size(c.client));
    const std::size_t onset = firstSound(left, kOffset);
    std::printf("note-on to first sound: %.1f ms (%.2f periods of %.0f frames)\n", 1000.0 * onset / rate,
                onset / period, period);
    const double level = rms(left, settle);
    const double livePitch = pitch(left, settle, rate);
    ok &= check(level > 1e-3, "the key sounds in the application", fmt("rms %.3g", level));
    ok &= check(livePitch > 0.0 && refPitch > 0.0 && std::fabs(livePitch / refPitch - 1.0) < 0.005,
                "the key sounds at its pitch", fmt("%.2f Hz against %.2f Hz offline", livePitch, refPitch));
    const double db = 20.0 * std::log10(std::max(level, 1e-12) / std::max(refLevel, 1e-12));
    ok &= check(std::fabs(db) < 3.0, "the key sounds at its level",
                fmt("rms %.4g, %.1f dB from offline", level, db));

    // 3. The release: back at the offset no later than the offline render falls silent, give or
    // take the road's latency (a few periods).
    const std::size_t refSilent = settledFrom(refRelease, 0.0);
    ok &= check(refSilent < refRelease.size(), "the offline render falls silent after the note-off",
                fmt("after %.0f ms", 1000.0 * refSilent / rate));
    c.sendNote = 2;
    record(c, static_cast<double>(refSilent) / rate + 0.5, rate, left, right);
    const std::size_t liveSilent = settledFrom(left, kOffset);
    const std::size_t allowance = static_cast<std::size_t>(4 * period + 0.02 * rate);
    ok &= check(liveSilent <= refSilent + allowance && liveSilent < left.size(),
                "the output returns to the offset within the release time",
                fmt("after %.0f ms, offline %.0f ms", 1000.0 * liveSilent / rate, 1000.0 * refSilent / rate));

    // 4. MIDI clock on the frame grid: two seconds at three quarters of the tempo first, so that
    // the application's tempo visibly moves, then four seconds at the tempo.
    if (options.clockBpm > 0.0) {
        for (const auto& [bpm, seconds] :
             {std::pair{0.75 * options.clockBpm, 2.0}, std::pair{options.clockBpm, 4.0}}) {
            c.framesPerClock = rate * 60.0 / (bpm * 24.0);
            c.clocks = static_cast<int>(seconds * bpm * 24.0 / 60.0);
            c.clockSent = 0;
            c.clockFrame = 0;
            c.clockRunning = true;
            while (c.clockRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::printf("sent %d MIDI clocks at %.2f BPM (%.2f frames apart)\n", c.clocks, bpm,
                        c.framesPerClock);
        }
    }

    jack_deactivate(c.client);
    jack_client_close(c.client);
    std::printf("%s\n", ok ? "zoma_e2e: passed" : "zoma_e2e: FAILED");
    return ok ? 0 : 1;
}
