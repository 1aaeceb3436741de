#pragma once

// The button that holds the keyboard: Return presses it, and it shows that it holds the keyboard. Main
// thread only.
//
// returnPressesFocusedButton (installed once by the app and the app tests' main) presses the push or tool button
// that has the keyboard before any window shortcut, dialog default or window key handler sees the key; a held Return
// presses nothing again. Only with a field, list or check box focused does the window's default answer, so a focused
// "Abbrechen" never confirms, whatever setAutoDefault a dialog chose: a dialog needs no Return handling of its own
// beyond its default. FocusMarkStyle (the base of the app's style and of the dark windows' Fusion) draws the
// keyboard's mark on flat push buttons and raised-on-hover tool buttons, which Fusion leaves bare.

#include <QProxyStyle>

namespace KorvelPodcast::WindowParts {

// Return and Enter press the focused push or tool button, whatever the window's default button is (a
// dialog's, or one a window takes Return for itself); only with no such button focused (a field, a list, a
// check box) does the window's default answer. A held Return presses nothing again. Shortcuts on Return do
// not fire while a button has the keyboard. Once for the whole application.
void returnPressesFocusedButton();

// A style that draws the keyboard's mark on flat push buttons and raised-on-hover tool buttons too, which
// Fusion leaves bare; like Fusion's own mark it shows once the keyboard moved the focus in that window.
class FocusMarkStyle : public QProxyStyle {
    Q_OBJECT

  public:
    explicit FocusMarkStyle(QStyle* base = nullptr);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

} // namespace KorvelPodcast::WindowParts
