#pragma once

// The speaker-follow preview's list under a pending assistant plan: while the cuts are computed a progress
// bar, after a failure the message with a retry button, once they are ready the summary (cuts, camera
// shares, wide shots, interjections) and one row per shot (reason dot, start time, camera, reason and
// length) in a model-based view, and the plan's "Ausführen" and "Abbrechen". It keeps no state: it redraws
// from the preview and the session. Its three buttons call the actions it is given
// (`speakerFollowPreviewList` binds them).
//
// The shots are a RowModel; texts in SpeakerFollowListText.

#include "KorvelPodcast/Production/PreviewListParts.hpp"

#ifndef Q_MOC_RUN
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"
#endif

#include <QAbstractTableModel>
#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace KorvelPodcast {

class StudioStore;
class SpeakerFollowPreviewDisplay;

namespace SpeakerFollowListText {
// "0 Kameraschnitte", "1 Kameraschnitt", "14 Kameraschnitte".
std::string cuts(std::int64_t n);
// The share in whole percent, halves away from zero: 0.125 → "13 %".
std::string percent(double share);
// The name of the first video track with that number, else "Kamera <n>".
std::string camera(std::int64_t number, const PodcastCore::Session& session);
// The summary lines: cuts (and what they replace), camera shares, wide shots, interjections.
std::vector<std::string> summary(const PodcastCore::SpeakerFollowOutcome& outcome,
                                 const PodcastCore::Session& session);
// Sample frames as seconds with one decimal and a comma: "12,4 s".
std::string length(std::int64_t frames);
// "Sprecher · 12,4 s".
std::string detail(const PodcastCore::SpeakerFollowOutcome::Shot& shot);
QColor reasonColor(PodcastCore::SpeakerCutReason reason);
} // namespace SpeakerFollowListText

// One row per shot of the outcome: the reason's dot, the start time, the camera and the detail.
class SpeakerShotModel final : public PreviewListParts::RowModel {
    Q_OBJECT

  public:
    enum Column { dot, time, camera, detail, columns };
    SpeakerShotModel(StudioStore& store, SpeakerFollowPreviewDisplay& preview, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Resets on a new shot list, else repaints.
    void refresh();

  private:
    StudioStore& store_;
    SpeakerFollowPreviewDisplay& preview_;
    std::optional<std::vector<PodcastCore::SpeakerFollowOutcome::Shot>> shown_;
};

class SpeakerFollowPreviewList final : public QWidget {
    Q_OBJECT

  public:
    struct Actions {
        std::function<void()> retry;   // the preview's refresh
        std::function<void()> execute; // the assistant's "Ausführen"
        std::function<void()> cancel;  // the assistant's "Abbrechen"
    };

    SpeakerFollowPreviewList(StudioStore& store, SpeakerFollowPreviewDisplay& preview, Actions actions,
                             QWidget* parent = nullptr);
    // Rebuilds what shows from the preview and the session.
    void refresh();

    QPushButton* executeButton() const { return execute_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* retryButton() const { return status_.retry; }
    QTableView* shotView() const { return view_; }
    SpeakerShotModel* shotModel() const { return model_; }
    // The summary lines as shown (hidden ones empty).
    std::vector<QLabel*> summaryLabels() const { return summary_; }

    // Failure messages.
    static QColor errorColor();

  private:
    void activate(const QModelIndex& index);

    StudioStore& store_;
    SpeakerFollowPreviewDisplay& preview_;
    Actions actions_;
    PreviewListParts::StatusRows status_;
    std::vector<QLabel*> summary_;
    QTableView* view_;
    SpeakerShotModel* model_;
    QPushButton* execute_;
    QPushButton* cancel_;
};

} // namespace KorvelPodcast
