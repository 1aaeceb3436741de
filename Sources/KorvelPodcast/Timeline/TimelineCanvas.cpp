/*
 * Builds the editing view of the timeline and keeps its rows, scroll offset and draw window in
 * step with the store. The scroll area moves the content vertically, while the horizontal offset
 * is a number kept here: lanes stay as wide as the view and shift what they draw. Store, selection
 * and tool changes run through `rebuild`, which creates or retires rows, places them, settles the
 * document width and hands each changed audio lane a snapshot. Scrolling runs through `scrollTo`,
 * which moves lanes and playhead and then reports the new bounds to the viewport state and the
 * scroll bridge. A drag held in a lane or the ruler registers a step through `beginInteraction`,
 * and `advanceInteraction` then scrolls at the edges and replays that step.
 */
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"

#include "KorvelPodcast/Displays/MarkerDisplays.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Production/MulticamProgramLane.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/FileDrops.hpp"
#include "KorvelPodcast/Timeline/LivePlayhead.hpp"
#include "KorvelPodcast/Timeline/LiveRecordingLane.hpp"
#include "KorvelPodcast/Timeline/TimeRuler.hpp"
#include "KorvelPodcast/Timeline/TimelineStore.hpp"
#include "KorvelPodcast/Timeline/TrackHeader.hpp"
#include "KorvelPodcast/Timeline/VideoEditorFooter.hpp"
#include "KorvelPodcast/Timeline/VideoLane.hpp"
#include "KorvelPodcast/Timeline/VideoTrackHeader.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "PodcastCore/Editing/TimelineSelection.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <set>

namespace KorvelPodcast {

namespace {

using PodcastCore::EditTool;
namespace TrackHeight = PodcastCore::TrackHeight;

// Inset in points handed to the edge-scroll velocity, the same for the horizontal and the vertical
// axis.
constexpr double edgeInset = 28;
// While a drag scrolls to the right and fewer points than this remain beyond the view, the
// document grows by one view width.
constexpr double growthThreshold = 48;
// A computed scroll step of this size or less counts as no movement, so a pointer resting at the
// limit does not replay the drag's step.
constexpr double minimumStep = 0.1;
constexpr double drawOverscan = 256;
constexpr double barSteps = 1'000'000; // the scroll bar's int range stays far below INT_MAX

// The switch has no default, so compilers that check enum switches can point at a newly added
// tool; a value outside the enum yields an empty word.
QString toolWord(EditTool tool) {
    switch (tool) {
    case EditTool::zoom:
        return QStringLiteral("Zoom");
    case EditTool::trim:
        return QStringLiteral("Trim");
    case EditTool::selector:
        return QStringLiteral("Auswahl");
    case EditTool::grabber:
        return QStringLiteral("Greifer");
    case EditTool::smart:
        return QStringLiteral("Smart");
    }
    return {};
}

// A row removed by a commit may be the one whose menu or button is running that commit: it goes out of
// sight now and is deleted once the event loop has left its handlers.
void retire(QWidget* widget) {
    // Null is accepted because `rebuild` and `rebuildVideoRows` look up the header with
    // `operator[]`, which gives null for a row without one.
    if (widget == nullptr)
        return;
    widget->hide();
    widget->deleteLater();
}

} // namespace

// ---- height preview and grip ----

void TrackHeightPreview::update(const Base::UUID& id, double height) {
    // The clamped height is a preview beside the session. The signal makes the canvas rebuild, so
    // the row follows the grip before anything is committed.
    heights_[id] = TrackHeight::clamped(height);
    emit changed();
}

// Signals only when an entry was really there, so dropping an unknown row costs no rebuild.
void TrackHeightPreview::remove(const Base::UUID& id) {
    if (heights_.erase(id) > 0)
        emit changed();
}

// The grip knows nothing of tracks: `height` reads the row's current height when a drag starts,
// `preview` receives each intermediate height and `commit` the final one, once, at release.
TrackHeightGrip::TrackHeightGrip(std::function<double()> height, std::function<void(double)> preview,
                                 std::function<void(double)> commit, QWidget* parent)
    : QWidget(parent), height_(std::move(height)), preview_(std::move(preview)), commit_(std::move(commit)) {
    setObjectName(QStringLiteral("heightGrip"));
    setCursor(Qt::SizeVerCursor);
    setToolTip(QStringLiteral("Spurhöhe ziehen · 64 bis 640 Punkte"));
    setAccessibleName(QStringLiteral("Spurhöhe ändern"));
}

void TrackHeightGrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), QColor(255, 255, 255, 31));
}

// The press is remembered in global coordinates, because the preview resizes the row during the
// drag and could move the grip, which would shift local coordinates under a still pointer. An
// empty `initialHeight_` means pressed but not yet dragging.
void TrackHeightGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return event->ignore();
    pressY_ = event->globalPosition().y();
    initialHeight_.reset();
}

void TrackHeightGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const double dy = event->globalPosition().y() - pressY_;
    if (!initialHeight_) {
        // Less than one point of travel stays a click: no start height is taken, and the release
        // then commits nothing.
        if (std::abs(dy) < 1)
            return;
        initialHeight_ = height_();
    }
    // Measured from the start of the drag, not from the last move, so clamping adds up no error. A
    // row of 120 with the pointer 30 points below the press previews 150; back at the press it is
    // 120 again.
    preview_(TrackHeight::clamped(*initialHeight_ + dy));
}

void TrackHeightGrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !initialHeight_)
        return;
    const double dy = event->globalPosition().y() - pressY_;
    const double final = TrackHeight::clamped(*initialHeight_ + dy);
    // The drag state is cleared before `commit_`, which changes the session and can run a rebuild
    // while this handler is still on the stack.
    initialHeight_.reset();
    commit_(final);
}

// ---- canvas ----

