#pragma once

// The growing take of a track being recorded, over the lane's clips: a red segment from where the
// recording started, as wide as the recorded time or the playhead's distance (the larger) at the current
// zoom, carrying the live waveform and the take's name. Once finalising, only the recorded frames count.
// Main thread only.

#ifndef Q_MOC_RUN
#include "Base/UUID.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"
#endif

#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

class QPainter;

namespace KorvelPodcast {

class AudioLane;
class RecordingLanePreview;
class RecordingPreview;
class TransportState;

struct LiveRecordingClip {
    const RecordingLanePreview* lane = nullptr;
    std::int64_t position = 0; // the playhead, in timeline frames
    double scale = 100;
    PodcastCore::TimelineDrawWindow window;
    double height = 0;

    // Seconds shown: the recorded ones, or while still recording the playhead's distance when larger.
    double duration() const;
    PodcastCore::ClipDrawSlice slice() const;
    QString header() const;
    QString accessibilityLabel() const;
    // Draws in lane coordinates where x 0 is document x `documentOffset`, at `top`; bars are built only
    // inside `reach` when given.
    void paint(QPainter& painter, double documentOffset, double top,
               std::optional<QRectF> reach = std::nullopt) const;
};

// The lane's live take, when the store's preview has one for the lane's track, at `zoom` (points per second);
// also makes the lane repaint whenever the take or the playhead moves.
void paintRecordingLayer(QPainter& painter, AudioLane& lane, RecordingPreview& preview,
                         TransportState& transport, double zoom);

} // namespace KorvelPodcast
