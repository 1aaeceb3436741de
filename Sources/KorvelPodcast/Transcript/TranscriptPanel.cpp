/*
 * Shows the transcript column: choices for a run, its progress, errors, export and customer
 * revision buttons, and the words themselves. The choices live in the store's
 * TranscriptionDisplay; handlers write them there, and its changed signal brings them back through
 * displayChanged(). refresh() rebuilds document_ from the session's words and ends in update(),
 * which only sets the widgets from the current state. The rebuild is skipped while the panel is
 * hidden and made up for in showEvent(). Handlers check store_ first, since the panel may outlive
 * the store.
 */
#include "KorvelPodcast/Transcript/TranscriptPanel.hpp"

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Settings/SpeechModelSettings.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Transcript/CustomerRevisionCommands.hpp"
#include "KorvelPodcast/Transcript/SpeechModelOffer.hpp"
#include "KorvelPodcast/Transcript/StudioTranscription.hpp"
#include "KorvelPodcast/Transcript/TranscriptDocumentExport.hpp"
#include "KorvelPodcast/Transcript/TranscriptPlaybackText.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace KorvelPodcast {

namespace {

// The order must match transcriptScopes, which is indexed with the chosen row, and update(), which
// selects row 1 for all tracks and row 0 for one.
constexpr const char* scopeLabels[] = {"Gewählte Spur", "Alle Audiospuren"};
struct Language {
    const char* label;
    const char* locale;
};
// The rows of the language box are filled from this array in order, so the row index is also the
// index here. A new language needs only a new entry.
constexpr Language languages[] = {{"Deutsch", "de-DE"}, {"Englisch", "en-US"}};

QFont sized(const QWidget* widget, int pixels, bool bold = false, bool mono = false) {
    QFont font = widget->font();
    if (mono)
        font.setFamily(QStringLiteral("monospace"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Plain text format keeps Qt from reading markup into texts that come from outside the panel, such
// as error messages: a "<b>" in one is shown as typed.
QLabel* caption(QWidget* parent, const QString& text, int pixels = 11) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(sized(label, pixels));
    return label;
}

// Sets both roles, so the colour holds whether a widget draws its text with WindowText, as labels
// do, or with Text.
void tint(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

const QColor secondary(150, 150, 150);
const QColor red(235, 87, 87);

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

// document_ starts as an empty document rather than null, because update() runs at the end of this
// constructor and reads its entries before any refresh() has made one.
TranscriptPanel::TranscriptPanel(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(&store),
      document_(std::make_shared<const PodcastCore::TranscriptDocument>(
          std::vector<PodcastCore::TranscriptToken>{}, std::map<Base::UUID, std::string>{})) {
    setObjectName(QStringLiteral("transcriptPanel"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgbF(0.065f, 0.065f, 0.065f, 1.0f));
    setPalette(p);

    // A short window scrolls the panel rather than squeezing its rows.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("transcriptScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(true);
    body->setPalette(p);
    scroll->setWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);

    auto* head = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Transkript"), body);
    title->setFont(sized(title, 14, true));
    head->addWidget(title);
    head->addStretch(1);
    close_ = new QToolButton(body);
    close_->setObjectName(QStringLiteral("transcriptClose"));
    close_->setAutoRaise(true);
    close_->setText(QStringLiteral("✕"));
    close_->setToolTip(QStringLiteral("Schließen"));
    connect(close_, &QToolButton::clicked, this, [this] {
        if (!store_)
            return;
        autopilotDisplay(*store_).setShowTranscript(false);
    });
    head->addWidget(close_);
    column->addLayout(head);

    auto picker = [body, column](const char* label, const char* name) {
        auto* row = new QHBoxLayout();
        auto* caption = new QLabel(QString::fromUtf8(label), body);
        row->addWidget(caption);
        // Long track names must not widen the column: they are elided, whole in the tooltip.
        auto* box = new WindowParts::ElidingComboBox(body);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
        box->setObjectName(QString::fromLatin1(name));
        row->addWidget(box, 1);
        column->addLayout(row);
        return box;
    };
    scope_ = picker("Umfang", "transcriptScope");
    for (const char* label : scopeLabels)
        scope_->addItem(QString::fromUtf8(label));
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so update() can
    // set the row without writing back into the display. The same holds for the track and language
    // boxes.
    connect(scope_, &QComboBox::activated, this, [this](int index) {
        if (!store_ || index < 0 || index > 1)
            return;
        transcription(*store_).setScope(transcriptScopes[index]);
    });
    track_ = picker("Spur", "transcriptTrack");
    connect(track_, &QComboBox::activated, this, [this](int index) {
        if (!store_ || index < 0)
            return;
        // The row "Keine Audiodateien" carries an empty id, which clears the display's track
        // instead of being parsed.
        const QString id = track_->itemData(index).toString();
        transcription(*store_).setTrackID(id.isEmpty() ? std::nullopt : Base::UUID::parse(id.toStdString()));
    });

    bleed_ = new QCheckBox(body);
    bleed_->setObjectName(QStringLiteral("transcriptBleed"));
    bleed_->setFont(sized(bleed_, 11));
    bleed_->setToolTip(QStringLiteral(
        "Vergleicht getrennte Mono-Mikrofone. Kann zwei Personen in einer bereits gemischten Datei nicht "
        "trennen. Bei zu stark gefiltertem Text ausschalten und neu transkribieren."));
    connect(bleed_, &QCheckBox::toggled, this, [this](bool on) {
        // toggled, unlike activated, is also emitted when code changes the box. The comparison
        // ends the round trip when the display already has the value.
        if (!store_ || transcription(*store_).suppressBleed() == on)
            return;
        transcription(*store_).setSuppressBleed(on);
    });
    // The text wraps in the column.
    column->addWidget(
        WindowParts::wrappingCheckBox(bleed_, QStringLiteral("Übersprechen anderer Mikrofonspuren ausblenden"), body));

    auto* languageRow = new QHBoxLayout();
    language_ = new QComboBox(body);
    language_->setObjectName(QStringLiteral("transcriptLanguage"));
    for (const auto& language : languages)
        language_->addItem(QString::fromUtf8(language.label), QString::fromLatin1(language.locale));
    connect(language_, &QComboBox::activated, this, [this](int index) {
        if (!store_ || index < 0 || index >= static_cast<int>(std::size(languages)))
            return;
        transcription(*store_).setLocale(languages[index].locale);
    });
    languageRow->addWidget(language_);
    languageRow->addStretch(1);
    auto* local = new QLabel(QStringLiteral("LOKAL"), body);
    local->setFont(sized(local, 9));
    tint(local, secondary);
    languageRow->addWidget(local);
    column->addLayout(languageRow);

    running_ = new QWidget(body);
    auto* runningColumn = new QVBoxLayout(running_);
    runningColumn->setContentsMargins(0, 0, 0, 0);
    runningColumn->setSpacing(4);
    progress_ = new QProgressBar(running_);
    // Thousandths rather than percent, so the bar moves in finer steps than the number below it.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    runningColumn->addWidget(progress_);
    message_ = caption(running_, {});
    message_->setObjectName(QStringLiteral("transcriptMessage"));
    tint(message_, secondary);
    runningColumn->addWidget(message_);
    percent_ = caption(running_, {}, 10);
    percent_->setObjectName(QStringLiteral("transcriptPercent"));
    percent_->setFont(sized(percent_, 10, false, true));
    tint(percent_, secondary);
    runningColumn->addWidget(percent_);
    cancel_ = new QPushButton(QStringLiteral("Abbrechen"), running_);
    cancel_->setObjectName(QStringLiteral("transcriptCancel"));
    connect(cancel_, &QPushButton::clicked, this, &TranscriptPanel::cancel);
    runningColumn->addWidget(cancel_, 0, Qt::AlignLeft);
    column->addWidget(running_);

    start_ = new QPushButton(body);
    start_->setObjectName(QStringLiteral("transcriptStart"));
    connect(start_, &QPushButton::clicked, this, &TranscriptPanel::transcribe);
    column->addWidget(start_, 0, Qt::AlignLeft);

    error_ = caption(body, {});
    error_->setObjectName(QStringLiteral("transcriptError"));
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tint(error_, red);
    column->addWidget(error_);
    // The way to the settings' place "Spracherkennung", where a model is loaded or chosen.
    settings_ = new QPushButton(QStringLiteral("Spracherkennung in den Einstellungen prüfen …"), body);
    settings_->setObjectName(QStringLiteral("transcriptSettings"));
    connect(settings_, &QPushButton::clicked, this, [this] {
        if (store_)
            SpeechModelSettings::show(*store_);
    });
    column->addWidget(settings_, 0, Qt::AlignLeft);

    issues_ = caption(body, {});
    issues_->setObjectName(QStringLiteral("transcriptIssues"));
    tint(issues_, red);
    column->addWidget(issues_);

    export_ = new QPushButton(QStringLiteral("Transkript exportieren …"), body);
    export_->setObjectName(QStringLiteral("transcriptExport"));
    auto* menu = new QMenu(export_);
    // All export entries go through this one check. The function runs when the entry is chosen, so
    // scopeTrack() gives the track of that moment and not the one current when the menu was built.
    auto entry = [this, menu](const char* title, std::function<void(StudioStore&)> run) {
        QAction* action = menu->addAction(QString::fromUtf8(title));
        connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
            // The menu ran its own event loop: look again before acting.
            if (store_ && store_->canEdit() && !document_->entries().empty())
                run(*store_);
        });
    };
    entry("Word · gewählte Ansicht (.docx)",
          [this](StudioStore& s) { TranscriptDocumentExport::exportTranscriptWord(s, scopeTrack(), false); });
    entry("Text · gewählte Ansicht (.txt)",
          [this](StudioStore& s) { TranscriptDocumentExport::exportTranscriptText(s, scopeTrack()); });
    // Passes no track whatever the scope is, so this entry exports all tracks even while the panel
    // shows a single one.
    entry("Alle Sprecher mit Namen (.docx)",
          [](StudioStore& s) { TranscriptDocumentExport::exportTranscriptWord(s, std::nullopt, false); });
    entry("Schnittdatei für Audio-Rückimport (.docx)",
          [this](StudioStore& s) { TranscriptDocumentExport::exportTranscriptWord(s, scopeTrack(), true); });
    export_->setMenu(menu);
    column->addWidget(export_, 0, Qt::AlignLeft);

    wordImport_ = new QPushButton(QStringLiteral("Word-Änderungen einlesen …"), body);
    wordImport_->setObjectName(QStringLiteral("transcriptWordImport"));
    connect(wordImport_, &QPushButton::clicked, this, [this] {
        if (store_)
            CustomerRevisions::importWordEdits(*store_);
    });
    column->addWidget(wordImport_, 0, Qt::AlignLeft);
    history_ = new QPushButton(QStringLiteral("Kundenfreigaben und Aufgaben …"), body);
    history_->setObjectName(QStringLiteral("transcriptHistory"));
    connect(history_, &QPushButton::clicked, this, [this] {
        if (store_)
            CustomerRevisions::presentHistory(*store_);
    });
    column->addWidget(history_, 0, Qt::AlignLeft);

    follows_ = new QCheckBox(QStringLiteral("Text folgt Wiedergabe"), body);
    follows_->setObjectName(QStringLiteral("transcriptFollows"));
    follows_->setFont(sized(follows_, 11));
    connect(follows_, &QCheckBox::toggled, this, [this](bool on) {
        if (!store_ || transcription(*store_).followsPlayback() == on)
            return;
        transcription(*store_).setFollowsPlayback(on);
    });
    column->addWidget(follows_);

    legacy_ = caption(
        this, QStringLiteral("Älteres Transkript: Für Textschnitt zuerst vollständig neu transkribieren."));
    tint(legacy_, secondary);
    column->addWidget(legacy_);
    text_ = new TranscriptPlaybackText(store, store.transport(), body);
    text_->setObjectName(QStringLiteral("transcriptPlaybackText"));
    text_->setMinimumHeight(160);
    // The stretch factor gives the text the spare height. While it is hidden, the spacer at the
    // end takes that height and the rows stay at the top.
    column->addWidget(text_, 1);
    help_ =
        caption(body,
                QStringLiteral("Wort anklicken: hinspringen. Wörter markieren + Löschen: Audio entfernen, "
                               "Zeitlücke bleibt. Tippen korrigiert die Schreibweise. Unsichere "
                               "Einzelwortgrenzen werden zur Prüfung markiert."),
                10);
    tint(help_, secondary);
    column->addWidget(help_);
    empty_ = caption(body,
                     QStringLiteral("Erkennt die vollständigen Quelldateien der gewählten Spur lokal. Der "
                                    "Text zeigt die derzeit verwendeten Clipbereiche. Textschnitt lässt eine "
                                    "Zeitlücke stehen."));
    empty_->setObjectName(QStringLiteral("transcriptEmpty"));
    tint(empty_, secondary);
    column->addWidget(empty_);
    column->addStretch(0);

    TranscriptionDisplay& display = transcription(store);
    // Records the starting values, so that the first changed signal counts as a change of track or
    // scope only if one of them really differs.
    seenTrack_ = display.trackID();
    seenScope_ = static_cast<int>(display.scope());
    connect(&display, &TranscriptionDisplay::changed, this, &TranscriptPanel::displayChanged);
    connect(&store, &StudioStore::transcriptRevisionChanged, this, &TranscriptPanel::revisionChanged);
    connect(&store.selection(), &StudioSelection::selectedTrackChanged, this,
            &TranscriptPanel::selectedTrackChanged);
    // These signals can come in quick succession, so they go through schedule() and share one
    // update. The list deduces a single type: a signal added here must have the same signature as
    // the others.
    for (auto signal : {&StudioStore::sessionChanged, &StudioStore::isBusyChanged,
                        &StudioStore::isRecordingChanged, &StudioStore::heldByAssistantChanged})
        connect(&store, signal, this, &TranscriptPanel::schedule);
    connect(&startup(store), &ApplicationStartupDisplay::changed, this, &TranscriptPanel::schedule);
    update();
}

// The tracks the panel offers: visible audio tracks that hold at least one clip, in the order the
// session gives them. The track box, currentID(), the issue count and the ids of a run all start
// from this list, so they agree on what can be transcribed.
std::vector<PodcastCore::Track> TranscriptPanel::tracks() const {
    std::vector<PodcastCore::Track> listed;
    if (!store_)
        return listed;
    for (auto& track : store_->session().visibleAudioTracks())
        if (!track.clips.empty())
            listed.push_back(std::move(track));
    return listed;
}

bool TranscriptPanel::listed(const std::optional<Base::UUID>& id) const {
    if (!id)
        return false;
    const auto all = tracks();
    return std::any_of(all.begin(), all.end(), [&](const PodcastCore::Track& t) { return t.id == *id; });
}

// Tries the display's track, then the track selected in the studio, then the first listed one.
// With tracks A and B listed, a display naming a removed track and B selected, the result is B;
// with nothing selected it is A. Empty only if no track is listed or the store is gone.
std::optional<Base::UUID> TranscriptPanel::currentID() const {
    if (!store_)
        return std::nullopt;
    // Only listed tracks: an unlisted one would enable a button whose run refuses silently.
    if (listed(transcription(*store_).trackID()))
        return transcription(*store_).trackID();
    if (listed(store_->selection().selectedTrack()))
        return store_->selection().selectedTrack();
    const auto all = tracks();
    if (all.empty())
        return std::nullopt;
    return all.front().id;
}

// No value stands for all tracks here, as the exports expect it.
std::optional<Base::UUID> TranscriptPanel::scopeTrack() const {
    if (!store_ || transcription(*store_).scope() == TranscriptScope::all)
        return std::nullopt;
    return currentID();
}

// Counts the issues of the stored transcripts that belong to the scope. A transcript counts if a
// chosen track plays its asset and it either names no source track or names a chosen one. Say
// track A is chosen and plays asset X: transcripts of X with 2 issues from A, 3 from B and 1
// without a source track give 3.
std::int64_t TranscriptPanel::storedIssueCount() const {
    if (!store_)
        return 0;
    const bool all = transcription(*store_).scope() == TranscriptScope::all;
    const auto current = currentID();
    std::set<Base::UUID> trackIDs;
    std::set<Base::UUID> assetIDs;
    for (const auto& track : tracks()) {
        if (!all && (!current || track.id != *current))
            continue;
        // Sets, because several clips often play the same asset. Each transcript is visited once
        // below, so its issues are not multiplied by the number of clips.
        trackIDs.insert(track.id);
        for (const auto& clip : track.clips)
            assetIDs.insert(clip.assetID);
    }
    std::int64_t count = 0;
    for (const auto& transcript : store_->session().sourceTranscripts)
        if (assetIDs.count(transcript.assetID) &&
            (!transcript.sourceTrackID || trackIDs.count(*transcript.sourceTrackID)))
            count += static_cast<std::int64_t>(transcript.issues.size());
    return count;
}

// Collects the words of one or all tracks into a new document. The document is replaced as a whole
// and never altered, so text_ and the panel can share it. This is the costly path, which is why
// plain state changes use update() alone.
void TranscriptPanel::refresh() {
    if (!store_)
        return;
    const bool all = transcription(*store_).scope() == TranscriptScope::all;
    const auto listedTracks = tracks();
    std::vector<Base::UUID> ids;
    if (all) {
        for (const auto& track : listedTracks)
            ids.push_back(track.id);
    } else if (auto current = currentID()) {
        ids.push_back(*current);
    }
    std::vector<PodcastCore::TranscriptToken> words;
    for (const auto& id : ids)
        for (auto& token : PodcastCore::TranscriptEdits::tokens(store_->session(), id))
            words.push_back(std::move(token));
    // Filled only for all tracks; with a single track the document gets no speaker names.
    std::map<Base::UUID, std::string> names;
    if (all)
        for (const auto& track : listedTracks)
            names[track.id] = track.name;
    // Must come before update(), which reads the entries to decide whether the export button, the
    // text and the hints are shown.
    document_ = std::make_shared<const PodcastCore::TranscriptDocument>(std::move(words), names);
    ++refreshes_;
    text_->setDocument(document_);
    update();
}

// Catches up on what was skipped while the panel was hidden. It first moves the display to a
// listed track if its own is missing or no longer listed, then rebuilds the words.
void TranscriptPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!store_)
        return;
    TranscriptionDisplay& display = transcription(*store_);
    const auto current = currentID();
    const auto all = tracks();
    const std::optional<Base::UUID> next =
        listed(current) ? current : (all.empty() ? std::nullopt : std::optional<Base::UUID>(all.front().id));
    if (display.trackID() != next) {
        // Set before setTrackID(), so displayChanged() sees no new track and does not rebuild; the
        // refresh() below does it once.
        seenTrack_ = next;
        display.setTrackID(next);
    }
    refresh();
}

// The display also reports progress through this signal, so the words are rebuilt only if track or
// scope differ from the values seen last. A report that goes from 40 to 41 percent ends in
// update().
void TranscriptPanel::displayChanged() {
    if (!store_)
        return;
    const TranscriptionDisplay& display = transcription(*store_);
    const bool rebuild = display.trackID() != seenTrack_ || static_cast<int>(display.scope()) != seenScope_;
    // Remembered even while the panel is hidden and no rebuild follows, since showEvent() rebuilds
    // in any case.
    seenTrack_ = display.trackID();
    seenScope_ = static_cast<int>(display.scope());
    if (rebuild && isVisible())
        refresh();
    else
        update();
}

// The words themselves changed, so a visible panel always rebuilds. If the display names a track
// that is no longer listed, it moves to the first listed one, or to none when the list is empty.
void TranscriptPanel::revisionChanged() {
    if (!store_ || !isVisible())
        return;
    TranscriptionDisplay& display = transcription(*store_);
    if (display.trackID() && !listed(display.trackID())) {
        const auto all = tracks();
        // Noted beforehand for the same reason as in showEvent(): the signal from setTrackID()
        // must not cause a second rebuild.
        seenTrack_ = all.empty() ? std::nullopt : std::optional<Base::UUID>(all.front().id);
        display.setTrackID(seenTrack_);
    }
    refresh();
}

// Lets the panel follow the track selected in the studio, except during a run, which keeps its
// track on show, and for a track that is not listed.
void TranscriptPanel::selectedTrackChanged() {
    if (!store_)
        return;
    TranscriptionDisplay& display = transcription(*store_);
    const auto selected = store_->selection().selectedTrack();
    if (display.isRunning() || !listed(selected) || display.trackID() == selected) {
        // An update is still due, because currentID() falls back on the selection when the
        // display's own track is not listed.
        schedule();
        return;
    }
    // No refresh() here: the display's changed signal leads to displayChanged(), which finds the
    // new track and rebuilds if the panel is visible.
    display.setTrackID(selected);
}

// Merges requests into one update() on the next turn of the event loop: three signals in a row
// cost one update. The timer is bound to this panel and does not fire once it is destroyed.
void TranscriptPanel::schedule() {
    if (scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before update(), so that a request made during the update is not lost but starts
        // a new turn.
        scheduled_ = false;
        update();
    });
}

