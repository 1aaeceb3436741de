// The interpreter's tokens and keys: the tokenizer's edge cases as a table, a property test over random
// Unicode text, the comparison key and the dialogue's key form, word-list keys and stems, input that is
// long, malformed or odd, and every field of the tokens of awkward and random text pinned.

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include "Base/Unicode.hpp"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <set>

using namespace PodcastCore;
using namespace std::string_literals;
namespace AI = PodcastCore::AssistantInterpreter;
using Kind = AI::Token::Kind;

namespace {

// One expected token. The last two fields have defaults, so rows for words, quotes and symbols can
// leave them out and thereby require that there is no value and no clock flag.
struct Expected {
    Kind kind;
    std::string text;
    std::string key;
    std::size_t lower, upper;
    std::optional<double> value = std::nullopt;
    bool isClock = false;
};

// Writes the tokens in a short readable form for failure messages. Values are rounded to six
// decimals by std::to_string, which is enough to read but not to compare; pinned below prints them
// exactly.
std::string describe(const std::vector<AI::Token>& tokens) {
    std::string out;
    for (const auto& t : tokens) {
        out += std::string(AI::wireName(t.kind)) + "[" + t.text + "|" + t.key + "|" +
               std::to_string(t.range.lower) + "-" + std::to_string(t.range.upper) + "|" +
               (t.value ? std::to_string(*t.value) : "-") + (t.isClock ? "|clock" : "") + "] ";
    }
    return out;
}

// Positions are byte offsets into the UTF-8 input. In "„Intro-Musik“" each quotation mark takes
// three bytes, so the token spans 3 + 11 + 3 = 17 bytes although it shows 13 characters.
// Whitespace produces no token and is visible only as a gap between two ranges.
TEST(AssistantTokens, EdgeCases) {
    const auto W = Kind::word, N = Kind::number, Q = Kind::quoted, S = Kind::separator, Y = Kind::symbol;
    // 400 nines exceed the largest double, which is near 1.8e308. The token must stay a number but
    // carry no value, rather than infinity.
    const std::string big(400, '9');
    struct Case {
        // The input is a std::string and not a character pointer, because one row contains a zero
        // byte in the middle, which a pointer would take for the end.
        std::string text;
        std::vector<Expected> tokens;
    };
    // A number can lack a value: "1.2.3" and "1.000,5" are read as one token without one, while
    // "1.000" is 1.0, since a single dot is the decimal point. Clock times count in seconds:
    // "1:30:05" is 3600 + 1800 + 5 = 5405. The first field may exceed 59, so "90:00" is 5400, but
    // "1:75" has no value. A minus touching the number in front is a symbol, as in "10-20"; after
    // a space it is a sign, so "10 -20" ends in -20. In "5-ms" the hyphen belongs to the number's
    // range, not to its text.
    const Case cases[] = {
        {"", {}},
        {" \t\n\r\n\u3000", {}},
        {",,,", {{S, ",", ",", 0, 1}, {S, ",", ",", 1, 2}, {S, ",", ",", 2, 3}}},
        {"„Intro-Musik“", {{Q, "Intro-Musik", "intromusik", 0, 17}}},
        {"„ Intro “", {{Q, "Intro", "intro", 0, 13}}},
        {"\"\"", {{Q, "", "", 0, 2}}},
        {"„Intro", {{Y, "„", "„", 0, 3}, {W, "Intro", "intro", 3, 8}}},
        {"„Moderator's Spur“",
         {{Q, "Moderator", "moderator", 0, 13},
          {W, "s", "s", 13, 14},
          {W, "Spur", "spur", 15, 19},
          {Y, "“", "“", 19, 22}}},
        {"Spur 'Intro'", {{W, "Spur", "spur", 0, 4}, {Q, "Intro", "intro", 5, 12}}},
        {"geht's", {{W, "geht's", "gehts", 0, 6}}},
        {"Moderator's", {{W, "Moderator's", "moderators", 0, 11}}},
        {"„Gast\n“", {{Q, "Gast\n", "gast\n", 0, 11}}},
        {"1,5", {{N, "1,5", "1,5", 0, 3, 1.5}}},
        {"1.5", {{N, "1.5", "1.5", 0, 3, 1.5}}},
        {"1.", {{N, "1", "1", 0, 1, 1.0}, {S, ".", ".", 1, 2}}},
        {"1.2.3", {{N, "1.2.3", "1.2.3", 0, 5}}},
        {"1.000", {{N, "1.000", "1.000", 0, 5, 1.0}}},
        {"1.000,5", {{N, "1.000,5", "1.000,5", 0, 7}}},
        {"1:30", {{N, "1:30", "1:30", 0, 4, 90.0, true}}},
        {"1:30:05", {{N, "1:30:05", "1:30:05", 0, 7, 5405.0, true}}},
        {"1:30,5", {{N, "1:30,5", "1:30,5", 0, 6, 90.5, true}}},
        {"90:00", {{N, "90:00", "90:00", 0, 5, 5400.0, true}}},
        {"1:75", {{N, "1:75", "1:75", 0, 4}}},
        {"1:2:3:4", {{N, "1:2:3:4", "1:2:3:4", 0, 7}}},
        {"12:", {{N, "12", "12", 0, 2, 12.0}, {Y, ":", ":", 2, 3}}},
        {"-5", {{N, "-5", "5", 0, 2, -5.0}}},
        {"−5", {{N, "−5", "−5", 0, 4, -5.0}}},
        {"+5", {{N, "+5", "+5", 0, 2, 5.0}}},
        {"10-20", {{N, "10", "10", 0, 2, 10.0}, {Y, "-", "-", 2, 3}, {N, "20", "20", 3, 5, 20.0}}},
        {"10 - 20", {{N, "10", "10", 0, 2, 10.0}, {Y, "-", "-", 3, 4}, {N, "20", "20", 5, 7, 20.0}}},
        {"10 -20", {{N, "10", "10", 0, 2, 10.0}, {N, "-20", "20", 3, 6, -20.0}}},
        {"5--3", {{N, "5", "5", 0, 1, 5.0}, {Y, "-", "-", 1, 2}, {N, "-3", "3", 2, 4, -3.0}}},
        {"5-ms", {{N, "5", "5", 0, 2, 5.0}, {W, "ms", "ms", 2, 4}}},
        {"3-fach", {{N, "3", "3", 0, 2, 3.0}, {W, "fach", "fach", 2, 6}}},
        {"5-", {{N, "5", "5", 0, 1, 5.0}, {Y, "-", "-", 1, 2}}},
        {"5ms", {{N, "5", "5", 0, 1, 5.0}, {W, "ms", "ms", 1, 3}}},
        {"Spur2", {{W, "Spur2", "spur2", 0, 5}}},
        {"2Spur", {{N, "2", "2", 0, 1, 2.0}, {W, "Spur", "spur", 1, 5}}},
        {"Spur-1", {{W, "Spur-1", "spur1", 0, 6}}},
        {"mp3", {{W, "mp3", "mp3", 0, 3}}},
        {"– — &", {{Y, "–", "-", 0, 3}, {Y, "—", "-", 4, 7}, {W, "&", "und", 8, 9}}},
        {"–6", {{Y, "–", "-", 0, 3}, {N, "6", "6", 3, 4, 6.0}}},
        {"Übergänge Straße", {{W, "Übergänge", "ubergange", 0, 11}, {W, "Straße", "strasse", 12, 19}}},
        {"ＯＫ", {{W, "ＯＫ", "ok", 0, 6}}},
        {"Cafe\xCC\x81!", {{W, "Cafe\xCC\x81", "cafe", 0, 6}, {S, "!", "!", 6, 7}}},
        {"a\0b"s, {{W, "a", "a", 0, 1}, {Y, "\0"s, "\0"s, 1, 2}, {W, "b", "b", 2, 3}}},
        {"ja\xFF!", {{W, "ja", "ja", 0, 2}, {Y, "\xEF\xBF\xBD", "\xEF\xBF\xBD", 2, 3}, {S, "!", "!", 3, 4}}},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 ok",
         {{Y, "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
           0, 11},
          {W, "ok", "ok", 12, 14}}},
        {big, {{N, big, big, 0, 400}}},
        {"1e5", {{N, "1", "1", 0, 1, 1.0}, {W, "e5", "e5", 1, 3}}},
    };
    for (const auto& c : cases) {
        auto tokens = AI::tokens(c.text);
        SCOPED_TRACE(c.text + " → " + describe(tokens));
        // Has to stop the test on a different count, because the loop below indexes both lists
        // with the same i.
        ASSERT_EQ(tokens.size(), c.tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const auto& t = tokens[i];
            const auto& e = c.tokens[i];
            EXPECT_EQ(t.kind, e.kind) << i;
            EXPECT_EQ(t.text, e.text) << i;
            // Key and text differ on purpose: the key of "Intro-Musik" is "intromusik" and that of
            // "&" is "und". For "-5" the key is "5" and only the value holds the sign, whereas the
            // key of "−5" keeps the typographic minus.
            EXPECT_EQ(t.key, e.key) << i;
            EXPECT_EQ(t.range, (AI::Token::Range{e.lower, e.upper})) << i;
            // Exact comparison is sound here because the expected values are whole numbers or
            // halves, which a double holds without rounding. It also tells a missing value from 0.
            EXPECT_EQ(t.value, e.value) << i;
            EXPECT_EQ(t.isClock, e.isClock) << i;
        }
    }
}

