// The store's video commands on a real store: clip edits with their camera sound, tracks and canvas,
// range selection and the video clipboard. Each edit is one undo step that undo takes back exactly.

#include "KorvelPodcast/Displays/MulticamDisplay.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoCanvasControls.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StoreServices.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"
#include "Support/FixedUUID.hpp"

#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using AppTest::StoreTest;
using KorvelPodcast::StudioStore;
using PodcastCore::EditMode;
using PodcastCore::EditRange;
using PodcastCore::Session;
using PodcastCore::VideoClip;
using PodcastCore::VideoFrameRate;
namespace Editing = KorvelPodcast::Editing;

namespace {

// Runs the video commands against a store loaded with one small session and checks the session,
// the status line, the selection and the undo count after each. Tests first set the selection,
// cursor or range, because most commands take their target from there and not from arguments. The
// picture clips and their camera sound are read separately, so an edit that moves only one of them
// is noticed. Signal spies and refresh counters cover what the displays get to hear.
constexpr std::int64_t second = 48'000;
// 48'000 samples a second divided by 25 pictures gives 1'920 samples for each picture.
constexpr std::int64_t frame25 = 1'920; // one picture at 25 fps

// The kind keeps equal numbers apart: number 1 is the movie with 0xA0, its sound with 0xB0 and
// clip A with 0xC0.
Base::UUID id(std::uint32_t n, std::uint8_t kind) {
    return TestSupport::numberedID(n, kind);
}

// Movie 1 (10 s with camera sound) as clips A [1 s, 3 s) and B [4 s, 6 s) on track 1 and C [0, 2 s) on
// track 2; track 3 is empty.
Session fixture() {
    Session s;
    s.video.enabled = true;
    s.assets.push_back(
        PodcastCore::AudioAsset::make(id(1, 0xB0), "cam1.f32", "Kamera 1", 10 * second, 2, {}));
    auto movie = PodcastCore::VideoAsset::make(id(1, 0xA0), "cam1.mov", "Kamera 1", 10 * second, 1'000'000,
                                               1920, 1080, 25);
    // This link ties the movie to its sound asset. The synchronize call below relies on it to lay
    // camera sound for the clips, so it has to be set before the movie is copied into the session.
    movie.audioAssetID = id(1, 0xB0);
    s.video.assets = {movie};
    s.video.clips.push_back(VideoClip::make(id(1, 0xC0), movie.id, "A", second, 0, 2 * second, 1));
    // B shows the movie from 2 s to 4 s, while A and C both begin at its first picture. The
    // differing offsets let the tests tell a trimmed start from a moved one.
    s.video.clips.push_back(
        VideoClip::make(id(2, 0xC0), movie.id, "B", 4 * second, 2 * second, 2 * second, 1));
    s.video.clips.push_back(VideoClip::make(id(3, 0xC0), movie.id, "C", 0, 0, 2 * second, 2));
    // Runs after all clips are in place, since the sound clips are derived from them. The tests
    // count on one sound clip for each picture clip from here on.
    s.synchronizeVideoAudio();
    s.validate();
    return s;
}

const Base::UUID A = id(1, 0xC0);
const Base::UUID B = id(2, 0xC0);
const Base::UUID C = id(3, 0xC0);

// The pointer leads into the session's own clips, and an edit may replace them. The tests
// therefore look a clip up again after each command instead of keeping the result. A deleted clip
// gives null.
const VideoClip* find(const StudioStore& s, const Base::UUID& clip) {
    for (const auto& each : std::as_const(s.session().video).clips)
        if (each.id == clip)
            return &each;
    return nullptr;
}

// Camera sound clips on the sound track of a video track.
std::vector<PodcastCore::Clip> cameraSound(const StudioStore& s, std::int64_t videoTrack) {
    // The sound track is found by the video track it is linked to, not by its position. The result
    // is empty both when no track has the link and when the linked track has no clips.
    for (const auto& track : s.session().tracks)
        if (track.videoTrackID == videoTrack)
            return std::vector<PodcastCore::Clip>(track.clips.begin(), track.clips.end());
    return {};
}

class VideoCommands : public StoreTest {
  protected:
    // Each call loads a new store, so a test can open several and start from a known state every
    // time. Loading adds no undo step: the counts in the tests begin at 0.
    StudioStore& open(Session session = fixture()) {
        StudioStore& s = makeStore();
        s.setSession(std::move(session));
        return s;
    }
};

} // namespace

