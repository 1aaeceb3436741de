/*
 * Builds the report card and the review sheet from the store's session, and turns clicks into
 * calls on StudioAutopilot. Control runs in a circle: a button changes the session, the store
 * signals sessionChanged, and the widgets are thrown away and built anew from what the session
 * then holds. The current row is the exception, because it lives in the AutopilotDisplay as a
 * marker id, and a change of it needs a refresh of its own. Since a rebuild can start from inside
 * a click, old widgets are hidden at once and deleted later.
 */
#include "KorvelPodcast/Export/ReviewSheet.hpp"

#include "KorvelPodcast/Export/ReviewRows.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"
#include "PodcastCore/Review/AutopilotStageKind.hpp"
#include "PodcastCore/Review/ReviewMarker.hpp"

#include <QCheckBox>
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <string>

namespace KorvelPodcast {

using PodcastCore::AutopilotStageKind;
using PodcastCore::ReviewDecision;

namespace {

QString number(double value, int decimals, const char* unit = "") {
    return NumberText::shown(value, decimals) + QString::fromUtf8(unit);
}

// Zero `points` keeps the font's own size. `mono` starts from the system's fixed font instead of
// the label's, so the size has to be set after that choice.
QLabel* label(const QString& text, QWidget* parent, int points = 0, bool secondary = false,
              bool mono = false) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    QFont font = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : l->font();
    if (points > 0)
        font.setPointSize(points);
    l->setFont(font);
    if (secondary)
        l->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 150);"));
    return l;
}

QString stageLabel(AutopilotStageKind stage) {
    return QString::fromUtf8(PodcastCore::title(stage).data(),
                             static_cast<qsizetype>(PodcastCore::title(stage).size()));
}

// Whatever is neither accepted nor rejected leaves the switch and reads as open.
QString decisionLabel(ReviewDecision decision) {
    switch (decision) {
    case ReviewDecision::accepted:
        return QStringLiteral("Angenommen");
    case ReviewDecision::rejected:
        return QStringLiteral("Verworfen");
    case ReviewDecision::pending:
        break;
    }
    return QStringLiteral("Offen");
}

// The row's text: its one message, or the first few of its markers' messages.
std::string message(const ReviewRows::Row& row) {
    // front() needs at least one message. ReviewRows::rows appends one for each marker it puts in
    // a row, so its rows meet this.
    std::string text = row.messages.front();
    // A row of six messages shows four and then the ellipsis; a row of four shows all of them
    // without it.
    const std::size_t shown = std::min<std::size_t>(row.messages.size(), 4);
    for (std::size_t i = 1; i < shown; ++i)
        text += " · " + row.messages[i];
    if (row.messages.size() > shown)
        text += " …";
    return text;
}

// Empties a layout together with its widgets. The widgets belong to a parent widget and not to the
// layout, so deleting the layout alone would leave them on screen; nested layouts are cleared
// first for the same reason.
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later: the button that asked for the change may still be in its click.
        if (QWidget* w = item->widget()) {
            // The deferred deletion only happens back in the event loop. Until then the old widget
            // would show among the new ones if it were not hidden.
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clear(inner);
        }
        // takeAt gives up ownership of the item. For a nested layout the item is the layout
        // itself, so it may go only after its own contents have been cleared.
        delete item;
    }
}

} // namespace

// ---- quality report ----

QualityReportView::QualityReportView(const PodcastCore::ProductionReport& report, std::int64_t reviewCount,
                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("qualityReport"));
    // A QWidget subclass paints a style sheet background only with this attribute. The selector by
    // object name keeps the background off the labels inside the card.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#qualityReport { background: rgba(255, 255, 255, 10); border-radius: 6px; }"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(13, 13, 13, 13);
    column_->setSpacing(8);
    // Comes last because setReport clears and fills column_, which has to exist by then.
    setReport(report, reviewCount);
}

