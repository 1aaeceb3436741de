/*
 * Builds the dialog that aligns clips by their sound: one page picks the sources, the reference
 * and the method, the other lists what a finished plan proposes and lets the user choose what is
 * applied. The state lives in the MediaSyncDisplay that belongs to the store; handlers write to it
 * through its setters, and its change signals lead back to refresh(), which copies the state into
 * the widgets. Having a plan is what switches to the result page, and clearing the plan switches
 * back. The source rows and proposal cards are costly, so signals merely mark them dirty and the
 * refresh of their page rebuilds them. Closing goes through the display's presented flag, which
 * presentMediaSync() ties to the sheet's life.
 */
#include "KorvelPodcast/Production/MediaSyncSheet.hpp"

#include "Base/GermanNumber.hpp"
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace KorvelPodcast {

namespace {

using PodcastCore::MediaSyncKind;
using PodcastCore::MediaSyncPlan;
using PodcastCore::MediaSyncProposal;
using PodcastCore::MediaSyncSource;

// Style strings for caption(). Orange marks what needs attention: errors, warnings, drift left
// uncorrected and the clips that stay where they are.
const char* const orange = "color: #ff9f0a;";
const char* const secondary = "color: rgba(235, 235, 245, 0.6);";

// Numbers in the studio's German form. `sign` is passed on as the formatter's plus option; only
// the shift of a proposal asks for it, where the direction matters.
std::string fixed(double value, int precision, bool sign = false) {
    return Base::GermanNumber::fixed(value, precision, {.plus = sign});
}

// A source as the sheet names it: its track as the track lists show it ("Spur N" or "Video N" where nothing of the
// name shows, control characters as spaces), then its clip.
struct SourceName {
    // Empty when no track was found or the source's name doesn't begin with the track's name;
    // `clip` then carries the source's whole name.
    QString track;
    QString clip;

    // The unshortened form, used for tooltips and accessible descriptions. line() returns exactly
    // this string when it fits, so comparing the two tells whether a name was cut.
    QString whole() const {
        return track.isEmpty() ? NameText::isolated(clip)
                               : NameText::isolated(track) + QStringLiteral(" · ") + NameText::isolated(clip);
    }
    // On one line of `width`: the track gives way first, so that two clips of one long-named track stay apart;
    // each part isolated, so that its direction marks stay inside.
    QString line(const QFont& font, int width) const {
        // Measured with the font of the widget that will show the text; another font would cut too
        // early or too late.
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(whole()) <= width)
            return whole();
        if (track.isEmpty())
            return NameText::isolated(metrics.elidedText(clip, Qt::ElideRight, width));
        // The clip gets at most half the width and the track what remains after the separator.
        // With a width of 520 the clip takes up to 260, and a clip of 100 leaves the track 420
        // less the separator.
        const QString clipShown = metrics.elidedText(clip, Qt::ElideRight, width / 2);
        const int room = width - metrics.horizontalAdvance(QStringLiteral(" · ") + clipShown);
        // Isolation is added after shortening, so that the cut falls inside the name and not in
        // what isolated() puts around it. The track keeps at least a quarter of the width, 45 of
        // 180, even if the separator is wide.
        return NameText::isolated(metrics.elidedText(track, Qt::ElideRight, std::max(room, width / 4))) +
               QStringLiteral(" · ") + NameText::isolated(clipShown);
    }
};

// Splits a source's name into track and clip by finding its track in the session and taking that
// track's name off the front. "Kamera · Take 1" on the track "Kamera" becomes "Kamera" and "Take
// 1".
SourceName sourceName(const PodcastCore::Session& session, const MediaSyncSource& source) {
    // The source's name is its track's name, " · " and its clip's name.
    std::string track;
    QString shownTrack;
    if (source.trackID) {
        // Position in the track list counted from 1, which NameText::track() needs for a track
        // whose name shows nothing.
        int number = 0;
        for (const auto& t : session.tracks) {
            ++number;
            if (t.id == *source.trackID) {
                track = t.name;
                shownTrack = NameText::track(t.name, number);
                break;
            }
        }
    } else if (source.videoTrackID) {
        for (const auto& t : session.video.tracks)
            if (t.id == *source.videoTrackID) {
                track = t.name;
                shownTrack = NameText::videoTrack(t.name, t.id);
                break;
            }
    }
    // Built from the raw track name, not the shown one. If the third track has an empty name, the
    // source is called " · Take 1": the prefix still matches, and the result is "Spur 3" with
    // "Take 1". If the track is gone or its name no longer matches, the whole name counts as the
    // clip.
    const std::string prefix = track + " \u00b7 ";
    if (shownTrack.isEmpty() || !source.name.starts_with(prefix))
        return {{}, NameText::shown(source.name)};
    return {shownTrack, NameText::shown(source.name.substr(prefix.size()))};
}

// A whole name as a tooltip: rich text, so that Qt never reads a name as markup nor wraps it inside a word.
QString nameTip(const QString& whole) {
    // The pre-wrap style also keeps runs of spaces in a name, which rich text would otherwise fold
    // into one.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + whole.toHtmlEscaped() + QStringLiteral("</p>");
}

// A small wrapping label at 85 % of the usual size, owned by `parent`. An empty `style` leaves the
// label in the default text colour.
QLabel* caption(const QString& text, QWidget* parent, const char* style = secondary) {
    auto* label = new QLabel(text, parent);
    // Captions carry clip names, warnings and error texts; without this Qt could take such a text
    // for markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setStyleSheet(QString::fromLatin1(style));
    return label;
}

} // namespace

