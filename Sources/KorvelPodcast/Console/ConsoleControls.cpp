/*
 * Paints the console's fader, pan knob and two readouts, and handles the mouse and accessibility
 * input of the first two. Fader and knob read their number through a ValueBinding and write
 * changes back through its set function; the readouts show the number last given to setValue. A
 * drag lives in optional members that the press fills and the release or a double-click clears.
 * Constructing a fader or knob also registers the factory through which Qt obtains their
 * accessible interface. The fader keeps a picture of its shapes and redraws it only when its key
 * changes.
 */
#include "KorvelPodcast/Console/ConsoleControls.hpp"

#include "KorvelPodcast/Console/ConsoleFaderScale.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

namespace KorvelPodcast {

QColor ConsoleControlStyle::green() {
    return QColor::fromRgbF(0.64f, 0.90f, 0.23f);
}

QString ConsoleText::fixed(double value, int decimals) {
    return NumberText::shown(value, decimals);
}

// Without a widget the application font is the base. The style hint steers Qt to a fixed-width
// face where no family called "monospace" exists, which keeps digits from shifting as a number
// changes.
QFont ConsoleText::font(const QWidget* widget, int pixels, QFont::Weight weight, bool monospaced) {
    QFont f = widget != nullptr ? widget->font() : QApplication::font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    if (monospaced) {
        f.setFamily(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
    }
    return f;
}

namespace {

QColor grey(double g, double opacity = 1) {
    return QColor::fromRgbF(static_cast<float>(g), static_cast<float>(g), static_cast<float>(g),
                            static_cast<float>(opacity));
}
QColor white(double opacity) {
    return grey(1, opacity);
}
QColor black(double opacity) {
    return grey(0, opacity);
}

QPainterPath rounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Qt describes each console control as one element through the control's own answers.
class ConsoleAccessibleInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    // widget and control are two views of the same object, cast apart in consoleFactory, so the
    // interface owns neither.
    ConsoleAccessibleInterface(QWidget* widget, ConsoleAccessible* control)
        : QAccessibleWidget(widget, control->accessibleRole()), control_(control) {}

    // A control with a range answers as a value too (its number, limits and step).
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && control_->accessibleRange())
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return control_->accessibleNumber(); }
    // A disabled control and a value that does not convert to a number are ignored here.
    // Finiteness and limits are left to the control's own setter, so 20 sent to the fader arrives
    // as 6.
    void setCurrentValue(const QVariant& value) override {
        if (widget()->isEnabled() && value.canConvert<double>())
            control_->setAccessibleNumber(value.toDouble());
    }
    // The range is read without a test because interface_cast hands out the value interface only
    // for a control that has one. The same holds for the minimum and the step.
    QVariant maximumValue() const override { return control_->accessibleRange()->maximum; }
    QVariant minimumValue() const override { return control_->accessibleRange()->minimum; }
    QVariant minimumStepSize() const override { return control_->accessibleRange()->step; }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return control_->accessibleValue();
        // This platform's AT-SPI bridge hands on only the number: the value's words lead the description.
        if (t == QAccessible::Description && control_->accessibleRange()) {
            const QString rest = QAccessibleWidget::text(t);
            return control_->accessibleValue() + (rest.isEmpty() ? QString() : QStringLiteral(" · ") + rest);
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    // An adjustable control offers the two steps, another button offers a press, and the rest
    // offer nothing. A disabled control lists no actions.
    QStringList actionNames() const override {
        if (!widget()->isEnabled())
            return {};
        if (control_->adjustable())
            return {increaseAction(), decreaseAction()};
        if (qobject_cast<QAbstractButton*>(widget()) != nullptr)
            return {pressAction()};
        return {};
    }
    void doAction(const QString& name) override {
        // Enabled state is tested again, as it may have changed since the client asked for the
        // action names. Unknown names fall through without effect.
        if (!widget()->isEnabled())
            return;
        if (auto* button = qobject_cast<QAbstractButton*>(widget());
            button != nullptr && name == pressAction()) {
            button->click();
            return;
        }
        if (!control_->adjustable())
            return;
        if (name == increaseAction())
            control_->adjust(1);
        else if (name == decreaseAction())
            control_->adjust(-1);
    }

  private:
    ConsoleAccessible* control_;
};

QAccessibleInterface* consoleFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // A cross cast: ConsoleAccessible is a second base beside the widget, so only run-time type
    // information leads there from a QObject. Returning null leaves the object to Qt's other
    // factories.
    auto* control = dynamic_cast<ConsoleAccessible*>(object);
    if (widget == nullptr || control == nullptr)
        return nullptr;
    return new ConsoleAccessibleInterface(widget, control);
}

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

} // namespace

