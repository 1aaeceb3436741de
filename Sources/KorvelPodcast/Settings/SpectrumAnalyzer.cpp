/*
 * Draws third-octave levels as a segmented bar graph over a dB scale and keeps a settings menu in
 * step with what is drawn. The graph and the panel share one SpectrumDisplay, held weakly, so both
 * do nothing once it is gone. A paint copies the display's settings into a SpectrumLayout, which
 * turns bands and levels into coordinates, then draws the scale and the bars on top with that same
 * geometry. Edits run the other way: a control calls change(), which hands a modified copy to the
 * display, and the display's settingsChanged signal brings back refresh() and a graph repaint.
 */
#include "KorvelPodcast/Settings/SpectrumAnalyzer.hpp"

#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace KorvelPodcast {

using PodcastCore::SpectrumSettings;

namespace {

// UTF-8 text with umlauts, so it has to go through fromUtf8. The adjacent literals join into one
// string; the blank at the end of a piece is what keeps the words apart.
constexpr const char* panelToolTip =
    "Terzanalysator nach RTW: Post-Fader-Stereo-Master, 31 Terzbänder 20 Hz–20 kHz (Filter 6. Ordnung) und "
    "H-Band über 20 kHz, Effektivwert mit Ballistik Impulse/Fast/Slow/Peak. Skala relativ: 0 dB entspricht "
    "dem "
    "eingestellten Bandpegel in dBFS (Sinus). Stereo addiert die Leistung beider Kanäle, gegenphasige "
    "Signale "
    "löschen sich nicht aus. Orange: Peak Hold. Die Analyse läuft im Hintergrund; ausgeschaltet ohne "
    "Analysearbeit.";

QColor white(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}

// Also fills the gaps in the bars, which therefore look like holes through to the panel.
QColor panelBackground() {
    return QColor::fromRgbF(float(SpectrumPainting::panelGrey), float(SpectrumPainting::panelGrey),
                            float(SpectrumPainting::panelGrey));
}

// The power symbol: an open ring with a bar through its gap, 9 points.
QIcon powerIcon(const QColor& colour) {
    // 24 pixels at ratio 2 make 12 x 12 points, the icon size set on the power button; the
    // coordinates below are in points.
    QPixmap pixmap(24, 24);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Starting at 120° and spanning 300° ends at 60°, which leaves a 60° gap centred on the top,
    // where the bar at x = 6 passes.
    painter.drawArc(QRectF(1.5, 2, 9, 9), 120 * 16, 300 * 16);
    painter.drawLine(QPointF(6, 0.8), QPointF(6, 6));
    return QIcon(pixmap);
}

// Rounds halves away from zero. Going through an integer also means that -0.4 gives "0" and not
// "-0".
QString whole(double value) {
    return QString::number(static_cast<long long>(std::llround(value)));
}

} // namespace

// The area of the bars without the label margins. At the graph's height of 42 it is 42 - 1 - 10 -
// 1 = 30 points high. Both sides stay at least 1, so a tiny widget still gives a valid rectangle.
QRectF SpectrumLayout::plot() const {
    return QRectF(leftMargin, topMargin, std::max(size.width() - leftMargin - 1, 1.0),
                  std::max(size.height() - topMargin - bottomMargin - 1, 1.0));
}

// A bar takes 72 % of its slot and the rest is the space between bars, but it never gets thinner
// than one point.
double SpectrumLayout::barWidth() const {
    return std::max(plot().width() / bands() * 0.72, 1.0);
}

// Left edge of a bar centred in its slot. With a plot 310 wide and 31 bands a slot is 10 and a bar
// 7.2, so band 2 starts at 14 + 20 + 1.4 = 35.4.
double SpectrumLayout::barX(int band) const {
    const QRectF p = plot();
    const double slot = p.width() / bands();
    return p.left() + band * slot + (slot - barWidth()) / 2;
}

// Linear from top() at the upper edge to bottom() at the lower one. With a scaling of 10 the range
// is +10 to -40, so 0 dB lies a fifth of the way down: in a plot 30 high starting at 1, y is 7.
// Needs a scaling above 0, as the range is the divisor.
double SpectrumLayout::y(double level) const {
    const QRectF p = plot();
    const double v = std::clamp(level, bottom(), top());
    return p.top() + p.height() * (top() - v) / (top() - bottom());
}