// Two foldings with different uses of punctuation. norm removes hyphens and apostrophes and keeps
// other signs, so "Hör auf!" gives "hor auf!". The key form turns all of them into word breaks and
// trims the ends: "hor auf", and "geht s" for "geht's".
TEST(AssistantTokens, KeysAndKeyForms) {
    struct Case {
        std::string text, norm, keyForm;
    };
    // Both drop accents, write ß as ss and turn full-width letters and punctuation into the
    // ordinary ones. The ligature "ﬁ" stays as it is, so searching for "fi" does not match it. In
    // the key form a text of punctuation only becomes empty.
    const Case cases[] = {
        {"Übergänge", "ubergange", "ubergange"},
        {"Intro-Musik", "intromusik", "intro musik"},
        {"Multicam-Schnitt", "multicamschnitt", "multicam schnitt"},
        {"geht's", "gehts", "geht s"},
        {"-5", "5", "5"},
        {"Straße", "strasse", "strasse"},
        {"STRAẞE", "strasse", "strasse"},
        {"Hör auf!", "hor auf!", "hor auf"},
        {"Stopp.", "stopp.", "stopp"},
        {"ＯＫ，ｊａ", "ok,ja", "ok ja"},
        {"ｶﾞ", "カ", "カ"},  // half-width katakana with its voicing mark folded, then the mark dropped
        {"ﬁ ²", "ﬁ ²", "ﬁ"}, // no other compatibility mapping
        {"a\xE2\x80\x90z a\xE2\x80\x99z", "az az", "a z a z"},
        {"İstanbul", "istanbul", "istanbul"},
        {"Nö", "no", "no"},
        {"  ,,, ", "  ,,, ", ""},
        {"", "", ""},
        {"ja\xFF", "ja\xEF\xBF\xBD", "ja"},
        {"Ｏ\u3000Ｋ", "o k", "o k"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AI::norm(c.text), c.norm) << c.text;
        EXPECT_EQ(assistantKeyForm(c.text), c.keyForm) << c.text;
    }

    // Below U+0300 the fold goes by a table; it equals the full fold, which a CJK character forces.
    for (char32_t c = 1; c < 0x300; ++c) {
        // Starts at 1 and stops below U+0300, the first combining mark. From there on a character
        // could merge with its neighbour, and the comparison of single characters would not work.
        std::string one;
        Base::Unicode::appendUTF8(one, c);
        // The appended character comes out of the fold unchanged, so both sides must agree. If an
        // entry of the table is wrong, the code point is printed as a number, since many in this
        // range are not visible.
        ASSERT_EQ(AI::norm(one) + "字", AI::norm(one + "字")) << static_cast<unsigned>(c);
    }

    // A word with an umlaut yields two keys, one with the mark dropped and one with "ae", "oe" or
    // "ue". ß has a single replacement, so "anschließend" yields one key.
    EXPECT_EQ(AI::Words::keys({"Lautstärke"}), (AI::Words::KeySet{"lautstarke", "lautstaerke"}));
    EXPECT_EQ(AI::Words::keys({"anschließend", "Spur"}), (AI::Words::KeySet{"anschliessend", "spur"}));
    // The o is followed by a combining mark here, so the word must be composed, or the pair
    // recognized, before "oe" can be made from it.
    EXPECT_EQ(AI::Words::keys({"lo\xCC\x88schen"}), (AI::Words::KeySet{"loschen", "loeschen"}));
    EXPECT_TRUE(AI::Words::keys({}).empty());
    // Stems come as a list in the order given, with the plain spelling before the one with "e". A
    // stem without an umlaut appears once and not twice.
    EXPECT_EQ(AI::Words::stems({"kürz", "umbenenn", "lösch"}),
              (std::vector<std::string>{"kurz", "kuerz", "umbenenn", "losch", "loesch"}));
    // A typed "Lautstaerke" and "Lautstärke" both meet the set.
    auto set = AI::Words::keys({"Lautstärke"});
    // The typed "ae" meets the second key of the set and the capital "Ä" in the next line the
    // first, since a token's own key has only the plain spelling. This is why the word lists must
    // hold both.
    EXPECT_TRUE(set.contains(AI::tokens("Lautstaerke")[0].key));
    EXPECT_TRUE(set.contains(AI::tokens("LAUTSTÄRKE")[0].key));
}

