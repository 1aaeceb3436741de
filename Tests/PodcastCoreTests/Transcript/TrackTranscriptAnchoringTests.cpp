// Per-track transcripts (the autopilot's, older sessions') placed in the sources their clips play, so that
// their words can be cut like the panel's.

#include "PodcastCoreTests/Transcript/TranscriptEditingFixtures.hpp"

#include <gtest/gtest.h>

#include <tuple>

using namespace PodcastCore;
using namespace TranscriptEditingFixtures;

namespace {

// A word as expected in a source: start and end count frames of the asset, not of the session.
struct Placed {
    std::string text;
    Base::UUID asset;
    std::int64_t start, end;
    bool operator==(const Placed&) const = default;
};

// Lets gtest print readable words in a failure. It has to stay in the namespace of Placed, where
// gtest's lookup finds it.
std::ostream& operator<<(std::ostream& out, const Placed& p) {
    return out << p.text << "@" << p.asset.text().substr(0, 8) << "[" << p.start << "," << p.end << ")";
}

// A session whose first track has only an older transcript in session time, and two assets for its
// clips to play. The ids are fixed, so clips made by one instance fit into another.
struct Older {
    Session session = Session::podcast();
    Base::UUID track, assetA = makeID(1, 0xA0), assetB = makeID(2, 0xA0);

    // "eins" at session 1–1.5 s, "zwei" at 3–3.5 s, in one track's older transcript.
    explicit Older(std::vector<Clip> clips) {
        session.assets = std::vector<AudioAsset>{monoAsset(assetA, 1), monoAsset(assetB, 1)};
        Track& t = session.tracks[0];
        track = t.id;
        t.clips = std::move(clips);
        session.transcripts = std::vector<TrackTranscript>{TrackTranscript::make(
            track, "Host", "Autopilot", "de-DE",
            {TranscriptWord{makeID(1, 0xB0), "eins", second, second * 3 / 2, 0.9},
             TranscriptWord{makeID(2, 0xB0), "zwei", 3 * second, second * 7 / 2, 0.8}},
            false)};
    }
    // Times are in seconds: start in the session, offset into the source. A word at session time t
    // is heard at source time t - start + offset.
    Clip clip(std::uint8_t n, const Base::UUID& asset, double start, double offset, double length) const {
        const auto f = [](double s) { return static_cast<std::int64_t>(s * second); };
        return Clip::make(makeID(n, 0xC0), asset, "Clip", f(start), f(offset), f(length), 0, 0, 0);
    }
};

// Keeps the order of the transcripts and of their words, so a comparison checks the order too.
std::vector<Placed> placedWords(const Session& s) {
    std::vector<Placed> out;
    for (const auto& t : s.sourceTranscripts)
        for (const auto& w : t.words)
            out.push_back({w.text, t.assetID, w.start, w.end});
    return out;
}

} // namespace

