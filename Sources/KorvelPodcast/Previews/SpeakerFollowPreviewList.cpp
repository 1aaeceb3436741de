/*
 * Shows the speaker-follow preview as a status area, summary lines, a table with one row per shot
 * and the plan's two buttons. A change of the preview or of the session runs the list's refresh,
 * which reads both afresh, builds the summary from the text functions and then refreshes the
 * table's model. The model reads its rows straight from the preview and offers none while a
 * computation runs. Clicks on a time move the store's playhead and timeline, while the buttons
 * only call the actions handed to the constructor.
 */
#include "KorvelPodcast/Previews/SpeakerFollowPreviewList.hpp"

#include "KorvelPodcast/Displays/SpeakerFollowPreviewDisplay.hpp"
#include "KorvelPodcast/Production/SpeakerFollowSheet.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace KorvelPodcast {

namespace {

using PodcastCore::SpeakerCutReason;
using PodcastCore::SpeakerFollowOutcome;

using PreviewListParts::q;

// Semi-bold, where the other preview lists' headlines are bold; the plain size sets no weight.
QFont listFont(int size, bool bold = false) {
    QFont font;
    font.setPixelSize(size);
    if (bold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// A filled 6 × 6 circle.
QPixmap dotPixmap(const QColor& color) {
    QPixmap pixmap(6, 6);
    // A new pixmap's content is undefined until filled, so the corners around the circle need
    // this.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 6, 6));
    return pixmap;
}

// The separator goes in only once the line has text: "a" and "b" give "a · b", and no parts give
// an empty line.
std::string join(const std::vector<std::string>& parts) {
    std::string line;
    for (const auto& part : parts)
        line += (line.empty() ? "" : " · ") + part;
    return line;
}

} // namespace

namespace SpeakerFollowListText {

// Only 1 takes the singular, so zero reads "0 Kameraschnitte".
std::string cuts(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " Kameraschnitt" : " Kameraschnitte");
}

// Takes a fraction, not a percentage: 0.125 becomes 12.5 and shows as "13 %". Each share is
// rounded by itself, so three equal thirds show as 33 % each and add up to 99.
std::string percent(double share) {
    // std::round takes halves away from zero.
    return std::to_string(static_cast<long long>(std::round(share * 100))) + " %";
}

// The outcome may name a track the session no longer has; number 3 then reads "Kamera 3".
std::string camera(std::int64_t number, const PodcastCore::Session& session) {
    for (const auto& track : session.video.tracks)
        if (track.id == number)
            return NameText::isolated(NameText::videoTrack(track.name, track.id)).toStdString();
    return "Kamera " + std::to_string(number);
}

// Gives two to four lines in a fixed order: cuts and shares are always there, wide shots and
// interjections only when they apply. The list has four labels, so a fifth line would not be
// shown.
std::vector<std::string> summary(const SpeakerFollowOutcome& outcome, const PodcastCore::Session& session) {
    std::vector<std::string> lines;
    std::string first = cuts(outcome.cuts());
    if (outcome.replaced >= 1)
        first += " · ersetzt " + std::to_string(outcome.replaced) + " bisherige";
    lines.push_back(first);

    std::vector<std::string> shares;
    for (const auto& link : outcome.settings.links)
        shares.push_back(camera(link.cameraTrack, session) + " " + percent(outcome.share(link.cameraTrack)));
    if (outcome.settings.manualCamera)
        shares.push_back("Totale " + percent(outcome.share(*outcome.settings.manualCamera)));
    lines.push_back(join(shares));

    std::vector<std::string> wide;
    // The order here is the order in the text, and reasons without a shot are left out. Two shots
    // for silence, none for overlap and one manual give "Totale 2× bei Stille · 1× manuell,
    // bleibt".
    const std::pair<SpeakerCutReason, const char*> kinds[] = {
        {SpeakerCutReason::silence, "bei Stille"},
        {SpeakerCutReason::overlap, "bei Doppelsprechen"},
        {SpeakerCutReason::manual, "manuell, bleibt"}};
    for (const auto& [reason, label] : kinds)
        if (const auto n = outcome.count(reason); n > 0)
            wide.push_back(std::to_string(n) + "\u00D7 " + label);
    if (!wide.empty())
        lines.push_back("Totale " + join(wide));

    // The setting decides whether the line appears, not the count, so with the setting on, zero is
    // reported too.
    if (outcome.settings.interjectionSeconds)
        lines.push_back(std::to_string(outcome.interjections) +
                        (outcome.interjections == 1 ? " Zwischenruf" : " Zwischenrufe") +
                        " ohne Kamerawechsel");
    return lines;
}

// Session frames run at 48000 per second: 120000 frames are 2.5 s.
std::string length(std::int64_t frames) {
    return SpeakerFollowText::fixed(static_cast<double>(frames) / 48000.0, 1) + " s";
}

// The end is exclusive, so the plain difference is the length: a shot from 48000 to 144000 lasts
// 96000 frames, or 2 s.
std::string detail(const SpeakerFollowOutcome::Shot& shot) {
    return PodcastCore::title(shot.reason) + " · " + length(shot.end - shot.frame);
}

QColor reasonColor(SpeakerCutReason reason) {
    // Without a default case, compilers that warn about unhandled enumerators point here when a
    // reason is added. The return after the switch serves values outside the enumeration.
    switch (reason) {
    case SpeakerCutReason::start:
        return QColor(Qt::gray);
    case SpeakerCutReason::speaker:
        return QColor(Qt::cyan);
    case SpeakerCutReason::silence:
        return QColor::fromRgbF(0.66f, 0.56f, 1.0f, 1.0f);
    case SpeakerCutReason::overlap:
        return QColor(Qt::yellow);
    case SpeakerCutReason::manual:
        return QColor(Qt::white);
    }
    return QColor(Qt::gray);
}

} // namespace SpeakerFollowListText

// ---- the shot model ----

SpeakerShotModel::SpeakerShotModel(StudioStore& store, SpeakerFollowPreviewDisplay& preview, QObject* parent)
    : RowModel(columns, parent), store_(store), preview_(preview) {}

// A valid parent has no children, as Qt expects of a table. Zero without a result or during a
// computation also keeps data() from reading a missing result.
int SpeakerShotModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !preview_.result || preview_.progress)
        return 0;
    return static_cast<int>(preview_.result->shots.size());
}

