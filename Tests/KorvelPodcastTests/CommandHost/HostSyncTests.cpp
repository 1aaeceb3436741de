// Audio sync through the host on a real store: German speech after a clap on the host microphone and the
// same sound in camera movies (Production/MediaSyncFixtures.hpp), the real sync run, the report, the plan's
// changes in their German form, each plan committed, confirmed and verified, a drift resync whose new pieces
// still match the plan, a repeat that finds nothing to do, and the request's refusals before any job.

#include "KorvelPodcast/CommandHost/CommandAPIJobs.hpp"

#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"
#include "KorvelPodcastTests/Production/MediaSyncFixtures.hpp"

#include <limits>
// GCC 12 with the sanitizers misreads libstdc++'s regex automaton as used uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

using namespace AppTest;
using namespace CommandAPI;
using namespace KorvelPodcast;
using namespace MediaSyncUITest;
using PodcastCore::Session;

// Gives each test a store over a media session with the cameras it asks for, and keeps that
// session's ids and expected positions for the comparisons.
class HostSync : public HostTestOf<StoreTest> {
  protected:
    std::unique_ptr<SyncSession> media;

    // Empty on purpose: the cameras differ from test to test, so store and host are set up in
    // open().
    void SetUp() override {}

    void open(std::vector<Camera> cameras, std::int64_t secondCameraStart = 0) {
        media = std::make_unique<SyncSession>(std::move(cameras));
        // Zero leaves the clip where the fixture put it, and a session with one camera has no
        // second clip to move.
        if (secondCameraStart && media->session.video.clips.size() > 1) {
            media->session.video.clips.mutableItems().at(1).start = secondCameraStart;
            // The start was written straight into the stored items, so the session is validated
            // again before the store gets it.
            media->session.validate();
        }
        StudioStore& s = makeStore();
        s.setWorkRoot(media->root);
        s.setSession(media->session);
        // The session is marked ready before the host is attached, so no request meets a store
        // that is still starting.
        startup(s).setSessionReady(true);
        attach(s);
    }

    // Returns a reference into the report, which has to outlive it. A missing clip throws, since
    // there is no empty value to return, and gtest reports that as a failure.
    const Commands::SyncReport::Clip& row(const Commands::SyncReport& report, const Base::UUID& id) {
        for (const auto& c : report.clips)
            if (c.clipID == id)
                return c;
        throw std::runtime_error("no row");
    }
};

