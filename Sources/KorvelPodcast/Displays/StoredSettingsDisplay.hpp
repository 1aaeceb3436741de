#pragma once

// A feature sheet whose feature comes later: idle, with the stored settings it loads at creation (none
// when the key holds nothing).

#include "Platform/Settings/SettingsStore.hpp"

#include <optional>
#include <string>

namespace KorvelPodcast {

class StoredSettingsDisplay {
  public:
    StoredSettingsDisplay() = default;
    StoredSettingsDisplay(const Platform::SettingsStore& settings, const char* key)
        : key_(key), stored_(settings.text(key)) {}

    const std::string& key() const { return key_; }
    const std::optional<std::string>& storedSettings() const { return stored_; }

  private:
    std::string key_;
    std::optional<std::string> stored_;
};

} // namespace KorvelPodcast
