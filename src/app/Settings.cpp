/*
 * Wraps one juce::PropertiesFile, converting keys and values between standard and JUCE types.
 * Setters change only the values in memory; synchronize brings them to disk and reports whether
 * that worked.
 */
#include "app/Settings.h"

#include <juce_data_structures/juce_data_structures.h>

#include "platform/Paths.h"

namespace {
juce::PropertiesFile::Options options() {
    juce::PropertiesFile::Options o;
    o.applicationName = "Zoma";
    o.filenameSuffix = ".xml";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = -1; // written by synchronize only
    o.commonToAllUsers = false;
    return o;
}
} // namespace

Settings::Settings() : Settings(zoma::settingsFilePath()) {}

Settings::Settings(const std::filesystem::path& path) : m_Path(path) {
    // The folder is made first, so that a later save has a place to write to.
    zoma::ensureDirectory(path.parent_path());
    m_File = std::make_unique<juce::PropertiesFile>(juce::File(juce::String(path.string())), options());
}

// Defined here because the header only forward-declares PropertiesFile, and unique_ptr needs the
// complete type to delete it.
Settings::~Settings() = default;

bool Settings::contains(const std::string& key) const {
    return m_File->containsKey(juce::String(key));
}

int64_t Settings::getInteger(const std::string& key) const {
    // Read as text and parsed as 64 bits, since getIntValue would give only an int; a missing key
    // yields empty text and so 0.
    return m_File->getValue(juce::String(key)).getLargeIntValue();
}

double Settings::getDouble(const std::string& key) const {
    return m_File->getDoubleValue(juce::String(key), 0.0);
}

bool Settings::getBool(const std::string& key) const {
    return m_File->getBoolValue(juce::String(key), false);
}

void Settings::setInteger(const std::string& key, int64_t value) {
    m_File->setValue(juce::String(key), juce::var(static_cast<juce::int64>(value)));
}

void Settings::setDouble(const std::string& key, double value) {
    m_File->setValue(juce::String(key), juce::var(value));
}

void Settings::setBool(const std::string& key, bool value) {
    m_File->setValue(juce::String(key), juce::var(value));
}

// Also true when nothing has changed since the last save; no write takes place then.
bool Settings::synchronize() {
    // PropertiesFile writes beside the file and renames it into place.
    return m_File->saveIfNeeded();
}
