/*
 * Checks how a TranscriptDocument lays tokens out as one text and leads positions in that text
 * back to the tokens. The same ranges serve the layout, selections, boundary review and
 * corrections, while the active word is looked up by audio frame. Ranges count UTF-16 code units
 * although the strings are UTF-8, so expected positions must not be taken from byte lengths. The
 * tests build their tokens with one helper, whose default track and clip put words into a common
 * paragraph.
 */
#include "Base/Unicode.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCoreTests/Transcript/TranscriptEditingFixtures.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace PodcastCore;
using namespace TranscriptEditingFixtures;

namespace {

const Base::UUID trackOne = makeID(1, 0x71);
const Base::UUID trackTwo = makeID(2, 0x71);
const Base::UUID clipOne = makeID(1, 0xC0);

// Only n tells the word ids apart, so it must be unique within a document. Passing std::nullopt as
// the clip makes a legacy token.
TranscriptToken token(std::uint8_t n, std::string text, std::int64_t start, std::int64_t end,
                      Base::UUID track = trackOne, std::optional<Base::UUID> clip = clipOne) {
    TranscriptToken t;
    t.trackID = track;
    t.clipID = clip;
    t.assetID = makeID(1, 0xA0);
    t.wordID = makeID(n, 0xB0);
    t.text = std::move(text);
    t.start = start;
    t.end = end;
    t.confidence = 1;
    return t;
}

} // namespace

TEST(TranscriptDocument, LayoutOfSpeakersParagraphsAndRanges) {
    // Given out of order: the document sorts by start.
    std::vector<TranscriptToken> tokens{
        token(3, "zwei\xC2\xA0Worte", 72000 + 2000 + 72001, 300000),
        token(1, "\xF0\x9F\x98\x80Hallo", 0, 1000),
        token(2, "Cafe\xCC\x81", 1000 + 72000, 1000 + 72000 + 1000),
        token(4, "a\tb", 300000, 310000, trackTwo, makeID(2, 0xC0)),
        token(5, "ok", 310000, 320000, trackTwo, makeID(3, 0xC0)),
    };
    // A pause of up to 72,000 frames keeps the paragraph: word 2 starts exactly that long after
    // word 1, while word 3 comes one frame later than that and opens a new one. Word 5 follows
    // without a pause but lies in another clip, which also breaks the paragraph. Track two has no
    // name and gets the fallback header.
    TranscriptDocument doc(tokens, {{trackOne, "A"}});
    EXPECT_EQ(doc.text(),
              "A:\n\xF0\x9F\x98\x80Hallo Cafe\xCC\x81\n\nzwei\xC2\xA0Worte\n\nSprecher:\na\tb\n\nok");
    ASSERT_EQ(doc.entries().size(), 5u);
    // The emoji counts two code units, the combining accent and the no-break space one each.
    EXPECT_EQ(doc.entries()[0].range, (TextRange{3, 7}));
    EXPECT_EQ(doc.entries()[1].range, (TextRange{11, 5}));
    EXPECT_EQ(doc.entries()[2].range, (TextRange{18, 10}));
    // Word 3 ends at 28; two line breaks and the ten units of "Sprecher:" with its line break lead
    // to 40.
    EXPECT_EQ(doc.entries()[3].range, (TextRange{40, 3}));
    EXPECT_EQ(doc.entries()[4].range, (TextRange{45, 2}));
    EXPECT_EQ(doc.entries()[0].token, tokens[1]);

    // Without any names there are no headers at all, not even the fallback one.
    TranscriptDocument plain(tokens, {});
    // substr counts bytes: 4 for the emoji, 5 for "Hallo", 1 for the space and 4 for "Cafe".
    EXPECT_EQ(plain.text().substr(0, 14), "\xF0\x9F\x98\x80Hallo Cafe");
    EXPECT_EQ(plain.entries()[0].range, (TextRange{0, 7}));
    // Equal input still gives different revisions, so a revision stands for one document and not
    // for its content.
    EXPECT_NE(plain.revision(), TranscriptDocument(tokens, {}).revision());

    TranscriptDocument empty({}, {{trackOne, "A"}});
    EXPECT_EQ(empty.text(), "");
    EXPECT_FALSE(empty.activeIndex(0));
    EXPECT_TRUE(empty.selected({0, 0}).empty());

    TranscriptDocument one({token(1, "ab", 0, 10)}, {{trackOne, "X"}});
    EXPECT_EQ(one.text(), "X:\nab");
    EXPECT_EQ(one.entries()[0].range, (TextRange{3, 2}));
}

// Where words overlap, the one that started last wins, and the longer one is active again after
// it: 15,000 gives "kurz", 50,000 gives "lang". Ends are exclusive, and in the pause between words
// nothing is active.
TEST(TranscriptDocument, ActiveIndexWithOverlappingWords) {
    TranscriptDocument doc(
        {token(1, "lang", 0, 100000), token(2, "kurz", 10000, 20000), token(3, "spät", 200000, 210000)}, {});
    EXPECT_EQ(doc.activeIndex(50000), 0u);
    EXPECT_EQ(doc.activeIndex(15000), 1u);
    EXPECT_EQ(doc.activeIndex(0), 0u);
    EXPECT_FALSE(doc.activeIndex(100000));
    EXPECT_FALSE(doc.activeIndex(-1));
    EXPECT_EQ(doc.activeIndex(209999), 2u);
    EXPECT_FALSE(doc.activeIndex(210000));
}

