#pragma once

// The track header's speaker menu: the track's extra output pair after fader and pan, besides the master.
// Main thread only.

#include "PodcastCore/Session/Session.hpp"

#include <QPointer>
#include <QToolButton>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

// One row of the menu, in order: a choice (with the pair it sets; none clears), the section header, or
// the stored pair the device lacks (a label).
struct HardwareOutputItem {
    enum class Kind { choice, section, missing };
    Kind kind = Kind::choice;
    std::string title;
    bool checked = false;
    std::optional<std::int64_t> pair;
    bool operator==(const HardwareOutputItem&) const = default;
};

std::vector<HardwareOutputItem> hardwareOutputItems(const PodcastCore::Track& track,
                                                    const std::vector<std::int64_t>& pairs,
                                                    const std::vector<std::string>& names);
std::string hardwareOutputToolTip(const PodcastCore::Track& track, const std::vector<std::string>& names);

// The "In" picker's choices for a track on a device with `available` inputs: start channel (0-based) and
// label ("1" for mono, "1–2" for stereo); the track's current input is always among them.
struct TrackInputChoice {
    std::int64_t start = 0;
    std::string label;
    bool operator==(const TrackInputChoice&) const = default;
};
std::vector<TrackInputChoice> trackInputChoices(const PodcastCore::Track& track, std::int64_t available);

class TrackHardwareOutputMenu final : public QToolButton {
    Q_OBJECT

  public:
    TrackHardwareOutputMenu(StudioStore& store, PodcastCore::Track track, std::vector<std::int64_t> pairs,
                            std::vector<std::string> names, QWidget* parent = nullptr);

    // The header hands over its new values after every change of the session or the devices.
    void setContents(PodcastCore::Track track, std::vector<std::int64_t> pairs,
                     std::vector<std::string> names);
    const PodcastCore::Track& track() const { return track_; }

    // The header shows the menu only when a pair is on offer or the track already has one.
    static bool shown(const PodcastCore::Track& track, const std::vector<std::int64_t>& pairs);

  private:
    void rebuild();

    QPointer<StudioStore> store_; // the store's
    PodcastCore::Track track_;
    std::vector<std::int64_t> pairs_;
    std::vector<std::string> names_;
};

} // namespace KorvelPodcast
