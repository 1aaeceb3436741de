// Deleting across the timeline on the real store: which of clip selection and edit range wins, the
// inclusive range end, slip and shuffle, the refusal of a locked edit group, and the one undo step.

#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace AppTest;
using KorvelPodcast::StudioStore;
using PodcastCore::Clip;
using PodcastCore::EditMode;
using PodcastCore::EditRange;
using PodcastCore::Session;

namespace {

// Track 0: A 0 … 48,000 and B 96,000 … 144,000; track 2: C 0 … 48,000 (one-second clips).
Session rows() {
    Session s = Session::podcast();
    PodcastCore::AudioAsset a = monoAsset();
    // The source is 480,000 frames long, ten times a clip, so every 48,000-frame clip below fits
    // inside it.
    a.frames = 480000;
    s.assets.push_back(a);
    // The number n fixes the clip's id as clipID(n), so the tests can name clips without looking
    // them up: 1 is A, 2 is B and 3 is C.
    auto clip = [&](std::uint8_t n, std::int64_t start) {
        return Clip::make(clipID(n), a.id, "Clip " + std::to_string(n), start, 0, 48000, 0, 0, 0);
    };
    s.tracks[0].clips.push_back(clip(1, 0));
    s.tracks[0].clips.push_back(clip(2, 96000));
    s.tracks[2].clips.push_back(clip(3, 0));
    return s;
}

// Start and length of every clip per track, for compact comparisons.
std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> layout(const Session& s) {
    // A track without clips still adds an empty row, so an index into the result is the track's
    // index; picking rows 0 and 2 later depends on that.
    std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> out;
    for (const auto& track : s.tracks) {
        out.emplace_back();
        for (const auto& clip : track.clips)
            out.back().emplace_back(clip.start, clip.length);
    }
    return out;
}

using Layout = std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>>;

} // namespace

class TimelineDeletion : public StoreTest {};