QVariant SpeakerShotModel::data(const QModelIndex& index, int role) const {
    // The row check guards the dereference below as well, since rowCount() is zero whenever there
    // is no result.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& shot = preview_.result->shots[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case dot:
        if (role == Qt::DecorationRole)
            return dotPixmap(SpeakerFollowListText::reasonColor(shot.reason));
        break;
    case time:
        if (role == Qt::DisplayRole)
            return q(PodcastCore::AssistantInterpreter::time(static_cast<double>(shot.frame) / 48000.0));
        if (role == Qt::ToolTipRole)
            return QStringLiteral("In der Timeline zeigen");
        break;
    case camera:
        // The name is looked up on each request, so a renamed track shows its new name at the next
        // repaint.
        if (role == Qt::DisplayRole)
            return q(SpeakerFollowListText::camera(shot.camera, store_.session()));
        break;
    case detail:
        if (role == Qt::DisplayRole)
            return q(SpeakerFollowListText::detail(shot));
        if (role == Qt::ForegroundRole)
            return QColor(Qt::gray);
        break;
    default:
        break;
    }
    return {};
}

void SpeakerShotModel::refresh() {
    // Nullopt means there is no result to show, an empty vector a result without shots. The
    // condition must match the one in rowCount(), or the rows announced and the rows served would
    // differ.
    std::optional<std::vector<SpeakerFollowOutcome::Shot>> now;
    if (preview_.result && !preview_.progress)
        now = preview_.result->shots;
    refreshRows(shown_, std::move(now));
}

// ---- the list ----

QColor SpeakerFollowPreviewList::errorColor() {
    static const QColor made = QColor::fromRgbF(1.0f, 0.45f, 0.45f, 1.0f);
    return made;
}

