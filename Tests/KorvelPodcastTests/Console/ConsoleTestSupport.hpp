/*
 * Drives console widgets without a real pointer: the gestures build on one function that hands a
 * synthetic event to sendEvent, so the widget's handler has run when the helper returns and a test
 * can check the bound value on the next line. The accessibility helpers ask Qt for the widget's
 * interface and fall back to a marker text, an empty list or doing nothing where there is none.
 * The locale guard changes the C locale of the whole process for its lifetime, so it has to be
 * made before the texts are read.
 */
#pragma once

// Mouse gestures sent straight to a console widget, German number formatting where the machine has the
// locale, and reading a widget's accessibility description.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <clocale>
#include <string>

namespace ConsoleTest {

inline void mouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons held = Qt::LeftButton) {
    // Qt names no causing button for a move; the buttons still down are passed separately in held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}
inline void press(QWidget& w, QPointF at) {
    mouse(w, QEvent::MouseButtonPress, at);
}
inline void move(QWidget& w, QPointF at) {
    mouse(w, QEvent::MouseMove, at);
}
inline void release(QWidget& w, QPointF at) {
    mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
inline void drag(QWidget& w, QPointF from, QPointF to) {
    press(w, from);
    move(w, (from + to) / 2);
    move(w, to);
    release(w, to);
}
// Follows Qt's own order, in which a complete click precedes the double-click event. A widget
// therefore handles an ordinary press first.
inline void doubleClick(QWidget& w, QPointF at) {
    press(w, at);
    release(w, at);
    mouse(w, QEvent::MouseButtonDblClick, at);
    release(w, at);
}

inline QString accessibleText(QWidget& w, QAccessible::Text text) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&w);
    return face != nullptr ? face->text(text) : QStringLiteral("<none>");
}
inline QStringList accessibleActions(QWidget& w) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&w);
    return face != nullptr && face->actionInterface() != nullptr ? face->actionInterface()->actionNames()
                                                                 : QStringList();
}
inline void accessibleAction(QWidget& w, const QString& name) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&w);
    if (face != nullptr && face->actionInterface() != nullptr)
        face->actionInterface()->doAction(name);
}

// Numbers under a German locale where one is installed: the texts must keep their decimal point.
class GermanNumbers {
  public:
    GermanNumbers() {
        // With nullptr setlocale just queries. The result is copied into a string, because a later
        // setlocale call may overwrite the buffer it points to.
        const char* previous = std::setlocale(LC_ALL, nullptr);
        saved_ = previous != nullptr ? previous : "C";
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanNumbers() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return active_; }

  private:
    std::string saved_;
    bool active_ = false;
};

} // namespace ConsoleTest