TEST_F(TimelineDeletion, ClipSelectionOrRangeWinsAsOneUndoStep) {
    struct Case {
        const char* name;
        std::optional<EditRange> range;
        EditMode mode;
        Layout expected; // tracks 0, 2
    };
    // In the second row A and C end exactly at the range's upper bound and still count as inside.
    // With 47,000 they reach past it, so the range is cut out and 1,000 frames of each remain.
    // Slip leaves the remainders at 47,000; shuffle moves what follows left by 47,000, so they
    // land at 0 and B goes from 96,000 to 49,000.
    const Case cases[] = {
        {"clips, no range: the gaps stay", std::nullopt, EditMode::slip, {{{96000, 48000}}, {}}},
        {"every clip inside, the end inclusive",
         EditRange::bounds(0, 48000),
         EditMode::slip,
         {{{96000, 48000}}, {}}},
        {"clip A reaches past the range: the range goes",
         EditRange::bounds(0, 47000),
         EditMode::slip,
         {{{47000, 1000}, {96000, 48000}}, {{47000, 1000}}}},
        {"the range in shuffle closes the gap",
         EditRange::bounds(0, 47000),
         EditMode::shuffle,
         {{{0, 1000}, {49000, 48000}}, {{0, 1000}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudioStore& s = makeStore();
        s.setSession(rows());
        timelineState(s).setEditMode(c.mode);
        // A copy taken after the edit mode is set: it supplies the track ids and is what a single
        // undo must restore in full.
        const Session before = s.session();
        s.selection().setSelectedTracks({before.tracks[0].id, before.tracks[2].id});
        s.selection().setSelectedTimelineClips({clipID(1), clipID(3)});
        s.selection().setSelectedClip(clipID(1));
        // With std::nullopt there is no range, so the clip selection alone decides what is
        // deleted.
        s.setEditRange(c.range);
        // Read after the whole setup, so the difference at the end measures the deletion alone.
        const std::int64_t undo = undoCounts(s).undoCount();
        deleteTimelineClips(s);
        const Layout now = layout(s.session());
        EXPECT_EQ((Layout{now[0], now[2]}), c.expected);
        EXPECT_EQ(studioStatus(s).status(), "Ausgewählte Audio-/Videoinhalte entfernt.");
        EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
        // The clip selections and the range are cleared in each case, even where a remainder of A
        // survives the cut.
        EXPECT_TRUE(s.selection().selectedTimelineClips().empty());
        EXPECT_FALSE(s.selection().selectedClip().has_value());
        EXPECT_FALSE(s.editRange().has_value());
        EXPECT_EQ(s.selection().selectedTracks().size(), 2u); // track selections stay
        s.undo();
        EXPECT_EQ(s.session(), before);
    }
}

TEST_F(TimelineDeletion, RefusalsAndNoOpsChangeNothing) {
    StudioStore& s = makeStore();
    Session locked = rows();
    PodcastCore::EditGroup group;
    group.id = Base::UUID::random();
    group.name = "Interview";
    // C lies on track 2 and so in the group, while A on track 0 is outside it. Selecting both
    // shows that one locked clip blocks the deletion as a whole.
    group.audioTracks = {locked.tracks[2].id, locked.tracks[3].id};
    group.enabled = true;
    group.locked = true;
    locked.editGroups.push_back(group);
    s.setSession(locked);
    // One baseline for all four attempts below; it is compared at the end, so neither the no-ops
    // nor the refusal may leave an undo step.
    const std::int64_t undo = undoCounts(s).undoCount();

    // Nothing selected at all: no effect and no message.
    studioStatus(s).setStatus("vorher");
    deleteTimelineClips(s);
    EXPECT_EQ(studioStatus(s).status(), "vorher");

    // A range on no edit track that holds anything: the result equals the session, still no message.
    s.selection().setSelectedTracks({locked.tracks[1].id});
    // Track 1 holds no clips in rows(), so cutting 0 … 10,000 there removes nothing.
    s.setEditRange(EditRange::bounds(0, 10000));
    deleteTimelineClips(s);
    EXPECT_EQ(studioStatus(s).status(), "vorher");

    // While editing is not allowed nothing happens either.
    s.setEditRange(std::nullopt);
    // This selection also serves the locked case further down, which therefore differs from the
    // busy one only in the flag.
    s.selection().setSelectedTimelineClips({clipID(1), clipID(3)});
    s.setIsBusy(true);
    deleteTimelineClips(s);
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    // Busy has to end first, because a busy store returns without a message and the lock would not
    // be reported.
    s.setIsBusy(false);

    // Clip C lies in the locked group.
    deleteTimelineClips(s);
    EXPECT_EQ(studioStatus(s).status(), "Schnittgruppe gesperrt: Interview");
    EXPECT_EQ(s.session(), locked);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    // A refusal keeps the selection, unlike a successful deletion, which empties it.
    EXPECT_EQ(s.selection().selectedTimelineClips(), (std::set<Base::UUID>{clipID(1), clipID(3)}));
}

TEST_F(TimelineDeletion, TheDeleteKeyReachesItForSeveralSelectedClips) {
    StudioStore& s = makeStore();
    s.setSession(rows());
    s.selection().setSelectedTimelineClips({clipID(1), clipID(2)});
    // Goes through the dispatcher instead of calling deleteTimelineClips directly; the same status
    // text shows that the key ends in the same deletion. C is not selected and stays.
    KorvelPodcast::EditorDispatch::perform(s, PodcastCore::EditorAction::Kind::deleteSelection);
    EXPECT_EQ(studioStatus(s).status(), "Ausgewählte Audio-/Videoinhalte entfernt.");
    EXPECT_TRUE(s.session().tracks[0].clips.empty());
    EXPECT_EQ(s.session().tracks[2].clips.size(), 1u);
}

TEST_F(TimelineDeletion, LinkedPicturesAndSoundGoTogetherOnlyWhileLinkingIsOn) {
    struct Case {
        const char* name;
        std::optional<bool> linking;
        // Track 0 starts with A and B. B is selected and goes in each case; A goes only through
        // its link, which leaves 0 clips with linking and 1 without.
        std::size_t audioLeft; // clips left on track 0
    };
    const Case cases[] = {
        {"linking absent counts as on", std::nullopt, 0},
        {"linking on", true, 0},
        {"linking off: only the selection", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session = rows();
        const auto movie = PodcastCore::VideoAsset::make(TestSupport::fixedID(3, 0xA5), "kamera.mov",
                                                         "Kamera", 480000, 1, 1920, 1080, 25);
        session.video.enabled = true;
        session.video.assets = {movie};
        const Base::UUID picture = TestSupport::fixedID(1, 0xD5);
        // The picture covers 0 … 48,000, the same span as clip A, its sound.
        session.video.clips.push_back(
            PodcastCore::VideoClip::make(picture, movie.id, "Bild", 0, 0, 48000, 1));
        // The link is stored on the audio clip and names the video clip, not the other way round.
        session.tracks[0].clips[0].linkedVideoClipID = picture; // clip A is the picture's sound
        session.detachedAudioLinking = c.linking;
        session.validate();
        StudioStore& s = makeStore();
        s.setSession(session);
        // The picture and clip B selected, as a band over audio and video rows leaves them.
        s.selection().setSelectedTimelineClips({picture, clipID(2)});
        deleteTimelineClips(s);
        EXPECT_EQ(studioStatus(s).status(), "Ausgewählte Audio-/Videoinhalte entfernt.");
        EXPECT_TRUE(s.session().video.clips.empty());
        EXPECT_EQ(s.session().tracks[0].clips.size(), c.audioLeft);
        EXPECT_EQ(s.session().tracks[2].clips.size(), 1u);
        s.undo();
        // The undo must bring back the picture together with the sound clips, so the whole session
        // is compared.
        EXPECT_EQ(s.session(), session);
    }
}
