/*
 * Shows the filler preview as a column of labels, controls and a candidate table, and turns clicks
 * into store commands. The free text functions derive each line from the plan, the model maps
 * table rows to the plan's candidates, and the widget puts both together. Data runs in a circle:
 * refresh() reads the preview, session and assistant, the user's input goes to the store, and the
 * connected change signals call refresh() again. The model reads the plan live, so its own
 * refresh() has to follow a plan change before the rows match.
 */
#include "KorvelPodcast/Previews/FillerPreviewList.hpp"

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/FillerPreviewDisplay.hpp"
#include "KorvelPodcast/Previews/FillerPreview.hpp"
#include "KorvelPodcast/Previews/PreviewTexts.hpp"
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace KorvelPodcast {

namespace {

using PodcastCore::FillerCandidate;
using PodcastCore::FillerMeasurement;
using PodcastCore::FillerPlan;
using PodcastCore::FillerSettings;

using PreviewParts::frameTime;
using PreviewParts::tenths;

const char* const orange = "color: rgb(255, 149, 0);";

using PreviewListParts::pixels;
using PreviewListParts::q;

} // namespace

namespace FillerListText {

// Returns indices into plan.candidates, not the candidates themselves. The partition has to be the
// stable one, or the plan order inside the two groups would be lost: with sure, unsure, sure the
// result is 0, 2, 1. An empty unsure text is what marks a candidate as sure.
std::vector<std::size_t> rows(const FillerPlan& plan) {
    std::vector<std::size_t> order(plan.candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return plan.candidates[i].unsure.empty(); });
    return order;
}

// The "none found" line depends on the plan alone. When candidates exist but all are taken out,
// the figures are still printed, since count and lengths are computed with the exclusions.
std::string summary(const FillerPlan& plan, const std::set<std::int64_t>& excluded) {
    if (plan.candidates.empty())
        return "Keine Füllwörter gefunden.";
    std::string line =
        FillerSummary::count(plan.count(excluded)) + " · " + frameTime(plan.soundFrames(excluded));
    line += plan.settings.closeGaps ? " · spart " + frameTime(plan.savedFrames(excluded))
                                    : " · nichts rückt zusammen („Zusammenrücken“ ist aus)";
    return line;
}

// For Kind::none the measurement's own reason becomes the line unchanged. refresh() tests how that
// text begins to decide on the settings link, so the wording of the reason matters there.
std::pair<std::string, bool> protection(const FillerMeasurement::Words& words) {
    switch (words.kind) {
    case FillerMeasurement::Words::Kind::recognized:
        return {"Wortschutz: lokale Spracherkennung. Gedehnte Vokale in Wörtern bleiben.", false};
    case FillerMeasurement::Words::Kind::transcript:
        return {"Wortschutz: Transkript der Session. Ohne lokale Spracherkennung.", true};
    case FillerMeasurement::Words::Kind::none:
        break;
    }
    return {words.reason, true};
}

// A locked group matters only while gaps close, because that shifts all tracks. With closeGaps off
// there is no hint, even if a group is locked.
std::optional<std::string> lockedHint(const FillerPlan& plan) {
    if (!plan.lockedGroup || !plan.settings.closeGaps)
        return std::nullopt;
    return "Schnittgruppe „" + *plan.lockedGroup +
           "“ ist gesperrt. Zusammenrücken verschiebt alle Spuren; „ohne Zusammenrücken“ lässt sie stehen.";
}

// The name is looked up in the session passed in, and "Spur" stays when the candidate's track is
// not found there. An unsure candidate returns early, so it shows its reason and never the
// in-place note.
std::string candidate(const FillerPlan& plan, const FillerCandidate& c, const PodcastCore::Session& session) {
    std::string name = "Spur";
    for (const auto& track : session.tracks)
        if (track.id == c.track)
            name = PreviewParts::trackName(session, track.id, track.name);
    std::string text = name + " · " + tenths(c.sound.upper - c.sound.lower);
    if (!c.unsure.empty())
        return "Unsicher: " + text + " · " + c.unsure;
    if (plan.settings.closeGaps && c.inPlace)
        text += " · nur auf der Spur, anderes Mikro aktiv";
    return text;
}

std::string lockedLine(const FillerMeasurement::Locked& locked, const PodcastCore::Session& session) {
    return PreviewParts::lockedLine(locked, session);
}

// Having nothing to remove blocks the button only when alone is set; otherwise a count of zero
// does not hold the plan back. A locked group blocks only while the exclusions leave at least one
// ripple cut, so taking out the rippling candidates frees the button again.
bool canExecute(const FillerPreviewDisplay& preview, bool alone) {
    if (preview.progress)
        return false;
    if (alone && preview.count() == 0)
        return false;
    if (preview.plan && preview.plan->lockedGroup && !preview.plan->ripple(preview.excluded).empty())
        return false;
    return true;
}

} // namespace FillerListText

