#pragma once

// The shared settings file (settings.xml, juce::PropertiesFile) with the keys of the application
// and the plugin. A missing key reads as 0 (false), as the settings readers expect.
//
// Threads: main thread only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace juce {
class PropertiesFile;
}

class Settings {
public:
    // Opens (or creates on the first write) the file at path; the default is the shared file.
    explicit Settings(const std::filesystem::path& path);
    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    bool contains(const std::string& key) const;
    int64_t getInteger(const std::string& key) const;
    double getDouble(const std::string& key) const;
    bool getBool(const std::string& key) const;
    void setInteger(const std::string& key, int64_t value);
    void setDouble(const std::string& key, double value);
    void setBool(const std::string& key, bool value);
    // Writes the file now (temporary file and rename); false when it cannot.
    bool synchronize();

    const std::filesystem::path& path() const { return m_Path; }

private:
    std::filesystem::path m_Path;
    std::unique_ptr<juce::PropertiesFile> m_File;
};