// Follows one plan all the way: analysis, report, plan, commit, a second analysis on the aligned
// clips and undo. The session is compared before the commit and after the undo, so a change made
// too early or left behind is noticed.
TEST_F(HostSync, CamerasLineUpWithTheHostAsOnePlanThatVerifiesAndARepeatFindsNothing) {
    // Camera 2 starts 20 s in, so it has to move earlier.
    open({{recordings().cameraA, 1.234}, {recordings().cameraB, 2.5}}, 960000);
    const Session before = store->session();
    Answer started = run("audio.synchronize");
    // Two cameras and the host microphone make three.
    EXPECT_EQ(started.job().message, "Audio Sync vergleicht 3 Clips …");
    const Commands::Job analysed = ended(started);
    ASSERT_EQ(analysed.state, CommandJobState::succeeded) << analysed.message;
    ASSERT_TRUE(analysed.synchronization);
    const auto& report = *analysed.synchronization;
    EXPECT_EQ(report.method, "clap");
    EXPECT_EQ(report.safeMatches, 2);
    EXPECT_EQ(report.reviewPoints, 0);
    EXPECT_FALSE(report.alreadyInSync);
    ASSERT_EQ(report.clips.size(), 3u);
    const auto& hostRow = row(report, media->hostClip);
    EXPECT_TRUE(hostRow.reference);
    EXPECT_EQ(hostRow.confidence, 1);
    EXPECT_EQ(hostRow.kind, "audio");
    // The reference is what the others are measured against, so it has no proposed start of its
    // own.
    EXPECT_FALSE(hostRow.proposedStartFrames);
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& camera = row(report, media->cameraClips[k]);
        EXPECT_EQ(camera.kind, "video");
        EXPECT_TRUE(camera.safe);
        ASSERT_TRUE(camera.proposedStartFrames);
        // The tolerance of 48 frames is one millisecond at 48000 frames a second.
        EXPECT_NEAR(static_cast<double>(*camera.proposedStartFrames), static_cast<double>(media->expected[k]),
                    48);
        // The offset is the way from the current to the proposed start, negative for a move to the
        // left. Camera 2 goes from 960000 frames, 20 s, to about 8 s and so has roughly −12 s.
        EXPECT_DOUBLE_EQ(*camera.offsetSeconds,
                         static_cast<double>(*camera.proposedStartFrames - camera.currentStartFrames) /
                             48000.0);
    }
    EXPECT_EQ(analysed.message,
              "Plan bereit: 2 Clips ausrichten. edit_commit bittet den User um Bestätigung.");

    auto plan = host->work().plan(analysed.plan->planID);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->title, "Audio synchronisieren");
    EXPECT_EQ(plan->done, "Audio Sync: 2 Clips ausgerichtet");
    EXPECT_EQ(plan->risk, PlanRisk::medium);
    // Two moves and the edit group; the moves come first in the order of the video clips, which
    // the loop after the commit relies on.
    ASSERT_EQ(plan->changes.size(), 3u);
    // About 10 s − 1.234 s + the reserve later; from 20 s to about 8 s earlier.
    EXPECT_TRUE(std::regex_match(plan->changes[0].description,
                                 std::regex("„Video 1“ · Kamera 1 um \\+9,2[89]\\d s verschieben")))
        << plan->changes[0].description;
    EXPECT_TRUE(std::regex_match(plan->changes[1].description,
                                 std::regex("„Video 2“ · Kamera 2 um \u2212\\d\\d,\\d{3} s verschieben")))
        << plan->changes[1].description;
    EXPECT_EQ(plan->changes[1].fromFrames, 960000);
    EXPECT_EQ(plan->changes[1].videoTrackID, 2);
    EXPECT_EQ(plan->changes[2].kind, "editGroup");
    EXPECT_EQ(plan->changes[2].description, "Schnittgruppe „Audio Sync“ für die ausgerichteten Spuren");
    EXPECT_EQ(plan->notes,
              std::vector<std::string>{"Nur sichere Treffer werden verschoben; unsichere bekommen "
                                       "eine Prüfmarke. Originale bleiben unverändert."});
    // Up to here there is a plan and no change: the analysis alone must leave the session as it
    // was.
    EXPECT_EQ(store->session(), before);

    const Commands::Job executed = commitAndConfirm(analysed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    // Beyond having run, the execution has compared its result with the plan.
    EXPECT_TRUE(executed.execution->verified);
    ASSERT_EQ(store->session().editGroups.size(), 1u);
    EXPECT_EQ(store->session().editGroups[0].name, "Audio Sync");
    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_EQ(store->session().video.clips.at(k).start, *plan->changes[k].startFrames);

    // Everything already lies where the analysis puts it.
    const Commands::Job again = ended(run("audio.synchronize", R"({"method":"sound"})"));
    ASSERT_EQ(again.state, CommandJobState::succeeded) << again.message;
    EXPECT_EQ(again.message, "Clips liegen bereits synchron. Nichts zu ändern.");
    EXPECT_FALSE(again.plan);
    ASSERT_TRUE(again.synchronization);
    EXPECT_EQ(again.synchronization->method, "sound");
    EXPECT_TRUE(again.synchronization->alreadyInSync);

    // A single undo takes back both moves and the edit group, so the commit counts as one step.
    store->undo();
    EXPECT_EQ(store->session(), before);
}

// A resync cuts a clip into pieces that did not exist when the plan was made, and verification has
// to cope with them. The number of cuts depends on the analysis, so the test counts them in the
// plan and derives the rest from that.
TEST_F(HostSync, ADriftResyncPlanVerifiesWithItsNewPieces) {
    open({{recordings().drifting, 0.5}});
    const Session before = store->session();
    const Commands::Job analysed = ended(run("audio.synchronize"));
    ASSERT_EQ(analysed.state, CommandJobState::succeeded) << analysed.message;
    ASSERT_TRUE(analysed.plan) << analysed.message;
    auto plan = host->work().plan(analysed.plan->planID);
    std::size_t cuts = 0;
    for (const auto& change : plan->changes)
        if (change.kind == "cut") {
            ++cuts;
            EXPECT_EQ(change.description, "Nachsync-Schnitt gegen Uhrendrift auf Videospur 1");
        }
    ASSERT_GE(cuts, 1u) << analysed.message;
    // The note gives the same number as the listed changes and has its own form for exactly one
    // cut. It is the last note of the plan.
    EXPECT_EQ(plan->notes.back(), std::to_string(cuts) +
                                      (cuts == 1 ? " Nachsync-Schnitt" : " Nachsync-Schnitte") +
                                      " gegen Uhrendrift (Einstellung des Fensters Audio Sync).");

    const Commands::Job executed = commitAndConfirm(analysed);
    ASSERT_EQ(executed.state, CommandJobState::succeeded) << executed.message;
    EXPECT_TRUE(executed.execution->verified);
    // Each cut turns one piece into two, so the session gains exactly as many clips as there are
    // cuts.
    EXPECT_EQ(store->session().video.clips.size(), before.video.clips.size() + cuts);
    store->undo();
    EXPECT_EQ(store->session(), before);
}