TimelineCanvas::TimelineCanvas(StudioStore& store, MediaDropTarget* drop, QWidget* parent)
    : QWidget(parent), store_(&store), state_(&timelineState(store)) {
    setObjectName(QStringLiteral("timelineCanvas"));
    setMinimumSize(0, 0);
    auto* column = new QVBoxLayout(this);
    column_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("timelineStatusStrip"));
    strip->setFixedHeight(statusHeight);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(16, 0, 16, 0);
    modeCounts_ = new QLabel(strip);
    modeCounts_->setObjectName(QStringLiteral("timelineTrackCounts"));
    toolMode_ = new QLabel(strip);
    toolMode_->setObjectName(QStringLiteral("timelineToolMode"));
    for (QLabel* label : {modeCounts_, toolMode_}) {
        QFont font = label->font();
        font.setPixelSize(9);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    stripRow->addWidget(modeCounts_);
    stripRow->addStretch(1);
    stripRow->addWidget(toolMode_);
    column->addWidget(strip);

    auto* ruler = new QWidget(this);
    ruler->setObjectName(QStringLiteral("timelineRulerRow"));
    ruler->setFixedHeight(rulerHeight);
    auto* rulerRow = new QHBoxLayout(ruler);
    rulerRow->setContentsMargins(0, 0, 0, 0);
    rulerRow->setSpacing(0);
    auto* box = new QWidget(ruler);
    box->setFixedWidth(headerWidth);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 0, 10, 0);
    auto* unit = new QComboBox(box);
    unit->setObjectName(QStringLiteral("rulerUnit"));
    unit->setAccessibleName(QStringLiteral("Zeitlineal"));
    // The item order must match the numeric values of `TimelineRulerUnit`: the index is cast to
    // the enum and back.
    unit->addItem(QStringLiteral("Min:Sek"));
    unit->addItem(QStringLiteral("Timecode"));
    unit->addItem(QStringLiteral("Samples"));
    unit->setCurrentIndex(static_cast<int>(
        store.workflow().rulerUnit.value_or(PodcastCore::TimelineRulerUnit::minutesSeconds)));
    // `activated` fires for a choice by the user, not for `setCurrentIndex`, so showing the stored
    // unit does not write it back to the session.
    connect(unit, &QComboBox::activated, this, [this](int index) {
        if (store_)
            Editing::setRulerUnit(*store_, static_cast<PodcastCore::TimelineRulerUnit>(index));
    });
    // Keys belong to the window's shortcuts, not to the timeline's controls.
    unit->setFocusPolicy(Qt::NoFocus);
    auto* marker = new QToolButton(box);
    marker->setFocusPolicy(Qt::NoFocus);
    marker->setObjectName(QStringLiteral("markerButton"));
    marker->setText(QStringLiteral("⚑"));
    marker->setFixedSize(22, 22);
    marker->setAutoRaise(true);
    marker->setToolTip(QStringLiteral("Marker am Cursor setzen"));
    connect(marker, &QToolButton::clicked, this, [this] {
        if (store_)
            Editing::addChapter(*store_);
    });
    boxRow->addWidget(unit, 1);
    boxRow->addWidget(marker);
    rulerRow->addWidget(box);
    auto* timeRuler = new TimeRuler(store, viewport_, this, ruler);
    rulerRow->addWidget(timeRuler, 1);
    column->addWidget(ruler);

    body_ = new QScrollArea(this);
    body_->setObjectName(QStringLiteral("timelineBody"));
    body_->setFrameShape(QFrame::NoFrame);
    // The scroll area must not scroll sideways: horizontal movement belongs to `offset_` and to
    // the separate bar under the lanes.
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the viewport's width, not the document's, and grows beyond its height when
    // `relayout` sets a larger minimum height. That minimum is what gives the vertical bar its
    // range.
    body_->setWidgetResizable(true);
    body_->setMinimumSize(0, 0);
    body_->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("timelineContent"));
    body_->setWidget(content);
    // The content always covers the viewport, and the content paints only its bare parts itself (the
    // lanes paint every pixel of theirs): otherwise the same pixels are filled two or three times a frame.
    body_->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // This promises Qt that every exposed pixel gets painted, so nothing is erased beforehand;
    // `paintBareContent` keeps the promise for the parts that no opaque row covers.
    content->setAttribute(Qt::WA_OpaquePaintEvent);
    // Neither the header column nor the lane stack has a Qt layout; `relayout` sets the geometry
    // of both and of their rows.
    headers_ = new QWidget(content);
    headers_->setObjectName(QStringLiteral("timelineHeaders"));
    stack_ = new QWidget(content);
    stack_->setObjectName(QStringLiteral("timelineLanes"));
    // The lanes hold the editor's keys: a click on a lane, or Tab, hands them the keyboard; the headers beside
    // them take none, so a click there leaves it where it was.
    stack_->setFocusPolicy(Qt::StrongFocus);
    stack_->setAccessibleName(QStringLiteral("Timeline"));
    holdsEditorKeys(stack_);
    dropArea_ = new QLabel(QStringLiteral("Audio oder Video aus dem Dateimanager hier ablegen"), stack_);
    dropArea_->setObjectName(QStringLiteral("timelineDropArea"));
    dropArea_->setAlignment(Qt::AlignCenter);
    dropArea_->setForegroundRole(QPalette::PlaceholderText);
    // A click on the ruler places the cursor: the lanes take the keys, as from a click on them.
    timeRuler->setFocusProxy(stack_);
    timeRuler->setFocusPolicy(Qt::ClickFocus);
    // The playhead reads zoom and offset through callbacks, so after either changes it is enough
    // to call `follow()`.
    playhead_ = new LivePlayhead(
        store.transport(), [this] { return state_ ? state_->zoom() : 0.5; }, [this] { return offset_; },
        stack_);
    // The filter on the content handles its resize and paint, the one on the viewport picks out
    // horizontal wheel turns before the scroll area sees them.
    content->installEventFilter(this);
    body_->viewport()->installEventFilter(this);
    column->addWidget(body_, 1);

    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(headerWidth, 0, 0, 0);
    bar_ = new QScrollBar(Qt::Horizontal, this);
    bar_->setObjectName(QStringLiteral("timelineScrollBar"));
    bar_->setFocusPolicy(Qt::NoFocus);
    barRow->addWidget(bar_);
    column->addLayout(barRow);
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
        // Changes made by `syncBar` are not scrolling by hand. Without this check the rounded bar
        // value would be written back into `offset_`.
        if (syncingBar_)
            return;
        bridge_.userScrollStarted();
        // A bar step is worth `barScale_` points; the vertical position is passed unchanged.
        scrollTo(static_cast<double>(value) * barScale_, bounds().y());
    });
    // The scroll area has already moved the rows by itself, so the bridge only has to be told.
    connect(body_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { bridge_.reportOffset(); });

    if (drop != nullptr) {
        QPointer<QWidget> slot = drop;
        drop->scrollOffset = [this, slot] {
            // Slot x to document x: the lanes start right of the header column.
            const double left = slot ? stack_->mapTo(slot.data(), QPoint(0, 0)).x() : 0;
            // Adding this to a slot x gives the document x. With the lanes starting 200 points
            // into the slot and an offset of 500 the result is 300, so slot x 260 becomes 560,
            // which is 60 points into the view.
            return offset_ - left;
        };
    }

    bridge_.setInteraction(&store.timelineInteraction());
    bridge_.onVisibleRect = [this](const QRectF& rect) { viewport_.setVisibleRect(rect); };
    // Replaces the horizontal position alone; the vertical position and the size stay as last
    // reported.
    bridge_.onHorizontalOffset = [this](double x) {
        const QRectF& current = viewport_.visibleRect();
        viewport_.setVisibleRect(QRectF(x, current.y(), current.width(), current.height()));
    };
    // A new draw window changes nothing of the store: the lanes keep their cards.
    connect(&viewport_.drawing(), &TimelineDrawingViewport::changed, this, [this] {
        const QRectF drawing = viewport_.drawing().rect();
        const PodcastCore::TimelineDrawWindow window(drawing.x(), drawing.width(), documentWidth_,
                                                     drawOverscan);
        for (auto* lane : lanes())
            lane->setWindow(window);
        for (auto* lane : videoLanes())
            lane->setWindow(window);
        if (programLane_)
            programLane_->update();
    });
    connect(&heightPreview_, &TrackHeightPreview::changed, this, [this] { rebuild(); });

    // With the canvas as context object these connections end with it, so no rebuild runs on a
    // destroyed canvas.
    auto rebuildOn = [this](auto* sender, auto signal) { connect(sender, signal, this, [this] { rebuild(); }); };
    rebuildOn(&store, &StudioStore::sessionChanged);
    TimelineState& state = *state_;
    rebuildOn(&state, &TimelineState::zoomChanged);
    rebuildOn(&state, &TimelineState::editToolChanged);
    rebuildOn(&state, &TimelineState::editModeChanged);
    followEditable(store, this, [this] { rebuild(); });
    rebuildOn(&store, &StudioStore::recordingTimelineEndChanged);
    // Selection changes go through a full rebuild because the highlight is part of each card's
    // display data and the headers are refreshed there too. Lanes whose snapshot stays equal are
    // left alone by `refreshLanes`.
    for (auto signal : {&StudioSelection::selectedClipChanged, &StudioSelection::selectedTimelineClipsChanged,
                        &StudioSelection::selectedTrackChanged, &StudioSelection::selectedTracksChanged,
                        &StudioSelection::selectedVideoClipChanged,
                        &StudioSelection::selectedVideoClipsChanged,
                        &StudioSelection::selectedVideoTrackChanged,
                        &StudioSelection::selectedVideoTracksChanged,
                        &StudioSelection::videoEditingFocusedChanged})
        connect(&store.selection(), signal, this, [this] { rebuild(); });
    // The overlays redraw on their own objects' changes; the cards stay as they are.
    auto repaintOn = [this](auto* object, auto signal) {
        connect(object, signal, this, [this] {
            for (auto* lane : lanes())
                lane->update();
            for (auto* lane : videoLanes())
                lane->update();
        });
    };
    repaintOn(&store.selectionRange(), &SelectionRangeState::rangeChanged);
    repaintOn(&silenceMarkers(store), &SilenceMarkerDisplay::changed);
    repaintOn(&fillerMarkers(store), &FillerMarkerDisplay::changed);
    auto feedOn = [this](auto signal) { connect(store_.data(), signal, this, [this] { feedBridge(); }); };
    connect(&store.selection(), &StudioSelection::focusRevisionChanged, this, [this] { feedBridge(); });
    feedOn(&StudioStore::isPlayingChanged);
    feedOn(&StudioStore::isRecordingChanged);
    feedOn(&StudioStore::workflowChanged);
    connect(&state, &TimelineState::timelineFollowSuspendedChanged, this, [this] { feedBridge(); });
    // This connection comes after the one that rebuilds on `zoomChanged`. Qt calls slots in the
    // order of connection, so the document width already fits the new zoom when the bridge hears
    // of it.
    connect(&state, &TimelineState::zoomChanged, this, [this] { feedBridge(); });
    connect(&store.transport(), &TransportState::displayChanged, this, [this] { feedBridge(); });
    // The interaction can demand a minimum document width, so a change in it has to pass through
    // the width calculation.
    connect(&store.timelineInteraction(), &TimelineInteraction::changed, this,
            [this] { updateDocumentWidth(); });
    connect(&store.timelineMove(), &TimelineMovePreview::changed, this, [this] {
        for (auto* lane : lanes())
            lane->moveChanged();
        for (auto* lane : videoLanes())
            lane->update();
    });
    // Everything above only wires things up; these two calls bring in the rows and the bridge's
    // first inputs, and they need all the child widgets to exist.
    rebuild();
    feedBridge();
}

