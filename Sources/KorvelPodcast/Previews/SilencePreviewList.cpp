/*
 * Builds the panel for the silence step and fills it from the preview's state. Clicks go to the
 * free functions on the store, and the change signals of the preview and the assistant lead back
 * to refresh, which reads everything again. The fixed widgets are created once in the constructor,
 * while the track rows are rebuilt on each refresh. SilenceListText keeps the wording, the
 * rounding and the execute rule apart from the widgets, so they work without a panel.
 */
#include "KorvelPodcast/Previews/SilencePreviewList.hpp"

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/SilencePreviewDisplay.hpp"
#include "KorvelPodcast/Previews/PreviewTexts.hpp"
#include "KorvelPodcast/Previews/SilencePreview.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace KorvelPodcast {

namespace {

using PodcastCore::SilencePlan;
using PodcastCore::SilenceSettings;
namespace Text = PodcastCore::SilenceText;

using PreviewParts::frameTime;

using PreviewListParts::pixels;
using PreviewListParts::q;

// One adjustable value. The member pointer lets the same code read and write any of the settings,
// and text formats the number in the unit of that row.
struct ValueRow {
    const char* title;
    double SilenceSettings::*field;
    PodcastCore::ClosedRange range;
    double step;
    std::string (*text)(double);
};

// The index into this table is shared: the constructor's titles, the buttons' calls to step and
// the labels in refresh all use it, so a reordered row moves as a whole. Built once, on the first
// call.
const std::array<ValueRow, SilencePreviewList::valueRows>& valueTable() {
    static const std::array<ValueRow, SilencePreviewList::valueRows> rows{{
        {"Schwelle", &SilenceSettings::thresholdDB, SilenceSettings::thresholdRange, 1, Text::decibels},
        {"Stille ab", &SilenceSettings::minimumSilenceSeconds, SilenceSettings::minimumSilenceRange, 0.1,
         Text::seconds},
        {"Kleinste Äußerung", &SilenceSettings::minimumSoundSeconds, SilenceSettings::minimumSoundRange, 0.01,
         Text::milliseconds},
        {"Vorlauf", &SilenceSettings::preRollSeconds, SilenceSettings::preRollRange, 0.01,
         Text::milliseconds},
        {"Nachlauf", &SilenceSettings::postRollSeconds, SilenceSettings::postRollRange, 0.01,
         Text::milliseconds},
        {"Fades", &SilenceSettings::fadeSeconds, SilenceSettings::fadeRange, 0.001, Text::milliseconds},
    }};
    return rows;
}

} // namespace

namespace SilenceListText {

// Number and duration both take the exclusions into account, so ticking a track changes this line
// without a new plan.
std::string summary(const SilencePlan& plan, const std::set<Base::UUID>& excluded) {
    const std::int64_t n = plan.count(excluded);
    if (n == 0)
        return "Keine Stille über " + Text::seconds(plan.settings.minimumSilenceSeconds) + " gefunden.";
    return SilenceSummary::count(n) + " · " + frameTime(plan.removedFrames(excluded)) +
           " Stille · nichts rückt zusammen";
}

// The figures are the track's own and ignore the exclusions, so a row that is taken out still
// shows what stripping it would remove.
std::string track(const SilencePlan::Track& track) {
    std::string line = SilenceSummary::count(static_cast<std::int64_t>(track.removals.size())) + " · " +
                       frameTime(track.removedFrames()) + " (" + std::to_string(track.removedPercent()) +
                       " %)";
    // One protected word gives "1 leise Wort bleibt", two give "2 leise Wörter bleiben", and none
    // adds nothing.
    if (track.protectedWords >= 1)
        line += " · " + std::to_string(track.protectedWords) + " leise " +
                (track.protectedWords == 1 ? "Wort bleibt" : "Wörter bleiben");
    return line;
}

std::string locked(const PodcastCore::SilenceMeasurement::Locked& locked,
                   const PodcastCore::Session& session) {
    return PreviewParts::lockedLine(locked, session);
}

// Puts a value on the grid of whole steps inside the range. 0.125 with step 0.01 gives 12.5,
// rounds to 13 and returns 0.13, since std::round takes halves away from zero. Low must not exceed
// high, and step must not be zero.
double stepped(double value, double low, double high, double step) {
    const double clamped = std::clamp(value, low, high);
    // The quotient first to a millionth, so 0.125 / 0.01 counts as the half it is.
    const double steps = std::round(std::round(clamped / step * 1e6) / 1e6);
    // Rounding can leave the range again when a bound is off the grid: 0.25 as the upper bound
    // with step 0.1 gives 2.5, then 3, then 0.3, which this brings back to 0.25. It also returns
    // the exact bound where the product is off by a floating-point error.
    return std::clamp(steps * step, low, high);
}

// A running measurement blocks in either case. An empty result blocks only with alone set;
// otherwise the plan can still run with nothing to strip here.
bool canExecute(const SilencePreviewDisplay& preview, bool alone) {
    if (preview.progress)
        return false;
    return !(alone && preview.count() == 0);
}

} // namespace SilenceListText

