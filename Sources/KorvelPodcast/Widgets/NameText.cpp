/*
 * Turns stored names into text fit for a single line of the interface. The track functions first
 * clean a name with shown, then ask visible whether anything would be seen, and otherwise fall
 * back to a numbered label.
 */
#include "KorvelPodcast/Widgets/NameText.hpp"

#include <QList>
#include <QStringView>

namespace KorvelPodcast::NameText {

// Each control character or line separator becomes one space, so "Anna\nBea" reads "Anna Bea" and
// the length stays the same.
QString shown(const std::string& name) {
    QString text = QString::fromStdString(name);
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return text;
}

bool visible(const QString& text) {
    // Goes by code points, not UTF-16 units, so that a character outside the basic plane isn't
    // judged by its surrogate halves. Empty text is not visible.
    for (const char32_t u : QStringView(text).toUcs4()) {
        switch (QChar::category(u)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            break;
        default:
            return true;
        }
    }
    return false;
}

QString track(const std::string& name, int number) {
    const QString text = shown(name);
    return visible(text) ? text : QStringLiteral("Spur %1").arg(number);
}

QString videoTrack(const std::string& name, std::int64_t id) {
    const QString text = shown(name);
    return visible(text) ? text : QStringLiteral("Video %1").arg(id);
}

// Wraps text holding right-to-left characters in a first-strong isolate, so it can't reorder the
// words around it.
QString isolated(const QString& text) {
    for (const char32_t u : QStringView(text).toUcs4()) {
        const QChar::Direction d = QChar::direction(u);
        if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE || d == QChar::DirRLO ||
            d == QChar::DirRLI)
            return QChar(0x2068) + text + QChar(0x2069);
    }
    return text;
}

} // namespace KorvelPodcast::NameText
