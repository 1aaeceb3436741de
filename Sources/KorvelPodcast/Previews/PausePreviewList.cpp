/*
 * Shows the pauses found for a pending plan as a headline and a table, and turns clicks into store
 * commands. The widget and its model read the same preview object and hold no result of their own,
 * apart from the model's copy of the rows it last presented. Commands go to the store, not back
 * into the widgets: whenever the preview or the assistant emits changed, refresh() redraws the
 * texts, the rows and the execute button from the current state. The wording and the rule for the
 * execute button are free functions that need no widget.
 */
#include "KorvelPodcast/Previews/PausePreviewList.hpp"

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/PausePreviewDisplay.hpp"
#include "KorvelPodcast/Previews/PausePreview.hpp"
#include "KorvelPodcast/Previews/PreviewTexts.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace KorvelPodcast {

namespace {

using PodcastCore::PauseAnalysisResult;
using PodcastCore::PauseCandidate;

using PreviewParts::frameTime;
using PreviewParts::tenths;

using PreviewListParts::pixels;
using PreviewListParts::q;

} // namespace

namespace PauseListText {

// The count and the saved time both leave out the excluded ids, so the headline follows the ticks.
// A result without candidates names the minimum length that was searched for, taken from the
// result's own settings.
std::string summary(const PauseAnalysisResult& result, const std::set<std::int64_t>& excluded) {
    if (result.candidates.empty())
        return "Keine Pause über " + PauseText::seconds(result.settings.minimumSeconds) + " gefunden.";
    const auto n = static_cast<std::int64_t>(result.cuts(excluded).size());
    std::string line = std::to_string(n) + (n == 1 ? " Pause" : " Pausen") + " · spart " +
                       frameTime(result.savedFrames(excluded));
    // The skipped ones keep their length; the ones taken out are not counted.
    const auto stays = static_cast<std::int64_t>(result.candidates.size()) -
                       static_cast<std::int64_t>(result.cuts({}).size());
    // With five candidates of which four have a cut, and one of those four excluded, the line
    // counts 3 pauses and 5 - 4 = 1 that stays. The excluded one appears in neither number.
    if (stays >= 1)
        line += " · " + std::to_string(stays) + " bleiben";
    return line;
}

std::optional<std::string> lockedHint(const PauseAnalysisResult& result) {
    if (!result.lockedGroup)
        return std::nullopt;
    return "Schnittgruppe „" + *result.lockedGroup + "“ ist gesperrt. Pausen kürzen verschiebt alle Spuren.";
}

// Lengths are in frames at 48 kHz: a pause of 120000 frames with a cut of 96000 leaves 24000,
// shown as "2,5 s → 0,5 s". A reason takes precedence over the arrow form, because such a pause
// keeps its length.
std::string length(const PauseCandidate& candidate) {
    const std::int64_t pause = candidate.pause.upper - candidate.pause.lower;
    if (auto reason = candidate.reason())
        return tenths(pause) + " · " + *reason;
    const std::int64_t cut = candidate.cut ? candidate.cut->upper - candidate.cut->lower : 0;
    return tenths(pause) + " → " + tenths(pause - cut);
}

// Looks at the preview only; whether the assistant is running is not considered here. A running
// analysis blocks the button in any plan.
bool canExecute(const PausePreviewDisplay& preview, bool alone) {
    if (preview.progress)
        return false;
    // A plan made of this step alone would do nothing without a cut. With other steps beside it
    // the plan still has work, so an empty cut list does not block it.
    if (alone && preview.cutCount() == 0)
        return false;
    // Shortening moves all tracks, so one locked group rules out the whole plan, even when other
    // steps could run.
    if (preview.result && preview.result->lockedGroup)
        return false;
    return true;
}

} // namespace PauseListText

// ---- the candidate model ----

PauseCandidateModel::PauseCandidateModel(StudioStore& store, PausePreviewDisplay& preview, QObject* parent)
    : RowModel(columns, parent), store_(store), preview_(preview) {}

// The table is flat, so a valid parent has no children. The count comes from the live result, not
// from shown_, and the other methods use it as their bound.
int PauseCandidateModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !preview_.result)
        return 0;
    return static_cast<int>(preview_.result->candidates.size());
}

QVariant PauseCandidateModel::data(const QModelIndex& index, int role) const {
    // The result can shrink or vanish before the view has been told, so the row is checked against
    // the live candidates before it is used as an index.
    if (!index.isValid() || !preview_.result || index.row() >= rowCount())
        return {};
    const PauseCandidate& c = preview_.result->candidates[static_cast<std::size_t>(index.row())];
    const bool cut = c.cut.has_value();
    // Ticks are not stored per row: a pause is ticked when it has a cut and its id is not in the
    // excluded set.
    const bool ticked = cut && !preview_.excluded.contains(c.id);
    const bool preparing = preview_.preparing == c.id;
    switch (index.column()) {
    case tick:
        // Only a pause with a cut returns a check state, so the view draws no box for a skipped
        // one; that row gets the skip symbol as text instead.
        if (role == Qt::CheckStateRole && cut)
            return ticked ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DisplayRole && !cut)
            return QStringLiteral("⊖");
        break;
    case time:
        if (role == Qt::DisplayRole)
            return q(frameTime(c.pause.lower));
        if (role == Qt::ToolTipRole)
            return QStringLiteral("In der Timeline zeigen");
        break;
    case text:
        if (role == Qt::DisplayRole)
            return q(PauseListText::length(c));
        // Grey covers both kinds of pause that keep their length: the skipped ones and those taken
        // out by the user.
        if (role == Qt::ForegroundRole && !ticked)
            return QColor(Qt::gray);
        break;
    case before:
    case after:
        // Without a cut, before and after would sound the same, so both cells stay empty.
        if (!cut)
            break;
        return PreviewListParts::auditionCell(index.column() == after, preparing, role);
    default:
        break;
    }
    return {};
}

