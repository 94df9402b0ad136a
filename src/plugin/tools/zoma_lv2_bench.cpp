// CPU time per voice and per second of audio for the plugin's default sound, measured through an
// LV2 host (lilv), so that it stands beside other LV2 instruments and beside the voice engine's
// own benchmark (bench/bench_voice.cpp), whose form it keeps.
//
// The plugin is loaded from the LV2 path (LV2_PATH, or the bundle given with --bundle=<path of
// Zoma-AU.lv2>), with a private home folder so that it starts from its first-start state. One
// iteration runs one second of audio at 44100 Hz in 256-frame calls of the plugin's run(),
// single-threaded, with 0, 16 or 128 distinct keys held (MIDI through the plugin's event port).
// "per_voice_second" is that CPU time divided by the number of keys; the 0-key run is the
// plugin's cost without voices (subtract it for the marginal cost of a voice).

#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kPluginUri = "https://zoma.invalid/plugins/zoma-au";
constexpr double kRate = 44100.0;
constexpr uint32_t kFrames = 256;
// Room for every note-on of one call and for whatever the plugin writes to its output port.
constexpr uint32_t kAtomCapacity = 64 * 1024;

// The host's URID table. The plugin may map from any of its threads.
class UridMap {
public:
    UridMap() {
        m_Map.handle = this;
        m_Map.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->map(uri); };
        m_Unmap.handle = this;
        m_Unmap.unmap = [](LV2_URID_Unmap_Handle h, LV2_URID id) {
            return static_cast<UridMap*>(h)->unmap(id);
        };
    }
    LV2_URID map(const char* uri) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto [it, added] = m_Ids.try_emplace(uri, static_cast<LV2_URID>(m_Uris.size() + 1));
        if (added) m_Uris.push_back(std::make_unique<std::string>(uri));
        return it->second;
    }
    const char* unmap(LV2_URID id) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return id >= 1 && id <= m_Uris.size() ? m_Uris[id - 1]->c_str() : nullptr;
    }
    LV2_URID_Map* mapFeature() { return &m_Map; }
    LV2_URID_Unmap* unmapFeature() { return &m_Unmap; }

private:
    std::mutex m_Mutex;
    std::map<std::string, LV2_URID> m_Ids;
    std::vector<std::unique_ptr<std::string>> m_Uris;
    LV2_URID_Map m_Map{};
    LV2_URID_Unmap m_Unmap{};
};

// The lilv world with the plugin found in it, loaded once for every run.
struct World {
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::string error;
    std::filesystem::path home;

    static World& get() {
        static World w;
        return w;
    }

private:
    World() {
        // A private home: the plugin neither reads nor writes the user's files, and starts from
        // its first-start state (the default sound).
        char pattern[] = "/tmp/zoma-lv2-bench-XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) {
            home = made;
            ::setenv("ZOMA_HOME", made, 1);
        }
        world = lilv_world_new();
        if (const char* bundle = std::getenv("ZOMA_LV2_BUNDLE")) {
            std::string path = std::filesystem::absolute(bundle).string();
            if (path.back() != '/') path += '/';
            LilvNode* uri = lilv_new_file_uri(world, nullptr, path.c_str());
            lilv_world_load_bundle(world, uri);
            lilv_node_free(uri);
        } else {
            lilv_world_load_all(world);
        }
        LilvNode* uri = lilv_new_uri(world, kPluginUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (plugin == nullptr) error = std::string("the LV2 path holds no ") + kPluginUri;
    }
    ~World() {
        lilv_world_free(world);
        std::error_code ec;
        if (!home.empty()) std::filesystem::remove_all(home, ec);
    }
};