// The base class gets two callbacks, one telling whether an analysis is running and one that takes
// the sheet down by clearing the presented flag. The store is held by reference and refresh() uses
// it without a check, so it has to outlive the sheet.
MediaSyncSheet::MediaSyncSheet(StudioStore& store, QWidget* parent)
    : DisplaySheet(
          parent, [&store] { return mediaSync(store).running(); },
          [&store] { mediaSync(store).setIsPresented(false); }),
      store_(store) {
    setObjectName(QStringLiteral("mediaSyncSheet"));
    setWindowTitle(QStringLiteral("Audio Sync"));
    setFixedWidth(780);
    setMinimumHeight(440);
    setMaximumHeight(680);
    setStyleSheet(QStringLiteral("QDialog#mediaSyncSheet { background-color: rgb(17, 17, 17); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(22, 22, 22, 22);

    auto* title = new QLabel(QStringLiteral("Audio Sync"), this);
    title->setObjectName(QStringLiteral("mediaSyncTitle"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.45);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title);
    auto* lead =
        new QLabel(QStringLiteral("Kamera-O-Ton und Audioaufnahmen vergleichen und Clips nicht-destruktiv "
                                  "ausrichten. Bild und importierter Originalton bleiben verknüpft."),
                   this);
    lead->setWordWrap(true);
    lead->setStyleSheet(QString::fromLatin1(secondary));
    layout->addWidget(lead);

    // The order of the pages matters: refresh() addresses the inputs as index 0 and the results as
    // index 1.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(buildInputs());
    pages_->addWidget(buildResults());
    layout->addWidget(pages_, 1);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("mediaSyncProgress"));
    // Thousandths of the display's progress, which runs from 0 to 1; refresh() turns 0.4567 into
    // 457.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    message_ = caption({}, this);
    message_->setObjectName(QStringLiteral("mediaSyncMessage"));
    layout->addWidget(message_);
    error_ = caption({}, this, orange);
    error_->setObjectName(QStringLiteral("mediaSyncError"));
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(error_);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    auto* buttons = new QHBoxLayout;
    close_ = new QPushButton(this);
    close_->setObjectName(QStringLiteral("mediaSyncClose"));
    // Push buttons in a dialog are auto-default, so a focused one would answer Return. Switching
    // that off here and on the re-analyse button leaves Return to the commit or analyse button,
    // whichever refresh() makes the default.
    close_->setAutoDefault(false);
    reanalyse_ = new QPushButton(QStringLiteral("Neu analysieren"), this);
    reanalyse_->setObjectName(QStringLiteral("mediaSyncReanalyse"));
    reanalyse_->setAutoDefault(false);
    commit_ = new QPushButton(this);
    commit_->setObjectName(QStringLiteral("mediaSyncCommit"));
    analyse_ = new QPushButton(QStringLiteral("Analysieren"), this);
    analyse_->setObjectName(QStringLiteral("mediaSyncAnalyse"));
    buttons->addWidget(close_);
    buttons->addStretch(1);
    buttons->addWidget(reanalyse_);
    buttons->addWidget(commit_);
    buttons->addWidget(analyse_);
    layout->addLayout(buttons);

    MediaSyncDisplay& display = mediaSync(store_);
    // The button handlers hold the store weakly and do nothing once it is gone.
    QPointer<StudioStore> weak(&store_);
    // One button with two roles, matching the text refresh() gives it. During an analysis it asks
    // for cancellation and leaves the sheet open; otherwise it closes the sheet through the
    // display. There may be no cancellation object, hence the test.
    connect(close_, &QPushButton::clicked, this, [weak] {
        if (!weak)
            return;
        MediaSyncDisplay& d = mediaSync(*weak);
        if (d.running()) {
            if (d.cancellation)
                d.cancellation->cancel();
        } else {
            d.setIsPresented(false);
        }
    });
    // Dropping the plan is what leads back to the input page, as refresh() chooses the page by it.
    // The error and message are cleared too, so that those of the last run don't stay beside the
    // inputs.
    connect(reanalyse_, &QPushButton::clicked, this, [weak] {
        if (!weak)
            return;
        MediaSyncDisplay& d = mediaSync(*weak);
        d.setPlan(std::nullopt);
        d.setError(std::nullopt);
        d.setMessage({});
    });
    connect(commit_, &QPushButton::clicked, this, [weak] {
        if (weak)
            StudioMediaSync::applyMediaSync(*weak);
    });
    connect(analyse_, &QPushButton::clicked, this, [weak] {
        if (weak)
            StudioMediaSync::analyzeMediaSync(*weak);
    });

    // Only a mark, not a rebuild: the list may change while the other page is showing, and the
    // flag then waits until refreshInputs() runs.
    connect(&display, &MediaSyncDisplay::sourcesChanged, this, [this] { sourcesDirty_ = true; });
    connect(&display, &MediaSyncDisplay::planChanged, this, [this] { cardsDirty_ = true; });
    // The drift lines on the cards depend on this switch in wording and colour, so the cards are
    // built anew although the plan is the same.
    connect(&display, &MediaSyncDisplay::resyncDriftChanged, this, [this] { cardsDirty_ = true; });
    connect(&display, &MediaSyncDisplay::changed, this, &MediaSyncSheet::refresh);
    connect(&store_, &StudioStore::isBusyChanged, this, &MediaSyncSheet::refresh);
    // Has to come last, since refresh() touches both pages and the controls below them.
    refresh();
}

// Creates the input page and fills the member pointers that refreshInputs() later uses unchecked.
// The page has no parent until the stacked widget takes it over. No state is read here; the values
// come with the first refresh.
QWidget* MediaSyncSheet::buildInputs() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("mediaSyncInputs"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Adds a labelled combo box as a row. `box` is a reference to the member pointer, so the call
    // itself sets reference_ or method_.
    auto picker = [&](const QString& title, QComboBox*& box, const char* name) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(title, page);
        box = new QComboBox(page);
        box->setObjectName(QString::fromLatin1(name));
        box->setAccessibleName(title);
        // With the size policy on the next line the box's width hint follows this fixed number of
        // characters, not its longest entry; a long clip name would otherwise widen it.
        box->setMinimumContentsLength(30);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        label->setBuddy(box);
        row->addWidget(label);
        row->addWidget(box, 1);
        column->addLayout(row);
    };
    picker(QStringLiteral("Ton-Referenz"), reference_, "mediaSyncReference");
    picker(QStringLiteral("Verfahren"), method_, "mediaSyncMethod");
    // The order of the two entries carries meaning: index 0 is clap mode, both in the handler
    // below and in refreshInputs().
    method_->addItem(QStringLiteral("Clap am Anfang"));
    method_->addItem(QStringLiteral("Gemeinsamen Ton vergleichen"));
    // activated() comes only from the user, not from setCurrentIndex(), so a refresh can't be
    // mistaken for a choice. The index is checked against the current sources before it is used.
    connect(reference_, &QComboBox::activated, this, [this](int index) {
        MediaSyncDisplay& d = mediaSync(store_);
        if (index < 0 || static_cast<std::size_t>(index) >= d.sources().size())
            return;
        // Copied before the setter runs, so that it stays valid whatever the change does to the
        // source list.
        const Base::UUID id = d.sources()[static_cast<std::size_t>(index)].id;
        d.setReference(id);
        // A chosen reference is ticked as well, because the analyse button requires it among the
        // included clips. The set is written back only if the reference wasn't in it yet.
        auto included = d.included();
        if (included.insert(id).second)
            d.setIncluded(std::move(included));
    });
    connect(method_, &QComboBox::activated, this,
            [this](int index) { mediaSync(store_).setClapMode(index == 0); });

    clapRow_ = new QWidget(page);
    auto* clap = new QVBoxLayout(clapRow_);
    clap->setContentsMargins(0, 0, 0, 0);
    clap->setSpacing(10);
    auto* secondsRow = new QHBoxLayout;
    secondsRow->addWidget(new QLabel(QStringLiteral("Anfang durchsuchen"), clapRow_));
    seconds_ = new QDoubleSpinBox(clapRow_);
    seconds_->setObjectName(QStringLiteral("mediaSyncSeconds"));
    seconds_->setAccessibleName(QStringLiteral("Sekunden"));
    // The studio's German numbers, not the system's.
    seconds_->setLocale(QLocale(QLocale::German, QLocale::Germany));
    // Locale, decimals and range are set before the width is fixed below, since the size hint is
    // measured from the text of the range's limits.
    seconds_->setDecimals(1);
    seconds_->setRange(0, 100000);
    seconds_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // As wide as its widest value in the user's locale.
    seconds_->setFixedWidth(seconds_->sizeHint().width() + 4);
    secondsRow->addWidget(seconds_);
    secondsRow->addWidget(
        new QLabel(QStringLiteral("Sekunden · 2–600 · ohne bestätigten Clap automatisch bis 600 s erweitert"),
                   clapRow_));
    secondsRow->addStretch(1);
    clap->addLayout(secondsRow);
    host_ =
        new QCheckBox(QStringLiteral("Markierten Zeitbereich im Host als Clap-Referenz verwenden"), clapRow_);
    host_->setObjectName(QStringLiteral("mediaSyncHostSelection"));
    clap->addWidget(host_);
    column->addWidget(clapRow_);
    // valueChanged() also fires when the program sets the value; refreshInputs() therefore blocks
    // signals while it writes to this box.
    connect(seconds_, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { mediaSync(store_).setClapSeconds(value); });
    // clicked() comes from the user but not from setChecked(), so the check boxes of this sheet
    // can be refreshed without blocking their signals.
    connect(host_, &QCheckBox::clicked, this,
            [this](bool on) { mediaSync(store_).setUseHostSelection(on); });

    clapHelp_ =
        caption(QStringLiteral("Durchsucht den Anfang der Quelldatei auch bei getrimmten Clips. Jeder "
                               "Clap-Treffer wird mit 90 s Sprachverlauf danach gegengeprüft; eindeutig "
                               "bestätigte Treffer gelten als sicher. Ein Clap richtet den Anfang aus; bei "
                               "langen getrennten Rekordern zusätzlich den Tonvergleich mit Driftprüfung "
                               "verwenden."),
                page);
    column->addWidget(clapHelp_);
    microphones_ = new QCheckBox(
        QStringLiteral("Mikrofonspuren wurden gleichzeitig aufgenommen – ihre Abstände beibehalten"), page);
    microphones_->setObjectName(QStringLiteral("mediaSyncMicrophones"));
    column->addWidget(microphones_);
    connect(microphones_, &QCheckBox::clicked, this,
            [this](bool on) { mediaSync(store_).setGroupMicrophones(on); });
    column->addWidget(
        caption(QStringLiteral("Bei unabhängigen Mikrofonrekordern deaktivieren. Der Sync kann bei "
                               "einer früher gestarteten Kamera alle beteiligten Clips gemeinsam "
                               "nach rechts verschieben, damit kein Anfang verloren geht."),
                page));

    sourceList_ = new QScrollArea(page);
    sourceList_->setObjectName(QStringLiteral("mediaSyncSources"));
    sourceList_->setMinimumHeight(130);
    sourceList_->setMaximumHeight(280);
    // A bar that is always there keeps the usable width the same whether or not the rows overflow.
    sourceList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sourceList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sourceList_->setWidgetResizable(true);
    column->addWidget(sourceList_);
    count_ = caption({}, page);
    count_->setObjectName(QStringLiteral("mediaSyncCount"));
    column->addWidget(count_);
    return page;
}

