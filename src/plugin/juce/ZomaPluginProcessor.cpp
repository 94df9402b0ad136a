/*
 * Connects JUCE's host interface to the instrument unit. On the audio side, processBlock turns the
 * MIDI buffer and play head into the unit's events and musical position, then has the unit render
 * into the host's buffer. Parameters keep no value of their own but read and write the engine
 * through the unit, and host state passes through the codec on its way in or out. A timer lets the
 * engine do its main-thread work, and changes the controller reports return to the host through
 * reportParameter.
 */
#include "plugin/juce/ZomaPluginProcessor.h"

#include <algorithm>
#include <cmath>

#include "engine/CEngine.h"
#include "plugin/StateCodec.h"
#include "plugin/juce/PluginSettings.h"
#include "plugin/juce/ViewAU.h"

namespace zoma::plugin {

namespace {
constexpr int kTimerHz = 30; // the engine's requests to the interface and the program changes
constexpr int kTextBytes = 128;
} // namespace

// ---- HostParameter

HostParameter::HostParameter(Zoma_AUAudioUnit& unit, int address)
    : juce::AudioProcessorParameterWithID(
          juce::ParameterID("p" + juce::String(address), 1),
          juce::String::fromUTF8(AUParameterTable[static_cast<std::size_t>(address)].name)),
      m_Unit(unit), m_Address(address), m_Law(hostValueLaw(address)) {
    const params::ParamRow* row = auParameterRow(address);
    // The table's default is an engine value, so it goes through the same law as getValue to reach
    // the host's scale.
    m_Default = row != nullptr ? hostValueFromEngine(m_Law, row->def) : 0.0f;
}

float HostParameter::getValue() const {
    // The engine's value: what the host shows is what plays, from the first read on.
    return m_Unit.parameterValue(m_Address);
}

void HostParameter::setValue(float newValue) {
    m_Unit.setParameter(m_Address, newValue);
    // The editor redraws from the engine at its next timer tick.
    m_Unit.getEngine()->updateView();
}

float HostParameter::getDefaultValue() const {
    return m_Default;
}

juce::String HostParameter::getText(float value, int maximumStringLength) const {
    char text[kTextBytes]; // a buffer per call: hosts ask from any thread
    m_Unit.parameterText(m_Address, value, text, sizeof text);
    // Shortened after decoding, so the cut counts characters and cannot split a multi-byte one.
    return juce::String::fromUTF8(text).substring(0, maximumStringLength);
}

float HostParameter::getValueForText(const juce::String& text) const {
    // Items by their text, anything else as a number 0..1.
    if (m_Law.items >= 2) {
        for (int k = 0; k < m_Law.items; ++k) {
            // Items lie evenly over 0..1: with 5 items, k = 2 gives 2 / 4 = 0.5. The check for at
            // least two items keeps the divisor above zero. If two items share a text, the first
            // one wins.
            const float v = static_cast<float>(k) / static_cast<float>(m_Law.items - 1);
            if (getText(v, kTextBytes) == text) return v;
        }
    }
    // Text that does not start with a number reads as 0, and 1.7 is held to 1.
    return std::clamp(text.getFloatValue(), 0.0f, 1.0f);
}

int HostParameter::getNumSteps() const {
    return m_Law.items >= 2 ? m_Law.items : juce::AudioProcessor::getDefaultNumParameterSteps();
}

// ---- ZomaPluginProcessor

ZomaPluginProcessor::ZomaPluginProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
    // The order matters: the unit keeps a reference to the settings, and each parameter keeps one
    // to the unit.
    m_Settings = std::make_unique<PluginSettings>();
    m_Unit = std::make_unique<Zoma_AUAudioUnit>(*m_Settings);
    for (int a = 0; a < static_cast<int>(kAUParameterCount); ++a) {
        // addParameter hands ownership to the processor; m_Parameters keeps plain pointers. They
        // are added in address order, so an address is also the index reportParameter uses.
        auto* p = new HostParameter(*m_Unit, a);
        m_Parameters.push_back(p);
        addParameter(p);
    }
    // Reports and timer ticks start only once all parameters are in place.
    m_Unit->controller().setReporter(this);
    startTimerHz(kTimerHz);
}

ZomaPluginProcessor::~ZomaPluginProcessor() {
    // The timer stops first, so no tick reaches the engine while the processor is being taken
    // down.
    stopTimer();
    m_Unit->controller().setReporter(nullptr);
}

void ZomaPluginProcessor::prepareToPlay(double sampleRate, int) {
    // The block size is not needed: render splits any length into its own 32-frame blocks.
    m_Unit->allocateRenderResources(sampleRate);
}

void ZomaPluginProcessor::releaseResources() {
    m_Unit->deallocateRenderResources();
}

