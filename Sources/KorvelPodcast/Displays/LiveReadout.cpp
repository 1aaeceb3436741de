/*
 * Builds the width template grapheme by grapheme, so a character and its combining marks are
 * replaced or kept as one.
 */
#include "KorvelPodcast/Displays/LiveReadout.hpp"

#include <QList>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace KorvelPodcast {

QString LiveReadout::templateText(const QString& text) {
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QString character = text.mid(start, end - start);
        const char32_t first = character.toUcs4().value(0);
        // Tests for a numeric type of whatever kind, not just decimal digits: "1:½" becomes "0:0".
        if (u_getIntPropertyValue(static_cast<UChar32>(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
            out += QLatin1Char('0');
        else
            out += character;
        start = end;
    }
    return out;
}

} // namespace KorvelPodcast