// ---- the candidate model ----

FillerCandidateModel::FillerCandidateModel(StudioStore& store, FillerPreviewDisplay& preview, QObject* parent)
    : RowModel(columns, parent), store_(store), preview_(preview) {}

// A valid parent has no children, as this is a flat table. Without a plan there are no rows, and
// data() and setData() rely on this count before they call candidateAt().
int FillerCandidateModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !preview_.plan)
        return 0;
    return static_cast<int>(preview_.plan->candidates.size());
}

QVariant FillerCandidateModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !preview_.plan || index.row() >= rowCount())
        return {};
    const FillerCandidate& c = candidateAt(index.row());
    // The tick asks the plan what it would cut rather than testing the exclusion set, so the box
    // agrees with the removal also for unsure candidates.
    const bool ticked = preview_.plan->cuts(c, preview_.excluded);
    // An empty preparing compares unequal to every id, so no row shows as preparing while nothing
    // is being rendered.
    const bool preparing = preview_.preparing == c.id;
    switch (index.column()) {
    case tick:
        if (role == Qt::CheckStateRole)
            return ticked ? Qt::Checked : Qt::Unchecked;
        break;
    case time:
        if (role == Qt::DisplayRole)
            return q(frameTime(c.sound.lower));
        if (role == Qt::ToolTipRole)
            return QStringLiteral("In der Timeline zeigen");
        break;
    case text:
        if (role == Qt::DisplayRole)
            return q(FillerListText::candidate(*preview_.plan, c, store_.session()));
        if (role == Qt::ForegroundRole && !ticked)
            return QColor(Qt::gray);
        // The column elides a long track name: the whole row in the tooltip, an unsure one's note below it.
        if (role == Qt::ToolTipRole)
            return q(FillerListText::candidate(*preview_.plan, c, store_.session())) +
                   (c.unsure.empty() ? QString()
                                     : QStringLiteral("\nNur angekreuzt geschnitten: Der Laut könnte zu "
                                                      "einem Wort gehören."));
        break;
    case before:
    case after:
        return PreviewListParts::auditionCell(index.column() == after, preparing, role);
    default:
        break;
    }
    return {};
}

// Rows are enabled but not selectable: a click acts on its cell and leaves no selection behind.
// Only the tick column can be checked by the user.
Qt::ItemFlags FillerCandidateModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.column() == tick)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// The value passed in is ignored. The candidate's id is toggled in the store and data() reads the
// state back from the preview, so the box cannot hold a state of its own.
bool FillerCandidateModel::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole || index.column() != tick || !preview_.plan || index.row() >= rowCount())
        return false;
    toggleFiller(store_, candidateAt(index.row()).id);
    return true;
}

// Needs a plan and a row from 0 to below rowCount(). The row order is worked out from the current
// plan on each call, and the reference points into the plan itself, so it is valid only until the
// plan is replaced.
const FillerCandidate& FillerCandidateModel::candidateAt(int row) const {
    return preview_.plan->candidates[FillerListText::rows(*preview_.plan)[static_cast<std::size_t>(row)]];
}

