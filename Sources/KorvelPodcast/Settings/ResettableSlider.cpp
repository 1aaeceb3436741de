/*
 * Draws the slider and turns mouse positions into values. Painting and the knob's place both go
 * through fraction, while moveTo does the reverse for press, drag and release. Only moveTo emits
 * valueChanged, so a value set by code causes no signal and cannot loop back to its sender.
 */
#include "KorvelPodcast/Settings/ResettableSlider.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

namespace {

constexpr double knobWidth = 12;

QColor grey(double white, double alpha = 1) {
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

} // namespace

ResettableSlider::ResettableSlider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("resettableSlider"));
    setFocusPolicy(Qt::ClickFocus);
    setMinimumHeight(16);
}

void ResettableSlider::setValue(double value) {
    if (value == value_)
        return;
    value_ = value;
    update();
}

// The value is kept as it is, even when it now lies outside the range, and nothing is emitted.
void ResettableSlider::setRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    update();
}

// 5 in the range 0 to 20 gives 0.25. The minimum span avoids a division by zero when both ends are
// equal, and NaN is drawn as 0.
double ResettableSlider::fraction(double value, double minimum, double maximum) {
    const double span = std::max(maximum - minimum, 0.000001);
    const double t = (value - minimum) / span;
    return std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
}

// Inset by half a knob on each side, so the knob stays inside the widget at both ends: a width of
// 160 leaves a track from 6 to 154.
QRectF ResettableSlider::track() const {
    const QRectF r = QRectF(rect()).adjusted(knobWidth / 2, 0, -knobWidth / 2, 0);
    return QRectF(r.left(), r.center().y() - 2, r.width(), 4);
}

QRectF ResettableSlider::knob() const {
    const QRectF t = track();
    const double x = t.left() + t.width() * fraction(value_, minimum_, maximum_);
    return QRectF(x - knobWidth / 2, t.center().y() - 7, knobWidth, 14);
}

void ResettableSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF t = track();
    QPainterPath bar;
    bar.addRoundedRect(t, 2, 2);
    painter.fillPath(bar, grey(0.035));
    QPainterPath fill;
    fill.addRoundedRect(
        QRectF(t.left(), t.top(), t.width() * fraction(value_, minimum_, maximum_), t.height()), 2, 2);
    const bool enabled = isEnabled();
    painter.fillPath(fill, grey(enabled ? 0.16 : 0.09));
    QPainterPath shape;
    shape.addRoundedRect(knob().adjusted(1, 1, -1, -1), 4, 4);
    painter.fillPath(shape, grey(!enabled ? 0.15 : pressed_ ? 0.34 : 0.27));
    painter.strokePath(shape, QPen(grey(0.48, enabled ? 0.8 : 0.3), 0.5));
}

// On that track x = 80 gives (80 - 6) / 148 = 0.5, the middle of the range. Positions beyond the
// ends are clamped, and an unchanged value emits nothing.
void ResettableSlider::moveTo(double x) {
    const QRectF t = track();
    const double t01 = t.width() > 0 ? std::clamp((x - t.left()) / t.width(), 0.0, 1.0) : 0.0;
    const double next = minimum_ + t01 * (maximum_ - minimum_);
    if (next == value_)
        return;
    value_ = next;
    update();
    emit valueChanged(value_);
}

void ResettableSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    moveTo(event->position().x());
}

void ResettableSlider::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_)
        moveTo(event->position().x());
}

void ResettableSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (pressed_)
        moveTo(event->position().x());
    pressed_ = false;
    update();
    clearFocus();
}

// QWidget's own handler hands a double-click to mousePressEvent, which would move the knob.
void ResettableSlider::mouseDoubleClickEvent(QMouseEvent*) {
    // Cleared so that the release that ends the double-click does not call moveTo and overwrite
    // the reset value.
    pressed_ = false;
    reset_();
    clearFocus();
}

} // namespace KorvelPodcast