// One plugin instance with its ports connected, as an LV2 host runs it.
class Lv2Instance {
public:
    explicit Lv2Instance(World& w) : m_World(w) {
        m_Int = m_Urids.map(LV2_ATOM__Int);
        m_Float = m_Urids.map(LV2_ATOM__Float);
        m_Sequence = m_Urids.map(LV2_ATOM__Sequence);
        m_Chunk = m_Urids.map(LV2_ATOM__Chunk);
        m_MidiEvent = m_Urids.map(LV2_MIDI__MidiEvent);
        m_MaxBlock = static_cast<int32_t>(kFrames);
        m_SequenceSize = static_cast<int32_t>(kAtomCapacity);
        m_SampleRate = static_cast<float>(kRate);
        m_Options = {{LV2_OPTIONS_INSTANCE, 0, m_Urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                      m_Int, &m_MaxBlock},
                     {LV2_OPTIONS_INSTANCE, 0, m_Urids.map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
                      m_Int, &m_MaxBlock},
                     {LV2_OPTIONS_INSTANCE, 0, m_Urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t),
                      m_Int, &m_SequenceSize},
                     {LV2_OPTIONS_INSTANCE, 0, m_Urids.map("http://lv2plug.in/ns/lv2core#sampleRate"),
                      sizeof(float), m_Float, &m_SampleRate},
                     {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        m_MapFeature = {LV2_URID__map, m_Urids.mapFeature()};
        m_UnmapFeature = {LV2_URID__unmap, m_Urids.unmapFeature()};
        m_OptionsFeature = {LV2_OPTIONS__options, m_Options.data()};
        m_BoundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        const LV2_Feature* features[] = {&m_MapFeature, &m_UnmapFeature, &m_OptionsFeature, &m_BoundedFeature,
                                         nullptr};
        m_Instance = lilv_plugin_instantiate(w.plugin, kRate, features);
        if (m_Instance == nullptr) return;
        connectPorts();
        lilv_instance_activate(m_Instance);
    }
    ~Lv2Instance() {
        if (m_Instance == nullptr) return;
        lilv_instance_deactivate(m_Instance);
        lilv_instance_free(m_Instance);
    }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ok() const { return m_Instance != nullptr && m_EventIn != nullptr && !m_AudioOut.empty(); }

    // Note-ons for the next call, at its first frame.
    void queueNoteOn(uint8_t key, uint8_t velocity) {
        struct {
            LV2_Atom_Event event;
            uint8_t bytes[3];
        } e{};
        e.event.time.frames = 0;
        e.event.body.size = 3;
        e.event.body.type = m_MidiEvent;
        e.bytes[0] = LV2_MIDI_MSG_NOTE_ON;
        e.bytes[1] = key;
        e.bytes[2] = velocity;
        lv2_atom_sequence_append_event(m_EventIn, kAtomCapacity - sizeof(LV2_Atom), &e.event);
    }

    void run() {
        lilv_instance_run(m_Instance, kFrames);
        lv2_atom_sequence_clear(m_EventIn);
        // The plugin's output ports get their whole capacity again, as the host must give it.
        for (LV2_Atom_Sequence* out : m_EventOut) {
            out->atom.size = kAtomCapacity - sizeof(LV2_Atom);
            out->atom.type = m_Chunk;
        }
    }

    double peak() const {
        double p = 0.0;
        for (const auto& channel : m_AudioOut)
            for (float v : channel) p = std::max(p, static_cast<double>(std::abs(v)));
        return p;
    }
    const float* left() const { return m_AudioOut.front().data(); }

private:
    void connectPorts() {
        LilvWorld* world = m_World.world;
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        const uint32_t ports = lilv_plugin_get_num_ports(m_World.plugin);
        std::vector<float> defaults(ports, 0.0f);
        lilv_plugin_get_port_ranges_float(m_World.plugin, nullptr, nullptr, defaults.data());
        m_Controls.assign(ports, 0.0f);
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(m_World.plugin, i);
            const bool isInput = lilv_port_is_a(m_World.plugin, port, input);
            if (lilv_port_is_a(m_World.plugin, port, audio)) {
                m_AudioOut.emplace_back(kFrames, 0.0f);
                lilv_instance_connect_port(m_Instance, i, m_AudioOut.back().data());
            } else if (lilv_port_is_a(m_World.plugin, port, atom)) {
                m_AtomBuffers.emplace_back(kAtomCapacity / sizeof(uint64_t), 0);
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(m_AtomBuffers.back().data());
                if (isInput) {
                    seq->atom.type = m_Sequence;
                    lv2_atom_sequence_clear(seq);
                    if (m_EventIn == nullptr) m_EventIn = seq;
                } else {
                    seq->atom.size = kAtomCapacity - sizeof(LV2_Atom);
                    seq->atom.type = m_Chunk;
                    m_EventOut.push_back(seq);
                }
                lilv_instance_connect_port(m_Instance, i, seq);
            } else if (lilv_port_is_a(m_World.plugin, port, control)) {
                m_Controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(m_Instance, i, &m_Controls[i]);
            } else {
                lilv_instance_connect_port(m_Instance, i, nullptr);
            }
        }
        for (LilvNode* n : {audio, control, atom, input}) lilv_node_free(n);
    }

    World& m_World;
    UridMap m_Urids;
    LV2_URID m_Int = 0, m_Float = 0, m_Sequence = 0, m_Chunk = 0, m_MidiEvent = 0;
    int32_t m_MaxBlock = 0, m_SequenceSize = 0;
    float m_SampleRate = 0.0f;
    std::vector<LV2_Options_Option> m_Options;
    LV2_Feature m_MapFeature{}, m_UnmapFeature{}, m_OptionsFeature{}, m_BoundedFeature{};
    LilvInstance* m_Instance = nullptr;
    // Audio and atom buffers never move once connected (the outer vectors only grow while ports
    // are connected, and each inner buffer keeps its storage).
    std::vector<std::vector<float>> m_AudioOut;
    std::vector<std::vector<uint64_t>> m_AtomBuffers;
    std::vector<float> m_Controls;
    LV2_Atom_Sequence* m_EventIn = nullptr;
    std::vector<LV2_Atom_Sequence*> m_EventOut;
};

void BM_LV2DefaultVoice(benchmark::State& state) {
    const int voices = static_cast<int>(state.range(0));
    World& w = World::get();
    if (w.plugin == nullptr) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    auto instance = std::make_unique<Lv2Instance>(w);
    if (!instance->ok()) {
        state.SkipWithError("the plugin does not instantiate, or has no event input or audio output");
        return;
    }
    // Distinct keys over the whole range, each held for the whole run.
    for (int k = 0; k < voices; ++k) instance->queueNoteOn(static_cast<uint8_t>((k * 97) % 128), 100);
    instance->run(); // the notes start
    instance->run();
    if (voices > 0 && instance->peak() < 1e-4) state.SkipWithError("the held keys are silent");

    const int calls = static_cast<int>(kRate) / static_cast<int>(kFrames);
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) instance->run();
        benchmark::DoNotOptimize(instance->left());
    }
    state.counters["voices"] = voices;
    if (voices > 0) {
        // Seconds of CPU per voice-second of audio (shown in us or ms).
        state.counters["per_voice_second"] =
            benchmark::Counter(static_cast<double>(voices) * calls * kFrames / kRate,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    state.SetLabel("one second of audio through LV2");
}

BENCHMARK(BM_LV2DefaultVoice)->Arg(0)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

} // namespace

// Google Benchmark's own flags, plus --bundle=<path of Zoma-AU.lv2> to load that bundle instead of
// searching the LV2 path.
int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--bundle=", 9) == 0)
            ::setenv("ZOMA_LV2_BUNDLE", argv[i] + 9, 1);
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
