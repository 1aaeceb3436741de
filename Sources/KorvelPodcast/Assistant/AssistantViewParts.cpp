#include "KorvelPodcast/Assistant/AssistantViewParts.hpp"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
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

QString breakablePath(const QString& value) {
    constexpr int longest = 16; // wide characters at 11 px still fit the narrowest side column
    constexpr QChar zeroWidthSpace(0x200B);
    QString out;
    out.reserve(value.size() + value.size() / 8);
    int run = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        run = c.isSpace() || c == zeroWidthSpace ? 0 : run + 1;
        if (run > longest && !c.isLowSurrogate() && !c.isMark()) {
            out += zeroWidthSpace;
            run = 1;
        }
        out += c;
        const bool more = i + 1 < value.size() && !value[i + 1].isSpace() && value[i + 1] != QLatin1Char('/');
        if (c == QLatin1Char('/') && more) {
            out += zeroWidthSpace;
            run = 0;
        }
    }
    return out;
}

namespace {

// A character drawn about twice as wide as a Latin letter (CJK, Hangul, the fullwidth forms).
bool wide(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
           (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
           (u >= 0xFFE0 && u <= 0xFFE6) || c.isHighSurrogate();
}

} // namespace

QString breakableText(const QString& value) {
    constexpr int longest = 24; // Latin letters, a wide character counts twice: fits the side column's card
    constexpr QChar zeroWidthSpace(0x200B);
    QString out;
    out.reserve(value.size() + value.size() / 16);
    int run = 0;
    for (const QChar c : value) {
        if (run >= longest && !c.isLowSurrogate() && !c.isMark()) {
            out += zeroWidthSpace;
            run = 0;
        }
        out += c;
        // A line breaks after a hyphen by itself, after "/" only at a break put there (a folder path).
        if (c == QLatin1Char('/')) {
            out += zeroWidthSpace;
            run = 0;
            continue;
        }
        const bool opening = c.isSpace() || c == zeroWidthSpace || c == QLatin1Char('-');
        run = opening ? 0 : run + (c.isLowSurrogate() || c.isMark() ? 0 : wide(c) ? 2 : 1);
    }
    return out;
}

void setColour(QLabel* label, QColor colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

namespace {

// Painted rather than styled: a style sheet would restyle every widget inside, at a cost on each rebuild.
class Card final : public QFrame {
  public:
    using QFrame::QFrame;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, QColor(255, 255, 255, 15));
    }
};

} // namespace

QFrame* card(QWidget* parent, const char* name) {
    auto* frame = new Card(parent);
    frame->setObjectName(QString::fromLatin1(name));
    return frame;
}

QPixmap symbolPixmap(Symbol which, int size, QColor colour) {
    // Drawn once per symbol, size and colour: the rows of a rebuild share them.
    static QHash<QString, QPixmap> drawn;
    const QString key = QStringLiteral("%1/%2/%3").arg(static_cast<int>(which)).arg(size).arg(colour.name());
    auto it = drawn.find(key);
    if (it == drawn.end())
        it = drawn.insert(key, symbolIcon(which, colour).pixmap(size, size));
    return *it;
}

QLabel* symbol(Symbol which, int size, QColor colour, QWidget* parent) {
    auto* result = new QLabel(parent);
    result->setFixedWidth(12);
    result->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    result->setPixmap(symbolPixmap(which, size, colour));
    return result;
}

} // namespace KorvelPodcast::AssistantViewParts
