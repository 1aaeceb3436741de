#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCoreTests/Transcript/TranscriptEditingFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>

using namespace PodcastCore;
using namespace TranscriptEditingFixtures;

namespace {

std::string failure(const std::function<Session()>& edit) {
    try {
        edit();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "(no error)";
}

// Selects the words of the editor text that the given UTF-8 pieces of the text cover, as the view does.
std::vector<TranscriptToken> selectInDocument(const TranscriptDocument& doc, const std::string& from,
                                              const std::string& to) {
    auto first = doc.text().find(from);
    auto last = doc.text().find(to, first);
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(last, std::string::npos);
    auto lo = static_cast<std::int64_t>(Base::Unicode::utf16OffsetOfUTF8(doc.text(), first));
    auto hi = static_cast<std::int64_t>(Base::Unicode::utf16OffsetOfUTF8(doc.text(), last + to.size()));
    std::vector<TranscriptToken> out;
    for (const auto& e : doc.selected({lo, hi - lo}))
        out.push_back(e.token);
    return out;
}

bool hasWord(const std::vector<TranscriptToken>& tokens, const Base::UUID& clip, const Base::UUID& word) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](const TranscriptToken& t) { return t.clipID == clip && t.wordID == word; });
}

} // namespace

TEST(TranscriptEdits, DeletingWordsThroughTheEditorLeavesExactGaps) {
    Studio s = makeStudio();
    const Session before = s.session;
    TranscriptDocument doc(TranscriptEdits::tokens(s.session, s.trackA), {{s.trackA, "Anna"}});

    // Words 1 and 2 of the plain clip (emoji, combining accent) and word 4 (tab) of the repeated clip.
    auto selection = selectInDocument(doc, "\xF0\x9F\x98\x80Hallo", "Cafe\xCC\x81");
    ASSERT_EQ(selection.size(), 2u);
    auto repeated = tokensOfClip(s.session, s.trackA, s.repeatClip);
    selection.push_back(repeated[4]);
    ASSERT_EQ(repeated[4].text, "a\tb");
    // Word 14 of the moved clip, whose neighbours stay.
    auto moved = tokensOfClip(s.session, s.trackA, s.movedClip);
    selection.push_back(moved[2]);

    Session after = TranscriptEdits::deleting(selection, s.session);
    EXPECT_EQ(s.session, before); // the input is never changed
    ASSERT_NO_THROW(after.validate());

    auto words = TranscriptEdits::tokens(after, s.trackA);
    EXPECT_EQ(words.size(), 21u - 4u);
    // Gone where they were cut, still there where the source is heard again.
    EXPECT_FALSE(std::any_of(words.begin(), words.end(), [&](const TranscriptToken& t) {
        return t.wordID == makeID(1, 0xB0) && t.start < 10 * second;
    }));
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const TranscriptToken& t) {
        return t.wordID == makeID(1, 0xB0) && t.start > 30 * second;
    }));
    EXPECT_FALSE(std::any_of(words.begin(), words.end(), [&](const TranscriptToken& t) {
        return t.wordID == makeID(4, 0xB0) && t.start > 30 * second;
    }));

    const auto& clips = std::as_const(after.tracks)[0].clips;
    // Plain clip: cut from the start of word 1 to the end of word 2, the pause between them included.
    ASSERT_EQ(clips.size(), 6u);
    EXPECT_EQ(clips[0].id, s.plainClip);
    EXPECT_EQ(clips[0].end(), second + 4800);
    EXPECT_NE(clips[1].id, s.plainClip);
    EXPECT_EQ(clips[1].start, 2 * second + 36000);
    EXPECT_EQ(clips[1].start - clips[0].end(), second + 31200);
    EXPECT_EQ(clips[1].offset, clips[1].start);
    EXPECT_EQ(clips[1].end(), 10 * second); // nothing after the cut moves
    // Moved clip split around word 14 with a gap exactly as long as the word.
    EXPECT_EQ(clips[2].id, s.movedClip);
    EXPECT_EQ(clips[3].start - clips[2].end(), 36000 - 4800);
    EXPECT_EQ(clips[3].end(), 25 * second);
    // Repeat clip: word 4 ends at 4.75 s of the source, the clip runs to 5 s.
    EXPECT_EQ(clips[4].id, s.repeatClip);
    EXPECT_EQ(clips[5].end(), 31 * second + 12000 + 5 * second);
    EXPECT_EQ(clips[5].start - clips[4].end(), 36000 - 4800);
    // The new edges get short fades.
    EXPECT_EQ(clips[0].fadeOut, 240);
    EXPECT_EQ(clips[1].fadeIn, 240);

    // The other track and the transcripts are untouched.
    EXPECT_EQ(std::as_const(after.tracks)[1], std::as_const(before.tracks)[1]);
    EXPECT_EQ(after.sourceTranscripts.items(), before.sourceTranscripts.items());
    EXPECT_TRUE(TranscriptEdits::documentChanged(before, after));
}

