#pragma once

// Small pieces the window's bars share: their SVG icons, fonts sized in pixels, button texts and the
// store signals a bar's snapshot is rebuilt on. Main thread only.

#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QFont>
#include <QIcon>
#include <QString>

#include <initializer_list>

class QAbstractButton;
class QWidget;

namespace KorvelPodcast::WindowParts {

// One of the window's own icons by its file name without ".svg".
QIcon icon(const char* name);
// The widget's font at the given pixel size and weight.
QFont font(const QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal);
// A text shown on a button as it is: "&" would otherwise become a mnemonic.
QString buttonText(const std::string& text);
QString buttonText(const QString& text);

using StoreSignal = void (StudioStore::*)();

// Calls `refresh` on `receiver` whenever one of the store's signals is emitted.
template <class Receiver>
void observe(StudioStore& store, Receiver* receiver, void (Receiver::*refresh)(),
             std::initializer_list<StoreSignal> changes) {
    for (StoreSignal change : changes)
        QObject::connect(&store, change, receiver, refresh);
}

} // namespace KorvelPodcast::WindowParts