TEST(TrackTranscriptAnchoring, AnOpenedSessionsWordsFindTheirClipOrStayOlder) {
    // Serves only for its ids and the clip helper; each case below builds a session of its own.
    const Older o({});
    const auto A = o.assetA, B = o.assetB;
    const auto at = [](double s) { return static_cast<std::int64_t>(s * second); };
    struct Case {
        const char* name;
        std::vector<Clip> clips;
        std::vector<Placed> placed; // empty: the older transcript stays as it is
    };
    // In the first case "eins" at 1 s lands at 1 - 0.5 + 10 = 10.5 s. The split clip may carry
    // "zwei" across its cut at 3.2 s because the second part goes on at 13.2 s, just where the
    // first ends. The last two cases place nothing at all: "eins" stays older too, although it
    // lies inside one clip. In the very last, both clips play source seconds 0 to 2.
    const Case cases[] = {
        {"a trimmed and moved clip", {o.clip(1, A, 0.5, 10, 5)}, {{"eins", A, at(10.5), at(11)}, {"zwei", A, at(12.5), at(13)}}},
        {"a word in a gap is not heard", {o.clip(1, A, 0, 10, 2)}, {{"eins", A, at(11), at(11.5)}}},
        {"a split clip of one source",
         {o.clip(1, A, 0, 10, 3.2), o.clip(2, A, 3.2, 13.2, 3)},
         {{"eins", A, at(11), at(11.5)}, {"zwei", A, at(13), at(13.5)}}},
        {"each word in a clip of its own source",
         {o.clip(1, A, 0, 0, 2), o.clip(2, B, 2.5, 20, 2)},
         {{"eins", A, at(1), at(1.5)}, {"zwei", B, at(20.5), at(21)}}},
        {"a word across two sources", {o.clip(1, A, 0, 10, 3.2), o.clip(2, B, 3.2, 0, 3)}, {}},
        {"one source's frames played twice", {o.clip(1, A, 0, 0, 2), o.clip(2, A, 2.5, 0, 2)}, {}},
    };
    for (const auto& c : cases) {
        Older older(c.clips);
        const Session result = TranscriptEdits::anchoringTrackTranscripts(older.session);
        EXPECT_EQ(placedWords(result), c.placed) << c.name;
        // Anchoring adds source transcripts and leaves the older ones in the session as they were.
        EXPECT_EQ(result.transcripts.items(), older.session.transcripts.items()) << c.name;
        const auto tokens = TranscriptEdits::tokens(result, older.track);
        ASSERT_FALSE(tokens.empty()) << c.name;
        // All or nothing: a track shows either placed words or older ones, never a mixture.
        for (const auto& t : tokens)
            EXPECT_EQ(t.isLegacy(), c.placed.empty()) << c.name << ": " << t.text;
        // The index into sourceTranscripts is valid only when something was placed.
        if (!c.placed.empty()) {
            EXPECT_EQ(result.sourceTranscripts[0].sourceTrackID, older.track) << c.name;
            // Placed words keep their ids, which the review's markers name.
            EXPECT_EQ(tokens[0].wordID, makeID(1, 0xB0)) << c.name;
            EXPECT_NO_THROW(TranscriptEdits::deleting({tokens[0]}, result)) << c.name;
        }
    }
}

TEST(TrackTranscriptAnchoring, OwnSourceTranscriptsWinAtOpenAndAFreshTranscriptReplacesThem) {
    Older o({});
    o.session.tracks[0].clips = std::vector<Clip>{o.clip(1, o.assetA, 0, 10, 5)};
    // The last argument ties the transcript to this track, which makes it the track's own.
    const AssetTranscript panels = AssetTranscript::make(
        o.assetA, "Panel", "de-DE", {TranscriptWord{makeID(9, 0xB0), "Panel", 10 * second, 11 * second, 1}},
        false, {}, o.track);
    o.session.sourceTranscripts = std::vector<AssetTranscript>{panels};
    // Opened: the panel's own transcript is what the track shows; nothing is placed over it.
    EXPECT_EQ(TranscriptEdits::anchoringTrackTranscripts(o.session), o.session);
    // The autopilot just transcribed the track: its words replace the panel's.
    const Session fresh = TranscriptEdits::anchoringTrackTranscripts(o.session, {o.track});
    // The clip starts at 0 and plays from 10 s, so "eins" moves from 1 s to 11 s. The word "Panel"
    // must be gone, and 24,000 frames are the half second each word lasts.
    EXPECT_EQ(placedWords(fresh), (std::vector<Placed>{{"eins", o.assetA, 11 * second, 11 * second + 24000},
                                                        {"zwei", o.assetA, 13 * second, 13 * second + 24000}}));
    // An autopilot run whose transcription is switched off hides its placed words as it hid the older ones.
    Session hidden = fresh;
    // Only the set of enabled stages changes from here on. Both words return once the stage is
    // back, so they are hidden on reading and not removed from the session.
    hidden.autopilot = AutopilotRun::make(ShowPreset(), {}, {});
    hidden.autopilot->enabled.erase(AutopilotStageKind::transcription);
    EXPECT_TRUE(TranscriptEdits::tokens(hidden, o.track).empty());
    hidden.autopilot->enabled.insert(AutopilotStageKind::transcription);
    EXPECT_EQ(TranscriptEdits::tokens(hidden, o.track).size(), 2u);
}
