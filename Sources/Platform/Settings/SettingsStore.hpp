#pragma once

// The user's settings: a key-value store of texts. Preference records are stored as their JSON text
// (UTF-8), plain values such as a folder path as the text itself. The app keeps them in one INI file
// through QSettings; tests may use the in-memory store. Main thread only, like the store that owns it.
//
// The app's file is $XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini, its path read from the environment each
// time, since QSettings fixes its own default at first use; every write goes through at once.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QSettings;

namespace Platform {

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;

    virtual std::optional<std::string> text(std::string_view key) const = 0;
    // Written through at once, so that a crash right after a change keeps it.
    virtual void setText(std::string_view key, std::string_view value) = 0;
    virtual void remove(std::string_view key) = 0;
};

class MemorySettingsStore final : public SettingsStore {
  public:
    std::optional<std::string> text(std::string_view key) const override;
    void setText(std::string_view key, std::string_view value) override;
    void remove(std::string_view key) override;

    std::map<std::string, std::string, std::less<>> values;
};

class IniSettingsStore final : public SettingsStore {
  public:
    // "$XDG_CONFIG_HOME/Korvel Brenhal/Brisolette Pro.ini" (XDG_CONFIG_HOME defaults to ~/.config), read
    // from the environment at each call: QSettings' own default path is fixed at its first use.
    static std::string defaultPath();

    explicit IniSettingsStore(const std::string& path);
    ~IniSettingsStore() override;
    IniSettingsStore(const IniSettingsStore&) = delete;
    IniSettingsStore& operator=(const IniSettingsStore&) = delete;

    std::string path() const;
    std::optional<std::string> text(std::string_view key) const override;
    void setText(std::string_view key, std::string_view value) override;
    void remove(std::string_view key) override;

  private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace Platform
