// Audio Sync on the store: which sources the sheet opens on and which reference it proposes, the clap search
// window, the analysis through the real engine on recorded speech and camera movies (with its cancellation,
// its refusals and a session replaced meanwhile), and the commit as one undo step with its group and re-sync
// cuts.

#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Production/MediaSyncFixtures.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

using namespace KorvelPodcast;
using namespace MediaSyncUITest;
using PodcastCore::MediaSyncKind;
using PodcastCore::MediaSyncPlan;
using PodcastCore::MediaSyncSource;
using PodcastCore::Session;

// Upper limit for one analysis on the recorded media. A run that has not ended after three minutes
// makes the wait return false, so the test fails instead of hanging.
constexpr auto runTime = std::chrono::milliseconds(180'000);

// The random id makes the result of each call a source of its own, even when two clips share an
// asset and a start.
PodcastCore::Clip clip(const Base::UUID& asset, std::int64_t start, const std::string& name = "Clip") {
    return PodcastCore::Clip::make(Base::UUID::random(), asset, name, start, 0, 24000, 0, 0, 0);
}

// Three audio tracks and one camera, no media on disk: enough for the sources and the reference.
Session listedSession() {
    // Two audio assets are enough: A is mono and B is stereo. "Gast" and "Mein HOST" both play A,
    // so the name is what sets them apart when a reference is proposed.
    Session s = Session::podcast();
    s.assets.push_back(PodcastCore::AudioAsset::make(Base::UUID::random(), "a.f32", "A", 480000, 1, {}));
    s.assets.push_back(PodcastCore::AudioAsset::make(Base::UUID::random(), "b.f32", "B", 480000, 2, {}));
    // The clips go into a copy of the track list, which has to be assigned back before the session
    // has them.
    auto tracks = s.tracks.items();
    tracks[4].clips = {clip(s.assets[1].id, 0, "Stereo")};    // "Intro / Outro", stereo
    tracks[1].clips = {clip(s.assets[0].id, 0, "Gast")};      // "Gast 1", mono
    tracks[2].clips = {clip(s.assets[0].id, 0, "Mein HOST")}; // "Gast 2", its clip named like the host
    s.tracks = tracks;
    s.video.assets.push_back(
        PodcastCore::VideoAsset::make(Base::UUID::random(), "c.mov", "Cam", 480000, 1, 160, 90, 25));
    s.video.clips.push_back(
        PodcastCore::VideoClip::make(Base::UUID::random(), s.video.assets[0].id, "Cam", 0, 0, 96000, 1));
    // Fails here, at the cause, if an edit to this fixture leaves a session that breaks the
    // model's rules.
    s.validate();
    return s;
}

// Holds the helpers shared by the tests that need a store. The clap window test further down works
// on plain values and does without it.
class MediaSyncStore : public AppTest::StoreTest {
  protected:
    // The work root is in place before the session arrives, so that session is never paired with
    // another folder.
    StudioStore& storeWith(const Session& session, const std::string& root) {
        StudioStore& s = makeStore();
        s.setWorkRoot(root);
        s.setSession(session);
        return s;
    }
    StudioStore& storeWith(SyncSession& media) { return storeWith(media.session, media.root); }
    // True says that the run is over, not that it succeeded: a refused or cancelled run also ends
    // with running() false. Callers therefore look at plan() and error() afterwards.
    static bool analyse(StudioStore& s) {
        StudioMediaSync::analyzeMediaSync(s);
        return AppTest::runUntil([&] { return !mediaSync(s).running(); }, runTime);
    }
    // The reference points into the plan passed in and lives no longer than that plan. A missing
    // id throws, which fails the test at the lookup instead of handing on an empty proposal.
    static const PodcastCore::MediaSyncProposal& proposal(const MediaSyncPlan& plan, const Base::UUID& id) {
        for (const auto& p : plan.proposals)
            if (p.id() == id)
                return p;
        throw std::runtime_error("no proposal");
    }
    // A missing clip gives -1. Under the tolerance of 48 frames used below, that fails for an
    // expected start above 47, so a lost clip is not taken for a placed one.
    static std::int64_t videoStart(const Session& s, const Base::UUID& id) {
        for (const auto& c : s.video.clips)
            if (c.id == id)
                return c.start;
        return -1;
    }
    // Works the selection out again from the plan itself, so the test can compare it with what the
    // display selected after the run.
    static std::set<Base::UUID> recommended(const MediaSyncPlan& plan) {
        std::set<Base::UUID> ids;
        for (const auto& p : plan.proposals)
            if (p.recommended())
                ids.insert(p.id());
        return ids;
    }
};

TEST_F(MediaSyncStore, OpensOnTheSessionsSourcesWithTheDefaultReference) {
    Session one = Session::podcast();
    one.assets.push_back(PodcastCore::AudioAsset::make(Base::UUID::random(), "a.f32", "A", 48000, 1, {}));
    auto tracks = one.tracks.items();
    tracks[0].clips = {clip(one.assets[0].id, 0)};
    one.tracks = tracks;
    StudioStore& s = storeWith(one, home.tmp());
    // One clip has nothing to be lined up with, so the sheet stays shut, and it does so without a
    // message.
    EXPECT_FALSE(StudioMediaSync::canShowMediaSync(s));
    StudioMediaSync::showMediaSync(s);
    EXPECT_FALSE(mediaSync(s).isPresented());
    EXPECT_TRUE(mediaSync(s).message().empty());

    // Two clips on one track are two sources.
    tracks[0].clips.push_back(clip(one.assets[0].id, 48000));
    // The store was given the session as it stood before, so the longer track has to go into the
    // local session and that session into the store again.
    one.tracks = tracks;
    s.setSession(one);
    EXPECT_TRUE(StudioMediaSync::canShowMediaSync(s));
    StudioMediaSync::showMediaSync(s);
    EXPECT_TRUE(mediaSync(s).isPresented());
    EXPECT_EQ(mediaSync(s).included().size(), 2u);

    // The reference: the focused clip, then a name with "host", the first mono, the first audio, the first.
    const Session listed = listedSession();
    s.setSession(listed);
    auto sources = MediaSyncSource::sources(listed);
    // Three audio clips and the camera clip.
    ASSERT_EQ(sources.size(), 4u);
    // Finds the first source whose name holds the part, in exact case. It reads the sources vector
    // by reference, so later calls see the list as shortened by the erasing below.
    const auto named = [&](const std::string& part) {
        for (const auto& source : sources)
            if (source.name.find(part) != std::string::npos)
                return source.id;
        throw std::runtime_error(part);
    };
    // "Gast" is mono too and sits on an earlier track, so the name outranks the order. The clip
    // spells it HOST, so upper and lower case must not matter.
    EXPECT_EQ(StudioMediaSync::mediaSyncReference(s, sources), named("HOST"));
    // The stereo clip has neither the name nor the single channel going for it, so the focus alone
    // can bring it to the front.
    s.selection().setSelectedClip(named("Stereo"));
    EXPECT_EQ(StudioMediaSync::mediaSyncReference(s, sources), named("Stereo"));
    // A focused video clip is not read; nor is a focus outside the list.
    s.selection().setSelectedClip(Base::UUID::random());
    s.selection().setSelectedVideoClip(named("Cam"));
    EXPECT_EQ(StudioMediaSync::mediaSyncReference(s, sources), named("HOST"));
    // Both ids are looked up before the first erase, because named() reads the same vector that
    // std::erase_if is shifting.
    const Base::UUID hostID = named("HOST"), guestID = named("Gast");
    // From here on the current winner is taken out step by step, which brings up the next rule:
    // the mono guest, then the stereo clip as first audio, then the camera, and nothing for an
    // empty list.
    std::erase_if(sources, [&](const MediaSyncSource& x) { return x.id == hostID; });
    EXPECT_EQ(StudioMediaSync::mediaSyncReference(s, sources), guestID);
    std::erase_if(sources, [&](const MediaSyncSource& x) { return x.id == guestID; });
    EXPECT_EQ(StudioMediaSync::mediaSyncReference(s, sources), named("Stereo"));
    std::erase_if(sources, [&](const MediaSyncSource& x) { return x.kind == MediaSyncKind::audio; });
    EXPECT_EQ(StudioMediaSync::mediaSyncReference(s, sources), named("Cam"));
    EXPECT_EQ(StudioMediaSync::mediaSyncReference(s, {}), std::nullopt);
}

// The plan is put together by hand and no analysis runs, so the test needs no media. It covers
// when a closed sheet may show its old result again.
TEST_F(MediaSyncStore, ReopensOnAKeptPlanUntilOneOfItsClipsChanges) {
    Session listed = listedSession();
    StudioStore& s = storeWith(listed, home.tmp());
    MediaSyncDisplay& d = mediaSync(s);
    StudioMediaSync::showMediaSync(s);
    const auto sources = d.sources();
    MediaSyncPlan plan;
    // The plan covers two of the four sources. Changes to these two decide whether it is kept,
    // which is why the edits below touch first a clip outside it and then one inside.
    plan.sources = {sources[0], sources[1]};
    d.setPlan(plan);
    d.setSelected({sources[1].id});
    d.setIncluded({sources[0].id, sources[1].id});
    // These settings are given values that can be told apart later: some outlive a fresh start of
    // the sheet and one does not.
    d.setGroupMicrophones(true);
    d.setClapMode(false);
    d.setClapSeconds(120);
    d.setMessage("1 sichere Treffer · 0 Prüfstellen. Noch keine Clips verschoben.");
    d.setIsPresented(false);

    // A clip added meanwhile does not count: the kept display shows as it was.
    auto tracks = listed.tracks.items();
    // The new clip is in the session but not in the kept display, whose source list is expected to
    // be the old one of four.
    tracks[3].clips = {clip(listed.assets[0].id, 0, "Neu")};
    listed.tracks = tracks;
    s.setSession(listed);
    StudioMediaSync::showMediaSync(s);
    EXPECT_TRUE(d.isPresented());
    EXPECT_EQ(d.sources(), sources);
    EXPECT_EQ(d.selected(), std::set<Base::UUID>{sources[1].id});
    EXPECT_TRUE(d.plan().has_value());

    // A moved clip of the plan: fresh, with the method settings of last time.
    d.setIsPresented(false);
    // The clip keeps its id and moves by 4800 frames, a tenth of a second. Comparing ids would
    // miss this, so the check has to look at the clip's place as well.
    for (auto& track : tracks)
        for (auto& c : track.clips)
            if (c.id == sources[1].id)
                c.start += 4800;
    listed.tracks = tracks;
    s.setSession(listed);
    StudioMediaSync::showMediaSync(s);
    EXPECT_TRUE(d.isPresented());
    EXPECT_FALSE(d.plan().has_value());
    EXPECT_TRUE(d.selected().empty());
    EXPECT_TRUE(d.message().empty());
    // The fresh list now takes in the clip added earlier: the four sources from the start and
    // "Neu".
    EXPECT_EQ(d.included().size(), 5u);
    // Grouping was switched on above and comes back off, while the clap switch and its 120 seconds
    // stay as they were left.
    EXPECT_FALSE(d.groupMicrophones());
    EXPECT_FALSE(d.clapMode());
    EXPECT_EQ(d.clapSeconds(), 120);

    // Refused silently while busy.
    d.setIsPresented(false);
    // The flag is set by hand with no run behind it, so the test has to clear it itself.
    s.setIsBusy(true);
    StudioMediaSync::showMediaSync(s);
    EXPECT_FALSE(d.isPresented());
    s.setIsBusy(false);
}

// The window is the larger of the asked seconds and the distance from the reference's start to the
// region's end plus 0.1 s, capped at 600. Values that are not finite or not above zero count as
// 60.
TEST(MediaSyncClapWindow, TheAskedSecondsTheMarkedRegionAndTheCap) {
    MediaSyncSource reference;
    reference.start = 480000; // 10 s on the timeline
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using Range = std::optional<PodcastCore::EditRange>;
    // With the reference at 10 s, a region ending at 85 s needs 85 - 10 + 0.1 = 75.1 s, which
    // beats 60 but not 120. One ending at 710 s would need 700.1 s and is cut to 600. Infinity
    // falls back to 60 and does not run into the cap.
    const struct {
        double seconds;
        Range region;
        double window;
    } cases[] = {
        {60, std::nullopt, 60},
        {900, std::nullopt, 600},
        {1, std::nullopt, 1}, // below the hint's 2 s: left to the analysis
        {60, PodcastCore::EditRange(0, 85 * 48000), 75.1},
        {120, PodcastCore::EditRange(0, 85 * 48000), 120},
        {60, PodcastCore::EditRange(0, 710 * 48000), 600},
        // A region ending before the reference starts needs only the spare 0.1 s.
        {0.05, PodcastCore::EditRange(0, 48000), 0.1},
        {nan, std::nullopt, 60},
        {inf, std::nullopt, 60},
        {-inf, std::nullopt, 60},
        {-5, std::nullopt, 60},
        {0, std::nullopt, 60},
        {nan, PodcastCore::EditRange(0, 85 * 48000), 75.1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(StudioMediaSync::clapWindow(c.seconds, c.region, &reference), c.window, 1e-9)
            << c.seconds << " " << (c.region ? c.region->upper : -1);
    // Without the reference its start and offset count as 0.
    EXPECT_NEAR(StudioMediaSync::clapWindow(10, PodcastCore::EditRange(0, 48000 * 30), nullptr), 30.1, 1e-9);
}

// Runs both methods on the same media and expects the same positions from them, then commits the
// plan of the second pass. The commit is checked for its moves, its group, the cleared selection
// and its undo step.
TEST_F(MediaSyncStore, TwoCamerasAndTheHostLineUpByClapAndBySharedSoundAndCommitAsOneStep) {
    SyncSession media({{recordings().cameraA, 1.234}, {recordings().cameraB, 2.5}});
    StudioStore& s = storeWith(media);
    MediaSyncDisplay& d = mediaSync(s);
    const Session before = s.session();
    for (const bool clap : {true, false}) {
        SCOPED_TRACE(clap ? "clap" : "comparison");
        StudioMediaSync::showMediaSync(s);
        ASSERT_TRUE(d.isPresented());
        EXPECT_EQ(d.reference(), media.hostClip);
        // Set after the sheet opens, so the pass uses this method whatever the display brought
        // along from the pass before.
        d.setClapMode(clap);
        int reports = 0;
        auto counting = QObject::connect(&d, &MediaSyncDisplay::progressChanged, [&] { ++reports; });
        ASSERT_TRUE(analyse(s));
        // The lambda holds a reference to reports, which ends with this pass of the loop, so the
        // connection has to go first.
        QObject::disconnect(counting);
        EXPECT_GT(reports, 0);
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(d.cancellation, nullptr);
        ASSERT_TRUE(d.plan()) << d.error().value_or("");
        for (std::size_t k = 0; k < 2; ++k) {
            const auto& p = proposal(*d.plan(), media.cameraClips[k]);
            ASSERT_TRUE(p.position);
            // 48 frames are one millisecond at 48 kHz.
            EXPECT_NEAR(static_cast<double>(*p.position), static_cast<double>(media.expected[k]), 48);
        }
        EXPECT_EQ(d.selected(), recommended(*d.plan()));
        // The line above checks the rule, this one the actual clips. The host is the reference and
        // stays put, so it is not among them.
        EXPECT_EQ(d.selected(), (std::set<Base::UUID>{media.cameraClips[0], media.cameraClips[1]}));
        EXPECT_EQ(d.message(), "2 sichere Treffer · 0 Prüfstellen. Noch keine Clips verschoben.");
        EXPECT_EQ(s.session(), before);
        d.setIsPresented(false);
    }

    // The commit: the cameras move, one group of the host's track and both camera tracks, one undo step.
    d.setIsPresented(true);
    // Range and selection are set here so that the checks below can see the commit clear them.
    s.setEditRange(PodcastCore::EditRange(0, 48000));
    s.selection().setSelectedClip(media.hostClip);
    const auto undoBefore = undoCounts(s).undoCount();
    StudioMediaSync::applyMediaSync(s);
    EXPECT_FALSE(d.isPresented());
    EXPECT_EQ(studioStatus(s).status(),
              "Audio Sync: 2 Clips ausgerichtet · Originale unverändert · ein Undo-Schritt.");
    EXPECT_EQ(undoCounts(s).undoCount(), undoBefore + 1);
    EXPECT_EQ(s.editRange(), std::nullopt);
    EXPECT_EQ(s.selection().selectedClip(), std::nullopt);
    EXPECT_TRUE(s.selection().selectedVideoClips().empty());
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_NEAR(static_cast<double>(videoStart(s.session(), media.cameraClips[k])),
                    static_cast<double>(media.expected[k]), 48);
    const auto& groups = s.session().editGroups;
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Audio Sync");
    EXPECT_TRUE(groups[0].enabled);
    EXPECT_FALSE(groups[0].locked);
    EXPECT_EQ(groups[0].audioTracks, std::vector<Base::UUID>{s.session().tracks[0].id});
    // Compared as a set, since the order of the tracks within the group does not matter here.
    EXPECT_EQ(std::set<std::int64_t>(groups[0].videoTracks.begin(), groups[0].videoTracks.end()),
              (std::set<std::int64_t>{1, 2}));
    EXPECT_TRUE(s.dirty());

    // A new analysis over the same tracks and a second commit: no second group.
    StudioMediaSync::showMediaSync(s);
    ASSERT_FALSE(d.plan()); // the clips moved: fresh
    ASSERT_TRUE(analyse(s));
    ASSERT_TRUE(d.plan()) << d.error().value_or("");
    StudioMediaSync::applyMediaSync(s);
    EXPECT_EQ(s.session().editGroups.size(), 1u);

    // Undo restores the session exactly.
    s.undo();
    s.undo();
    EXPECT_EQ(s.session(), before);
}

// A camera clock that is off by 100 ppm slips 4.8 frames a second at 48 kHz, so after ten seconds
// it is a millisecond out. One start position cannot hold such a clip in sync, and the commit has
// to cut it and set the pieces anew.
TEST_F(MediaSyncStore, DriftReSyncCutsAreCountedOnTheStatusLine) {
    SyncSession media({{recordings().drifting, 0.5}});
    StudioStore& s = storeWith(media);
    MediaSyncDisplay& d = mediaSync(s);
    StudioMediaSync::showMediaSync(s);
    ASSERT_TRUE(analyse(s));
    ASSERT_TRUE(d.plan()) << d.error().value_or("");
    const auto& camera = proposal(*d.plan(), media.cameraClips[0]);
    ASSERT_TRUE(camera.position);
    d.setSelected({camera.id()});
    // Asked for before the commit, while the session still has the clips the plan was made from.
    // Its number of cuts goes into the status text expected below.
    const auto resync = d.plan()->resyncPlan(camera.id(), s.session(), 0);
    ASSERT_TRUE(resync) << "no re-sync plan for a 100 ppm camera";
    ASSERT_FALSE(resync->cuts.empty());
    const Session before = s.session();
    StudioMediaSync::applyMediaSync(s);
    EXPECT_EQ(studioStatus(s).status(),
              "Audio Sync: 1 Clips ausgerichtet · " + std::to_string(resync->cuts.size()) +
                  " Nachsync-Schnitte gegen Uhrendrift · Originale unverändert · ein Undo-Schritt.");
    // The cuts split the camera clip, so there are more clips than before. The single undo below
    // must take back both the pieces and the move.
    EXPECT_GT(s.session().video.clips.size(), before.video.clips.size());
    s.undo();
    EXPECT_EQ(s.session(), before);
}

// The cases share one store and run in order. Each leaves the clips as they were, which is what
// lets the next one start from the same session.
TEST_F(MediaSyncStore, ACancelledRunAReplacedSessionAndTheEnginesRefusalsChangeNothing) {
    SyncSession media({{recordings().cameraA, 1.234}});
    StudioStore& s = storeWith(media);
    MediaSyncDisplay& d = mediaSync(s);
    StudioMediaSync::showMediaSync(s);
    const Session before = s.session();

    // Cancelled after the first report.
    d.setSelected({media.hostClip});
    // Cancels from inside the progress signal, while the run is under way. The pointer is tested
    // because it is null when no run is active.
    auto cancelling = QObject::connect(&d, &MediaSyncDisplay::progressChanged, [&] {
        if (d.cancellation)
            d.cancellation->cancel();
    });
    StudioMediaSync::analyzeMediaSync(s);
    // Checked before the event loop turns again, so the store must be locked by the time
    // analyzeMediaSync returns.
    EXPECT_TRUE(s.isBusy());
    EXPECT_FALSE(s.canEdit());
    ASSERT_TRUE(AppTest::runUntil([&] { return !d.running(); }, runTime));
    QObject::disconnect(cancelling);
    // Cancelling is reported as a message and not as an error.
    EXPECT_EQ(d.message(), "Audio Sync abgebrochen. Clips unverändert.");
    EXPECT_EQ(d.error(), std::nullopt);
    EXPECT_FALSE(s.isBusy());
    EXPECT_FALSE(d.plan());
    EXPECT_EQ(d.selected(), std::set<Base::UUID>{media.hostClip});

    // The session replaced while the analysis runs: its result is dropped.
    StudioMediaSync::analyzeMediaSync(s);
    // Just the title differs and the clips are the same, yet the result must still be dropped.
    Session other = before;
    other.title = "Andere";
    s.setSession(other);
    ASSERT_TRUE(AppTest::runUntil([&] { return !d.running(); }, runTime));
    EXPECT_EQ(d.error(), "Projekt während der Analyse verändert. Audio Sync erneut starten.");
    EXPECT_FALSE(d.plan());
    s.setSession(before);

    // Without the sheet: one source, or seventeen.
    for (const std::size_t count : {1u, 17u}) {
        // One and seventeen lie just outside the allowed two to sixteen. The sources are copies of
        // a real one, and the reference is among them, so the count is what gets refused.
        std::vector<MediaSyncSource> sources(count, d.sources()[0]);
        std::set<Base::UUID> included;
        for (auto& source : sources) {
            // The seventeen copies need ids of their own, since equal ids would fall together into
            // one entry of the included set.
            source.id = count == 1 ? source.id : Base::UUID::random();
            included.insert(source.id);
        }
        d.setSources(sources);
        d.setIncluded(included);
        d.setReference(sources[0].id);
        ASSERT_TRUE(analyse(s));
        EXPECT_EQ(d.error(), "Zwei bis 16 Clips und eine Audio- oder Kamera-Referenz wählen.") << count;
    }

    // A deleted movie: no position for it and the engine's German reason; the clips unchanged.
    StudioMediaSync::showMediaSync(s);
    std::filesystem::remove(Paths::join(Paths::video(media.root), before.video.assets[0].filename));
    ASSERT_TRUE(analyse(s));
    ASSERT_TRUE(d.plan()) << d.error().value_or("");
    // Trouble with one source does not end the run. The plan comes back, with that source unplaced
    // and its reason under its id in diagnostics.
    EXPECT_FALSE(proposal(*d.plan(), media.cameraClips[0]).position);
    ASSERT_TRUE(d.plan()->diagnostics.contains(media.cameraClips[0]));
    EXPECT_FALSE(d.plan()->diagnostics.at(media.cameraClips[0]).empty());
    EXPECT_EQ(s.session(), before);

    // A truncated reference: the run's refusal in `error`, no plan.
    d.setPlan(std::nullopt);
    // Cuts the file to 192000 bytes, which is 48000 samples of four bytes, while the session goes
    // on naming the old length. Without a readable reference there is nothing to compare with, so
    // the whole run fails.
    std::filesystem::resize_file(Paths::join(Paths::media(media.root), before.assets[0].filename), 4 * 48000);
    ASSERT_TRUE(analyse(s));
    EXPECT_FALSE(d.plan());
    ASSERT_TRUE(d.error());
    EXPECT_FALSE(d.error()->empty());
    EXPECT_EQ(s.session(), before);
}

// The plans here are built by hand, so the commit is tested without media or analysis.
TEST_F(MediaSyncStore, TheCommitsRefusalsAndAGroupThatWouldOverlap) {
    Session listed = listedSession();
    StudioStore& s = storeWith(listed, home.tmp());
    const auto sources = MediaSyncSource::sources(listed);
    MediaSyncPlan plan;
    plan.sources = {sources[0], sources[1]};
    plan.anchors = {sources[0].id};
    // Moves its clip by 4800 frames, a tenth of a second, while the anchor's position equals its
    // present start.
    PodcastCore::MediaSyncProposal moving{sources[1], sources[1].start + 4800, 0.9, 0, "A", "", false};
    PodcastCore::MediaSyncProposal anchor{sources[0], sources[0].start, 1, 0, "A", "", false};
    plan.proposals = {anchor, moving};

    // Without a position.
    MediaSyncPlan unplaced = plan;
    unplaced.proposals[1].position.reset();
    // The inner catch checks the text and throws again, because EXPECT_THROW has to see the
    // exception too. commitMediaSync throws its refusal, whereas applyMediaSync, used below, puts
    // it into the display's error.
    EXPECT_THROW(
        {
            try {
                StudioMediaSync::commitMediaSync(s, unplaced, {sources[1].id}, false, false);
            } catch (const std::exception& error) {
                EXPECT_STREQ(error.what(), "Unbestätigter Sync-Treffer kann nicht angewendet werden.");
                throw;
            }
        },
        std::exception);

    // An enabled group on one of the tracks: the sync goes through without a group and says so.
    Session grouped = listed;
    PodcastCore::EditGroup existing;
    existing.id = Base::UUID::random();
    existing.name = "Interview";
    // Sharing the anchor's track is enough for an overlap. The other track of this group has no
    // part in the sync.
    existing.audioTracks = {*sources[0].trackID, listed.tracks[7].id};
    existing.enabled = true;
    grouped.editGroups.push_back(existing);
    s.setSession(grouped);
    MediaSyncDisplay& d = mediaSync(s);
    d.setPlan(plan);
    d.setSelected({sources[1].id});
    d.setCreateEditGroup(true);
    d.setIsPresented(true);
    StudioMediaSync::applyMediaSync(s);
    EXPECT_EQ(studioStatus(s).status(),
              "Audio Sync: 1 Clips ausgerichtet · Originale unverändert · ein Undo-Schritt. · "
              "Schnittgruppe nicht angelegt (überschneidet bestehende Gruppe)");
    EXPECT_EQ(s.session().editGroups.size(), 1u);
    EXPECT_FALSE(d.isPresented());

    // The same plan again: its clips changed since.
    d.setIsPresented(true);
    const Session after = s.session();
    const auto undo = undoCounts(s).undoCount();
    // The plan still holds the moved clip at its old start, so it no longer matches the session.
    // The sheet stays open, which keeps the error in view.
    StudioMediaSync::applyMediaSync(s);
    EXPECT_EQ(d.error(), "Die Clips wurden seit der Sync-Analyse verändert. Audio Sync erneut ausführen.");
    EXPECT_TRUE(d.isPresented());
    EXPECT_EQ(s.session(), after);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);

    // Nothing to change: no undo step.
    MediaSyncPlan still;
    // Read from the session as it is now, so the plan is not out of date, and the proposed
    // position is the clip's own start.
    still.sources = {MediaSyncSource::sources(after)[2]}; // not in the plan before, so no marker of it
    still.proposals = {
        PodcastCore::MediaSyncProposal{still.sources[0], still.sources[0].start, 1, 0, "", "", false}};
    still.anchors = {still.sources[0].id};
    d.setPlan(still);
    d.setSelected({still.sources[0].id});
    // A new group would be a change in itself and would cost an undo step.
    d.setCreateEditGroup(false);
    StudioMediaSync::applyMediaSync(s);
    EXPECT_EQ(studioStatus(s).status(), "Audio Sync: Clips liegen bereits synchron.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
}

TEST_F(MediaSyncStore, TheStoreGoingAwayCancelsTheRunAndWaitsForItsWorker) {
    SyncSession media({{recordings().cameraA, 1.234}});
    StudioStore& s = storeWith(media);
    StudioMediaSync::showMediaSync(s);
    StudioMediaSync::analyzeMediaSync(s);
    ASSERT_TRUE(mediaSync(s).running());
    const auto started = std::chrono::steady_clock::now();
    // Destroys the store while the worker may still be reading media. From here on s and its
    // display must not be touched.
    store.reset();
    // Thirty seconds are far below the limit for a full run, so a store that waited for a long
    // analysis to finish would show up here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // Delivers what the run may still have posted to the main queue, now that the store is gone.
    AppTest::drainMainQueue();
    EXPECT_TRUE(std::filesystem::exists(media.root));
}

} // namespace
