// A small VST3 host of the test suite, built on JUCE's own VST3 hosting: it loads the built
// Zoma-AU.vst3 bundle as any JUCE-based host would, plays key 69 through processBlock in blocks of
// 256 frames and measures what comes out (pitch and level), then saves the instance's state,
// restores it into two new instances and checks that they render the same samples, and that a fresh
// instance without the state sounds different.
//
// Usage: zoma_vst3_host <path of Zoma-AU.vst3>
// Exit codes: 0 passed, 1 failed, 77 skipped (the bundle was not built).

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr int kKey = 69;
constexpr double kKeyHz = 440.0;
// Long enough for a parameter change to be delivered and its smoothing to settle before the note.
constexpr int kLeadInBlocks = 64;
// About one second of the held note.
constexpr int kNoteBlocks = 172;
// The parameter the state must carry: it changes the sound, not the pitch.
const juce::String kStateParameter = "Filter1 cutoff";

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) ++failures;
}

struct Render {
    std::vector<float> left, right;
};

std::unique_ptr<juce::AudioPluginInstance> load(juce::VST3PluginFormat& format,
                                                const juce::PluginDescription& description) {
    juce::String error;
    auto instance = format.createInstanceFromDescription(description, kRate, kBlock, error);
    if (instance == nullptr) {
        std::printf("FAIL: the bundle does not instantiate: %s\n", error.toRawUTF8());
        return nullptr;
    }
    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails(kRate, kBlock);
    instance->prepareToPlay(kRate, kBlock);
    return instance;
}

std::vector<juce::HostedAudioProcessorParameter*> hosted(juce::AudioPluginInstance& instance) {
    std::vector<juce::HostedAudioProcessorParameter*> all;
    for (int i = 0; i < instance.getParameters().size(); ++i) all.push_back(instance.getHostedParameter(i));
    return all;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& name) {
    for (auto* p : instance.getParameters())
        if (p->getName(1024) == name) return p;
    return nullptr;
}

void silentBlock(juce::AudioPluginInstance& instance) {
    juce::AudioBuffer<float> buffer(
        std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), kBlock);
    juce::MidiBuffer none;
    buffer.clear();
    instance.processBlock(buffer, none);
}

// Lead-in blocks without notes, then key 69 held from the first frame of the next block.
Render play(juce::AudioPluginInstance& instance) {
    const int channels = std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, kBlock);
    juce::MidiBuffer midi;
    Render out;
    for (int b = 0; b < kLeadInBlocks + kNoteBlocks; ++b) {
        buffer.clear();
        midi.clear();
        if (b == kLeadInBlocks)
            midi.addEvent(juce::MidiMessage::noteOn(1, kKey, static_cast<juce::uint8>(100)), 0);
        instance.processBlock(buffer, midi);
        if (b < kLeadInBlocks) continue;
        const float* l = buffer.getReadPointer(0);
        const float* r = buffer.getReadPointer(std::min(1, channels - 1));
        out.left.insert(out.left.end(), l, l + kBlock);
        out.right.insert(out.right.end(), r, r + kBlock);
    }
    return out;
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Frequency from rising zero crossings of the mean-free signal, interpolated between samples.
double pitchHz(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double mean = 0.0;
    for (std::size_t i = from; i < to; ++i) mean += x[i];
    mean /= static_cast<double>(to - from);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        const double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0.0 && b >= 0.0) {
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings >= 2 ? kRate * (crossings - 1) / (last - first) : 0.0;
}

bool finite(const Render& r) {
    for (std::size_t i = 0; i < r.left.size(); ++i)
        if (!std::isfinite(r.left[i]) || !std::isfinite(r.right[i])) return false;
    return true;
}

bool same(const Render& a, const Render& b) {
    return a.left == b.left && a.right == b.right;
}