TimelineCanvas::~TimelineCanvas() {
    // An interaction belongs to the store and would stay open there after the canvas is gone. A
    // set `update` is the sign that one is running.
    if (store_ && store_->timelineInteraction().update)
        store_->timelineInteraction().end();
    bridge_.dismantle();
}

// The map is sorted by UUID, so the order on screen comes from `laneOrder_`; an ID without a
// widget is skipped.
std::vector<AudioLane*> TimelineCanvas::lanes() const {
    std::vector<AudioLane*> out;
    for (const auto& id : laneOrder_)
        if (auto it = laneWidgets_.find(id); it != laneWidgets_.end())
            out.push_back(it->second);
    return out;
}

// Called from one lane's paint, this collects the missing tiles of the lanes in view and paints
// them as a single batch, so that the lanes painted next find theirs ready. It gives up early when
// there is one painter or when the other lanes are not about to be painted.
void TimelineCanvas::paintMissingTiles(const AudioLane& from, const QPainter& painter, const QRect& exposed) {
    if (LaneTileCache::painters() <= 1)
        return;
    // Only a paint of the whole canvas, window or lane stack paints the other lanes next, into the same
    // device.
    const QTransform t = painter.deviceTransform();
    const double dpr = t.m11();
    const QPoint inCanvas = from.mapTo(this, QPoint());
    // Tells whether the painter's origin is the lane's position inside a given ancestor, in device
    // pixels. At a scale of 2, a lane at (180, 60) in the canvas needs a translation of (360,
    // 120).
    const auto at = [&](QPoint origin) {
        return std::abs(t.dx() - origin.x() * dpr) < 1e-6 && std::abs(t.dy() - origin.y() * dpr) < 1e-6;
    };
    // The three origins stand for a paint of the canvas, of the window and of the lane stack. With
    // another origin, such as the lane painted by itself, nothing is prepared for its neighbours.
    if (!at(inCanvas) && !at(from.mapTo(from.window(), QPoint())) && !at(from.mapTo(stack_, QPoint())))
        return;
    // A lane whose own tiles are all there paints alone (a change in another lane).
    const LaneTileCache::Target own = LaneTileCache::Target::of(painter);
    if (from.tilesComplete(own, exposed))
        return;
    const QWidget* viewport = body_->viewport();
    LaneTileCache::Target target = own;
    LaneTileCache::Batch batch;
    for (AudioLane* lane : lanes()) {
        // Hidden lanes, lanes that draw without tiles and lanes scrolled out of the viewport are
        // left out, as their tiles would not be used by this paint.
        if (!lane->isVisible() || lane->drawsDirectly() ||
            !QRect(lane->mapTo(viewport, QPoint()), lane->size()).intersects(viewport->rect()))
            continue;
        // The target was taken from the calling lane's painter, so its font holds for that lane
        // alone; the others bring their own.
        target.font = lane == &from ? own.font : lane->font();
        const int dx = lane->mapTo(this, QPoint()).x() - inCanvas.x();
        // `exposed` is in the calling lane's coordinates. Its horizontal span is shifted to the
        // other lane, while the vertical span says nothing about that lane, so the full height is
        // requested.
        lane->addMissingTiles(batch, target, QRect(exposed.left() - dx, 0, exposed.width(), lane->height()));
    }
    batch.run();
}

