// The values an order names and their German writing: whole numbers, levels, lengths, times with the
// token positions they cover, and the session-end check; written alike under any locale.

#include "AssistantReadingSupport.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace PodcastCore;
using namespace PodcastCore::AssistantInterpreter;

namespace {

// Members initialise in the order they are declared, so text is filled first and clause must read
// text, since t has already been moved from. Swapping the two members would tokenise an unset
// string.
struct Read {
    std::string text;
    Clause clause;
    explicit Read(std::string t) : text(std::move(t)), clause{tokens(text), text} {}
};

// Reads the first token alone. The text must yield at least one token, because front() on an empty
// list is undefined.
std::optional<std::int64_t> integerOf(const std::string& text, bool articles = false) {
    return integer(tokens(text).front(), articles);
}

} // namespace

// 999 is the largest number accepted and 1000 is already refused. "ein" counts as 1 only with
// articles set, while "eine" counts without it. The 400 nines must give no value instead of
// overflowing.
TEST(AssistantValues, WholeNumbersFromOneToken) {
    struct Case {
        std::string text;
        bool articles;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"0", false, 0},
        {"999", false, 999},
        {"1000", false, std::nullopt},
        {"2,5", false, std::nullopt},
        {"-1", false, std::nullopt},
        {"1:30", false, std::nullopt},
        {"zwölf", false, 12},
        {"zwoelf", false, 12},
        {"ein", false, std::nullopt},
        {"ein", true, 1},
        {"eine", false, 1},
        {"zwanzig", true, std::nullopt},
        {std::string(400, '9'), false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(integerOf(c.text, c.articles), c.value) << c.text;
}

TEST(AssistantValues, LevelsAndLengths) {
    using D = std::optional<std::pair<double, std::size_t>>;
    // The readers choose among the values said outside the positions used otherwise.
    const auto level = [](const std::string& text, const Skip& used, bool bare) {
        // The expected pair holds the value and the position of its number token: in "Lautstärke
        // minus 6 dB" the 6 is token 2, and "minus" before it turns the sign.
        const Read read(text);
        return decibels(read.clause, ignored(), valuesOf(read.clause, used), bare);
    };
    const auto length = [](const std::string& text) {
        const Read read(text);
        return milliseconds(ignored(), valuesOf(read.clause, {}));
    };
    EXPECT_EQ(level("Lautstärke minus 6 dB", {}, false), (D{{-6.0, 2}}));
    // With bare set, a number without a unit counts as a level, but the 2 that belongs to "Spur"
    // is passed over.
    EXPECT_EQ(level("Spur 2 auf -3", {}, true), (D{{-3.0, 3}}));
    EXPECT_EQ(level("Spur 2 auf -3", {}, false), D{});
    EXPECT_EQ(level("2 Spuren", {}, true), D{});
    EXPECT_EQ(level("6 dbfs", {0}, false), D{}); // a used position gives nothing

    // A number without a unit is taken as milliseconds. "h" is no unit for lengths, so "Fade 1 h"
    // gives 1, and in "-6 dB 200" the level is passed over and 200 remains.
    struct Case {
        std::string text;
        std::optional<double> ms;
    } cases[] = {
        {"Crossfade 1,5 Sekunden", 1500}, {"Fade 2 min", 120000}, {"Fade 1 h", 1},
        {"Fade", std::nullopt},           {"Fade 500", 500},      {"Fade 0,5 s", 500},
        {"Fade 500 auf Spur 2", 500},     {"-6 dB 200", 200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(length(c.text), c.ms) << c.text;
}

TEST(AssistantValues, TimesWithTheirPositions) {
    using T = std::vector<TimeMention>;
    // Each mention holds seconds and its first and last token, both inclusive: "1 Minute 30
    // Sekunden" is 60 + 30 = 90 over tokens 0 to 3. The last row needs floating-point arithmetic,
    // as about 1e20 minutes times 60 is 6e21, far beyond 64-bit integers.
    struct Case {
        std::string text;
        T times;
    } cases[] = {
        {"von 1:30 bis 2:00", {{90, 1, 1}, {120, 3, 3}}},
        {"1 Minute 30 Sekunden", {{90, 0, 3}}},
        {"2 h", {{7200, 0, 1}}},
        {"250 ms", {{0.25, 0, 1}}},
        {"Minute 5", {{300, 0, 1}}},
        {"m 5", {}},
        {"ab 10", {{10, 1, 1}}},
        {"Spur 10", {}},
        {"10 - 20", {{20, 2, 2}}},
        {"99999999999999999999:00", {{6e21, 0, 0}}},
    };
    for (const auto& c : cases) {
        T found = times(Read(c.text).clause, {});
        // Stops the test on a count mismatch, so the loop below can't index past the expected
        // list.
        ASSERT_EQ(found.size(), c.times.size()) << c.text;
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_DOUBLE_EQ(found[k].seconds, c.times[k].seconds) << c.text;
            EXPECT_EQ(found[k].first, c.times[k].first) << c.text;
            EXPECT_EQ(found[k].last, c.times[k].last) << c.text;
        }
    }
    // Token 1 is "1:30"; marked as used, it drops out and only "2:00" is left.
    EXPECT_EQ(times(Read("von 1:30 bis 2:00").clause, {1}).size(), 1u);
}

TEST(AssistantValues, GermanNumbersAndTimesUnderAnyLocale) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const char* locale : {"de_DE.UTF-8", "C"}) {
        // The German locale writes a decimal comma in the C library and "C" a point. The same
        // expected texts in both passes show that the writing doesn't depend on this process-wide
        // setting.
        std::setlocale(LC_ALL, locale);
        // The minus is U+2212, not the ASCII hyphen. A value that rounds to zero loses its sign,
        // so -0.0001 gives "0".
        struct N {
            double value;
            std::string text;
        } numbers[] = {{3, "3"},      {-0.5, "\u22120,5"}, {1e12, "1000000000000"},
                       {1.5, "1,5"},  {0.25, "0,25"}, {2.0004, "2"},
                       {500, "500"},  {-3, "\u22123"},     {NAN, "0"},
                       {-0.0001, "0"}};
        for (const auto& n : numbers)
            EXPECT_EQ(number(n.value), n.text) << n.value;
        EXPECT_FALSE(number(inf).empty());
        // Rounding to milliseconds comes before the split into fields, so 59.9996 carries to
        // "1:00" and never shows 60 seconds. Hours appear from 3600 on, and negative times are
        // written as "0:00".
        struct Tm {
            double seconds;
            std::string text;
        } clocks[] = {{0, "0:00"},         {5, "0:05"},       {90.5, "1:30,5"},
                      {61.25, "1:01,25"},  {3600, "1:00:00"}, {3723.004, "1:02:03,004"},
                      {59.9996, "1:00"},   {-4, "0:00"},      {3599.9996, "1:00:00"},
                      {0.001, "0:00,001"}, {0.1, "0:00,1"},   {NAN, "0:00"}};
        for (const auto& c : clocks)
            EXPECT_EQ(time(c.seconds), c.text) << c.seconds;
        EXPECT_FALSE(time(inf).empty());
        // This is the value read from the twenty-digit clock time above; it exceeds the 64-bit
        // integer range even in whole seconds.
        EXPECT_FALSE(time(6e21).empty());
    }
    // Puts the process back to "C" so that later tests don't inherit the German locale.
    std::setlocale(LC_ALL, "C");
}

