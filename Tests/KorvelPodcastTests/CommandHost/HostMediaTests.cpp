// The session's pictures and media as a client reads them, and media.import: the plan through the real
// store's insertion, its refusals, its execution as one undo step and its re-plan after a project change.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

using namespace AppTest;
using namespace CommandAPI;
using PodcastCore::Session;

namespace {

// The second argument keeps the kinds of objects apart: in these tests 0x70 goes with tracks, 0xA0
// with audio assets, 0xB0 with movies, 0xD0 with video clips and 0xE0 with camera cuts. A new kind
// of object needs a value of its own.
Base::UUID id(std::uint8_t n, std::uint8_t kind) {
    return TestSupport::fixedID(n, kind);
}

// The same number gives the same id on each call, so a test can write movie(1).id again instead of
// keeping the asset. The length is 480000 frames, which is 10 s at 48 kHz.
PodcastCore::VideoAsset movie(std::uint8_t n, std::optional<bool> still = std::nullopt) {
    auto v = PodcastCore::VideoAsset::make(id(n, 0xB0), "Video/Kamera " + std::to_string(n) + ".mov",
                                           "Kamera " + std::to_string(n), 480000, 1000, 1920, 1080, 25);
    // Without the argument the flag stays unset instead of false. Only the flag makes a picture of
    // the asset: its name still ends in .mov and it still carries 25 fps.
    v.stillImage = still;
    return v;
}

const Base::UUID gast = id(2, 0x70);
const Base::UUID stereoAsset = id(2, 0xA0);
const Base::UUID cameraSound = id(3, 0xA0);

// Three mono tracks "Host", "Gast" and "Dritte", a stereo medium in the pool, a camera movie with its sound.
Session importSession() {
    Session s;
    s.title = "Folge";
    auto mono = monoAsset();
    // The other two media are copies of the mono one, so each needs its own id, or lookups by
    // mediaID could not tell them apart. Two channels instead of one are what the stereo refusal
    // below depends on.
    auto stereo = mono;
    stereo.id = stereoAsset;
    stereo.filename = "Musik.f32";
    stereo.name = "Musik";
    stereo.channels = 2;
    auto sound = mono;
    sound.id = cameraSound;
    sound.filename = "Kamera.f32";
    sound.name = "Kamera 1 Ton";
    // The camera's sound enters the pool as an ordinary audio asset. It becomes the sound of a
    // movie only when a test adds that movie and sets its audioAssetID to this id.
    s.assets = {mono, stereo, sound};
    s.tracks.push_back(PodcastCore::Track::make(
        id(1, 0x70), "Host", 0, 1, 0, 0, 0, false, false, false, 0,
        {PodcastCore::Clip::make(clipID(1), mono.id, "Intro", 0, 0, 48000, 0, 0, 0)}));
    // "Gast" starts without clips, so after an import the single clip on it must be the imported
    // one.
    s.tracks.push_back(PodcastCore::Track::make(gast, "Gast", 0, 1, 0, 0, 0, false, false, false, 1));
    s.tracks.push_back(
        PodcastCore::Track::make(id(3, 0x70), "Dritte", 0, 1, 0, 0, 0, false, false, false, 2));
    return s;
}

} // namespace

