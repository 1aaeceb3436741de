#pragma once

// "Video folgt Audio": the producer assigns each microphone to its camera, picks the wide shot ("Totale"),
// sets thresholds and times and starts the generation of camera cuts. It edits values of its own only,
// loaded from the session's stored settings each time it opens; "Schnittliste erzeugen" hands them to the
// store. A window-modal dialog over the store's SpeakerFollowDisplay, held open while a generation runs;
// the presentation opens it while the display is presented.
//
// Numbers are written with a point whatever the locale (SpeakerFollowText); the editor reset hides it at the
// "speakerFollow" place. attachMediaSync/attachSpeakerFollow attach the displays, and each awaits its worker at the
// store's end (Audio Sync first of all).

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "PodcastCore/Sync/SpeakerFollow.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"
#endif

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;

namespace SpeakerFollowText {
// N decimals in the studio's German form ("1,5", "−2,0").
std::string fixed(double value, int precision);
// The value cut toward zero, as an integer without grouping ("−38" for -38.7).
std::string truncated(double value);
// The whole percentage of a fraction, cut toward zero, followed by " %".
std::string percent(double fraction);
} // namespace SpeakerFollowText

// Escape and the window's close: "Schließen", refused while a generation runs.
class SpeakerFollowSheet final : public DisplaySheet {
    Q_OBJECT

  public:
    SpeakerFollowSheet(StudioStore& view, QWidget* parent);

    // The tracks offered as cameras: visible, holding at least one clip that is not a still.
    static std::vector<PodcastCore::VideoTrack> cameras(const PodcastCore::Session& session);
    // What "Schnittliste erzeugen" hands to the store.
    PodcastCore::SpeakerFollowSettings settings() const;

    void refresh();

  private:
    void load();
    void rebuild();
    void scheduleRebuild();

    StudioStore& view_;
    QVBoxLayout* group_ = nullptr;
    QWidget* groupBox_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* generate_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool rebuildPending_ = false;
    struct OverlapRow {
        Base::UUID microphone;
        QPointer<QSlider> slider;
        QPointer<QLabel> label;
        QString prefix;
    };
    std::vector<OverlapRow> overlapRows_;

    std::map<Base::UUID, std::int64_t> mapping_;
    std::int64_t total_ = 0;
    double threshold_ = -38;
    double dominance_ = 6;
    double hold_ = 1.5;
    PodcastCore::SpeakerOverlapSettings overlap_;
    double attack_ = 0.25;
    bool silenceWide_ = false;
    double silence_ = 3.0;
    bool interjections_ = false;
    double interjection_ = 1.0;
};

SheetPresenter<SpeakerFollowSheet>* presentSpeakerFollow(StudioStore& view, QWidget* parent);

} // namespace KorvelPodcast
