#pragma once

// The studio's one writing and reading of the numbers a user reads or types: German whatever the system
// locale (decimal comma, thousands point, the minus sign U+2212), so "1,5" means one and a half under
// LANG=C.UTF-8 as under de_DE. It lies this low so that every folder can use it; the writing itself is
// `Base::GermanNumber`, which the modules' texts use too. Machine texts (files, logs, JSON) keep `std::to_chars`.
//
// format is for fields (grouping, a few fraction digits), shown and withUnit for texts (U+2212, "+" on request, "–"
// for a non-finite value), level ("−∞" for silence); parse and read take the field's Range and give the German
// refusal naming the field ("1.234,5" and "−1,5" read, "1,234.5" is refused).

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

namespace KorvelPodcast {

namespace NumberText {
// What a field shows: grouped ("1.500"), 0 to 3 fraction digits without trailing zeros; with `exactly`,
// that many fraction digits always. A non-finite value shows as 0.
QString format(double value, int exactly = -1);

// How a shown number is written: `plain` ("1234,5"), `grouped` ("1.234,5") or `signedValue`, a "+" before
// a positive value ("+100,0", "−4,751"), for offsets and drifts.
enum class Form { plain, grouped, signedValue };
// A shown (not typed) number: `decimals` fraction digits after a decimal comma, the minus sign U+2212, no
// sign on a value rounded to zero, "–" for a non-finite one ("−2,5", "0,66").
QString shown(double value, int decimals, Form form = Form::plain);
// A level in dB, "−∞" for silence (at or below `silence`, or not a number): "−16,1", "−∞".
QString level(double dB, int decimals, double silence = -119);
// A number with its unit after a space: "5,3 ms", "58,0 GB".
QString withUnit(double value, int decimals, const QString& unit, Form form = Form::plain);

// A time of day and a date as the German interface writes them: "14:05", "02.01.27".
QString timeOfDay(const QTime& time);
QString date(const QDate& date);

// A number as the fields show it: "1,5", "−1,5", "-1,5", "+1,5", "1.234,5", "1.500". None for empty text,
// letters, spaces inside, a point that is no thousands point ("1.5", "1,234.5"), overflow.
std::optional<double> parse(const QString& text);

// What a field takes: any number (levels in dB), none below zero (positions, offsets, fades) or only
// more than zero (lengths). A field without a sign takes no minus at all, not even "-0".
enum class Range { any, nonNegative, positive };

struct Reading {
    std::optional<double> value;
    QString refusal; // the German text when `value` is none; empty for an empty text
};

// The one reading of every numeric field: the number or the refusal naming the field by its label.
Reading read(const QString& text, Range range, const QString& label);
} // namespace NumberText

} // namespace KorvelPodcast
