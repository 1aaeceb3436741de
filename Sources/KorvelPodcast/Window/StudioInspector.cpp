/*
 * Builds the inspector column once and keeps it in step with the store through snapshots. A signal
 * from the store, its selection or the selection range ends in refresh(), which takes a new
 * StudioInspectorDisplay, compares it with the one on show and calls apply() if they differ.
 * apply() picks one case for the selection area, shows the matching panel and pushes values into
 * the widgets. Edits run the other way: a widget's handler hands the input to an editing command,
 * and the change comes back as a signal. The build functions must run before the first apply(),
 * because it uses the widgets they create.
 */
#include "KorvelPodcast/Window/StudioInspector.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Window/VideoClipInspector.hpp"

#include "KorvelPodcast/Console/ClipColorUI.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Widgets/NumericField.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Window/RangeInspector.hpp"
#include "KorvelPodcast/Window/SessionMediaBrowser.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace KorvelPodcast {

using PodcastCore::sessionRate;

// Copies what the column shows out of the store, so that two snapshots can be compared with the
// defaulted ==. Anything apply() needs has to become a field here; a value read straight from the
// store would not trigger an update when it alone changes.
StudioInspectorDisplay StudioInspectorDisplay::of(const StudioStore& store) {
    StudioInspectorDisplay d;
    const auto& session = store.session();
    d.canEdit = store.canEdit();
    d.chapters = session.chapters;
    // The selection holds an ID, not the chapter. If no chapter in the session carries it,
    // selectedChapter stays empty and apply() moves on to the next case instead of showing stale
    // data.
    if (const auto& id = store.selection().selectedChapterID()) {
        auto it =
            std::find_if(d.chapters.begin(), d.chapters.end(), [&](const auto& c) { return c.id == *id; });
        if (it != d.chapters.end())
            d.selectedChapter = *it;
    }
    d.cameraCutCount = static_cast<std::int64_t>(store.selection().selectedCameraCuts().size());
    if (const auto& id = store.selection().selectedVideoClip()) {
        const auto& clips = session.video.clips;
        // Same rule as for chapters: an ID without a matching clip leaves selectedVideo empty.
        auto it = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c.id == *id; });
        if (it != clips.end())
            d.selectedVideo = *it;
    }
    // Without an edit range both range fields keep their defaults, even if a track is selected.
    // That is what lets a clip on that track get its own panel in apply().
    if (store.editRange()) {
        d.rangeTrack = store.selection().selectedTrack();
        d.rangeTrackCount = static_cast<std::int64_t>(store.editTrackIDs().size());
    }
    if (auto chosen = store.selected()) {
        d.selectedClip = chosen->clip;
        // trackIndex is used directly as an index, so selected() has to describe the same state of
        // the session as the tracks read here. The ID decides whether the clip case applies; the
        // whole track is copied as well for the colour button.
        d.selectedClipTrack = session.tracks[chosen->trackIndex].id;
        d.selectedClipTrackValue = session.tracks[chosen->trackIndex];
    }
    d.recoveryURL = store.recoveryURL();
    d.pendingRecordingCount = store.pendingRecordingCount();
    d.hasRecordingIssues = !store.recordingIssues().empty();
    return d;
}