// Sources are reported per video track, in track order. Each track gets one clip of its own here,
// so the shares, ranges and sound tracks can be checked source by source.
TEST_F(HostTest, VideoSourcesReportSharesCamerasAndSound) {
    Session s = hostSession();
    s.video.enabled = true;
    s.video.tracks.push_back(PodcastCore::VideoTrack::make(3, "Standbild"));
    s.video.assets = {movie(1), movie(2, true)};
    // Camera 1 covers frames 0 to 96000 and camera 2 covers 96000 to 96000 + 144000 = 240000. The
    // picture on track 3 lasts just 100 frames and is never cut to.
    s.video.clips.push_back(PodcastCore::VideoClip::make(id(1, 0xD0), movie(1).id, "a", 0, 0, 96000, 1));
    s.video.clips.push_back(PodcastCore::VideoClip::make(id(2, 0xD0), movie(1).id, "b", 96000, 0, 144000, 2));
    s.video.clips.push_back(PodcastCore::VideoClip::make(id(3, 0xD0), movie(2).id, "c", 10, 0, 100, 3));
    // Stored out of order: the later cut first.
    s.video.multicam.cuts = {PodcastCore::CameraCut{std::nullopt, id(2, 0xE0), 96000, 2},
                             PodcastCore::CameraCut{std::nullopt, id(1, 0xE0), 0, 1}};
    PodcastCore::SpeakerFollowSettings follow;
    // Three links go in and two assignments come out, because the middle one joins the camera's
    // own sound track to camera 2. The microphone keeps both of its links, the second of them to
    // camera 2.
    follow.links = {{monoTrack, 1}, {cameraTrack, 2}, {monoTrack, 2}};
    follow.manualCamera = 3;
    s.speakerFollow = follow;

    for (bool multicam : {true, false}) {
        SCOPED_TRACE(multicam ? "multicam on" : "multicam off");
        s.video.multicam.enabled = multicam;
        store->setSession(s);
        auto out = host->videoSources();
        EXPECT_EQ(out.frameRate, "25 fps");
        EXPECT_EQ(out.resolution, "1080p");
        EXPECT_EQ(out.canvas, "Querformat · 16:9");
        // Two cuts are stored but one is counted: the cut at frame 0 only sets the opening camera,
        // the one at 96000 changes it.
        EXPECT_EQ(out.multicamCuts, 1);
        ASSERT_EQ(out.sources.size(), 3u);
        const auto& one = out.sources[0];
        const auto& two = out.sources[1];
        const auto& still = out.sources[2];
        if (multicam) {
            // The program runs for 240000 frames. Camera 1 is on air for the first 96000, which is
            // 0.4, and camera 2 for the other 144000, which is 0.6. A source that is never shown
            // reports 0.0, not an empty value.
            EXPECT_EQ(one.programShare, std::optional(0.4));
            EXPECT_EQ(two.programShare, std::optional(0.6));
            EXPECT_EQ(still.programShare, std::optional(0.0));
        } else {
            // The optionals are tested for presence, not for their value, so even a share of 0.0
            // would fail here. With multicam off there is no program to have a share of.
            EXPECT_FALSE(one.programShare || two.programShare || still.programShare);
        }
        EXPECT_EQ(one.cameraSoundTrackIDs, std::vector<Base::UUID>{cameraTrack});
        EXPECT_EQ(two.detachedSoundTrackIDs, std::vector<Base::UUID>{detachedTrack});
        EXPECT_EQ(two.startFrames, std::optional<std::int64_t>(96000));
        EXPECT_EQ(two.endFrames, std::optional<std::int64_t>(240000));
        EXPECT_TRUE(one.usableAsCamera);
        EXPECT_FALSE(still.usableAsCamera);
        EXPECT_EQ(still.stillImageCount, 1);
        // The link to a camera's own sound gives no assignment; one track may have two.
        ASSERT_EQ(out.speakerAssignments.size(), 2u);
        EXPECT_EQ(out.speakerAssignments[1].camera, 2);
        EXPECT_EQ(out.wideCamera, std::optional<std::int64_t>(3));
    }
}

// Covers how one entry is put together from several parts of the session, then the filter and the
// paging.
TEST_F(HostTest, MediaListNamesFilesLinksAndPages) {
    Session s = hostSession();
    auto sound = monoAsset();
    sound.id = cameraSound;
    // The folders and the trailing slash are there on purpose: the list has to reduce this path to
    // its last real component, "Ton.f32".
    sound.filename = "Media/Kamera/Ton.f32/";
    s.assets.push_back(sound);
    auto cam = movie(1);
    // The link is stored on the movie alone, yet the list must report it from both sides: the
    // sound names the movie and the movie names the sound.
    cam.audioAssetID = cameraSound;
    s.video.assets = {cam, movie(2, true)};
    s.sourceTranscripts.push_back(PodcastCore::AssetTranscript{});
    // The transcript has no text. Naming the asset is enough for it to count as transcribed.
    s.sourceTranscripts[0].assetID = cameraSound;
    // The camera sound's only clip lies on the camera's sound track.
    s.tracks[2].clips[0].assetID = cameraSound;
    store->setSession(s);

    auto all = run("media.list");
    ASSERT_TRUE(all.response.ok) << all.text;
    auto out = Commands::MediaList::Output::fromJSON(*all.response.output);
    // Audio comes first and the video assets follow in stored order, so index 0 is the sound, 1
    // the movie and 2 the picture.
    ASSERT_EQ(out.total, 3);
    EXPECT_EQ(out.items[0].fileName, "Ton.f32");
    EXPECT_EQ(out.items[0].clipCount, 1);
    EXPECT_EQ(out.items[0].linkedMediaID, std::optional(cam.id));
    EXPECT_TRUE(out.items[0].transcribed);
    EXPECT_EQ(out.items[1].fileName, "Kamera 1.mov");
    EXPECT_EQ(out.items[1].linkedMediaID, std::optional(cameraSound));
    // The movie has no transcript of its own; it counts as transcribed through its linked sound.
    EXPECT_TRUE(out.items[1].transcribed);
    EXPECT_EQ(out.items[2].kind, "image");
    EXPECT_FALSE(out.items[2].sourceFPS);

    auto images =
        Commands::MediaList::Output::fromJSON(*run("media.list", R"({"kind":"image"})").response.output);
    EXPECT_EQ(images.total, 1);
    // An offset equal to the total is valid and gives an empty last page, not an error.
    auto beyond =
        Commands::MediaList::Output::fromJSON(*run("media.list", R"({"offset":3})").response.output);
    EXPECT_TRUE(beyond.items.empty());
    EXPECT_FALSE(beyond.hasMore);

    // 3 + 247 = 250 media, more than one page holds. Without an explicit limit a page has 200
    // entries, so 50 remain. The random ids are needed because monoAsset() returns the same id
    // each time.
    for (int i = 0; i < 247; ++i) {
        auto a = monoAsset();
        a.id = Base::UUID::random();
        s.assets.push_back(a);
    }
    store->setSession(s);
    auto page = Commands::MediaList::Output::fromJSON(*run("media.list").response.output);
    EXPECT_EQ(page.total, 250);
    EXPECT_EQ(page.items.size(), 200u);
    EXPECT_TRUE(page.hasMore);
}

