/*
 * Builds a fixed-height control bar for video editing: a small preview at the left, and beside it
 * three rows of controls above a status area. Clicks run commands on the store or its displays,
 * and signals from the session, the selection, the video display and the export lead back to
 * refresh(), which sets the changing widgets from the current values. The constructor therefore
 * builds the parts first, then connects the signals, then calls refresh() once. Callbacks reach
 * the store through a QPointer and do nothing once it is gone.
 */
#include "KorvelPodcast/Timeline/VideoEditorFooter.hpp"

#include "PodcastCore/Video/ShownFrameRate.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoCanvasControls.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Export/StudioVideoExport.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Production/StudioMulticam.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/TimelineStore.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Video/VideoEditorViews.hpp"
#include "KorvelPodcast/Video/VideoExportViews.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace KorvelPodcast {

namespace {

using PodcastCore::VideoFrameRate;
using PodcastCore::VideoResolution;

// NoFocus keeps a click from taking the keyboard focus away from the widget that has it. A width
// of 0 leaves the button at its natural width.
QPushButton* button(const QString& text, const char* name, QWidget* parent, int width = 0) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(WindowParts::font(parent, 10));
    if (width > 0)
        b->setFixedWidth(width);
    return b;
}

QToolButton* iconButton(const char* icon, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(WindowParts::icon(icon));
    b->setIconSize(QSize(14, 14));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QString resolutionTitle(VideoResolution r) {
    switch (r) {
    case VideoResolution::hd720:
        return QStringLiteral("720p");
    case VideoResolution::fullHD:
        return QStringLiteral("1080p");
    case VideoResolution::ultraHD:
        return QStringLiteral("2160p / 4K");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can point out a resolution added later without a title.
    return {};
}

} // namespace

VideoEditorFooter::VideoEditorFooter(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("videoEditorFooter"));
    setFixedHeight(footerHeight);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(12);
    outer->setAlignment(Qt::AlignTop);

    // The build functions copy store_ into their callbacks, so it has to be set before them, as
    // the initializer list does. The rows appear in the order of the calls below.
    outer->addWidget(buildPreview(store), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(9);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    column->addLayout(buildTrackRow());
    column->addWidget(buildFormatRow(store));
    column->addWidget(buildClipRow());
    buildStatus(column);
    outer->addLayout(column, 1);

    // Connected only now that the parts exist, because refresh() uses the widgets without null
    // tests.
    connect(&store, &StudioStore::sessionChanged, this, &VideoEditorFooter::refresh);
    followEditable(store, this, [this] { refresh(); });
    WindowParts::observe(store.selection(), this, &VideoEditorFooter::refresh,
                         {&StudioSelection::selectedVideoClipChanged,
                          &StudioSelection::selectedVideoClipsChanged});
    connect(&KorvelPodcast::video(store), &NativeVideoDisplay::changed, this, &VideoEditorFooter::refresh);
    connect(&videoExport(store), &VideoExportDisplay::changed, this, &VideoEditorFooter::refresh);
    // The signals report changes only, so the state that already holds is shown by this first
    // call.
    refresh();
}

// The small preview, its overlay while the picture is in its own window, and the loading spinner.
QWidget* VideoEditorFooter::buildPreview(StudioStore& store) {
    // The frame has no layout: its three children are placed by hand and overlap. Qt stacks
    // siblings in the order they are made, so the overlay lies above the preview and the spinner
    // above both.
    auto* frame = new QWidget(this);
    frame->setFixedSize(256, 144);
    preview_ = new VideoPreview(KorvelPodcast::video(store), false, frame);
    preview_->setObjectName(QStringLiteral("videoFooterPreview"));
    preview_->setGeometry(0, 0, 256, 144);
    preview_->installEventFilter(this);
    // A surface that is a widget of its own gets the mouse events first, so it is watched as well
    // as the preview; there may be none.
    if (preview_->surface())
        preview_->surface()->installEventFilter(this);
    detachedOverlay_ = new QWidget(frame);
    detachedOverlay_->setObjectName(QStringLiteral("videoFooterDetached"));
    detachedOverlay_->setGeometry(0, 0, 256, 144);
    auto* overlay = new QVBoxLayout(detachedOverlay_);
    overlay->setSpacing(10);
    overlay->setAlignment(Qt::AlignCenter);
    auto* window = new QLabel(detachedOverlay_);
    window->setPixmap(WindowParts::icon("macwindow").pixmap(22, 22));
    window->setAlignment(Qt::AlignCenter);
    overlay->addWidget(window);
    auto* moved = new QLabel(QStringLiteral("Vorschau im eigenen Fenster"), detachedOverlay_);
    moved->setFont(WindowParts::font(this, 9));
    moved->setAlignment(Qt::AlignCenter);
    overlay->addWidget(moved);
    auto* back = button(QStringLiteral("Zurück in den Editor"), "videoFooterBack", detachedOverlay_);
    // Only closes the window. The overlay goes when refresh() next finds the preview no longer
    // detached.
    connect(back, &QPushButton::clicked, this, [this] {
        if (store_)
            store_->videoPreviewWindow().close();
    });
    overlay->addWidget(back, 0, Qt::AlignCenter);
    spinner_ = new QProgressBar(frame);
    spinner_->setObjectName(QStringLiteral("videoFooterLoading"));
    // An empty range makes the bar a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    // Centred in the frame: (256 - 60) / 2 = 98 and (144 - 12) / 2 = 66.
    spinner_->setGeometry(98, 66, 60, 12);
    return frame;
}

// The first row: multicam, cut list, tracks, sync and import.
QHBoxLayout* VideoEditorFooter::buildTrackRow() {
    // Each callback takes its own copy of this QPointer, which turns null when the store is
    // destroyed.
    const QPointer<StudioStore> guard = store_;
    auto* row1 = new QHBoxLayout;
    multicam_ = button(QStringLiteral("Multicam"), "videoFooterMulticam", this);
    connect(multicam_, &QPushButton::clicked, this, [guard] {
        if (guard)
            StudioMulticam::toggleMulticam(*guard);
    });
    row1->addWidget(multicam_);
    cutList_ = button(QStringLiteral("Schnittliste"), "videoFooterCutList", this);
    connect(cutList_, &QPushButton::clicked, this, [guard] {
        // refresh() does not disable this button, so recording is tested at the click.
        if (!guard || guard->isRecording())
            return;
        ProductionDisplay& production = KorvelPodcast::production(*guard);
        production.setTab(2);
        // An error left from before is cleared before the display is presented.
        production.setError(std::nullopt);
        production.setIsPresented(true);
    });
    row1->addWidget(cutList_);
    auto* title = new QLabel(QStringLiteral("BILD / KAMERASPUREN"), this);
    title->setFont(WindowParts::font(this, 10, QFont::DemiBold));
    row1->addWidget(title);
    row1->addStretch(1);
    addTrack_ = button(QStringLiteral("＋ Videospur"), "videoFooterAddTrack", this);
    connect(addTrack_, &QPushButton::clicked, this, [guard] {
        if (guard)
            Editing::addVideoTrack(*guard);
    });
    row1->addWidget(addTrack_);
    sync_ = button(QStringLiteral("Audio Sync …"), "videoFooterSync", this);
    connect(sync_, &QPushButton::clicked, this, [guard] {
        if (guard)
            StudioMediaSync::showMediaSync(*guard);
    });
    row1->addWidget(sync_);
    import_ = new QToolButton(this);
    import_->setObjectName(QStringLiteral("videoFooterImport"));
    import_->setText(QStringLiteral("Importieren …"));
    import_->setFixedWidth(180);
    // A click opens the menu at once; the button has no action of its own.
    import_->setPopupMode(QToolButton::InstantPopup);
    import_->setFocusPolicy(Qt::NoFocus);
    importMenu_ = new QMenu(import_);
    importMenu_->setObjectName(QStringLiteral("videoFooterImportMenu"));
    connect(importMenu_->addAction(QStringLiteral("Video importieren …")), &QAction::triggered, this,
            [guard] {
                if (guard)
                    Editing::importVideoDialog(*guard, std::nullopt);
            });
    // Kept as a member, since refresh() enables it only while some movie lacks its sound.
    missingSound_ = importMenu_->addAction(QStringLiteral("O-Ton nachimportieren"));
    connect(missingSound_, &QAction::triggered, this, [guard] {
        if (guard)
            Editing::importMissingVideoSound(*guard);
    });
    import_->setMenu(importMenu_);
    row1->addWidget(import_);
    return row1;
}

// The second row: preview window, frame rate, canvas and output size.
QWidget* VideoEditorFooter::buildFormatRow(StudioStore& store) {
    const QPointer<StudioStore> guard = store_;
    row2_ = new QWidget(this);
    auto* row2 = new QHBoxLayout(row2_);
    row2->setContentsMargins(0, 0, 0, 0);
    row2->setSpacing(8);
    auto* window2 = button(QStringLiteral("Vorschaufenster"), "videoFooterWindow", row2_);
    window2->setIcon(WindowParts::icon("expand"));
    window2->setToolTip(QStringLiteral(
        "Große Videovorschau öffnen und auf einen zweiten Monitor ziehen · Doppelklick auf die Vorschau"));
    connect(window2, &QPushButton::clicked, this, [this] { presentWindow(); });
    row2->addWidget(window2);
    frameRate_ = new QComboBox(row2_);
    frameRate_->setObjectName(QStringLiteral("videoFooterFrameRate"));
    frameRate_->setAccessibleName(QStringLiteral("Bildrate"));
    frameRate_->setToolTip(QStringLiteral("Bildrate"));
    frameRate_->setFixedWidth(180);
    frameRate_->setFocusPolicy(Qt::NoFocus);
    // Each entry carries its enum value as an int. The callback and refresh() go by that value and
    // not by the position, so the list may change its order.
    for (VideoFrameRate rate : PodcastCore::allVideoFrameRates)
        frameRate_->addItem(
            QString::fromStdString(PodcastCore::shownTitle(rate)),
            static_cast<int>(rate));
    connect(frameRate_, &QComboBox::activated, this, [this, guard](int index) {
        if (!guard)
            return;
        const auto rate = static_cast<VideoFrameRate>(frameRate_->itemData(index).toInt());
        // A rate chosen by hand is also marked as locked, and both fields change in the same edit.
        Editing::editVideo(*guard, "Video-Bildrate geändert.", false, [rate](PodcastCore::VideoTimeline& v) {
            v.frameRate = rate;
            v.frameRateLocked = true;
        });
        // The box already shows the chosen entry. This sets it back to the rate the session holds,
        // which matters when the edit was not carried out. It causes no loop, as activated is not
        // sent for changes made by code.
        refresh();
    });
    row2->addWidget(frameRate_);
    row2->addWidget(new VideoCanvasControls(store, row2_));
    row2->addStretch(1);
    resolution_ = new QComboBox(row2_);
    resolution_->setObjectName(QStringLiteral("videoFooterResolution"));
    resolution_->setAccessibleName(QStringLiteral("Ausgabe"));
    resolution_->setToolTip(QStringLiteral("Ausgabe"));
    resolution_->setFixedWidth(180);
    resolution_->setFocusPolicy(Qt::NoFocus);
    for (VideoResolution r : PodcastCore::allVideoResolutions)
        resolution_->addItem(resolutionTitle(r), static_cast<int>(r));
    connect(resolution_, &QComboBox::activated, this, [this, guard](int index) {
        if (!guard)
            return;
        const auto r = static_cast<VideoResolution>(resolution_->itemData(index).toInt());
        Editing::editVideo(*guard, "Videoauflösung geändert.", false,
                           [r](PodcastCore::VideoTimeline& v) { v.resolution = r; });
        // Returns the box to the session's resolution if the edit changed nothing, as with the
        // frame rate above.
        refresh();
    });
    row2->addWidget(resolution_);
    return row2_;
}

// The third row: frame steps, clip commands, the magnet and the export.
QWidget* VideoEditorFooter::buildClipRow() {
    const QPointer<StudioStore> guard = store_;
    row3_ = new QWidget(this);
    auto* row3 = new QHBoxLayout(row3_);
    row3->setContentsMargins(0, 0, 0, 0);
    row3->setSpacing(10);
    auto* backward = iconButton("backward-frame", "videoFooterFrameBack", row3_);
    backward->setToolTip(QStringLiteral("Ein Bild zurück"));
    connect(backward, &QToolButton::clicked, this, [this] { step(-1); });
    row3->addWidget(backward);
    auto* forward = iconButton("forward-frame", "videoFooterFrameOn", row3_);
    forward->setToolTip(QStringLiteral("Ein Bild vor"));
    connect(forward, &QToolButton::clicked, this, [this] { step(1); });
    row3->addWidget(forward);
    split_ = button(QStringLiteral("Schnitt"), "videoFooterSplit", row3_);
    connect(split_, &QPushButton::clicked, this, [guard] {
        if (guard)
            Editing::splitVideo(*guard);
    });
    row3->addWidget(split_);
    duplicate_ = button(QStringLiteral("Duplizieren"), "videoFooterDuplicate", row3_);
    connect(duplicate_, &QPushButton::clicked, this, [guard] {
        if (guard)
            Editing::duplicateVideo(*guard);
    });
    row3->addWidget(duplicate_);
    delete_ = button(QStringLiteral("Löschen"), "videoFooterDelete", row3_);
    connect(delete_, &QPushButton::clicked, this, [guard] {
        if (guard)
            Editing::deleteVideo(*guard, false);
    });
    row3->addWidget(delete_);
    magnet_ = iconButton("link", "videoFooterMagnet", row3_);
    magnet_->setText(QStringLiteral("Magnetisch"));
    magnet_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    magnet_->setCheckable(true);
    magnet_->setToolTip(QStringLiteral("Getrennten Originalton beim Verschieben mit dem Bild verbinden"));
    // A checkable button has already flipped when clicked arrives, so `on` is the new state.
    // setChecked in refresh() sends no clicked, so showing the stored value does not write it
    // again.
    connect(magnet_, &QToolButton::clicked, this, [this, guard](bool on) {
        if (guard)
            setDetachedAudioLinking(*guard, on);
        refresh();
    });
    row3->addWidget(magnet_);
    row3->addStretch(1);
    export_ = button(QStringLiteral("Video exportieren …"), "videoFooterExport", row3_, 180);
    connect(export_, &QPushButton::clicked, this, [guard] {
        if (guard)
            StudioVideoExport::showVideoExport(*guard, std::nullopt);
    });
    row3->addWidget(export_);
    return row3_;
}

// The export's progress with its cancel, the error and the hint.
void VideoEditorFooter::buildStatus(QVBoxLayout* column) {
    const QPointer<StudioStore> guard = store_;
    progressRow_ = new QWidget(this);
    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress_ = new QProgressBar(progressRow_);
    progress_->setObjectName(QStringLiteral("videoFooterExportProgress"));
    // The bar counts in thousandths, so refresh() turns a fraction of 0.25 into 250.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress->addWidget(progress_, 1);
    auto* cancel = button(QStringLiteral("Abbrechen"), "videoFooterExportCancel", progressRow_);
    connect(cancel, &QPushButton::clicked, this, [guard] {
        // The token is looked up at the click and not when the row is built, so the cancel reaches
        // the export running at that time; there may be none.
        if (guard)
            if (auto token = videoExport(*guard).cancellation)
                token->cancel();
    });
    progress->addWidget(cancel);
    column->addWidget(progressRow_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("videoFooterError"));
    // Without this, QLabel could take markup characters in an error text for rich text.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(WindowParts::font(this, 9));
    error_->setStyleSheet(QStringLiteral("color: orange;"));
    // Room for two lines, measured after the font is set. The footer's height is fixed, so a long
    // error must not push the rows above it out of place.
    error_->setMaximumHeight(2 * error_->fontMetrics().lineSpacing() + 2);
    column->addWidget(error_);
    hint_ = new QLabel(
        QStringLiteral(
            "Multicam: Kamera 1/2/3 schneidet das Programmbild. Ohne Multicam bestimmt die oberste "
            "sichtbare Kamera das Bild. Auge je Spur = Bildausgabe ein/aus. Kanten trimmen, Mitte "
            "verschieben; vertikales Ziehen wechselt die Videospur. Audio Sync richtet Kamera-O-Ton "
            "und Mikrofonaufnahmen aus."),
        this);
    hint_->setObjectName(QStringLiteral("videoFooterHint"));
    hint_->setWordWrap(true);
    hint_->setFont(WindowParts::font(this, 9));
    hint_->setForegroundRole(QPalette::PlaceholderText);
    hint_->setMaximumHeight(3 * hint_->fontMetrics().lineSpacing() + 2);
    column->addWidget(hint_);
}

// Reads everything anew and writes only to widgets, so it can run after any signal, in any order
// and more than once. A new control that depends on the session, the selection or canEdit() has to
// be set here.
void VideoEditorFooter::refresh() {
    if (!store_)
        return;
    StudioStore& store = *store_;
    const auto& session = store.session();
    const auto& video = session.video;
    const bool canEdit = store.canEdit();
    const NativeVideoDisplay& display = KorvelPodcast::video(store);
    detachedOverlay_->setVisible(display.previewDetached());
    // No spinner while the preview is detached, as it would lie on top of the overlay.
    spinner_->setVisible(!display.previewDetached() && display.loading());
    multicam_->setText(video.multicam.enabled ? QStringLiteral("Multicam ●") : QStringLiteral("Multicam"));
    multicam_->setEnabled(canEdit);
    addTrack_->setEnabled(static_cast<std::int64_t>(video.tracks.size()) <
                          PodcastCore::VideoTimeline::maximumTracks);
    // There has to be a second source to align the first one with.
    sync_->setEnabled(canEdit && PodcastCore::MediaSyncSource::sources(session).size() >= 2);
    import_->setEnabled(canEdit);
    // The first movie without camera sound; graphics have none to take in.
    bool missing = false;
    for (const auto& asset : video.assets)
        if (!asset.audioAssetID && !asset.isStillImage()) {
            missing = true;
            break;
        }
    missingSound_->setEnabled(missing);
    // Disabling a row disables its children too, whatever their own setting. Split, duplicate and
    // delete thus need both an editable store and, further down, a selected clip.
    row2_->setEnabled(canEdit);
    row3_->setEnabled(canEdit);
    // A value that is not in the list gives -1, which leaves the box without a selection.
    frameRate_->setCurrentIndex(frameRate_->findData(static_cast<int>(video.frameRate)));
    resolution_->setCurrentIndex(resolution_->findData(static_cast<int>(video.resolution)));
    const bool focused = Editing::selectedVideo(store).has_value();
    split_->setEnabled(focused);
    duplicate_->setEnabled(focused);
    delete_->setEnabled(focused);
    // A session that has no value for this counts as linked.
    magnet_->setChecked(session.detachedAudioLinking.value_or(true));
    export_->setEnabled(canEdit && store.hasVideo());
    const VideoExportDisplay& exporting = videoExport(store);
    progressRow_->setVisible(exporting.isRunning);
    // The clamp comes before the scaling, so a fraction of 1.2 still shows 1000 and a negative one
    // shows 0.
    progress_->setValue(static_cast<int>(std::clamp(exporting.fraction, 0.0, 1.0) * 1000));
    // Exactly one of three is visible: the progress while an export runs, otherwise the video
    // display's error if there is one, otherwise the hint. An error that arises during an export
    // therefore appears only after it ends.
    const bool showError = !exporting.isRunning && display.error().has_value();
    error_->setVisible(showError);
    if (showError)
        error_->setText(QString::fromStdString(*display.error()));
    hint_->setVisible(!exporting.isRunning && !showError);
}

// Shared by the button and the double-click on the preview. Nothing happens while the session's
// video is not enabled.
void VideoEditorFooter::presentWindow() {
    if (store_ && store_->session().video.enabled)
        store_->videoPreviewWindow().present();
}

void VideoEditorFooter::step(std::int64_t by) {
    // Tested here as well as through the row's enabled state, so the rule also holds for a caller
    // other than the two buttons.
    if (!store_ || !store_->canEdit())
        return;
    // Counts from the playhead in frames of the session's rate, -1 for back and 1 for on. The call
    // is qualified because this method hides the free function of the same name.
    const std::int64_t target =
        PodcastCore::step(store_->session().video.frameRate, store_->transport().display().position, by);
    store_->seek(target, true);
}

bool VideoEditorFooter::eventFilter(QObject* watched, QEvent* event) {
    // The event type is enough to go by, as this class installs the filter only on the preview and
    // its surface.
    if (event->type() == QEvent::MouseButtonDblClick) {
        presentWindow();
        // Consumed even when presentWindow() opens nothing, so the preview does not get the
        // double-click itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VideoEditorFooter::paintEvent(QPaintEvent*) {
    // Runs before the children paint, so the dark ground shows wherever they leave it free.
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.055f, 0.055f, 0.055f));
}

} // namespace KorvelPodcast
