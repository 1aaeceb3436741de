#pragma once

// The pause preview's list under a pending assistant plan: its status (searching, failed), the headline
// with the locked-group line, one row per pause found (tick or the skip symbol, time, length before and
// after or the reason it stays, before/after audition) in a model-based view, and the plan's "Ausführen"
// and "Abbrechen". It keeps no state: it redraws from the preview and the assistant, and every action is a
// store command.

#include "KorvelPodcast/Production/PreviewListParts.hpp"

#ifndef Q_MOC_RUN
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#endif

#include <QAbstractTableModel>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace KorvelPodcast {

class PausePreviewDisplay;
class StudioStore;
class StudioStore;

namespace PauseListText {
// "3 Pausen · spart 0:07,5 · 1 bleiben", or "Keine Pause über 1,5 s gefunden." without candidates.
std::string summary(const PodcastCore::PauseAnalysisResult& result, const std::set<std::int64_t>& excluded);
// The locked-group line, if any.
std::optional<std::string> lockedHint(const PodcastCore::PauseAnalysisResult& result);
// "2,5 s → 0,5 s", or "1,8 s · Keine leise Schnittkante" for a pause that stays.
std::string length(const PodcastCore::PauseCandidate& candidate);
// Whether "Ausführen" may be pressed.
bool canExecute(const PausePreviewDisplay& preview, bool alone);
} // namespace PauseListText

// One row per pause of the result: the tick (check state, none for a skipped pause), time, length and the
// two audition cells.
class PauseCandidateModel final : public PreviewListParts::RowModel {
    Q_OBJECT

  public:
    enum Column { tick, time, text, before, after, columns };
    explicit PauseCandidateModel(StudioStore& store, PausePreviewDisplay& preview, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Resets on a new candidate list, else repaints.
    void refresh();

  private:
    StudioStore& store_;
    PausePreviewDisplay& preview_;
    std::optional<std::vector<PodcastCore::PauseCandidate>> shown_;
};

class PausePreviewList final : public QWidget {
    Q_OBJECT

  public:
    PausePreviewList(StudioStore& store, PausePreviewDisplay& preview, bool alone, QWidget* parent = nullptr);
    void setAlone(bool alone);
    // Rebuilds what shows from the preview and the assistant.
    void refresh();

    QPushButton* executeButton() const { return execute_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* lockedLabel() const { return locked_; }
    QTableView* candidateView() const { return view_; }
    PauseCandidateModel* candidateModel() const { return model_; }

  private:
    void activate(const QModelIndex& index);

    StudioStore& store_;
    PausePreviewDisplay& preview_;
    bool alone_;
    PreviewListParts::StatusRows status_;
    QLabel* summary_;
    QLabel* locked_;
    QTableView* view_;
    PauseCandidateModel* model_;
    QPushButton* execute_;
    QPushButton* cancel_;
};

} // namespace KorvelPodcast