// A stale report is announced as such even if it was verified, so staleness is tested first.
QString QualityReportView::headline(const PodcastCore::ProductionReport& report) {
    if (report.stale)
        return QStringLiteral("Report veraltet · erneut produzieren");
    return report.verified ? QStringLiteral("Lautheit geprüft") : QStringLiteral("Qualitätsprüfung offen");
}

std::int64_t QualityReportView::openMarkers(const StudioStore& store) {
    const auto& markers = store.session().reviewMarkers;
    return std::count_if(markers.begin(), markers.end(),
                         [](const auto& m) { return m.decision == ReviewDecision::pending; });
}

// Rebuilds the whole card, so it can be called any number of times. The row of measurements
// appears only when the report has values from after production.
void QualityReportView::setReport(const PodcastCore::ProductionReport& report, std::int64_t reviewCount) {
    clear(column_);
    QLabel* head = label(headline(report), this);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    head->setObjectName(QStringLiteral("qualityHeadline"));
    column_->addWidget(head);
    if (report.after) {
        auto* metrics = new QHBoxLayout;
        metrics->setSpacing(24);
        const std::pair<QString, QString> values[] = {
            {QStringLiteral("LUFS"), number(report.after->integratedLUFS, 2)},
            {QStringLiteral("TRUE PEAK"), number(report.after->truePeakDBTP, 2, " dBTP")},
            // Digital silence measures -200 dB: it reads as silence, not as a level.
            {QStringLiteral("RUHEPEGEL¹"),
             NumberText::level(report.after->noiseFloorDBFS, 1, -200) + QStringLiteral(" dBFS")},
        };
        for (const auto& [name, value] : values) {
            auto* metric = new QVBoxLayout;
            metric->setSpacing(3);
            metric->addWidget(label(name, this, 8, true));
            QLabel* v = label(value, this, 12, false, true);
            v->setObjectName(QStringLiteral("qualityValue"));
            metric->addWidget(v);
            metrics->addLayout(metric);
        }
        metrics->addStretch(1);
        column_->addLayout(metrics);
    }
    column_->addWidget(label(QStringLiteral("%1 Transkriptsegmente · %2 offene Review-Marker")
                                 .arg(report.wordCount)
                                 .arg(reviewCount),
                             this, 0, true));
    column_->addWidget(
        label(QStringLiteral("¹ Schätzung aus leisen 100-ms-Fenstern. Kein separater Rauschanalysator."),
              this, 9, true));
}

// Without a run the card starts from a default report, though the open markers are still counted.
// The view is the connection's context object, so the connection ends with the view, and the
// captured store is the sender and therefore alive whenever the lambda runs.
QualityReportView* QualityReportView::following(StudioStore& store, QWidget* parent) {
    const auto& run = store.session().autopilot;
    auto* view = new QualityReportView(run ? run->report : PodcastCore::ProductionReport{},
                                       openMarkers(store), parent);
    connect(&store, &StudioStore::sessionChanged, view, [view, &store] {
        if (const auto& r = store.session().autopilot)
            view->setReport(r->report, openMarkers(store));
    });
    return view;
}

// ---- review sheet ----

