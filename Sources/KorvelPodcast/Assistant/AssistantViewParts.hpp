#pragma once

// What the assistant's views draw alike: the text styles (small 9 px, caption 11 px, secondary grey), the
// error colour, the rounded card behind a plan, a question or a run list, and a state symbol as a label.
// Main thread only.
//
// breakablePath shows a folder path (the model hint) with zero-width breaks after each "/" and inside long runs; the
// stored hint and the accessible name stay plain.

#include "KorvelPodcast/Widgets/SymbolIcons.hpp"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>

#include <string>

namespace KorvelPodcast::AssistantViewParts {

inline QColor errorColour() {
    static const QColor colour = QColor::fromRgbF(1.0f, 0.45f, 0.45f, 1.0f);
    return colour;
}
inline QColor green() {
    return QColor(0x4c, 0xc2, 0x6a);
}
inline QColor orange() {
    return QColor(0xf0, 0xa0, 0x20);
}
inline QColor secondary() {
    return QColor(0x9a, 0x9a, 0x9a);
}

enum class Style { small, smallBold, caption, captionBold, title };

inline QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A label in the style, wrapping unless lines is 1; colour none keeps the primary colour.
QLabel* label(const QString& value, Style style, QWidget* parent, QColor colour = QColor(), bool wrap = true);
void setColour(QLabel* label, QColor colour);
// The text for a wrapped label with a zero-width break after each "/" and inside any longer run, so a folder
// path under a long home folder wraps in the side column; the text itself (and what callers keep) is unchanged.
QString breakablePath(const QString& value);
// The text for a wrapped label built from a name: a zero-width break after each "/" and inside any run of
// more than 24 characters with no space or hyphen to break at (a name of one wide character repeated), so
// German compounds stay whole where they fit.
QString breakableText(const QString& value);
// The rounded card filled with white at opacity 0.06 (corner radius 6).
QFrame* card(QWidget* parent, const char* name);
QLabel* symbol(Symbol symbol, int size, QColor colour, QWidget* parent);
QPixmap symbolPixmap(Symbol symbol, int size, QColor colour);

} // namespace KorvelPodcast::AssistantViewParts