std::vector<VideoLane*> TimelineCanvas::videoLanes() const {
    std::vector<VideoLane*> out;
    for (const auto id : videoOrder_)
        if (auto it = videoLanes_.find(id); it != videoLanes_.end())
            out.push_back(it->second);
    return out;
}

VideoTrackHeader* TimelineCanvas::videoHeader(std::int64_t track) const {
    auto it = videoHeaders_.find(track);
    return it == videoHeaders_.end() ? nullptr : it->second;
}

VideoEditorFooter* TimelineCanvas::footer() const {
    return footer_;
}

// At least one point, so that widths built on it stay positive before the first layout.
double TimelineCanvas::visibleWidth() const {
    return std::max(1, stack_->width());
}

// The visible part of the document: x from the offset kept here, y from the scroll area's bar.
QRectF TimelineCanvas::bounds() const {
    return QRectF(offset_, body_->verticalScrollBar()->value(), visibleWidth(), body_->viewport()->height());
}

std::optional<double> TimelineCanvas::documentWidth() const {
    return documentWidth_;
}

// Only x needs the offset. The stack itself moves with vertical scrolling, so the mapped y already
// counts from the top of the rows. A pointer 100 points into the lanes at offset 400 lies at x
// 500.
QPointF TimelineCanvas::documentPoint(const QPoint& global) const {
    const QPoint local = stack_->mapFromGlobal(global);
    return QPointF(local.x() + offset_, local.y());
}

// The one path for changing the horizontal offset by scrolling. A value that is not finite leaves
// its axis where it is. With a document of 3000 points and a view of 1000 the limit is 2000, so a
// request for 2500 ends there.
void TimelineCanvas::scrollTo(double x, double y) {
    const double limit = std::max(documentWidth_ - visibleWidth(), 0.0);
    const double next = std::isfinite(x) ? std::clamp(x, 0.0, limit) : offset_;
    // The bar limits the value to its own range, and its change signal reports to the bridge.
    if (std::isfinite(y))
        body_->verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
    if (next != offset_) {
        // The distance the drawn content moves, opposite to the offset: from 100 to 130 gives -30,
        // so the lanes shift left.
        const double dx = offset_ - next;
        offset_ = next;
        syncBar();
        // The playhead lies over the lanes, so each one is told which area it covers, in that
        // lane's own coordinates. The rectangle is taken before `follow()` moves the playhead and
        // is empty while it is hidden.
        const QRect over = playhead_->isVisible() ? playhead_->geometry() : QRect();
        for (auto* lane : lanes())
            lane->scrollContent(dx, over.translated(-lane->pos()));
        if (programLane_)
            programLane_->update();
        for (auto* lane : videoLanes())
            lane->scrolled();
        playhead_->follow();
    }
    // Runs even when x did not change, since the vertical position may have.
    showBounds();
}

