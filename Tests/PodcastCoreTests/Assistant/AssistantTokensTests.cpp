// The interpreter's tokens and keys: the tokenizer's edge cases as a table, a property test over random
// Unicode text, the comparison key and the dialogue's key form, word-list keys and stems, and input that
// is long, malformed or odd.

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include "Base/Unicode.hpp"

#include <gtest/gtest.h>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <chrono>
#include <memory>
#include <random>
#include <set>

using namespace PodcastCore;
using namespace std::string_literals;
namespace AI = PodcastCore::AssistantInterpreter;
using Kind = AI::Token::Kind;

namespace {

struct Expected {
    Kind kind;
    std::string text;
    std::string key;
    std::size_t lower, upper;
    std::optional<double> value = std::nullopt;
    bool isClock = false;
};

std::string describe(const std::vector<AI::Token>& tokens) {
    std::string out;
    for (const auto& t : tokens) {
        out += std::string(AI::wireName(t.kind)) + "[" + t.text + "|" + t.key + "|" +
               std::to_string(t.range.lower) + "-" + std::to_string(t.range.upper) + "|" +
               (t.value ? std::to_string(*t.value) : "-") + (t.isClock ? "|clock" : "") + "] ";
    }
    return out;
}

TEST(AssistantTokens, EdgeCases) {
    const auto W = Kind::word, N = Kind::number, Q = Kind::quoted, S = Kind::separator, Y = Kind::symbol;
    const std::string big(400, '9');
    struct Case {
        std::string text;
        std::vector<Expected> tokens;
    };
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
        ASSERT_EQ(tokens.size(), c.tokens.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const auto& t = tokens[i];
            const auto& e = c.tokens[i];
            EXPECT_EQ(t.kind, e.kind) << i;
            EXPECT_EQ(t.text, e.text) << i;
            EXPECT_EQ(t.key, e.key) << i;
            EXPECT_EQ(t.range, (AI::Token::Range{e.lower, e.upper})) << i;
            EXPECT_EQ(t.value, e.value) << i;
            EXPECT_EQ(t.isClock, e.isClock) << i;
        }
    }
}

TEST(AssistantTokens, KeysAndKeyForms) {
    struct Case {
        std::string text, norm, keyForm;
    };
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
        std::string one;
        Base::Unicode::appendUTF8(one, c);
        ASSERT_EQ(AI::norm(one) + "字", AI::norm(one + "字")) << static_cast<unsigned>(c);
    }

    EXPECT_EQ(AI::Words::keys({"Lautstärke"}), (AI::Words::KeySet{"lautstarke", "lautstaerke"}));
    EXPECT_EQ(AI::Words::keys({"anschließend", "Spur"}), (AI::Words::KeySet{"anschliessend", "spur"}));
    EXPECT_EQ(AI::Words::keys({"lo\xCC\x88schen"}), (AI::Words::KeySet{"loschen", "loeschen"}));
    EXPECT_TRUE(AI::Words::keys({}).empty());
    EXPECT_EQ(AI::Words::stems({"kürz", "umbenenn", "lösch"}),
              (std::vector<std::string>{"kurz", "kuerz", "umbenenn", "losch", "loesch"}));
    // A typed "Lautstaerke" and "Lautstärke" both meet the set.
    auto set = AI::Words::keys({"Lautstärke"});
    EXPECT_TRUE(set.contains(AI::tokens("Lautstaerke")[0].key));
    EXPECT_TRUE(set.contains(AI::tokens("LAUTSTÄRKE")[0].key));
}

// Byte offsets of the character boundaries, by ICU directly.
std::set<std::size_t> boundaries(const std::string& text) {
    std::set<std::size_t> out{0, text.size()};
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    it->setText(ut, status);
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
        out.insert(static_cast<std::size_t>(p));
    utext_close(ut);
    return out;
}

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
    std::mt19937 random(20261219);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = std::uniform_int_distribution<int>(0, 24)(random);
        for (int k = 0; k < length; ++k) {
            if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
                char32_t c;
                do
                    c = std::uniform_int_distribution<char32_t>(1, 0x10FFFF)(random);
                while (c >= 0xD800 && c <= 0xDFFF);
                Base::Unicode::appendUTF8(text, c);
            } else {
                text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
            }
        }
        const auto cuts = boundaries(text);
        const auto tokens = AI::tokens(text);
        SCOPED_TRACE(text + " → " + describe(tokens));
        std::size_t previous = 0;
        for (const auto& t : tokens) {
            ASSERT_LE(previous, t.range.lower);
            ASSERT_LT(t.range.lower, t.range.upper);
            ASSERT_LE(t.range.upper, text.size());
            ASSERT_TRUE(cuts.contains(t.range.lower));
            ASSERT_TRUE(cuts.contains(t.range.upper));
            const std::string covered = text.substr(t.range.lower, t.range.upper - t.range.lower);
            if (t.kind == Kind::quoted) {
                ASSERT_NE(covered.find(t.text), std::string::npos);
            } else if (t.kind == Kind::number && covered.ends_with('-') && !t.text.ends_with('-')) {
                ASSERT_EQ(t.text + "-", covered);
            } else {
                ASSERT_EQ(t.text, covered);
            }
            if (t.kind == Kind::word && t.text != "&") {
                ASSERT_EQ(t.key, AI::norm(t.text));
            }
            previous = t.range.upper;
        }
    }
}

TEST(AssistantTokens, LongAndOddInputAnswers) {
    std::string unclosed;
    for (int i = 0; i < 5000; ++i)
        unclosed += "„";
    const auto start = std::chrono::steady_clock::now();
    auto tokens = AI::tokens(unclosed);
    EXPECT_EQ(tokens.size(), 5000u);
    EXPECT_EQ(tokens.back().kind, Kind::symbol);

    std::string long_;
    while (long_.size() < 10000)
        long_ += "Spur 1 stumm, ";
    EXPECT_GT(AI::tokens(long_).size(), 2000u);
    EXPECT_TRUE(AI::tokens("?!.,;").size() == 5);
    EXPECT_EQ(AI::tokens(std::string(3, '\0')).size(), 3u);
    EXPECT_EQ(AI::tokens("\xC3").size(), 1u); // a cut-off character reads as U+FFFD
    EXPECT_EQ(AI::tokens("\xC3")[0].text, "\xEF\xBF\xBD");
    EXPECT_EQ(AI::norm("\xC3\xA4\xFF"), "a\xEF\xBF\xBD");
    (void)start;
}

} // namespace
