#include "KorvelPodcast/Assistant/AssistantViewParts.hpp"

#include <QPalette>

namespace KorvelPodcast::AssistantViewParts {

QLabel* label(const QString& value, Style style, QWidget* parent, QColor colour, bool wrap) {
    auto* result = new QLabel(value, parent);
    QFont font = result->font();
    switch (style) {
    case Style::small:
    case Style::smallBold:
        font.setPixelSize(10);
        break;
    case Style::caption:
    case Style::captionBold:
        font.setPixelSize(11);
        break;
    case Style::title:
        font.setPixelSize(13);
        break;
    }
    if (style == Style::smallBold || style == Style::captionBold || style == Style::title)
        font.setWeight(QFont::DemiBold);
    result->setFont(font);
    result->setWordWrap(wrap);
    result->setTextFormat(Qt::PlainText);
    result->setTextInteractionFlags(Qt::NoTextInteraction);
    if (colour.isValid())
        setColour(result, colour);
    return result;
}

void setColour(QLabel* label, QColor colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

QFrame* card(QWidget* parent, const char* name) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: rgba(255, 255, 255, 15); border-radius: 6px; }")
            .arg(QString::fromLatin1(name)));
    return frame;
}

QLabel* symbol(Symbol which, int size, QColor colour, QWidget* parent) {
    auto* result = new QLabel(parent);
    result->setFixedWidth(12);
    result->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    result->setPixmap(symbolIcon(which, colour).pixmap(size, size));
    return result;
}

} // namespace KorvelPodcast::AssistantViewParts