TEST(TranscriptEdits, DeletingPartialWordsAndWholeClips) {
    Studio s = makeStudio();
    auto moved = tokensOfClip(s.session, s.trackA, s.movedClip);
    ASSERT_TRUE(moved[0].partial);
    // The partial first word is cut only inside the clip: the clip loses its head and keeps its id.
    Session after = TranscriptEdits::deleting({moved[0]}, s.session);
    const Clip* clip = findClip(after, s.trackA, s.movedClip);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->start, moved[0].end);
    EXPECT_EQ(clip->offset, 12 * second + 36000);

    // A run spanning the whole clip removes it; two clips on two tracks in one call.
    auto other = tokensOfClip(s.session, s.trackB, s.otherClip);
    Session s2 = s.session;
    s2.tracks[1].clips = {
        Clip::make(s.otherClip, s.assetB, "Gast", 0, second + 4800, 3 * second - 4800 - 12000, 0, 0, 0)};
    auto whole = tokensOfClip(s2, s.trackB, s.otherClip);
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole.front().start, 0);
    whole.push_back(tokensOfClip(s2, s.trackA, s.plainClip)[9]);
    Session cut = TranscriptEdits::deleting(whole, s2);
    EXPECT_TRUE(std::as_const(cut.tracks)[1].clips.empty());
    EXPECT_TRUE(tokensOfClip(cut, s.trackB, s.otherClip).empty());
    EXPECT_FALSE(hasWord(TranscriptEdits::tokens(cut, s.trackA), s.plainClip, makeID(9, 0xB0)));
    EXPECT_TRUE(hasWord(TranscriptEdits::tokens(cut, s.trackA), s.plainClip, makeID(8, 0xB0)));
}

// Thousands of scattered cuts in one long clip: the pieces are exactly the stretches between the runs of
// selected words, every kept word stays where it was heard, and the clip after it does not move.
TEST(TranscriptEdits, DeletingThousandsOfScatteredWordsInOneClip) {
    Session session = Session::podcast();
    Track& track = session.tracks[0];
    const Base::UUID asset = makeID(9, 0xA0);
    constexpr std::int64_t count = 3000, step = 4800; // a word every 0.1 s, 0.07 s long
    session.assets = std::vector<AudioAsset>{
        AudioAsset::make(asset, asset.text() + ".f32", "Lang", count * step, track.channels, {})};
    std::vector<TranscriptWord> words;
    for (std::int64_t i = 0; i < count; ++i)
        words.push_back(TranscriptWord{TestSupport::numberedID(static_cast<std::uint32_t>(i), 0xB7),
                                       "w" + std::to_string(i), i * step + 480, i * step + 3840, 0.9});
    session.sourceTranscripts = std::vector<AssetTranscript>{
        AssetTranscript::make(asset, "Testengine", "de-DE", words, false, {}, std::nullopt)};
    const std::int64_t at = 7 * second; // the long clip starts later on the timeline than in its source
    const Clip later =
        Clip::make(makeID(8, 0xC0), asset, "Danach", at + count * step + second, 0, second, 0, 0, 0);
    track.clips = {Clip::make(makeID(7, 0xC0), asset, "Lang", at, 0, count * step, 0, 0, 0), later};

    const auto before = TranscriptEdits::tokens(session, track.id);
    std::mt19937 random(5);
    std::bernoulli_distribution chosen(0.4);
    std::vector<TranscriptToken> selection;
    std::vector<bool> cut(static_cast<std::size_t>(count), false);
    for (std::int64_t i = 0; i < count; ++i)
        if (before[static_cast<std::size_t>(i)].clipID == makeID(7, 0xC0) && chosen(random)) {
            cut[static_cast<std::size_t>(i)] = true;
            selection.push_back(before[static_cast<std::size_t>(i)]);
        }
    ASSERT_GT(selection.size(), 1000u);

    // A run of selected words is cut from its first word's start to its last word's end.
    std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
    std::int64_t from = at;
    for (std::int64_t i = 0; i < count;) {
        if (!cut[static_cast<std::size_t>(i)]) {
            ++i;
            continue;
        }
        const std::int64_t runStart = at + i * step + 480;
        while (i < count && cut[static_cast<std::size_t>(i)])
            ++i;
        if (runStart > from)
            pieces.emplace_back(from, runStart);
        from = at + (i - 1) * step + 3840;
    }
    if (from < at + count * step)
        pieces.emplace_back(from, at + count * step);

    const Session after = TranscriptEdits::deleting(selection, session);
    ASSERT_NO_THROW(after.validate());
    const auto& clips = std::as_const(after.tracks)[0].clips;
    ASSERT_EQ(clips.size(), pieces.size() + 1);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        EXPECT_EQ(std::make_pair(clips[k].start, clips[k].end()), pieces[k]) << k;
        EXPECT_EQ(clips[k].offset, clips[k].start - at) << k;
    }
    EXPECT_EQ(clips.back(), later);

    std::vector<std::tuple<Base::UUID, std::int64_t, std::int64_t>> kept, expected;
    for (const auto& t : TranscriptEdits::tokens(after, track.id))
        kept.emplace_back(t.wordID, t.start, t.end);
    for (std::size_t i = 0; i < before.size(); ++i)
        if (i >= cut.size() || !cut[i])
            expected.emplace_back(before[i].wordID, before[i].start, before[i].end);
    EXPECT_EQ(kept, expected);

    // Any order of the same words, one of them twice, cuts the same pieces.
    auto shuffled = selection;
    shuffled.push_back(selection[selection.size() / 2]);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::reverse(shuffled.begin(), shuffled.begin() + static_cast<std::ptrdiff_t>(shuffled.size() / 3));
    const Session again = TranscriptEdits::deleting(shuffled, session);
    const auto& clipsAgain = std::as_const(again.tracks)[0].clips;
    ASSERT_EQ(clipsAgain.size(), clips.size());
    for (std::size_t k = 0; k < clips.size(); ++k)
        EXPECT_EQ(std::make_tuple(clipsAgain[k].start, clipsAgain[k].offset, clipsAgain[k].length),
                  std::make_tuple(clips[k].start, clips[k].offset, clips[k].length))
            << k;
}