TEST(AssistantValues, TimesMustLieWithinTheSession) {
    AssistantContext shortSession;
    shortSession.duration = frames(10);
    AssistantContext longSession;
    longSession.duration = frames(600);
    // Gives the refusal's message, or an empty string if the time is accepted. The return type is
    // spelled out because the two returns would otherwise deduce different types.
    auto refusal = [](double seconds, const AssistantContext& context) -> std::string {
        try {
            checkTime(seconds, context);
        } catch (const AssistantError& e) {
            EXPECT_EQ(e.kind, AssistantError::Kind::outOfRange);
            return e.message();
        }
        return "";
    };
    EXPECT_EQ(refusal(0, shortSession), "");
    EXPECT_EQ(refusal(30, shortSession), "");
    // Times somewhat past the end are tolerated, and the slack isn't one fixed amount: a 10 s
    // session still takes 30, while a 600 s session takes 615 but refuses 615.5.
    EXPECT_EQ(refusal(30.5, shortSession), "0:30,5 liegt hinter dem Sessionende (0:10).");
    EXPECT_EQ(refusal(615, longSession), "");
    EXPECT_EQ(refusal(615.5, longSession), "10:15,5 liegt hinter dem Sessionende (10:00).");
    // time() alone would write a negative value as "0:00", so the sign has to be added for this
    // message.
    EXPECT_EQ(refusal(-1, longSession), "\u22120:01 liegt vor dem Sessionanfang (0:00).");
    // NaN compares false with every bound, so a plain range comparison alone could let it through.
    EXPECT_NE(refusal(NAN, longSession), "");
    AssistantContext huge;
    // With the largest possible duration, adding slack in whole frames would overflow; an ordinary
    // time must still be accepted.
    huge.duration = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(refusal(1e6, huge), "");
}