// Six values from top() to bottom() in steps of the scaling: 10, 0, -10, -20, -30, -40 for a
// scaling of 10.
std::vector<double> SpectrumLayout::divisions() const {
    std::vector<double> values;
    for (int i = 0; i <= 5; ++i)
        values.push_back(top() - i * top());
    return values;
}

std::vector<double> SpectrumLayout::labelled() const {
    std::vector<double> values = divisions();
    // Below 8 points per division the texts would crowd each other, so the odd divisions are
    // dropped. The 30 point plot has 6 per division and keeps 0, -20 and -40 for a scaling of 10.
    // The test is != 0 because the remainder of a negative odd number is -1 in C++.
    if (plot().height() / 5 >= 8)
        return values;
    std::erase_if(values, [this](double v) { return std::llround(v / top()) % 2 != 0; });
    return values;
}

// Levels at which the bars are cut into segments: three per division when a division is at least
// 12 points high, otherwise one. The scaling must be above 0, since a step of 0 would never reach
// the bottom and end the loop.
std::vector<double> SpectrumLayout::raster() const {
    const double step = plot().height() / 5 >= 12 ? top() / 3 : top();
    std::vector<double> values;
    for (int i = 0;; ++i) {
        const double v = top() - i * step;
        // The tolerance keeps the last value, the bottom itself, when thirds of the scaling do not
        // add up exactly.
        if (v < bottom() - 0.001)
            break;
        values.push_back(v);
    }
    return values;
}

// Band 0 is 20 Hz and three bands make an octave, so band 2 is 31.5 Hz and a distance of six bands
// is two octaves. Index 31 follows the 31 third-octave bands and exists only with the high band
// on.
std::vector<std::pair<int, const char*>> SpectrumLayout::frequencyLabels() const {
    std::vector<std::pair<int, const char*>> labels{
        {2, "31"}, {8, "125"}, {14, "500"}, {20, "2k"}, {26, "8k"}};
    if (settings.highBand)
        labels.emplace_back(31, "H");
    return labels;
}

void SpectrumPainting::scale(QPainter& painter, const SpectrumLayout& layout) {
    const QRectF p = layout.plot();
    QPainterPath lines;
    for (double v : layout.divisions()) {
        // The 0 dB line is left out of the dashed path because it is drawn solid and brighter
        // below.
        if (std::abs(v) <= 0.001)
            continue;
        lines.moveTo(p.left(), layout.y(v));
        lines.lineTo(p.right(), layout.y(v));
    }
    QPen dashed(white(0.09), 0.5);
    dashed.setDashPattern({1 / 0.5, 1.5 / 0.5}); // Qt's dashes count in pen widths
    dashed.setMiterLimit(10);
    painter.strokePath(lines, dashed);
    painter.setPen(QPen(white(0.3), 0.5));
    painter.drawLine(QPointF(p.left(), layout.y(0)), QPointF(p.right(), layout.y(0)));

    // Set before the metrics are taken, which read the painter's current font.
    painter.setFont(MeterPanelStyle::scaleFont());
    painter.setPen(MeterPanelStyle::label());
    const QFontMetricsF metrics(painter.font());
    for (double v : layout.labelled()) {
        // The labels carry no sign: -20 reads "20", and +10 and -10 look alike when both are
        // shown.
        const QString text = whole(std::abs(v));
        const double width = metrics.horizontalAdvance(text);
        // Right-aligned 3 points left of the plot. drawText places the baseline, so half of ascent
        // minus descent moves the text down to centre it on its line.
        painter.drawText(
            QPointF(p.left() - 3 - width, layout.y(v) + (metrics.ascent() - metrics.descent()) / 2), text);
    }
    for (const auto& [band, label] : layout.frequencyLabels()) {
        const QString text = QString::fromUtf8(label);
        const double centre = layout.barX(band) + layout.barWidth() / 2;
        const double width = metrics.horizontalAdvance(text);
        painter.drawText(QPointF(centre - width / 2,
                                 layout.size.height() - 5 + (metrics.ascent() - metrics.descent()) / 2),
                         text);
    }
}