ReviewSheet::ReviewSheet(StudioStore& store, QWidget* parent)
    : QDialog(parent), store_(store), alive_(&store) {
    setWindowTitle(QStringLiteral("Review"));
    setFixedSize(810, 620);
    setObjectName(QStringLiteral("reviewSheet"));
    setStyleSheet(QStringLiteral("#reviewSheet { background: rgb(17, 17, 17); color: white; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(16);
    auto* header = new QHBoxLayout;
    QLabel* title = label(QStringLiteral("Review"), this, 22);
    QFont semibold = title->font();
    semibold.setWeight(QFont::DemiBold);
    title->setFont(semibold);
    header->addWidget(title);
    header->addStretch(1);
    // Walks the rows in time order, each auditioned as it comes.
    auto* nextButton = new QPushButton(QStringLiteral("Nächster"), this);
    nextButton->setObjectName(QStringLiteral("reviewNext"));
    // Push buttons in a QDialog are auto-default otherwise, and the Return key could then trigger
    // this one.
    nextButton->setAutoDefault(false);
    connect(nextButton, &QPushButton::clicked, this, &ReviewSheet::nextRow);
    header->addWidget(nextButton);
    auto* closeButton = new QPushButton(QStringLiteral("Schließen"), this);
    connect(closeButton, &QPushButton::clicked, this, &ReviewSheet::closeSheet);
    header->addWidget(closeButton);
    outer->addLayout(header);
    content_ = new QVBoxLayout;
    content_->setSpacing(16);
    outer->addLayout(content_, 1);
    // Accepting and rejecting rely on this connection: their buttons change the session and leave
    // the rebuilding to the signal.
    connect(&store, &StudioStore::sessionChanged, this, &ReviewSheet::refresh);
    refresh();
}

void ReviewSheet::closeSheet() {
    // store_ is a plain reference and must not be used once the store is gone; the QPointer turns
    // null at that moment.
    if (!alive_)
        return;
    AutopilotDisplay& display = autopilotDisplay(store_);
    // Only the display's flag is changed here; the dialog does not close itself.
    display.setShowReview(false);
}

// Takes an id and looks the marker up again, because a button or row list may name a marker that
// the session has since dropped. In that case neither the focus nor the playback changes.
void ReviewSheet::listenTo(const Base::UUID& markerID) {
    const auto& markers = store_.session().reviewMarkers;
    const auto it =
        std::find_if(markers.begin(), markers.end(), [&](const auto& m) { return m.id == markerID; });
    if (it == markers.end())
        return;
    AutopilotDisplay& display = autopilotDisplay(store_);
    // The focus is not part of the session, so the highlight has to be refreshed by hand.
    // Listening again to the current marker skips the rebuild and only plays it.
    if (display.reviewFocus() != markerID) {
        display.setReviewFocus(markerID);
        refresh();
    }
    StudioAutopilot::previewReview(store_, *it);
}

// The rows are computed afresh and searched for the focused marker's id, so the walk goes on
// correctly after markers were regrouped or decided. Without a focus it starts at the first row,
// and without rows it does nothing.
void ReviewSheet::nextRow() {
    const auto all = ReviewRows::rows(store_.session());
    if (const auto at = ReviewRows::next(all, autopilotDisplay(store_).reviewFocus()))
        listenTo(all[*at].markers.front());
}

// Builds everything below the header anew. The card and the stage switches need a run; the marker
// list is shown without one too.
void ReviewSheet::refresh() {
    clear(content_);
    const auto& session = store_.session();
    if (session.autopilot) {
        const auto& run = *session.autopilot;
        content_->addWidget(new QualityReportView(run.report, QualityReportView::openMarkers(store_), this));
        auto* switches = new QHBoxLayout;
        for (AutopilotStageKind stage : {AutopilotStageKind::sync, AutopilotStageKind::transcription,
                                         AutopilotStageKind::leveling, AutopilotStageKind::normalization}) {
            auto* sw = new QCheckBox(stageLabel(stage), this);
            // Set before the signal is connected. The other way round, building the sheet would
            // itself toggle the stage.
            sw->setChecked(run.enabled.count(stage) > 0);
            // A stage can be switched only once the run has completed it.
            sw->setEnabled(run.completed.count(stage) > 0);
            connect(sw, &QCheckBox::toggled, this, [this, stage](bool on) {
                StudioAutopilot::toggleAutopilotStage(store_, stage, on);
                // A refused switch goes back to the run's state.
                QMetaObject::invokeMethod(this, &ReviewSheet::refresh, Qt::QueuedConnection);
            });
            switches->addWidget(sw);
        }
        switches->addStretch(1);
        content_->addLayout(switches);
        content_->addWidget(
            label(QStringLiteral("Änderungen an Sync oder Sprecherpegel schalten die bisherigen "
                                 "Master-Kurven ab. Danach neu produzieren, um die Lautheit zu "
                                 "verifizieren."),
                  this, 0, true));
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(12);
    // Read once for the whole list, so one and the same marker decides the highlight in all rows.
    const std::optional<Base::UUID> focus = autopilotDisplay(store_).reviewFocus();
    // The scrolling happens later, and another refresh may have deleted the row by then; a
    // QPointer notices that.
    QPointer<QWidget> focused;
    for (const auto& shown : ReviewRows::rows(session)) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("reviewMarker"));
        row->setAttribute(Qt::WA_StyledBackground);
        // Any marker of the row counts, not just its first, so a focus set on a marker in the
        // middle of a merged row still finds it.
        const bool current = focus && shown.holds(*focus);
        row->setStyleSheet(current
                               ? QStringLiteral("#reviewMarker { background: rgba(255, 255, 255, 26); "
                                                "border: 1px solid rgb(120, 170, 255); border-radius: 5px; }")
                               : QStringLiteral("#reviewMarker { background: rgba(255, 255, 255, 10); "
                                                "border-radius: 5px; }"));
        if (current)
            focused = row;
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        auto* top = new QHBoxLayout;
        top->addWidget(label(stageLabel(shown.stage), row, 0, true));
        QLabel* where = label(QString::fromStdString(ReviewRows::place(shown, session)), row);
        where->setObjectName(QStringLiteral("reviewPlace"));
        top->addWidget(where, 1);
        if (shown.markers.size() > 1) {
            QLabel* count = label(QStringLiteral("%1 Marker").arg(shown.markers.size()), row, 0, true);
            count->setObjectName(QStringLiteral("reviewCount"));
            top->addWidget(count);
        }
        // With two of five markers pending this reads "2 offen". With all five pending the second
        // condition fails and the plain decision text is used.
        QLabel* decision =
            label(shown.decision == ReviewDecision::pending && shown.open < shown.markers.size()
                      ? QStringLiteral("%1 offen").arg(shown.open)
                      : decisionLabel(shown.decision),
                  row);
        decision->setObjectName(QStringLiteral("reviewDecision"));
        top->addWidget(decision);
        column->addLayout(top);
        column->addWidget(label(QString::fromStdString(message(shown)), row, 12));
        auto* buttons = new QHBoxLayout;
        // The ids are copied because the row list is gone after the loop, while the buttons'
        // lambdas live on. Listening plays the first marker only; accepting and rejecting pass on
        // all markers of the row together.
        const Base::UUID first = shown.markers.front();
        const std::vector<Base::UUID> ids = shown.markers;
        auto* listen = new QPushButton(QStringLiteral("Vorhören"), row);
        connect(listen, &QPushButton::clicked, this, [this, first] { listenTo(first); });
        auto* accept = new QPushButton(QStringLiteral("Annehmen"), row);
        connect(accept, &QPushButton::clicked, this,
                [this, ids] { StudioAutopilot::review(store_, ids, ReviewDecision::accepted); });
        auto* reject = new QPushButton(QStringLiteral("Verwerfen"), row);
        connect(reject, &QPushButton::clicked, this,
                [this, ids] { StudioAutopilot::review(store_, ids, ReviewDecision::rejected); });
        for (QPushButton* b : {listen, accept, reject}) {
            b->setAutoDefault(false);
            buttons->addWidget(b);
        }
        buttons->addStretch(1);
        column->addLayout(buttons);
        rows->addWidget(row);
    }
    // Row positions are not known before the layout has run, so the scrolling is queued. `scroll`
    // is the context object, and the call is dropped if it is deleted first.
    if (focused)
        // Once the list is laid out.
        QMetaObject::invokeMethod(
            scroll,
            [scroll, focused] {
                if (focused)
                    scroll->ensureWidgetVisible(focused, 0, 24);
            },
            Qt::QueuedConnection);
    if (session.reviewMarkers.empty())
        rows->addWidget(label(QStringLiteral("Keine Review-Marker vorhanden."), list, 0, true));
    rows->addStretch(1);
    // The scroll area takes ownership of the list, whose layout has to be set by this point.
    scroll->setWidget(list);
    content_->addWidget(scroll, 1);
}

} // namespace KorvelPodcast
