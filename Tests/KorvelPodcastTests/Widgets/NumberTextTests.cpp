// The one German number form, written and read, whatever the system locale says.

#include "KorvelPodcast/Widgets/NumberText.hpp"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace NumberText = KorvelPodcast::NumberText;
using NumberText::Form;

namespace {

// Under each of these system locales the texts below must come out the same.
const QLocale systemLocales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                 QLocale(QLocale::German, QLocale::Germany)};

// Swaps Qt's process-wide default locale for one scope. Without the restore on destruction, the
// locale set by one case would leak into every later test in the process.
class SystemLocale {
  public:
    explicit SystemLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~SystemLocale() { QLocale::setDefault(previous_); }

  private:
    // A default-constructed QLocale takes the default in force at that moment. As a member it is
    // initialised before the constructor's body calls setDefault, so it holds the locale to go
    // back to.
    QLocale previous_;
};

// The expected texts hold characters outside ASCII, such as the minus sign "−", the dash "–" and
// "„", so they have to be decoded as UTF-8.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

TEST(NumberText, WritesGermanWhateverTheSystemLocale) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Field {
        double value;
        // With -1 the text has up to three decimals and no trailing zeros, so 0.1234 gives "0,123"
        // and 2 gives "2". Otherwise it is the fixed number of decimals, so 100 with 2 gives
        // "100,00".
        int exactly;
        const char* text;
    };
    struct Shown {
        double value;
        int decimals;
        // Only grouped puts points between thousands: 1234.5 is "1.234,5" there and "1234,5" in
        // plain. signedValue adds a plus to positive numbers, judged after rounding: 0.0001 with
        // two decimals is "0,00", without a sign.
        Form form;
        const char* text;
    };
    // A value that rounds to zero loses its minus, so -0.0001 becomes "0". NaN is also "0" here,
    // because the result is text for an entry field; the display texts below show "–" for it
    // instead.
    const Field fields[] = {
        {5.549, -1, "5,549"},   {1500, -1, "1.500"},      {1234567.25, -1, "1.234.567,25"},
        {-1.5, -1, "−1,5"},     {-0.0001, -1, "0"},       {2, -1, "2"},
        {0.1234, -1, "0,123"},  {317.446, 3, "317,446"},  {100, 2, "100,00"},
        {-1000, 1, "−1.000,0"}, {nan, -1, "0"},
    };
    const Shown texts[] = {
        {58.04, 1, Form::plain, "58,0"},          {-4.7512, 3, Form::plain, "−4,751"},
        {100, 1, Form::signedValue, "+100,0"},    {-4.751, 3, Form::signedValue, "−4,751"},
        {0.0001, 2, Form::signedValue, "0,00"},   {-0.004, 2, Form::plain, "0,00"},
        {1234.5, 1, Form::grouped, "1.234,5"},    {1234.5, 1, Form::plain, "1234,5"},
        {123.5, 1, Form::grouped, "123,5"},       {-16, 0, Form::plain, "−16"},
        {inf, 1, Form::plain, "–"},               {nan, 2, Form::signedValue, "–"},
    };
    for (const QLocale& locale : systemLocales) {
        // Lives for one pass of the loop, so each locale is undone before the next is set.
        SystemLocale system(locale);
        const std::string where = locale.name().toStdString();
        for (const Field& c : fields)
            EXPECT_EQ(NumberText::format(c.value, c.exactly).toStdString(), c.text) << where << " " << c.value;
        for (const Shown& c : texts)
            EXPECT_EQ(NumberText::shown(c.value, c.decimals, c.form).toStdString(), c.text)
                << where << " " << c.value;
        EXPECT_EQ(NumberText::withUnit(5.33, 1, QStringLiteral("ms")), u("5,3 ms"));
        // Digital silence reads as silence, not as the measurement's floor.
        EXPECT_EQ(NumberText::level(-200, 1), u("−∞"));
        // A level that is not a number reads as silence too, unlike shown(), which gives a dash.
        EXPECT_EQ(NumberText::level(nan, 1), u("−∞"));
        EXPECT_EQ(NumberText::level(-118.94, 1), u("−118,9"));
        EXPECT_EQ(NumberText::timeOfDay(QTime(14, 5)), u("14:05"));
        EXPECT_EQ(NumberText::date(QDate(2027, 1, 2)), u("02.01.27"));
    }
}