// Byte offsets of the character boundaries, by ICU directly.
std::set<std::size_t> boundaries(const std::string& text) {
    // Start and end are put in by hand, so both are present for an empty text as well.
    std::set<std::size_t> out{0, text.size()};
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the string's bytes in place, so the string must outlive it. With UTF-8 input
    // the iterator reports byte offsets, the same unit as the token ranges. Iterating over a
    // UTF-16 string would give offsets that cannot be compared with them.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    it->setText(ut, status);
    // The loop must end at DONE, which is negative and would turn into a huge offset in the cast.
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
        out.insert(static_cast<std::size_t>(p));
    // ICU allocated this object because a null pointer was passed above, so it must be released
    // here. It comes after the last use of the iterator.
    utext_close(ut);
    return out;
}

// Checks rules that hold for every text instead of fixed results: ranges rise without overlapping,
// none is empty, and each begins and ends between two whole characters. Cutting inside a cluster
// would separate a letter from its accent or break up an emoji.
TEST(AssistantTokens, RandomTextKeepsRangesOnCharacterBoundaries) {
    // Pieces that exercise every rule, mixed with random code points of all planes.
    const std::vector<std::string> pieces{"a",
                                          "Z",
                                          "ä",
                                          "ß",
                                          "é",
                                          "\xCC\x81",
                                          "0",
                                          "7",
                                          ",",
                                          ".",
                                          ":",
                                          ";",
                                          "!",
                                          "?",
                                          "-",
                                          "−",
                                          "+",
                                          "'",
                                          "’",
                                          "\"",
                                          "„",
                                          "“",
                                          "”",
                                          "‚",
                                          "‘",
                                          "»",
                                          "«",
                                          "&",
                                          "–",
                                          "—",
                                          " ",
                                          "\t",
                                          "\n",
                                          "\r\n",
                                          "\u3000",
                                          "Ｏ",
                                          "ｶ",
                                          "ﾞ",
                                          "\xE2\x80\x8D",
                                          "\xF0\x9F\x91\xA8",
                                          "\xF0\x9F\x87\xA9",
                                          "\xEF\xB8\x8F",
                                          "한",
                                          "字",
                                          "1:30",
                                          "3-fach",
                                          "geht's"};
    // A fixed seed, so a failing round comes back on the next run. The distributions below are not
    // specified to the last draw, so another standard library may produce other texts, which does
    // no harm because no result is pinned here.
    std::mt19937 random(20261219);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Both bounds are included, so the empty text is drawn as well.
        const int length = std::uniform_int_distribution<int>(0, 24)(random);
        for (int k = 0; k < length; ++k) {
            // One time in five a random code point is added, otherwise a piece from the list.
            // Purely random code points would hardly ever form a number, a quotation or a clock
            // time.
            if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
                char32_t c;
                // Draws again while the value is a surrogate, since U+D800 to U+DFFF are not
                // characters and have no valid UTF-8 form. Zero lies outside the range drawn.
                do
                    c = std::uniform_int_distribution<char32_t>(1, 0x10FFFF)(random);
                while (c >= 0xD800 && c <= 0xDFFF);
                Base::Unicode::appendUTF8(text, c);
            } else {
                // Neighbouring pieces may join into one character, such as a letter and a
                // following accent, or two emoji around a joiner. That is why the boundaries are
                // worked out from the finished text.
                text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
            }
        }
        // Computed by ICU alone, without the tokenizer, so an error in its own splitting cannot
        // hide itself.
        const auto cuts = boundaries(text);
        const auto tokens = AI::tokens(text);
        SCOPED_TRACE(text + " → " + describe(tokens));
        std::size_t previous = 0;
        for (const auto& t : tokens) {
            // Equality is allowed, because tokens may touch, as "5" and "ms" do in "5ms". A gap is
            // allowed too, since whitespace belongs to no token.
            ASSERT_LE(previous, t.range.lower);
            ASSERT_LT(t.range.lower, t.range.upper);
            ASSERT_LE(t.range.upper, text.size());
            ASSERT_TRUE(cuts.contains(t.range.lower));
            ASSERT_TRUE(cuts.contains(t.range.upper));
            const std::string covered = text.substr(t.range.lower, t.range.upper - t.range.lower);
            // The range of a quotation includes its marks and the spaces inside them, while the
            // text does not. It is therefore enough that the text occurs within the range.
            if (t.kind == Kind::quoted) {
                // The next branch is for numbers like the 3 in "3-fach": the range covers "3-" and
                // the text is "3". In the remaining cases range and text are the same bytes.
                ASSERT_NE(covered.find(t.text), std::string::npos);
            } else if (t.kind == Kind::number && covered.ends_with('-') && !t.text.ends_with('-')) {
                ASSERT_EQ(t.text + "-", covered);
            } else {
                ASSERT_EQ(t.text, covered);
            }
            // The "&" is left out because its key is the word "und", which is not a folding of its
            // text.
            if (t.kind == Kind::word && t.text != "&") {
                ASSERT_EQ(t.key, AI::norm(t.text));
            }
            // The end of this token is the lowest start allowed for the next one.
            previous = t.range.upper;
        }
    }
}

