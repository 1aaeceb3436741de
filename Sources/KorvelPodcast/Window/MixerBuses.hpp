#pragma once

// The mixer row under the timeline: one strip per subgroup (name, peak, level, pan, mute and solo) and the
// master strip (peak, level, mute). Plain sliders and buttons stand in for the console's fader, knob and
// meter controls and make the same store calls. The strips follow a snapshot of the subgroups, the master
// and canEdit; only the peak readings follow the transport. Main thread only.

#include "PodcastCore/Session/Session.hpp"

#include <QPointer>
#include <QWidget>

#include <vector>

class QDial;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace KorvelPodcast {

class StudioStore;

struct MixerBusesDisplay {
    std::vector<PodcastCore::Subgroup> subgroups;
    double masterDB = 0;
    bool masterMuted = false;
    bool canEdit = false;

    static MixerBusesDisplay of(const StudioStore& store);
    bool operator==(const MixerBusesDisplay&) const = default;
};

// A linear peak as the reading shows it: non-finite is full scale with the overload flag, never NaN.
struct PeakReading {
    float level = 0;
    bool overload = false;
    static PeakReading of(float linear);
    QString text() const;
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
        QLabel* peak = nullptr;
        QSlider* level = nullptr;
        QDial* pan = nullptr;
        QLabel* panText = nullptr;
        QToolButton* mute = nullptr;
        QToolButton* solo = nullptr;
    };

    void refresh();
    void apply();
    void rebuild();
    void followMeters();
    Strip makeStrip(const PodcastCore::Subgroup& group);

    QPointer<StudioStore> store_;
    MixerBusesDisplay display_;
    int applies_ = 0;
    std::vector<Strip> strips_;
    std::vector<QWidget*> dividers_;
    QWidget* master_ = nullptr;
    QSlider* masterLevel_ = nullptr;
    QToolButton* masterMute_ = nullptr;
    QLabel* masterPeak_ = nullptr;
};

} // namespace KorvelPodcast
