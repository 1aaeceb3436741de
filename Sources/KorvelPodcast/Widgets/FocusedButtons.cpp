#include "KorvelPodcast/Widgets/FocusedButtons.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleOption>
#include <QToolButton>

namespace KorvelPodcast::WindowParts {

namespace {

bool isReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The push or tool button that has its window's keyboard, given the key first (not passed up from a
// child). Check boxes and radio buttons leave Return to the window, as Qt's dialogs and the desktops' do.
QAbstractButton* focusedButton(QObject* watched) {
    if (qobject_cast<QPushButton*>(watched) == nullptr && qobject_cast<QToolButton*>(watched) == nullptr)
        return nullptr;
    auto* button = static_cast<QAbstractButton*>(watched);
    if (button->window()->focusWidget() != button)
        return nullptr;
    return button->isEnabled() && button->isVisible() ? button : nullptr;
}

class ReturnPress final : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isReturn(*key))
            return false;
        QAbstractButton* button = focusedButton(watched);
        if (button == nullptr)
            return false;
        // Taken: no window shortcut, no dialog default and no key handler of the window sees this Return.
        event->accept();
        if (type == QEvent::KeyPress && !key->isAutoRepeat())
            button->click(); // its slots may delete it: nothing touches it after this
        return true;
    }
};

void drawMark(const QStyleOption& option, QPainter* painter, const QRect& rect) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1));
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
}

bool keyboardFocus(const QStyleOption& option) {
    return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
}

} // namespace

void returnPressesFocusedButton() {
    static QPointer<ReturnPress> rule;
    if (!rule && qApp != nullptr) {
        rule = new ReturnPress(qApp);
        qApp->installEventFilter(rule);
    }
}

FocusMarkStyle::FocusMarkStyle(QStyle* base) : QProxyStyle(base) {}

void FocusMarkStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    // Fusion marks a focused push button on its bevel, which a flat one draws only while pressed.
    if (element != CE_PushButton)
        return;
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (button != nullptr && (button->features & QStyleOptionButton::Flat) && keyboardFocus(*button) &&
        !(button->state & (State_Sunken | State_On)))
        drawMark(*button, painter, button->rect);
}

void FocusMarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control != CC_ToolButton)
        return;
    const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    if (button != nullptr && (button->state & State_AutoRaise) && keyboardFocus(*button))
        drawMark(*button, painter, button->rect);
}

} // namespace KorvelPodcast::WindowParts
