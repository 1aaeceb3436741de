#pragma once

// The filler preview's list under a pending assistant plan: its status (measuring, failed), the removal
// values, the summary with the word protection and locked-group lines, one row per candidate (tick, time,
// track and length, before/after audition) in a model-based view, and the plan's "Ausführen" and
// "Abbrechen". It keeps no state: it redraws from the preview, the session and the assistant, and every
// action is a store command.
//
// The candidates are a RowModel in a QTableView, so thousands of rows cost nothing until shown (texts in
// FillerListText). The status rows, rowView, planButtons, auditionCell and the RowModel base come from
// Production/PreviewListParts, below, so the speaker-follow list shares them.

#include "KorvelPodcast/Production/PreviewListParts.hpp"

#ifndef Q_MOC_RUN
#include "PodcastCore/Cleanup/FillerPlan.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class QWidget;

namespace KorvelPodcast {

class FillerPreviewDisplay;
class StudioStore;
class StudioStore;

namespace FillerListText {
// "3 Füllwörter · 0:01,2 · spart 0:01,1", or "Keine Füllwörter gefunden." without candidates.
std::string summary(const PodcastCore::FillerPlan& plan, const std::set<std::int64_t>& excluded);
// The word protection line and whether it is a warning (orange).
std::pair<std::string, bool> protection(const PodcastCore::FillerMeasurement::Words& words);
// The locked-group hint while closing gaps, if any.
std::optional<std::string> lockedHint(const PodcastCore::FillerPlan& plan);
// The list's rows: the sure candidates, then the unsure ones, each in plan order.
std::vector<std::size_t> rows(const PodcastCore::FillerPlan& plan);
// "Host · 0,4 s" and the in-place note; "Unsicher: Host · 0,4 s · <reason>" for an unsure candidate.
std::string candidate(const PodcastCore::FillerPlan& plan, const PodcastCore::FillerCandidate& c,
                      const PodcastCore::Session& session);
// A locked track's line.
std::string lockedLine(const PodcastCore::FillerMeasurement::Locked& locked,
                       const PodcastCore::Session& session);
// Whether "Ausführen" may be pressed.
bool canExecute(const FillerPreviewDisplay& preview, bool alone);
} // namespace FillerListText

// One row per candidate of the plan: the tick (check state), time, text and the two audition cells.
class FillerCandidateModel final : public PreviewListParts::RowModel {
    Q_OBJECT

  public:
    enum Column { tick, time, text, before, after, columns };
    FillerCandidateModel(StudioStore& store, FillerPreviewDisplay& preview, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Resets on a new candidate list, else repaints.
    void refresh();
    // The candidate shown in a row.
    const PodcastCore::FillerCandidate& candidateAt(int row) const;

  private:
    StudioStore& store_;
    FillerPreviewDisplay& preview_;
    std::optional<std::vector<PodcastCore::FillerCandidate>> shown_;
};

class FillerPreviewList final : public QWidget {
    Q_OBJECT

  public:
    FillerPreviewList(StudioStore& store, FillerPreviewDisplay& preview, bool alone,
                      QWidget* parent = nullptr);
    void setAlone(bool alone);
    // Rebuilds what shows from the preview, the session and the assistant.
    void refresh();

    QPushButton* executeButton() const { return execute_; }
    QTableView* candidateView() const { return view_; }
    FillerCandidateModel* candidateModel() const { return model_; }

  private:
    void activate(const QModelIndex& index);
    void values(const std::function<void(PodcastCore::FillerSettings&)>& change);

    StudioStore& store_;
    FillerPreviewDisplay& preview_;
    bool alone_;
    bool updating_ = false;
    PreviewListParts::StatusRows status_;
    QWidget* settings_;
    QButtonGroup* sensitivity_;
    QCheckBox* closeGaps_;
    QWidget* crossfadeRow_;
    QSpinBox* crossfade_;
    QWidget* fadeRow_;
    QSpinBox* fade_;
    QLabel* summary_;
    QLabel* protection_;
    QLabel* hint_;
    QTableView* view_;
    FillerCandidateModel* model_;
    QLabel* locked_;
    QPushButton* execute_;
    QPushButton* cancel_;
};

} // namespace KorvelPodcast