TEST(TranscriptEdits, DeletingRefusesStaleAndForeignSelections) {
    Studio s = makeStudio();
    const Session before = s.session;
    auto plain = tokensOfClip(s.session, s.trackA, s.plainClip);
    const std::string rescan = "Für Textschnitt zuerst die vollständige Datei neu transkribieren.";
    const std::string changed = "Der Clip wurde inzwischen geändert.";
    const std::string moved = "Die Wortposition hat sich geändert. Auswahl erneut setzen.";

    EXPECT_EQ(failure([&] { return TranscriptEdits::deleting({}, s.session); }), rescan);
    TranscriptToken legacy = plain[3];
    legacy.clipID.reset();
    EXPECT_EQ(failure([&] { return TranscriptEdits::deleting({plain[2], legacy}, s.session); }), rescan);
    legacy = plain[3];
    legacy.assetID.reset();
    EXPECT_EQ(failure([&] { return TranscriptEdits::deleting({legacy}, s.session); }), rescan);

    // The clip moved by one frame after the selection was made.
    Session nudged = s.session;
    nudged.tracks[0].clips[0].start += 1;
    EXPECT_EQ(failure([&] { return TranscriptEdits::deleting({plain[2]}, nudged); }), moved);
    // The clip was deleted, or its track.
    Session deleted = s.session;
    deleted.tracks[0].clips.erase(deleted.tracks[0].clips.begin());
    EXPECT_EQ(failure([&] { return TranscriptEdits::deleting({plain[2]}, deleted); }), changed);
    TranscriptToken foreign = plain[2];
    foreign.trackID = makeID(99, 0x71);
    EXPECT_EQ(failure([&] { return TranscriptEdits::deleting({foreign}, s.session); }), changed);

    // Forged ranges, texts or flags are refused because they no longer match the computed words.
    struct Forge {
        std::function<void(TranscriptToken&)> change;
    } forges[] = {
        {[](TranscriptToken& t) { t.start = -5; }},
        {[](TranscriptToken& t) { t.end = std::numeric_limits<std::int64_t>::max(); }},
        {[](TranscriptToken& t) { t.text += "x"; }},
        {[](TranscriptToken& t) { t.partial = true; }},
        {[](TranscriptToken& t) { t.confidence = 0.01; }},
        {[](TranscriptToken& t) { t.wordID = makeID(200, 0xB0); }},
    };
    for (const auto& f : forges) {
        TranscriptToken t = plain[2];
        f.change(t);
        EXPECT_EQ(failure([&] { return TranscriptEdits::deleting({plain[1], t}, s.session); }), moved);
    }
    EXPECT_EQ(s.session, before);

    // A session rule broken by the edited result is reported with its message.
    Session broken = s.session;
    broken.chapters = {Chapter::make(makeID(1, 0x33), "Kapitel", -1)};
    std::string expected = failure([&] {
        broken.validate();
        return broken;
    });
    ASSERT_NE(expected, "(no error)");
    EXPECT_EQ(failure([&] {
                  return TranscriptEdits::deleting({tokensOfClip(broken, s.trackA, s.plainClip)[2]}, broken);
              }),
              expected);
}

