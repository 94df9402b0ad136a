/*
 * Holds the shared settings in one JUCE properties file on disk. The setters change only the copy
 * in memory and the getters read that copy. A caller that wants a group of changes on disk ends it
 * with synchronize, as the unit's constructor does on a first start.
 */
#include "plugin/juce/PluginSettings.h"

#include "platform/Paths.h"

namespace zoma::plugin {

PluginSettings::PluginSettings() {
    const std::filesystem::path path = zoma::settingsFilePath();
    zoma::ensureDirectory(path.parent_path());
    // The same options as the application's, so both read and write one file alike.
    juce::PropertiesFile::Options o;
    o.applicationName = "Zoma";
    o.filenameSuffix = ".xml";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = -1; // written by synchronize only
    o.commonToAllUsers = false;
    m_File = std::make_unique<juce::PropertiesFile>(juce::File(juce::String(path.string())), o);
}

int64_t PluginSettings::getInteger(const std::string& key) const {
    // Parsed from the stored text as 64 bits, since the plain integer getter would be limited to
    // 32.
    return m_File->getValue(juce::String(key)).getLargeIntValue();
}

double PluginSettings::getDouble(const std::string& key) const {
    return m_File->getDoubleValue(juce::String(key), 0.0);
}

void PluginSettings::setInteger(const std::string& key, int64_t value) {
    m_File->setValue(juce::String(key), juce::var(static_cast<juce::int64>(value)));
}

void PluginSettings::setDouble(const std::string& key, double value) {
    m_File->setValue(juce::String(key), juce::var(value));
}

bool PluginSettings::synchronize() {
    return m_File->saveIfNeeded();
}

} // namespace zoma::plugin
