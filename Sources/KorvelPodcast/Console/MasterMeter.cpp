/*
 * Draws the stereo master's level panel and correlation panel from one MasterMeterDisplay. Its
 * changed signal runs follow() in both meters. They copy what they show into members and request a
 * repaint where something visible differs, and the paint events draw from those members. The level
 * bars have no connection of their own and are driven by HorizontalMasterMeter::follow(). Clicks
 * go back out through reset callbacks given at construction, while the M button flips a flag on
 * the display. Child placement and painting repeat the same row arithmetic, so a changed size or
 * gap has to be changed in both.
 */
#include "KorvelPodcast/Console/MasterMeter.hpp"

#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Console/MeterSettingsMenu.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "PodcastCore/Metering/CorrelationMeter.hpp"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

using PodcastCore::MeterChannelDisplay;
using PodcastCore::MeterSettings;
using PodcastCore::MeterViewMode;

namespace {

constexpr double inset = 8;
// Both meters centre their rows in this band, 68 high from y = 5. The three-part correlation stack
// of 14 + 3 + 42 = 59, for example, starts at 5 + 4.5 = 9.5.
constexpr double contentTop = 5;
constexpr double contentHeight = 68;

// Turns the ASCII hyphen into the true minus sign U+2212; the copy is needed because replace()
// works in place.
QString minusText(const QString& ascii) {
    QString s = ascii;
    return s.replace(QLatin1Char('-'), QChar(0x2212));
}

// Shared by the full frame and the partial repaint in HorizontalMasterMeter. Both must use the
// same opaque colour, or repainted patches would stand out from the panel.
QColor panelFill() {
    return QColor::fromRgbF(0.035f, 0.035f, 0.035f);
}

} // namespace

// At -119 dB or below the text is minus infinity instead of a number. The readouts and the spoken
// bar names share this rule.
QString masterLevelText(double decibels) {
    if (decibels <= -119)
        return QStringLiteral("−∞");
    return ConsoleText::fixed(decibels, 1);
}

void paintMeterPanelFrame(QPainter& painter, const QRectF& frame) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-unit inset puts the centre of the 1-wide outline between pixel edges, so at scale 1
    // its straight sides cover one full pixel row or column.
    shape.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    const QPen outline(QColor::fromRgbF(1, 1, 1, 0.14f), 1);
    // In strips of 16 rows: Qt splits a fill of more than about 96 spans over its thread pool, whose
    // wake-ups a busy machine delays; a strip's spans stay below that, and its pixels are the same.
    // The strips meet at whole device rows, so that no row is covered twice.
    const QRectF bounds = frame.adjusted(-1, -1, 1, 1);
    const QTransform t = painter.deviceTransform();
    // The strips assume that a device row depends on y alone and grows with it. A rotated, sheared
    // or projected painter, or one with a vertical scale that is zero or negative, gets the whole
    // shape in one piece.
    if (t.type() > QTransform::TxScale || t.m22() <= 0) {
        painter.fillPath(shape, panelFill());
        painter.strokePath(shape, outline);
        painter.restore();
        return;
    }
    // Inverse of row = m22 * y + dy: with scale 2 and dy 10, device row 26 is y = 8.
    auto logical = [&t](double row) { return (row - t.dy()) / t.m22(); };
    // Rounded down so that the strips begin on a whole device row, and steps of 16 keep them
    // there. At scale 1.5 with dy 0, a top of -1 maps to -1.5, so the strips start at rows -2, 14,
    // 30 and so on.
    const double first = std::floor(t.m22() * bounds.top() + t.dy());
    const double last = t.m22() * bounds.bottom() + t.dy();
    for (double row = first; row < last; row += 16) {
        // Saved and restored for each strip, because the clip is intersected with the current one.
        // Without the restore the second strip would meet the first strip's clip and paint
        // nothing.
        painter.save();
        painter.setClipRect(QRectF(bounds.left(), logical(row), bounds.width(), logical(row + 16) - logical(row)),
                            Qt::IntersectClip);
        painter.fillPath(shape, panelFill());
        painter.strokePath(shape, outline);
        painter.restore();
    }
    painter.restore();
}