// Levels and peaks come in dBFS and are shown relative to the reference: -12 dBFS at a reference
// of -20 is drawn at +8 dB. The vectors may be shorter or longer than the layout's band count;
// missing bands stay empty and extra ones are ignored.
void SpectrumPainting::bars(QPainter& painter, const SpectrumLayout& layout, const std::vector<double>& bands,
                            const std::vector<double>& peaks, double pixel) {
    const QRectF p = layout.plot();
    const double baseline = p.bottom();
    const double width = layout.barWidth();
    const double reference = layout.settings.referenceDBFS;
    std::vector<double> rasterY;
    for (double v : layout.raster())
        rasterY.push_back(layout.y(v));
    const auto n = static_cast<std::size_t>(layout.bands());

    QPainterPath barPath, gapPath, peakPath;
    for (std::size_t i = 0; i < std::min(n, bands.size()); ++i) {
        const double rel = bands[i] - reference;
        // Written as a negated comparison so that NaN is skipped too, along with levels at or
        // below the bottom.
        if (!(rel > layout.bottom()))
            continue;
        const double x = layout.barX(int(i));
        const double top = layout.y(rel);
        barPath.addRect(QRectF(x, top, width, baseline - top));
        // A cut needs some bar above it and must lie above the baseline, so neither the tip of a
        // bar nor its foot is shaved off.
        for (double r : rasterY)
            if (top + pixel < r && r < baseline)
                gapPath.addRect(QRectF(x, r - pixel / 2, width, pixel));
    }
    for (std::size_t i = 0; i < std::min(n, peaks.size()); ++i) {
        const double rel = peaks[i] - reference;
        if (!(rel > layout.bottom()))
            continue;
        // The mark is 1.5 points high and is held above the baseline, so a peak just over the
        // bottom still shows in full.
        peakPath.addRect(QRectF(layout.barX(int(i)), std::min(baseline - 1.5, layout.y(rel)), width, 1.5));
    }
    // The ramp runs from the bottom of the plot to its top, 0 dB at 80 % of it.
    const double end = baseline + p.height() * 0.8 / (layout.bottom() / (layout.top() - layout.bottom()));
    // The quotient in end is -4s / 5s = -0.8 for a scaling s, so end is the baseline minus the
    // plot height. The ramp is fixed to the plot and not to a single bar, hence a colour stands
    // for the same level in all bands and a low bar shows just the lower colours.
    QLinearGradient ramp(QPointF(0, baseline), QPointF(0, end));
    ramp.setStops(ContinuousMeterStyle::gradient());
    painter.fillPath(barPath, ramp);
    // Order matters: the gaps cover the bars, and the peak marks come last so that no gap cuts
    // through them.
    painter.fillPath(gapPath, panelBackground());
    painter.fillPath(peakPath, MeterPanelStyle::hold());
}

// Hold replaces the whole text, so channel and ballistics are not shown while the display is
// frozen.
QString spectrumMenuLabel(const SpectrumSettings& settings) {
    if (settings.freeze)
        return QStringLiteral("HOLD ▾");
    const QString ballistics = settings.ballistics == PodcastCore::RTABallistics::peak
                                   ? QStringLiteral("Peak")
                                   : QString::fromStdString(PodcastCore::title(settings.ballistics));
    return QString::fromStdString(PodcastCore::shortTitle(settings.channel)) + QStringLiteral(" · ") +
           ballistics + QStringLiteral(" ▾");
}

// ---- graph ----

SpectrumGraph::SpectrumGraph(SpectrumDisplay& display, QWidget* parent)
    : QWidget(parent), display_(&display) {
    setObjectName(QStringLiteral("spectrumGraph"));
    setFixedHeight(SpectrumAnalyzerView::graphHeight);
    // update() merges requests, so bands and peaks published together lead to one paint.
    // qOverload<>() picks the version of update() without arguments.
    connect(&display.levels(), &SpectrumLevels::bandsChanged, this, qOverload<>(&QWidget::update));
    connect(&display.levels(), &SpectrumLevels::peaksChanged, this, qOverload<>(&QWidget::update));
    connect(&display, &SpectrumDisplay::settingsChanged, this, qOverload<>(&QWidget::update));
}

void SpectrumGraph::paintEvent(QPaintEvent*) {
    if (!display_)
        return;
    ++paints_;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SpectrumLayout layout{display_->settings(), QSizeF(size())};
    SpectrumPainting::scale(painter, layout);
    // One device pixel in points: 1 at ratio 1, 0.5 at ratio 2 and, through the lower limit, still
    // 0.5 at ratio 3.
    const double pixel = std::max(1 / std::max(devicePixelRatioF(), 1.0), 0.5);
    SpectrumPainting::bars(painter, layout, display_->levels().bands(), display_->levels().peaks(), pixel);
}