Qt::ItemFlags PauseCandidateModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.column() == tick && preview_.result && index.row() < rowCount() &&
        preview_.result->candidates[static_cast<std::size_t>(index.row())].cut)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// The incoming value is ignored, since togglePause flips the exclusion by candidate id. No
// dataChanged is emitted here either; the repaint comes through refresh() once the preview reports
// its change.
bool PauseCandidateModel::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole || index.column() != tick || !preview_.result || index.row() >= rowCount())
        return false;
    togglePause(store_, preview_.result->candidates[static_cast<std::size_t>(index.row())].id);
    return true;
}

// No result (nullopt) is kept apart from a result with an empty list. Toggling an exclusion leaves
// the candidates equal, so the rows are only repainted and the view is not reset.
void PauseCandidateModel::refresh() {
    std::optional<std::vector<PauseCandidate>> now;
    if (preview_.result)
        now = preview_.result->candidates;
    refreshRows(shown_, std::move(now));
}

// ---- the list ----

PausePreviewList::PausePreviewList(StudioStore& store, PausePreviewDisplay& preview, bool alone,
                                   QWidget* parent)
    : QWidget(parent), store_(store), preview_(preview), alone_(alone) {
    setObjectName(QStringLiteral("pausePreviewList"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->setContentsMargins(0, 0, 0, 0);

    status_ =
        PreviewListParts::StatusRows(this, QStringLiteral("Pausen werden auf allen Mikrofonspuren gesucht …"),
                                     pixels(9), true, QStringLiteral("Erneut suchen"));
    connect(status_.retry, &QPushButton::clicked, this, [this] { refreshPausePreview(store_); });
    summary_ = new QLabel(this);
    summary_->setFont(pixels(11, true));
    locked_ = new QLabel(this);
    locked_->setFont(pixels(9));
    locked_->setWordWrap(true);
    locked_->setStyleSheet(QStringLiteral("color: rgb(255, 149, 0);"));
    status_.addTo(column);
    column->addWidget(summary_);
    column->addWidget(locked_);

    model_ = new PauseCandidateModel(store, preview_, this);
    view_ = PreviewListParts::rowView(this, model_, PauseCandidateModel::text);
    connect(view_, &QTableView::clicked, this, [this](const QModelIndex& index) { activate(index); });
    column->addWidget(view_);

    std::tie(execute_, cancel_) = PreviewListParts::planButtons(this, column);
    connect(execute_, &QPushButton::clicked, this, [this] { executeAssistant(store_); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelAssistant(store_); });

    // Both sources lead to the same full redraw, so the order in which their signals arrive does
    // not matter. The direct call afterwards fills the widgets for the state that already exists.
    connect(&preview_, &PausePreviewDisplay::changed, this, &PausePreviewList::refresh);
    connect(&assistant(store_), &AssistantDisplay::changed, this, &PausePreviewList::refresh);
    refresh();
}

void PausePreviewList::setAlone(bool alone) {
    alone_ = alone;
    refresh();
}

// Handles the time and audition columns only. Clicks on the tick box reach the model through
// setData().
void PausePreviewList::activate(const QModelIndex& index) {
    if (!preview_.result || index.row() >= model_->rowCount())
        return;
    // Taken as a copy, because the store commands below may change the preview and with it the
    // list a reference would point into.
    const PauseCandidate c = preview_.result->candidates[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case PauseCandidateModel::time:
        store_.seek(c.pause.lower, false);
        store_.focusTimeline(c.pause.lower);
        break;
    case PauseCandidateModel::before:
    case PauseCandidateModel::after:
        // A pause without a cut has nothing to compare, and a further click on the pause being
        // rendered is ignored until that render ends.
        if (c.cut && preview_.preparing != c.id)
            auditionPause(store_, c, index.column() == PauseCandidateModel::after);
        break;
    default:
        break;
    }
}

// Searching and failure take precedence over a result that is still held: the headline and the
// table show only when neither applies.
void PausePreviewList::refresh() {
    const bool searching = preview_.progress.has_value();
    const bool failed = status_.show(preview_.progress, preview_.error);

    const bool result = !searching && !failed && preview_.result;
    summary_->setVisible(result);
    // Hidden first and shown again only with a hint, so a line from an earlier result cannot
    // linger.
    locked_->setVisible(false);
    view_->setVisible(result && !preview_.result->candidates.empty());
    if (result) {
        summary_->setText(q(PauseListText::summary(*preview_.result, preview_.excluded)));
        if (auto hint = PauseListText::lockedHint(*preview_.result)) {
            locked_->setText(q(*hint));
            locked_->setVisible(true);
        }
    }
    // Runs even while the table is hidden, so the model also drops its rows when the result is
    // gone.
    model_->refresh();
    execute_->setEnabled(PauseListText::canExecute(preview_, alone_));
}

} // namespace KorvelPodcast