void TimelineCanvas::showBounds() {
    // A frame painted before the bridge's report would draw the lanes and the ruler in the window of the
    // old offset or zoom: after a jump or a zoom step, lanes without their cards.
    viewport_.setVisibleRect(bounds());
    bridge_.reportOffset();
}

// Maps the offset onto the bar's integer range. Up to a million points one step is one point; a
// range of 4,000,000 gives a scale of 4, so offset 2,000,000 shows as 500,000. The maximum is
// rounded up to keep the document's end reachable, and `scrollTo` cuts off any excess.
void TimelineCanvas::syncBar() {
    const double range = std::max(documentWidth_ - visibleWidth(), 0.0);
    barScale_ = std::max(1.0, range / barSteps);
    // Both `setRange` and `setValue` can emit `valueChanged`, so the flag has to enclose all the
    // setters.
    syncingBar_ = true;
    bar_->setRange(0, static_cast<int>(std::ceil(range / barScale_)));
    bar_->setPageStep(std::max(1, static_cast<int>(visibleWidth() / barScale_)));
    bar_->setSingleStep(std::max(1, static_cast<int>(40 / barScale_)));
    bar_->setValue(static_cast<int>(std::lround(offset_ / barScale_)));
    syncingBar_ = false;
}

// Returns true when the width changed, in which case the lanes have already been refreshed;
// `rebuild` relies on that to avoid doing it twice.
bool TimelineCanvas::updateDocumentWidth() {
    if (!store_)
        return false;
    const double viewport = std::max(1, width() - headerWidth);
    const double computed =
        PodcastCore::TimelineNavigation::documentWidth(store_->displayDuration(), state_->zoom(), viewport);
    // A running drag can hold the document wider than the session needs, so that there is room to
    // scroll into beyond its end.
    const double next = std::max(computed, store_->timelineInteraction().minimumDocumentWidth());
    const bool changed = next != documentWidth_;
    if (changed) {
        documentWidth_ = next;
        const double limit = std::max(documentWidth_ - visibleWidth(), 0.0);
        // When the document shrinks, for example on zooming out, the old offset can lie past the
        // new limit. It is pulled back and reported before `refreshLanes`, which builds the draw
        // window from the viewport state.
        if (offset_ > limit) {
            offset_ = limit;
            showBounds();
        }
        playhead_->follow();
        refreshLanes();
        for (auto* lane : lanes())
            lane->update();
    }
    // Also needed at an unchanged width, since the visible width, and with it the bar's range and
    // page step, may differ.
    syncBar();
    return changed;
}

// Expects a live store; `rebuild`, its caller here, has checked that.
void TimelineCanvas::refreshStatus() {
    const auto& session = store_->session();
    modeCounts_->setText(
        QStringLiteral("MONO %1/8   ·   STEREO %2/4").arg(session.monoCount()).arg(session.stereoCount()));
    const QString mode = state_->editMode() == PodcastCore::EditMode::shuffle ? QStringLiteral("Shuffle")
                                                                              : QStringLiteral("Slip");
    toolMode_->setText(mode.toUpper() + QStringLiteral(" / ") + toolWord(state_->editTool()).toUpper());
}

// Brings the widgets in line with the session without recreating those that still have a track.
// Rows are created and retired first, then placed, and the lanes get their snapshots last, because
// these carry the row frames and the document width.
void TimelineCanvas::rebuild() {
    if (!store_)
        return;
    const auto tracks = store_->session().visibleAudioTracks();
    // The preview heights go in beside the tracks, so a row being dragged is laid out at its
    // preview height while the session still holds the old one.
    layout_ = PodcastCore::TrackVerticalLayout(tracks, heightPreview_.heights());
    std::vector<Base::UUID> order;
    std::set<Base::UUID> present;
    for (const auto& track : tracks) {
        order.push_back(track.id);
        present.insert(track.id);
        if (!laneWidgets_.count(track.id)) {
            auto* lane = new AudioLane(*store_, *this, track.id, stack_);
            WindowParts::setShown(lane, true);
            laneWidgets_[track.id] = lane;
            // The callbacks outlive this call, so they capture a copy of the ID; `track` refers
            // into the local list.
            const Base::UUID id = track.id;
            auto* header = new TrackHeader(
                *store_, id,
                [this, id] {
                    // Looked up at the time of the call, so a drag starts from the current height;
                    // a row that has left the layout falls back to the standard one.
                    auto row = layout_.row(id);
                    return row ? row->height : TrackHeight::standard;
                },
                [this, id](double h) { heightPreview_.update(id, h); },
                [this, id](double h) { commitHeight(id, h); }, headers_);
            WindowParts::setShown(header, true);
            headerWidgets_[track.id] = header;
        }
        // Headers are refreshed on each rebuild, new or not; the lanes get their data later,
        // through snapshots.
        static_cast<TrackHeader*>(headerWidgets_[track.id])->refresh();
    }
    for (auto it = laneWidgets_.begin(); it != laneWidgets_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        retire(it->second);
        // The header goes first because its key is read through `it`, which is invalid once the
        // lane's entry has been erased.
        retire(headerWidgets_[it->first]);
        headerWidgets_.erase(it->first);
        it = laneWidgets_.erase(it);
    }
    laneOrder_ = std::move(order);
    dropArea_->setVisible(tracks.empty() && !store_->session().video.enabled);
    const auto& video = store_->session().video;
    // The programme lane exists exactly while both video and multicam are enabled. Null means
    // absent, and the layout, scrolling and drawing code checks for that.
    if (video.enabled && video.multicam.enabled && !programLane_) {
        programLane_ = new MulticamProgramLane(*store_, stack_);
        programLane_->offset = [this] { return offset_; };
        programLane_->documentWidth = [this] { return documentWidth_; };
        // The programme lane follows time alone, so its step receives just the document x and
        // vertical edge scrolling stays off.
        programLane_->beginInteraction = [this](std::function<void(double)> step) {
            beginInteraction([step = std::move(step)](QPointF document) { step(document.x()); }, false);
        };
        programLane_->show();
    } else if (!(video.enabled && video.multicam.enabled) && programLane_) {
        retire(programLane_);
        programLane_ = nullptr;
    }
    rebuildVideoRows();
    relayout();
    // A new width (a zoom step) has refreshed the lanes already, and nothing has changed since.
    if (!updateDocumentWidth())
        refreshLanes();
    refreshStatus();
    playhead_->follow();
}