TEST(TranscriptDocument, SelectionsAndCarets) {
    TranscriptDocument doc({token(1, "eins", 0, 10), token(2, "zwei", 20, 30), token(3, "drei", 40, 50)},
                           {{trackOne, "Anna"}});
    // "Anna:\neins zwei drei": words at 6, 11, 16.
    auto texts = [](const std::vector<TranscriptTextEntry>& entries) {
        std::string out;
        for (const auto& e : entries)
            out += e.token.text + "|";
        return out;
    };
    // A range that runs past the end is cut to the text, but negative values, notFound and a
    // length whose sum with the location would overflow select nothing.
    struct Case {
        TextRange range;
        const char* expected;
    } cases[] = {
        {{6, 4}, "eins|"},
        {{9, 3}, "eins|zwei|"},
        {{10, 1}, ""}, // the space alone
        {{0, 100}, "eins|zwei|drei|"},
        {{8, 0}, "eins|"},  // caret inside
        {{10, 0}, "eins|"}, // caret right after the word
        {{11, 0}, "zwei|"}, // caret at a word's start wins over the end of the previous one
        {{20, 0}, "drei|"}, // caret at the very end
        {{2, 0}, ""},       // inside the speaker header
        {{-1, 2}, ""},
        {{3, -1}, ""},
        {{TextRange::notFound, 0}, ""},
        {{5, std::numeric_limits<std::int64_t>::max()}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(doc.selected(c.range)), c.expected) << c.range.location << "+" << c.range.length;
}

TEST(TranscriptDocument, BoundaryReviewOfPhrases) {
    // Only 70 frames after "eins", yet in a paragraph of its own, because it has no clip. It
    // therefore starts at 17, and the caret at 20 below lies inside it.
    TranscriptToken legacyPhrase = token(3, "alt und neu", 100, 200, trackOne, std::nullopt);
    TranscriptDocument doc({token(1, "zwei Worte", 0, 10), token(2, "eins", 20, 30), legacyPhrase}, {});
    // "zwei Worte eins\n\nalt und neu"
    EXPECT_EQ(doc.boundaryReview({6, 0})->wordID, makeID(1, 0xB0));
    EXPECT_EQ(doc.boundaryReview({2, 6})->wordID, makeID(1, 0xB0));
    EXPECT_FALSE(doc.boundaryReview({0, 10})); // the whole token
    EXPECT_FALSE(doc.boundaryReview({12, 0})); // a one-word token
    EXPECT_FALSE(doc.boundaryReview({20, 0})); // legacy
}

// A correction yields the whole new word, not just the typed part: replacing units 1 to 3 of
// "Hallo" by "ey" gives "Heyo". A range may split an accent from its letter but not the two halves
// of an emoji, which could not be written as valid UTF-8.
TEST(TranscriptDocument, CorrectionsOfOneWord) {
    TranscriptToken legacy = token(4, "alt", 100, 200, trackOne, std::nullopt);
    TranscriptDocument doc({token(1, "Hallo", 0, 10), token(2, "\xF0\x9F\x98\x80x", 20, 30),
                            token(3, "Cafe\xCC\x81", 40, 50), legacy},
                           {});
    // "Hallo 😀x Café\n\nalt": Hallo 0-5, emoji+x 6-9, Café 10-15, alt 17-20.
    struct Case {
        TextRange range;
        const char* replacement;
        std::optional<std::string> expected;
    } cases[] = {
        {{1, 3}, "ey", "Heyo"},
        {{5, 0}, "!", "Hallo!"},           // caret after the word inserts
        {{0, 5}, " \t ", std::nullopt},    // blank result
        {{4, 3}, "x", std::nullopt},       // spans two words
        {{3, 3}, "x", std::nullopt},       // reaches into the separator
        {{7, 0}, "a", std::nullopt},       // caret between the halves of the emoji
        {{6, 1}, "a", std::nullopt},       // half of the emoji
        {{6, 2}, "\xC3\xA4", "\xC3\xA4x"}, // the whole emoji
        {{14, 1}, "", "Cafe"},             // the combining accent alone
        {{17, 3}, "neu", std::nullopt},    // legacy word
    };
    for (const auto& c : cases) {
        auto got = doc.correction(c.range, c.replacement);
        // Fatal, so that neither side is dereferenced when only one of them has a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.range.location << "+" << c.range.length;
        if (got) {
            EXPECT_EQ(got->text, *c.expected);
            EXPECT_TRUE(Base::Unicode::isValidUTF8(got->text));
        }
    }
    // Blanks around a word are kept; only a result of nothing but blanks is refused.
    EXPECT_EQ(doc.correction({0, 5}, " Hi ")->text, " Hi "); // returned untrimmed
    EXPECT_EQ(doc.correction({0, 5}, "Hi")->token.wordID, makeID(1, 0xB0));
}
