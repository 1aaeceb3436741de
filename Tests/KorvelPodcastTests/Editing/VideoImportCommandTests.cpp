// The video import commands on a real store with ffmpeg-made movies (H.264 with stereo AAC, and without
// sound) and a PNG: placement over the tracks, one undo step, all or nothing on cancel and failure, and
// the camera sound of movies already in the session.

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoCanvasControls.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TempFolder.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using AppTest::StoreTest;
using KorvelPodcast::StudioStore;
using PodcastCore::Session;
using PodcastCore::VideoClip;
namespace Editing = KorvelPodcast::Editing;
namespace Paths = PodcastCore::SessionPaths;
namespace fs = std::filesystem;

namespace {

// Session times count in steps of 1/48,000 s, so 2 * second is 96,000. The movie helpers below
// take their length in plain seconds instead, and the two must not be mixed.
constexpr std::int64_t second = 48'000;

// Goes through the shell: -y overwrites an existing file instead of asking, and the empty standard
// input keeps ffmpeg from waiting for keys or eating the test runner's input. The arguments are
// pasted in as they are, so callers put single quotes round each path. True needs exit status 0.
bool ffmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -v error -y " + arguments + " </dev/null").c_str()) == 0;
}

// A 320 × 240 movie at 25 fps, with stereo sound unless `silent`.
bool makeMovie(const std::string& path, double seconds, bool silent = false) {
    // Both inputs get the same text, for example "2.000000" for 2, so picture and sound end
    // together.
    const std::string d = std::to_string(seconds);
    std::string args = "-f lavfi -i testsrc=size=320x240:rate=25:duration=" + d;
    // Without this second input and its codec options the movie gets no audio stream at all, which
    // differs from a stream of silence: the import then has nothing to decode.
    if (!silent)
        args += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + d + " -ac 2 -c:a aac";
    return ffmpeg(args + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + path + "'");
}

// Sorted, because a directory iterator promises no order and two listings are compared with each
// other. With the error code a missing folder gives an empty list instead of an exception, so the
// empty checks also hold when an import never created the folder.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class VideoImportCommands : public StoreTest {
  protected:
    // The inputs lie in a folder of their own, so that a listing of the store's video folder
    // counts only what an import put there.
    TestSupport::TempFolder sources{"video-import-sources"};
    // The check is an EXPECT because googletest's ASSERT macros need a function that returns void.
    // A failed ffmpeg run is reported here with the file name, and the test goes on with a path
    // that may not exist.
    std::string movie(const std::string& name, double seconds = 1, bool silent = false) {
        const std::string path = sources.path + "/" + name;
        EXPECT_TRUE(makeMovie(path, seconds, silent)) << name;
        return path;
    }
    std::string video(const StudioStore& s) const { return Paths::video(s.workRoot()); }
    std::string media(const StudioStore& s) const { return Paths::media(s.workRoot()); }

    // Imports finish through the event loop, so it has to be turned here; a plain sleep would wait
    // for nothing. Both flags must drop before the session is read. After 120 s the loop gives up
    // and the two asserts report it, but they leave only this helper, not the calling test.
    static void settle(StudioStore& s) {
        QElapsedTimer timer;
        timer.start();
        while ((s.isBusy() || mediaImport(s).running()) && timer.elapsed() < 120'000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(s.isBusy());
        ASSERT_FALSE(mediaImport(s).running());
    }
    // Tracks 1 and 3 empty, track 2 with a clip of a movie that is not on disk.
    static Session withSecondTrackUsed() {
        Session s;
        s.video.enabled = true;
        auto asset = PodcastCore::VideoAsset::make(TestSupport::numberedID(1, 0xA0), "old.mov", "Alt",
                                                   10 * second, 1'000, 320, 240, 25);
        s.video.assets = {asset};
        // The clip fills track 2 from 0 to 5 s. The tests lean on both facts: track 2 is not free,
        // and its end at 5 s is where appended files go.
        s.video.clips.push_back(
            VideoClip::make(TestSupport::numberedID(1, 0xC0), asset.id, "Alt", 0, 0, 5 * second, 2));
        return s;
    }
};

} // namespace

