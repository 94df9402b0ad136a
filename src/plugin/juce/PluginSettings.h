#pragma once

// The shared settings file (the application's settings.xml), as the plugin reads and writes it.
// Thread: main.

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

#include "plugin/Zoma_AUAudioUnit.h"

namespace zoma::plugin {

class PluginSettings final : public SettingsSuite {
public:
    PluginSettings();
    int64_t getInteger(const std::string& key) const override;
    double getDouble(const std::string& key) const override;
    void setInteger(const std::string& key, int64_t value) override;
    void setDouble(const std::string& key, double value) override;
    bool synchronize() override;

private:
    std::unique_ptr<juce::PropertiesFile> m_File;
};

} // namespace zoma::plugin
