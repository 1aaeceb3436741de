#pragma once

// The audio export's hidden work folder beside its destination (".korvel-export-<UUID>"), held by its run
// through an exclusive flock on the folder for as long as the run lives (PodcastCore::WorkFiles), and the
// sweep of the folders whose run is gone (killed or crashed): a folder that no process holds locked is
// removed, one that a run of this or another studio holds stays. Thread-safe; the sweep is best effort.

#include "PodcastCore/Storage/WorkFiles.hpp"

#include <string>

namespace AudioFileSupport::ExportWorkFolder {

inline constexpr const char* prefix = ".korvel-export-";

// A new work folder in `folder`, locked before it carries its name, so a sweep never sees it unheld.
// Removed with everything in it when the holder goes. Throws the errno refusal when it cannot be made.
class Held {
  public:
    explicit Held(const std::string& folder);
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    const std::string& path() const { return held_.path(); }

  private:
    PodcastCore::WorkFiles::Held held_;
};

// Removes every work entry of the studio's table in `folder` that no running job holds.
void removeLeftovers(const std::string& folder);

} // namespace AudioFileSupport::ExportWorkFolder
