/*
 * Merges finished take imports into a session and checks the parts of the result: the new session,
 * the inserted asset IDs, the acknowledged sources and the issues. A take lands as an asset plus a
 * clip on its track, and a deleted track is recreated when a slot of its kind is free. An import
 * that cannot go in becomes an issue while the others still go in. Merging is repeatable: a source
 * whose take is already in the session is acknowledged again without a second insertion.
 */
#include "PodcastCore/Storage/RecordingMerge.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace PodcastCore;

namespace {

// A measured take of `track` (or of a deleted track when none is given) and the asset the importer makes.
RecordedAssetImport recorded(const Track& track, std::int64_t channels, std::int64_t start = 48000,
                             std::int64_t frames = 96000) {
    // The asset takes over the take's ID, name and channel count. The merge refuses an import
    // where ID or channels disagree, which two cases below provoke by changing the asset
    // afterwards.
    RecordingTake take(Base::UUID::random(), track);
    take.channels = channels;
    RecordedTakeSource source{Base::UUID::random(), take, 48000, start, "/x/" + take.filename(), frames, 0};
    AudioAsset asset = AudioAsset::make(take.id, take.id.text() + ".f32", take.name, frames, channels, {});
    return {source, asset};
}

// Uses non-zero settings and raised flags so that the test for recreated tracks can show which of
// them come back.
Track deletedTrack(std::string name, std::int64_t channels) {
    return Track::make(Base::UUID::random(), std::move(name), 5, channels, 3, -4, 0.2, true, true, true, 6);
}

// 8 mono, 4 stereo and 16 detached video sound tracks: 28 tracks, none free.
Session fullSession() {
    Session s = Session::podcast();
    while (s.monoCount() < 8)
        s.tracks.push_back(deletedTrack("M", 1));
    for (std::int64_t v = 1; v <= 16; ++v) {
        Track t = deletedTrack("V", 2);
        t.armed = false;
        t.detachedVideoTrackID = v;
        s.tracks.push_back(t);
    }
    return s;
}

} // namespace

TEST(RecordingMerge, InsertsOnExistingTrackOnceAndIsIdempotent) {
    const Session session = Session::podcast();
    EXPECT_EQ(RecordingMerge::apply({}, session).session, session);

    auto a = recorded(session.tracks[0], 1);
    auto b = recorded(session.tracks[5], 2, 0, 10);
    // The same import given twice yields one asset and one clip but two acknowledgements, so each
    // source handed in gets its answer.
    auto result = RecordingMerge::apply({a, a, b}, session);
    EXPECT_TRUE(result.issues.empty());
    ASSERT_NO_THROW(result.session.validate());
    EXPECT_EQ(result.inserted, (std::vector<Base::UUID>{a.asset.id, b.asset.id}));
    EXPECT_EQ(result.acknowledged, (std::vector<RecordedTakeSource>{a.source, a.source, b.source}));
    ASSERT_EQ(result.session.assets.size(), 2u);
    EXPECT_EQ(result.session.assets.back(), b.asset);
    const Clip& clip = result.session.tracks[0].clips.back();
    EXPECT_EQ(clip, Clip::make(a.asset.id, a.asset.id, a.asset.name, 48000, 0, 96000, 0, 0, 0));
    EXPECT_EQ(result.session.tracks[0].clips.size(), 1u);

    // Again, after a crash before the journal was closed: nothing new, every source acknowledged.
    auto again = RecordingMerge::apply({a, b}, result.session);
    EXPECT_EQ(again.session, result.session);
    EXPECT_TRUE(again.inserted.empty() && again.issues.empty());
    EXPECT_EQ(again.acknowledged.size(), 2u);

    // The user renamed the recovered asset meanwhile: still the same take.
    Session renamed = result.session;
    renamed.assets[0].name = "Umbenannt";
    // A changed name is tolerated, while the collision case further down also has another length
    // under the same ID and is refused.
    EXPECT_EQ(RecordingMerge::apply({a}, renamed).acknowledged.size(), 1u);
}

TEST(RecordingMerge, RecreatesDeletedTrackOnceForItsTakes) {
    const Session session = Session::podcast();
    Track gone = deletedTrack("Gelöscht", 1);
    auto first = recorded(gone, 1, 0);
    // The start of 200000 lies past the first take's end at 96000, so the two clips do not overlap
    // on the recreated track.
    auto second = recorded(gone, 1, 200000);
    auto result = RecordingMerge::apply({first, second}, session);
    ASSERT_TRUE(result.issues.empty());
    ASSERT_EQ(result.session.tracks.size(), session.tracks.size() + 1);
    const Track& track = result.session.tracks.back();
    // The recreated track keeps what a take records: track ID, name, channel count, route 3 and
    // input 6. The deleted track's 5, -4, 0.2 and raised flags are not in the take and come back
    // as 0 and false.
    Track expected = Track::make(gone.id, "Gelöscht", 0, 1, 3, 0, 0, false, false, false, 6);
    expected.clips = track.clips;
    EXPECT_EQ(track, expected);
    EXPECT_EQ(track.displayHeight, 222);
    EXPECT_EQ(track.clips.size(), 2u);
    EXPECT_NO_THROW(result.session.validate());
}

