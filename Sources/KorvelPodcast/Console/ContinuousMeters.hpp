#pragma once

// The level bar of the console meters and its colour ramp, the panel fonts and signal colours, the slim
// meter rail beside a channel fader and the channel fader itself (fader, optional readout, rail). The rail
// reads the channel's level from the transport state on every tick and repaints only when what it draws
// changed. Main thread only.
//
// A tick repaints only the pixels that changed: a rail the rows between its bar's old and new top (rounded out to
// bands, so the repaint manager's regions stay shallow) and its cap. The panel beneath lays out its texts only where
// such a repaint reaches them and fills plainly inside its frame; the frame's rounded path is filled in strips of
// device rows below the span count at which Qt's raster engine hands a fill to its thread pool.
// Tests/KorvelPodcastTests/Console/MeterScreenTests compares the window's pixels after a run of ticks with freshly
// shown meters.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Mixer/PluginInsert.hpp"
#endif
#include "KorvelPodcast/Console/ConsoleControls.hpp"
#include "KorvelPodcast/Engine/ChannelLevel.hpp"

#include <QColor>
#include <QFont>
#include <QGradientStops>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QPainter;

namespace KorvelPodcast {

class TransportState;

namespace ContinuousMeterStyle {
// Teal at −60 dBFS through green, yellow and orange to red at 0 dBFS on the channel meter.
const QGradientStops& gradient();
} // namespace ContinuousMeterStyle

namespace MeterPanelStyle {
QFont titleFont(); // 8 points, semibold
QFont scaleFont(); // 7 points, monospaced
QColor track();    // white at 6 %
QColor label();    // the secondary label colour of the dark appearance
QColor green();
QColor yellow();
QColor red();
QColor hold(); // the system orange
QColor systemRed();
} // namespace MeterPanelStyle

namespace ContinuousLevelBar {
// A capsule track and the ramp spread over the whole frame, shown up to `fraction` (clamped to 0 … 1, a
// NaN is empty): from the bottom when vertical, else from the left.
void paint(QPainter& painter, const QRectF& frame, double fraction, bool vertical);
// A linear level on the channel meter, in single precision: −60 … 0 dBFS onto 0 … 1.
float fraction(float level);
} // namespace ContinuousLevelBar

// The slim meter of one channel: one bar (any channel count but 2) or two, each with a red cap on overload;
// a click calls `reset`.
class ChannelMeterRail final : public QWidget, public ConsoleAccessible {
    Q_OBJECT

  public:
    ChannelMeterRail(TransportState& transport, PodcastCore::InsertChannel channel, int channels,
                     std::function<void()> reset, QWidget* parent = nullptr);

    static int railWidth(int channels) { return channels == 2 ? 9 : 4; }
    void setChannels(int channels);
    int channels() const { return channels_; }
    // The channel's entry in the transport display, silent without one.
    ChannelLevel level() const;
    int repaints() const { return repaints_; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Indicator; }
    QString accessibleValue() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    struct Drawn {
        float left = 0;
        float right = 0;
        bool leftOverload = false;
        bool rightOverload = false;
        bool operator==(const Drawn&) const = default;
    };
    Drawn drawn() const;
    // The part of the rail whose pixels differ between two drawings.
    QRect changed(const Drawn& before, const Drawn& after) const;
    void follow();

    QPointer<TransportState> transport_;
    std::string key_;
    int channels_ = 1;
    std::function<void()> reset_;
    Drawn shown_;
    bool pressed_ = false;
    int repaints_ = 0;
};

// The console's level element of a channel: the fader (and under it, when shown, its readout) and the
// channel's meter rail to the right, as high as the fader.
class ChannelFader final : public QWidget {
    Q_OBJECT

  public:
    ChannelFader(ValueBinding value, std::function<void()> reset, TransportState& transport,
                 PodcastCore::InsertChannel channel, int channels, double height, std::function<void()> clear,
                 bool showsValue, QWidget* parent = nullptr);

    void setHeight(double height);
    void setShowsValue(bool on);
    void setChannels(int channels);
    // Shows the bound value again after the container changed it.
    void refresh();

    ConsoleFader* fader() const { return fader_; }
    ConsoleValueReadout* readout() const { return readout_; }
    ChannelMeterRail* rail() const { return rail_; }

  private:
    void relayout();

    ValueBinding value_;
    double height_ = 0;
    bool showsValue_ = false;
    ConsoleFader* fader_ = nullptr;
    ConsoleValueReadout* readout_ = nullptr;
    ChannelMeterRail* rail_ = nullptr;
};

} // namespace KorvelPodcast