// Hides QWidget::update(): an unqualified call in this class sets the widgets from the store and
// the display instead of asking for a repaint. It reads document_ but does not rebuild it, so it
// is cheap enough for progress reports.
void TranscriptPanel::update() {
    if (!store_)
        return;
    const TranscriptionDisplay& display = transcription(*store_);
    const bool running = display.isRunning();
    const bool canEdit = store_->canEdit();
    const bool all = display.scope() == TranscriptScope::all;
    const auto listedTracks = tracks();
    const auto current = currentID();

    scope_->setCurrentIndex(all ? 1 : 0);
    scope_->setEnabled(!running);
    {
        // Refilled only when the rows change, so an open list is not closed by a progress report.
        QStringList rows;
        // Id and name together make the row, so renaming a track refills the box as well as
        // adding, removing or reordering one.
        for (const auto& track : listedTracks)
            rows << text(track.id.text()) + QLatin1Char('\n') + text(track.name);
        const QSignalBlocker quiet(track_);
        // With no tracks on the first pass, rows equals the still empty trackRows_. The count test
        // lets that pass through, so the placeholder row is added.
        if (rows != trackRows_ || track_->count() == 0) {
            trackRows_ = rows;
            track_->clear();
            if (listedTracks.empty())
                track_->addItem(QStringLiteral("Keine Audiodateien"), QString());
            // A name with nothing visible shows the track's place in the session.
            const auto& session = store_->session().tracks;
            for (const auto& track : listedTracks) {
                const auto at = std::find_if(session.begin(), session.end(),
                                             [&](const auto& t) { return t.id == track.id; });
                // The place counts all tracks of the session, not only the listed ones: a track at
                // index 2 is number 3 even if it is the first row here.
                track_->addItem(NameText::track(track.name, static_cast<int>(at - session.begin()) + 1),
                                text(track.id.text()));
            }
        }
        // findData() gives -1 for an id without a row, which the next line turns into row 0.
        const int at = current ? track_->findData(text(current->text())) : 0;
        track_->setCurrentIndex(std::max(at, 0));
        track_->setToolTip(track_->currentText()); // the whole name of an elided one
    }
    track_->setEnabled(!running && !all);
    {
        // Blocked because setChecked() would emit toggled, whose handler writes to the display.
        const QSignalBlocker quiet(bleed_);
        bleed_->setChecked(display.suppressBleed());
    }
    bleed_->setEnabled(!running);
    language_->setCurrentIndex(std::max(language_->findData(text(display.locale())), 0));
    language_->setEnabled(!running);

    running_->setVisible(running);
    // A fraction of 0.4567 gives 457 of 1000 on the bar and "46 %" in the label. Clamping keeps
    // the value in the bar's range, as QProgressBar ignores one outside it.
    progress_->setValue(static_cast<int>(std::lround(std::clamp(display.fraction(), 0.0, 1.0) * 1000)));
    message_->setText(text(display.message()));
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.0f %%", display.fraction() * 100);
    percent_->setText(QString::fromLatin1(percent));
    start_->setVisible(!running);
    start_->setText(all ? QStringLiteral("Alle Audiospuren transkribieren")
                        : QStringLiteral("Gewählte Spur transkribieren"));
    // During a run the button is hidden above. Otherwise it needs an editable store and a track;
    // with all tracks chosen, current still has a value as soon as one track is listed.
    start_->setEnabled(canEdit && current.has_value());

    // The button to the speech recognition settings appears only together with an error.
    error_->setVisible(display.error().has_value());
    settings_->setVisible(display.error().has_value());
    error_->setText(text(display.error().value_or(std::string())));
    const std::int64_t issues = storedIssueCount();
    // Hidden during a run, when the count would still describe the transcripts that the run is
    // about to replace.
    issues_->setVisible(!running && issues >= 1);
    issues_->setText(
        (issues == 1 ? QStringLiteral("Quelltranskript: %1 Abschnitt ohne sicheren Text. Review enthält die im "
                                      "Projekt verwendeten Stellen.")
                     : QStringLiteral("Quelltranskript: %1 Abschnitte ohne sicheren Text. Review enthält die im "
                                      "Projekt verwendeten Stellen."))
            .arg(issues));

    // Taken from the document on show and not from the session, so the export button matches the
    // words the user sees.
    const bool hasWords = !document_->entries().empty();
    export_->setEnabled(canEdit && hasWords);
    wordImport_->setEnabled(canEdit);
    history_->setEnabled(canEdit);
    {
        const QSignalBlocker quiet(follows_);
        follows_->setChecked(display.followsPlayback());
    }
    text_->setFollow(display.followsPlayback());
    // One legacy word in the document is enough to show the hint; it need not be the whole
    // transcript.
    const bool legacy =
        std::any_of(document_->entries().begin(), document_->entries().end(),
                    [](const PodcastCore::TranscriptTextEntry& e) { return e.token.isLegacy(); });
    legacy_->setVisible(hasWords && legacy);
    text_->setVisible(hasWords);
    help_->setVisible(hasWords);
    empty_->setVisible(!hasWords);
}