// ---- level bar ----

MasterLevelBar::MasterLevelBar(MasterMeterDisplay& display, bool right, std::function<void()> reset,
                               QWidget* parent)
    : QWidget(parent), display_(&display), right_(right), reset_(std::move(reset)) {
    setObjectName(right ? QStringLiteral("masterBarR") : QStringLiteral("masterBarL"));
}

// Reduces a channel to what the bar paints: a fill fraction and up to two line positions in
// pixels. follow() compares this result with the last one, so whatever influences the picture has
// to be part of it.
MasterLevelBar::Drawn MasterLevelBar::drawing(const MeterChannelDisplay& c, const MeterSettings& s,
                                              double width) {
    Drawn d;
    const double floor = PodcastCore::floorOf(s.range);
    // Only the sample peak view fills to the peak; the RMS and combined views fill to the RMS
    // level, and the combined view adds the peak as a line.
    const double shown = s.mode == MeterViewMode::samplePeak ? c.peakDB : c.rmsDB;
    d.fraction = PodcastCore::position(s.range, shown);
    auto line = [&](double level) {
        // The lines are 1.5 wide, so the cap at width - 2 keeps them visible at full level: in a
        // 200 wide bar the last position is 198 and the line ends at 199.5.
        return std::min(width * PodcastCore::position(s.range, level), width - 2);
    };
    // A level at or below the floor leaves the optional empty, so silence draws no line at the
    // left edge.
    if (s.mode == MeterViewMode::combined && c.peakDB > floor)
        d.peakLine = line(c.peakDB);
    if (s.hold != PodcastCore::MeterHold::off && c.holdDB > floor)
        d.holdLine = line(c.holdDB);
    return d;
}

// Called by the meter on display changes and by the bar's own resize. Does nothing without a
// display.
void MasterLevelBar::follow() {
    if (!display_)
        return;
    const MeterChannelDisplay& c = right_ ? display_->values().right() : display_->values().left();
    const Drawn next = drawing(c, display_->settings(), width());
    const QString letter = right_ ? QStringLiteral("R") : QStringLiteral("L");
    const QString name = letter + QStringLiteral(": Peak ") + masterLevelText(c.peakDB) +
                         QStringLiteral(" dBFS, RMS ") + masterLevelText(c.rmsDB) + QStringLiteral(" dBFS");
    // Handled before the early return below, since the name carries both peak and RMS. In RMS view
    // with hold off, a moving peak changes the name but not the drawing.
    if (accessibleName() != name)
        setAccessibleName(name);
    if (next == shown_)
        return;
    // Only the columns between the old and the new end of the fill and under a line that moved change.
    const int w = width();
    // First column to the right of the fill, rounded up so that a partly covered column counts:
    // 0.333 of 200 gives 67. NaN becomes 0 first, because clamp would let it through and
    // converting it to int is undefined.
    auto end = [w](double fraction) {
        const double f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
        return f <= 0 ? 0 : static_cast<int>(std::ceil(w * f));
    };
    // Whole pixels touched by a line plus one column on either side: a line at 100.3 ends at 101.8
    // and yields columns 99 to 102. No line yields an empty rectangle, which adds nothing to the
    // union.
    auto line = [this](std::optional<double> x) {
        return x ? QRectF(*x, 0, 1.5, height()).toAlignedRect().adjusted(-1, 0, 1, 0) : QRect();
    };
    QRect dirty;
    const int a = end(shown_.fraction);
    const int b = end(next.fraction);
    // One spare column at each end for antialiased edges: a fill going from 50 to 80 repaints
    // columns 49 to 80.
    if (a != b)
        dirty |= QRect(std::min(a, b) - 1, 0, std::abs(a - b) + 2, height());
    // The old place is included so that the old line is erased, the new one so that it is drawn.
    if (next.peakLine != shown_.peakLine)
        dirty |= line(shown_.peakLine) | line(next.peakLine);
    if (next.holdLine != shown_.holdLine)
        dirty |= line(shown_.holdLine) | line(next.holdLine);
    // paintEvent reads nothing but this copy, so it has to hold the new state before the scheduled
    // repaint runs.
    shown_ = next;
    if (!dirty.isEmpty())
        update(dirty);
}

