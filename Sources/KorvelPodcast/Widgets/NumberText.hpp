#pragma once

// The studio's one reading and writing of typed numbers: the inspector's fields, the camera cuts' seconds and the
// video export's data rate. It lies this low so that every field's folder can read it.

#include <QString>

#include <optional>

namespace KorvelPodcast {

namespace NumberText {
// The shared number format: the user's locale, grouping, 0 to 3 fraction digits, no trailing zeros; with
// `exactly`, that many fraction digits always.
QString format(double value, int exactly = -1);
// A shown (not typed) number in German whatever the locale: `decimals` fraction digits after a decimal
// comma, the minus sign U+2212, no sign on a value rounded to zero, "–" for a non-finite one ("−2,5", "0,66").
QString shown(double value, int decimals);
// A finite number in that format; none for empty text, letters, overflow and non-finite words. The
// minus sign U+2212 reads as "-".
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