TEST(RecordingMerge, FailedImportsAreIssuesAndLeaveSessionUnchanged) {
    const Session podcast = Session::podcast(); // 4 mono, 4 stereo
    Session threeStereo = podcast;
    // Dropping the last track leaves 4 mono and 3 stereo, so one stereo slot is free. Filled up to
    // 8 mono, this session refuses a new mono track while a stereo one still fits.
    threeStereo.tracks = std::vector<Track>(podcast.tracks.begin(), podcast.tracks.end() - 1);
    Session mono8 = threeStereo;
    while (mono8.monoCount() < 8)
        mono8.tracks.push_back(deletedTrack("M", 1));
    Session switched = threeStereo;
    // Starting from 3 stereo tracks, the switch gives 4 and stays within the stereo limit, so the
    // changed format is the reason for the refusal.
    switched.tracks[0].channels = 2;
    Session colliding = podcast;

    struct Case {
        const char* what;
        Session session;
        // Gets the case's session by reference because one case adds a colliding asset to it
        // before the merge.
        std::function<RecordedAssetImport(Session&)> make;
        std::string message; // after "<take name>: "; empty: merged
    };
    std::vector<Case> cases = {
        {"asset id differs", podcast,
         [](Session& s) {
             auto i = recorded(s.tracks[0], 1);
             i.asset.id = Base::UUID::random();
             return i;
         },
         "Aufnahme- und Medien-ID passen nicht zusammen."},
        {"asset mono, take stereo", podcast,
         [](Session& s) {
             auto i = recorded(s.tracks[5], 2);
             i.asset.channels = 1;
             return i;
         },
         "Aufnahme- und Medien-ID passen nicht zusammen."},
        {"other asset with the take's id", colliding,
         [](Session& s) {
             auto i = recorded(s.tracks[0], 1);
             s.assets.push_back(AudioAsset::make(i.asset.id, i.asset.filename, "x", 5, 1, {}));
             return i;
         },
         "Aufnahme-ID kollidiert mit anderen Medien."},
        {"28 tracks", fullSession(), [](Session&) { return recorded(deletedTrack("Neu", 1), 1); },
         "Kein freier Spurplatz für Neu"},
        {"8 mono, mono take", mono8, [](Session&) { return recorded(deletedTrack("Neu", 1), 1); },
         "Kein freier Spurplatz für Neu"},
        {"8 mono, stereo take", mono8, [](Session&) { return recorded(deletedTrack("Neu", 2), 2); }, ""},
        {"4 stereo, stereo take", podcast, [](Session&) { return recorded(deletedTrack("Neu", 2), 2); },
         "Kein freier Spurplatz für Neu"},
        {"track now stereo", switched, [](Session& s) { return recorded(s.tracks[0], 1); },
         "Spurformat wurde geändert: Host"},
        {"beyond the time limit", podcast,
         [](Session& s) { return recorded(s.tracks[0], 1, 124'416'000'001, 96000); }, "?"},
    };
    for (auto& c : cases) {
        RecordedAssetImport bad = c.make(c.session);
        // Track 1 is mono in every session above, so this import fits whatever the case does to
        // the other one.
        auto good = recorded(c.session.tracks[1], 1);
        auto result = RecordingMerge::apply({bad, good}, c.session);
        if (c.message.empty()) {
            EXPECT_TRUE(result.issues.empty()) << c.what;
            EXPECT_EQ(result.inserted.size(), 2u) << c.what;
            continue;
        }
        ASSERT_EQ(result.issues.size(), 1u) << c.what;
        EXPECT_EQ(result.issues[0].takeID, bad.source.take.id) << c.what;
        if (c.message == "?") {
            std::string validation;
            // The expected text is worked out here: the same asset and clip are added to a copy by
            // hand, and the message of the session's own validation is taken. The merge must
            // report exactly that after the take's name.
            Session s = c.session;
            try {
                s.assets.push_back(bad.asset);
                s.tracks[0].clips.push_back(Clip::make(bad.asset.id, bad.asset.id, bad.asset.name,
                                                       bad.source.start, 0, 96000, 0, 0, 0));
                s.validate();
            } catch (const PodcastError& e) {
                validation = e.what();
            }
            EXPECT_FALSE(validation.empty());
            c.message = validation;
        }
        EXPECT_EQ(result.issues[0].message, bad.source.take.name + ": " + c.message) << c.what;
        // The good import of the same list still goes in, onto the unchanged rest.
        EXPECT_EQ(result.inserted, std::vector<Base::UUID>{good.asset.id}) << c.what;
        EXPECT_EQ(result.acknowledged, std::vector<RecordedTakeSource>{good.source}) << c.what;
        // An equal track count shows that a refused import leaves no recreated track behind.
        EXPECT_EQ(result.session.tracks.size(), c.session.tracks.size()) << c.what;
        EXPECT_NO_THROW(result.session.validate()) << c.what;
    }
}