// Creates the widgets in the order they appear and leaves their state to refresh. The store and
// the preview are held by reference, so both must outlive the list.
SilencePreviewList::SilencePreviewList(StudioStore& store, SilencePreviewDisplay& preview, bool alone,
                                       QWidget* parent)
    : QWidget(parent), store_(store), preview_(preview), alone_(alone) {
    setObjectName(QStringLiteral("silencePreviewList"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->setContentsMargins(0, 0, 0, 0);

    status_ = PreviewListParts::StatusRows(this, QStringLiteral("Pegel der Mikrofonspuren werden gemessen …"),
                                           pixels(9), true, QStringLiteral("Erneut messen"));
    connect(status_.retry, &QPushButton::clicked, this, [this] { refreshSilencePreview(store_); });
    status_.addTo(column);

    values_ = new QWidget(this);
    auto* grid = new QGridLayout(values_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int i = 0; i < valueRows; ++i) {
        Row& row = rows_[static_cast<std::size_t>(i)];
        row.title = new QLabel(QString::fromUtf8(valueTable()[static_cast<std::size_t>(i)].title), values_);
        row.title->setStyleSheet(QStringLiteral("color: gray;"));
        row.value = new QLabel(values_);
        row.value->setFont(digits);
        row.value->setMinimumWidth(62);
        row.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.down = new QToolButton(values_);
        row.down->setText(QStringLiteral("−"));
        row.up = new QToolButton(values_);
        row.up->setText(QStringLiteral("+"));
        // The row index is captured by value, because the loop variable is gone by the time a
        // button is clicked.
        connect(row.down, &QToolButton::clicked, this, [this, i] { step(i, -1); });
        connect(row.up, &QToolButton::clicked, this, [this, i] { step(i, +1); });
        auto* stepper = new QHBoxLayout;
        stepper->setSpacing(2);
        stepper->addWidget(row.value);
        stepper->addWidget(row.down);
        stepper->addWidget(row.up);
        grid->addWidget(row.title, i, 0);
        grid->addLayout(stepper, i, 1);
    }
    grid->setColumnStretch(2, 1);
    column->addWidget(values_);

    summary_ = new QLabel(this);
    summary_->setFont(pixels(11, true));
    summary_->setWordWrap(true);
    column->addWidget(summary_);
    tracks_ = new QWidget(this);
    trackLayout_ = new QVBoxLayout(tracks_);
    trackLayout_->setContentsMargins(0, 0, 0, 0);
    trackLayout_->setSpacing(3);
    column->addWidget(tracks_);

    audition_ = new QWidget(this);
    auto* play = new QHBoxLayout(audition_);
    play->setContentsMargins(0, 0, 0, 0);
    play->setSpacing(6);
    play->addStretch();
    auto* hint = new QLabel(QStringLiteral("Vorhören: Auswahl oder 10 s ab Cursor"), audition_);
    hint->setStyleSheet(QStringLiteral("color: gray;"));
    hint->setWordWrap(true);
    play->addWidget(hint, 1);
    preparing_ = new QLabel(QStringLiteral("…"), audition_);
    before_ = new QToolButton(audition_);
    before_->setText(QStringLiteral("▷"));
    before_->setToolTip(QStringLiteral("Vorher vorhören"));
    after_ = new QToolButton(audition_);
    after_->setText(QStringLiteral("▶"));
    after_->setToolTip(QStringLiteral("Nachher vorhören"));
    connect(before_, &QToolButton::clicked, this, [this] { auditionSilence(store_, false); });
    connect(after_, &QToolButton::clicked, this, [this] { auditionSilence(store_, true); });
    for (QWidget* w :
         {static_cast<QWidget*>(preparing_), static_cast<QWidget*>(before_), static_cast<QWidget*>(after_)})
        play->addWidget(w);
    play->addStretch();
    column->addWidget(audition_);

    std::tie(execute_, cancel_) = PreviewListParts::planButtons(this, column);
    connect(execute_, &QPushButton::clicked, this, [this] { executeAssistant(store_); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelAssistant(store_); });

    // Two sources are needed: the preview reports plan, progress and exclusions, while the
    // assistant's running state, which locks the values, comes from its own display.
    connect(&preview_, &SilencePreviewDisplay::changed, this, &SilencePreviewList::refresh);
    connect(&assistant(store_), &AssistantDisplay::changed, this, &SilencePreviewList::refresh);
    // The signals report later changes only, so the first state has to be read here.
    refresh();
}

void SilencePreviewList::setAlone(bool alone) {
    alone_ = alone;
    refresh();
}

// Moves one value by one step and snaps it to the grid. From 0.4 with step 0.1, up gives 0.5; from
// 0.45 it gives 0.55, which is 5.5 steps and rounds to 0.6.
void SilencePreviewList::step(int row, int direction) {
    if (!preview_.settings)
        return;
    const ValueRow& r = valueTable()[static_cast<std::size_t>(row)];
    // A copy is changed and passed on. The preview's settings stay as they are until the step's
    // new values come back, and the label follows with the next refresh.
    SilenceSettings next = *preview_.settings;
    next.*r.field =
        SilenceListText::stepped(next.*r.field + direction * r.step, r.range.lower, r.range.upper, r.step);
    setSilenceValues(store_, next);
}

// Discards the rows and builds them again from the plan, so no row has to be matched to a track
// that came, went or changed its figures.
void SilencePreviewList::rebuildTracks() {
    // A row's own check box may be the sender: the old rows go once control is back in the loop.
    const QObjectList children = tracks_->children();
    // Works on a copy of the child list, since setParent changes the original during the loop. The
    // layout is a child as well, but the cast to QWidget skips it, so trackLayout_ survives.
    for (QObject* child : children)
        if (auto* w = qobject_cast<QWidget*>(child)) {
            // Hidden and detached at once, so the old rows are not seen beside the new ones and
            // the next rebuild does not meet them again, although they are deleted later.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
    // The old rows are already gone here, so without a plan the list ends up empty.
    if (!preview_.plan)
        return;
    // Adds an empty row to the list and returns it with its layout; tracks and locked entries
    // share it.
    auto line = [this] {
        auto* row = new QWidget(tracks_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        trackLayout_->addWidget(row);
        return std::pair{row, layout};
    };
    const PodcastCore::Session& session = store_.session();
    for (const auto& track : preview_.plan->tracks) {
        auto [row, layout] = line();
        const bool included = !preview_.excluded.contains(track.id);
        auto* tick = new QCheckBox(row);
        tick->setChecked(included);
        // The track's id serves as object name, which identifies the box even when two tracks have
        // the same name.
        tick->setObjectName(q(track.id.text()));
        // The id is captured by value: the plan that holds the track can be replaced while this
        // row still exists.
        connect(tick, &QCheckBox::clicked, this,
                [this, id = track.id] { toggleSilenceTrack(store_, id); });
        // A long track name is elided with the whole name in its tooltip; the figures wrap.
        auto* name =
            new WindowParts::ElidingLabel(q(PreviewParts::trackName(session, track.id, track.name)), row);
        auto* details = new QLabel(q(SilenceListText::track(track)), row);
        details->setObjectName(QStringLiteral("details"));
        details->setStyleSheet(included ? QString() : QStringLiteral("color: gray;"));
        details->setWordWrap(true);
        layout->addWidget(tick);
        layout->addWidget(name);
        layout->addWidget(details, 1);
    }
    // Locked tracks come after the others and get no check box, as they are not part of the plan's
    // tracks and toggleSilenceTrack would ignore them.
    for (const auto& entry : preview_.plan->locked) {
        auto [row, layout] = line();
        auto* text = new QLabel(QStringLiteral("🔒 ") + q(SilenceListText::locked(entry, session)), row);
        text->setObjectName(QStringLiteral("locked"));
        text->setStyleSheet(QStringLiteral("color: gray;"));
        text->setWordWrap(true);
        layout->addWidget(text);
        layout->addStretch();
    }
}

// Derives the whole panel from the current state, so it can be called at any time and in any order
// with other changes.
void SilencePreviewList::refresh() {
    const bool measuring = preview_.progress.has_value();
    status_.show(preview_.progress, preview_.error);

    // The values show as soon as settings exist, even while measuring, and are disabled as a group
    // during a run.
    values_->setVisible(preview_.settings.has_value());
    values_->setEnabled(!assistant(store_).running());
    if (preview_.settings)
        for (int i = 0; i < valueRows; ++i) {
            const ValueRow& r = valueTable()[static_cast<std::size_t>(i)];
            const double value = (*preview_.settings).*r.field;
            rows_[static_cast<std::size_t>(i)].value->setText(q(r.text(value)));
            // The exact comparison works because stepped clamps to the bound itself: a value that
            // reaches the lower end equals it and turns the button off.
            rows_[static_cast<std::size_t>(i)].down->setEnabled(value > r.range.lower);
            rows_[static_cast<std::size_t>(i)].up->setEnabled(value < r.range.upper);
        }

    // A plan is shown only when no measurement is in progress; summary, track rows and audition
    // appear and vanish together.
    const bool planned = preview_.plan && !measuring;
    summary_->setVisible(planned);
    tracks_->setVisible(planned);
    audition_->setVisible(planned);
    if (planned)
        summary_->setText(q(SilenceListText::summary(*preview_.plan, preview_.excluded)));
    rebuildTracks();
    // While the audition is being rendered, the dots take the place of both play buttons, so no
    // second one can be started from here.
    preparing_->setVisible(preview_.preparing);
    before_->setVisible(!preview_.preparing);
    after_->setVisible(!preview_.preparing);
    execute_->setEnabled(SilenceListText::canExecute(preview_, alone_));
}

} // namespace KorvelPodcast