// The command only prepares a plan; the clip reaches the track once the waiting plan is confirmed.
// The position 2892000 / 48000 is 60.25 s, shown as "1:00,25".
TEST_F(HostTest, ImportPlansThePoolMediumAndRunsAsOneUndoStep) {
    store->setSession(importSession());
    const auto undoBefore = undoCounts(*store).undoCount();
    auto asked =
        run("media.import", "{\"mediaID\":\"" + monoAsset().id.text() +
                                "\",\"positionFrames\":2892000,\"trackID\":\"" + gast.text() + "\"}");
    ASSERT_TRUE(asked.response.ok) << asked.text;
    auto plan = waiting();
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->changes.size(), 1u);
    EXPECT_EQ(plan->changes[0].kind, "insert");
    EXPECT_EQ(plan->changes[0].description, "„Sprecher“ auf „Gast“ ab 1:00,25");
    EXPECT_EQ(plan->risk, PlanRisk::low);
    EXPECT_EQ(plan->summary, "„Sprecher“ einsetzen");
    const auto clip = *plan->changes[0].clipID;

    // A change of the project meanwhile: the plan is made again on the new session and waits again.
    updateTrack(*store, id(1, 0x70), "name", [](PodcastCore::Track& t) { t.name = "Moderation"; });
    // This confirmation does not run the import, because the plan was made for the session before
    // the rename. A fresh plan takes its place with a notice, and its new clip id proves that it
    // was rebuilt and not just shown again.
    host->confirm(plan->id);
    ASSERT_TRUE(waiting());
    EXPECT_TRUE(waiting()->notice);
    EXPECT_NE(*waiting()->changes[0].clipID, clip);

    auto job = confirmWaiting();
    ASSERT_EQ(job.state, CommandJobState::succeeded) << job.message;
    EXPECT_NE(job.message.find("ein Rückgängig-Schritt"), std::string::npos) << job.message;
    const auto& tracks = store->session().tracks;
    ASSERT_EQ(tracks[1].clips.size(), 1u);
    EXPECT_EQ(tracks[1].clips[0].start, 2892000);
    // The rename made in between must survive, which shows that the import ran on the current
    // session and not on the one first planned for.
    EXPECT_EQ(tracks[0].name, "Moderation");
    // Two steps since the count was taken: the rename is one and the whole import is the other.
    EXPECT_EQ(undoCounts(*store).undoCount(), undoBefore + 2);
}