bool ZomaPluginProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    if (!layouts.inputBuses.isEmpty() && !layouts.getMainInputChannelSet().isDisabled()) return false;
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void ZomaPluginProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    const int frames = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (frames <= 0 || channels <= 0) return;

    std::size_t count = 0;
    for (const auto metadata : midi) {
        // Messages beyond the capacity are counted and skipped, as growing the storage would
        // allocate on the audio thread.
        if (count == kEventCapacity) {
            m_DroppedEvents.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        HostEvent& e = m_Events[count++];
        e.kind = HostEvent::Kind::MIDI;
        // Moves the offset in the buffer onto the running clock that render also receives: at
        // m_SampleTime 1024, a message at offset 10 gets 1034.
        e.sampleTime = m_SampleTime + metadata.samplePosition;
        const int n = std::min(metadata.numBytes, 3);
        e.length = static_cast<uint8_t>(n);
        for (int i = 0; i < 3; ++i) e.midi[i] = i < n ? metadata.data[i] : 0;
    }
    // JUCE uses the same buffer for MIDI output, so messages left here could be passed on.
    midi.clear();

    MusicalPosition position;
    const MusicalPosition* context = nullptr;
    if (auto* head = getPlayHead()) {
        if (const auto info = head->getPosition()) {
            // Without a tempo the context stays null and the engine's clock is left alone. With a
            // tempo but no position the beat becomes -1, which applyContext skips while still
            // taking the tempo.
            if (const auto bpm = info->getBpm()) {
                position.tempo = *bpm;
                const auto ppq = info->getPpqPosition();
                position.beat = ppq ? *ppq : -1.0;
                context = &position;
            }
        }
    }

    float* outputs[2] = {buffer.getWritePointer(0), channels > 1 ? buffer.getWritePointer(1) : nullptr};
    m_Unit->render(0, m_SampleTime, static_cast<uint32_t>(frames), outputs, channels > 1 ? 2 : 1,
                   std::span<const HostEvent>(m_Events.data(), count), context);
    // The unit fills at most two channels, so further ones are silenced here.
    for (int c = 2; c < channels; ++c) buffer.clear(c, 0, frames);
    m_SampleTime += frames;
}

juce::AudioProcessorEditor* ZomaPluginProcessor::createEditor() {
    return new ViewAU(*this);
}

int ZomaPluginProcessor::getNumPrograms() {
    // Hosts expect at least one program.
    return std::max<int>(1, static_cast<int>(m_Unit->factoryPresets().size()));
}

int ZomaPluginProcessor::getCurrentProgram() {
    const auto current = m_Unit->currentPreset();
    // A user preset has a negative number, which is no valid program index, so it is shown as
    // program 0, as is having no preset.
    return current && current->number >= 0 ? static_cast<int>(current->number) : 0;
}

void ZomaPluginProcessor::setCurrentProgram(int index) {
    const auto& presets = m_Unit->factoryPresets();
    if (index < 0 || index >= static_cast<int>(presets.size())) return;
    if (m_Unit->setCurrentPreset(&presets[static_cast<std::size_t>(index)])) {
        // The host refreshes its parameter view.
        updateHostDisplay(ChangeDetails().withParameterInfoChanged(true).withProgramChanged(true));
    }
}

const juce::String ZomaPluginProcessor::getProgramName(int index) {
    const auto& presets = m_Unit->factoryPresets();
    if (index >= 0 && index < static_cast<int>(presets.size()))
        return juce::String::fromUTF8(presets[static_cast<std::size_t>(index)].name.c_str());
    // Reached, for example, for the single program reported when the factory list is empty.
    return juce::String::fromUTF8(m_Unit->getEngine()->presetName.c_str());
}

void ZomaPluginProcessor::getStateInformation(juce::MemoryBlock& destData) {
    const std::vector<uint8_t> chunk = encodeState(m_Unit->fullState());
    destData.replaceAll(chunk.data(), chunk.size());
}

void ZomaPluginProcessor::setStateInformation(const void* data, int sizeInBytes) {
    if (data == nullptr || sizeInBytes <= 0) return;
    const auto state = decodeState(static_cast<const uint8_t*>(data), static_cast<std::size_t>(sizeInBytes));
    // Data that cannot be decoded leaves the current sound as it is, and the host is told of a
    // change only after the unit has accepted the state.
    if (!state) return;
    if (m_Unit->setFullState(*state)) updateHostDisplay(ChangeDetails().withParameterInfoChanged(true));
}

void ZomaPluginProcessor::reportParameter(int address, float hostValue, int eventType) {
    if (address < 0 || address >= static_cast<int>(m_Parameters.size())) return;
    HostParameter* p = m_Parameters[static_cast<std::size_t>(address)];
    // Type 1 opens the gesture before the value is sent and type 2 closes it afterwards, so both
    // values fall inside the gesture; other types send the value alone. setValueNotifyingHost also
    // calls setValue, so the value reaches the unit as well.
    if (eventType == 1) p->beginChangeGesture();
    p->setValueNotifyingHost(hostValue);
    if (eventType == 2) p->endChangeGesture();
}

void ZomaPluginProcessor::timerCallback() {
    // JUCE calls this on the message thread, where file work is allowed; program changes received
    // during render wait in the engine's queue for it.
    m_Unit->getEngine()->serviceMainThread();
}

} // namespace zoma::plugin

// JUCE's plugin client asks for the processor through this one function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    // The caller takes ownership of the new processor.
    return new zoma::plugin::ZomaPluginProcessor();
}