int run(const juce::String& bundle) {
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle);
    if (types.isEmpty()) {
        std::printf("FAIL: JUCE's VST3 host finds no plugin in %s\n", bundle.toRawUTF8());
        return 1;
    }
    const juce::PluginDescription& description = *types[0];
    check(description.name == "Zoma-AU",
          "the bundle holds Zoma-AU (found \"" + description.name.toStdString() + "\")");
    check(description.isInstrument, "it is published as an instrument");

    auto first = load(format, description);
    if (first == nullptr) return 1;
    check(first->acceptsMidi(), "it takes MIDI");
    check(first->getTotalNumOutputChannels() == 2, "it has a stereo output");
    // The host table under its addresses as VST3 ids; JUCE's client adds its bypass and MIDI
    // controller parameters (VST3 carries controllers as parameters) under ids of its own.
    int table = 0;
    for (auto* p : hosted(*first)) {
        const int id = p->getParameterID().getIntValue();
        if (p->getParameterID() == juce::String(id) && id >= 0 && id < 410) ++table;
    }
    check(table == 410,
          "the 410 host parameters are published under their addresses (" + std::to_string(table) + ")");
    for (const auto& [address, name] :
         {std::pair{0, "Portamento"}, std::pair{2, "Portamento mode"}, std::pair{111, "FM7 Trasnpose"},
          std::pair{409, "ADSR3 decay modsource"}}) {
        const juce::HostedAudioProcessorParameter* found = nullptr;
        for (auto* p : hosted(*first))
            if (p->getParameterID() == juce::String(address)) found = p;
        check(found != nullptr && found->getName(1024) == name,
              "address " + std::to_string(address) + " is \"" + name + "\"");
    }

    // A state that differs from a fresh instance's, so that restoring it is seen in the sound.
    auto* cutoff = findParameter(*first, kStateParameter);
    check(cutoff != nullptr, "\"" + kStateParameter.toStdString() + "\" is published");
    if (cutoff == nullptr) return 1;
    const float changed = cutoff->getValue() > 0.5f ? cutoff->getValue() * 0.5f : cutoff->getValue() + 0.3f;
    cutoff->setValue(changed);
    // The change reaches the processor with the next block.
    silentBlock(*first);

    juce::MemoryBlock state;
    first->getStateInformation(state);
    check(state.getSize() > 0, "the state is saved (" + std::to_string(state.getSize()) + " bytes)");

    const Render heard = play(*first);
    check(finite(heard), "every sample is finite");
    const std::size_t from = static_cast<std::size_t>(0.2 * kRate), to = heard.left.size();
    const double level = rms(heard.left, from, to);
    const double hz = pitchHz(heard.left, from, to);
    std::printf("vst3: level %.1f dBFS, pitch %.2f Hz\n", 20.0 * std::log10(std::max(level, 1e-9)), hz);
    check(level > 0.01, "key 69 sounds well above silence");
    check(std::abs(hz - kKeyHz) <= kKeyHz * 0.005, "key 69 plays 440 Hz within 0.5 %");

    auto second = load(format, description);
    if (second == nullptr) return 1;
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    silentBlock(*second); // as many blocks before the note as the first instance had
    check(std::abs(findParameter(*second, kStateParameter)->getValue() - cutoff->getValue()) < 1e-6f,
          "the restored instance shows the saved parameter value");
    const Render restored = play(*second);
    check(finite(restored) && rms(restored.left, from, to) > 0.01, "the restored instance sounds");
    // A second instance restored from the same state has the same past as the first restored one
    // (made, restored, the same blocks), so it renders the same samples. The instance that saved
    // the state has another past: its oscillators started at other free-running phases.
    auto third = load(format, description);
    if (third == nullptr) return 1;
    third->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    silentBlock(*third);
    const Render again = play(*third);
    check(same(restored, again), "two instances restored from the state render the same samples");

    // Without the state a fresh instance sounds different: the state carried the change.
    auto fresh = load(format, description);
    if (fresh == nullptr) return 1;
    silentBlock(*fresh);
    const Render plain = play(*fresh);
    check(!same(restored, plain) && rms(plain.left, from, to) > 0.01,
          "a fresh instance without the state differs from the restored one");

    for (auto* instance : {first.get(), second.get(), third.get(), fresh.get()}) instance->releaseResources();
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path of Zoma-AU.vst3>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path bundle =
        std::filesystem::weakly_canonical(std::filesystem::absolute(argv[1]));
    if (!std::filesystem::is_directory(bundle)) {
        std::printf("SKIP: the VST3 bundle was not built (%s)\n", bundle.c_str());
        return 77;
    }
    // A private home, so that the plugin neither reads nor writes the user's files.
    char pattern[] = "/tmp/zoma-vst3-host-XXXXXX";
    const char* home = ::mkdtemp(pattern);
    if (home == nullptr) return 1;
    ::setenv("ZOMA_HOME", home, 1);

    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run(juce::String(bundle.string()));
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    std::printf("%s\n", result == 0 ? "PASS" : "FAIL");
    return result;
}