void ConsoleAccessible::install() {
    // Every fader and knob constructor comes through here, and the flag keeps the registration to
    // a single one.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(consoleFactory); });
}

void ConsoleReadoutStyle::paintBackground(QPainter& painter, const QRectF& frame) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey(0.012));
    painter.drawPath(rounded(frame, 2));
    painter.restore();
}

void ConsoleReadoutStyle::paintOutline(QPainter& painter, const QRectF& frame) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(white(0.17), 1));
    // A pen of width 1 straddles its path. Pulled in by 0.5, the line covers exactly the outermost
    // unit of the frame instead of being half cut off.
    painter.drawPath(rounded(frame.adjusted(0.5, 0.5, -0.5, -0.5), 2));
    painter.restore();
}

// ---- fader ----

ConsoleFader::Geometry ConsoleFader::geometry(double height) {
    // The cap grows with the fader between 24 and 44, and the margin leaves one unit free beyond
    // it at either end. Height 100 gives cap 31, margin 16.5 and travel 67, so the cap's centre
    // runs from 16.5 to 83.5. At height 20 the travel would be -6; the lower limit of 1 keeps
    // dragTo() from dividing by zero or reversing direction.
    Geometry g;
    g.height = height;
    g.cap = std::clamp(0.31 * height, 24.0, 44.0);
    g.margin = g.cap / 2 + 1;
    g.travel = std::max(height - 2 * g.margin, 1.0);
    return g;
}

// Widget y grows downwards, hence the 1 minus: position 1 lies at the top margin and position 0 at
// margin plus travel. dragTo() is the inverse and must change together with this.
double ConsoleFader::Geometry::capCentreY(double decibels) const {
    return margin + (1 - ConsoleFaderScale::position(decibels)) * travel;
}

ConsoleFader::Scale ConsoleFader::scale(double height) {
    // The first list holds the marks, the second those that also get a number. paintFace() looks
    // up labels by exact equality while walking the marks, so a labelled level missing from the
    // marks would never appear. At height 80 all nine marks are drawn but only 6, 0, -20 and -60
    // are labelled.
    const std::vector<double> all = {6, 0, -5, -10, -15, -20, -30, -40, -60};
    if (height >= 136)
        return {all, all};
    if (height >= 96)
        return {all, {6, 0, -10, -20, -40, -60}};
    if (height >= 70)
        return {all, {6, 0, -20, -60}};
    return {{6, 0, -20, -60}, {0, -60}};
}

ConsoleFader::ConsoleFader(ValueBinding value, std::function<void()> onReset, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), onReset_(std::move(onReset)) {
    ConsoleAccessible::install();
    setObjectName(QStringLiteral("consoleFader"));
    setFixedWidth(fixedWidth);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Lautstärke · Doppelklick: 0 dB"));
    setAccessibleName(QStringLiteral("Lautstärkefader"));
}

QString ConsoleFader::accessibleValue() const {
    return ConsoleText::fixed(value_.value(), 1) + QStringLiteral(" dB");
}

void ConsoleFader::setAccessibleNumber(double value) {
    // A binding without a set function makes the fader read-only. NaN has to be refused before the
    // clamp, which would pass it on.
    if (!value_.set || !std::isfinite(value))
        return;
    value_.set(std::clamp(value, -60.0, 6.0));
    update();
}

