#pragma once

// The values that change at display rate while the transport runs (playhead, channel levels, peaks,
// recording length), kept apart from the store so that a tick redraws only the views observing this
// object. The store is its only writer. Main thread only.

#include "KorvelPodcast/Engine/ChannelLevel.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

struct PlaybackDisplay {
    std::map<std::string, ChannelLevel> channels;
    std::int64_t position = 0;
    float masterPeak = 0;
    std::vector<float> subgroupPeaks = {0, 0, 0, 0};
    double recordingSeconds = 0;

    bool operator==(const PlaybackDisplay&) const = default;
};

class TransportState final : public QObject {
    Q_OBJECT

  public:
    // `uptime`: seconds of the monotonic clock; the system's unless a test passes its own.
    explicit TransportState(std::function<double()> uptime = {});

    const PlaybackDisplay& display() const { return display_; }
    // Every assignment publishes, also of an equal value.
    void setDisplay(PlaybackDisplay display);
    void setPosition(std::int64_t position);

    // The levels to display: each new reading against the displayed one decayed by 20 dB per second
    // since the previous call; overload flags hold. Publishes nothing.
    std::map<std::string, ChannelLevel> smooth(const std::map<std::string, ChannelLevel>& levels);
    // Silences levels and peaks (overload flags stay) and publishes once.
    void clearMeters();

  signals:
    void displayChanged();

  private:
    std::function<double()> uptime_;
    PlaybackDisplay display_;
    std::optional<double> lastMeterTime_;
};

} // namespace KorvelPodcast