TEST_F(VideoImportCommands, MoviesWithoutATrackStartTogetherOnFreeTracksAsOneUndoStep) {
    // The silent movie sits in the middle on purpose: it takes track 3, so a camera sound attached
    // by position instead of by movie would show up on the wrong track.
    const std::vector<std::string> files = {movie("eins.mov"), movie("zwei.mp4", 1, true), movie("drei.mov")};
    StudioStore& s = makeStore();
    s.setSession(withSecondTrackUsed());
    const Session before = s.session();
    s.setCursor(2 * second);
    // Connected before the import starts, so that the first progress report is caught as well.
    std::vector<double> fractions;
    QObject::connect(&mediaImport(s), &KorvelPodcast::MediaImportDisplay::changed, &s,
                     [&] { fractions.push_back(mediaImport(s).fraction()); });

    Editing::importVideos(s, files, std::nullopt, std::nullopt);
    // The call returns while the import is still running: busy state and status text are set
    // before any event is processed.
    EXPECT_TRUE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "Video wird lokal kopiert und geprüft …");
    settle(s);
    EXPECT_EQ(studioStatus(s).status(),
              "Video und vorhandener Originalton importiert · Bild oben, Originalton darunter im "
              "gemeinsamen Clip.");
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    const auto& v = s.session().video;
    ASSERT_EQ(v.clips.size(), 4u);
    std::vector<std::int64_t> tracks;
    // Index 0 is the clip that was there before; the three new ones were appended behind it. All
    // start at the cursor, 2 s, and not one after the other.
    for (std::size_t i = 1; i < 4; ++i) {
        tracks.push_back(v.clips[i].trackID);
        EXPECT_EQ(v.clips[i].start, 2 * second);
    }
    // Tracks 1 and 3 are free and are filled first, track 2 is skipped, and the third file needs a
    // new track 4. That also makes four tracks in total.
    EXPECT_EQ(tracks, (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(v.tracks.size(), 4u);
    // Two movies with sound: two camera sounds, each under its picture with the picture's id.
    EXPECT_EQ(s.session().assets.size(), 2u);
    // Track 3 is left out because its movie is silent. The audio track is found through its
    // videoTrackID, since its place in the list is no promise.
    for (std::int64_t track : {1, 4}) {
        const auto found = std::find_if(s.session().tracks.begin(), s.session().tracks.end(),
                                        [&](const auto& t) { return t.videoTrackID == track; });
        ASSERT_NE(found, s.session().tracks.end()) << track;
        ASSERT_EQ(found->clips.size(), 1u);
    }
    EXPECT_EQ(entries(video(s)).size(), 3u);
    // The selection ends on the track of the last file.
    EXPECT_EQ(s.selection().selectedVideoTrack(), 4);
    EXPECT_TRUE(s.selection().videoEditingFocused());
    ASSERT_FALSE(fractions.empty());
    // The fraction runs over the whole batch: it may stay equal between two reports but must not
    // fall when the next file begins, and it ends at exactly 1.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // One undo has to take back clips, movie and sound assets and the added track 4 together,
    // hence the comparison of the whole session.
    s.undo();
    EXPECT_EQ(s.session(), before);
}

TEST_F(VideoImportCommands, OntoATrackTheFilesFollowTheFocusedClip) {
    const std::vector<std::string> files = {movie("a.mov", 1, true), movie("b.mov", 2, true)};
    StudioStore& s = makeStore();
    Session start = withSecondTrackUsed();
    s.setSession(start);
    // The focused clip ends at 5 s while the cursor stands at 9 s, so the start times below tell
    // which of the two decides.
    s.selection().setSelectedVideoClip(TestSupport::numberedID(1, 0xC0));
    s.setCursor(9 * second);
    Editing::importVideos(s, files, std::nullopt, 2);
    settle(s);
    const auto clips = s.session().video.clipsOn(2);
    ASSERT_EQ(clips.size(), 3u);
    // The first file runs from 5 to 6 s, so the second starts at 6 s and keeps its own length of 2
    // s.
    EXPECT_EQ(clips[1].start, 5 * second);
    EXPECT_EQ(clips[2].start, 6 * second);
    EXPECT_EQ(clips[2].length, 2 * second);
    EXPECT_TRUE(s.session().assets.empty()); // no sound, no camera sound
}

TEST_F(VideoImportCommands, CancelAndFailuresLeaveNoFileAndNoUndoStep) {
    const std::string first = movie("first.mov");
    // The trailing underscore keeps the name apart from the constant `second`, which the same test
    // uses for times.
    const std::string second_ = movie("second.mov", 4);
    const std::string third = movie("third.mov", 4);
    {
        StudioStore& s = makeStore();
        s.setSession(withSecondTrackUsed());
        const Session before = s.session();
        QObject::connect(&mediaImport(s), &KorvelPodcast::MediaImportDisplay::changed, &s, [&] {
            // Waiting for current() to reach 2 puts the cancel behind the start of an earlier
            // file, so the empty folders below prove that earlier work is removed too. The signal
            // can also arrive while there is no cancellation object, hence the null check;
            // repeated cancel calls are harmless to the outcome expected here.
            if (mediaImport(s).current() >= 2 && mediaImport(s).cancellation() != nullptr)
                mediaImport(s).cancellation()->cancel();
        });
        Editing::importVideos(s, {first, second_, third}, std::nullopt, std::nullopt);
        settle(s);
        EXPECT_EQ(studioStatus(s).status(), "Videoimport abgebrochen.");
        EXPECT_EQ(s.session(), before);
        EXPECT_EQ(undoCounts(s).undoCount(), 0);
        // Pictures and decoded sounds live in two folders, and both have to be empty: a copied
        // movie or a half-finished sound would otherwise stay behind without a session that refers
        // to it.
        EXPECT_TRUE(entries(video(s)).empty());
        EXPECT_TRUE(entries(media(s)).empty());
    }
    // Sixteen tracks that all hold clips.
    {
        StudioStore& s = makeStore();
        Session full = withSecondTrackUsed();
        // The tracks and the clip of the helper go, but its movie asset stays, because the sixteen
        // new clips refer to it.
        full.video.tracks.clear();
        full.video.clips = {};
        // Every track gets a clip of one second, so no track is free and the import would need a
        // seventeenth. The clip ids differ by track number.
        for (std::int64_t id = 1; id <= 16; ++id) {
            full.video.tracks.push_back(PodcastCore::VideoTrack::make(id));
            full.video.clips.push_back(VideoClip::make(TestSupport::numberedID(std::uint32_t(id), 0xC1),
                                                       full.video.assets[0].id, "Alt", 0, 0, second, id));
        }
        full.validate();
        s.setSession(full);
        Editing::importVideos(s, {first}, std::nullopt, std::nullopt);
        settle(s);
        EXPECT_EQ(studioStatus(s).status(),
                  "Videoimport fehlgeschlagen: Maximal 16 Videospuren sind möglich.");
        EXPECT_EQ(s.session().video, full.video);
        EXPECT_TRUE(entries(video(s)).empty());
        EXPECT_TRUE(entries(media(s)).empty());
        EXPECT_EQ(undoCounts(s).undoCount(), 0);
    }
    // A text file named like a movie: the engine's text after the prefix.
    {
        const std::string fake = sources.path + "/notiz.mov";
        std::ofstream(fake) << "Kein Film, nur Text.\n";
        StudioStore& s = makeStore();
        // The good movie comes first, so the failure of the second file must also take back what
        // the first one has already produced.
        Editing::importVideos(s, {first, fake}, std::nullopt, std::nullopt);
        settle(s);
        // rfind with start position 0 can match only at the beginning, so a result of 0 means
        // "starts with". The rest of the text comes from the engine and is left open.
        EXPECT_EQ(studioStatus(s).status().rfind("Videoimport fehlgeschlagen: Video · ", 0), 0u)
            << studioStatus(s).status();
        EXPECT_TRUE(entries(video(s)).empty());
        EXPECT_TRUE(entries(media(s)).empty());
        EXPECT_EQ(undoCounts(s).undoCount(), 0);
        EXPECT_TRUE(s.canEdit());
    }
}

TEST_F(VideoImportCommands, MissingCameraSoundIsDecodedForMoviesAlreadyInTheSession) {
    StudioStore& s = makeStore();
    // A movie with sound and a graphic, both imported without camera sound.
    const std::string root = s.workRoot();
    // The movies are written straight into the work folder, past the import command. Nothing has
    // been imported yet, so the folder is made by hand.
    fs::create_directories(video(s));
    ASSERT_TRUE(makeMovie(video(s) + "/CAM.mov", 2));
    ASSERT_TRUE(ffmpeg("-f lavfi -i color=red:size=64x64 -frames:v 1 '" + video(s) + "/LOGO.png'"));
    Session start;
    start.video.enabled = true;
    // The byte count is read from the finished file, so that the asset agrees with what is on
    // disk.
    auto cam = PodcastCore::VideoAsset::make(
        TestSupport::numberedID(1, 0xA0), "CAM.mov", "Kamera", 2 * second,
        static_cast<std::int64_t>(fs::file_size(video(s) + "/CAM.mov")), 320, 240, 25);
    auto logo = PodcastCore::VideoAsset::make(
        TestSupport::numberedID(2, 0xA0), "LOGO.png", "Logo", 5 * second,
        static_cast<std::int64_t>(fs::file_size(video(s) + "/LOGO.png")), 64, 64, 25);
    // Marks the asset as a graphic. It has a length of 5 s like a movie but no sound to look for,
    // so it must stay without an audio asset after the command.
    logo.stillImage = true;
    start.video.assets = {cam, logo};
    start.video.clips.push_back(
        VideoClip::make(TestSupport::numberedID(1, 0xC0), cam.id, "Kamera", 0, 0, 2 * second, 1));
    s.setSession(start);
    EXPECT_TRUE(Editing::canImportMissingVideoSound(s));
    Editing::importMissingVideoSound(s);
    settle(s);
    EXPECT_EQ(studioStatus(s).status(),
              "Originalton vorhandener Videos als verknüpfte Audiospuren importiert.");
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    ASSERT_EQ(s.session().assets.size(), 1u);
    EXPECT_EQ(s.session().video.assets[0].audioAssetID, s.session().assets[0].id);
    EXPECT_FALSE(s.session().video.assets[1].audioAssetID);
    const auto sound = std::find_if(s.session().tracks.begin(), s.session().tracks.end(),
                                    [](const auto& t) { return t.videoTrackID == 1; });
    ASSERT_NE(sound, s.session().tracks.end());
    ASSERT_EQ(sound->clips.size(), 1u);
    // The sound clip carries the id of its picture clip; that shared id ties the two together.
    EXPECT_EQ(sound->clips[0].id, TestSupport::numberedID(1, 0xC0));

    // Nothing left to do: no job, no text.
    studioStatus(s).setStatus("vorher");
    EXPECT_FALSE(Editing::canImportMissingVideoSound(s));
    Editing::importMissingVideoSound(s);
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "vorher");

    // A movie without a sound track and one that cannot be read.
    ASSERT_TRUE(makeMovie(video(s) + "/MUTE.mov", 1, true));
    std::ofstream(video(s) + "/BROKEN.mov") << "kaputt";
    // Starts from the stored session, in which the first movie already has its sound, so only the
    // silent movie is left to examine. It has no clip on the timeline; being in the asset list is
    // enough.
    Session more = s.session();
    auto mute = PodcastCore::VideoAsset::make(
        TestSupport::numberedID(3, 0xA0), "MUTE.mov", "Stumm", second,
        static_cast<std::int64_t>(fs::file_size(video(s) + "/MUTE.mov")), 320, 240, 25);
    more.video.assets.push_back(mute);
    s.setSession(more);
    Editing::importMissingVideoSound(s);
    settle(s);
    EXPECT_EQ(studioStatus(s).status(), "Die geprüften Videos enthalten keine zusätzliche Tonspur.");
    // Still the step of the first import: replacing the session leaves the count alone, and a
    // check that finds no sound is no edit.
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    const auto mediaBefore = entries(media(s));
    // The size 6 is the length of the text "kaputt" written above.
    auto broken = PodcastCore::VideoAsset::make(TestSupport::numberedID(4, 0xA0), "BROKEN.mov", "Kaputt",
                                                second, 6, 320, 240, 25);
    // The list becomes camera, logo, broken, silent. The silent movie gained no audio asset
    // before, so it is still open behind the broken one.
    more.video.assets.insert(more.video.assets.begin() + 2, broken);
    s.setSession(more);
    Editing::importMissingVideoSound(s);
    settle(s);
    EXPECT_EQ(studioStatus(s).status().rfind("Originalton-Import fehlgeschlagen: ", 0), 0u)
        << studioStatus(s).status();
    EXPECT_EQ(s.session(), more);
    // The folder still holds the sound of the first movie, so it is compared with the earlier
    // listing and not with an empty one.
    EXPECT_EQ(entries(media(s)), mediaBefore);
}