// Creates the result page around an empty card area; rebuildCards() fills it once there is a plan.
// As with the inputs, the page is handed to the stacked widget, and the refresh supplies states
// and texts.
QWidget* MediaSyncSheet::buildResults() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("mediaSyncResults"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(
        caption(QStringLiteral("Sichere Treffer sind vorausgewählt. Prüffälle einzeln anhören und "
                               "nur bewusst auswählen. Ohne gemeinsamen Ton bleibt der Clip an "
                               "seiner Position."),
                page));
    cardList_ = new QScrollArea(page);
    cardList_->setObjectName(QStringLiteral("mediaSyncCards"));
    cardList_->setMinimumHeight(180);
    cardList_->setMaximumHeight(360);
    cardList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cardList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardList_->setWidgetResizable(true);
    column->addWidget(cardList_);
    // No style, so that the clips about to move stand out in the normal text colour against the
    // secondary captions around them.
    moving_ = caption({}, page, "");
    moving_->setObjectName(QStringLiteral("mediaSyncMoving"));
    column->addWidget(moving_);
    staying_ = caption({}, page, orange);
    staying_->setObjectName(QStringLiteral("mediaSyncStaying"));
    column->addWidget(staying_);
    group_ = new QCheckBox(QStringLiteral("Bestätigte Spuren als Schnittgruppe zusammenhalten"), page);
    group_->setObjectName(QStringLiteral("mediaSyncGroup"));
    column->addWidget(group_);
    drift_ = new QCheckBox(QStringLiteral("Uhrendrift durch Nachsync-Schnitte ausgleichen"), page);
    drift_->setObjectName(QStringLiteral("mediaSyncDrift"));
    column->addWidget(drift_);
    driftHelp_ =
        caption(QStringLiteral("Teilt driftende Kameraclips mit O-Ton nach je einem halben Bild Drift und "
                               "verschiebt jedes Stück um den dort gemessenen Wert. An jedem Schnitt fehlt "
                               "oder wiederholt sich höchstens ein Bruchteil eines Bildes; der O-Ton "
                               "erhält 5-ms-Blenden. Kein Time-Stretch."),
                page);
    column->addWidget(driftHelp_);
    modeHelp_ = caption({}, page);
    modeHelp_->setObjectName(QStringLiteral("mediaSyncModeHelp"));
    column->addWidget(modeHelp_);
    column->addStretch(1);
    connect(group_, &QCheckBox::clicked, this,
            [this](bool on) { mediaSync(store_).setCreateEditGroup(on); });
    connect(drift_, &QCheckBox::clicked, this, [this](bool on) { mediaSync(store_).setResyncDrift(on); });
    return page;
}

