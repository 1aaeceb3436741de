#pragma once

// The transport bar's meter panel: the horizontal stereo master meter (bars, readouts, clip indicators,
// settings button, reset) and the phase correlation meter with its 21-lamp scale and minimum memory. Both
// read the master meter display and redraw the parts whose drawing changed when it publishes; neither keeps
// state of its own. Main thread only.
//
// A master bar repaints only the columns around its fill's end and the old and new peak and hold lines.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Metering/MeterBallistics.hpp"
#endif
#include "KorvelPodcast/Console/ConsoleControls.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QToolButton;

namespace KorvelPodcast {

class MasterMeterDisplay;
class MeterSettingsMenu;

// "−∞" at −119 dB and below, else "%.1f".
QString masterLevelText(double decibels);

// One channel's bar of the master meter with its peak and hold lines; a click calls `reset`.
class MasterLevelBar final : public QWidget {
    Q_OBJECT

  public:
    struct Drawn {
        double fraction = 0;
        std::optional<double> peakLine; // x of the line, when drawn
        std::optional<double> holdLine;
        bool operator==(const Drawn&) const = default;
    };
    MasterLevelBar(MasterMeterDisplay& display, bool right, std::function<void()> reset, QWidget* parent);
    Drawn drawn() const { return shown_; }
    static Drawn drawing(const PodcastCore::MeterChannelDisplay& channel,
                         const PodcastCore::MeterSettings& settings, double width);
    void follow();
    int repaints() const { return repaints_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QPointer<MasterMeterDisplay> display_;
    bool right_;
    std::function<void()> reset_;
    Drawn shown_;
    int repaints_ = 0;
};

// A plain button whose face the owner draws: the clip indicators and the correlation meter's M and C.
class MeterFaceButton final : public QAbstractButton, public ConsoleAccessible {
    Q_OBJECT

  public:
    enum class Face { clip, control };
    MeterFaceButton(Face face, QString letter, QWidget* parent);
    void setActive(bool on);
    bool active() const { return active_; }
    QSize sizeHint() const override;
    // The M button tells whether the minimum is shown ("Ein", "Aus").
    void setSpokenState(bool on) { spokenState_ = on; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleValue() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Face face_;
    bool active_ = false;
    bool spokenState_ = false;
};

class HorizontalMasterMeter final : public QWidget {
    Q_OBJECT

  public:
    HorizontalMasterMeter(MasterMeterDisplay& display, std::function<void()> reset,
                          QWidget* parent = nullptr);

    MasterLevelBar* bar(bool right) const { return bars_[right ? 1 : 0]; }
    MeterFaceButton* clipIndicator(bool right) const { return clips_[right ? 1 : 0]; }
    QToolButton* resetButton() const { return reset_; }
    QString readout(bool right) const { return readouts_[right ? 1 : 0]; }
    // The scale marks of the current range with the x of each label's centre.
    std::vector<std::pair<QString, double>> scaleLabels() const;
    int repaints() const { return repaints_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void follow();
    void relayout();
    double barWidth() const;
    QRectF row(int index) const; // 0 header, 1 L, 2 R, 3 scale

    QPointer<MasterMeterDisplay> display_;
    std::array<MasterLevelBar*, 2> bars_{};
    std::array<MeterFaceButton*, 2> clips_{};
    std::array<QString, 2> readouts_;
    std::array<bool, 2> readoutClipped_{};
    MeterSettingsMenu* settings_ = nullptr;
    QToolButton* reset_ = nullptr;
    QString source_;
    PodcastCore::MeterViewMode mode_ = PodcastCore::MeterViewMode::combined;
    PodcastCore::MeterRange range_ = PodcastCore::MeterRange::sixty;
    int repaints_ = 0;
};

// The 21 lamps from −1 to +1 with exactly one lit.
class CorrelationLEDScale final : public QWidget, public ConsoleAccessible {
    Q_OBJECT

  public:
    explicit CorrelationLEDScale(QWidget* parent = nullptr);
    void setLED(std::int64_t led, bool memory);
    std::int64_t led() const { return led_; }
    // Lamp rectangle of a segment for a scale this wide.
    static QRectF lamp(std::int64_t led, double width);

    QAccessible::Role accessibleRole() const override { return QAccessible::Indicator; }
    QString accessibleValue() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::int64_t led_ = 0;
    bool memory_ = false;
};

class CorrelationMeterView final : public QWidget {
    Q_OBJECT

  public:
    CorrelationMeterView(MasterMeterDisplay& display, std::function<void()> reset, QWidget* parent = nullptr);

    CorrelationLEDScale* scale() const { return scale_; }
    MeterFaceButton* minimumButton() const { return minimum_; }
    MeterFaceButton* clearButton() const { return clear_; }
    QString title() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void follow();

    QPointer<MasterMeterDisplay> display_;
    CorrelationLEDScale* scale_ = nullptr;
    MeterFaceButton* minimum_ = nullptr;
    MeterFaceButton* clear_ = nullptr;
    bool showsMinimum_ = false;
};

class TransportMeterPanel final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int panelHeight = 78;

    TransportMeterPanel(MasterMeterDisplay& display, std::function<void()> reset,
                        std::function<void()> resetCorrelation, QWidget* parent = nullptr);

    HorizontalMasterMeter* masterMeter() const { return master_; }
    CorrelationMeterView* correlationMeter() const { return correlation_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    HorizontalMasterMeter* master_ = nullptr;
    CorrelationMeterView* correlation_ = nullptr;
};

// The panel frame both meters wear: grey 0.035 in a rounded rectangle with a faint outline.
void paintMeterPanelFrame(QPainter& painter, const QRectF& frame);

} // namespace KorvelPodcast