TEST_F(VideoImportCommands, TheOpenPanelsOfferMoviesAndGraphics) {
    StudioStore& s = makeStore();
    const std::string png = sources.path + "/logo.png";
    ASSERT_TRUE(ffmpeg("-f lavfi -i color=blue:size=32x32 -frames:v 1 '" + png + "'"));
    // The answer has to be set before the command opens its panel, because the scripted prompt
    // replies at once in place of a user.
    prompts->choose({png});
    Editing::importGraphicDialog(s);
    settle(s);
    ASSERT_EQ(prompts->shownPanels.size(), 1u);
    EXPECT_EQ(prompts->shownPanels[0], "Grafiken mit Transparenz als skalierbare Overlay-Spuren importieren");
    ASSERT_EQ(s.session().video.assets.size(), 1u);
    EXPECT_TRUE(s.session().video.assets[0].isStillImage());
    EXPECT_TRUE(s.session().video.enabled);
    // An empty choice stands for a cancelled panel. No job starts, so there is nothing to settle,
    // and the undo count at the end is still the one step of the graphic. The title differs with
    // and without a target track.
    prompts->choose({});
    Editing::importVideoDialog(s, 1);
    EXPECT_EQ(prompts->shownPanels[1], "Video-/Grafikclips nacheinander auf dieser Spur importieren.");
    prompts->choose({});
    Editing::importVideoDialog(s, std::nullopt);
    EXPECT_EQ(prompts->shownPanels[2], "Video oder Grafik: jede Quelle auf eine eigene Bildspur am Cursor.");
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
}