void ConsoleFader::adjust(int direction) {
    if (!isEnabled() || !value_.set)
        return;
    // One step is 1 dB and stops at the ends: 5.5 goes up to 6, not 6.5. A non-finite level counts
    // as 0 dB, so a step up from it gives 1.
    value_.set(std::clamp(finiteOr(value_.value(), 0) + direction, -60.0, 6.0));
    update();
}

// Needs a filled grabOffset_, which it reads unchecked; both callers see to that. At height 100
// with offset 0, y 50 gives p = 1 - (50 - 16.5) / 67 = 0.5. Once the pointer leaves the travel, p
// lies outside 0 to 1 and is passed on as it is.
void ConsoleFader::dragTo(double y) {
    const Geometry g = geometry(height());
    const double p = 1 - (y - *grabOffset_ - g.margin) / g.travel;
    if (value_.set)
        value_.set(ConsoleFaderScale::decibels(p));
    update();
}

void ConsoleFader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    // Clears a flag left over from a double-click whose release never reached this widget;
    // otherwise the new drag would be ignored.
    swallowUntilRelease_ = false;
    const Geometry g = geometry(height());
    const QPointF at = event->position();
    const double centre = g.capCentreY(value_.value());
    double offset = 0;
    // A press on the cap keeps its distance to the cap's centre: with the centre at 50 and a press
    // at 55 the offset is 5, so dragTo() computes for 50 and the cap does not jump. A press
    // elsewhere leaves the offset at 0 and brings the centre to the pointer at once.
    if (at.x() >= 0 && at.x() <= 2 * capX && std::abs(at.y() - centre) <= g.cap / 2)
        offset = at.y() - centre;
    grabOffset_ = offset;
    dragTo(at.y());
}

void ConsoleFader::mouseMoveEvent(QMouseEvent* event) {
    if (!grabOffset_ || swallowUntilRelease_ || !isEnabled())
        return;
    dragTo(event->position().y());
}

void ConsoleFader::mouseReleaseEvent(QMouseEvent*) {
    // The release of any button ends the drag, not just that of the left one.
    grabOffset_.reset();
    swallowUntilRelease_ = false;
}

void ConsoleFader::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    // The second press of a double-click resets and starts no drag of its own.
    grabOffset_.reset();
    // Qt delivers the second press as this event, after the first press has already run through
    // mousePressEvent and may have moved the level. The reset comes later and so has the last
    // word, and moves before the release are ignored.
    swallowUntilRelease_ = true;
    if (onReset_)
        onReset_();
    update();
}