// Replaces the entries of the reference box and the rows of check boxes. Ticks, enabled states and
// the current reference are left to refreshInputs(), which sets them straight after.
// sourceBoxes_[i] must keep belonging to the i-th source, as that is how the refresh pairs them.
void MediaSyncSheet::rebuildSources() {
    const MediaSyncDisplay& display = mediaSync(store_);
    {
        // clear() and the first addItem() both move the current index; blocked, this passing state
        // reaches no listener.
        const QSignalBlocker blocker(reference_);
        reference_->clear();
        for (const auto& source : display.sources()) {
            const SourceName name = sourceName(store_.session(), source);
            reference_->addItem(name.line(reference_->font(), 440));
            // The full name serves as the entry's tooltip, and refreshInputs() reads it back from
            // this role to describe the box as a whole.
            reference_->setItemData(reference_->count() - 1, name.whole(), Qt::ToolTipRole);
        }
    }
    auto* rows = new QWidget;
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(8, 8, 8, 8);
    list->setSpacing(7);
    sourceBoxes_.clear();
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sized from the default font instead of the fixed-width one, whose own size may differ.
    mono.setPointSizeF(QFont().pointSizeF() * 0.85);
    for (std::size_t i = 0; i < display.sources().size(); ++i) {
        const MediaSyncSource& source = display.sources()[i];
        auto* row = new QHBoxLayout;
        auto* box = new QCheckBox(rows);
        box->setObjectName(QStringLiteral("mediaSyncSource"));
        const SourceName name = sourceName(store_.session(), source);
        // The 520 pixels are for the name alone; the symbol, ▶ for video and ● for audio, comes on
        // top.
        box->setText((source.kind == MediaSyncKind::video ? QStringLiteral("▶ ") : QStringLiteral("● ")) +
                     name.line(box->font(), 520));
        box->setToolTip(nameTip(name.whole()));
        box->setAccessibleDescription(name.whole()); // not its escaped form
        // The handler keeps the id by value: `source` refers into the display's list, which may be
        // replaced while the row still exists.
        const Base::UUID id = source.id;
        // Works on a copy of the set and hands it back whole, so that the change passes through
        // the setter.
        connect(box, &QCheckBox::clicked, this, [this, id](bool on) {
            MediaSyncDisplay& d = mediaSync(store_);
            auto included = d.included();
            if (on)
                included.insert(id);
            else
                included.erase(id);
            d.setIncluded(std::move(included));
        });
        row->addWidget(box, 1);
        // A negative length is shown as 0.
        auto* length = new QLabel(QString::fromStdString(PodcastCore::SelectionCounter::formatted(
                                      std::max<std::int64_t>(0, source.length))),
                                  rows);
        length->setFont(mono);
        row->addWidget(length);
        list->addLayout(row);
        sourceBoxes_.push_back(box);
    }
    list->addStretch(1);
    // setWidget() would delete the previous rows at once. Taking them out and deleting them later
    // keeps a box alive until its own click handler has returned, should that click have led to
    // the rebuild.
    if (QWidget* old = sourceList_->takeWidget())
        old->deleteLater();
    sourceList_->setWidget(rows);
    sourcesDirty_ = false;
}

