#pragma once

// The settings pages' texts: plain-text labels (outside names never read as rich text), the caption sizes
// in the secondary colour, headlines and the thin divider between sections. Main thread only.

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QString>

#include <algorithm>

namespace KorvelPodcast::SettingsLabels {

inline constexpr const char* secondary = "#8e8e93";

// `size` is added to the default point size (never below 7 points).
inline QLabel* label(const QString& text, QWidget* parent, double size = 0, const char* colour = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    if (size != 0) {
        QFont f = l->font();
        f.setPointSizeF(std::max(f.pointSizeF() + size, 7.0));
        l->setFont(f);
    }
    if (colour != nullptr)
        l->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return l;
}
inline QLabel* caption(const QString& text, QWidget* parent) {
    return label(text, parent, -2, secondary);
}
inline QLabel* caption2(const QString& text, QWidget* parent) {
    return label(text, parent, -3, secondary);
}
inline QLabel* headline(const QString& text, QWidget* parent) {
    QLabel* l = label(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}
inline QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    return line;
}

} // namespace KorvelPodcast::SettingsLabels
