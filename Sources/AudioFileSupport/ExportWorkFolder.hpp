#pragma once

// The audio export's hidden work folder beside its destination (".korvel-export-<UUID>"), held by its run
// through an exclusive flock on the folder for as long as the run lives, and the sweep of the folders whose
// run is gone (killed or crashed): a folder that no process holds locked is removed, one that a run of this
// or another studio holds stays. Thread-safe; the sweep is best effort.

#include <string>

namespace AudioFileSupport::ExportWorkFolder {

inline constexpr const char* prefix = ".korvel-export-";

// A new work folder in `folder`, locked before it carries its name, so a sweep never sees it unheld.
// Removed with everything in it when the holder goes. Throws the errno refusal when it cannot be made.
class Held {
  public:
    explicit Held(const std::string& folder);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int descriptor_ = -1;
};

// Removes every work folder in `folder` that no running export holds.
void removeLeftovers(const std::string& folder);

} // namespace AudioFileSupport::ExportWorkFolder