// Builds one card per proposal, in the plan's order, so that cardBoxes_[i] belongs to
// plan->proposals[i]; refreshResults() relies on this when it sets the ticks. Without a plan the
// area is left empty.
void MediaSyncSheet::rebuildCards() {
    const MediaSyncDisplay& display = mediaSync(store_);
    auto* cards = new QWidget;
    auto* list = new QVBoxLayout(cards);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    cardBoxes_.clear();
    if (const auto& plan = display.plan()) {
        // The first source, in the plan's order, that is an anchor decides whether the plan counts
        // as anchored on audio. If there is none, audioAnchor stays false.
        const auto firstAnchor =
            std::find_if(plan->sources.begin(), plan->sources.end(),
                         [&](const MediaSyncSource& s) { return plan->anchors.contains(s.id); });
        const bool audioAnchor =
            firstAnchor != plan->sources.end() && firstAnchor->kind == MediaSyncKind::audio;
        for (const MediaSyncProposal& proposal : plan->proposals) {
            auto* card = new QFrame(cards);
            card->setObjectName(QStringLiteral("mediaSyncCard"));
            card->setStyleSheet(QStringLiteral(
                "QFrame#mediaSyncCard { background: rgba(255, 255, 255, 10); border-radius: 4px; }"));
            auto* column = new QVBoxLayout(card);
            column->setContentsMargins(10, 10, 10, 10);
            column->setSpacing(5);
            auto* head = new QHBoxLayout;
            auto* box = new QCheckBox(card);
            box->setObjectName(QStringLiteral("mediaSyncProposal"));
            const SourceName name = sourceName(store_.session(), proposal.source);
            box->setText(name.line(box->font(), 520));
            box->setToolTip(nameTip(name.whole()));
            box->setAccessibleDescription(name.whole());
            // Without a position there is nowhere to move the clip, so the card can be read and
            // auditioned but not ticked.
            box->setEnabled(proposal.position.has_value());
            const Base::UUID id = proposal.id();
            // Copy, change and write back, as for the source rows; here the set holds the
            // proposals to be applied.
            connect(box, &QCheckBox::clicked, this, [this, id](bool on) {
                MediaSyncDisplay& d = mediaSync(store_);
                auto selected = d.selected();
                if (on)
                    selected.insert(id);
                else
                    selected.erase(id);
                d.setSelected(std::move(selected));
            });
            head->addWidget(box, 1);
            // The confidence is a fraction: 0.87 shows as "87 %". A proposal without a position
            // shows "kein Treffer" instead, whatever its confidence.
            auto* confidence =
                caption(proposal.position ? QString::fromStdString(fixed(proposal.confidence * 100, 0) + " %")
                                          : QStringLiteral("kein Treffer"),
                        card);
            confidence->setObjectName(QStringLiteral("mediaSyncConfidence"));
            confidence->setWordWrap(false);
            head->addWidget(confidence);
            column->addLayout(head);
            cardBoxes_.push_back(box);
            if (proposal.position) {
                // Positions are counted in samples at 48000 per second, and a positive shift moves
                // the clip later. From 480000 to 552000 is 72000 samples, so the line reads
                // "+1,500 s".
                const double shift =
                    static_cast<double>(*proposal.position - proposal.source.start) / 48000.0;
                // The proposal knows its reference only by name, so the source is looked up to
                // show it split into track and clip. The first match is taken; without one the
                // bare name is shown.
                const auto reference =
                    std::find_if(plan->sources.begin(), plan->sources.end(),
                                 [&](const MediaSyncSource& s) { return s.name == proposal.referenceName; });
                const SourceName referenceName = reference != plan->sources.end()
                                                     ? sourceName(store_.session(), *reference)
                                                     : SourceName{{}, NameText::shown(proposal.referenceName)};
                const QString lead = QStringLiteral("Versatz ") + QString::fromStdString(fixed(shift, 3, true)) +
                                     QStringLiteral(" s · Referenz: ");
                auto* line = caption(lead + referenceName.line(font(), 400), card);
                line->setObjectName(QStringLiteral("mediaSyncShift"));
                line->setToolTip(nameTip(lead + referenceName.whole()));
                column->addWidget(line);
            }
            // Reports are keyed by proposal id. A proposal without one gets no summary and no
            // drift lines.
            const auto report = plan->clapReports.find(proposal.id());
            if (report != plan->clapReports.end()) {
                column->addWidget(caption(QString::fromStdString(report->second.summary()), card));
                if (const auto& drift = report->second.drift) {
                    // True only for a video clip measured against an audio anchor; the drift
                    // summary words itself by this flag.
                    const bool picture = proposal.source.kind == MediaSyncKind::video && audioAnchor;
                    // Drift counts as large from 20 ms in either direction, but only while
                    // compensation is off. With it off, -25 ms is orange and 19 ms is not; with it
                    // on, both stay in the secondary colour.
                    const bool large =
                        std::abs(drift->accumulatedMilliseconds()) >= 20 && !display.resyncDrift();
                    column->addWidget(caption(QString::fromStdString(drift->summary(picture)), card,
                                              large ? orange : secondary));
                    // Three outcomes follow. A resync plan describes its own cuts; a video clip
                    // without one, although compensation is on, has too little drift to need it;
                    // the rest, including audio clips without a plan, are told that the offset
                    // holds at the clap.
                    std::optional<PodcastCore::MediaSyncResync> resync;
                    if (display.resyncDrift())
                        resync = plan->resyncPlan(proposal.id(), store_.session(), 0);
                    QString text;
                    if (resync)
                        text = QString::fromStdString(resync->summary());
                    else if (proposal.source.kind == MediaSyncKind::video && display.resyncDrift())
                        text = QStringLiteral(
                            "Drift unter einem halben Bild über den Clip: kein Nachsync nötig.");
                    else
                        text = QStringLiteral(
                            "Drift nicht ausgeglichen: Der Versatz gilt am Clap (kein Time-Stretch).");
                    column->addWidget(caption(text, card));
                } else if (proposal.position && proposal.source.length >= 30 * 48000) {
                    // Over half a minute a clock drift of 100 ppm moves the sound by 3 ms.
                    column->addWidget(caption(
                        QStringLiteral("Uhrendrift nicht messbar: zu wenig gemeinsamer Ton nach dem Clap. "
                                       "Der Versatz gilt am Clap; das Clipende vorhören."),
                        card, orange));
                }
            }
            if (!proposal.warning.empty())
                column->addWidget(caption(QString::fromStdString(proposal.warning), card, orange));
            auto* audition = new QPushButton(QStringLiteral("Aktuelle Stelle vorhören"), card);
            audition->setObjectName(QStringLiteral("mediaSyncAudition"));
            audition->setAutoDefault(false);
            QFont small = audition->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            audition->setFont(small);
            // A copy, so that the button doesn't depend on the plan, which may be dropped or
            // replaced while the card is still there.
            const MediaSyncSource source = proposal.source;
            QPointer<StudioStore> weak(&store_);
            connect(audition, &QPushButton::clicked, this, [weak, source] {
                if (weak)
                    StudioMediaSync::auditionMediaSyncSource(*weak, source);
            });
            auto* buttonRow = new QHBoxLayout;
            buttonRow->addWidget(audition);
            buttonRow->addStretch(1);
            column->addLayout(buttonRow);
            list->addWidget(card);
        }
    }
    list->addStretch(1);
    // Removed and deleted later for the same reason as the source rows: a card's own handler may
    // still be running.
    if (QWidget* old = cardList_->takeWidget())
        old->deleteLater();
    cardList_->setWidget(cards);
    cardsDirty_ = false;
}

