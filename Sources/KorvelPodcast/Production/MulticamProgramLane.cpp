/*
 * Draws the camera cuts as segments and turns mouse gestures into selection, a seek or a moved
 * cut. A press records startX_ in document coordinates and goes through changed(), which decides
 * once per gesture whether a cut line was grabbed; later moves go through it again, and ended()
 * commits or seeks and then clears the gesture state. Painting reads moving_ and previewFrame_, so
 * a dragged cut is shown at its new place before the session changes. Cuts must be sorted by
 * frame, since painting and hit testing both use binary search.
 */
#include "KorvelPodcast/Production/MulticamProgramLane.hpp"

#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Production/StudioMulticam.hpp"
#include "KorvelPodcast/Production/StudioProduction.hpp"
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

namespace {

// The zoom is in pixels per second, so zoom divided by this is pixels per frame: at zoom 100 a cut
// at frame 96,000 lies at x 200.
constexpr double framesPerSecond = 48'000;
// Both distances are in pixels, not frames, so grabbing and dragging feel the same at every zoom.
constexpr double grabDistance = 5;
constexpr double dragThreshold = 3;

QColor grey(double white, double alpha = 1) {
    return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white),
                            static_cast<float>(alpha));
}

QColor cyan(double alpha) {
    return QColor::fromRgbF(0, 1, 1, static_cast<float>(alpha));
}

// The camera number: its place among the cameras, 1 for a track that is none of them.
int cameraNumber(const PodcastCore::MulticamProgram& program, std::int64_t track) {
    const auto& cameras = program.cameraTracks;
    const auto found = std::find(cameras.begin(), cameras.end(), track);
    return found == cameras.end() ? 1 : static_cast<int>(found - cameras.begin()) + 1;
}

} // namespace

