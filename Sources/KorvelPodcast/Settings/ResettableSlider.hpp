#pragma once

// A neutral horizontal slider for a double inside a closed range that runs its reset action on a
// double-click: a dark track, a grey fill from the left end to the value and a grey rounded knob. A
// double-click never moves the knob itself (it does not reach the press handling), and after any click
// the slider gives up the keyboard focus. Main thread only.

#include <QWidget>

#include <functional>

namespace KorvelPodcast {

class ResettableSlider final : public QWidget {
    Q_OBJECT

  public:
    explicit ResettableSlider(QWidget* parent = nullptr);

    double value() const { return value_; }
    // Shown as given, also outside the range (the fill is clamped).
    void setValue(double value);
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    void setRange(double minimum, double maximum);
    void setOnReset(std::function<void()> reset) { reset_ = std::move(reset); }

    // The filled part of the track, 0 … 1; a range narrower than 1e-6 counts as 1e-6.
    static double fraction(double value, double minimum, double maximum);
    QSize sizeHint() const override { return {160, 20}; }

  signals:
    // The user moved the knob.
    void valueChanged(double value);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    QRectF track() const;
    QRectF knob() const;
    void moveTo(double x);

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    bool pressed_ = false;
    std::function<void()> reset_ = [] {};
};

} // namespace KorvelPodcast
