/*
 * Checks what happens to a session when a finished sync plan is applied to it. Each test builds
 * the same small session, makes a plan from handwritten links instead of analysed audio, and
 * applies it for a chosen set of clips. A plan belongs to the clips it was made from: applying
 * returns a changed session, and a plan whose clips differ by then is refused. The tests follow
 * what has to move along with a clip, namely detached sound, gain automation and transcript words,
 * and what is left as a review marker.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using TestSupport::fixedID;

namespace {

const Base::UUID hostClip = fixedID(11), guestClip = fixedID(12), cameraClip = fixedID(13);

// Host and guest microphones and one camera whose sound is detached onto an ordinary track.
struct SyncSession {
    Session session = Session::podcast();
    Base::UUID detachedSound;

    // The three clips start at 0, 100,000 and 200,000, so a move of one cannot be mistaken for
    // that of another. The closing validate makes a broken fixture fail here and not in a test.
    SyncSession() {
        session.assets = {AudioAsset::make(fixedID(1), "host.f32", "Host", 9'600'000, 1, {}),
                          AudioAsset::make(fixedID(2), "guest.f32", "Gast", 9'600'000, 1, {}),
                          AudioAsset::make(fixedID(3), "cam.f32", "Kamera", 9'600'000, 2, {})};
        auto tracks = session.tracks.items();
        tracks[0].clips = {Clip::make(hostClip, fixedID(1), "Host", 0, 0, 4'800'000, 0, 0, 0)};
        tracks[1].clips = {Clip::make(guestClip, fixedID(2), "Gast", 100'000, 0, 4'800'000, 0, 0, 0)};
        session.tracks = tracks;
        session.video.enabled = true;
        session.video.assets = {
            VideoAsset::make(fixedID(4), "cam.mov", "Kamera", 9'600'000, 1, 1280, 720, 25, fixedID(3))};
        session.video.clips = {VideoClip::make(cameraClip, fixedID(4), "Cam", 200'000, 48'000, 4'800'000, 1)};
        session.synchronizeVideoAudio();
        detachedSound = session.detachAudio(cameraClip).second;
        session.validate();
    }

    // Keeps only the three named clips as sources and makes the host the sole reference. The
    // detached sound is left out, so it can move only by following its camera.
    MediaSyncPlan plan(std::vector<MediaSyncLink> links) const {
        const auto all = MediaSyncSource::sources(session);
        std::vector<MediaSyncSource> chosen;
        for (const auto& s : all)
            if (s.id == hostClip || s.id == guestClip || s.id == cameraClip)
                chosen.push_back(s);
        return MediaSyncPlanner::plan(chosen, {hostClip}, links, {});
    }
};

// A positive offset places the target earlier: with the reference at 0, an offset of 38,400 means
// a start of -38,400. Only the pair, the offset and the acceptance matter to these tests; the rest
// is filled with fixed values.
MediaSyncLink link(const Base::UUID& reference, const Base::UUID& target, double offset,
                   bool accepted = true) {
    return {reference, target, offset, 0.9, 0, 0, 0, true, accepted};
}

// Throws for a missing clip, so a lost clip fails the test instead of yielding a position that
// might match.
std::int64_t startOf(const Session& s, const Base::UUID& id) {
    for (const auto& t : s.tracks)
        for (const auto& c : t.clips)
            if (c.id == id)
                return c.start;
    for (const auto& c : s.video.clips)
        if (c.id == id)
            return c.start;
    throw std::runtime_error("no clip");
}

TEST(MediaSyncApply, MovesSelectedSourcesWithTheirDetachedSoundAndRefusesAStalePlan) {
    const SyncSession fixture;
    const auto plan = fixture.plan({link(hostClip, guestClip, 38'400), link(hostClip, cameraClip, -96'000)});
    const Session synced = plan.applying({guestClip, cameraClip}, fixture.session, false);
    // The guest would start at -38,400: every target, the reference's too, is shifted so it starts at 0.
    EXPECT_EQ(startOf(synced, guestClip), 0);
    EXPECT_EQ(startOf(synced, hostClip), 38'400);
    EXPECT_EQ(startOf(synced, cameraClip), 96'000 + 38'400);
    EXPECT_EQ(startOf(synced, fixture.detachedSound), 96'000 + 38'400);
    EXPECT_NO_THROW(synced.validate());
    EXPECT_TRUE(synced.reviewMarkers.empty());
    try {
        // The same plan a second time must fail, because the clips no longer stand where the plan
        // saw them.
        plan.applying({guestClip, cameraClip}, synced, false);
        ADD_FAILURE();
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(),
                  "Die Clips wurden seit der Sync-Analyse verändert. Audio Sync erneut ausführen.");
    }

    // With linking off the picture moves alone.
    Session unlinked = fixture.session;
    unlinked.detachedAudioLinking = false;
    // The guest is not selected, so nothing would start before 0 and no common shift is added: the
    // camera lands on 96,000, not on 134,400.
    const auto alone = plan.applying({cameraClip}, unlinked, false);
    EXPECT_EQ(startOf(alone, cameraClip), 96'000);
    EXPECT_EQ(startOf(alone, fixture.detachedSound), 200'000);
}

TEST(MediaSyncApply, UnappliedOrDoubtfulProposalsLeaveMarkersThatALaterApplyKeeps) {
    const SyncSession fixture;
    // The guest has a link that is not accepted and the camera has none, which gives one marker
    // for each of the two reasons.
    const auto plan = fixture.plan({link(hostClip, guestClip, 0, false)});
    const Session marked = plan.applying({}, fixture.session, false);
    ASSERT_EQ(marked.reviewMarkers.size(), 2u);
    EXPECT_EQ(marked.reviewMarkers[0].message, "Audio Sync · Gast 1 · Gast: " + plan.proposals[0].warning);
    EXPECT_EQ(marked.reviewMarkers[0].sourceClipID, guestClip);
    EXPECT_EQ(marked.reviewMarkers[0].start, 100'000);
    // Compares from the colon on, so the test does not depend on how the camera is named in front
    // of it.
    EXPECT_EQ(marked.reviewMarkers[1].message.substr(marked.reviewMarkers[1].message.find(": ")),
              ": Kein eindeutiger gemeinsamer Ton gefunden. Clip bleibt unverändert.");
    EXPECT_FALSE(marked.reviewMarkers[1].trackID);

    auto decided = marked;
    auto markers = decided.reviewMarkers.items();
    markers[0].decision = ReviewDecision::accepted;
    decided.reviewMarkers = markers;
    const Session again = plan.applying({}, decided, false);
    // A second run must neither double the markers nor reset the decision made on one. It also
    // shows that changed markers do not make the plan stale.
    EXPECT_EQ(again.reviewMarkers.items(), decided.reviewMarkers.items());
}

TEST(MediaSyncApply, RefusalsEachWithTheirMessage) {
    const SyncSession fixture;
    const auto plan = fixture.plan({link(hostClip, guestClip, 4'800)});
    Session renamed = fixture.session;
    {
        auto tracks = renamed.tracks.items();
        // Only the name differs; position, source and length are the same. Even that counts as a
        // changed clip.
        tracks[1].clips = {Clip::make(guestClip, fixedID(2), "Umbenannt", 100'000, 0, 4'800'000, 0, 0, 0)};
        renamed.tracks = tracks;
    }
    Session autopilot = fixture.session;
    autopilot.autopilot = AutopilotRun{};
    Session automated = fixture.session;
    {
        auto tracks = automated.tracks.items();
        // The second clip stays behind when only the guest is selected. The gain points belong to
        // the whole track, so they could not follow one clip without being wrong for the other.
        tracks[1].clips = {tracks[1].clips[0],
                           Clip::make(fixedID(20), fixedID(2), "Rest", 5'000'000, 0, 1'000, 0, 0, 0)};
        tracks[1].gainAutomation = {{0, -3}};
        automated.tracks = tracks;
    }
    // Without links the guest gets no position, and selecting it anyway has to be refused.
    const auto unplaced = fixture.plan({});
    const auto cameraPlan = fixture.plan({link(hostClip, cameraClip, -96'000)});
    struct Case {
        const char* name;
        // Points to the plans and sessions above, which therefore have to outlive the table.
        const MediaSyncPlan* plan;
        std::set<Base::UUID> selected;
        const Session* session;
        std::string message;
    };
    const Case cases[] = {
        {"renamed clip",
         &plan,
         {guestClip},
         &renamed,
         "Die Clips wurden seit der Sync-Analyse verändert. Audio Sync erneut ausführen."},
        {"unknown id",
         &plan,
         {fixedID(77)},
         &fixture.session,
         "Die Clips wurden seit der Sync-Analyse verändert. Audio Sync erneut ausführen."},
        {"no position",
         &unplaced,
         {guestClip},
         &fixture.session,
         "Unbestätigter Sync-Treffer kann nicht angewendet werden."},
        {"autopilot", &plan, {guestClip}, &autopilot, "Autopilot-Audiospuren zuerst fest übernehmen."},
        // Only the picture is selected; its detached sound on a microphone track would move with it.
        {"autopilot, detached sound",
         &cameraPlan,
         {cameraClip},
         &autopilot,
         "Autopilot-Audiospuren zuerst fest übernehmen."},
        {"partial automation move",
         &plan,
         {guestClip},
         &automated,
         "Gain-Automation auf Gast 1: Clips gemeinsam synchronisieren oder Automation vorher fest "
         "übernehmen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Session before = *c.session;
        try {
            c.plan->applying(c.selected, *c.session, false);
            ADD_FAILURE();
        } catch (const PodcastError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        // Compared with a copy taken before the call, to show that a refusal changes nothing in
        // the session handed in.
        EXPECT_EQ(*c.session, before);
    }
}

// The move is -100,000 frames, and what would fall before 0 is held at 0. The gain points 1,000
// and 3,000 both end up there, and 200,000 becomes 100,000. The word from 100 to 2,000 would
// shrink to nothing, so its end is kept one frame behind its start.
TEST(MediaSyncApply, AutomationAndTranscriptWordsFollowTheirClips) {
    SyncSession fixture;
    {
        auto tracks = fixture.session.tracks.items();
        tracks[1].gainAutomation = {{1'000, -3}, {3'000, -6}, {200'000, 0}};
        fixture.session.tracks = tracks;
        TranscriptWord word;
        word.id = fixedID(50);
        word.text = "Hallo";
        word.start = 100;
        word.end = 2'000;
        fixture.session.transcripts = {
            TrackTranscript::make(tracks[1].id, "Gast", "test", "de-DE", {word}, false)};
    }
    // The guest moves from 100,000 to 0.
    const auto plan = fixture.plan({link(hostClip, guestClip, 104'800)});
    const Session synced = plan.applying({guestClip}, fixture.session, false);
    EXPECT_EQ(startOf(synced, guestClip), 0);
    const auto& guest = synced.tracks.items()[1];
    // Two points land on 0: the later one stays.
    EXPECT_EQ(guest.gainAutomation, (std::vector<GainPoint>{{0, -6}, {100'000, 0}}));
    ASSERT_EQ(synced.transcripts.size(), 1u);
    EXPECT_EQ(synced.transcripts[0].words[0].start, 0);
    EXPECT_EQ(synced.transcripts[0].words[0].end, 1);
}

TEST(MediaSyncApply, ResyncPlanNeedsACameraWithAWellMeasuredDrift) {
    const SyncSession fixture;
    auto plan = fixture.plan({link(hostClip, guestClip, 0), link(hostClip, cameraClip, 0)});
    ClapSyncDrift drift;
    drift.ppm = 450;
    // Four points and a residual of 2 ms are enough for a plan. The variants below change one of
    // them at a time: three points or a residual of 10 ms are refused.
    drift.points.resize(4);
    drift.residualMilliseconds = 2;
    ClapSyncResult report;
    report.drift = drift;
    EXPECT_FALSE(plan.resyncPlan(cameraClip, fixture.session, 0)); // no clap report
    plan.clapReports[cameraClip] = report;
    // The guest gets the same report as the camera, so the refusal below can come only from its
    // being an audio source.
    plan.clapReports[guestClip] = report;
    EXPECT_FALSE(plan.resyncPlan(guestClip, fixture.session, 0)); // audio source
    const auto resync = plan.resyncPlan(cameraClip, fixture.session, 0);
    ASSERT_TRUE(resync);
    EXPECT_EQ(resync->cuts.size(), 3u); // half a piece each side of the clap at 0

    auto weak = plan;
    weak.clapReports[cameraClip].drift->points.resize(3);
    EXPECT_FALSE(weak.resyncPlan(cameraClip, fixture.session, 0));
    // Starts again from the good plan, otherwise the missing point would still be the reason for
    // the refusal.
    weak = plan;
    weak.clapReports[cameraClip].drift->residualMilliseconds = 10;
    EXPECT_FALSE(weak.resyncPlan(cameraClip, fixture.session, 0));

    // Applied with resync: the camera is cut into pieces, its detached sound follows piece by piece.
    const Session synced = plan.applying({cameraClip}, fixture.session, true);
    const auto pieces = synced.video.clipsOn(1);
    // Three cuts make four pieces. This has to hold before the sound is compared with them.
    ASSERT_EQ(pieces.size(), 4u);
    std::size_t linked = 0;
    for (const auto& track : synced.tracks)
        for (const auto& clip : track.clips)
            if (clip.linkedVideoClipID) {
                ++linked;
                const auto piece = std::find_if(pieces.begin(), pieces.end(), [&](const VideoClip& v) {
                    return v.id == *clip.linkedVideoClipID;
                });
                // Has to stop the test, since the next line reads the piece that was found.
                ASSERT_NE(piece, pieces.end());
                EXPECT_EQ(clip.start, piece->start);
            }
    // Without this count the loop would also pass if no linked sound were left at all.
    EXPECT_EQ(linked, 4u);
    EXPECT_NO_THROW(synced.validate());
}

} // namespace
