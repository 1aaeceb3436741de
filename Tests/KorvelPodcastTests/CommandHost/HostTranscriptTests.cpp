// transcript.search and transcript.get over per-track transcripts: folding, word runs, excerpts within
// their declared length, pages, the refusals in their order, segments and reading on without loops.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"

#include <QString>

using namespace AppTest;
using namespace CommandAPI;
using KorvelPodcast::CommandAPIHost;
using PodcastCore::Session;

namespace {

using Words = std::vector<std::pair<std::string, std::int64_t>>; // text and start; each word lasts 0.2 s

// Each word gets a fresh random id and ends 9600 frames after its start, which is 0.2 s at 48000
// frames per second. The words are passed on in the order given, with no sorting here, so the
// tests list them by rising start.
PodcastCore::TrackTranscript transcript(const Base::UUID& track, const Words& words) {
    std::vector<PodcastCore::TranscriptWord> out;
    for (const auto& [text, start] : words)
        out.push_back({Base::UUID::random(), text, start, start + 9600, 0.9});
    return PodcastCore::TrackTranscript::make(track, "", "test", "de-DE", out, false);
}

// Seconds as frames.
constexpr std::int64_t at(double seconds) {
    // The cast cuts toward zero, so a product just under a whole frame would lose that frame.
    // at(1.5) gives 72000.
    return static_cast<std::int64_t>(seconds * 48000);
}

} // namespace

// Puts chosen words on the host's test tracks and runs the two transcript commands as JSON text.
// The typed outputs are parsed back from the response's JSON, so each call also covers that round
// trip.
class HostTranscripts : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        // With this off, a search is answered with permission_denied, as the end of the refusals
        // test shows, so every other test needs it on.
        host->sharesTranscriptText = true;
    }
    // Starts from a fresh session on every call, so a second call within one test replaces the
    // earlier words instead of adding to them. If the stereo list is left out, that track still
    // gets a transcript, with no words in it.
    void words(const Words& mono, const Words& stereo = {}) {
        Session s = hostSession();
        // Long clips, so that the session reaches past every word.
        s.tracks[0].clips[0].length = at(3600);
        // The camera's transcript is there to be ignored: searches report two transcribed tracks,
        // not three.
        s.transcripts = {transcript(monoTrack, mono), transcript(stereoTrack, stereo),
                         transcript(cameraTrack, {{"Kamera", 0}})};
        store->setSession(s);
    }
    Commands::TranscriptSearch::Output search(const std::string& input) {
        auto a = run("transcript.search", input);
        EXPECT_TRUE(a.response.ok) << a.text;
        return Commands::TranscriptSearch::Output::fromJSON(*a.response.output);
    }
    Commands::TranscriptGet::Output read(const std::string& input) {
        auto a = run("transcript.get", input);
        EXPECT_TRUE(a.response.ok) << a.text;
        return Commands::TranscriptGet::Output::fromJSON(*a.response.output);
    }
};

// Punctuation inside a text becomes a space, at its ends it goes, and a lone dash folds to
// nothing. The ß stays as it is: it is neither an accented letter nor turned into "ss".
TEST(HostSearchable, FoldsCaseAccentsWidthAndPunctuation) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"  Café-Öffnung!  ", "cafe offnung"}, {"ＡＢＣ", "abc"}, {"–", ""},
                 {"Grüße, ÄRGER", "gruße arger"},       {"a.", "a"},       {"Morgen,", "morgen"}};
    for (const auto& c : cases)
        EXPECT_EQ(CommandAPIHost::searchable(c.in), c.out) << c.in;
}