MulticamProgramLane::MulticamProgramLane(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(&store), state_(&timelineState(store)) {
    setObjectName(QStringLiteral("multicamProgramLane"));
    setFixedHeight(laneHeight);
    setMouseTracking(false);
    // The keys that delete the selected cuts are the ones the user's set gives "Löschen".
    const auto hint = [this] {
        if (!store_)
            return;
        const std::string& keys =
            store_->shortcutHints().keysInWords.at(PodcastCore::ShortcutCommand::deleteSelection);
        setToolTip(QStringLiteral("Smart: Klick auswählen, Umschalt-Klick für einen Bereich, Strg-Klick "
                                  "umschalten, horizontal über Schnitte ziehen. ") +
                   (keys == ShortcutHints::unassigned
                        ? QString()
                        : QString::fromStdString(keys) + QStringLiteral(" löscht die Auswahl; ")) +
                   QStringLiteral("Kante ziehen verschiebt den Schnitt."));
    };
    hint();
    connect(&store, &StudioStore::shortcutsChanged, this, hint);
    const auto repaint = [this] { update(); };
    connect(&store, &StudioStore::sessionChanged, this, repaint);
    connect(&store.selection(), &StudioSelection::selectedCameraCutsChanged, this, repaint);
    connect(state_.data(), &TimelineState::zoomChanged, this, repaint);
}

// The finite check has to come first, as std::clamp would hand a NaN straight back. Infinity gives
// 0.5 too, not the upper limit.
double MulticamProgramLane::clampedZoom(double zoom) {
    return std::isfinite(zoom) ? std::clamp(zoom, 0.5, 768'000.0) : 0.5;
}

PodcastCore::TimelineDrawWindow MulticamProgramLane::window() const {
    const double document = documentWidth ? documentWidth() : static_cast<double>(width());
    return PodcastCore::TimelineDrawWindow(currentOffset(), width(), document, overscan);
}

// With zoom 48 a frame is 0.001 px, so cuts at frames 0, 100,000 and 300,000 lie at x 0, 100 and
// 300. For an origin of 150 the search stops at the third, and one step back gives index 1, the
// segment covering 150. An empty list gives 0, so callers must still check the size.
std::size_t MulticamProgramLane::firstVisible(const std::vector<PodcastCore::CameraCut>& cuts, double zoom,
                                              const PodcastCore::TimelineDrawWindow& window) {
    const double scale = clampedZoom(zoom) / framesPerSecond;
    // The segment of the last cut that starts at or before the window's left edge reaches into it.
    const auto after = std::upper_bound(cuts.begin(), cuts.end(), window.origin,
                                        [&](double x, const PodcastCore::CameraCut& cut) {
                                            return x < scale * static_cast<double>(cut.frame);
                                        });
    return after == cuts.begin() ? 0 : static_cast<std::size_t>(after - cuts.begin()) - 1;
}

// The inverse of the drawing scale: x divided by pixels per second gives seconds, which are then
// turned into frames.
std::int64_t MulticamProgramLane::framesAt(double documentX) const {
    const double zoom = state_ ? state_->zoom() : 0.5;
    // Pointer positions use the zoom as it is, only a zero or broken one is replaced.
    const double divisor = std::isfinite(zoom) && zoom > 0 ? zoom : 0.5;
    return PodcastCore::frames(documentX / divisor);
}

void MulticamProgramLane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), grey(0.09));
    if (!store_)
        return;
    const auto& session = store_->session();
    const auto& program = session.video.multicam;
    const auto& cuts = program.cuts;
    // Positions are worked out in document pixels, and the offset is subtracted only when drawing.
    const double scale = clampedZoom(state_->zoom()) / framesPerSecond;
    const PodcastCore::TimelineDrawWindow win = window();
    const double offset = currentOffset();
    const double right = win.end();
    const std::int64_t duration = session.duration();
    const auto& selected = store_->selection().selectedCameraCuts();
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing, false);

    std::size_t first = firstVisible(cuts, state_->zoom(), win);
    // A dragged cut is drawn where it would go, which may lie outside the run of visible cuts.
    std::optional<std::size_t> movingIndex;
    if (moving_) {
        // Looked up by id because moving_ is a copy taken at the press and the session's list may
        // have changed since. If the cut is gone, painting goes on as without a drag.
        const auto it = std::find_if(cuts.begin(), cuts.end(),
                                     [&](const PodcastCore::CameraCut& c) { return c.id == moving_->id; });
        if (it != cuts.end()) {
            movingIndex = static_cast<std::size_t>(it - cuts.begin());
            first = std::min(first, *movingIndex);
        }
    }
    for (std::size_t i = first; i < cuts.size(); ++i) {
        const auto& cut = cuts[i];
        // A segment ends at the next cut's stored frame, also during a drag. Dragging a cut past
        // its successor therefore makes the length negative, which is raised to 0 below and drawn
        // one pixel wide.
        const std::int64_t end = i + 1 < cuts.size() ? cuts[i + 1].frame : duration;
        std::int64_t start = cut.frame;
        if (moving_ && moving_->id == cut.id)
            start = previewFrame_.value_or(cut.frame);
        const double xs = scale * static_cast<double>(start);
        // An empty movingIndex compares unequal to any index, so without a drag the loop ends at
        // the first cut past the right edge.
        if (xs > right && movingIndex != i) {
            // Past the window's right edge nothing more shows, except perhaps a dragged cut further on.
            if (movingIndex && *movingIndex > i) {
                // One less than the target, because the loop's increment still follows the
                // continue.
                i = *movingIndex - 1;
                continue;
            }
            break;
        }
        const double w = std::max(1.0, scale * static_cast<double>(std::max<std::int64_t>(end - start, 0)));
        // Clips the segment to the draw window, so a long one at high zoom does not become a huge
        // rectangle. With a window of 100 to 500 and a segment from 50 to 250, left is 100 and
        // visible 150.
        const double left = std::max(xs, win.origin);
        const double visible = std::max(0.0, std::min(right, xs + w) - left);
        if (visible <= 0)
            continue;
        const QRectF box(left - offset, 1, visible, 32);
        const bool isSelected = selected.count(cut.id) > 0;
        // The shade follows the index in the whole list, not the count of drawn segments, so it
        // does not flip while scrolling.
        painter.fillRect(box, isSelected ? cyan(0.26) : grey(i % 2 == 0 ? 0.18 : 0.14));
        painter.setPen(QPen(isSelected ? cyan(0.8) : grey(1, 0.17), 0.7));
        painter.drawRect(box);
        painter.setPen(QPen(grey(1, 0.8), 2));
        // Uses the unclipped start, so a segment that begins left of the window gets no false cut
        // line at the clipped edge.
        painter.drawLine(QPointF(xs - offset, 1), QPointF(xs - offset, 33));
        if (visible > 16) {
            painter.setPen(isSelected ? QColor(Qt::white) : QColor(Qt::gray));
            painter.drawText(QRectF(left - offset + 5, 1, std::max(0.0, visible - 5), 32),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("K%1").arg(cameraNumber(program, cut.trackID)));
        }
    }
}

