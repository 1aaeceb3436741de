#pragma once

// The mixer row under the timeline: one strip per subgroup (name, peak, level, pan, mute and solo) and the
// master strip (peak, level, mute), with the console's channel level meters, channel faders and pan knobs.
// The strips follow a snapshot of the subgroups, the master and canEdit; only the meters follow the
// transport. Main thread only.

#include "PodcastCore/Session/Session.hpp"

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace KorvelPodcast {

class ChannelFader;
class ChannelLevelMeter;
class ConsolePanReadout;
class PanKnob;
class StudioStore;

struct MixerBusesDisplay {
    std::vector<PodcastCore::Subgroup> subgroups;
    double masterDB = 0;
    bool masterMuted = false;
    bool canEdit = false;

    static MixerBusesDisplay of(const StudioStore& store);
    bool operator==(const MixerBusesDisplay&) const = default;
};

class MixerBuses final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int faderHeight = 128;

    explicit MixerBuses(StudioStore& store, QWidget* parent = nullptr);

    const MixerBusesDisplay& display() const { return display_; }
    int applyCount() const { return applies_; }
    int stripCount() const { return static_cast<int>(strips_.size()); }

  private:
    struct Strip {
        std::int64_t number = 0;
        QWidget* box = nullptr;
        QLineEdit* name = nullptr;
        ChannelLevelMeter* peak = nullptr;
        ChannelFader* level = nullptr;
        PanKnob* pan = nullptr;
        ConsolePanReadout* panText = nullptr;
        QToolButton* mute = nullptr;
        QToolButton* solo = nullptr;
    };

    void refresh();
    void apply();
    void rebuild();
    Strip makeStrip(const PodcastCore::Subgroup& group);
    const PodcastCore::Subgroup* shownGroup(std::int64_t number) const;

    QPointer<StudioStore> store_;
    MixerBusesDisplay display_;
    int applies_ = 0;
    std::vector<Strip> strips_;
    std::vector<QWidget*> dividers_;
    QWidget* master_ = nullptr;
    ChannelFader* masterLevel_ = nullptr;
    QToolButton* masterMute_ = nullptr;
    ChannelLevelMeter* masterPeak_ = nullptr;
};

} // namespace KorvelPodcast
