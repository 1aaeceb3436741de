/*
 * Counts living holds, so nested ones add up. Only at zero, and only under a QApplication, does a
 * resign clear the focus, whatever kind of widget has it.
 */
#include "KorvelPodcast/Widgets/TextFocus.hpp"

#include <QApplication>
#include <QWidget>

namespace KorvelPodcast {

namespace {
int textFocusHolds = 0;
} // namespace

Editing::TextFocusHold::TextFocusHold() {
    ++textFocusHolds;
}

Editing::TextFocusHold::~TextFocusHold() {
    --textFocusHolds;
}

bool Editing::textFocusHeld() {
    return textFocusHolds > 0;
}

void Editing::resignTextFocus() {
    if (textFocusHolds > 0 || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
}

} // namespace KorvelPodcast