SpeakerFollowPreviewList::SpeakerFollowPreviewList(StudioStore& store, SpeakerFollowPreviewDisplay& preview,
                                                   Actions actions, QWidget* parent)
    : QWidget(parent), store_(store), preview_(preview), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("speakerFollowPreviewList"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->setContentsMargins(0, 0, 0, 0);

    status_ = PreviewListParts::StatusRows(this, QStringLiteral("Sprecheraktivität wird analysiert …"),
                                           listFont(9), true, QStringLiteral("Erneut analysieren"),
                                           QStringLiteral("color: %1;").arg(errorColor().name()));
    status_.bar->setMaximumHeight(8);
    connect(status_.retry, &QPushButton::clicked, this, [this] {
        // Each action may be left empty, and calling an empty std::function throws, hence the
        // check here and at both plan buttons.
        if (actions_.retry)
            actions_.retry();
    });
    column->addWidget(status_.bar);
    column->addWidget(status_.busy);
    column->addWidget(status_.error);
    column->addWidget(status_.retry, 0, Qt::AlignLeft);

    // One label for each line summary() can give. The first is the headline; the others are small,
    // grey and wrap.
    for (int i = 0; i < 4; ++i) {
        auto* line = new QLabel(this);
        line->setFont(i == 0 ? listFont(11, true) : listFont(9));
        if (i > 0) {
            line->setWordWrap(true);
            line->setStyleSheet(QStringLiteral("color: gray;"));
        }
        summary_.push_back(line);
        column->addWidget(line);
    }

    model_ = new SpeakerShotModel(store_, preview_, this);
    view_ = PreviewListParts::rowView(this, model_, SpeakerShotModel::detail);
    view_->setFont(listFont(11));
    // A fixed 14 pixels holds the 6 pixel dot with some room and keeps the column from being
    // resized.
    view_->horizontalHeader()->setSectionResizeMode(SpeakerShotModel::dot, QHeaderView::Fixed);
    view_->horizontalHeader()->resizeSection(SpeakerShotModel::dot, 14);
    view_->setIconSize(QSize(6, 6));
    connect(view_, &QTableView::clicked, this, [this](const QModelIndex& index) { activate(index); });
    column->addWidget(view_);

    std::tie(execute_, cancel_) = PreviewListParts::planButtons(this, column);
    connect(execute_, &QPushButton::clicked, this, [this] {
        if (actions_.execute)
            actions_.execute();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (actions_.cancel)
            actions_.cancel();
    });

    connect(&preview_, &SpeakerFollowPreviewDisplay::changed, this, &SpeakerFollowPreviewList::refresh);
    // Camera names come from the session.
    connect(&store_, &StudioStore::sessionChanged, this, &SpeakerFollowPreviewList::refresh);
    // The signals report only later changes, so the first fill happens here. It must come last,
    // because refresh uses the labels, the model, the view and the button made above.
    refresh();
}

void SpeakerFollowPreviewList::activate(const QModelIndex& index) {
    // Only the time column reacts. The check against the current row count also rules out a
    // missing result before it is read below.
    if (index.column() != SpeakerShotModel::time || index.row() >= model_->rowCount())
        return;
    // The frame is copied first, so it stays the same for both calls whatever they set off.
    const std::int64_t frame = preview_.result->shots[static_cast<std::size_t>(index.row())].frame;
    store_.seek(frame, false);
    store_.focusTimeline(frame);
}

void SpeakerFollowPreviewList::refresh() {
    const bool computing = preview_.progress.has_value();
    const bool failed = status_.show(preview_.progress, preview_.error);

    // A result can be present while an error is shown; summary and table are then hidden.
    const bool ready = !computing && !failed && preview_.result;
    std::vector<std::string> lines;
    if (ready)
        lines = SpeakerFollowListText::summary(*preview_.result, store_.session());
    // Labels beyond the lines are emptied and hidden: with two lines, the third and fourth
    // disappear. When not ready there are no lines, so all of them do.
    for (std::size_t i = 0; i < summary_.size(); ++i) {
        summary_[i]->setText(i < lines.size() ? q(lines[i]) : QString());
        summary_[i]->setVisible(i < lines.size());
    }
    // The model is refreshed before the view is shown, so it appears with the current rows.
    model_->refresh();
    view_->setVisible(ready);
    execute_->setEnabled(!computing && preview_.result.has_value());
}

} // namespace KorvelPodcast
