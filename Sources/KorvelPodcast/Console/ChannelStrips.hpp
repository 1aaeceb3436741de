#pragma once

// The small level display of a channel strip: the channel's sample peak in dBFS, or "CLIP" in red once an
// overload was registered, optionally beside the meter rail; a click anywhere runs the container's reset.
// The readout slot has a fixed width, so a changing value never lays the strip out again. Also the
// placeholder shape of live numeric readouts. Main thread only.
//
// Readouts draw a QStaticText kept per font and value, except "−∞", whose fallback glyph only drawText places
// exactly.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Mixer/PluginInsert.hpp"
#endif
#include "KorvelPodcast/Console/ConsoleControls.hpp"
#include "KorvelPodcast/Displays/LiveReadout.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

namespace KorvelPodcast {

class ChannelMeterRail;
struct PlaybackDisplay;
class TransportState;

struct ChannelPeakReading {
    QString text;
    bool isClipping = false;

    static ChannelPeakReading of(const PlaybackDisplay& display, const PodcastCore::InsertChannel& channel,
                                 int channels);
    bool operator==(const ChannelPeakReading&) const = default;
};

class ChannelLevelMeter final : public QWidget {
    Q_OBJECT

  public:
    ChannelLevelMeter(TransportState& transport, PodcastCore::InsertChannel channel, int channels,
                      bool showsBars, std::function<void()> reset, QWidget* parent = nullptr);

    void setChannels(int channels);
    const ChannelPeakReading& reading() const { return reading_; }
    // The hidden placeholder's zeros: as many as the reading has characters, at least five.
    int placeholderLength() const;
    ChannelMeterRail* rail() const { return rail_; }
    int repaints() const { return repaints_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void follow();

    QPointer<TransportState> transport_;
    PodcastCore::InsertChannel channel_;
    int channels_ = 1;
    std::function<void()> reset_;
    ChannelMeterRail* rail_ = nullptr;
    ChannelPeakReading reading_;
    QFont font_;
    double leading_ = 0;
    bool pressed_ = false;
    int repaints_ = 0;
};

} // namespace KorvelPodcast