void paintConsoleFaderCap(QPainter& painter, const QRectF& frame) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = frame.width();
    const double c = frame.height();
    const QPainterPath body = rounded(frame, 1.5);
    // Shadow, then the body with its machined gradient.
    painter.fillPath(body.translated(1, 3), black(0.45));
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    const std::pair<double, double> stops[] = {{0, 0.25},    {0.09, 0.91}, {0.17, 0.57},
                                               {0.37, 0.82}, {0.46, 0.96}, {0.56, 0.64},
                                               {0.72, 0.89}, {0.92, 0.55}, {1, 0.20}};
    for (auto [at, g] : stops)
        gradient.setColorAt(at, grey(g));
    painter.fillPath(body, gradient);
    // Each groove is a light line with a dark one a unit below it. The fractions leave the middle,
    // between 0.38 and 0.64, free for the index bar.
    for (double f : {0.18, 0.28, 0.38, 0.64, 0.74, 0.84}) {
        const double y = frame.top() + f * c;
        painter.setPen(QPen(white(0.5), 0.7));
        painter.drawLine(QPointF(frame.left() + 2, y), QPointF(frame.left() + w - 2, y));
        painter.setPen(QPen(black(0.38), 0.7));
        painter.drawLine(QPointF(frame.left() + 2, y + 1), QPointF(frame.left() + w - 2, y + 1));
    }
    // The index bar sits on the cap's centre, the point that capCentreY() aligns with the scale
    // marks.
    painter.fillRect(QRectF(frame.left(), frame.center().y() - 1, w, 2), grey(0.08));
    painter.setPen(QPen(black(0.9), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(body);
    painter.setPen(QPen(white(0.35), 0.6));
    painter.drawPath(rounded(frame.adjusted(1.5, 1.5, -1.5, -1.5), 1));
    painter.restore();
}

namespace {
// One switch for all faders of the process. Turning it off drops no pictures: a fader whose key
// still matches uses its old one again when the switch returns.
bool& pictureKept() {
    static bool on = true;
    return on;
}
} // namespace

void ConsoleFader::setPictureKept(bool on) {
    pictureKept() = on;
}

void ConsoleFader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont labelFont = ConsoleText::font(this, 8, QFont::Normal, true);
    const QTransform t = p.deviceTransform();
    // Device pixels per logical unit. The kept picture is used only if this scale is the same in
    // both directions, at most 8, and the offset falls on whole pixels: scale 1.5 at offset 30
    // qualifies, while offset 30.5, a rotation or a translucent painter makes the fader draw
    // directly.
    const double ratio = t.m11();
    // A whole-canvas frame paints every header's fader: its shapes drawn once at the same device scale and
    // blitted at a whole device pixel have the same pixels for a blit's cost.
    const bool whole = pictureKept() && p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster &&
                       t.type() <= QTransform::TxScale && ratio > 0 && ratio <= 8 && ratio == t.m22() &&
                       t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy()) && p.opacity() == 1 &&
                       p.compositionMode() == QPainter::CompositionMode_SourceOver;
    if (!whole) {
        paintFace(p, labelFont, true, true);
        return;
    }
    // The key must hold everything that the shapes in paintFace() depend on. A new input to the
    // drawing that is not added here would leave an outdated picture on screen.
    const PictureKey key{size(), ratio, value_.value(), isEnabled(), labelFont};
    if (!(pictureKey_ && *pictureKey_ == key)) {
        // Rounded up so that a fractional size loses no edge: 101 units at ratio 1.25 need 126.25
        // pixels and get 127.
        picture_ = QImage(static_cast<int>(std::ceil(width() * ratio)),
                          static_cast<int>(std::ceil(height() * ratio)), QImage::Format_ARGB32_Premultiplied);
        picture_.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is changed and drawn below.
            QPainter q(&picture_);
            q.scale(ratio, ratio);
            paintFace(q, labelFont, true, false);
        }
        // Set only after painting. Had the image carried its ratio earlier, its painter would have
        // scaled by itself and the explicit scale would have applied twice.
        picture_.setDevicePixelRatio(ratio);
        pictureKey_ = key;
    }
    // The picture already contains the dimming of a disabled fader. It must be drawn before the
    // label pass, which sets the painter's opacity to 0.4; in the other order the shapes would be
    // dimmed twice.
    p.drawImage(QPointF(0, 0), picture_);
    // The labels touch neither the marks nor the cap; they go straight to the target, which decides how
    // text is antialiased.
    paintFace(p, labelFont, false, true);
}

