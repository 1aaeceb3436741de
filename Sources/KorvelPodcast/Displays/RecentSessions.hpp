#pragma once

// The sessions the user worked with most recently, newest first, at most 20, kept in the settings as a
// JSON array under one key (the record is PodcastCore::RecentSessionList). Sessions inside the system
// temporary folder are not remembered. A plain class; main thread only.
//
// The record lives in PodcastCore so that the fuzz target reads it without the app module.

#include "Base/Date.hpp"
#include "Base/UUID.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Storage/RecentSessionList.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class RecentSessions {
  public:
    static constexpr std::size_t limit = PodcastCore::RecentSessionList::limit;

    using Entry = PodcastCore::RecentSession;

    // Loads the stored list cut to its first 20; missing or unreadable data gives an empty list and stays
    // stored until the next change.
    RecentSessions(Platform::SettingsStore& defaults, std::string key, bool ignoresTemporaryFolder);

    // Adds or refreshes the document's entry at the front (keeping its id) and saves.
    void note(const std::string& url, const std::string& title, Base::Date at);
    // Changes the title of the document's entry and saves, when there is one and its title differs.
    void retitle(const std::string& url, const std::string& title);
    std::optional<Entry> entry(const Base::UUID& id) const;
    const std::vector<Entry>& entries() const { return entries_; }

    // Whether the path lies in the system temporary folder ($TMPDIR, else /tmp), by whole path
    // components, before and after resolving links.
    static bool isTemporary(const std::string& path);

  private:
    void save();

    Platform::SettingsStore& defaults_;
    std::string key_;
    bool ignoresTemporaryFolder_;
    std::vector<Entry> entries_;
};

} // namespace KorvelPodcast