// The line positions are stored in pixels of the old width, so they are computed again even though
// no level has changed.
void MasterLevelBar::resizeEvent(QResizeEvent*) {
    follow();
}

// Acts on release inside the bar, so a press that is dragged off before letting go resets nothing.
void MasterLevelBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && reset_)
        reset_();
}

void MasterLevelBar::paintEvent(QPaintEvent*) {
    ++repaints_;
    QPainter p(this);
    ContinuousLevelBar::paint(p, rect(), shown_.fraction, false);
    if (shown_.peakLine)
        p.fillRect(QRectF(*shown_.peakLine, 0, 1.5, height()), QColor::fromRgbF(1, 1, 1, 0.9f));
    // Drawn last, so the hold line covers the peak line where both stand at the same level.
    if (shown_.holdLine)
        p.fillRect(QRectF(*shown_.holdLine, 0, 1.5, height()), MeterPanelStyle::hold());
}

// ---- face buttons ----

MeterFaceButton::MeterFaceButton(Face face, QString letter, QWidget* parent)
    : QAbstractButton(parent), face_(face) {
    // The control face paints this letter. The clip face does not, but the meter reads it back to
    // build the lamp's accessible name.
    setText(letter);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

// Empty unless the owner turns on the spoken state, as is done for the M button. The clip lamps
// state their condition in their name instead.
QString MeterFaceButton::accessibleValue() const {
    if (!spokenState_)
        return {};
    return active_ ? QStringLiteral("Ein") : QStringLiteral("Aus");
}

QSize MeterFaceButton::sizeHint() const {
    // The meters' layout arithmetic contains these widths as plain numbers, 12 for a clip lamp and
    // 24 for M and C, so a change here must be carried over there.
    return face_ == Face::clip ? QSize(12, 10) : QSize(24, 14);
}

// follow() calls this on every display change, so an unchanged state must not cost a repaint.
void MeterFaceButton::setActive(bool on) {
    if (on == active_)
        return;
    active_ = on;
    update();
}

void MeterFaceButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor red = MeterPanelStyle::systemRed();
    if (face_ == Face::clip) {
        if (!active_)
            red.setAlphaF(0.15f);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawRoundedRect(QRectF(rect()), 1, 1);
        return;
    }
    if (!active_)
        red.setAlphaF(0.2f);
    QFont f = ConsoleText::font(this, 8, QFont::DemiBold, false);
    const double letterWidth = QFontMetricsF(f).horizontalAdvance(text());
    // Dot, gap and letter are centred as one group. In the 24 wide button a letter 6 wide makes a
    // row of 14, so the dot starts at 5 and the letter at 13.
    const double rowWidth = 6 + 2 + letterWidth;
    const double x = (width() - rowWidth) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawEllipse(QRectF(x, height() / 2.0 - 3, 6, 6));
    p.setFont(f);
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.85f));
    p.drawText(QRectF(x + 8, 0, letterWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- master meter ----

HorizontalMasterMeter::HorizontalMasterMeter(MasterMeterDisplay& display, std::function<void()> reset,
                                             QWidget* parent)
    : QWidget(parent), display_(&display) {
    setObjectName(QStringLiteral("horizontalMasterMeter"));
    setToolTip(QStringLiteral(
        "Wiedergabe: Stereo-Master nach Inserts und Fader. Aufnahme: höchster Pegel der scharf geschalteten "
        "Eingänge je Seite (REC IN MAX). Sample Peak und ungewichtetes RMS über 300 ms in dBFS. Orange: Peak "
        "Hold. Rot: gespeicherte Übersteuerung. Klick auf Rot oder Reset löscht die Maxima."));
    // Index 0 is left and 1 is right in all the arrays here. Bars, clip lamps, settings menu and
    // reset button share one reset callback, so each clears both channels.
    for (int i = 0; i < 2; ++i) {
        const QString letter = i == 0 ? QStringLiteral("L") : QStringLiteral("R");
        bars_[i] = new MasterLevelBar(display, i == 1, reset, this);
        clips_[i] = new MeterFaceButton(MeterFaceButton::Face::clip, letter, this);
        clips_[i]->setObjectName(QStringLiteral("clipIndicator") + letter);
        clips_[i]->setToolTip(letter + QStringLiteral(": Übersteuerung und Maxima zurücksetzen"));
        connect(clips_[i], &QAbstractButton::clicked, this, [reset] {
            // The callback may be empty, and calling an empty std::function throws.
            if (reset)
                reset();
        });
    }
    settings_ = new MeterSettingsMenu(display, reset, this);
    reset_ = new QToolButton(this);
    reset_->setObjectName(QStringLiteral("masterMeterReset"));
    reset_->setAutoRaise(true);
    reset_->setFocusPolicy(Qt::NoFocus);
    reset_->setIcon(QIcon(QStringLiteral(":/Widgets/Icons/arrow-counterclockwise.svg")));
    reset_->setIconSize(QSize(9, 9));
    reset_->setToolTip(QStringLiteral("Peak Hold, Maximalpegel und Clip-Anzeigen zurücksetzen"));
    reset_->setAccessibleName(reset_->toolTip());
    connect(reset_, &QToolButton::clicked, this, [reset] {
        if (reset)
            reset();
    });
    // The first follow() runs by hand so that names and readouts are filled before any change
    // arrives; it needs the bars and lamps created above.
    connect(&display, &MasterMeterDisplay::changed, this, &HorizontalMasterMeter::follow);
    follow();
}

// Row 0 is the header, 1 and 2 are the channels and 3 is the scale. The stack is 14 + 3 * 10 + 3 *
// 3 = 53 high, so the rows start at 12.5, 29.5, 42.5 and 55.5.
QRectF HorizontalMasterMeter::row(int index) const {
    const double top = contentTop + (contentHeight - (14 + 3 * 10 + 3 * 3)) / 2;
    const double contentWidth = std::max(0.0, width() - 2 * inset);
    if (index == 0)
        return {inset, top, contentWidth, 14};
    return {inset, top + 14 + 3 + (index - 1) * 13.0, contentWidth, 10};
}

// What is left beside the letter (16), readout (43), clip lamp (12) and three gaps of 5. A width
// of 400 gives 298, and the lamp then ends at 392, exactly the inset from the right edge. Never
// negative.
double HorizontalMasterMeter::barWidth() const {
    return std::max(0.0, width() - 2 * inset - 16 - 43 - 12 - 3 * 5);
}

void HorizontalMasterMeter::relayout() {
    const double w = barWidth();
    const QRectF header = row(0);
    reset_->setGeometry(QRect(int(header.right() - 14), int(header.top()), 14, 14));
    settings_->setGeometry(QRect(int(header.right() - 14 - 6 - 110), int(header.top()), 110, 14));
    for (int i = 0; i < 2; ++i) {
        const QRectF r = row(1 + i);
        // The bar is 8 high in a row of 10, hence the offset of 1. A new size triggers the bar's
        // resizeEvent, which recomputes its lines.
        bars_[i]->setGeometry(
            QRect(int(std::lround(r.left() + 21)), int(std::lround(r.top() + 1)), int(std::lround(w)), 8));
        clips_[i]->move(int(std::lround(r.left() + 21 + w + 5 + 43 + 5)), int(std::lround(r.top())));
    }
}

void HorizontalMasterMeter::resizeEvent(QResizeEvent*) {
    relayout();
}

void HorizontalMasterMeter::follow() {
    if (!display_)
        return;
    bool changed = false;
    const MeterSettings& s = display_->settings();
    for (int i = 0; i < 2; ++i) {
        const MeterChannelDisplay& c = i == 0 ? display_->values().left() : display_->values().right();
        // Each bar decides for itself which columns to repaint, so a mere level change does not
        // set changed here.
        bars_[i]->follow();
        // RMS view shows the current RMS, the other views the stored maximum. The caption painted
        // under the readout makes the same choice.
        const QString text = masterLevelText(s.mode == MeterViewMode::rms ? c.rmsDB : c.maximumDB);
        // Compares the finished text, so a level change that does not alter the printed digits
        // costs no repaint. The clip flag is checked too because it colours the readout.
        if (text != readouts_[i] || c.clipped != readoutClipped_[i]) {
            readouts_[i] = text;
            readoutClipped_[i] = c.clipped;
            changed = true;
        }
        clips_[i]->setActive(c.clipped);
        const QString name = clips_[i]->text() + QStringLiteral(" Übersteuerung ") +
                             (c.clipped ? QStringLiteral("erkannt") : QStringLiteral("frei")) +
                             QStringLiteral(", zurücksetzen");
        if (clips_[i]->accessibleName() != name)
            clips_[i]->setAccessibleName(name);
    }
    const QString source = QString::fromStdString(display_->source());
    // The source is the title, the mode picks the caption and the range picks the scale marks; all
    // three are painted from these copies.
    if (source != source_ || s.mode != mode_ || s.range != range_) {
        source_ = source;
        mode_ = s.mode;
        range_ = s.range;
        changed = true;
    }
    if (changed)
        update();
}

std::vector<std::pair<QString, double>> HorizontalMasterMeter::scaleLabels() const {
    const std::vector<int> sixty = {-60, -48, -36, -24, -18, -12, -6, 0};
    const std::vector<int> ninety = {-90, -72, -60, -48, -36, -24, -12, 0};
    const double w = barWidth();
    std::vector<std::pair<QString, double>> out;
    // The marks use the bar's width less 10, moved in by 5, which leaves room for the end labels.
    // With a bar of 298, position 0 lands at 34 and position 1 at 322, while the bar runs from 29
    // to 327.
    for (int mark : range_ == PodcastCore::MeterRange::sixty ? sixty : ninety)
        out.emplace_back(mark == 0 ? QStringLiteral("0") : QString::number(mark),
                         inset + 21 + std::max(w - 10, 0.0) * PodcastCore::position(range_, mark) + 5);
    return out;
}

void HorizontalMasterMeter::paintEvent(QPaintEvent* event) {
    ++repaints_;
    QPainter p(this);
    // A tick's bars repaint the panel beneath them: away from the frame's rounded outline its pixels are
    // the plain fill. The texts, whose layout costs more than the bars, are laid out only where the
    // repaint reaches them (a line of glyphs may reach a little past its box; the boxes are taller than
    // their lines).
    const QRect dirty = event->rect();
    if (rect().adjusted(5, 5, -5, -5).contains(dirty))
        p.fillRect(dirty, panelFill());
    else
        paintMeterPanelFrame(p, rect());
    auto reaches = [&dirty](const QRectF& box) {
        return dirty.intersects(box.adjusted(-4, -1, 4, 1).toAlignedRect());
    };
    const QColor secondary = MeterPanelStyle::label();
    const QRectF header = row(0);
    // Reset, gap and settings menu take 14 + 6 + 110 = 130 of the header; 134 keeps the title 4
    // clear of the menu.
    const QRectF titleBox(header.left(), header.top(), std::max(0.0, header.width() - 134), 14);
    if (reaches(titleBox)) {
        QFont title = ConsoleText::font(this, 8, QFont::DemiBold, false);
        title.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        p.setFont(title);
        p.setPen(secondary);
        p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, source_);
    }

    const double w = barWidth();
    for (int i = 0; i < 2; ++i) {
        const QRectF r = row(1 + i);
        const QRectF letterBox(r.left(), r.top(), 16, 10);
        if (reaches(letterBox)) {
            p.setFont(ConsoleText::font(this, 8, QFont::Medium, false));
            p.setPen(secondary);
            p.drawText(letterBox, Qt::AlignCenter, i == 0 ? QStringLiteral("L") : QStringLiteral("R"));
        }
        const QRectF readoutBox(r.left() + 21 + w + 5, r.top() - 2, 43, 14);
        if (reaches(readoutBox)) {
            p.setFont(ConsoleText::font(this, 10, QFont::Normal, true));
            p.setPen(readoutClipped_[i] ? MeterPanelStyle::systemRed() : QColor::fromRgbF(1, 1, 1, 0.88f));
            p.drawText(readoutBox, Qt::AlignRight | Qt::AlignVCenter, readouts_[i]);
        }
    }
    const QRectF scale = row(3);
    // Nothing is painted after the scale, so leaving here loses nothing. The test spans the full
    // width because the marks are centred on their positions and may reach past the bar's ends.
    if (!reaches(QRectF(0, scale.top(), width(), 10)))
        return;
    p.setPen(secondary);
    p.setFont(ConsoleText::font(this, 6, QFont::Normal, false));
    p.drawText(QRectF(scale.left(), scale.top(), 16, 10), Qt::AlignCenter, QStringLiteral("dBFS"));
    p.drawText(QRectF(scale.left() + 21 + w + 5, scale.top(), 43, 10), Qt::AlignCenter,
               mode_ == MeterViewMode::rms ? QStringLiteral("RMS") : QStringLiteral("MAX"));
    const QFont marks = ConsoleText::font(this, 7, QFont::Normal, true);
    p.setFont(marks);
    const QFontMetricsF metrics(marks);
    for (const auto& [text, x] : scaleLabels()) {
        const double tw = metrics.horizontalAdvance(text);
        p.drawText(QRectF(x - tw / 2, scale.top(), tw + 1, 10), Qt::AlignCenter, text);
    }
}

// ---- correlation ----

CorrelationLEDScale::CorrelationLEDScale(QWidget* parent) : QWidget(parent) {
    ConsoleAccessible::install();
    setObjectName(QStringLiteral("correlationLEDScale"));
    setAccessibleName(QStringLiteral("Stereo-Master Korrelation"));
}

void CorrelationLEDScale::setLED(std::int64_t led, bool memory) {
    // There are 21 lamps, from -10 to 10 in tenths of correlation; a value outside lights the end
    // lamp.
    led = std::clamp<std::int64_t>(led, -10, 10);
    // Checked before the early return, since live and stored value may light the same lamp while
    // the name still has to change.
    if (memory != memory_)
        setAccessibleName(memory ? QStringLiteral("Stereo-Master Korrelation, Speicher")
                                 : QStringLiteral("Stereo-Master Korrelation"));
    memory_ = memory;
    if (led == led_)
        return;
    led_ = led;
    update();
}

QString CorrelationLEDScale::accessibleValue() const {
    if (led_ == 0)
        return QStringLiteral("0, kein Signal, ein Kanal oder unkorreliert");
    // Lamp 7 stands for 0.7. The plus sign is added by hand to positive values.
    const QString number = ConsoleText::fixed(double(led_) / 10, 1);
    return led_ > 0 ? QStringLiteral("+") + number : number;
}

// The width is split into 21 equal slots and the lamp leaves half a unit free on both sides. At
// width 210 lamp 3 has the slot from 130 to 140 and covers 130.5 to 139.5.
QRectF CorrelationLEDScale::lamp(std::int64_t led, double width) {
    const double s = width / 21;
    return {(double(led) + 10) * s + 0.5, 10.5, s - 1, 8};
}

void CorrelationLEDScale::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double s = w / 21;
    QPainterPath track;
    track.addRoundedRect(QRectF(0, 10.5, w, 8), 4, 4);
    p.fillPath(track, MeterPanelStyle::track());
    p.save();
    // Clips the separators and the lit lamp to the track's rounded ends. It is lifted again before
    // the ticks, which lie outside the track.
    p.setClipPath(track);
    for (int k = 1; k <= 20; ++k)
        p.fillRect(QRectF(k * s - 0.5, 10.5, 1, 8), QColor::fromRgbF(0, 0, 0, 0.45f));
    QPainterPath lit;
    lit.addRoundedRect(lamp(led_, w), 1.5, 1.5);
    p.fillPath(lit, led_ < 0    ? MeterPanelStyle::red()
                    : led_ == 0 ? MeterPanelStyle::yellow()
                                : MeterPanelStyle::green());
    p.restore();
    const QColor tick = QColor::fromRgbF(1, 1, 1, 0.3f);
    for (int i = -10; i <= 10; ++i) {
        // Every fifth tick is longer; the remainder is also 0 for -10 and -5. The ticks grow away
        // from the track, upwards from 7.5 and downwards from 21.5, and are centred on their
        // lamp's slot.
        const double h = i % 5 == 0 ? 5 : 2.5;
        const double x = (i + 10 + 0.5) * s - 0.5;
        p.fillRect(QRectF(x, 7.5 - h, 1, h), tick);
        p.fillRect(QRectF(x, 21.5, 1, h), tick);
    }
    p.setFont(MeterPanelStyle::scaleFont());
    p.setPen(MeterPanelStyle::label());
    const QFontMetricsF metrics(MeterPanelStyle::scaleFont());
    const std::pair<int, const char*> marks[] = {{-10, "-1"}, {-5, "-.5"}, {0, "0"}, {5, "+.5"}, {10, "+1"}};
    for (auto [value, ascii] : marks) {
        const QString text = minusText(QString::fromLatin1(ascii));
        const double tw = metrics.horizontalAdvance(text);
        // The end marks sit flush with the edges, because centring them on the outer slots could
        // push them out of a narrow widget.
        double x = value == -10 ? 0 : value == 10 ? w - tw : (value + 10 + 0.5) * s - tw / 2;
        p.drawText(QRectF(x, 37 - 6, tw + 1, 12), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

CorrelationMeterView::CorrelationMeterView(MasterMeterDisplay& display, std::function<void()> reset,
                                           QWidget* parent)
    : QWidget(parent), display_(&display) {
    setObjectName(QStringLiteral("correlationMeter"));
    setToolTip(QStringLiteral(
        "Korrelationsgradmesser nach RTW COR 1260C: Stereo-Master nach Inserts und Fader, Hochpass 350 Hz, "
        "Begrenzer, Integrationszeit 1 s. Grün +0,1…+1: gleichphasig (Mono +1), Gelb 0: kein Signal, nur ein "
        "Kanal oder unkorreliert, Rot −0,1…−1: gegenphasig. M zeigt den negativsten Wert seit C, C löscht "
        "den "
        "Speicher."));
    scale_ = new CorrelationLEDScale(this);
    minimum_ = new MeterFaceButton(MeterFaceButton::Face::control, QStringLiteral("M"), this);
    minimum_->setObjectName(QStringLiteral("correlationMinimum"));
    minimum_->setToolTip(
        QStringLiteral("M: gespeicherten negativsten Korrelationswert anzeigen / Live-Anzeige"));
    minimum_->setAccessibleName(QStringLiteral("Minimumspeicher anzeigen"));
    minimum_->setSpokenState(true);
    clear_ = new MeterFaceButton(MeterFaceButton::Face::control, QStringLiteral("C"), this);
    clear_->setObjectName(QStringLiteral("correlationClear"));
    clear_->setToolTip(QStringLiteral("C: Korrelationsspeicher löschen; er beginnt beim aktuellen Wert neu. "
                                      "Wiedergabe bleibt unverändert"));
    clear_->setAccessibleName(QStringLiteral("Korrelationsspeicher löschen"));
    // The button holds no state of its own: it flips the display's flag, and follow() lights it
    // from there.
    connect(minimum_, &QAbstractButton::clicked, this, [this] {
        if (display_)
            display_->setShowCorrelationMinimum(!display_->showCorrelationMinimum());
    });
    connect(clear_, &QAbstractButton::clicked, this, [reset] {
        if (reset)
            reset();
    });
    connect(&display, &MasterMeterDisplay::changed, this, &CorrelationMeterView::follow);
    follow();
}

QString CorrelationMeterView::title() const {
    return showsMinimum_ ? QStringLiteral("KORRELATION · MIN") : QStringLiteral("KORRELATION");
}

void CorrelationMeterView::follow() {
    if (!display_)
        return;
    // One flag selects the value, the spoken name and the lit M button, so the three cannot
    // disagree. The panel itself repaints only for its title.
    const bool minimum = display_->showCorrelationMinimum();
    scale_->setLED(display_->correlation().led(minimum), minimum);
    minimum_->setActive(minimum);
    if (minimum != showsMinimum_) {
        showsMinimum_ = minimum;
        update();
    }
}

void CorrelationMeterView::resizeEvent(QResizeEvent*) {
    const double contentWidth = std::max(0.0, width() - 2 * inset);
    const double top = contentTop + (contentHeight - (14 + 3 + 42)) / 2;
    // C sits at the right end and M 6 to its left, 54 in all. The title in paintEvent gives up 58
    // for them, so a further button needs both places changed.
    clear_->move(int(inset + contentWidth - 24), int(top));
    minimum_->move(int(inset + contentWidth - 24 - 6 - 24), int(top));
    scale_->setGeometry(QRect(int(inset), int(top + 17), int(contentWidth), 42));
}

void CorrelationMeterView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMeterPanelFrame(p, rect());
    QFont title = MeterPanelStyle::titleFont();
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(title);
    p.setPen(MeterPanelStyle::label());
    const double top = contentTop + (contentHeight - (14 + 3 + 42)) / 2;
    // The local font named title hides the method, hence the explicit this.
    p.drawText(QRectF(inset, top, std::max(0.0, width() - 2 * inset - 58), 14),
               Qt::AlignLeft | Qt::AlignVCenter, this->title());
}

// ---- panel ----

TransportMeterPanel::TransportMeterPanel(MasterMeterDisplay& display, std::function<void()> reset,
                                         std::function<void()> resetCorrelation, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("transportMeterPanel"));
    setFixedHeight(panelHeight);
    // The two reset callbacks stay separate: the level meter clears the peaks and clips, the C
    // button only the correlation memory.
    master_ = new HorizontalMasterMeter(display, std::move(reset), this);
    correlation_ = new CorrelationMeterView(display, std::move(resetCorrelation), this);
}

void TransportMeterPanel::resizeEvent(QResizeEvent*) {
    const PodcastCore::MeterPanelWidths widths(width(), 8);
    const int peak = static_cast<int>(std::lround(widths.peak));
    const int correlation = static_cast<int>(std::lround(widths.correlation));
    master_->setGeometry(0, 0, peak, panelHeight);
    // Placed from the right edge, so that rounding the two widths shifts only the space between
    // the meters and the outer edges stay flush.
    correlation_->setGeometry(width() - correlation, 0, correlation, panelHeight);
}

} // namespace KorvelPodcast
