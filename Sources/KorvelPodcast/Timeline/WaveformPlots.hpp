#pragma once

// The two waveform drawing primitives of the timeline: a detailed waveform read from the peak caches, and the
// growing peaks of a take being recorded. Mono material gets one lane, stereo two (left above, right
// below), each with a centre line; values beyond full scale are drawn at full scale. Each lane's bars are
// collected into one path and filled once. Drawing uses only the plot's own values.
//
// Sub-pixel peaks merge in groups at whole multiples of the group's frames, so tiles and direct paints agree; bars
// are summed by covered area into one image drawn 1:1 (DetailedWaveformPlot, ChannelWaveformPlot).
// paintRecordingLayer draws the recording take from RecordingPreview and TransportState.

#ifndef Q_MOC_RUN
#include "WaveformSupport/DetailedWaveformCache.hpp"
#endif

#include <QColor>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace KorvelPodcast {

// The vertical lanes of a plot of height h.
struct WaveformLanes {
    int count = 1;
    double top = 0;
    double bottom = 0;
    double gap = 0;
    double laneHeight = 0;

    WaveformLanes(double height, std::int64_t channels, bool compact);
    double laneTop(int k) const { return top + k * (laneHeight + gap); }
    double centre(int k) const { return laneTop(k) + laneHeight / 2; }
    double amplitude() const { return 0.45 * laneHeight; }
    double y(int k, double value) const { return centre(k) - value * amplitude(); }
};

struct DetailedWaveformPlot {
    std::int64_t channels = 1;
    const WaveformSupport::DetailedWaveform* waveform = nullptr; // none: guides only
    double displayStart = 0;                                     // source frame at the left edge
    double scale = 100;                                          // points per second at 48 kHz
    bool compact = false;
    QColor ink = Qt::white;
    double gainDB = 0;
    double displayScale = 1;
    // The part of the painter's coordinates that can be seen (a lane's own rect); bars outside are skipped.
    std::optional<QRectF> reach;

    // Draws into `bounds` (its own coordinates start at bounds' top left), clipped to it.
    void draw(QPainter& painter, const QRectF& bounds) const;
};

struct ChannelWaveformPlot {
    std::int64_t channels = 1;
    const std::vector<WaveformSupport::WaveformPeak>* peaks = nullptr;
    double framesPerPeak = 0;
    double sampleRate = 0;
    double offset = 0; // source frame at the left edge
    double length = 0; // frames from offset to the end of the data
    double scale = 100;
    double opacity = 0.9;
    std::optional<QRectF> reach; // as in the detailed plot

    // Not clipped: the host clips.
    void draw(QPainter& painter, const QRectF& bounds) const;
};

} // namespace KorvelPodcast