// Stacks the audio rows, then the programme lane, then the video rows, and gives each header the
// same top and height as its lane. It reads `layout_`, `videoOrder_` and the drop area's
// visibility, so these must be up to date before the call.
void TimelineCanvas::relayout() {
    QWidget* content = body_->widget();
    const double rows = layout_.height();
    // The programme lane lies under the audio rows.
    const double program = programLane_ ? MulticamProgramLane::laneHeight : 0;
    const double video = VideoLaneGeometry::laneHeight * static_cast<double>(videoOrder_.size());
    const int total =
        static_cast<int>(std::ceil(dropArea_->isVisible() ? dropHeight : rows + program + video));
    // This can resize the content and so re-enter through `eventFilter`. It settles there, because
    // the nested pass sets the same minimum again.
    content->setMinimumHeight(total);
    const int laneWidth = std::max(0, content->width() - headerWidth);
    // Both columns reach at least to the bottom of the content, so the bare area under the last
    // row still belongs to them.
    headers_->setGeometry(0, 0, headerWidth, std::max(total, content->height()));
    stack_->setGeometry(headerWidth, 0, laneWidth, std::max(total, content->height()));
    dropArea_->setGeometry(0, 0, laneWidth, dropHeight);
    if (programLane_)
        programLane_->setGeometry(0, static_cast<int>(std::lround(rows)), laneWidth,
                                  MulticamProgramLane::laneHeight);
    // The playhead crosses the video rows too.
    playhead_->setRowsHeight(videoOrder_.empty() ? rows : rows + program + video);
    for (std::size_t i = 0; i < videoOrder_.size(); ++i) {
        const int top = static_cast<int>(std::lround(rows + program)) +
                        VideoLaneGeometry::laneHeight * static_cast<int>(i);
        if (auto it = videoLanes_.find(videoOrder_[i]); it != videoLanes_.end())
            it->second->setGeometry(0, top, laneWidth, VideoLaneGeometry::laneHeight);
        if (auto it = videoHeaders_.find(videoOrder_[i]); it != videoHeaders_.end())
            it->second->setGeometry(0, top, headerWidth, VideoLaneGeometry::laneHeight);
    }
    for (const auto& row : layout_.rows) {
        const int top = static_cast<int>(std::lround(row.top));
        // Top and bottom are rounded separately and the height is their difference, so neighbours
        // share an edge. Two rows of 70.5 become 0 to 71 and 71 to 141, heights 71 and 70;
        // rounding each height on its own would make them overlap.
        const int height = static_cast<int>(std::lround(row.bottom())) - top;
        if (auto it = laneWidgets_.find(row.id); it != laneWidgets_.end())
            it->second->setGeometry(0, top, laneWidth, height);
        if (auto it = headerWidgets_.find(row.id); it != headerWidgets_.end())
            it->second->setGeometry(0, top, headerWidth, height);
    }
}