// Brings the input page in line with the display. The rebuild comes first, because the index,
// ticks and enabled states below apply to the widgets it creates.
void MediaSyncSheet::refreshInputs() {
    const MediaSyncDisplay& display = mediaSync(store_);
    const bool running = display.running();
    if (sourcesDirty_)
        rebuildSources();
    {
        const QSignalBlocker blocker(reference_);
        // Stays -1 if no reference is chosen or it isn't in the list. The box then shows no
        // choice, and itemData() yields an empty text, which clears the tooltip and description.
        int index = -1;
        for (std::size_t i = 0; i < display.sources().size(); ++i)
            if (display.reference() == display.sources()[i].id)
                index = static_cast<int>(i);
        reference_->setCurrentIndex(index);
        // The choice shows its name on one line; the whole name is its tooltip.
        const QString whole = reference_->itemData(index, Qt::ToolTipRole).toString();
        reference_->setToolTip(whole.isEmpty() ? QString() : nameTip(whole));
        reference_->setAccessibleDescription(whole);
    }
    reference_->setEnabled(!running);
    {
        const QSignalBlocker blocker(method_);
        method_->setCurrentIndex(display.clapMode() ? 0 : 1);
    }
    method_->setEnabled(!running);
    clapRow_->setVisible(display.clapMode());
    clapHelp_->setVisible(display.clapMode());
    // Left alone while the user types and the display already holds the same value: rewriting
    // would turn a half-typed "12," into "12,0" and disturb the cursor. A value that differs is
    // written even with focus.
    if (!seconds_->hasFocus() || seconds_->value() != display.clapSeconds()) {
        const QSignalBlocker blocker(seconds_);
        // A value that isn't finite can't be shown; the box then keeps its last number.
        if (std::isfinite(display.clapSeconds()))
            seconds_->setValue(display.clapSeconds());
    }
    host_->setChecked(display.useHostSelection());
    // Using the marked range needs a range, so the option can be reached only while the store has
    // one. Its tick is shown either way.
    host_->setEnabled(store_.editRange().has_value());
    microphones_->setChecked(display.groupMicrophones());
    // Applies to the sound comparison only, so it is locked in clap mode as well as during an
    // analysis.
    microphones_->setEnabled(!running && !display.clapMode());
    // Bounded by both sizes, so that a mismatch between boxes and sources can't lead past the end
    // of either.
    for (std::size_t i = 0; i < sourceBoxes_.size() && i < display.sources().size(); ++i) {
        const Base::UUID& id = display.sources()[i].id;
        sourceBoxes_[i]->setChecked(display.included().contains(id));
        // The reference can't be unticked, as the analysis needs it; choosing another reference
        // frees its box again.
        sourceBoxes_[i]->setEnabled(!running && display.reference() != id);
    }
    const std::size_t included = display.included().size();
    count_->setText(
        QString::number(included) +
        QStringLiteral("/16 Clips ausgewählt · mindestens 2 Sekunden gemeinsamer, eindeutiger Ton "
                       "erforderlich."));
    // An analysis takes 2 to 16 clips with the reference among them: 16 clips enable the button,
    // 17 don't, nor does a pair that lacks the reference.
    const bool referenceIncluded = display.reference() && display.included().contains(*display.reference());
    analyse_->setEnabled(!running && included >= 2 && included <= 16 && referenceIncluded);
}

