/*
 * Compares the plain-text transcript with exact expected bytes, so spacing, headings and line ends
 * all count. A small studio is filled with chosen words and clips, exported for one track or for
 * all of them, and the returned string is checked whole or by fragment. Times are in frames, 48 to
 * the millisecond, which explains the odd word positions. The last test sends the text through a
 * file and lets Python decode it.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptTextExport.hpp"
#include "PodcastCoreTests/Support/TempFolder.hpp"
#include "PodcastCoreTests/Transcript/TranscriptEditingFixtures.hpp"
#include "Support/Python.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace PodcastCore;
using namespace TranscriptEditingFixtures;

namespace {

// One clip on track A over a transcript with the given words (asset frames = session frames).
Studio exportStudio(std::vector<TranscriptWord> words) {
    Studio s = makeStudio();
    s.session.tracks[0].name = "Anna";
    s.session.tracks[0].clips = {Clip::make(s.plainClip, s.assetA, "Eins", 0, 0, 60 * second, 0, 0, 0)};
    // With the second track empty, an export of all tracks also shows nothing but Anna's words.
    s.session.tracks[1].clips.clear();
    s.session.sourceTranscripts[0].words = std::move(words);
    return s;
}

TranscriptWord w(std::uint8_t n, std::string text, std::int64_t start, std::int64_t end) {
    return TranscriptWord{makeID(n, 0xB0), std::move(text), start, end, 1};
}

} // namespace

TEST(TranscriptTextExport, BlocksTimestampsAndParagraphRules) {
    // 48047 / 48 is 1000.98 ms, and the heading shows 1.000: times are cut, not rounded. The
    // second word starts 72,000 frames after the first ends and stays in its block; the third
    // starts 72,001 after and opens one at 202001 / 48 = 4208 ms. The empty word still gets its
    // separator, hence two spaces before the last word.
    Studio s = exportStudio({w(1, "\xF0\x9F\x98\x80Hallo", 48047, 50000),
                             w(2, "Cafe\xCC\x81", 50000 + 72000, 130000),
                             w(3, "zwei\xC2\xA0Worte", 130000 + 72001, 210000), w(4, "", 210000, 220000),
                             w(5, "a\tb", 220000, 230000)});
    std::string text = TranscriptTextExport::document(s.session, s.trackA);
    // The literal is split after \x9C because the following "be" would be read as more digits of
    // the hex escape.
    EXPECT_EQ(text, "Folge 7: \xC3\x9C"
                    "ber T\xC3\xB6ne\n\nTranskript \xC2\xB7 Anna\n\n"
                    "[00:00:01.000] Anna\n\xF0\x9F\x98\x80Hallo Cafe\xCC\x81\n\n"
                    "[00:00:04.208] Anna\nzwei\xC2\xA0Worte  a\tb\n");

    // All tracks: "Alle Sprecher"; the second track's words interleave by time with their own header.
    Studio both = makeStudio();
    // An empty title keeps its line, so the expected text begins with two line feeds.
    both.session.title = "";
    both.session.tracks[0].clips = {Clip::make(both.plainClip, both.assetA, "x", 0, 0, second, 0, 0, 0)};
    both.session.tracks[1].name = "Gast";
    both.session.tracks[1].clips = {Clip::make(both.otherClip, both.assetB, "y", 0, 0, second, 0, 0, 0)};
    std::string all = TranscriptTextExport::document(both.session, std::nullopt);
    std::string trackAName = std::as_const(both.session.tracks)[0].name;
    EXPECT_EQ(all, "\n\nTranskript \xC2\xB7 Alle Sprecher\n\n[00:00:00.100] " + trackAName +
                       "\nGr\xC3\xBC\xC3\x9F\n\n"
                       "[00:00:00.100] Gast\nGast0\n");
}

TEST(TranscriptTextExport, TimestampsAndTheHundredWordCap) {
    struct Case {
        std::int64_t start;
        const char* heading;
    } cases[] = {
        {47, "[00:00:00.000]"},
        {48047, "[00:00:01.000]"},
        {(3600 + 61) * second + 48 * 999, "[01:01:01.999]"},
        {100LL * 3600 * second, "[100:00:00.000]"},
    };
    for (const auto& c : cases) {
        // The word sits at the start of the source, so the heading's time comes from the clip's
        // place in the session alone.
        Studio s = exportStudio({w(1, "x", 0, 1)});
        s.session.tracks[0].clips = {Clip::make(s.plainClip, s.assetA, "x", c.start, 0, 10, 0, 0, 0)};
        std::string text = TranscriptTextExport::document(s.session, s.trackA);
        EXPECT_NE(text.find(std::string(c.heading) + " Anna\nx\n"), std::string::npos) << text;
    }

    std::vector<TranscriptWord> words;
    // The gaps are 500 frames, far below the paragraph limit, so only the word cap can split this
    // text.
    for (int i = 0; i < 101; ++i)
        words.push_back(w(static_cast<std::uint8_t>(i), "w", i * 1000, i * 1000 + 500));
    std::string text = TranscriptTextExport::document(exportStudio(words).session, std::nullopt);
    EXPECT_NE(text.find("[00:00:02.083] Anna\nw\n"), std::string::npos); // the 101st word at frame 100,000
}

TEST(TranscriptTextExport, NothingToExport) {
    Studio s = exportStudio({});
    // A known track without words, an unknown track and the choice of all tracks must give the
    // same refusal.
    for (auto track : {std::optional<Base::UUID>(s.trackA), std::optional<Base::UUID>(makeID(9, 0x99)),
                       std::optional<Base::UUID>()}) {
        try {
            TranscriptTextExport::document(s.session, track);
            ADD_FAILURE() << "exported";
        } catch (const PodcastError& e) {
            EXPECT_EQ(e.message(), "Für diese Auswahl ist kein Transkript vorhanden.");
        }
    }
}

TEST(TranscriptTextExport, FileReadBackByPython) {
    Studio s = makeStudio();
    s.session.tracks[0].name = "Anna \xC3\x96zt\xC3\xBCrk";
    std::string text = TranscriptTextExport::document(s.session, s.trackA);
    TestSupport::TempFolder folder("words-export");
    std::string path = folder / "Transkript.txt";
    TestSupport::writeFile(path, text);

    // Strict UTF-8 without a byte order mark, line feeds only, one final line feed, blocks as written.
    std::string script =
        "import json,sys\n"
        "data=open(\"" +
        path +
        "\",\"rb\").read()\n"
        "t=data.decode(\"utf-8\",\"strict\")\n"
        "blocks=t[:-1].split(\"\\n\\n\")\n"
        "print(json.dumps({\"bom\":data.startswith(b\"\\xef\\xbb\\xbf\"),\"cr\":\"\\r\" in t,"
        "\"end\":t.endswith(\"\\n\") and not t.endswith(\"\\n\\n\"),\"n\":len(blocks),"
        "\"title\":blocks[0],\"sel\":blocks[1],\"head\":blocks[2].split(\"\\n\")[0],"
        "\"words\":blocks[2].split(\"\\n\")[1].split(\" \")[:4]}, ensure_ascii=True))\n";
    // The file is opened in binary mode, so no newline translation can hide a carriage return. The
    // path goes into a quoted Python literal and must hold no quote or backslash.
    std::string out = TestSupport::runPython(script).output;
    // Five blocks are the title, the selection line and three paragraphs.
    EXPECT_EQ(out, "{\"bom\": false, \"cr\": false, \"end\": true, \"n\": 5, \"title\": \"Folge 7: "
                   "\\u00dcber T\\u00f6ne\", "
                   "\"sel\": \"Transkript \\u00b7 Anna \\u00d6zt\\u00fcrk\", \"head\": \"[00:00:00.100] Anna "
                   "\\u00d6zt\\u00fcrk\", "
                   "\"words\": [\"Gr\\u00fc\\u00df\", \"\\ud83d\\ude00Hallo\", \"Cafe\\u0301\", "
                   "\"zwei\\u00a0Worte\"]}\n");
}