namespace {

QLabel* text(QWidget* parent, const QString& value, int pixels, bool secondary,
             QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(value, parent);
    // Names typed by the user can contain markup characters. As plain text, a chapter called
    // "<b>Intro</b>" appears exactly like that, whereas QLabel's automatic detection would render
    // it as bold.
    label->setTextFormat(Qt::PlainText);
    // Long text has to wrap because the scroll area has its horizontal scroll bar switched off.
    label->setWordWrap(true);
    label->setFont(WindowParts::font(label, pixels, weight));
    // A palette role rather than a fixed colour keeps the dimmed text in line with the palette in
    // use.
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Builds on text() and then changes a copy of the label's font, since letter spacing is not among
// text()'s parameters. The tracking is absolute, in pixels, and not a percentage of the glyph
// width.
QLabel* heading(QWidget* parent, const QString& value, double tracking) {
    auto* label = text(parent, value, 9, true, QFont::DemiBold);
    QFont f = label->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    label->setFont(f);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

// Returns the panel and hands its layout back through column. The panel is not yet part of the
// inspector's column: the caller fills the layout and then adds the widget where it belongs.
QWidget* section(QWidget* parent, const char* name, QVBoxLayout** column) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    *column = new QVBoxLayout(w);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(16);
    return w;
}

// Converts stored frames to the seconds shown in the fields; the setters go back with
// PodcastCore::frames(). The cast comes before the division so that fractions survive: half of
// sessionRate frames gives 0.5, not 0.
double seconds(std::int64_t frames) {
    return static_cast<double>(frames) / sessionRate;
}

} // namespace

// Order matters here: the widgets are built first, then the signals are connected, then the first
// snapshot is applied. A refresh before the build functions had finished would reach null widget
// pointers.
StudioInspector::StudioInspector(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("inspector"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, which is what makes labels wrap and buttons fit
    // with no horizontal scrolling.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    content_ = new QWidget(scroll);
    content_->setObjectName(QStringLiteral("inspectorContent"));
    // A plain child widget does not paint its own background by default, so the Window colour set
    // below needs this flag to show.
    content_->setAutoFillBackground(true);
    QPalette p = content_->palette();
    p.setColor(QPalette::Window, StudioColors::background());
    content_->setPalette(p);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // The layout is already installed at this point. QScrollArea expects that: a layout added
    // after setWidget() would leave the content without a proper size. The scroll area owns
    // content_ from here on.
    scroll->setWidget(content_);

    buildRecovery(column);
    column->addWidget(heading(content_, QStringLiteral("AUSWAHL"), 1.8));
    buildSelection(column);
    column->addSpacing(4);
    column->addWidget(divider(content_));
    column->addSpacing(4);
    buildChapters(column);
    column->addSpacing(6);
    column->addWidget(divider(content_));
    column->addSpacing(6);
    buildWorkspace(column);
    column->addStretch(1);

    // One user action may raise several of the signals connected here. That costs a snapshot and a
    // comparison for each, but apply() runs again only for a snapshot that differs.
    connect(&store, &StudioStore::sessionChanged, this, &StudioInspector::refresh);
    followEditable(store, this, [this] { refresh(); });
    WindowParts::observe(store, this, &StudioInspector::refresh,
                         {&StudioStore::recoveryURLChanged,
                          &StudioStore::pendingRecordingCountChanged,
                          &StudioStore::recordingIssuesChanged});
    WindowParts::observe(store.selection(), this, &StudioInspector::refresh,
                         {&StudioSelection::selectedChapterIDChanged,
                          &StudioSelection::selectedCameraCutsChanged,
                          &StudioSelection::selectedVideoClipChanged, &StudioSelection::selectedTrackChanged,
                          &StudioSelection::selectedTracksChanged, &StudioSelection::selectedClipChanged});
    connect(&store.selectionRange(), &SelectionRangeState::rangeChanged, this, &StudioInspector::refresh);
    // Calls apply() directly instead of refresh(). If the store's first snapshot equalled a
    // default StudioInspectorDisplay, refresh() would return early and the panels would never be
    // sorted into shown and hidden ones.
    display_ = StudioInspectorDisplay::of(store);
    apply();
    WindowParts::clicksKeepTheKeyboard(this);
}

// Creates the panels for all cases up front; apply() later shows the one that fits. The pointer c
// is redirected by each section() call, so widgets added through it must follow the call for their
// own panel. The store is dereferenced freely while building, but the handlers test store_ first,
// because as a QPointer it becomes null if the store is destroyed before the inspector.
void StudioInspector::buildSelection(QVBoxLayout* column) {
    QVBoxLayout* c = nullptr;
    // Chapter.
    chapterSection_ = section(content_, "chapterSection", &c);
    chapterName_ = text(chapterSection_, QString(), 15, false, QFont::Medium);
    chapterName_->setObjectName(QStringLiteral("chapterName"));
    c->addWidget(chapterName_);
    // The setter looks up the chapter in display_ when a value is entered, not when the field is
    // built. One field can therefore serve whichever chapter is selected at that moment.
    chapterPosition_ = new NumericField(
        QStringLiteral("Markerposition"), 0, QStringLiteral("s"), NumberText::Range::nonNegative,
        [this](double seconds) {
            if (store_ && display_.selectedChapter)
                moveChapter(*store_, display_.selectedChapter->id, PodcastCore::frames(seconds));
        },
        chapterSection_);
    chapterPosition_->setObjectName(QStringLiteral("chapterPosition"));
    chapterPosition_->reportTo(studioStatus(*store_));
    c->addWidget(chapterPosition_);
    auto* buttons = new QHBoxLayout;
    chapterRename_ = new QPushButton(QStringLiteral("Umbenennen …"), chapterSection_);
    chapterRename_->setObjectName(QStringLiteral("chapterRename"));
    connect(chapterRename_, &QPushButton::clicked, this, [this] {
        if (store_ && display_.selectedChapter)
            renameChapter(*store_, display_.selectedChapter->id);
    });
    chapterRemove_ = new QPushButton(QStringLiteral("Löschen"), chapterSection_);
    chapterRemove_->setObjectName(QStringLiteral("chapterRemove"));
    buttons->addWidget(chapterRename_);
    buttons->addWidget(chapterRemove_);
    buttons->addStretch(1);
    // The button row was created without a parent; adding it here hands it to the panel's layout.
    c->addLayout(buttons);
    connect(chapterRemove_, &QPushButton::clicked, this, [this] {
        if (store_ && display_.selectedChapter)
            Editing::removeChapter(*store_, display_.selectedChapter->id);
    });
    column->addWidget(chapterSection_);

    // Camera cuts.
    cameraSection_ = section(content_, "cameraCutSection", &c);
    cameraCount_ = text(cameraSection_, QString(), 15, false);
    cameraCount_->setObjectName(QStringLiteral("cameraCutCount"));
    c->addWidget(cameraCount_);
    auto* removeCuts = new QPushButton(QStringLiteral("Ausgewählte Schnitte löschen"), cameraSection_);
    removeCuts->setObjectName(QStringLiteral("cameraCutRemove"));
    // Passes no IDs, unlike the chapter buttons: the command works from the store's own selection
    // of cuts.
    connect(removeCuts, &QPushButton::clicked, this, [this] {
        if (store_)
            removeSelectedCameraCuts(*store_);
    });
    c->addWidget(removeCuts);
    c->addWidget(
        text(cameraSection_,
             QStringLiteral("Delete entfernt die ausgewählten Schnittwechsel. Die Anfangskamera bei 0 "
                            "bleibt bestehen."),
             10, true));
    column->addWidget(cameraSection_);

    // Video clip.
    videoSection_ = section(content_, "videoClipSection", &c);
    // Starts without a clip from here; apply() supplies one through setClip() when the video case
    // is shown.
    videoClip_ = new VideoClipInspector(*store_, videoSection_);
    videoClip_->positionField()->reportTo(studioStatus(*store_));
    videoClip_->lengthField()->reportTo(studioStatus(*store_));
    c->addWidget(videoClip_);
    column->addWidget(videoSection_);

    // This panel sits directly in the column without a section() wrapper, so apply() shows and
    // hides the RangeInspector itself.
    range_ = new RangeInspector(*store_, store_->selectionRange(), content_);
    range_->startField()->reportTo(studioStatus(*store_));
    range_->endField()->reportTo(studioStatus(*store_));
    // The keys that play the range are the ones the user's set gives the transport.
    const auto playKeys = [this] {
        if (store_)
            range_->setPlayKeys(store_->shortcutHints().keysInWords.at(PodcastCore::ShortcutCommand::playStop));
    };
    // Called once by hand for the first text, since the signal connected below reports later
    // changes only.
    playKeys();
    connect(store_, &StudioStore::shortcutsChanged, range_, playKeys);
    column->addWidget(range_);

    // Clip.
    clipSection_ = section(content_, "clipSection", &c);
    clipName_ = new QLineEdit(clipSection_);
    clipName_->setObjectName(QStringLiteral("clipName"));
    clipName_->setPlaceholderText(QStringLiteral("Clipname"));
    clipName_->setFrame(false);
    clipName_->setFont(WindowParts::font(clipName_, 15, QFont::Medium));
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->addWidget(clipName_, 1);
    // The empty track and missing clip ID are placeholders until apply() calls setTrack() with the
    // selected clip's values.
    clipColor_ = new ClipColorButton(*store_, PodcastCore::Track{}, std::nullopt, clipSection_);
    clipColor_->setObjectName(QStringLiteral("clipColor"));
    nameRow->addWidget(clipColor_);
    c->addLayout(nameRow);
    // textEdited fires for the user's typing but not for setText(). With textChanged, apply()
    // filling in the name of a newly selected clip would be sent back to the store as an edit.
    connect(clipName_, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (store_)
            Editing::updateClip(*store_, "name",
                                [name = value.toStdString()](PodcastCore::Clip& clip) { clip.name = name; });
    });
    using NumberText::Range;
    // Shared recipe for the clip's number fields: a start value of 0, refusals reported to the
    // status line, clipSection_ as parent. It does not place the field in a layout; that happens
    // further down, in display order.
    auto field = [&](const char* name, const QString& label, const QString& unit, Range range,
                     NumericField::Setter setter) {
        auto* f = new NumericField(label, 0, unit, range, std::move(setter), clipSection_);
        f->setObjectName(QString::fromLatin1(name));
        f->reportTo(studioStatus(*store_));
        return f;
    };
    position_ = field("clipPosition", QStringLiteral("Position"), QStringLiteral("s"), Range::nonNegative,
                      [this](double v) {
        if (store_ && display_.selectedClip)
            Editing::moveClip(*store_, display_.selectedClip->id, PodcastCore::frames(v), std::nullopt,
                              false);
    });
    offset_ = field("clipOffset", QStringLiteral("Quellstart"), QStringLiteral("s"), Range::nonNegative,
                    [this](double v) {
        // Names no clip, in contrast to the position, length and fade setters, which pass the ID
        // of the displayed one. The frame count is computed once in the capture and then written
        // into the clip that updateClip() hands over.
        if (store_)
            Editing::updateClip(*store_, "offset",
                                [f = PodcastCore::frames(v)](PodcastCore::Clip& clip) { clip.offset = f; });
    });
    // The end edge goes to the shown start plus the length; the trim keeps at least one frame.
    length_ = field("clipLength", QStringLiteral("Länge"), QStringLiteral("s"), Range::positive,
                    [this](double v) {
        // Trimming wants an edge on the timeline, not a duration. For a clip that starts at 10 s,
        // entering 4 gives an end edge at 14 s. The sum is made in frames, so the stored start is
        // not rounded through seconds.
        if (store_ && display_.selectedClip)
            Editing::trimClip(*store_, display_.selectedClip->id,
                              display_.selectedClip->start + PodcastCore::frames(v), false);
    });
    // Any sign is accepted, because a negative dB value is an ordinary attenuation.
    gain_ = field("clipGain", QStringLiteral("Clip-Gain"), QStringLiteral("dB"), Range::any, [this](double v) {
        if (store_)
            Editing::updateClip(*store_, "gain", [v](PodcastCore::Clip& clip) { clip.gainDB = v; });
    });
    // Returns a setter for one edge, so that both fade fields share the code; startEdge is copied
    // into it because the parameter is gone by the time the setter runs. The fields work in
    // milliseconds: 250 becomes 0.25 s and then frames.
    auto fade = [this](bool startEdge) {
        return [this, startEdge](double ms) {
            if (store_ && display_.selectedClip)
                Editing::setClipFade(*store_, display_.selectedClip->id,
                                     PodcastCore::frames(ms / 1000), startEdge, false);
        };
    };
    fadeIn_ = field("clipFadeIn", QStringLiteral("Fade in"), QStringLiteral("ms"), Range::nonNegative, fade(true));
    fadeOut_ =
        field("clipFadeOut", QStringLiteral("Fade out"), QStringLiteral("ms"), Range::nonNegative, fade(false));
    // Moving a clip by its position waits for the editing commands' move.

    c->addWidget(position_);
    c->addWidget(offset_);
    c->addWidget(length_);
    c->addWidget(gain_);
    auto* fades = new QHBoxLayout;
    fades->addWidget(fadeIn_);
    fades->addWidget(fadeOut_);
    c->addLayout(fades);
    column->addWidget(clipSection_);

    // Hint.
    hintSection_ = section(content_, "hintSection", &c);
    c->addWidget(text(hintSection_, QStringLiteral("Cursor oder Bereich setzen."), 14, false));
    c->addWidget(text(
        hintSection_,
        QStringLiteral("Smart: oben auswählen, unten verschieben. Kanten trimmen, obere Ecken für Fades."),
        11, true));
    c->addWidget(
        text(hintSection_,
             QStringLiteral("Umschalt-Klick auf Spurnamen wählt mehrere Spuren für gemeinsame Schnitte."), 11,
             true));
    column->addWidget(hintSection_);
}

void StudioInspector::buildChapters(QVBoxLayout* column) {
    auto* head = new QHBoxLayout;
    head->addWidget(heading(content_, QStringLiteral("KAPITEL"), 1.5));
    head->addStretch(1);
    auto* add = new QToolButton(content_);
    add->setObjectName(QStringLiteral("addChapter"));
    add->setIcon(WindowParts::icon("plus"));
    // The key the user's shortcut set gives chapters (the keypad's "Enter"), read again when the set changes.
    const auto tip = [this, add] {
        if (store_)
            add->setToolTip(QString::fromStdString(
                store_->shortcutHints().help("Kapitel am Cursor", PodcastCore::ShortcutCommand::chapter)));
    };
    // Sets the first tooltip, as the connection below covers later changes of the shortcut set.
    tip();
    connect(store_, &StudioStore::shortcutsChanged, add, tip);
    head->addWidget(add);
    column->addLayout(head);
    connect(add, &QToolButton::clicked, this, [this] {
        if (store_)
            Editing::addChapter(*store_);
    });
    // The rows get a container of their own, so rebuildChapterRows() can empty the whole layout
    // without touching the heading above or the hint and export button below.
    auto* rows = new QWidget(content_);
    rows->setObjectName(QStringLiteral("chapterRows"));
    chapterRows_ = new QVBoxLayout(rows);
    chapterRows_->setContentsMargins(0, 0, 0, 0);
    chapterRows_->setSpacing(0);
    column->addWidget(rows);
    noChapters_ = text(content_, QStringLiteral("Cursor setzen und Kapitel hinzufügen."), 11, true);
    noChapters_->setObjectName(QStringLiteral("noChapters"));
    column->addWidget(noChapters_);
    exportChapters_ = new QPushButton(QStringLiteral("Kapitel exportieren"), content_);
    exportChapters_->setObjectName(QStringLiteral("exportChapters"));
    column->addWidget(exportChapters_, 0, Qt::AlignLeft);
    connect(exportChapters_, &QPushButton::clicked, this, [this] {
        if (store_)
            Editing::exportChapters(*store_);
    });
}

void StudioInspector::buildWorkspace(QVBoxLayout* column) {
    // Adds each button to the column as it is created, so the order of the calls is the order on
    // screen.
    auto button = [&](const char* name, const QString& title) {
        auto* b = new QPushButton(title, content_);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(WindowParts::font(b, 11));
        column->addWidget(b, 0, Qt::AlignLeft);
        return b;
    };
    auto* folder = button("openWorkFolder", QStringLiteral("Arbeitsordner öffnen"));
    connect(folder, &QPushButton::clicked, this, [this] {
        if (store_) {
            const auto& root = store_->workRoot();
            // fromLocalFile() treats the string as a path. Parsed as a URL, a folder name
            // containing "#" or "%" could be cut short or misread.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(root)));
        }
    });
    // The session's media pool: a medium whose clips were deleted or undone goes back onto the timeline
    // from here.
    auto* media = new SessionMediaBrowser(*store_, content_);
    media->setObjectName(QStringLiteral("sessionMediaBrowser"));
    column->addWidget(media);
}

// Work left by an earlier run comes first, above the selection: after a crash it is what the user looks for.
void StudioInspector::buildRecovery(QVBoxLayout* column) {
    // A container around the three buttons, so that apply() can remove the whole block from the
    // column when there is nothing to recover.
    recoverySection_ = new QWidget(content_);
    recoverySection_->setObjectName(QStringLiteral("recoverySection"));
    auto* c = new QVBoxLayout(recoverySection_);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(8);
    auto button = [&](const char* name, const QString& title) {
        auto* b = new QPushButton(title, recoverySection_);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(WindowParts::font(b, 11));
        c->addWidget(b, 0, Qt::AlignLeft);
        return b;
    };
    recovery_ = button("restoreSession", QStringLiteral("Letzte Session wiederherstellen"));
    connect(recovery_, &QPushButton::clicked, this, [this] {
        // Uses the URL from the last snapshot, the one for which the button was shown, and does
        // nothing if that snapshot had none.
        if (store_ && display_.recoveryURL)
            store_->openProject(*display_.recoveryURL, true);
    });
    // Has no title yet because the text contains the number of recordings; apply() writes it.
    pending_ = button("recoverRecordings", QString());
    connect(pending_, &QPushButton::clicked, this, [this] {
        if (store_)
            store_->recoverRecordings();
    });
    issues_ = button("recordingIssues", QStringLiteral("Aufnahmeprobleme anzeigen"));
    connect(issues_, &QPushButton::clicked, this, [this] {
        if (store_)
            store_->showRecordingIssues();
    });
    column->addWidget(recoverySection_);
}

// Common target of the connected signals. It can be called at any rate: after the store is gone it
// does nothing, and an unchanged snapshot ends at the comparison, so applyCount() counts real
// updates and not signals.
void StudioInspector::refresh() {
    if (!store_)
        return;
    auto next = StudioInspectorDisplay::of(*store_);
    if (next == display_)
        return;
    // display_ has to be replaced before apply(), which reads it, as do the handlers that look up
    // the selected chapter or clip.
    display_ = std::move(next);
    apply();
}

// Recreates all rows if any chapter differs, and none if the list is the same. Selecting another
// chapter or clip therefore leaves the existing row buttons alone.
void StudioInspector::rebuildChapterRows() {
    if (shownChapters_ == display_.chapters)
        return;
    shownChapters_ = display_.chapters;
    // A row's own cross may be the button whose click removed its chapter: rows go once it has returned.
    while (QLayoutItem* item = chapterRows_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // takeAt() removes the row from the layout but not from its parent widget. Until the
            // deferred deletion happens, an old row would stay visible among the new ones without
            // this.
            row->hide();
            row->deleteLater();
        }
        // The layout gives up ownership of the item with takeAt(). Deleting the item does not
        // delete the row widget it refers to.
        delete item;
    }
    auto* rows = chapterRows_->parentWidget();
    for (const auto& chapter : shownChapters_) {
        auto* row = new QWidget(rows);
        row->setObjectName(QStringLiteral("chapterRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 3, 0, 3);
        // A long chapter name is elided with the whole name in the tooltip: the column never scrolls sideways.
        auto* pick = new WindowParts::ElidingToolButton(row);
        pick->setObjectName(QStringLiteral("chapterPick"));
        pick->setAutoRaise(true);
        pick->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        pick->setIcon(WindowParts::icon("flag"));
        pick->setFont(WindowParts::font(pick, 11));
        // Two lines in one button: the chapter's name and, below it, its position as clock time.
        pick->setFullText(QString::fromStdString(chapter.name) + QLatin1Char('\n') +
                          QString::fromStdString(PodcastCore::clock(chapter.position)));
        h->addWidget(pick, 1);
        h->addStretch(1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("chapterRowRemove"));
        remove->setAutoRaise(true);
        remove->setIcon(WindowParts::icon("xmark"));
        h->addWidget(remove);
        chapterRows_->addWidget(row);
        // The handlers outlive this loop, and the reference points into shownChapters_, which the
        // next rebuild overwrites. Copies avoid a dangling reference, and they stay current
        // because a moved chapter makes its row be rebuilt.
        Base::UUID id = chapter.id;
        std::int64_t position = chapter.position;
        connect(pick, &QToolButton::clicked, this, [this, id, position] {
            if (!store_)
                return;
            // Selecting may run refresh() before the call returns. The chapter list itself is
            // unchanged by that, so this button is not replaced in the middle of its own click.
            selectChapter(*store_, id);
            store_->focusTimeline(position);
        });
        connect(remove, &QToolButton::clicked, this, [this, id] {
            if (store_)
                Editing::removeChapter(*store_, id);
        });
    }
}

// Writes display_ into the widgets and never reads the store, so what is shown belongs to one
// single snapshot.
void StudioInspector::apply() {
    ++applies_;
    const auto& d = display_;
    // Disabling the parent disables all the children, including the chapter list, the workspace
    // buttons and the recovery block.
    content_->setEnabled(d.canEdit);

    // Several kinds of selection can exist at once, and the first match wins. With a chapter and
    // two camera cuts selected the chapter is shown; with a range over a selected clip, the range.
    // A new kind of selection needs a deliberate place in this order.
    if (d.selectedChapter)
        case_ = Case::chapter;
    else if (d.cameraCutCount >= 1)
        case_ = Case::cameraCuts;
    else if (d.selectedVideo)
        case_ = Case::videoClip;
    else if (d.rangeTrack)
        case_ = Case::range;
    else if (d.selectedClip && d.selectedClipTrack)
        case_ = Case::clip;
    else
        case_ = Case::hint;
    WindowParts::setShown(chapterSection_, case_ == Case::chapter);
    WindowParts::setShown(cameraSection_, case_ == Case::cameraCuts);
    WindowParts::setShown(videoSection_, case_ == Case::videoClip);
    // Updated just for its own case; while hidden, the panel keeps the clip it was last given.
    if (case_ == Case::videoClip)
        videoClip_->setClip(d.selectedVideo);
    WindowParts::setShown(clipSection_, case_ == Case::clip);
    WindowParts::setShown(hintSection_, case_ == Case::hint);
    // Called in every case, also with an empty track and a count of 0, so the panel does not hold
    // on to an earlier range. It comes before the panel is shown.
    range_->setTrack(d.rangeTrack, d.rangeTrackCount);
    WindowParts::setShown(range_, case_ == Case::range);

    // Without a chapter the old name and position remain in the widgets, which is harmless to the
    // display because the panel is hidden in exactly that case.
    if (d.selectedChapter) {
        chapterName_->setText(QString::fromStdString(d.selectedChapter->name));
        chapterPosition_->setValue(seconds(d.selectedChapter->position));
    }
    // Picks the German singular for exactly one: "1 Kameraschnitt", but "2 Kameraschnitte".
    cameraCount_->setText(QString::number(d.cameraCutCount) + (d.cameraCutCount == 1
                                                                   ? QStringLiteral(" Kameraschnitt")
                                                                   : QStringLiteral(" Kameraschnitte")));
    // Tests the clip and not the case, so the fields are also filled while a chapter or range
    // panel covers them.
    if (d.selectedClip) {
        const auto& clip = *d.selectedClip;
        QString name = QString::fromStdString(clip.name);
        // Typing a name changes the store and comes straight back here. setText() moves the cursor
        // to the end and clears the undo history, so writing an identical text would disturb the
        // user in mid-word.
        if (clipName_->text() != name)
            clipName_->setText(name);
        position_->setValue(seconds(clip.start));
        offset_->setValue(seconds(clip.offset));
        length_->setValue(seconds(clip.length));
        gain_->setValue(clip.gainDB);
        // Frames to milliseconds, the reverse of the fade setter: a fade stored as 0.25 s of
        // frames is shown as 250.
        fadeIn_->setValue(seconds(clip.fadeIn) * 1000);
        fadeOut_->setValue(seconds(clip.fadeOut) * 1000);
        if (d.selectedClipTrackValue)
            clipColor_->setTrack(*d.selectedClipTrackValue, clip.id);
    }

    rebuildChapterRows();
    // With no chapters the hint takes the place of the rows, and there is nothing to export.
    WindowParts::setShown(noChapters_, d.chapters.empty());
    exportChapters_->setEnabled(!d.chapters.empty());
    WindowParts::setShown(recovery_, d.recoveryURL.has_value());
    WindowParts::setShown(pending_, d.pendingRecordingCount > 0);
    // Also written when the count is 0, since the button is then hidden. One recording reads "1
    // Spuraufnahme", three read "3 Spuraufnahmen".
    pending_->setText(QString::number(d.pendingRecordingCount) +
                      (d.pendingRecordingCount == 1 ? QStringLiteral(" Spuraufnahme wiederherstellen")
                                                    : QStringLiteral(" Spuraufnahmen wiederherstellen")));
    WindowParts::setShown(issues_, d.hasRecordingIssues);
    // Must cover the same three conditions as the buttons above. If the block stayed visible with
    // all of them hidden, the column would keep an empty gap above the selection.
    WindowParts::setShown(recoverySection_,
                          d.recoveryURL.has_value() || d.pendingRecordingCount > 0 || d.hasRecordingIssues);
}

} // namespace KorvelPodcast