// ---- panel ----

SpectrumAnalyzerView::SpectrumAnalyzerView(SpectrumDisplay& display, QWidget* parent)
    : QWidget(parent), display_(&display) {
    setObjectName(QStringLiteral("spectrumAnalyzer"));
    setToolTip(QString::fromUtf8(panelToolTip));
    setFixedHeight(panelHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 5, 8, 5);
    column->setSpacing(3);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("SPEKTRUM"), this);
    QFont titleFont = MeterPanelStyle::titleFont();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    title->setFont(titleFont);
    // HexArgb keeps the alpha of the colour, which the plain name would drop.
    title->setStyleSheet(QStringLiteral("color: %1;").arg(MeterPanelStyle::label().name(QColor::HexArgb)));
    title->setFixedHeight(14);
    header->addWidget(title);
    header->addStretch(1);
    header->addSpacing(4);

    // This one menu lives as long as the view; later changes replace its entries, so the button
    // keeps a valid menu.
    menu_ = new QMenu(this);
    menuButton_ = new QToolButton(this);
    menuButton_->setObjectName(QStringLiteral("spectrumMenu"));
    menuButton_->setAutoRaise(true);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; font-size: 8pt; } "
                                              "QToolButton::menu-indicator { image: none; width: 0; }")
                                   .arg(MeterPanelStyle::label().name(QColor::HexArgb)));
    menuButton_->setToolTip(
        QStringLiteral("Kanal, Ballistik, Skalierung, Referenz, Bewertung und Peak Hold"));
    menuButton_->setMenu(menu_);
    header->addWidget(menuButton_);

    power_ = new QToolButton(this);
    power_->setObjectName(QStringLiteral("spectrumPower"));
    power_->setAutoRaise(true);
    power_->setToolTip(QStringLiteral("Spektrumanalyzer ein-/ausschalten"));
    power_->setIconSize(QSize(12, 12));
    power_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    connect(power_, &QToolButton::clicked, this,
            [this] { change([](SpectrumSettings& s) { s.enabled = !s.enabled; }); });
    header->addWidget(power_);
    column->addLayout(header);

    graph_ = new SpectrumGraph(display, this);
    column->addWidget(graph_);
    off_ = new QLabel(QStringLiteral("AUS"), this);
    off_->setObjectName(QStringLiteral("spectrumOff"));
    off_->setAlignment(Qt::AlignCenter);
    // As high as the graph it takes turns with, so switching off does not move the layout.
    off_->setFixedHeight(graphHeight);
    QFont small = off_->font();
    small.setPointSizeF(8);
    off_->setFont(small);
    off_->setStyleSheet(QStringLiteral("color: %1;").arg(MeterPanelStyle::label().name(QColor::HexArgb)));
    column->addWidget(off_);

    connect(&display, &SpectrumDisplay::settingsChanged, this, &SpectrumAnalyzerView::refresh);
    // The signal reports later changes only, so the first state is set here. It has to come last
    // because refresh() uses all the widgets created above.
    refresh();
}

// The edit starts from the settings valid at the time of the click, so a menu entry alters its own
// field and leaves the others as they are. No widget is touched here; that follows from
// settingsChanged.
void SpectrumAnalyzerView::change(const std::function<void(SpectrumSettings&)>& edit) {
    if (!display_)
        return;
    SpectrumSettings next = display_->settings();
    edit(next);
    display_->setSettings(next);
}

void SpectrumAnalyzerView::refresh() {
    if (!display_)
        return;
    const SpectrumSettings& s = display_->settings();
    menuButton_->setVisible(s.enabled);
    menuButton_->setText(spectrumMenuLabel(s));
    power_->setIcon(powerIcon(s.enabled ? MeterPanelStyle::green() : QColor(Qt::gray)));
    graph_->setVisible(s.enabled);
    off_->setVisible(!s.enabled);
    rebuildMenu();
}