TEST(AssistantTokens, LongAndOddInputAnswers) {
    // 5000 opening marks and no closing one. None may swallow the rest as a quotation, so each
    // comes out as a symbol of its own, and the count equals the number of marks.
    std::string unclosed;
    for (int i = 0; i < 5000; ++i)
        unclosed += "„";
    const auto start = std::chrono::steady_clock::now();
    auto tokens = AI::tokens(unclosed);
    EXPECT_EQ(tokens.size(), 5000u);
    EXPECT_EQ(tokens.back().kind, Kind::symbol);

    std::string long_;
    // The piece is 14 bytes long and gives four tokens: two words, a number and a comma. 715
    // repetitions reach 10010 bytes and 2860 tokens, well above the bound of 2000.
    while (long_.size() < 10000)
        long_ += "Spur 1 stumm, ";
    EXPECT_GT(AI::tokens(long_).size(), 2000u);
    EXPECT_TRUE(AI::tokens("?!.,;").size() == 5);
    // Built with a length, since a literal of zero bytes passed as a character pointer would be an
    // empty text. Each zero byte is a token.
    EXPECT_EQ(AI::tokens(std::string(3, '\0')).size(), 3u);
    EXPECT_EQ(AI::tokens("\xC3").size(), 1u); // a cut-off character reads as U+FFFD
    EXPECT_EQ(AI::tokens("\xC3")[0].text, "\xEF\xBF\xBD");
    // The first two bytes are a valid ä and fold to a. Only the byte after them is replaced, so
    // malformed input does not spoil the characters next to it.
    EXPECT_EQ(AI::norm("\xC3\xA4\xFF"), "a\xEF\xBF\xBD");
    (void)start;
}