// The two flags split one drawing into a pass for the kept picture and a pass for the text. Both
// compute the same geometry and scale, so labels and marks stay aligned.
void ConsoleFader::paintFace(QPainter& p, const QFont& labelFont, bool shapes, bool labels) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1 : 0.4);
    const double h = height();
    const Geometry g = geometry(h);

    if (shapes) {
        QLinearGradient slot(QPointF(capX - 4, 0), QPointF(capX + 4, 0));
        slot.setColorAt(0, grey(0.46));
        slot.setColorAt(0.5, grey(0.17));
        slot.setColorAt(1, grey(0.36));
        // Margins are equal above and below, so the slot is centred on half the height. It reaches
        // 3 units past the travel at either end: at height 100 it runs from 13.5 to 86.5.
        p.fillPath(rounded(QRectF(capX - 4, h / 2 - (g.travel + 6) / 2, 8, g.travel + 6), 3), slot);
        p.fillPath(rounded(QRectF(capX - 2, h / 2 - (g.travel + 2) / 2, 4, g.travel + 2), 2), grey(0.015));
    }

    const Scale marks = scale(h);
    p.setFont(labelFont);
    const QFontMetricsF metrics(labelFont);
    for (double level : marks.marks) {
        const double y = g.capCentreY(level);
        const bool unity = level == 0;
        if (shapes) {
            p.setPen(QPen(white(unity ? 0.85 : 0.36), unity ? 1.2 : 0.7));
            p.drawLine(QPointF(27, y), QPointF(unity ? 36 : 33, y));
        }
        if (!labels || std::find(marks.labelled.begin(), marks.labelled.end(), level) == marks.labelled.end())
            continue;
        // The plus sign comes from a fixed text, which works because 6 is the only positive level
        // in scale(). Another positive level would be labelled +6 as well.
        const QString text = level > 0 ? QStringLiteral("+6") : ConsoleText::fixed(level, 0);
        p.setPen(unity ? white(1) : grey(0.63));
        // drawText takes the baseline, not the top. With line height 10 and ascent 8 the baseline
        // lies 3 below the mark, which centres the line on it.
        p.drawText(QPointF(38, y - metrics.height() / 2 + metrics.ascent()), text);
    }

    if (shapes) {
        // Drawn last so that the cap covers the slot.
        const double centre = g.capCentreY(value_.value());
        paintConsoleFaderCap(p, QRectF(capX - 12, centre - g.cap / 2, 24, g.cap));
    }
}

// ---- pan knob ----

PanKnob::PanKnob(ValueBinding value, std::function<void()> onReset, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), onReset_(std::move(onReset)) {
    ConsoleAccessible::install();
    setObjectName(QStringLiteral("panKnob"));
    setFixedSize(size, size);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Panorama · ziehen: links/rechts · Doppelklick: Mitte"));
    setAccessibleName(QStringLiteral("Panorama"));
}

double PanKnob::angle() const {
    // The full range covers 270 degrees: -1 gives -135, 0.5 gives 67.5. A non-finite value points
    // straight up like the centre.
    return std::clamp(finiteOr(value_.value(), 0), -1.0, 1.0) * 135;
}

QString PanKnob::accessibleValue() const {
    const double v = value_.value();
    // Written as a negated comparison so that NaN also counts as the centre. 0.009 still reads as
    // the centre, -0.3 as 30 to the left.
    if (!(std::abs(v) >= 0.01))
        return QStringLiteral("Mitte");
    return ConsoleText::fixed(std::abs(v) * 100, 0) +
           (v < 0 ? QStringLiteral(" links") : QStringLiteral(" rechts"));
}

void PanKnob::setAccessibleNumber(double value) {
    if (!value_.set || !std::isfinite(value))
        return;
    value_.set(std::clamp(value, -1.0, 1.0));
    update();
}

void PanKnob::adjust(int direction) {
    if (!isEnabled() || !value_.set)
        return;
    // Twenty steps lead from the centre to either side.
    value_.set(std::clamp(finiteOr(value_.value(), 0) + 0.05 * direction, -1.0, 1.0));
    update();
}

void PanKnob::mousePressEvent(QMouseEvent* event) {
    const QPointF d = event->position() - QPointF(size / 2.0, size / 2.0);
    // Only the round face reacts. A press in a corner of the square widget, or with another
    // button, is ignored so that Qt offers it to the parent.
    if (event->button() != Qt::LeftButton || !isEnabled() || std::hypot(d.x(), d.y()) > size / 2.0) {
        event->ignore();
        return;
    }
    pressed_ = event->position();
    initial_.reset();
}

void PanKnob::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !isEnabled())
        return;
    const QPointF t = event->position() - *pressed_;
    if (!initial_) {
        // Until the pointer has moved one unit nothing is written, so a plain click leaves the
        // value alone. The starting value is read at that moment and then kept for the rest of the
        // drag.
        if (std::hypot(t.x(), t.y()) < 1)
            return;
        initial_ = value_.value();
    }
    if (value_.set)
        value_.set(std::clamp(*initial_ + (t.x() - t.y()) / 100, -1.0, 1.0));
    update();
}

