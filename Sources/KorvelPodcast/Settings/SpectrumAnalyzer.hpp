#pragma once

// The transport bar's third-octave analyser panel: a header with the title, the settings menu and the power
// button, and the bar graph with its level and frequency scales, or "AUS" while the analyser is off. It
// shows the store's SpectrumDisplay and writes every change through its settings. Only the graph repaints
// when bands or peaks are published. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Metering/SpectrumSettings.hpp"
#endif

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QPainter;
class QToolButton;

namespace KorvelPodcast {

class SpectrumDisplay;

// The geometry shared by scale and bars for one drawing.
struct SpectrumLayout {
    static constexpr double leftMargin = 14;
    static constexpr double topMargin = 1;
    static constexpr double bottomMargin = 10;

    PodcastCore::SpectrumSettings settings;
    QSizeF size;

    int bands() const { return settings.highBand ? 32 : 31; }
    double top() const { return settings.scalingDB; }
    double bottom() const { return -4 * settings.scalingDB; }
    QRectF plot() const;
    double barWidth() const;
    double barX(int band) const;
    // The y of a level relative to the reference, clamped to the scale.
    double y(double level) const;
    std::vector<double> divisions() const;
    std::vector<double> labelled() const;
    std::vector<double> raster() const;
    // (band, text) of the frequency labels.
    std::vector<std::pair<int, const char*>> frequencyLabels() const;
};

namespace SpectrumPainting {
inline constexpr double panelGrey = 0.035; // the panel's background, also the gaps between segments
void scale(QPainter& painter, const SpectrumLayout& layout);
// `pixel` is one device pixel in points (never below half a point).
void bars(QPainter& painter, const SpectrumLayout& layout, const std::vector<double>& bands,
          const std::vector<double>& peaks, double pixel);
} // namespace SpectrumPainting

// "L/R · Fast ▾", or "HOLD ▾" while the display is held.
QString spectrumMenuLabel(const PodcastCore::SpectrumSettings& settings);

class SpectrumGraph final : public QWidget {
    Q_OBJECT

  public:
    SpectrumGraph(SpectrumDisplay& display, QWidget* parent = nullptr);
    int paints() const { return paints_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QPointer<SpectrumDisplay> display_;
    int paints_ = 0;
};

class SpectrumAnalyzerView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int panelHeight = 68;
    static constexpr int graphHeight = 42;

    explicit SpectrumAnalyzerView(SpectrumDisplay& display, QWidget* parent = nullptr);

    QToolButton* menuButton() const { return menuButton_; }
    QToolButton* powerButton() const { return power_; }
    SpectrumGraph* graph() const { return graph_; }
    QLabel* offLabel() const { return off_; }
    // Rebuilt on every settings change; exposed for tests.
    QMenu* settingsMenu() const { return menu_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void refresh();
    void rebuildMenu();
    void change(const std::function<void(PodcastCore::SpectrumSettings&)>& edit);

    QPointer<SpectrumDisplay> display_;
    QToolButton* menuButton_ = nullptr;
    QToolButton* power_ = nullptr;
    QMenu* menu_ = nullptr;
    SpectrumGraph* graph_ = nullptr;
    QLabel* off_ = nullptr;
};

} // namespace KorvelPodcast