// Gives each audio lane a snapshot of its track, row, draw window and cards, and passes over lanes
// for which nothing changed. It reads the window from the viewport state, so a new offset has to
// be reported there first.
void TimelineCanvas::refreshLanes() {
    if (!store_)
        return;
    const auto& session = store_->session();
    const QRectF drawing = viewport_.drawing().rect();
    const PodcastCore::TimelineDrawWindow window(drawing.x(), drawing.width(), documentWidth_, drawOverscan);
    const bool trim = state_->editTool() == EditTool::trim || state_->editTool() == EditTool::smart;
    const bool canEdit = store_->canEdit();
    const std::set<Base::UUID> edited = store_->editTrackIDs();
    const bool linking = session.detachedAudioLinking.value_or(true);
    // Used both for comparing with the shown cards and for building new ones, so the two cannot
    // drift apart. A clip whose asset is not found shows zero frames and channels.
    const auto display = [&](const PodcastCore::Clip& clip) {
        ClipCardDisplay d;
        d.zoom = state_->zoom();
        const auto* asset = session.findAsset(clip.assetID);
        d.hasAsset = asset != nullptr;
        d.assetFrames = asset ? asset->frames : 0;
        d.assetChannels = asset ? asset->channels : 0;
        d.trimHandles = trim;
        d.highlighted = clip.id == store_->selection().selectedClip() ||
                        store_->selection().selectedTimelineClips().count(clip.id) > 0;
        d.canEdit = canEdit;
        d.detachedAudioIsLinked = linking;
        return d;
    };
    // The visible audio tracks, in their order, without a copy of the session's clips.
    for (const auto& track : session.tracks) {
        if (track.videoTrackID)
            continue;
        auto it = laneWidgets_.find(track.id);
        if (it == laneWidgets_.end())
            continue;
        const PodcastCore::TrackVerticalFrame row =
            layout_.row(track.id).value_or(PodcastCore::TrackVerticalFrame{});
        const bool rangeActive = edited.count(track.id) > 0;
        std::set<Base::UUID> rightIDs;
        std::set<Base::UUID> leftIDs;
        // The right clip of a crossfade is linked at its start and the left one at its end: with A
        // fading into B, A gets `linkedOut` and B gets `linkedIn`. A clip between two crossfades
        // has both.
        for (const auto& crossfade : PodcastCore::Edits::crossfades(track)) {
            rightIDs.insert(crossfade.rightID);
            leftIDs.insert(crossfade.leftID);
        }
        // A lane whose snapshot would come out equal keeps it: after a one-clip change the other lanes
        // copy none of their clips.
        const LaneSnapshot& shown = it->second->snapshot();
        // `rebuilds()` above zero rules out a new lane, whose empty snapshot could pass for an
        // equal one. The equal card count is also what makes indexing `shown.cards` in the loop
        // valid.
        if (it->second->rebuilds() > 0 && shown.row == row && shown.window == window &&
            shown.rangeActive == rangeActive && shown.cards.size() == track.clips.size() &&
            shown.track == track) {
            bool same = true;
            for (std::size_t i = 0; same && i < track.clips.size(); ++i) {
                const ClipCardItem& card = shown.cards[i];
                const PodcastCore::Clip& clip = track.clips[i];
                // The display data is compared as well, since a changed selection, tool or edit
                // permission alters a card without touching its clip.
                same = card.clip == clip && card.linkedIn == (rightIDs.count(clip.id) > 0) &&
                       card.linkedOut == (leftIDs.count(clip.id) > 0) && card.display == display(clip);
            }
            if (same)
                continue;
        }
        LaneSnapshot snapshot;
        snapshot.track = track;
        snapshot.row = row;
        snapshot.window = window;
        snapshot.rangeActive = rangeActive;
        snapshot.cards.reserve(track.clips.size());
        for (const auto& clip : track.clips) {
            ClipCardItem item;
            item.clip = clip;
            item.linkedIn = rightIDs.count(clip.id) > 0;
            item.linkedOut = leftIDs.count(clip.id) > 0;
            item.display = display(clip);
            snapshot.cards.push_back(std::move(item));
        }
        it->second->setSnapshot(std::move(snapshot));
    }
    refreshVideoLanes(window);
}

// The counterpart of the audio part of `rebuild`, keyed by the video track's number. With video
// disabled `order` stays empty, so every video row is retired even if the session still lists
// tracks.
void TimelineCanvas::rebuildVideoRows() {
    const auto& video = store_->session().video;
    std::vector<std::int64_t> order;
    if (video.enabled)
        for (const auto& track : video.tracks) {
            order.push_back(track.id);
            if (!videoLanes_.count(track.id)) {
                auto* lane = new VideoLane(*store_, *this, track.id, stack_);
                WindowParts::setShown(lane, true);
                videoLanes_[track.id] = lane;
                auto* header = new VideoTrackHeader(*store_, track.id, headers_);
                WindowParts::setShown(header, true);
                videoHeaders_[track.id] = header;
            }
            videoHeaders_[track.id]->refresh();
        }
    for (auto it = videoLanes_.begin(); it != videoLanes_.end();) {
        if (std::find(order.begin(), order.end(), it->first) != order.end()) {
            ++it;
            continue;
        }
        retire(it->second);
        retire(videoHeaders_[it->first]);
        videoHeaders_.erase(it->first);
        it = videoLanes_.erase(it);
    }
    videoOrder_ = std::move(order);
    if (video.enabled && !footer_) {
        footer_ = new VideoEditorFooter(*store_, this);
        // Appended to the column, so the footer sits below the horizontal scroll bar; the space it
        // takes comes from the scroll area, which has the stretch.
        column_->addWidget(footer_);
    } else if (!video.enabled && footer_) {
        column_->removeWidget(footer_);
        retire(footer_);
        footer_ = nullptr;
    }
    // New child widgets are stacked above older ones, so lanes created during this rebuild would
    // cover the playhead. This therefore has to come after all lanes, audio and programme
    // included, have been created.
    playhead_->raise();
}

void TimelineCanvas::refreshVideoLanes(const PodcastCore::TimelineDrawWindow& window) {
    const auto& tracks = store_->session().video.tracks;
    // The session may hold video tracks while video is disabled; these have no lane and are
    // skipped.
    for (const auto& track : tracks)
        if (auto it = videoLanes_.find(track.id); it != videoLanes_.end())
            it->second->setSnapshot(videoLaneSnapshot(*store_, track, window));
}

// The session takes the height before the preview is dropped. In the other order the row would
// jump back to its old height for one rebuild. If the height was not taken over, removing the
// preview returns the row to the session's value.
void TimelineCanvas::commitHeight(const Base::UUID& id, double height) {
    if (store_)
        Editing::setTrackHeight(*store_, id, height);
    heightPreview_.remove(id);
}

void TimelineCanvas::feedBridge() {
    if (!store_)
        return;
    TimelineScrollBridge::Inputs inputs;
    inputs.position = store_->transport().display().position;
    inputs.scale = state_->zoom();
    inputs.focus = store_->selection().timelineFocus();
    inputs.revision = store_->selection().focusRevision();
    // The view follows during playback or recording, unless following is suspended at the moment.
    inputs.follow = (store_->isPlaying() || store_->isRecording()) && !state_->timelineFollowSuspended();
    inputs.mode = store_->workflow().scrollMode;
    bridge_.update(inputs, this);
}