TEST(TranscriptEdits, CorrectingWritesTheSourceTranscript) {
    Studio s = makeStudio();
    auto repeat = tokensOfClip(s.session, s.trackA, s.repeatClip);
    Session after =
        TranscriptEdits::correcting(repeat[3], " \t\nzwei\xC2\xA0W\xC3\xB6rter\xC2\xA0\n", s.session);
    // Both places that play the word show the correction; times and ids stay.
    auto plain = tokensOfClip(after, s.trackA, s.plainClip);
    EXPECT_EQ(plain[3].text, "zwei\xC2\xA0W\xC3\xB6rter");
    EXPECT_EQ(tokensOfClip(after, s.trackA, s.repeatClip)[3].text, plain[3].text);
    EXPECT_EQ(plain[3].start, repeat[3].start - (31 * second + 12000));
    EXPECT_TRUE(TranscriptEdits::documentChanged(s.session, after));

    // A track's own transcript is corrected, the whole-asset one is left alone.
    Studio t = makeStudio();
    auto own = t.session.sourceTranscripts[0];
    own.sourceTrackID = t.trackA;
    t.session.sourceTranscripts.push_back(own);
    auto word = tokensOfClip(t.session, t.trackA, t.plainClip)[5];
    Session corrected = TranscriptEdits::correcting(word, "Strasse", t.session);
    EXPECT_EQ(corrected.sourceTranscripts[2].words[5].text, "Strasse");
    EXPECT_EQ(corrected.sourceTranscripts[0].words[5].text, "Stra\xC3\x9F"
                                                            "e");

    const std::string refused = "Dieses Wort kann noch nicht korrigiert werden.";
    const Session before = s.session;
    std::string exact(998, 'a');
    exact += "\xC3\xA4"; // 1,000 bytes
    EXPECT_EQ(TranscriptEdits::correcting(repeat[0], exact, s.session).sourceTranscripts[0].words[0].text,
              exact);
    struct Case {
        std::string text;
        TranscriptToken token;
    } cases[] = {
        {exact + "a", repeat[0]},
        {" \t\xC2\xA0\n", repeat[0]},
        {"", repeat[0]},
        {"ok\xC3", repeat[0]}, // not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { return TranscriptEdits::correcting(c.token, c.text, s.session); }), refused);
    TranscriptToken noAsset = repeat[0];
    noAsset.assetID.reset();
    EXPECT_EQ(failure([&] { return TranscriptEdits::correcting(noAsset, "x", s.session); }), refused);
    TranscriptToken unknown = repeat[0];
    unknown.wordID = makeID(222, 0xB0);
    EXPECT_EQ(failure([&] { return TranscriptEdits::correcting(unknown, "x", s.session); }), refused);
    EXPECT_EQ(s.session, before);
}

TEST(TranscriptEdits, DocumentChangedCountsOnlyWhatTheViewShows) {
    Studio s = makeStudio();
    const Session base = s.session;
    struct Case {
        const char* what;
        std::function<void(Session&)> change;
        bool changed;
    } cases[] = {
        {"nothing", [](Session&) {}, false},
        {"clip gain", [](Session& x) { x.tracks[0].clips[0].gainDB = -3; }, false},
        {"clip colour", [](Session& x) { x.tracks[0].clips[0].color = 4; }, false},
        {"fade", [](Session& x) { x.tracks[0].clips[0].fadeIn = 100; }, false},
        {"review markers", [](Session& x) { x.reviewMarkers.push_back(ReviewMarker{}); }, false},
        {"track name", [](Session& x) { x.tracks[1].name = "Neu"; }, true},
        {"clip moved", [](Session& x) { x.tracks[0].clips[2].start += 1; }, true},
        {"clip trimmed", [](Session& x) { x.tracks[0].clips[2].length -= 1; }, true},
        {"track added", [](Session& x) { x.tracks.push_back(Track{}); }, true},
        {"word text", [](Session& x) { x.sourceTranscripts[0].words[0].text = "y"; }, true},
        {"autopilot added", [](Session& x) { x.autopilot = AutopilotRun{}; }, true},
    };
    for (const auto& c : cases) {
        Session changed = base;
        c.change(changed);
        EXPECT_EQ(TranscriptEdits::documentChanged(base, changed), c.changed) << c.what;
    }
    Session withRun = base;
    withRun.autopilot = AutopilotRun{};
    Session otherEdits = withRun;
    otherEdits.autopilot->syncEdits = {SyncEdit{}};
    EXPECT_TRUE(TranscriptEdits::documentChanged(withRun, otherEdits));
    Session otherReport = withRun;
    otherReport.autopilot->completed = {AutopilotStageKind::sync};
    EXPECT_FALSE(TranscriptEdits::documentChanged(withRun, otherReport));
}