// Each refusal must name the parameter at fault and give a text that helps the caller choose a
// better one, and none may leave a trace in the store.
TEST_F(HostTest, ImportRefusalsChangeNothing) {
    store->setSession(importSession());
    Session s = store->session();
    auto cam = movie(1);
    cam.audioAssetID = cameraSound;
    s.video.enabled = true;
    s.video.assets = {cam};
    store->setSession(s);
    const auto before = store->session();
    const auto undo = undoCounts(*store).undoCount();
    // The third case breaks two rules at once, a trackID for a movie and a video track 9 that does
    // not exist. Its expected path is trackID, so the wrong kind of track is reported before the
    // missing one.
    struct Case {
        const char* what;
        std::string input;
        std::string path;
        std::string text;
    } cases[] = {
        {"the sound of a movie", "{\"mediaID\":\"" + cameraSound.text() + "\"}", "mediaID", "folgt ihm"},
        {"an unknown medium", "{\"mediaID\":\"" + id(9, 0xA0).text() + "\"}", "mediaID", "media_list"},
        {"a movie onto an audio track",
         "{\"mediaID\":\"" + cam.id.text() + "\",\"trackID\":\"" + gast.text() + "\",\"videoTrackID\":9}",
         "trackID", "videoTrackID statt trackID"},
        {"a movie onto a missing video track", "{\"mediaID\":\"" + cam.id.text() + "\",\"videoTrackID\":9}",
         "videoTrackID", "Diese Videospur gibt es nicht."},
        {"audio with a video track", "{\"mediaID\":\"" + monoAsset().id.text() + "\",\"videoTrackID\":1}",
         "videoTrackID", "trackID statt videoTrackID"},
        {"a camera sound track as target",
         "{\"mediaID\":\"" + monoAsset().id.text() + "\",\"trackID\":\"" + id(7, 0x70).text() + "\"}",
         "trackID", "Diese Audiospur gibt es nicht."},
        {"a stereo file onto a mono track",
         "{\"mediaID\":\"" + stereoAsset.text() + "\",\"trackID\":\"" + gast.text() + "\"}", "trackID",
         "Stereodatei auf zwei Monospuren"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = run("media.import", c.input);
        // A fatal check inside the loop ends the whole test, so the cases after an unexpectedly
        // accepted one do not run.
        ASSERT_FALSE(a.response.ok);
        EXPECT_EQ(a.code(), "invalid_parameter");
        ASSERT_TRUE(a.response.error->issues);
        EXPECT_EQ(a.response.error->issues->front().path, c.path);
        EXPECT_NE(a.message().find(c.text), std::string::npos) << a.message();
    }
    EXPECT_FALSE(waiting());
    // Session and undo count are compared separately, since an edit that was made and taken back
    // could leave the session equal but not the history.
    EXPECT_EQ(store->session(), before);
    EXPECT_EQ(undoCounts(*store).undoCount(), undo);
}

// In shuffle an insertion pushes later clips back, so the plan must list those clips as changes of
// their own before the user agrees.
TEST_F(HostTest, AMovieInShuffleNamesTheClipsThatMove) {
    Session s = importSession();
    s.video.enabled = true;
    auto cam = movie(1);
    cam.filename = "Kamera1.mov";
    s.video.assets = {cam};
    s.video.clips.push_back(PodcastCore::VideoClip::make(id(1, 0xD0), movie(1).id, "Totale", 0, 0, 96000, 1));
    store->setSession(s);
    // The mode has to be set before the command runs, because the plan is worked out from the mode
    // in force at that moment.
    timelineState(*store).setEditMode(PodcastCore::EditMode::shuffle);
    auto asked = run("media.import",
                     "{\"mediaID\":\"" + movie(1).id.text() + "\",\"positionFrames\":0,\"videoTrackID\":1}");
    ASSERT_TRUE(asked.response.ok) << asked.text;
    auto plan = waiting();
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->notes.size(), 2u);
    EXPECT_EQ(plan->notes[1], "Bearbeitungsmodus Shuffle: Spätere Clips auf der Spur rücken nach hinten.");
    ASSERT_EQ(plan->changes.size(), 2u) << plan->changes[0].description;
    // Searching with rfind from position 0 is a prefix test; whatever the description adds after
    // the time is left open.
    EXPECT_EQ(plan->changes[0].description.rfind("„Kamera 1“ auf „Video 1“ ab 0:00", 0), 0u)
        << plan->changes[0].description;
    const auto& moved = plan->changes[1];
    EXPECT_EQ(moved.kind, "move");
    EXPECT_EQ(moved.videoTrackID, std::optional<std::int64_t>(1));
    EXPECT_EQ(moved.fromFrames, std::optional<std::int64_t>(0));
    // The expected time is formatted from the plan's own start frame. This ties the text to the
    // number in the same change, but does not fix how far "Totale" moves.
    EXPECT_EQ(moved.description,
              "Videospur 1 · Totale rückt nach " +
                  PodcastCore::AssistantInterpreter::time(static_cast<double>(*moved.startFrames) / 48000));
    // The plain insertion above was rated low. Moving a clip the user did not name raises the risk
    // to medium.
    EXPECT_EQ(plan->risk, PlanRisk::medium);
    EXPECT_EQ(plan->summary, "„Kamera 1“ einsetzen · andere Clips rücken");
    EXPECT_EQ(confirmWaiting().state, CommandJobState::succeeded);
}
