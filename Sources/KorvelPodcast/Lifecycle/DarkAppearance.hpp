#pragma once

// The dark look of the stand-alone windows and the new-session dialog: the Fusion style (with the focus
// mark on flat buttons too) with a dark palette on the widget and the children it has when applied,
// whatever the desktop's theme.

#include "KorvelPodcast/Widgets/FocusedButtons.hpp"

#include <QColor>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace KorvelPodcast {

inline QPalette darkPalette() {
    QPalette p;
    const QColor window(30, 30, 30), base(20, 20, 20), text(230, 230, 230), dim(130, 130, 130);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Button, QColor(45, 45, 45));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(10, 132, 255));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    return p;
}

inline void applyDarkAppearance(QWidget& widget) {
    // The style object is shared by every widget given it and lives as long as the application.
    static QStyle* fusion = new WindowParts::FocusMarkStyle(QStyleFactory::create("Fusion"));
    // A widget's style does not reach its children: it is given to those that exist now.
    widget.setStyle(fusion);
    for (QWidget* child : widget.findChildren<QWidget*>())
        child->setStyle(fusion);
    widget.setPalette(darkPalette());
    widget.setAutoFillBackground(true);
}

} // namespace KorvelPodcast