// Every field of every token, the value to the last bit.
std::string pinned(const std::vector<AI::Token>& tokens) {
    // Same layout as describe, but exact. The strings in the table below depend on each separator
    // and on the space at the end, so a change to the format changes every expectation and the
    // digest.
    std::string out;
    for (const auto& t : tokens) {
        // Starts as a dash, which remains when the token has no value. The longest output, a
        // negative number with 17 digits and a three-digit exponent, takes 24 characters and fits.
        char value[32] = "-";
        // 17 significant digits identify a double uniquely. "3.14" therefore shows as
        // 3.1400000000000001, and a value off by its last bit is noticed. The sign of -0 is
        // visible too, which a comparison with == would miss.
        if (t.value)
            std::snprintf(value, sizeof value, "%.17g", *t.value);
        out += std::string(AI::wireName(t.kind)) + "[" + t.text + "|" + t.key + "|" +
               std::to_string(t.range.lower) + "-" + std::to_string(t.range.upper) + "|" + value +
               (t.isClock ? "|clock" : "") + "] ";
    }
    return out;
}

// A digest of the tokens of random texts: pieces of every rule, code points of all planes, stray bytes.
std::uint64_t randomTextsDigest() {
    // The digest depends on the order and number of these pieces, on the seed, the number of
    // rounds and each draw below. Any change to them gives other texts and so another digest, even
    // if the tokenizer is the same.
    const std::vector<std::string> pieces{"a", "Z", "ä", "Ä", "ß", "ẞ", "é", "\xCC\x81", "\xCC\x88", "0", "7",
                                          ",", ".", ":", ";", "!", "?", "-", "−", "+", "'", "’", "\"", "„",
                                          "“", "”", "‚", "‘", "»", "«", "&", "–", "—", " ", "\t", "\n",
                                          "\r\n", "\u3000", "Ｏ", "ｶ", "ﾞ", "\xE2\x80\x8D", "\xF0\x9F\x91\xA8",
                                          "\xF0\x9F\x87\xA9", "\xEF\xB8\x8F", "한", "字", "Σ", "İ", "ế", "1:30",
                                          "3-fach", "geht's"};
    std::mt19937 random(20261230); // raw draws only, so that every standard library gives the same texts
    std::uint64_t hash = 14695981039346656037u;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // A remainder of the raw draw gives 0 to 23 parts. A distribution object would be shorter
        // to read, but its results may differ between standard libraries.
        const auto length = random() % 24;
        for (std::uint32_t k = 0; k < length; ++k) {
            const auto choice = random() % 6;
            if (choice == 0) {
                char32_t c;
                // The remainder runs from 0 to 0x10FFFE, and adding 1 moves it to 1 through
                // 0x10FFFF. Surrogates are drawn again, because this branch is to add valid
                // characters; broken ones come from the next branch.
                do
                    c = static_cast<char32_t>(random() % 0x10FFFF + 1);
                while (c >= 0xD800 && c <= 0xDFFF);
                Base::Unicode::appendUTF8(text, c);
            } else if (choice == 1) {
                // A single byte of any value, often no valid UTF-8 on its own. It can also
                // complete or interrupt a neighbouring sequence, which tests how malformed text is
                // divided.
                text += static_cast<char>(random() % 256);
            } else {
                text += pieces[random() % pieces.size()];
            }
        }
        // The loop variable must be unsigned: a signed char above 127 would be extended with ones
        // and change the upper bits of the hash. The multiplication wraps around, which is defined
        // for unsigned types. The line break keeps the tokens of one text apart from those of the
        // next, and a text without tokens still counts.
        for (unsigned char byte : pinned(AI::tokens(text)) + "\n")
            hash = (hash ^ byte) * 1099511628211u;
    }
    return hash;
}