// A comma is always the decimal sign and a point only ever separates full groups of three digits.
// So "1.500" is 1500 and "1,500" is 1.5, while "1.5" and "1234.567" are refused rather than
// guessed at. Both the typographic minus and the ASCII hyphen are accepted, and blanks around the
// number are ignored.
TEST(NumberText, ReadsWhatTheFieldsShowAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"1,5", 1.5},          {"−1,5", -1.5},       {"-1,5", -1.5},       {"+1,5", 1.5},
        {"1.234,5", 1234.5},   {"1.500", 1500},      {"12.345.678", 12345678}, {" 2,25 ", 2.25},
        {"1,500", 1.5},        {",5", 0.5},          {"-0", 0.0},          {"1,23456789", 1.23456789},
        {"3", 3},              {"−1.000,25", -1000.25},
        // Refused: the other convention, stray points, spaces inside, letters, signs twice, nothing.
        {"1,234.5", std::nullopt}, {"1.5", std::nullopt},    {"1234.567", std::nullopt}, {"1.23", std::nullopt},
        {"1.2345", std::nullopt},  {".5", std::nullopt},     {"1..500", std::nullopt},  {"1,5,0", std::nullopt},
        {"1 234,5", std::nullopt}, {"1e5", std::nullopt},    {"inf", std::nullopt},     {"nan", std::nullopt},
        {"2,5x", std::nullopt},    {"+-1", std::nullopt},    {"--1", std::nullopt},     {"−", std::nullopt},
        {"+", std::nullopt},       {",", std::nullopt},      {"", std::nullopt},        {"1,5 s", std::nullopt},
    };
    // 400 nines are well formed but exceed the largest double, about 1.8e308; parse must refuse
    // them instead of returning infinity.
    const QString huge = QString(400, QLatin1Char('9'));
    for (const QLocale& locale : systemLocales) {
        SystemLocale system(locale);
        for (const Case& c : cases) {
            const std::optional<double> got = NumberText::parse(u(c.text));
            EXPECT_EQ(got.has_value(), c.value.has_value()) << locale.name().toStdString() << " „" << c.text << "“";
            // The values are compared only if both exist; a mismatch was already reported above,
            // and dereferencing an empty optional would be undefined.
            if (got && c.value) {
                EXPECT_DOUBLE_EQ(*got, *c.value) << c.text;
            }
        }
        EXPECT_FALSE(NumberText::parse(huge)) << "overflow";
        // What the fields write reads back as the value.
        for (double v : {-1234.5, 0.001, 98765.432})
            EXPECT_DOUBLE_EQ(*NumberText::parse(NumberText::format(v)), v);
    }
}

// A reading ends in one of three ways: a value with an empty refusal, a refusal that quotes the
// field's name, or neither for blank input.
TEST(NumberText, RefusesWithTheFieldsName) {
    using NumberText::Range;
    SystemLocale system(QLocale::c());
    EXPECT_EQ(NumberText::read(u("1,234.5"), Range::any, u("Position")).refusal,
              u("„Position“: „1,234.5“ ist keine Zahl."));
    // Minus zero counts as negative although it compares equal to 0, so a plain "less than zero"
    // test would let it through.
    EXPECT_EQ(NumberText::read(u("−0"), Range::nonNegative, u("Position")).refusal,
              u("„Position“ darf nicht negativ sein."));
    EXPECT_EQ(NumberText::read(u("0"), Range::positive, u("Länge")).refusal,
              u("„Länge“ muss größer als 0 sein."));
    const NumberText::Reading ok = NumberText::read(u("+1,5"), Range::positive, u("Länge"));
    EXPECT_EQ(ok.value, 1.5);
    EXPECT_TRUE(ok.refusal.isEmpty());
    // Blank input is no error but has no value either, so an empty refusal alone does not prove
    // that there is a number to use.
    EXPECT_FALSE(NumberText::read(u("  "), Range::any, u("Position")).value);
    EXPECT_TRUE(NumberText::read(u("  "), Range::any, u("Position")).refusal.isEmpty());
}