// Collects the ids first and then lets the speech model offer step in. The ids are those of the
// moment of the click, so a later change of scope or track does not alter the run.
void TranscriptPanel::transcribe() {
    if (!store_ || !store_->canEdit())
        return;
    std::vector<Base::UUID> ids;
    if (transcription(*store_).scope() == TranscriptScope::all) {
        for (const auto& track : tracks())
            ids.push_back(track.id);
    } else if (auto current = currentID()) {
        ids.push_back(*current);
    }
    if (ids.empty())
        return;
    QPointer<StudioStore> store(store_);
    // Owns copies of the ids and a guarded store pointer, because the offer receives this function
    // and may call it after transcribe() has returned.
    const auto run = [store, ids] {
        if (store)
            StudioTranscription::transcribeTracks(*store, ids);
    };
    // Starts the run here only if ask() returns false. When it returns true, starting is left to
    // the offer, and calling run() as well could start it twice.
    if (!SpeechModelOffer::ask(*store_, transcription(*store_).locale(), window(), run))
        run();
}

// Only asks the run to stop. The panel changes none of its widgets here; they follow when the
// display reports that it is no longer running. Either handle may be absent, so each is checked on
// its own.
void TranscriptPanel::cancel() {
    if (!store_)
        return;
    TranscriptionDisplay& display = transcription(*store_);
    if (display.cancellation)
        display.cancellation->cancel();
    if (display.task)
        display.task->cancel();
}

} // namespace KorvelPodcast
