#include "KorvelPodcast/Widgets/NumberText.hpp"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace KorvelPodcast {

namespace NumberText {

QString format(double value, int exactly) {
    if (!std::isfinite(value))
        value = 0;
    QLocale locale;
    QString text = locale.toString(value, 'f', exactly >= 0 ? exactly : 3);
    QString point = locale.decimalPoint();
    int at = text.lastIndexOf(point);
    if (exactly < 0 && at >= 0) {
        int end = static_cast<int>(text.size());
        while (end > at + 1 && text[end - 1] == QLatin1Char('0'))
            --end;
        if (end == at + 1)
            end = at;
        text.truncate(end);
    }
    // No "-0" and no "-0,000": a value rounded to zero shows without its sign.
    if (text.startsWith(QLatin1Char('-')) && locale.toDouble(text) == 0)
        text.remove(0, 1);
    return text;
}

namespace {

constexpr QChar minusSign(0x2212);

} // namespace

QString shown(double value, int decimals) {
    if (!std::isfinite(value))
        return QString::fromUtf8("–");
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                   std::clamp(decimals, 0, 17));
    if (end.ec != std::errc())
        return QString::fromUtf8("–");
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(end.ptr - buffer));
    // "-0,0" reads as a sign without a value. A plain scan, not a pattern: the faders' readouts are
    // formatted on every paint of the track headers.
    if (text.startsWith(QLatin1Char('-')) &&
        std::none_of(text.cbegin(), text.cend(),
                     [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('9'); }))
        text.remove(0, 1);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    if (text.startsWith(QLatin1Char('-')))
        text[0] = minusSign;
    return text;
}

namespace {

bool signedText(const QString& trimmed) {
    return trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(minusSign);
}

} // namespace

std::optional<double> parse(const QString& text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.startsWith(minusSign))
        trimmed.replace(0, 1, QLatin1Char('-'));
    // The decimal style reads no exponents and no words such as "inf" or "nan".
    for (QChar c : trimmed)
        if (c.isLetter())
            return std::nullopt;
    // Grouping only in its places ("1.500"); a German "1.5" is no number rather than fifteen.
    QLocale locale;
    const QString group = locale.groupSeparator();
    const QString point = locale.decimalPoint();
    QString whole = trimmed.section(point, 0, 0);
    if (!group.isEmpty() && whole.contains(group)) {
        if (whole.startsWith(QLatin1Char('-')) || whole.startsWith(QLatin1Char('+')))
            whole.remove(0, 1);
        const QStringList parts = whole.split(group);
        if (parts.front().isEmpty() || parts.front().size() > 3)
            return std::nullopt;
        for (qsizetype i = 1; i < parts.size(); ++i)
            if (parts[i].size() != 3)
                return std::nullopt;
    }
    bool ok = false;
    double value = locale.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value == 0 ? 0.0 : value; // "-0" is zero
}

Reading read(const QString& text, Range range, const QString& label) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString name = QStringLiteral("„") + label + QStringLiteral("“");
    auto parsed = parse(trimmed);
    if (!parsed)
        return {std::nullopt, name + QStringLiteral(": „") + trimmed + QStringLiteral("“ ist keine Zahl.")};
    if (range == Range::positive && (signedText(trimmed) || *parsed <= 0))
        return {std::nullopt, name + QStringLiteral(" muss größer als 0 sein.")};
    if (range == Range::nonNegative && (signedText(trimmed) || *parsed < 0))
        return {std::nullopt, name + QStringLiteral(" darf nicht negativ sein.")};
    return {parsed, {}};
}

} // namespace NumberText

} // namespace KorvelPodcast