TEST_F(HostTranscripts, SearchFindsFoldedWordRunsWithoutOverlap) {
    words({{"Guten", at(1)},
           {"Morgen,", at(1.5)},
           {"Café,", at(2)},
           {"nachts", at(3)},
           {"guten", at(4)},
           {"–", at(4.5)},
           {"morgen", at(5)},
           {"ja", at(6)},
           {"ja", at(6.5)},
           {"ja", at(7)}},
          {{"Guten", at(1)}});
    struct Case {
        const char* query;
        std::vector<std::int64_t> starts;
        // End of the last word the first hit touches, not of the matched letters. "ten mor" begins
        // inside "Guten" and stops inside "Morgen,", yet the hit runs from 48000 to 81600, the
        // full span of both words.
        std::int64_t firstEnd;
    } cases[] = {
        {"guten morgen", {at(1)}, at(1.5) + 9600}, // not across the dash
        {"ten mor", {at(1)}, at(1.5) + 9600},
        {"CAFÉ", {at(2)}, at(2) + 9600},
        {"ach", {at(3)}, at(3) + 9600},
        {"ja ja", {at(6)}, at(6.5) + 9600}, // and the scan goes on at the third
        {"guten", {at(1), at(1), at(4)}, at(1) + 9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The query goes into the JSON unescaped, so a case must not contain quotation marks or
        // backslashes.
        auto out = search(std::string("{\"query\":\"") + c.query + "\"}");
        std::vector<std::int64_t> starts;
        // Hits are compared in the order returned, which is by time across tracks: "guten" gives 1
        // s on both tracks before 4 s on the first.
        for (const auto& h : out.hits)
            starts.push_back(h.startFrames);
        EXPECT_EQ(starts, c.starts);
        ASSERT_FALSE(out.hits.empty());
        EXPECT_EQ(out.hits[0].endFrames, c.firstEnd);
        EXPECT_EQ(out.transcribedTracks, 2);
    }
    // Equal starts on two tracks come in session order, whatever the order asked for.
    auto both = search("{\"query\":\"guten\",\"trackIDs\":[\"" + stereoTrack.text() + "\",\"" +
                       monoTrack.text() + "\"]}");
    // Stops the test here if hits are missing, since the next lines index the first two.
    ASSERT_GE(both.hits.size(), 2u);
    EXPECT_EQ(both.hits[0].trackName, "Moderator");
    EXPECT_EQ(both.hits[1].trackName, "Musik");
    // The excerpt keeps the original spelling, commas and dash; only the matching works on folded
    // text. It carries no marks because nothing was left out.
    EXPECT_EQ(both.hits[0].excerpt, "Guten Morgen, Café, nachts guten – morgen ja ja ja");
    // A word that overlaps the range's start counts; the excerpt still reaches outside.
    auto ranged = search("{\"query\":\"ja\",\"startFrames\":" + std::to_string(at(6.6)) +
                         ",\"endFrames\":" + std::to_string(at(8)) + "}");
    ASSERT_EQ(ranged.hits.size(), 2u);
    // The range starts at frame 316800. The word at 6.5 s covers 312000 to 321600 and so overlaps
    // it, while the one at 6 s ended at 297600 and is out.
    EXPECT_EQ(ranged.hits[0].startFrames, at(6.5));
    // The leading mark stands for the words up to "nachts", which are left out although the
    // excerpt is far below 200 characters.
    EXPECT_EQ(ranged.hits[0].excerpt, "… guten – morgen ja ja ja");
}

TEST_F(HostTranscripts, ExcerptsStayWithinTheirLengthAndPagesMove) {
    Words many;
    // Each word has 34 characters, so five joined by spaces take 174 and six would take 209, over
    // the limit of 200. That forces the excerpts to be cut.
    for (int i = 0; i < 25; ++i)
        many.push_back({"wort" + std::string(30, 'x'), at(1 + i)});
    words(many);
    auto first = search(R"({"query":"wort"})");
    // The total counts all matches, not those on the page; without a limit in the request a page
    // holds 20.
    EXPECT_EQ(first.total, 25);
    EXPECT_EQ(first.hits.size(), 20u);
    EXPECT_TRUE(first.hasMore);
    for (const auto& h : first.hits) {
        // The length is counted in Unicode code points. In UTF-8 bytes each "…" would count as
        // three.
        const auto scalars = QString::fromStdString(h.excerpt).toUcs4().size();
        EXPECT_LE(scalars, 200) << h.excerpt;
    }
    // A hit in the middle: marks on both sides, cut once.
    const std::string& middle = first.hits[10].excerpt;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(middle.rfind("… ", 0), 0u);
    // Four bytes: the space and the three bytes of "…" in UTF-8.
    EXPECT_EQ(middle.substr(middle.size() - 4), " …");
    EXPECT_EQ(middle.find("… …"), std::string::npos);
    auto second = search(R"({"query":"wort","offset":20})");
    EXPECT_EQ(second.hits.size(), 5u);
    EXPECT_FALSE(second.hasMore);
    // An offset equal to the total is not refused; it gives an empty page that still reports the
    // total.
    auto beyond = search(R"({"query":"wort","offset":25})");
    EXPECT_TRUE(beyond.hits.empty());
    EXPECT_EQ(beyond.total, 25);
}

TEST_F(HostTranscripts, RefusalsNameTheFieldInTheirOrder) {
    words({{"Hallo", at(1)}});
    struct Case {
        const char* action;
        std::string input;
        // The field to correct, which may be one the input lacks: a lone startFrames is reported
        // under endFrames, and the other way round.
        std::string path;
        // Only a part of the message has to match. The second case has two faults, a query that
        // folds to the single letter "e" and a lone startFrames, and the query is the one
        // reported.
        std::string text;
    } cases[] = {
        {"transcript.search", R"({"query":"é!"})", "query", "Mindestens zwei Buchstaben oder Ziffern."},
        {"transcript.search", R"({"query":"é!","startFrames":5})", "query", "Mindestens zwei"},
        {"transcript.search", R"({"query":"hallo","startFrames":5})", "endFrames",
         "startFrames und endFrames nur zusammen angeben."},
        {"transcript.search", R"({"query":"hallo","endFrames":5})", "startFrames", "nur zusammen"},
        {"transcript.search",
         "{\"query\":\"hallo\",\"trackIDs\":[\"" + monoTrack.text() + "\",\"" + monoTrack.text() + "\"]}",
         "trackIDs", "Jede Spur nur einmal angeben."},
        {"transcript.get",
         "{\"startFrames\":0,\"endFrames\":10,\"trackIDs\":[\"" + cameraTrack.text() + "\"]}", "trackIDs",
         "Die Audiospur " + cameraTrack.text() + " gibt es nicht."},
        {"transcript.get", R"({"startFrames":10,"endFrames":10})", "endFrames",
         "endFrames muss nach startFrames liegen."},
        {"transcript.get", R"({"startFrames":0,"endFrames":5760001})", "endFrames",
         "Höchstens 2 Minuten je Aufruf; mit nextStartFrames weiterlesen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto a = run(c.action, c.input);
        // Must stop the case on success, because the lines below read the response's error.
        ASSERT_FALSE(a.response.ok);
        EXPECT_EQ(a.code(), "invalid_parameter");
        EXPECT_EQ(a.response.error->issues->front().path, c.path);
        EXPECT_NE(a.message().find(c.text), std::string::npos) << a.message();
    }
    // Two minutes are 120 × 48000 = 5760000 frames. Exactly that many are accepted; the case above
    // with one more is refused.
    EXPECT_TRUE(run("transcript.get", R"({"startFrames":0,"endFrames":5760000})").response.ok);
    // Without the user's release no text leaves the app.
    host->sharesTranscriptText = false;
    auto denied = run("transcript.search", R"({"query":"hallo"})");
    EXPECT_EQ(denied.code(), "permission_denied");
    EXPECT_NE(denied.text.find("transcript_text_off"), std::string::npos);
}

TEST_F(HostTranscripts, ReadingGroupsSegmentsAndReadsOn) {
    // "eins" ends at frame 57600 and "zwei" starts at 105600, so the gap is 48000 frames. "stereo"
    // at 72000 falls into it.
    words({{"eins", at(1)}, {"zwei", at(1.2) + 48000 - 9600 + 9600}, {"drei", at(10)}, {"vier", at(20)}},
          {{"stereo", at(1.5)}});
    // "zwei" starts exactly one second after "eins" ends: the same segment; "stereo" on the other track
    // closes it even in the middle.
    auto out = read("{\"startFrames\":0,\"endFrames\":" + std::to_string(at(20)) + "}");
    ASSERT_EQ(out.segments.size(), 4u);
    EXPECT_EQ(out.segments[0].text, "eins");
    EXPECT_EQ(out.segments[1].text, "stereo");
    EXPECT_EQ(out.segments[2].text, "zwei");
    // The whole range was answered, so this is false even though nextStartFrames below is set.
    EXPECT_FALSE(out.truncated);
    EXPECT_EQ(out.nextStartFrames, std::optional(at(20))); // the word at the end is not in the answer

    // From here on this local hides the fixture's run() in the test body; read() still reaches the
    // member. The words follow each other without a gap, so only their number can split the
    // segment.
    Words run;
    for (int i = 0; i < 30; ++i)
        run.push_back({"w" + std::to_string(i), at(1) + i * 9600});
    words(run);
    auto runs = read(R"({"startFrames":0,"endFrames":5760000})");
    ASSERT_EQ(runs.segments.size(), 2u); // the 26th word starts a new segment
    // The first segment therefore holds w0 to w24, 25 words.
    EXPECT_EQ(runs.segments[1].text.rfind("w25", 0), 0u);

    // Words too long for one answer: each call returns at least one and moves on.
    Words huge;
    // Six words of 5000 letters, at 1, 3, 5, 7, 9 and 11 s, each told apart by its letter.
    for (int i = 0; i < 6; ++i)
        huge.push_back({std::string(5000, 'a' + i), at(1 + 2 * i)});
    words(huge);
    std::int64_t from = 0;
    std::vector<std::string> seen;
    // Bounds the loop, so that a reading that never finishes fails in the comparison below instead
    // of hanging.
    for (int calls = 0; calls < 10; ++calls) {
        // A span of 100 s is 4800000 frames, within the two minutes allowed for one call.
        auto page = read("{\"startFrames\":" + std::to_string(from) +
                         ",\"endFrames\":" + std::to_string(from + at(100)) + "}");
        for (const auto& s : page.segments)
            seen.push_back(s.text.substr(0, 1));
        if (!page.truncated)
            break;
        ASSERT_TRUE(page.nextStartFrames);
        // Has to be strictly greater: an equal value would ask for the same page again.
        ASSERT_GT(*page.nextStartFrames, from);
        from = *page.nextStartFrames;
    }
    // Each word appears once and in order, so moving on neither skips a word at a page's edge nor
    // repeats one.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}
