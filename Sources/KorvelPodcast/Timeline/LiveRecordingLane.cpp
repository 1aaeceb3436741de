/*
 * Draws the take being recorded on a lane. Each paint builds a short-lived LiveRecordingClip from
 * the preview, the transport and the lane's snapshot, and the clip derives its length, its visible
 * slice and its picture from those values. A watcher attached to the lane asks for the next paint
 * when the take or the playhead changes.
 */
#include "KorvelPodcast/Timeline/LiveRecordingLane.hpp"

#include "KorvelPodcast/Store/RecordingPreview.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/ClipSegmentShape.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/WaveformPlots.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"

#include <QFont>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

using PodcastCore::ClipDrawSlice;

double LiveRecordingClip::duration() const {
    if (!lane)
        return 0;
    const double recorded =
        lane->sampleRate > 0 ? static_cast<double>(lane->waveform().frames()) / lane->sampleRate : 0;
    if (lane->finalizing())
        return recorded;
    // Positions count 48,000 to the second whatever the take's own sample rate. With start 48,000
    // and position 192,000 this gives 3 s; if only 88,200 frames at 44,100 Hz have arrived (2 s),
    // the clip is still 3 s long and keeps up with the playhead. A position before the start
    // counts as 0.
    const double played = static_cast<double>(std::max<std::int64_t>(position - lane->start, 0)) / 48'000;
    return std::max(recorded, played);
}

ClipDrawSlice LiveRecordingClip::slice() const {
    if (!lane)
        return {};
    const double x0 = PodcastCore::TimelineZoom::x(lane->start, scale);
    // At least 3 points wide, so a take that has just begun can be seen: 0.01 s at 100 points per
    // second would be 1 point.
    return ClipDrawSlice(x0, std::max(scale * duration(), 3.0), window);
}

QString LiveRecordingClip::header() const {
    if (!lane)
        return {};
    QString text = QString::fromStdString(lane->name);
    if (lane->finalizing())
        text += QStringLiteral(" · wird abgeschlossen");
    return text;
}

QString LiveRecordingClip::accessibilityLabel() const {
    if (!lane)
        return {};
    return QString::fromStdString(lane->name) + QStringLiteral(" · ") +
           NumberText::withUnit(duration(), 1, QStringLiteral("Sekunden"));
}

void LiveRecordingClip::paint(QPainter& p, double documentOffset, double top,
                              std::optional<QRectF> reach) const {
    const ClipDrawSlice s = slice();
    if (!lane || !(s.width > 0))
        return;
    const QRectF frame(s.origin - documentOffset, top, s.width, height);
    const QColor red = StudioColors::recording();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The inner save holds the clip to the frame for the fill, waveform and header. It is restored
    // before the outline, because half of that 1.5-point pen falls outside the frame and would be
    // cut off.
    p.save();
    p.setClipRect(frame, Qt::IntersectClip);
    QColor fill = red;
    fill.setAlphaF(0.23f);
    // The two flags say whether the slice holds the clip's real start and real end; an end cut by
    // the draw window passes false.
    p.fillPath(clipSegmentPath(frame, s.localOrigin == 0, s.localOrigin + s.width >= s.fullWidth), fill);

    ChannelWaveformPlot plot;
    plot.channels = lane->channels;
    plot.peaks = &lane->waveform().peaks();
    plot.framesPerPeak = static_cast<double>(lane->waveform().framesPerPeak());
    plot.sampleRate = lane->sampleRate;
    // Points into the clip become frames: 200 points at 100 points per second and 44,100 Hz start
    // the plot at frame 88,200.
    plot.offset = scale > 0 ? s.localOrigin / scale * lane->sampleRate : 0;
    // The clip can reach past the frames received so far, so a slice may begin beyond them; its
    // length is then 0, not negative.
    plot.length = std::max(static_cast<double>(lane->waveform().frames()) - plot.offset, 0.0);
    plot.scale = scale;
    plot.opacity = 0.9;
    plot.reach = reach;
    plot.draw(p, frame);

    const double rowTop = frame.y() + 6;
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawEllipse(QRectF(frame.x() + 8, rowTop + 1, 6, 6));
    QFont font = p.font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(frame.x() + 19, rowTop - 2, std::max(0.0, frame.width() - 27), 14),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, header());
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(red, 1.5));
    p.drawRect(frame);
    p.restore();
}

namespace {

// Repaints its lane when the live take of the lane's track or the playhead changes.
class LiveLaneWatch final : public QObject {
  public:
    LiveLaneWatch(AudioLane& lane, RecordingPreview& preview, TransportState& transport)
        : QObject(&lane), lane_(&lane), preview_(&preview) {
        // ensure() finds the watcher by this name. The class has no Q_OBJECT, so the type alone
        // would not tell it from other child objects.
        setObjectName(QStringLiteral("liveLaneWatch"));
        connect(&preview, &RecordingPreview::lanesChanged, this, [this] { follow(); });
        connect(&transport, &TransportState::displayChanged, this, [this] {
            // Lanes without a live take are not repainted as the playhead moves.
            if (preview_ && preview_->lane(lane_->trackID()))
                lane_->update();
        });
        follow();
    }

    static void ensure(AudioLane& lane, RecordingPreview& preview, TransportState& transport) {
        // At most one watcher per lane, however often it paints. The lane is its parent and
        // deletes it, so the plain lane_ pointer does not outlive its target.
        if (!lane.findChild<LiveLaneWatch*>(QStringLiteral("liveLaneWatch"), Qt::FindDirectChildrenOnly))
            new LiveLaneWatch(lane, preview, transport);
    }

  private:
    void follow() {
        // lanesChanged may come again for the same take; without disconnecting first, connections
        // would pile up and a replaced take could still trigger repaints.
        disconnect(revision_);
        disconnect(finalizing_);
        if (!preview_)
            return;
        const auto& lanes = preview_->lanes();
        if (auto it = lanes.find(lane_->trackID()); it != lanes.end() && it->second) {
            auto* live = it->second.get();
            revision_ =
                connect(live, &RecordingLanePreview::revisionChanged, this, [this] { lane_->update(); });
            finalizing_ =
                connect(live, &RecordingLanePreview::finalizingChanged, this, [this] { lane_->update(); });
        }
        // Also runs when the take has gone, so its last picture is cleared from the lane.
        lane_->update();
    }

    AudioLane* lane_;
    QPointer<RecordingPreview> preview_; // the store's
    QMetaObject::Connection revision_;
    QMetaObject::Connection finalizing_;
};

} // namespace

void paintRecordingLayer(QPainter& p, AudioLane& lane, RecordingPreview& preview, TransportState& transport,
                         double zoom) {
    // Must come before the early return: a lane painted before its take exists needs the watcher
    // to learn that one has started.
    LiveLaneWatch::ensure(lane, preview, transport);
    const auto* live = preview.lane(lane.trackID());
    if (!live)
        return;
    const double rowHeight = lane.snapshot().row.height;
    LiveRecordingClip clip;
    clip.lane = live;
    clip.position = transport.display().position;
    clip.scale = PodcastCore::TimelineZoom::clamped(zoom);
    clip.window = lane.snapshot().window;
    clip.height = PodcastCore::TrackHeight::clipHeight(rowHeight);
    clip.paint(p, lane.documentX(0), PodcastCore::TrackHeight::clipInset(rowHeight), QRectF(lane.rect()));
}

} // namespace KorvelPodcast