// Pinned by running the reader as it was before its speed work: a faster reader must give the same tokens.
TEST(AssistantTokens, OutputStaysAsPinned) {
    const std::string as(1000, 'a');
    // 300 letters, each an a with a separate combining mark, thus 900 bytes. With the ẞ added
    // later, three bytes long, the range ends at 903, and the key is 300 times "a" followed by
    // "ss".
    std::string umlauts;
    for (int i = 0; i < 300; ++i)
        umlauts += "a\u0308";
    // The second field is the output of pinned in full, trailing space included, and the adjacent
    // literals of a row form one string. Some rows record results that are easy to break: "1:59,9"
    // is 60 + 59.9 and prints as 119.90000000000001, "0:60" has no value, full-width letters form
    // words while full-width digits are symbols, and "\xE2\x82" gives one symbol with two
    // replacement characters where "\xFF\xFE" gives two symbols.
    struct Case {
        std::string text, tokens;
    };
    // Umlauts composed and decomposed, marks without a base, the Greek and Turkish cases of the full
    // fold, quotes, hyphens, clusters, malformed bytes.
    const Case cases[] = {
        {"Kürze Pausen über 1,5 s auf 0,5 s, dann Spur 2 „Gäste“ auf −3 dB und Fade 500 ms! ",
         "word[Kürze|kurze|0-6|-] "
         "word[Pausen|pausen|7-13|-] "
         "word[über|uber|14-19|-] "
         "number[1,5|1,5|20-23|1.5] "
         "word[s|s|24-25|-] "
         "word[auf|auf|26-29|-] "
         "number[0,5|0,5|30-33|0.5] "
         "word[s|s|34-35|-] "
         "separator[,|,|35-36|-] "
         "word[dann|dann|37-41|-] "
         "word[Spur|spur|42-46|-] "
         "number[2|2|47-48|2] "
         "quoted[Gäste|gaste|49-61|-] "
         "word[auf|auf|62-65|-] "
         "number[−3|−3|66-70|-3] "
         "word[dB|db|71-73|-] "
         "word[und|und|74-77|-] "
         "word[Fade|fade|78-82|-] "
         "number[500|500|83-86|500] "
         "word[ms|ms|87-89|-] "
         "separator[!|!|89-90|-] "},
        {"ÄÖÜ äöü ß ẞ STRAẞE Maß",
         "word[ÄÖÜ|aou|0-6|-] "
         "word[äöü|aou|7-13|-] "
         "word[ß|ss|14-16|-] "
         "word[ẞ|ss|17-20|-] "
         "word[STRAẞE|strasse|21-29|-] "
         "word[Maß|mass|30-34|-] "},
        {"Mu\u0308ller Müller Lo\u0308schen",
         "word[Mu\u0308ller|muller|0-8|-] "
         "word[Müller|muller|9-16|-] "
         "word[Lo\u0308schen|loschen|17-26|-] "},
        {"a\u0308\u0301 x", "word[a\u0308\u0301|a|0-5|-] word[x|x|6-7|-] "},
        {"\u0301abc \u0308", "symbol[\u0301|\u0301|0-2|-] word[abc|abc|2-5|-] "},
        {"12:30:45 1,5 1.000,25 3.14. 1:2 ,5 5, -0 +0 −1,5 0:60 1:59,9",
         "number[12:30:45|12:30:45|0-8|45045|clock] "
         "number[1,5|1,5|9-12|1.5] "
         "number[1.000,25|1.000,25|13-21|-] "
         "number[3.14|3.14|22-26|3.1400000000000001] "
         "separator[.|.|26-27|-] "
         "number[1:2|1:2|28-31|62|clock] "
         "separator[,|,|32-33|-] "
         "number[5|5|33-34|5] "
         "number[5|5|35-36|5] "
         "separator[,|,|36-37|-] "
         "number[-0|0|38-40|-0] "
         "number[+0|+0|41-43|0] "
         "number[−1,5|−1,5|44-50|-1.5] "
         "number[0:60|0:60|51-55|-] "
         "number[1:59,9|1:59,9|56-62|119.90000000000001|clock] "},
        {"„Zitat“ »Titel« «x» ‚ein‘ ’s 'a' \"b\"",
         "quoted[Zitat|zitat|0-11|-] "
         "quoted[Titel|titel|12-21|-] "
         "quoted[x|x|22-27|-] "
         "quoted[ein|ein|28-37|-] "
         "symbol[’|’|38-41|-] "
         "word[s|s|41-42|-] "
         "quoted[a|a|43-46|-] "
         "quoted[b|b|47-50|-] "},
        {"„Mu\u0308ller“ „ Gäste “ „👍“",
         "quoted[Mu\u0308ller|muller|0-14|-] "
         "quoted[Gäste|gaste|15-29|-] "
         "quoted[👍|👍|30-40|-] "},
        {"Intro-Musik -Musik Musik- a--b a‐b a’b a'b 3-fach 3–fach",
         "word[Intro-Musik|intromusik|0-11|-] "
         "symbol[-|-|12-13|-] "
         "word[Musik|musik|13-18|-] "
         "word[Musik|musik|19-24|-] "
         "symbol[-|-|24-25|-] "
         "word[a|a|26-27|-] "
         "symbol[-|-|27-28|-] "
         "symbol[-|-|28-29|-] "
         "word[b|b|29-30|-] "
         "word[a|a|31-32|-] "
         "symbol[‐|‐|32-35|-] "
         "word[b|b|35-36|-] "
         "word[a’b|ab|37-42|-] "
         "word[a'b|ab|43-46|-] "
         "number[3|3|47-49|3] "
         "word[fach|fach|49-53|-] "
         "number[3|3|54-55|3] "
         "symbol[–|-|55-58|-] "
         "word[fach|fach|58-62|-] "},
        {"–Ende— x & y",
         "symbol[–|-|0-3|-] "
         "word[Ende|ende|3-7|-] "
         "symbol[—|-|7-10|-] "
         "word[x|x|11-12|-] "
         "word[&|und|13-14|-] "
         "word[y|y|15-16|-] "},
        {"👍🏽 ok 🇩🇪 ❤️ 👨‍👩‍👧 Spur👍",
         "symbol[👍🏽|👍🏽|0-8|-] "
         "word[ok|ok|9-11|-] "
         "symbol[🇩🇪|🇩🇪|12-20|-] "
         "symbol[❤\uFE0F|❤\uFE0F|21-27|-] "
         "symbol[👨\u200D👩\u200D👧|👨\u200D👩\u200D👧|28-46|-] "
         "word[Spur|spur|47-51|-] "
         "symbol[👍|👍|51-55|-] "},
        {"音量を上げて 한국어 字 ｶﾞ",
         "word[音量を上げて|音量を上けて|0-18|-] "
         "word[한국어|한국어|19-28|-] "
         "word[字|字|29-32|-] "
         "word[ｶﾞ|カ|33-39|-] "},
        {"\xFF\xFE", "symbol[\uFFFD|\uFFFD|0-1|-] symbol[\uFFFD|\uFFFD|1-2|-] "},
        {"ab\xC3", "word[ab|ab|0-2|-] symbol[\uFFFD|\uFFFD|2-3|-] "},
        {"\xE2\x82 x", "symbol[\uFFFD\uFFFD|\uFFFD\uFFFD|0-2|-] word[x|x|3-4|-] "},
        {"\xC0\xAF", "symbol[\uFFFD|\uFFFD|0-1|-] symbol[\uFFFD|\uFFFD|1-2|-] "},
        {"\xED\xA0\x80",
         "symbol[\uFFFD|\uFFFD|0-1|-] symbol[\uFFFD|\uFFFD|1-2|-] symbol[\uFFFD|\uFFFD|2-3|-] "},
        {"ü\xFFü „a\xFF“",
         "word[ü|u|0-2|-] "
         "symbol[\uFFFD|\uFFFD|2-3|-] "
         "word[ü|u|3-5|-] "
         "quoted[a\uFFFD|a\uFFFD|6-14|-] "},
        {"", ""},
        {"   \t\n ", ""},
        {"\u00A0\u2003\u3000", ""},
        {"a\r\nb\r\n", "word[a|a|0-1|-] word[b|b|3-4|-] "},
        {"ＯＫ １２ ＡＢＣ，ｄ",
         "word[ＯＫ|ok|0-6|-] "
         "symbol[１|１|7-10|-] "
         "symbol[２|２|10-13|-] "
         "word[ＡＢＣ|abc|14-23|-] "
         "symbol[，|，|23-26|-] "
         "word[ｄ|d|26-29|-] "},
        {"ΟΔΟΣ Σ ὈΔΥΣΣΕΎΣ",
         "word[ΟΔΟΣ|οδος|0-8|-] "
         "word[Σ|σ|9-11|-] "
         "word[ὈΔΥΣΣΕΎΣ|οδυσσευς|12-29|-] "},
        {"İstanbul ı", "word[İstanbul|istanbul|0-9|-] word[ı|ı|10-12|-] "},
        {"Tiếng Việt", "word[Tiếng|tieng|0-7|-] word[Việt|viet|8-14|-] "},
        {"ﬁ ² ½", "word[ﬁ|ﬁ|0-3|-] symbol[²|²|4-6|-] symbol[½|½|7-9|-] "},
        {"&;:?!",
         "word[&|und|0-1|-] "
         "separator[;|;|1-2|-] "
         "symbol[:|:|2-3|-] "
         "separator[?|?|3-4|-] "
         "separator[!|!|4-5|-] "},
        {"'Intro x 'a b' c",
         "quoted[Intro x|intro x|0-10|-] "
         "word[a|a|10-11|-] "
         "word[b|b|12-13|-] "
         "symbol['|'|13-14|-] "
         "word[c|c|15-16|-] "},
        {"\x01\x7F", "symbol[\x01|\x01|0-1|-] symbol[\x7F|\x7F|1-2|-] "},
        {"Donaudampfschifffahrtsgesellschaftskapitänsmütze",
         "word[Donaudampfschifffahrtsgesellschaftskapitänsmütze|"
         "donaudampfschifffahrtsgesellschaftskapitansmutze|0-50|-] "},
        {as, "word[" + as + "|" + as + "|0-1000|-] "},
        {umlauts + "ẞ", "word[" + umlauts + "ẞ|" + std::string(300, 'a') + "ss|0-903|-] "},
    };
    // Comparing whole strings means that a difference in any field of any token fails the row, and
    // the message shows both versions side by side.
    for (const auto& c : cases)
        EXPECT_EQ(pinned(AI::tokens(c.text)), c.tokens) << c.text;
    // The digest covers 4000 texts but says only that something differs, not where. The rows above
    // are the place to look first; if they all pass, the differing text has to be found by
    // comparing the output of pinned round by round.
    EXPECT_EQ(randomTextsDigest(), 0xd0346d2c38b1941fu);
}

} // namespace