// Requires a plan, which is dereferenced without a check; refresh() calls this only when there is
// one. Rebuilds dirty cards first, then sets the ticks and the summary lines from the selection.
void MediaSyncSheet::refreshResults() {
    const MediaSyncDisplay& display = mediaSync(store_);
    if (cardsDirty_)
        rebuildCards();
    const auto& plan = *display.plan();
    // Shortened and whole names are gathered side by side: the first pair is shown, the second
    // goes into the tooltips.
    QStringList moving, staying, movingWhole, stayingWhole;
    for (std::size_t i = 0; i < plan.proposals.size(); ++i) {
        const auto& proposal = plan.proposals[i];
        const bool on = display.selected().contains(proposal.id());
        if (i < cardBoxes_.size())
            cardBoxes_[i]->setChecked(on);
        const SourceName name = sourceName(store_.session(), proposal.source);
        (on ? moving : staying).append(name.line(moving_->font(), 180));
        (on ? movingWhole : stayingWhole).append(name.whole());
    }
    const QString movingLead = QStringLiteral("Wird verschoben: ");
    const QString stayingLead = QStringLiteral("Bleibt unverändert: ");
    moving_->setText(!moving.isEmpty()
                         ? movingLead + moving.join(QStringLiteral(", "))
                         : QStringLiteral("Keine Zeile ausgewählt: Es wird nichts verschoben, nur die "
                                          "Prüfstellen werden gespeichert."));
    // The lists are equal exactly when no name had to be cut; the tooltip would then only repeat
    // the text, so it is removed.
    moving_->setToolTip(moving != movingWhole ? nameTip(movingLead + movingWhole.join(QStringLiteral(", ")))
                                              : QString());
    // Shown only if some clips move and others don't. With nothing selected, the line above
    // already says that nothing is moved.
    staying_->setVisible(!moving.isEmpty() && !staying.isEmpty());
    staying_->setText(stayingLead + staying.join(QStringLiteral(", ")));
    staying_->setToolTip(staying != stayingWhole ? nameTip(stayingLead + stayingWhole.join(QStringLiteral(", ")))
                                                 : QString());
    group_->setChecked(display.createEditGroup());
    // The drift option and its help appear as soon as one report contains a measured drift;
    // without any there would be nothing to compensate.
    const bool drifting = std::any_of(plan.clapReports.begin(), plan.clapReports.end(),
                                      [](const auto& entry) { return entry.second.drift.has_value(); });
    drift_->setVisible(drifting);
    driftHelp_->setVisible(drifting);
    drift_->setChecked(display.resyncDrift());
    modeHelp_->setText(
        display.clapMode()
            ? QStringLiteral(
                  "Clap-Sync richtet den Anfang aller ausgewählten Audio- und Kameraspuren an einer "
                  "Host-Referenz aus. Der Uhrendrift wird über den gemeinsamen Sprachverlauf gemessen; "
                  "ausgeglichen wird er nur über Nachsync-Schnitte, nie per Time-Stretch.")
            : QStringLiteral(
                  "Kein Time-Stretch: festgestellter Uhrendrift bleibt eine Prüfstelle. Ohne sichere "
                  "Übereinstimmung wird kein automatischer Schnitt gesetzt."));
    // With nothing selected the button only saves the check points. With three of five proposals
    // ticked it ends in "(3 von 5)".
    commit_->setText(display.selected().empty()
                         ? QStringLiteral("Prüfstellen speichern")
                         : QStringLiteral("Auswahl synchronisieren (") +
                               QString::number(display.selected().size()) + QStringLiteral(" von ") +
                               QString::number(plan.proposals.size()) + QStringLiteral(")"));
}