// No plan is passed on as nullopt, which differs from a plan with an empty list. shown_ is a copy,
// so the comparison still works after the preview has replaced its plan.
void FillerCandidateModel::refresh() {
    std::optional<std::vector<FillerCandidate>> now;
    if (preview_.plan)
        now = preview_.plan->candidates;
    refreshRows(shown_, std::move(now));
}

// ---- the list ----

FillerPreviewList::FillerPreviewList(StudioStore& store, FillerPreviewDisplay& preview, bool alone,
                                     QWidget* parent)
    : QWidget(parent), store_(store), preview_(preview), alone_(alone) {
    setObjectName(QStringLiteral("fillerPreviewList"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->setContentsMargins(0, 0, 0, 0);

    status_ =
        PreviewListParts::StatusRows(this, QStringLiteral("Mikrofonspuren werden gemessen und angehört …"),
                                     pixels(9), false, QStringLiteral("Erneut suchen"));
    connect(status_.retry, &QPushButton::clicked, this, [this] { refreshFillerPreview(store_); });
    status_.addTo(column);

    settings_ = new QWidget(this);
    auto* box = new QVBoxLayout(settings_);
    box->setSpacing(4);
    box->setContentsMargins(0, 0, 0, 0);
    // The title above its three buttons: beside them it would not fit the side column.
    box->addWidget(new QLabel(QStringLiteral("Empfindlichkeit"), settings_));
    auto* row = new QHBoxLayout;
    sensitivity_ = new QButtonGroup(settings_);
    sensitivity_->setExclusive(true);
    // Each button's id is its index in allSensitivities(). The click handler and refresh() both
    // convert through that index, so the buttons must be added in that order.
    int id = 0;
    for (auto s : PodcastCore::allSensitivities()) {
        QString label = q(PodcastCore::title(s));
        label[0] = label[0].toUpper();
        auto* button = new QPushButton(label, settings_);
        button->setCheckable(true);
        sensitivity_->addButton(button, id++);
        row->addWidget(button);
    }
    row->addStretch(1);
    // idClicked comes from a click, not from setChecked(), so refresh() does not trigger it. The
    // check box and the spin boxes below do signal on programmatic changes, and values() filters
    // those out through updating_.
    connect(sensitivity_, &QButtonGroup::idClicked, this, [this](int chosen) {
        values([&](FillerSettings& s) {
            s.sensitivity = PodcastCore::allSensitivities()[static_cast<std::size_t>(chosen)];
        });
    });
    box->addLayout(row);
    closeGaps_ = new QCheckBox(settings_);
    connect(closeGaps_, &QCheckBox::toggled, this,
            [this](bool on) { values([&](FillerSettings& s) { s.closeGaps = on; }); });
    box->addWidget(WindowParts::wrappingCheckBox(
        closeGaps_, QStringLiteral("Zusammenrücken (alle Spuren, wie „Pausen kürzen“)"), settings_));
    // Builds one labelled spin box, stores it in the member passed as spin and returns the
    // surrounding row, so that refresh() can hide label and box together.
    auto stepper = [&](const QString& title, int low, int high, int step, QSpinBox*& spin) {
        auto* line = new QWidget(settings_);
        auto* layout = new QHBoxLayout(line);
        layout->setSpacing(8);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(title, line));
        spin = new QSpinBox(line);
        spin->setRange(low, high);
        spin->setSingleStep(step);
        spin->setSuffix(QStringLiteral(" ms"));
        spin->setMinimumWidth(48);
        spin->setAlignment(Qt::AlignRight);
        layout->addWidget(spin);
        layout->addStretch();
        box->addWidget(line);
        return line;
    };
    crossfadeRow_ = stepper(QStringLiteral("Crossfade"), 0, 50, 5, crossfade_);
    fadeRow_ = stepper(QStringLiteral("Fades"), 1, 50, 1, fade_);
    // Typed values are allowed between the steps of 5 ms: 12 ms is 2.4 steps and becomes 10 ms, 13
    // ms is 2.6 steps and becomes 15 ms. Zero is a valid crossfade.
    connect(crossfade_, &QSpinBox::valueChanged, this, [this](int ms) {
        // A value between steps goes to the nearest step.
        const double seconds = std::round(std::clamp(ms / 1000.0, 0.0, 0.05) / 0.005) * 0.005;
        values([&](FillerSettings& s) { s.crossfadeSeconds = seconds; });
    });
    // Unlike the crossfade, a fade cannot be zero: both the spin box and the clamp start at 1 ms.
    // The step is 1 ms, so whole typed values are kept.
    connect(fade_, &QSpinBox::valueChanged, this, [this](int ms) {
        const double seconds = std::round(std::clamp(ms / 1000.0, 0.001, 0.05) / 0.001) * 0.001;
        values([&](FillerSettings& s) { s.fadeSeconds = seconds; });
    });
    column->addWidget(settings_);

    summary_ = new QLabel(this);
    summary_->setFont(pixels(11, true));
    summary_->setWordWrap(true);
    protection_ = new QLabel(this);
    protection_->setFont(pixels(9));
    protection_->setWordWrap(true);
    protection_->setObjectName(QStringLiteral("fillerProtection"));
    // The link can be reached by mouse and keyboard, while the text itself is not selectable.
    protection_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // "Ohne Wortschutz" for want of a model leads to where models are loaded.
    connect(protection_, &QLabel::linkActivated, this,
            [this] { SpeechModelSettings::show(store_); });
    hint_ = new QLabel(this);
    hint_->setFont(pixels(9));
    hint_->setWordWrap(true);
    hint_->setStyleSheet(QString::fromLatin1(orange));
    for (QWidget* w :
         {static_cast<QWidget*>(summary_), static_cast<QWidget*>(protection_), static_cast<QWidget*>(hint_)})
        column->addWidget(w);

    model_ = new FillerCandidateModel(store, preview_, this);
    view_ = PreviewListParts::rowView(this, model_, FillerCandidateModel::text);
    // Audition and time clicks arrive here. The tick column is handled by the model's setData(),
    // and activate() leaves it alone so that one click does not toggle twice.
    connect(view_, &QTableView::clicked, this, [this](const QModelIndex& index) { activate(index); });
    column->addWidget(view_);
    locked_ = new QLabel(this);
    locked_->setWordWrap(true);
    column->addWidget(locked_);

    std::tie(execute_, cancel_) = PreviewListParts::planButtons(this, column);
    connect(execute_, &QPushButton::clicked, this, [this] { executeAssistant(store_); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelAssistant(store_); });

    // Three sources feed the list: the preview for plan and progress, the session for track names,
    // and the assistant for whether a run locks the settings. The direct call at the end draws the
    // first state before any signal comes.
    connect(&preview_, &FillerPreviewDisplay::changed, this, &FillerPreviewList::refresh);
    connect(&store_, &StudioStore::sessionChanged, this, &FillerPreviewList::refresh);
    connect(&assistant(store_), &AssistantDisplay::changed, this, &FillerPreviewList::refresh);
    refresh();
}

// The flag is only read by canExecute(), so the refresh is what brings the button in line with it.
void FillerPreviewList::setAlone(bool alone) {
    alone_ = alone;
    refresh();
}

// Changes one field on a copy of the current settings and sends the whole struct on, so the other
// values stay as they are. While updating_ is set the change comes from refresh() filling the
// controls, and passing it on would write displayed, rounded values back into the plan.
void FillerPreviewList::values(const std::function<void(FillerSettings&)>& change) {
    if (updating_ || !preview_.settings)
        return;
    FillerSettings next = *preview_.settings;
    change(next);
    setFillerValues(store_, next);
}

void FillerPreviewList::activate(const QModelIndex& index) {
    if (!preview_.plan || index.row() >= model_->rowCount())
        return;
    // A copy, so that the candidate stays valid should one of the calls below lead to a new plan.
    const FillerCandidate c = model_->candidateAt(index.row());
    switch (index.column()) {
    case FillerCandidateModel::time:
        store_.seek(c.sound.lower, false);
        store_.focusTimeline(c.sound.lower);
        break;
    case FillerCandidateModel::before:
    case FillerCandidateModel::after:
        // A second click on a candidate whose render is under way is ignored; a click on another
        // candidate goes through.
        if (preview_.preparing != c.id)
            auditionFiller(store_, c, index.column() == FillerCandidateModel::after);
        break;
    default:
        break;
    }
}

// updating_ stays set from the first to the last line. An early return in between would leave it
// set and make values() drop every later input.
void FillerPreviewList::refresh() {
    updating_ = true;
    const bool measuring = preview_.progress.has_value();
    status_.show(preview_.progress, preview_.error);

    settings_->setVisible(preview_.settings.has_value());
    // The controls stay visible but locked during a measurement or a run, so the values cannot
    // change under either.
    settings_->setEnabled(!measuring && !assistant(store_).running());
    if (preview_.settings) {
        const FillerSettings& s = *preview_.settings;
        const auto all = PodcastCore::allSensitivities();
        const auto at = std::find(all.begin(), all.end(), s.sensitivity) - all.begin();
        // If the sensitivity is not in the list, the index is one past the last button, button()
        // returns null and the checked button stays as it was.
        if (auto* button = sensitivity_->button(static_cast<int>(at)))
            button->setChecked(true);
        closeGaps_->setChecked(s.closeGaps);
        // Exactly one of the two rows shows: joined edges need a crossfade, while a gap that stays
        // open needs fades at its edges.
        crossfadeRow_->setVisible(s.closeGaps);
        fadeRow_->setVisible(!s.closeGaps);
        // Rounded, not cut off: a product just below 15 would otherwise show as 14 ms.
        crossfade_->setValue(static_cast<int>(std::lround(s.crossfadeSeconds * 1000)));
        fade_->setValue(static_cast<int>(std::lround(s.fadeSeconds * 1000)));
    }

    // During a measurement an existing plan is hidden, as its figures may no longer fit. The later
    // reads of the plan rely on this flag being false without one.
    const bool result = preview_.plan && !measuring;
    summary_->setVisible(result);
    protection_->setVisible(result);
    hint_->setVisible(false);
    view_->setVisible(result && !preview_.plan->candidates.empty());
    locked_->setVisible(false);
    if (result) {
        const FillerPlan& plan = *preview_.plan;
        summary_->setText(q(FillerListText::summary(plan, preview_.excluded)));
        const auto [line, warning] = FillerListText::protection(plan.words);
        // rfind with position 0 only matches at the start, so this is a prefix test. Just this
        // reason gets the link to the speech settings; the transcript warning stays plain.
        if (warning && line.rfind("Ohne Wortschutz", 0) == 0) {
            // The line is escaped before the link is added, since a reason containing < or & would
            // otherwise be read as markup.
            protection_->setTextFormat(Qt::RichText);
            protection_->setText(q(line).toHtmlEscaped() +
                                 QStringLiteral(" <a href=\"speech\">Spracherkennung einstellen …</a>"));
        } else {
            // The label keeps its format between refreshes, so it must be set back after a line
            // with a link.
            protection_->setTextFormat(Qt::PlainText);
            protection_->setText(q(line));
        }
        protection_->setStyleSheet(warning ? QString::fromLatin1(orange) : QStringLiteral("color: gray;"));
        if (auto hint = FillerListText::lockedHint(plan)) {
            hint_->setText(q(*hint));
            hint_->setVisible(true);
        }
        QStringList lines;
        for (const auto& entry : plan.locked)
            lines << QStringLiteral("🔒 ") +
                         q(FillerListText::lockedLine(entry, store_.session()));
        locked_->setText(lines.join(QLatin1Char('\n')));
        locked_->setVisible(!lines.isEmpty());
    }
    // Runs without a plan too, so that the rows of a dropped plan disappear from the model.
    model_->refresh();
    execute_->setEnabled(FillerListText::canExecute(preview_, alone_));
    updating_ = false;
}

} // namespace KorvelPodcast
