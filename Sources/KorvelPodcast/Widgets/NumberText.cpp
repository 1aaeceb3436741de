/*
 * Writes numbers as German text and reads typed German text back, whatever the system locale. The
 * number writers end in `german`, which leaves digits, grouping and signs to Base::GermanNumber,
 * while times and dates go through a fixed German QLocale. In the other direction `parse` rewrites
 * the text into the ASCII form std::from_chars takes, and `read` adds the range check and the
 * refusal text. Nothing is kept between calls.
 */
#include "KorvelPodcast/Widgets/NumberText.hpp"

#include "Base/GermanNumber.hpp"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace KorvelPodcast {

namespace NumberText {

namespace {

constexpr QChar minusSign(0x2212);

QString german(double value, int decimals, bool trimZeros, bool grouped, bool plus) {
    return QString::fromStdString(Base::GermanNumber::fixed(
        value, decimals, {.grouped = grouped, .plus = plus, .trimZeros = trimZeros}));
}

} // namespace

// A negative `exactly` means up to three fraction digits with trailing zeros cut: 1.5 gives "1,5",
// but "1,500" with `exactly` 3.
QString format(double value, int exactly) {
    if (!std::isfinite(value))
        value = 0;
    return german(value, exactly >= 0 ? exactly : 3, exactly < 0, true, false);
}

QString shown(double value, int decimals, Form form) {
    return german(value, decimals, false, form == Form::grouped, form == Form::signedValue);
}

QString level(double dB, int decimals, double silence) {
    // NaN needs its own test because `dB <= silence` is false for it. Positive infinity passes on
    // to `shown`.
    if (std::isnan(dB) || dB <= silence)
        return QString::fromUtf8("−∞");
    return shown(dB, decimals);
}

QString withUnit(double value, int decimals, const QString& unit, Form form) {
    return shown(value, decimals, form) + QLatin1Char(' ') + unit;
}

QString timeOfDay(const QTime& time) {
    return QLocale(QLocale::German, QLocale::Germany).toString(time, QLocale::ShortFormat);
}

QString date(const QDate& date) {
    return QLocale(QLocale::German, QLocale::Germany).toString(date, QLocale::ShortFormat);
}

namespace {

bool signedText(const QString& trimmed) {
    return trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(minusSign);
}

} // namespace

std::optional<double> parse(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    std::string digits;
    if (at < trimmed.size() && (trimmed[at] == QLatin1Char('-') || trimmed[at] == minusSign)) {
        digits += '-';
        ++at;
    } else if (at < trimmed.size() && trimmed[at] == QLatin1Char('+')) {
        ++at;
    }
    // The whole part: digits, grouped by points in threes only ("1.500"); a German "1.5" is no number
    // rather than fifteen, and "1,234.5" is refused rather than guessed.
    int run = 0;
    // `run` counts the digits since the last point, and `grouping` is set from the first point on.
    bool grouping = false;
    bool any = false;
    for (; at < trimmed.size() && trimmed[at] != QLatin1Char(','); ++at) {
        const QChar c = trimmed[at];
        if (c == QLatin1Char('.')) {
            // The first group may have one to three digits, each later one exactly three:
            // "1234.567" fails here with `run` at 4.
            if (run == 0 || (grouping ? run != 3 : run > 3))
                return std::nullopt;
            grouping = true;
            run = 0;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += static_cast<char>(c.unicode());
            ++run;
            any = true;
        } else {
            return std::nullopt; // letters ("inf", "1e5"), spaces, a second sign
        }
    }
    // No point follows the last group, so its length is checked here: "1.5" ends with `run` at 1.
    if (grouping && run != 3)
        return std::nullopt;
    // The loop above stopped at the comma. A second comma, or a point after it, fails the digit
    // test below.
    if (at < trimmed.size()) {
        digits += '.';
        for (++at; at < trimmed.size(); ++at) {
            const QChar c = trimmed[at];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            digits += static_cast<char>(c.unicode());
            any = true;
        }
    }
    // One digit on either side of the comma is enough: ",5" and "5," are read, "-" and "," are
    // not.
    if (!any)
        return std::nullopt;
    double value = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
    // An overflowing number is reported in `ec`.
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value))
        return std::nullopt;
    return value == 0 ? 0.0 : value; // "-0" is zero
}

Reading read(const QString& text, Range range, const QString& label) {
    const QString trimmed = text.trimmed();
    // Neither value nor refusal: NumericField::commit then calls no setter and shows its old value
    // again.
    if (trimmed.isEmpty())
        return {};
    const QString name = QStringLiteral("„") + label + QStringLiteral("“");
    auto parsed = parse(trimmed);
    if (!parsed)
        return {std::nullopt, name + QStringLiteral(": „") + trimmed + QStringLiteral("“ ist keine Zahl.")};
    // The sign is looked up in the text because `parse` returns plain zero for "-0".
    if (range == Range::positive && (signedText(trimmed) || *parsed <= 0))
        return {std::nullopt, name + QStringLiteral(" muss größer als 0 sein.")};
    if (range == Range::nonNegative && (signedText(trimmed) || *parsed < 0))
        return {std::nullopt, name + QStringLiteral(" darf nicht negativ sein.")};
    return {parsed, {}};
}

} // namespace NumberText

} // namespace KorvelPodcast