// The one place where the display's state reaches the widgets, so it may run at any time and as
// often as signals arrive. Only the page being shown is refreshed; the other catches up when it is
// next chosen, with its dirty flag still set.
void MediaSyncSheet::refresh() {
    const MediaSyncDisplay& display = mediaSync(store_);
    const bool running = display.running();
    const bool results = display.plan().has_value();
    // Read before the page is switched, as the focus decision at the end needs to know whether the
    // page changed.
    const bool wasResults = pages_->currentIndex() == 1;
    pages_->setCurrentIndex(results ? 1 : 0);
    if (results)
        refreshResults();
    else
        refreshInputs();
    progress_->setVisible(running);
    // Clamped first, so that a progress outside 0 to 1 can't leave the bar's range.
    progress_->setValue(static_cast<int>(std::lround(std::clamp(display.progress(), 0.0, 1.0) * 1000)));
    message_->setVisible(!display.message().empty());
    // During an analysis the message is held to two lines, so that changing texts don't keep
    // altering the layout: a line spacing of 16 gives 34 pixels. Afterwards the limit is lifted
    // and a longer result shows in full.
    message_->setMaximumHeight(running ? message_->fontMetrics().lineSpacing() * 2 + 2 : QWIDGETSIZE_MAX);
    message_->setStyleSheet(running ? QString() : QString::fromLatin1(secondary));
    message_->setText(QString::fromStdString(display.message()));
    error_->setVisible(display.error().has_value());
    error_->setText(display.error() ? QString::fromStdString(*display.error()) : QString());
    close_->setText(running ? QStringLiteral("Analyse abbrechen") : QStringLiteral("Schließen"));
    reanalyse_->setVisible(results);
    reanalyse_->setEnabled(!running);
    commit_->setVisible(results);
    commit_->setEnabled(!running);
    analyse_->setVisible(!results);
    // The default button follows the page, so that Return analyses on the first page and commits
    // on the second.
    commit_->setDefault(results);
    analyse_->setDefault(!results);
    // Focus moves only when the page changes or before the sheet is visible. Doing it on each
    // refresh would pull the cursor out of the seconds box, since typing there changes the display
    // and leads back here.
    if (results != wasResults || !isVisible())
        (results ? commit_ : analyse_)->setFocus();
}

// Ties the sheet to the display's presented flag: the factory makes a new sheet on the given
// window when one is needed, and setting the flag to false is how the sheet's own buttons end it.
// The factory keeps a reference to the store, which must outlive the presenter.
SheetPresenter<MediaSyncSheet>* presentMediaSync(StudioStore& store, QWidget* parent) {
    return present(parent, mediaSync(store), &MediaSyncDisplay::isPresentedChanged,
                   [&store](QWidget* window) { return new MediaSyncSheet(store, window); });
}

} // namespace KorvelPodcast