// Checks the refusals through the host first, then calls syncRequest directly to see how an
// accepted input is turned into clips, reference and window.
TEST_F(HostSync, TheRequestIsCheckedBeforeAnyJobAndChangesNothing) {
    open({{recordings().cameraA, 1.234}});
    const Base::UUID hostID = media->hostClip, camera = media->cameraClips[0];
    // A well-formed id that belongs to no clip of the session, so the refusal is about the clip
    // and not about the format.
    const Base::UUID stranger = TestSupport::fixedID(9, 0xAB);
    const std::string id = "\"" + hostID.text() + "\"", cam = "\"" + camera.text() + "\"";
    struct Case {
        const char* what;
        std::string input;
        std::string message;
        std::string path;
    };
    // The same id twice counts as one clip, so the second case fails on the minimum of two and not
    // on the repetition itself.
    const std::vector<Case> cases{
        {"unknown clip", "{\"clipIDs\":[" + id + ",\"" + stranger.text() + "\"]}",
         "Ungültiger Parameter „clipIDs“: Clip " + stranger.text() +
             " gibt es nicht oder er hat keinen Ton für Audio Sync.",
         "clipIDs"},
        {"one clip twice", "{\"clipIDs\":[" + id + "," + id + "]}",
         "Audio Sync braucht mindestens zwei Audio- oder Videoclips.", "clipIDs"},
        {"reference not compared",
         "{\"clipIDs\":[" + id + "," + cam + "],\"referenceClipID\":\"" + stranger.text() + "\"}",
         "Ungültiger Parameter „referenceClipID“: Die Referenz muss einer der verglichenen Clips sein.",
         "referenceClipID"},
    };
    const Session before = store->session();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = run("audio.synchronize", c.input);
        EXPECT_EQ(a.code(), "invalid_parameter") << a.text;
        EXPECT_EQ(a.message(), c.message);
        ASSERT_TRUE(a.response.error);
        ASSERT_TRUE(a.response.error->issues);
        ASSERT_EQ(a.response.error->issues->size(), 1u);
        EXPECT_EQ((*a.response.error->issues)[0].path, c.path);
    }
    // All three refusals came before a job was created, so nothing is left to cancel or to poll.
    EXPECT_TRUE(host->work().jobs().empty());
    EXPECT_EQ(store->session(), before);

    // The clap window is clamped; "sound" drops it; a clip given twice counts once, in session order.
    for (const auto& [seconds, window] : {std::pair{1.0, 2.0}, {1000.0, 600.0}, {45.0, 45.0}}) {
        // A new input for each pair: 1 second is raised to 2, 1000 is cut to 600 and 45 passes
        // unchanged.
        Commands::AudioSynchronize::Input input;
        input.method = "clap";
        input.clapSeconds = seconds;
        EXPECT_EQ(host->syncRequest(input).window, window);
    }
    Commands::AudioSynchronize::Input sound;
    sound.method = "sound";
    sound.clapSeconds = 30;
    // The camera is named first and twice. Two sources remain, with the host clip in front, and it
    // also becomes the reference because none was given.
    sound.clipIDs = std::vector{camera, hostID, camera};
    const auto request = host->syncRequest(sound);
    EXPECT_FALSE(request.clap);
    EXPECT_FALSE(request.window);
    ASSERT_EQ(request.sources.size(), 2u);
    EXPECT_EQ(request.sources[0].id, hostID);
    EXPECT_EQ(request.reference, hostID);
    // An empty input means the clap method with a window of 60 seconds.
    EXPECT_EQ(host->syncRequest({}).window, 60.0);

    // Seventeen sources without a choice.
    Session many = before;
    // Works on a copy of the tracks and assigns it back as a whole below.
    auto tracks = many.tracks.items();
    // Fifteen more clips with the host clip and the camera make 17, one above the limit of 16.
    // Each is 24000 frames long and starts 48000 after the last, so they do not overlap.
    for (int k = 0; k < 15; ++k)
        tracks[1].clips.push_back(PodcastCore::Clip::make(Base::UUID::random(), before.assets[0].id, "Stück",
                                                          k * 48000, 0, 24000, 0, 0, 0));
    many.tracks = tracks;
    store->setSession(many);
    Answer tooMany = run("audio.synchronize");
    EXPECT_EQ(tooMany.message(),
              "Ungültiger Parameter „clipIDs“: Audio Sync vergleicht höchstens 16 Clips, die "
              "Session hat 17. Mit clipIDs eine Auswahl angeben.");
    EXPECT_TRUE(host->work().jobs().empty());
}