void PanKnob::mouseReleaseEvent(QMouseEvent*) {
    pressed_.reset();
    initial_.reset();
}

void PanKnob::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPointF d = event->position() - QPointF(size / 2.0, size / 2.0);
    if (event->button() != Qt::LeftButton || !isEnabled() || std::hypot(d.x(), d.y()) > size / 2.0)
        return;
    // Without a press position, further moves of the second click are ignored and cannot undo the
    // reset.
    pressed_.reset();
    initial_.reset();
    if (onReset_)
        onReset_();
    update();
}

void PanKnob::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1 : 0.4);
    const QRectF box(0, 0, size, size);
    const QPointF centre = box.center();
    p.setPen(Qt::NoPen);
    p.setBrush(black(0.5));
    p.drawEllipse(box.adjusted(0.5, 2.5, -0.5, 1.5)); // the shadow, 2 down
    p.setBrush(grey(0.025));
    p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    QLinearGradient ring(box.topLeft(), box.bottomRight());
    ring.setColorAt(0, grey(0.8));
    ring.setColorAt(0.5, grey(0.25));
    ring.setColorAt(1, grey(0.5));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QBrush(ring), 2));
    p.drawEllipse(box.adjusted(1.5, 1.5, -1.5, -1.5));
    const QRectF face = box.adjusted(5, 5, -5, -5);
    // Centred on the face's top left corner with radius 30, so the first stop lies 1 unit from
    // that corner and the face darkens towards the lower right.
    QRadialGradient radial(face.topLeft(), 30);
    radial.setColorAt(1.0 / 30, grey(0.28));
    radial.setColorAt(1, grey(0.06));
    p.setPen(Qt::NoPen);
    p.setBrush(radial);
    p.drawEllipse(face);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(white(0.22), 1));
    p.drawEllipse(face);

    // Everything above stays still; only what follows turns. Coordinates now start at the knob's
    // centre, negative y points to the rim, and positive angles turn clockwise, so a pan to the
    // right leans right.
    p.translate(centre);
    p.rotate(angle());
    p.setPen(Qt::NoPen);
    p.setBrush(grey(0.95));
    // The pointer runs from 11 units above the centre to 1 below it; the green dot follows at 15.
    p.drawRoundedRect(QRectF(-1, -5 - 6, 2, 12), 1, 1);
    QColor glow = ConsoleControlStyle::green();
    glow.setAlphaF(0.5);
    p.setBrush(glow);
    p.drawEllipse(QPointF(0, -15), 3, 3);
    p.setBrush(ConsoleControlStyle::green());
    p.drawEllipse(QPointF(0, -15), 2, 2);
}

// ---- readouts ----

ConsoleValueReadout::ConsoleValueReadout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("consoleValueReadout"));
    setFixedHeight(16);
    setToolTip(QStringLiteral("Faderpegel in dB"));
}

void ConsoleValueReadout::setValue(double decibels) {
    // NaN never equals itself, so it is compared separately; otherwise a meter that keeps sending
    // NaN would cause a repaint on every call.
    const bool same = decibels == value_ || (std::isnan(decibels) && std::isnan(value_));
    value_ = decibels;
    if (!same)
        update();
}

QString ConsoleValueReadout::text() const {
    return ConsoleText::fixed(value_, 1);
}

void ConsoleValueReadout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF frame = rect();
    ConsoleReadoutStyle::paintBackground(p, frame);
    p.setFont(ConsoleText::font(this, 9, QFont::Medium, true));
    p.setPen(ConsoleControlStyle::green());
    p.drawText(frame, Qt::AlignCenter, text());
    ConsoleReadoutStyle::paintOutline(p, frame);
}

ConsolePanReadout::ConsolePanReadout(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("consolePanReadout"));
    setFixedSize(70, 16);
}

