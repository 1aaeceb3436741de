#pragma once

// The small controls of the mixer console, drawn like the parts of a desk: the level fader with its cap,
// the rotary pan knob and the green-on-black readouts of a level and a pan. They own no model state: each
// edits a binding its container owns, writes it on every change of a drag and calls the container's reset
// on a double-click; a disabled control takes no input and is drawn at 40 % opacity. Main thread only.

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace KorvelPodcast {

// A value its container owns: read on every redraw, written on every change of a gesture.
struct ValueBinding {
    std::function<double()> get;
    std::function<void(double)> set;

    double value() const { return get ? get() : 0; }
};

namespace ConsoleControlStyle {
QColor green(); // the console's accent, sRGB 0.64, 0.90, 0.23
}

namespace ConsoleText {
// A readout's number as the studio shows numbers (NumberText::shown): "−6,0", "0,66".
QString fixed(double value, int decimals);
// The widget's font (the application's without one) at a pixel size, weight and optionally monospaced.
QFont font(const QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal, bool monospaced = false);
} // namespace ConsoleText

namespace ConsoleReadoutStyle {
// The readout look: a near-black ground in a rounded frame, green content, a faint outline.
void paintBackground(QPainter& painter, const QRectF& frame);
void paintOutline(QPainter& painter, const QRectF& frame);
} // namespace ConsoleReadoutStyle

// What a console control tells assistive technology: one element with a role, a value and, for the
// adjustable controls, increment and decrement actions that are refused while it is disabled.
class ConsoleAccessible {
  public:
    virtual ~ConsoleAccessible() = default;
    virtual QAccessible::Role accessibleRole() const = 0;
    virtual QString accessibleValue() const = 0;
    virtual bool adjustable() const { return false; }
    virtual void adjust(int /*direction*/) {}
    // The number behind the spoken value, for screen readers' value interface: none where the control
    // has no range.
    struct Range {
        double minimum = 0;
        double maximum = 0;
        double step = 0;
    };
    virtual std::optional<Range> accessibleRange() const { return std::nullopt; }
    virtual double accessibleNumber() const { return 0; }
    virtual void setAccessibleNumber(double /*value*/) {}
    // Makes Qt describe every ConsoleAccessible widget through it; called by their constructors.
    static void install();
};

class ConsoleFader final : public QWidget, public ConsoleAccessible {
    Q_OBJECT

  public:
    static constexpr int fixedWidth = 56;
    static constexpr double capX = 14;

    struct Geometry {
        double height = 0;
        double cap = 0;    // C = 0.31 H within 24 … 44
        double margin = 0; // M = C / 2 + 1
        double travel = 0; // T = H − 2M, at least 1
        double capCentreY(double decibels) const;
    };
    static Geometry geometry(double height);
    // The scale marks and the labelled ones (dB) for a fader this high.
    struct Scale {
        std::vector<double> marks;
        std::vector<double> labelled;
    };
    static Scale scale(double height);

    ConsoleFader(ValueBinding value, std::function<void()> onReset, QWidget* parent = nullptr);

    std::optional<double> grabOffset() const { return grabOffset_; }
    QSize sizeHint() const override { return {fixedWidth, 128}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Slider; }
    QString accessibleValue() const override;
    bool adjustable() const override { return true; }
    void adjust(int direction) override;
    std::optional<Range> accessibleRange() const override { return Range{-60, 6, 1}; }
    double accessibleNumber() const override { return value_.value(); }
    void setAccessibleNumber(double value) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  public:
    // The fader keeps a picture of its shapes for its size, the target's device scale, value, enabled
    // state and label font, and blits it at a whole device pixel; the labels and any other target are
    // drawn directly. Switched off, it always
    // draws directly (the reference a test compares the picture with).
    static void setPictureKept(bool on);

  private:
    void dragTo(double y);
    // Slot, marks and cap (`shapes`) and the scale's labels, in the order drawn in place.
    void paintFace(QPainter& painter, const QFont& labelFont, bool shapes, bool labels) const;

    struct PictureKey {
        QSize size;
        double ratio = 0;
        double value = 0;
        bool enabled = false;
        QFont font;
        bool operator==(const PictureKey&) const = default;
    };

    ValueBinding value_;
    std::function<void()> onReset_;
    std::optional<double> grabOffset_;
    bool swallowUntilRelease_ = false;
    std::optional<PictureKey> pictureKey_;
    QImage picture_;
};

// Draws the fader cap into a frame (24 × C in the fader).
void paintConsoleFaderCap(QPainter& painter, const QRectF& frame);

class PanKnob final : public QWidget, public ConsoleAccessible {
    Q_OBJECT

  public:
    static constexpr int size = 34;

    PanKnob(ValueBinding value, std::function<void()> onReset, QWidget* parent = nullptr);

    std::optional<double> initial() const { return initial_; }
    // The pointer's angle in degrees, clockwise from straight up.
    double angle() const;
    QSize sizeHint() const override { return {size, size}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Dial; }
    QString accessibleValue() const override;
    bool adjustable() const override { return true; }
    void adjust(int direction) override;
    std::optional<Range> accessibleRange() const override { return Range{-1, 1, 0.05}; }
    double accessibleNumber() const override { return value_.value(); }
    void setAccessibleNumber(double value) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    ValueBinding value_;
    std::function<void()> onReset_;
    std::optional<double> initial_;
    std::optional<QPointF> pressed_;
};

// A fader level as "%.1f", 16 points high over the width it is given.
class ConsoleValueReadout final : public QWidget {
    Q_OBJECT

  public:
    explicit ConsoleValueReadout(QWidget* parent = nullptr);
    void setValue(double decibels);
    double value() const { return value_; }
    QString text() const;
    QSize sizeHint() const override { return {56, 16}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double value_ = 0;
};

// A pan as "pan", a triangle for the side and the amount in percent, 70 × 16 points.
class ConsolePanReadout final : public QWidget {
    Q_OBJECT

  public:
    explicit ConsolePanReadout(QWidget* parent = nullptr);
    void setValue(double pan);
    double value() const { return value_; }
    QString amount() const;
    // −1 left triangle, +1 right triangle, 0 none.
    int side() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double value_ = 0;
};

// Draws a filled triangle pointing left or right in the given colour (our own SVG symbol).
void paintSideTriangle(QPainter& painter, const QRectF& box, bool left, const QColor& color);

} // namespace KorvelPodcast