// Handles the press and each later move alike; dragging_ marks that the press has chosen its
// target. When editing is not allowed nothing is selected or grabbed, yet ended() can still seek
// on a click.
void MulticamProgramLane::changed(double x, Qt::KeyboardModifiers modifiers) {
    if (!store_ || !store_->canEdit())
        return;
    StudioStore& store = *store_;
    const std::int64_t startFrame = framesAt(startX_);
    const std::int64_t current = framesAt(x);
    const auto& cuts = store.session().video.multicam.cuts;
    if (!dragging_) {
        dragging_ = true;
        const double scale = clampedZoom(state_->zoom()) / framesPerSecond;
        // The first cut in range wins, not the nearest. A cut at frame 0 is skipped, so the
        // programme's start cannot be dragged.
        for (const auto& cut : cuts)
            if (cut.frame > 0 && std::abs(scale * static_cast<double>(cut.frame) - startX_) < grabDistance) {
                moving_ = cut;
                break;
            }
        if (moving_) {
            // A grabbed line is selected alone, whatever modifiers are held; those count just for
            // presses inside a segment.
            selectCameraCut(store, moving_->id, false, false);
        } else {
            // Finds the last cut at or before the press: with cuts at 0 and 96,000, frame 95,999
            // belongs to the first and 96,000 to the second. A press before the first cut selects
            // nothing.
            const auto under =
                std::upper_bound(cuts.begin(), cuts.end(), startFrame,
                                 [](std::int64_t f, const PodcastCore::CameraCut& c) { return f < c.frame; });
            if (under != cuts.begin())
                selectCameraCut(store, std::prev(under)->id, modifiers.testFlag(Qt::ShiftModifier),
                                modifiers.testFlag(Qt::ControlModifier));
        }
    }
    QPointer<MulticamProgramLane> self(this);
    if (moving_) {
        const std::int64_t base = moving_->frame;
        // Moves by the pointer's distance, so the cut does not jump to the pointer when grabbed
        // slightly off its line. A cut at 96,000 pressed at 96,100 and pulled to 100,100 goes to
        // 100,000. Frame 0 is the lower limit.
        previewFrame_ = std::max<std::int64_t>(0, base + current - startFrame);
        update();
        if (beginInteraction)
            beginInteraction([self, base, startFrame](double pointer) {
                if (!self || !self->moving_)
                    return;
                self->previewFrame_ = std::max<std::int64_t>(0, base + self->framesAt(pointer) - startFrame);
                self->update();
            });
        return;
    }
    if (std::abs(x - startX_) <= dragThreshold)
        return;
    selectCameraCutRange(store, startFrame, current);
    if (beginInteraction)
        beginInteraction([self, startFrame](double pointer) {
            if (self && self->store_)
                selectCameraCutRange(*self->store_, startFrame, self->framesAt(pointer));
        });
}

// Commits before clearing, as the move needs the id in moving_. The gesture state is reset even
// when the store is gone.
void MulticamProgramLane::ended(double x) {
    if (store_) {
        StudioStore& store = *store_;
        if (moving_ && previewFrame_) {
            StudioMulticam::moveCameraCut(store, moving_->id, *previewFrame_);
        } else if (std::abs(x - startX_) < dragThreshold) {
            const auto& cuts = store.session().video.multicam.cuts;
            const std::int64_t at = framesAt(startX_);
            const auto under =
                std::upper_bound(cuts.begin(), cuts.end(), at,
                                 [](std::int64_t f, const PodcastCore::CameraCut& c) { return f < c.frame; });
            // The playhead goes to the start of the clicked segment, not to the clicked position.
            if (under != cuts.begin())
                store.seek(std::prev(under)->frame, false);
        }
        // Ends the edge scrolling after each gesture, whether it was a move, a range or a click.
        store.timelineInteraction().end();
    }
    dragging_ = false;
    moving_.reset();
    previewFrame_.reset();
    update();
}

void MulticamProgramLane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    // Kept with the offset added, so the anchor stays on the same spot of the document when the
    // canvas scrolls during the drag.
    startX_ = event->position().x() + currentOffset();
    // A press is the gesture's first change: a click selects too.
    changed(startX_, event->modifiers());
}

void MulticamProgramLane::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_)
        changed(event->position().x() + currentOffset(), event->modifiers());
}

void MulticamProgramLane::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    ended(event->position().x() + currentOffset());
}

// The actions capture the store and not the lane, because the menu may outlive the lane. Whether
// deleting is enabled is decided here once, so the menu is to be built anew each time it is shown.
QMenu* MulticamProgramLane::contextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QPointer<StudioStore> store = store_;
    menu->addAction(QStringLiteral("Schnittliste …"), menu, [store] {
        if (store)
            StudioProduction::showProduction(*store, 2);
    });
    QAction* remove = menu->addAction(QStringLiteral("Ausgewählte Kameraschnitte löschen"), menu, [store] {
        if (store)
            removeSelectedCameraCuts(*store);
    });
    remove->setEnabled(store_ && !store_->selection().selectedCameraCuts().empty());
    return menu;
}

void MulticamProgramLane::contextMenuEvent(QContextMenuEvent* event) {
    // The window owns the menu: its action may switch multicam off and so remove this lane.
    QMenu* menu = contextMenu(QWidget::window());
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace KorvelPodcast