// The speaker report over level windows: thresholds, margins, the −160 dB floor of a missing level, the
// stable ranking of equal levels and a track linked twice.
TEST(HostSpeakerActivity, WindowsAreRankedAndCountedByTheThresholdAndMargin) {
    const Base::UUID anna = TestSupport::fixedID(1, 0x51), ben = TestSupport::fixedID(2, 0x51);
    PodcastCore::SpeakerFollowSettings settings;
    // Each link pairs a track with a camera number. Their order is also the order of the speakers
    // in the report.
    settings.links = {{anna, 1}, {ben, 2}};
    settings.thresholdDB = -40;
    settings.dominanceDB = 6;
    settings.manualCamera = 3;
    Session session;
    // Anna alone has a track in the session. Ben's link points to none, so his row gets the
    // general name "Spur".
    session.tracks.push_back(PodcastCore::Track::make(anna, "Anna", 0, 1, 0, 0, 0, false, false, false, 0));
    auto window = [](std::map<Base::UUID, double> levels) {
        PodcastCore::SpeakerLevelWindow w;
        w.levelsDB = std::move(levels);
        return w;
    };
    // Five windows make 0.5 s, so each counts for 0.1 s. Someone speaks from −40 dB up and leads
    // with a margin of 6 dB: 10 dB in the first window is enough, 4 dB in the second is not.
    const std::vector<PodcastCore::SpeakerLevelWindow> windows{
        window({{anna, -20}, {ben, -30}}), // Anna leads by 10 dB
        window({{anna, -20}, {ben, -24}}), // both speak, no one leads
        window({{ben, -25}}),              // Anna missing: −160, Ben leads
        window({{anna, -50}, {ben, -60}}), // silence
        window({{anna, -30}, {ben, std::numeric_limits<double>::quiet_NaN()}}), // Ben left out: Anna leads
    };
    const auto report = CommandAPIHost::activity(windows, settings, session);
    EXPECT_DOUBLE_EQ(report.analysedSeconds, 0.5);
    // Both are above the threshold in the first two windows, which gives 0.2 s. A clear leader
    // does not keep a window from counting as overlap.
    EXPECT_NEAR(report.overlapSeconds, 0.2, 1e-12);
    EXPECT_NEAR(report.silenceSeconds, 0.1, 1e-12);
    EXPECT_EQ(report.wideCamera, 3);
    ASSERT_EQ(report.speakers.size(), 2u);
    EXPECT_EQ(report.speakers[0].trackName, "Anna");
    EXPECT_EQ(report.speakers[1].trackName, "Spur");
    // Anna is active in windows one, two and five and leads in one and five. Ben is active in the
    // first three and leads in the third, where she has no level.
    EXPECT_NEAR(report.speakers[0].activeSeconds, 0.3, 1e-12);
    EXPECT_NEAR(report.speakers[0].leadingSeconds, 0.2, 1e-12);
    EXPECT_NEAR(report.speakers[1].activeSeconds, 0.3, 1e-12);
    EXPECT_NEAR(report.speakers[1].leadingSeconds, 0.1, 1e-12);
    // The share is leading time over analysed time, 0.2 / 0.5, and not over the time in which
    // someone speaks.
    EXPECT_NEAR(report.speakers[0].share, 0.4, 1e-12);
    // 12.5 is rounded up to a whole number, and a space stands before the sign.
    EXPECT_EQ(CommandAPIHost::percent(0.125), "13 %");

    // A track linked twice is listed twice; equal levels leave a margin of 0, so neither leads.
    settings.links = {{anna, 1}, {anna, 3}};
    const auto twice = CommandAPIHost::activity({windows[0]}, settings, session);
    ASSERT_EQ(twice.speakers.size(), 2u);
    EXPECT_EQ(twice.speakers[0], (Commands::SpeakerActivity::Speaker{anna, "Anna", 1, 0.1, 0, 0}));
    // Both entries of the track are above the threshold, so the window counts as overlap although
    // one person speaks.
    EXPECT_NEAR(twice.overlapSeconds, 0.1, 1e-12);

    // Without windows the analysed time is 0, and the share has to be 0 and not the result of a
    // division by it.
    const auto empty = CommandAPIHost::activity({}, settings, session);
    EXPECT_EQ(empty.analysedSeconds, 0);
    EXPECT_EQ(empty.speakers[0].share, 0);
}