TEST_F(VideoCommands, EachEditIsOneUndoStepWithItsTextAndUndoRestoresTheSession) {
    // One row is one command. The prepare step sets up the selection, run is the command under
    // test, and check looks at details that the common part of the loop does not cover. Steps is 0
    // for a command that must leave the session alone.
    struct Row {
        const char* name;
        std::function<void(StudioStore&)> prepare;
        std::function<void(StudioStore&)> run;
        const char* status; // none: the status line stays
        std::int64_t steps;
        std::function<void(StudioStore&)> check;
    };
    auto focus = [](Base::UUID clip, std::int64_t cursor) {
        // Captured by value, because the returned function is stored in the table and called long
        // after the parameters are gone.
        return [clip, cursor](StudioStore& s) {
            s.selection().setSelectedVideoClip(clip);
            s.selection().setSelectedVideoClips({clip});
            s.setCursor(cursor);
        };
    };
    auto range = [](std::int64_t lower, std::int64_t upper) {
        return [lower, upper](StudioStore& s) {
            // The range alone does not say which pictures it means; the commands take the track
            // from the selection. Rows using this helper therefore expect changes on track 1 only.
            s.selection().setSelectedVideoTrack(1);
            s.setEditRange(EditRange(lower, upper));
        };
    };
    const Row rows[] = {
        {"split at the playhead", focus(A, 2 * second), [](StudioStore& s) { Editing::splitVideo(s); },
         "Bild und Originalton am Cursor geschnitten.", 1,
         [](StudioStore& s) {
             // A [1 s, 3 s) is cut at 2 s. It keeps its id for the left part, and the selection
             // moves to the new right part. With B that makes three sound clips on the track.
             ASSERT_TRUE(s.selection().selectedVideoClip());
             EXPECT_NE(*s.selection().selectedVideoClip(), A);
             EXPECT_EQ(find(s, *s.selection().selectedVideoClip())->start, 2 * second);
             EXPECT_EQ(s.selection().selectedVideoClips().size(), 1u);
             EXPECT_EQ(cameraSound(s, 1).size(), 3u);
         }},
        {"split at a clip edge",
         focus(A, 3 * second),
         [](StudioStore& s) { Editing::splitVideo(s); },
         "Cursor innerhalb des Videoclips setzen.",
         0,
         {}},
        {"split at a range inside one clip", range(second + 12'000, 2 * second),
         [](StudioStore& s) { Editing::splitVideo(s); },
         "Bild und Originalton an Bereichsgrenzen geschnitten.", 1,
         [](StudioStore& s) {
             // Both range edges lie inside A, so it is cut twice.
             EXPECT_EQ(s.session().video.clipsOn(1).size(), 4u); // A in three parts, B
             EXPECT_EQ(s.session().video.clipsOn(2).size(), 1u);
             EXPECT_EQ(cameraSound(s, 1).size(), 4u); // the camera sound alike
             // The range survives a split, so a further command can use it. Deleting a range
             // clears it instead.
             ASSERT_TRUE(s.editRange());
         }},
        {"split at a range outside every clip",
         range(7 * second, 8 * second),
         [](StudioStore& s) { Editing::splitVideo(s); },
         nullptr,
         0,
         {}},
        {"trim of the start edge", focus(A, 0),
         [](StudioStore& s) { Editing::trimVideo(s, A, 2 * second, true); },
         "Videoclip getrimmt · Quellreserve und Ton-Verknüpfung berücksichtigt.", 1,
         [](StudioStore& s) {
             // The start edge goes from 1 s to 2 s and the camera sound has to follow it, or
             // picture and sound would begin at different times.
             EXPECT_EQ(find(s, A)->start, 2 * second);
             EXPECT_EQ(cameraSound(s, 1).front().start, 2 * second);
         }},
        {"trim to the same edge",
         focus(A, 0),
         [](StudioStore& s) { Editing::trimVideo(s, A, second, true); },
         nullptr,
         0,
         {}},
        {"trim to the range", range(2 * second, 5 * second),
         [](StudioStore& s) { Editing::trimVideoSelection(s); }, "Bild und Originalton auf Auswahl getrimmt.",
         1,
         [](StudioStore& s) {
             // The range [2 s, 5 s) takes the first second from A and the last one from B. A's
             // offset grows from 0 to 1 s along with its start, so the remaining pictures keep
             // their place on the timeline.
             EXPECT_EQ(find(s, A)->start, 2 * second);
             EXPECT_EQ(find(s, A)->offset, second);
             EXPECT_EQ(find(s, B)->length, second);
             EXPECT_EQ(find(s, C)->length, 2 * second); // another track
         }},
        {"move of one clip", focus(B, 0),
         [](StudioStore& s) { Editing::moveVideo(s, B, 7 * second, 3, false); }, "Videoclip verschoben.", 1,
         [](StudioStore& s) {
             // Track 3 was empty, so the one sound clip found there is B's, carried along to the
             // sound track of its new video track.
             EXPECT_EQ(find(s, B)->start, 7 * second);
             EXPECT_EQ(find(s, B)->trackID, 3);
             EXPECT_EQ(cameraSound(s, 3).size(), 1u);
         }},
        {"a selection moved too far left stops at 0",
         [](StudioStore& s) {
             s.selection().setSelectedVideoClip(B);
             s.selection().setSelectedVideoClips({A, B});
         },
         [](StudioStore& s) { Editing::moveVideo(s, B, 0, std::nullopt, false); },
         "Ausgewählte Bildclips gemeinsam verschoben.", 1,
         [](StudioStore& s) {
             // Dragging B from 4 s to 0 asks for 4 s to the left, but A starts at 1 s and has only
             // that much room. Both move by 1 s, which keeps the 3 s between them; C is not
             // selected and stays.
             EXPECT_EQ(find(s, A)->start, 0);
             EXPECT_EQ(find(s, B)->start, 3 * second);
             EXPECT_EQ(find(s, C)->start, 0);
         }},
        {"free slip in slip mode", focus(A, 0), [](StudioStore& s) { Editing::moveVideo(s, A, 10, 1, true); },
         "Videoclip frei verschoben · andere Spuren bleiben stehen.", 1,
         [](StudioStore& s) { EXPECT_EQ(find(s, A)->start, 10); }},
        {"duplicate of one clip", focus(C, 0), [](StudioStore& s) { Editing::duplicateVideo(s); },
         "Videoclip dupliziert.", 1,
         [](StudioStore& s) {
             // C ends at 2 s, and its copy begins right there. The copy replaces the original in
             // the selection, so a next command works on the copy.
             ASSERT_TRUE(s.selection().selectedVideoClip());
             EXPECT_EQ(find(s, *s.selection().selectedVideoClip())->start, 2 * second);
             EXPECT_EQ(s.selection().selectedVideoClips(),
                       (std::set<Base::UUID>{*s.selection().selectedVideoClip()}));
         }},
        {"duplicate of a selection in slip mode goes behind the timeline",
         [](StudioStore& s) {
             s.selection().setSelectedVideoClip(A);
             s.selection().setSelectedVideoClips({A, C});
         },
         [](StudioStore& s) { Editing::duplicateVideo(s); }, "Ausgewählte Bildclips dupliziert.", 1,
         [](StudioStore& s) {
             // The last clip on the timeline, B, ends at 6 s. C's copy goes there, and A's copy
             // keeps its distance of 1 s from it and lands at 7 s. A was the focused clip, so its
             // copy is the focused one afterwards.
             EXPECT_EQ(s.selection().selectedVideoClips().size(), 2u);
             EXPECT_EQ(find(s, *s.selection().selectedVideoClip())->start,
                       7 * second); // A's copy, 1 s after C's
         }},
        {"nudge of 100 ms at 25 fps is three pictures",
         [](StudioStore& s) {
             s.selection().setSelectedVideoClip(A);
             // 100 ms are 4'800 samples, or 2.5 pictures. That rounds up to 3 pictures, and A
             // moves from 48'000 to 53'760. Only the focused clip is set here, without the set of
             // selected clips.
             s.setNudgeMilliseconds(100);
         },
         [](StudioStore& s) { Editing::nudgeVideo(s, 1); }, "Videoclip verschoben.", 1,
         [](StudioStore& s) { EXPECT_EQ(find(s, A)->start, second + 3 * frame25); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StudioStore& s = open();
        row.prepare(s);
        // Session, status and undo count are taken after the preparation, so that the comparison
        // sees only what the command did. The session is a copy, as the store's own one changes.
        const Session before = s.session();
        const std::string status = studioStatus(s).status();
        const auto undo = undoCounts(s).undoCount();
        row.run(s);
        EXPECT_EQ(studioStatus(s).status(), row.status ? row.status : status);
        EXPECT_EQ(undoCounts(s).undoCount(), undo + row.steps);
        // Rows without a check hold an empty function, and calling that would throw.
        if (row.check)
            row.check(s);
        if (row.steps == 0) {
            EXPECT_EQ(s.session(), before);
        } else {
            EXPECT_TRUE(s.dirty());
            // The undo comes after the check, which needs the edited state. Comparing whole
            // sessions also catches leftovers outside the clip, such as camera sound that was not
            // put back.
            s.undo();
            EXPECT_EQ(s.session(), before);
        }
    }
}

// The gap is closed by the length of A, which is 2 s, so B goes from 4 s to 2 s and not to A's old
// start at 1 s. Only slip mode without ripple leaves B where it was.
TEST_F(VideoCommands, DeleteClosesTheGapOnlyWithRippleOrInShuffle) {
    struct Case {
        bool ripple;
        EditMode mode;
        std::int64_t bStart;
    };
    for (const Case c :
         {Case{false, EditMode::slip, 4 * second}, Case{true, EditMode::slip, 2 * second},
          Case{false, EditMode::shuffle, 2 * second}, Case{true, EditMode::shuffle, 2 * second}}) {
        SCOPED_TRACE(std::to_string(c.ripple) + " " + std::string(PodcastCore::wireName(c.mode)));
        StudioStore& s = open();
        timelineState(s).setEditMode(c.mode);
        s.selection().setSelectedVideoClip(A);
        s.selection().setSelectedVideoClips({A});
        Editing::deleteVideo(s, c.ripple);
        EXPECT_EQ(studioStatus(s).status(), "Ausgewählte Bildclips entfernt.");
        EXPECT_EQ(find(s, A), nullptr);
        ASSERT_NE(find(s, B), nullptr);
        EXPECT_EQ(find(s, B)->start, c.bStart);
        // The track began with the sound of A and B, and the one clip left is B's.
        EXPECT_EQ(cameraSound(s, 1).size(), 1u); // A's sound went with it
        EXPECT_FALSE(s.selection().selectedVideoClip());
        EXPECT_EQ(undoCounts(s).undoCount(), 1);
    }
    // A range goes only from the focused track, and the range with it.
    StudioStore& s = open();
    s.selection().setSelectedVideoTrack(2);
    s.setEditRange(EditRange(0, second));
    Editing::deleteVideo(s, false);
    EXPECT_EQ(studioStatus(s).status(), "Bild und Originalton im Bereich entfernt.");
    ASSERT_EQ(s.session().video.clipsOn(2).size(), 1u);
    // The range [0, 1 s) removes the first half of C, and the rest stays at 1 s because neither
    // ripple nor shuffle is on.
    EXPECT_EQ(s.session().video.clipsOn(2).front().start, second);
    EXPECT_EQ(find(s, A)->start, second);
    EXPECT_FALSE(s.editRange());
}

TEST_F(VideoCommands, NudgeIsRoundedToWholePicturesAndTheStepStaysBounded) {
    // 10 ms is one picture at every rate; 100 ms at 25 fps is 2.5 and rounds away from zero; 0 ms still moves
    // one.
    for (VideoFrameRate rate : PodcastCore::allVideoFrameRates)
        EXPECT_EQ(Editing::nudgeFrames(rate, 10), 1) << PodcastCore::title(rate);
    // 100 ms at 25 fps are 2.5 pictures and give 3. At 29.97 fps a second is 29.97 pictures and
    // gives 30.
    EXPECT_EQ(Editing::nudgeFrames(VideoFrameRate::fps25, 100), 3);
    EXPECT_EQ(Editing::nudgeFrames(VideoFrameRate::fps25, 0), 1);
    EXPECT_EQ(Editing::nudgeFrames(VideoFrameRate::fps2997, 1000), 30);
    // Huge steps are limited to 10 s, which is 600 pictures at 60 fps. The limit holds in this
    // function itself, not only in the store's setter, so a direct caller cannot overflow the
    // picture count. NaN falls back to the smallest step, one picture.
    EXPECT_EQ(Editing::nudgeFrames(VideoFrameRate::fps60, 1e300), 600);
    EXPECT_EQ(Editing::nudgeFrames(VideoFrameRate::fps60, std::nan("")), 1);

    StudioStore& s = open();
    // Infinity becomes the upper limit and a negative value becomes 0, but NaN has no nearest
    // valid value and leaves the last setting, here 250, in place.
    s.setNudgeMilliseconds(std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.nudgeMilliseconds(), 10'000);
    s.setNudgeMilliseconds(-5);
    EXPECT_EQ(s.nudgeMilliseconds(), 0);
    s.setNudgeMilliseconds(250);
    s.setNudgeMilliseconds(std::nan(""));
    EXPECT_EQ(s.nudgeMilliseconds(), 250);
    // A nudge left from 0 stays at 0: nothing changes.
    s.selection().setSelectedVideoClip(C);
    Editing::nudgeVideo(s, -1);
    EXPECT_EQ(find(s, C)->start, 0);
    // The clamped position equals the old one, and a command that changes nothing must not leave
    // an empty undo step.
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
}

TEST_F(VideoCommands, BlockedEditingDoesNothingAndSaysNothing) {
    // The list names each command with the arguments it would need to do its work. A new video
    // command is covered by this test only once it has an entry here.
    const std::vector<std::pair<const char*, std::function<void(StudioStore&)>>> commands = {
        {"split", [](StudioStore& s) { Editing::splitVideo(s); }},
        {"move", [](StudioStore& s) { Editing::moveVideo(s, A, 0, std::nullopt, true); }},
        {"trim", [](StudioStore& s) { Editing::trimVideo(s, A, 2 * second, true); }},
        {"delete", [](StudioStore& s) { Editing::deleteVideo(s, true); }},
        {"trim to range", [](StudioStore& s) { Editing::trimVideoSelection(s); }},
        {"nudge", [](StudioStore& s) { Editing::nudgeVideo(s, 1); }},
        {"duplicate", [](StudioStore& s) { Editing::duplicateVideo(s); }},
        {"paste", [](StudioStore& s) { Editing::pasteVideo(s); }},
        {"range", [](StudioStore& s) { Editing::selectVideoRange(s, 2, 0, second); }},
        {"video off", [](StudioStore& s) { Editing::toggleVideo(s); }},
        {"add track", [](StudioStore& s) { Editing::addVideoTrack(s); }},
        {"rename", [](StudioStore& s) { Editing::renameVideoTrack(s, 1); }},
        {"remove", [](StudioStore& s) { Editing::removeVideoTrack(s, 3); }},
        {"canvas",
         [](StudioStore& s) { Editing::setVideoCanvasFormat(s, PodcastCore::VideoCanvasFormat::square); }},
        {"reel", [](StudioStore& s) { Editing::applyReelTemplate(s); }},
        {"fit", [](StudioStore& s) { Editing::fitVideoPicture(s, 1, true); }},
        {"import", [](StudioStore& s) { Editing::importVideos(s, {"/nonexistent.mov"}, std::nullopt, 1); }},
        {"graphic panel", [](StudioStore& s) { Editing::importGraphicDialog(s); }},
        {"missing sound", [](StudioStore& s) { Editing::importMissingVideoSound(s); }},
    };
    for (const auto& [name, run] : commands) {
        SCOPED_TRACE(name);
        StudioStore& s = open();
        // Selection, range and clipboard are filled so that the commands have something to work
        // on. With an empty clipboard, for example, paste could do nothing for another reason than
        // the block.
        s.selection().setSelectedVideoClip(A);
        s.selection().setSelectedVideoClips({A});
        s.setEditRange(EditRange(second, 2 * second));
        s.videoClipboard = {*find(s, A)};
        const auto selection = s.selection().selectedVideoTracks();
        // Set last, after the preparation, so that the block cannot get in the way of the setup.
        s.setIsBusy(true);
        const Session before = s.session();
        const std::string status = studioStatus(s).status();
        run(s);
        EXPECT_EQ(s.session(), before);
        EXPECT_EQ(studioStatus(s).status(), status);
        EXPECT_EQ(undoCounts(s).undoCount(), 0);
        // The set of selected video tracks is compared as well, because selecting a range writes
        // it even when the range is the same.
        EXPECT_EQ(s.selection().selectedVideoTracks(), selection);
        // Commands that ask the user first, such as rename or the graphic import, have to check
        // for the block before they open their dialog, not after the answer.
        EXPECT_TRUE(prompts->shownAlerts.empty());
        EXPECT_TRUE(prompts->shownPanels.empty());
    }
}

TEST_F(VideoCommands, TracksAreNamedAddedAndRemovedWithTheirRefusals) {
    StudioStore& s = open();
    // The limit counts bytes, not letters: 198 letters of one byte and an umlaut of two make 200.
    // With 199 letters before the umlaut the name has 200 letters but 201 bytes and is refused.
    const std::string umlauts200 = std::string(198, 'a') + "ä"; // 200 bytes
    struct Name {
        std::string typed;
        const char* status;
        const char* stored; // none: unchanged
    };
    const Name names[] = {
        {"  " + umlauts200 + "\n", "Videospur umbenannt.", nullptr},
        {umlauts200 + "b", "Spurname muss 1 bis 200 UTF-8-Zeichen enthalten.", nullptr},
        {std::string(199, 'a') + "ä", "Spurname muss 1 bis 200 UTF-8-Zeichen enthalten.", nullptr},
        {"   ", "Spurname muss 1 bis 200 UTF-8-Zeichen enthalten.", nullptr},
        {"", "Spurname muss 1 bis 200 UTF-8-Zeichen enthalten.", nullptr},
    };
    for (const Name& n : names) {
        // The answer has to be laid ready before the command, which asks for the name while it
        // runs. The first name has blanks and a line break around it and still fits, so the length
        // counts after trimming.
        prompts->answer(KorvelPodcast::ButtonRole::accept, n.typed);
        Editing::renameVideoTrack(s, 1);
        EXPECT_EQ(studioStatus(s).status(), n.status);
    }
    EXPECT_EQ(s.session().video.tracks.front().name, umlauts200);
    // Only the first of the five names was accepted; the refused ones recorded no step.
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    ASSERT_FALSE(prompts->shownAlerts.empty());
    EXPECT_EQ(prompts->shownAlerts.front().title, "Videospur umbenennen");
    EXPECT_EQ(prompts->shownAlerts.front().field->text, "Video 1");
    // A cancelled dialog must not use the typed text.
    prompts->answer(KorvelPodcast::ButtonRole::reject, "Anders");
    Editing::renameVideoTrack(s, 1);
    EXPECT_EQ(undoCounts(s).undoCount(), 1);

    // Adding fills the smallest free id; the 17th track is refused.
    Session gaps = fixture();
    // Tracks 1, 2 and 4 are left, so 3 is the smallest free id. The new track takes that id but is
    // appended at the end of the list, behind track 4.
    gaps.video.tracks.erase(gaps.video.tracks.begin() + 2); // tracks 1, 2
    gaps.video.tracks.push_back(PodcastCore::VideoTrack::make(4));
    gaps.video.enabled = false;
    StudioStore& t = open(gaps);
    Editing::addVideoTrack(t);
    EXPECT_EQ(studioStatus(t).status(), "Videospur hinzugefügt.");
    // Video was switched off in this session, and adding a track switches it on again.
    EXPECT_TRUE(t.session().video.enabled);
    EXPECT_EQ(t.session().video.tracks.back().id, 3);
    EXPECT_EQ(t.session().video.tracks.back().name, "Video 3");
    EXPECT_EQ(t.selection().selectedVideoTrack(), 3);
    EXPECT_TRUE(t.selection().videoEditingFocused());
    // The loop ends only because each call adds a track, twelve in all from the four there are
    // now.
    while (t.session().video.tracks.size() < 16)
        Editing::addVideoTrack(t);
    const auto undo = undoCounts(t).undoCount();
    Editing::addVideoTrack(t);
    EXPECT_EQ(studioStatus(t).status(), "Maximal 16 Videospuren sind möglich.");
    EXPECT_EQ(undoCounts(t).undoCount(), undo);

    // Every refusal of a removal has the one text and changes nothing.
    const std::vector<std::pair<const char*, std::function<void(Session&)>>> refusals = {
        {"in a disabled edit group",
         [](Session& x) {
             PodcastCore::EditGroup group;
             group.id = id(9, 0xE6);
             group.name = "Gruppe";
             // Track 3 holds no clips here, so belonging to the group is the only thing that can
             // refuse the removal.
             group.videoTracks = {3};
             x.editGroups.push_back(group);
         }},
        {"a multicam camera", [](Session& x) { x.video.multicam.cameraTracks = {3}; }},
        {"the last track",
         [](Session& x) {
             // The clips go first and the sound is synchronized with that, so that nothing refers
             // to the tracks cut off below.
             x.video.clips = {};
             x.synchronizeVideoAudio();
             x.video.tracks.resize(1);
             x.video.tracks[0].id = 3;
         }},
        {"with clips", [](Session& x) { PodcastCore::VideoEdits::move(C, 0, EditMode::slip, 3, x.video); }},
    };
    for (const auto& [name, change] : refusals) {
        SCOPED_TRACE(name);
        Session x = fixture();
        change(x);
        // The change may have moved pictures, so the camera sound is brought in line before the
        // session is loaded. The comparison below then shows the refusal alone.
        x.synchronizeVideoAudio();
        StudioStore& r = open(x);
        Editing::removeVideoTrack(r, 3);
        EXPECT_EQ(studioStatus(r).status(), "Nur leere Videospuren lassen sich entfernen.");
        EXPECT_EQ(r.session(), x);
    }
    // The unchanged fixture is the counterpart: the same track goes when nothing holds it.
    StudioStore& r = open();
    Editing::removeVideoTrack(r, 3);
    EXPECT_EQ(studioStatus(r).status(), "Leere Videospur entfernt.");
    EXPECT_EQ(r.session().video.tracks.size(), 2u);
    EXPECT_EQ(r.selection().selectedVideoTrack(), 1);
}

TEST_F(VideoCommands, VideoOnAndOffCanvasReelTemplateAndPictureFit) {
    Session withLogo = fixture();
    auto logo = PodcastCore::VideoAsset::make(id(2, 0xA0), "logo.png", "Logo", 5 * second, 100, 512, 512, 25);
    logo.stillImage = true;
    withLogo.video.assets.push_back(logo);
    withLogo.video.clips.push_back(VideoClip::make(id(4, 0xC0), logo.id, "Logo", 0, 0, 5 * second, 3));
    // A rotation of its own gives the still's track a placement that the reel template could
    // overwrite, and the test sees if it does.
    PodcastCore::VideoTransform kept;
    kept.rotation = 5;
    withLogo.video.tracks[2].transform = kept;
    StudioStore& s = open(withLogo);
    const std::int64_t refreshes = video(s).refreshes;

    Editing::toggleVideo(s);
    EXPECT_EQ(studioStatus(s).status(), "Videospur ausgeblendet.");
    EXPECT_FALSE(s.session().video.enabled);
    EXPECT_FALSE(s.hasVideo());
    EXPECT_GT(video(s).refreshes, refreshes);
    EXPECT_GT(multicam(s).refreshes, 0);
    Editing::toggleVideo(s);
    EXPECT_EQ(studioStatus(s).status(), "Videospur aktiviert.");

    // The same format again records nothing.
    Editing::setVideoCanvasFormat(s, PodcastCore::VideoCanvasFormat::landscape);
    // The two steps are the switch off and the switch on.
    EXPECT_EQ(undoCounts(s).undoCount(), 2);
    Editing::setVideoCanvasFormat(s, PodcastCore::VideoCanvasFormat::square);
    EXPECT_EQ(studioStatus(s).status(), "Bildformat geändert.");

    Editing::applyReelTemplate(s);
    EXPECT_EQ(studioStatus(s).status(),
              "Reel · 1080×1920 · Bildausschnitt pro Spur im Bildinspektor anpassen.");
    // From here on this name hides the helper used above to read the refresh counter.
    const auto& video = s.session().video;
    EXPECT_EQ(video.canvasFormat, PodcastCore::VideoCanvasFormat::vertical);
    EXPECT_EQ(video.resolution, PodcastCore::VideoResolution::fullHD);
    ASSERT_TRUE(video.tracks[0].transform);
    // A 16:9 picture fitted to the width of 1080 is 607.5 high. Filling 1920 takes a scale of 1920
    // / 607.5, about 3.16.
    EXPECT_NEAR(video.tracks[0].transform->scaleX, 3.16, 0.005);
    EXPECT_EQ(video.tracks[0].transform->scaleY, video.tracks[0].transform->scaleX);
    EXPECT_EQ(video.tracks[2].transform, kept); // a still keeps its placement

    // Fit gives 1, fill covers the vertical canvas; steps of one track merge into one undo step.
    const auto undo = undoCounts(s).undoCount();
    Editing::fitVideoPicture(s, 2, false);
    EXPECT_EQ(s.session().video.tracks[1].transform->scaleX, 1);
    Editing::fitVideoPicture(s, 2, true);
    EXPECT_NEAR(s.session().video.tracks[1].transform->scaleX, 3.16, 0.005);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    PodcastCore::VideoTransform bad;
    // A scale that is not a number is turned down with a message.
    bad.scaleX = std::nan("");
    Editing::setVideoTransform(s, 2, bad);
    EXPECT_EQ(studioStatus(s).status(), "Ungültige Videotransformation.");

    // The menu offers the three formats, the template and the graphic import.
    KorvelPodcast::VideoCanvasControls controls(s);
    EXPECT_EQ(controls.width(), 150);
    EXPECT_EQ(controls.text(), QString::fromUtf8("Reel · 9:16"));
    QStringList items;
    for (QAction* action : controls.menu()->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList{QString::fromUtf8("Querformat · 16:9"), QString::fromUtf8("Reel · 9:16"),
                                  QString::fromUtf8("Quadrat · 1:1"), QString(),
                                  QString::fromUtf8("Reel-Vorlage · 1080×1920"),
                                  QString::fromUtf8("Grafik-Overlay importieren …")}));
    // Triggering the first entry goes the whole way from the menu through the store and back to
    // the button's text.
    controls.menu()->actions()[0]->trigger();
    EXPECT_EQ(controls.text(), QString::fromUtf8("Querformat · 16:9"));
}

TEST_F(VideoCommands, CopyCutAndPasteCarryTheCameraSound) {
    StudioStore& s = open();
    s.selection().setSelectedVideoClip(A);
    s.selection().setSelectedVideoClips({A, B});
    s.selection().setSelectedVideoTrack(1);
    s.setEditRange(EditRange(2 * second, 5 * second));
    Editing::copyVideo(s, false);
    EXPECT_EQ(studioStatus(s).status(), "Bildclips mit Originalton kopiert.");
    ASSERT_EQ(s.videoClipboard.size(), 2u);
    // The copy is cut to the range [2 s, 5 s): A gives [2 s, 3 s), which begins 1 s into the
    // movie, and B gives [4 s, 5 s).
    EXPECT_EQ(s.videoClipboard[0].start, 2 * second);
    EXPECT_EQ(s.videoClipboard[0].offset, second);
    EXPECT_EQ(s.videoClipboard[1].length, second);
    // Copying leaves the session alone and so records no step.
    EXPECT_EQ(undoCounts(s).undoCount(), 0);

    // With the range gone, the cursor alone says where the paste goes; the first copy starts
    // there.
    s.setEditRange(std::nullopt);
    s.setCursor(7 * second);
    Editing::pasteVideo(s);
    EXPECT_EQ(studioStatus(s).status(), "Bildclips eingefügt.");
    ASSERT_EQ(s.selection().selectedVideoClips().size(), 2u);
    EXPECT_EQ(find(s, *s.selection().selectedVideoClip())->start, 7 * second);
    EXPECT_EQ(cameraSound(s, 1).size(), 4u); // the copies came with their camera sound
    EXPECT_EQ(s.videoClipboard.size(), 2u);  // and can be pasted again

    // A cut fills the clipboard and deletes as one step.
    StudioStore& t = open();
    const Session start = t.session();
    t.selection().setSelectedVideoClip(C);
    t.selection().setSelectedVideoClips({C});
    // The status is that of the deletion, since a cut copies first and deletes afterwards.
    Editing::copyVideo(t, true);
    EXPECT_EQ(studioStatus(t).status(), "Ausgewählte Bildclips entfernt.");
    EXPECT_EQ(find(t, C), nullptr);
    EXPECT_TRUE(cameraSound(t, 2).empty());
    t.setCursor(second);
    Editing::pasteVideo(t);
    EXPECT_EQ(cameraSound(t, 2).size(), 1u);
    EXPECT_EQ(cameraSound(t, 2).front().start, second);
    // One step for the cut and one for the paste, so two undos must lead back to the loaded
    // session, camera sound included.
    EXPECT_EQ(undoCounts(t).undoCount(), 2);
    t.undo();
    t.undo();
    EXPECT_EQ(t.session(), start);
}

TEST_F(VideoCommands, RangeSelectionWritesOnlyWhatChanges) {
    StudioStore& s = open();
    // A selection among the sound clips is set beforehand to show that selecting pictures clears
    // it.
    s.selection().setSelectedTimelineClips({id(7, 0x11)});
    // A drag from right to left before 0 on track 1.
    Editing::selectVideoRange(s, 1, 2 * second + 100, -500);
    ASSERT_TRUE(s.editRange());
    // The ends are sorted, the lower one is limited to 0 and the upper one is snapped from 96'100
    // to 96'000, which is 50 pictures. A overlaps the result and is selected; the cursor goes to
    // the lower end.
    EXPECT_EQ(s.editRange()->lower, 0);
    EXPECT_EQ(s.editRange()->upper, 2 * second);
    EXPECT_EQ(s.selection().selectedVideoClips(), (std::set<Base::UUID>{A}));
    EXPECT_EQ(s.selection().selectedVideoClip(), A);
    EXPECT_TRUE(s.selection().selectedTimelineClips().empty());
    EXPECT_TRUE(s.selection().videoEditingFocused());
    EXPECT_EQ(s.cursor(), 0);

    // The same range again: only the video track set is written.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    using KorvelPodcast::StudioSelection;
    // The spies are attached after the first selection, so they count only what the second one
    // sends. The signal for the set of video tracks is left out, as it is expected once and has
    // its own spy.
    for (auto signal : {&StudioSelection::selectedVideoClipChanged,
                        &StudioSelection::selectedVideoClipsChanged,
                        &StudioSelection::videoEditingFocusedChanged,
                        &StudioSelection::selectedVideoTrackChanged,
                        &StudioSelection::selectedTimelineClipsChanged, &StudioSelection::selectedClipChanged,
                        &StudioSelection::selectedTrackChanged, &StudioSelection::selectedTracksChanged})
        spies.push_back(std::make_unique<QSignalSpy>(&s.selection(), signal));
    QSignalSpy range(&s.selectionRange(), &KorvelPodcast::SelectionRangeState::rangeChanged);
    QSignalSpy tracks(&s.selection(), &StudioSelection::selectedVideoTracksChanged);
    Editing::selectVideoRange(s, 1, 0, 2 * second);
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0);
    EXPECT_EQ(range.count(), 0);
    EXPECT_EQ(tracks.count(), 1);

    // A click inside a clip selects it and clears the range; one on its first frame selects nothing.
    Editing::selectVideoRange(s, 1, 4 * second + 5'000, 4 * second + 5'000);
    EXPECT_FALSE(s.editRange());
    EXPECT_EQ(s.selection().selectedVideoClip(), B);
    EXPECT_EQ(s.cursor(), 4 * second + 3 * frame25); // snapped
    Editing::selectVideoRange(s, 1, second, second);
    EXPECT_FALSE(s.selection().selectedVideoClip());
    EXPECT_TRUE(s.selection().selectedVideoClips().empty());
    // Selecting is no edit, and none of the calls above may show up in the undo history.
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
}

TEST_F(VideoCommands, SwitchingVideoOffClosesThePreviewAndRefreshesTheDisplays) {
    StudioStore& s = open();
    // Loading the session may refresh the display already, so the test counts from here.
    const auto before = video(s).refreshes;
    s.setCursor(3 * second);
    Editing::toggleVideo(s);
    EXPECT_EQ(video(s).refreshes, before + 1);
    // The clock has to be set before it can be called. It gives the store's cursor position
    // together with a flag that is false here.
    ASSERT_TRUE(video(s).transportClock);
    EXPECT_EQ(video(s).transportClock(), (std::pair<std::int64_t, bool>{3 * second, false}));
    // The preview window is made on first use, without a window; closing it then does nothing.
    EXPECT_NO_THROW(s.videoPreviewWindow().close());
}
