#pragma once

// The format adapter: JUCE's plugin client (LV2, VST3) around the audio unit. It turns the host's
// buffers, MIDI, play head, parameters, programs and state into the unit's calls, and nothing more.
//
// Threads: JUCE's. processBlock on the host's render thread; the parameters on any host thread; the
// rest on the message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

#include "plugin/AudioUnitViewController.h"
#include "plugin/Zoma_AUAudioUnit.h"

namespace zoma::plugin {

class PluginSettings;

// One published host parameter. Hosts keep automation by address: VST3 hosts see the address as
// the parameter id, LV2 hosts see "p" and the address (an LV2 name may not start with a digit).
class HostParameter final : public juce::AudioProcessorParameterWithID {
public:
    HostParameter(Zoma_AUAudioUnit& unit, int address);
    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText(float value, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;
    int getNumSteps() const override;
    bool isDiscrete() const override { return m_Law.items >= 2; }
    bool isAutomatable() const override { return true; }

private:
    Zoma_AUAudioUnit& m_Unit;
    int m_Address;
    HostValueLaw m_Law;
    float m_Default = 0.0f;
};

class ZomaPluginProcessor final : public juce::AudioProcessor,
                                  private juce::Timer,
                                  public HostParameterReporter {
public:
    ZomaPluginProcessor();
    ~ZomaPluginProcessor() override;

    Zoma_AUAudioUnit& unit() { return *m_Unit; }

    // juce::AudioProcessor
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Zoma-AU"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // HostParameterReporter (message thread): a widget gesture to the host.
    void reportParameter(int address, float hostValue, int eventType) override;

    // Any thread: MIDI events of a call beyond the event list's capacity (dropped), since creation.
    uint32_t droppedEvents() const { return m_DroppedEvents.load(std::memory_order_relaxed); }

private:
    void timerCallback() override;

    static constexpr std::size_t kEventCapacity = 4096;

    std::unique_ptr<PluginSettings> m_Settings;
    std::unique_ptr<Zoma_AUAudioUnit> m_Unit;
    std::vector<HostParameter*> m_Parameters; // owned by the processor
    std::array<HostEvent, kEventCapacity> m_Events{};
    int64_t m_SampleTime = 0;
    std::atomic<uint32_t> m_DroppedEvents{0};
};

} // namespace zoma::plugin