void ConsolePanReadout::setValue(double pan) {
    const bool same = pan == value_ || (std::isnan(pan) && std::isnan(value_));
    value_ = pan;
    if (!same)
        update();
}

QString ConsolePanReadout::amount() const {
    // The sign is dropped here because the triangle chosen by side() shows the direction.
    return ConsoleText::fixed(std::abs(value_) * 100, 0);
}

int ConsolePanReadout::side() const {
    // Half a percent either way counts as the centre: 0.004 gets no triangle, 0.006 the right one.
    // NaN fails both comparisons and is the centre too.
    return value_ < -0.005 ? -1 : value_ > 0.005 ? 1 : 0;
}

void paintSideTriangle(QPainter& painter, const QRectF& box, bool left, const QColor& color) {
    const QString path = left ? QStringLiteral(":/Widgets/Icons/arrowtriangle-left.svg")
                              : QStringLiteral(":/Widgets/Icons/arrowtriangle-right.svg");
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
    // The symbol is requested in device pixels to stay sharp: a box of 5 units at ratio 1.25 asks
    // for 7 pixels. The lower limit of 1 avoids an empty request.
    const QSize pixels(std::max(1, int(std::ceil(box.width() * ratio))),
                       std::max(1, int(std::ceil(box.height() * ratio))));
    QPixmap symbol = QIcon(path).pixmap(pixels);
    if (symbol.isNull()) {
        // Without the SVG image plug-in: the same triangle as a path.
        QPainterPath triangle;
        if (left) {
            triangle.moveTo(box.right(), box.top());
            triangle.lineTo(box.left(), box.center().y());
            triangle.lineTo(box.right(), box.bottom());
        } else {
            triangle.moveTo(box.left(), box.top());
            triangle.lineTo(box.right(), box.center().y());
            triangle.lineTo(box.left(), box.bottom());
        }
        triangle.closeSubpath();
        painter.fillPath(triangle, color);
        return;
    }
    QPainter tint(&symbol);
    // SourceIn keeps the symbol's transparency and replaces its colour, so the icon's own colour
    // does not matter.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(symbol.rect(), color);
    tint.end();
    // The whole pixmap is fitted into the box, whatever pixel size the icon returned.
    painter.drawPixmap(box, symbol, QRectF(symbol.rect()));
}

void ConsolePanReadout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF frame = rect();
    ConsoleReadoutStyle::paintBackground(p, frame);
    const QColor green = ConsoleControlStyle::green();
    p.setPen(green);
    const QFont caption = ConsoleText::font(this, 8, QFont::DemiBold, false);
    p.setFont(caption);
    p.drawText(QRectF(4, 0, 30, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("pan"));
    // The amount and its triangles sit at the trailing edge, 2 points apart.
    const QFont number = ConsoleText::font(this, 9, QFont::Medium, true);
    const QString text = amount();
    const double textWidth = QFontMetricsF(number).horizontalAdvance(text);
    // right is a cursor that moves leftwards from the inner edge, 66 at width 70. Panned right,
    // the triangle takes 61 to 66 and the number ends at 59. Panned left, the number ends at 66
    // and, if it is 10 wide, the triangle takes 49 to 54. At the centre only the number is drawn.
    double right = frame.width() - 4;
    const double tri = 5;
    if (side() > 0) {
        paintSideTriangle(p, QRectF(right - tri, 8 - tri / 2, tri, tri), false, green);
        right -= tri + 2;
    }
    p.setFont(number);
    p.setPen(green);
    p.drawText(QRectF(right - textWidth, 0, textWidth, 16), Qt::AlignRight | Qt::AlignVCenter, text);
    right -= textWidth + 2;
    if (side() < 0)
        paintSideTriangle(p, QRectF(right - tri, 8 - tri / 2, tri, tri), true, green);
    // The outline comes last so that neither text nor triangle can cover it.
    ConsoleReadoutStyle::paintOutline(p, frame);
}

} // namespace KorvelPodcast