// Uses display_ unchecked; refresh(), its caller, has already tested it.
void SpectrumAnalyzerView::rebuildMenu() {
    menu_->clear();
    const SpectrumSettings s = display_->settings();
    // Adds a submenu with one choice per value. The action group is exclusive, so one entry at
    // most is checked; a current value outside the list leaves none checked.
    auto picker = [this](const QString& title, auto values, auto current, auto label, auto assign) {
        QMenu* sub = menu_->addMenu(title);
        auto* group = new QActionGroup(sub);
        for (auto value : values) {
            QAction* action = sub->addAction(label(value));
            action->setCheckable(true);
            action->setChecked(value == current);
            group->addAction(action);
            // triggered comes from the user's choice and not from setChecked, so building the menu
            // changes no settings. The slot outlives this call and therefore copies value and
            // assign; the inner lambda may use references because change() runs it at once.
            connect(action, &QAction::triggered, this,
                    [this, value, assign] { change([&](SpectrumSettings& next) { assign(next, value); }); });
        }
    };
    picker(
        QStringLiteral("Kanal"), PodcastCore::allSpectrumChannels, s.channel,
        [](PodcastCore::SpectrumChannel c) { return QString::fromStdString(PodcastCore::title(c)); },
        [](SpectrumSettings& next, PodcastCore::SpectrumChannel c) { next.channel = c; });
    picker(
        QStringLiteral("Ballistik"), PodcastCore::allRTABallistics, s.ballistics,
        [](PodcastCore::RTABallistics b) { return QString::fromStdString(PodcastCore::title(b)); },
        [](SpectrumSettings& next, PodcastCore::RTABallistics b) { next.ballistics = b; });
    // The second number is the whole range, five divisions: 10 gives "10 dB je Teilung · 50 dB".
    picker(
        QStringLiteral("Skalierung"), SpectrumSettings::scalings, s.scalingDB,
        [](double v) {
            return whole(v) + QStringLiteral(" dB je Teilung · ") + whole(5 * v) + QStringLiteral(" dB");
        },
        [](SpectrumSettings& next, double v) { next.scalingDB = v; });
    picker(
        QStringLiteral("Referenz (0 dB)"), SpectrumSettings::references, s.referenceDBFS,
        [](double v) { return whole(v) + QStringLiteral(" dBFS"); },
        [](SpectrumSettings& next, double v) { next.referenceDBFS = v; });
    picker(
        QStringLiteral("Bewertung"), PodcastCore::allRTAWeightings, s.weighting,
        [](PodcastCore::RTAWeighting w) { return QString::fromStdString(PodcastCore::title(w)); },
        [](SpectrumSettings& next, PodcastCore::RTAWeighting w) { next.weighting = w; });
    // Stores the state the action reports after the click instead of flipping the field, so entry
    // and setting agree.
    auto toggle = [this](const QString& title, bool on, bool SpectrumSettings::*field) {
        QAction* action = menu_->addAction(title);
        action->setCheckable(true);
        action->setChecked(on);
        connect(action, &QAction::triggered, this, [this, field](bool checked) {
            change([&](SpectrumSettings& next) { next.*field = checked; });
        });
    };
    toggle(QStringLiteral("H-Band über 20 kHz"), s.highBand, &SpectrumSettings::highBand);
    toggle(QStringLiteral("Peak Hold"), s.peakHold, &SpectrumSettings::peakHold);
    // A hold time of 0 stands for holding by hand and is shown as a word instead of "0 s".
    picker(
        QStringLiteral("Haltezeit"), SpectrumSettings::holdTimes, s.holdSeconds,
        [](double v) { return v == 0 ? QStringLiteral("Manuell") : whole(v) + QStringLiteral(" s"); },
        [](SpectrumSettings& next, double v) { next.holdSeconds = v; });
    toggle(QStringLiteral("Anzeige halten"), s.freeze, &SpectrumSettings::freeze);
    QAction* clear = menu_->addAction(QStringLiteral("Peak-Speicher löschen"));
    // Bypasses change(), as no setting is edited, and so needs its own check of the display.
    connect(clear, &QAction::triggered, this, [this] {
        if (display_)
            display_->clearPeaks();
    });
}

void SpectrumAnalyzerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point so that the 1 point outline falls inside the widget and is not cut in
    // half at its edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 4, 4);
    painter.fillPath(shape, panelBackground());
    painter.strokePath(shape, QPen(white(0.14), 1));
}

} // namespace KorvelPodcast