// Registers `step` as the running drag's action, replacing an earlier one. It does nothing by
// itself: each call of the interaction's `update` reads the pointer and passes it to
// `advanceInteraction`. `vertical` also allows scrolling across the rows.
void TimelineCanvas::beginInteraction(std::function<void(QPointF)> step, bool vertical) {
    if (!store_)
        return;
    step_ = std::move(step);
    auto& interaction = store_->timelineInteraction();
    interaction.setVerticalSelection(vertical);
    // The interaction lives in the store and may outlast this canvas, so its callback holds a
    // guarded pointer and does nothing once the canvas is gone.
    QPointer<TimelineCanvas> self = this;
    interaction.update = [self] {
        if (!self)
            return;
        // A set `pointerSource` replaces the real cursor and mouse buttons, so a drag can be
        // driven without them.
        if (self->pointerSource) {
            auto [point, pressed] = self->pointerSource();
            self->advanceInteraction(point, pressed);
        } else {
            self->advanceInteraction(QCursor::pos(), QGuiApplication::mouseButtons() & Qt::LeftButton);
        }
    };
}

// One tick of a held drag: scroll if the pointer is near an edge, then replay the step at the
// pointer's new document position. A pointer that is no longer pressed ends the interaction, even
// if no release event arrived here.
void TimelineCanvas::advanceInteraction(QPoint global, bool pressed) {
    if (!store_)
        return;
    auto& interaction = store_->timelineInteraction();
    if (!interaction.update)
        return;
    if (!pressed) {
        interaction.end();
        return;
    }
    const QPointF point = documentPoint(global);
    const double visible = visibleWidth();
    const double vx = PodcastCore::TimelineEdgeScroll::velocity(point.x(), offset_, visible, edgeInset);
    // With a document of 3000, a view of 1000 and an offset of 1960, 40 points remain. That is
    // under the threshold, so the minimum width becomes 4000.
    if (vx > 0 && documentWidth_ - (offset_ + visible) < growthThreshold) {
        interaction.setMinimumDocumentWidth(
            std::max(interaction.minimumDocumentWidth(), documentWidth_ + visible));
        updateDocumentWidth();
    }
    bool moved = false;
    // Computed after the possible growth; the old width would stop the scroll at the former end.
    const double limit = std::max(documentWidth_ - visible, 0.0);
    const double nx = std::max(std::min(offset_ + vx, limit), 0.0);
    if (std::abs(nx - offset_) > minimumStep) {
        scrollTo(nx, bounds().y());
        moved = true;
    }
    if (interaction.verticalSelection()) {
        QScrollBar* vertical = body_->verticalScrollBar();
        const double top = vertical->value();
        const double height = body_->viewport()->height();
        const double vy = PodcastCore::TimelineEdgeScroll::velocity(point.y(), top, height, edgeInset);
        const double contentHeight = body_->widget()->height();
        const double ny = std::max(std::min(top + vy, std::max(contentHeight - height, 0.0)), 0.0);
        if (std::abs(ny - top) > minimumStep) {
            // Sub-point steps still move by one: the bar counts whole points.
            const int target = static_cast<int>(vy > 0 ? std::ceil(ny) : std::floor(ny));
            vertical->setValue(target);
            // Read back from the bar, which may have limited the target, so that a bar already at
            // its end does not count as movement.
            moved = moved || vertical->value() != static_cast<int>(top);
        }
    }
    // Without a scroll the document point under a still pointer is the same, so there is nothing
    // to replay.
    if (!moved || !step_)
        return;
    // Mapped again rather than reusing `point`: the scroll has put another document position under
    // the same spot on the screen.
    step_(documentPoint(global));
}

void TimelineCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width comes first, as it may pull the offset back; the bounds are then reported with the
    // final values.
    updateDocumentWidth();
    showBounds();
}

void TimelineCanvas::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // A real horizontal turn wins; otherwise Shift makes a vertical one horizontal. A positive
    // delta moves towards the start: 120 lowers the offset by 120 points.
    const double dx = delta.x() != 0 ? delta.x() : ((event->modifiers() & Qt::ShiftModifier) ? delta.y() : 0);
    if (dx == 0)
        return event->ignore();
    // The bridge hears that the user is scrolling before the offset changes, just as for the
    // scroll bar.
    bridge_.userScrollStarted();
    scrollTo(offset_ - dx, bounds().y());
    event->accept();
}

// Fills the exposed region minus the rows that paint themselves opaquely. Subtracting them is what
// saves the double fill; leaving a gap out would show stale pixels, since the content is not
// erased.
void TimelineCanvas::paintBareContent(const QPaintEvent& event) {
    QWidget* content = body_->widget();
    QRegion bare = event.region();
    for (QWidget* layer : {headers_, stack_}) {
        if (layer->isHidden())
            continue;
        for (QObject* child : layer->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // A child's area counts only within its layer, because Qt clips children to their
            // parent, and is then moved into content coordinates. Rows without the opaque
            // attribute keep a background under them.
            if (w && !w->isHidden() && !w->isWindow() && w->testAttribute(Qt::WA_OpaquePaintEvent))
                bare -= (w->geometry() & layer->rect()).translated(layer->pos());
        }
    }
    if (bare.isEmpty())
        return;
    QPainter p(content);
    const QBrush brush = content->palette().brush(content->backgroundRole());
    for (const QRect& r : bare)
        p.fillRect(r, brush);
}

bool TimelineCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_->widget() && event->type() == QEvent::Resize) {
        // The rows take the new size first, because the visible width is read from the lane stack.
        // The event still goes on to the content.
        relayout();
        updateDocumentWidth();
        showBounds();
    }
    if (watched == body_->widget() && event->type() == QEvent::Paint) {
        paintBareContent(*static_cast<QPaintEvent*>(event));
        // Consumes the content's own paint event. Its child widgets receive theirs separately, so
        // headers and lanes still paint.
        return true;
    }
    if (watched == body_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // The same test as in `wheelEvent`: horizontal turns go there and stop, vertical ones pass
        // on to the scroll area.
        const bool horizontal = wheel->angleDelta().x() != 0 || (wheel->modifiers() & Qt::ShiftModifier);
        if (horizontal) {
            wheelEvent(wheel);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace KorvelPodcast
