// Copy and paste of an edit group's range, judged by what the members play before and after.

#include "PodcastCore/Editing/GroupClipboard.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "TimelineFixtures.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace PodcastCore;
using namespace TimelineFixtures;

namespace {

// Expected wherever the clipboard cannot be placed at all: at a position out of range, with a
// member track gone, or with no duration.
const std::string unfit = "Zwischenablage passt nicht zu diesem Projekt.";

// Keeps the stored order and reduces a cut to its frame and camera track, so that comparisons
// state the whole program as number pairs.
std::vector<std::pair<std::int64_t, std::int64_t>> cutsOf(const Session& s) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& c : s.video.multicam.cuts)
        out.emplace_back(c.frame, c.trackID);
    return out;
}

// The studio with its material ending at 1 min and nothing after, so pastes later have room.
struct Board : GroupedStudio {
    Board() {
        for (std::uint32_t n = 1; n <= 2; ++n)
            mic(n).clips[0].length = minute;
        session.validate();
    }
};

} // namespace

TEST(GroupClipboard, CopyCutsPiecesWithFadesAndTheProgram) {
    Board f;
    f.mic(1).clips[0].fadeIn = 500;
    f.mic(1).clips[0].fadeOut = 700;
    // Both ends of this range lie inside the mic clip, so its own fades of 500 and 700 are
    // replaced by 240 at the cuts. Positions become relative to the range: the piece starts at 0
    // and reads its source from 48,000.
    const auto board = EditGroupEdits::copy(f.groupID, EditRange(48'000, 144'000), f.session);
    EXPECT_EQ(board.duration, 96'000);
    EXPECT_EQ(board.audioTracks, f.session.editGroups[0].audioTracks);
    ASSERT_EQ(board.audio.size(), 2u);
    const Clip& piece = board.audio.at(id(1, 0xB1))[0];
    EXPECT_EQ(std::tuple(piece.start, piece.offset, piece.length, piece.fadeIn, piece.fadeOut),
              std::tuple(0, 48'000, 96'000, 240, 240));
    EXPECT_NE(piece.id, Studio::micClip(1));
    ASSERT_EQ(board.video.size(), 3u);
    EXPECT_EQ(std::tuple(board.video[0].start, board.video[0].offset, board.video[0].length),
              std::tuple(0, 48'000, 96'000));
    // The camera on screen at 48,000 opens the copied program; the cut at 96,000 follows relative.
    ASSERT_EQ(board.cuts.size(), 2u);
    EXPECT_EQ(std::tuple(board.cuts[0].frame, board.cuts[0].trackID), std::tuple(0, 1));
    EXPECT_EQ(std::tuple(board.cuts[1].frame, board.cuts[1].trackID), std::tuple(48'000, 2));

    // An uncut side keeps the clip's own fade.
    const auto head = EditGroupEdits::copy(f.groupID, EditRange(0, 10'000), f.session);
    // The range begins with the clip, so the fade-in of 500 survives, while the cut at 10,000 gets
    // 240.
    const Clip& headPiece = head.audio.at(id(1, 0xB1))[0];
    EXPECT_EQ(headPiece.fadeIn, 500);
    EXPECT_EQ(headPiece.fadeOut, 240);

    // A range beyond all material: empty lists for every member, no video, the start cut only.
    const auto empty = EditGroupEdits::copy(f.groupID, EditRange(minute * 2, minute * 3), f.session);
    EXPECT_EQ(empty.audio.size(), 2u);
    // Looking up a missing key with at() would throw, so this also proves that a member without
    // material has its own empty entry.
    EXPECT_TRUE(empty.audio.at(id(2, 0xB1)).empty());
    EXPECT_TRUE(empty.video.empty());
    EXPECT_EQ(empty.cuts.size(), 1u);

    const std::string missing = "Schnittgruppe oder Kopierbereich fehlt.";
    EXPECT_EQ(messageOf([&] { EditGroupEdits::copy(f.groupID, EditRange(5, 5), f.session); }), missing);
    Session off = f.session;
    off.editGroups[0].enabled = false;
    EXPECT_EQ(messageOf([&] { EditGroupEdits::copy(f.groupID, EditRange(0, 5), off); }), missing);
    Session locked = f.session;
    // A lock does not stop copying, since copying leaves the session as it is; the paste tests
    // below expect a refusal for a locked group.
    locked.editGroups[0].locked = true;
    EXPECT_EQ(messageOf([&] { EditGroupEdits::copy(f.groupID, EditRange(0, 5), locked); }), "");
    Session partial = f.session;
    // Frames 0 to 5 show camera 1, which is in the group, and the copy is refused all the same.
    // The rule asks for each camera of the program, not for those on screen within the range.
    partial.editGroups[0].videoTracks = {1, 2};
    EXPECT_EQ(messageOf([&] { EditGroupEdits::copy(f.groupID, EditRange(0, 5), partial); }),
              "Alle Programmkameras gemeinsam kopieren.");
}

TEST(GroupClipboard, SlipPastePlaysTheCopiedRange) {
    Board f;
    const EditRange range(48'000, 144'000);
    const auto board = EditGroupEdits::copy(f.groupID, range, f.session);
    const std::int64_t p = minute + 48'000;
    // The source cut at 96,000 lies 48,000 into the range and lands at p + 48,000. Camera 3 was on
    // screen after the last old cut at 192,000, so a cut back to it is added where the paste ends,
    // at p + 96,000.
    Session once = EditGroupEdits::paste(board, p, EditMode::slip, f.session);
    // The fixed seed repeats the same samples on each run with the same standard library, so a
    // failing t can be reproduced.
    std::mt19937_64 random(6'108);
    for (int k = 0; k < 40; ++k) {
        const std::int64_t t = std::uniform_int_distribution<std::int64_t>(0, board.duration - 1)(random);
        const Frame pasted = frameAt(once, p + t);
        const Frame source = frameAt(f.session, range.lower + t);
        EXPECT_EQ(pasted, source) << t;
    }
    EXPECT_EQ(frameAt(once, 0), frameAt(f.session, 0));
    // The cuts of [p, p + n) are the copied ones; the camera on screen at p + n before resumes there.
    EXPECT_EQ(cutsOf(once),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{
                  {0, 1}, {96'000, 2}, {192'000, 3}, {p, 1}, {p + 48'000, 2}, {p + 96'000, 3}}));
    // Twice: independent ids.
    Session twice = EditGroupEdits::paste(board, p + 96'000, EditMode::slip, once);
    std::set<Base::UUID> ids;
    for (const auto& c : twice.video.clips)
        EXPECT_TRUE(ids.insert(c.id).second);
    EXPECT_EQ(twice.video.clips.size(), 9u);
}

TEST(GroupClipboard, RandomSlipPastesPlayTheirCopiedRange) {
    std::mt19937_64 random(6'118);
    // Positions are multiples of 1,920 frames, and the bounds of this helper count such steps, not
    // frames.
    const auto frames = [&](std::int64_t lo, std::int64_t hi) {
        return 1'920 * std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    Board f;
    const std::string encoded = SessionDocument::encode(f.session);
    for (int round = 0; round < 30; ++round) {
        const std::int64_t lower = frames(0, 1'400);
        // The start is at most step 1,400, and the length takes at most the steps left up to
        // 1,500, so the range ends by 2,880,000. The minimum of one step keeps it from being
        // empty, which copy would refuse.
        const EditRange range(lower, lower + frames(1, 1'500 - lower / 1'920));
        const auto board = EditGroupEdits::copy(f.groupID, range, f.session);
        // Anywhere after the material, so a slip paste overwrites nothing.
        const std::int64_t p = minute + frames(0, 3'000);
        const Session after = EditGroupEdits::paste(board, p, EditMode::slip, f.session);
        // A pasted session must also survive saving and loading unchanged.
        EXPECT_EQ(SessionDocument::decode(SessionDocument::encode(after)), after);
        for (int k = 0; k < 20; ++k) {
            const std::int64_t t = std::uniform_int_distribution<std::int64_t>(0, board.duration - 1)(random);
            EXPECT_EQ(frameAt(after, p + t), frameAt(f.session, range.lower + t)) << p << " " << t;
            const std::int64_t u = std::uniform_int_distribution<std::int64_t>(0, p - 1)(random);
            EXPECT_EQ(frameAt(after, u).tracks, frameAt(f.session, u).tracks) << p << " " << u;
        }
        // The text was taken before the loop, so a copy or paste that altered its input session
        // would show up in the round that caused it.
        EXPECT_EQ(SessionDocument::encode(f.session), encoded);
    }
}

TEST(GroupClipboard, ShufflePasteOpensAGap) {
    Board f;
    f.session.chapters = {Chapter::make(id(1, 0xF1), "Vorher", 100),
                          Chapter::make(id(2, 0xF1), "Danach", 480'000)};
    // The second chapter and the automation point sit exactly on the paste position, which makes
    // them the boundary case: material at p itself belongs to what moves, from 480,000 to 528,000.
    f.session.masterAutomation = std::vector<GainPoint>{{480'000, -2}};
    f.session.validate();
    const auto board = EditGroupEdits::copy(f.groupID, EditRange(0, 48'000), f.session);
    const std::int64_t p = 480'000;
    Session after = EditGroupEdits::paste(board, p, EditMode::shuffle, f.session);
    EXPECT_EQ(after.chapters[0].position, 100);
    EXPECT_EQ(after.chapters[1].position, p + 48'000);
    EXPECT_EQ(std::as_const(after.masterAutomation)[0].frame, p + 48'000);
    // Frames before p are unchanged and later ones play what was 48,000 frames earlier. The
    // samples are the edges of both parts, ending with the last frame of the old material at its
    // new place.
    for (std::int64_t t : {std::int64_t{0}, p - 1, p + 48'000, minute + 47'999})
        EXPECT_EQ(frameAt(after, t), frameAt(f.session, t < p ? t : t - 48'000)) << t;
    for (std::int64_t t : {p, p + 47'999})
        EXPECT_EQ(frameAt(after, t).tracks, frameAt(f.session, t - p).tracks) << t;

    // A slip paste (here after the material) moves nothing.
    Session slip = EditGroupEdits::paste(board, minute, EditMode::slip, f.session);
    EXPECT_EQ(slip.chapters, f.session.chapters);

    // Material on a track outside the clipboard after p blocks the shuffle.
    Session outside = f.session;
    // Without this member, the track's later material is not covered by the clipboard. A shuffle
    // would move the group and leave that track behind, so it is refused outright.
    outside.editGroups[0].audioTracks.pop_back();
    const auto smaller = EditGroupEdits::copy(f.groupID, EditRange(0, 48'000), outside);
    EXPECT_EQ(messageOf([&] { EditGroupEdits::paste(smaller, p, EditMode::shuffle, outside); }),
              "Shuffle benötigt alle nachfolgenden Spuren in der Gruppe.");
}

TEST(GroupClipboard, PasteRefusals) {
    Board f;
    const auto board = EditGroupEdits::copy(f.groupID, EditRange(0, 48'000), f.session);
    struct Case {
        const char* what;
        std::function<void(Session&)> change;
        std::int64_t at;
        std::string message;
    };
    const std::int64_t maxTime = VideoTimeline::maximumTime;
    const Case cases[] = {
        {"after the material", [](Session&) {}, minute, ""},
        {"negative", [](Session&) {}, -1, unfit},
        {"past the end", [](Session&) {}, maxTime - 47'999, unfit},
        {"at INT64_MAX", [](Session&) {}, INT64_MAX, unfit},
        {"track deleted",
         [](Session& s) {
             // The group goes first because it would otherwise still list the deleted track.
             s.editGroups.clear();
             s.tracks.mutableItems().erase(s.tracks.mutableItems().begin());
         },
         minute, unfit},
        {"group extended",
         [](Session& s) { s.editGroups[0].audioTracks.push_back(Studio::cameraSound(s, 1)->id); }, minute,
         "Gruppe vollständig und entsperrt einfügen."},
        {"group locked", [](Session& s) { s.editGroups[0].locked = true; }, minute,
         "Gruppe vollständig und entsperrt einfügen."},
        {"multicam off", [](Session& s) { s.video.multicam.enabled = false; }, minute,
         "Multicam-Zuordnung hat sich seit dem Kopieren geändert."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s = f.session;
        c.change(s);
        // The comparison covers the accepted row as well: paste returns a new session, so its
        // input stays the same whether it succeeds or throws.
        const std::string before = SessionDocument::encode(s);
        EXPECT_EQ(messageOf([&] { EditGroupEdits::paste(board, c.at, EditMode::slip, s); }), c.message);
        EXPECT_EQ(SessionDocument::encode(s), before);
    }
    EditGroupClipboard broken = board;
    broken.duration = 0;
    EXPECT_EQ(messageOf([&] { EditGroupEdits::paste(broken, 0, EditMode::slip, f.session); }), unfit);
}

TEST(GroupClipboard, PastedDetachedSoundLinksToThePastedPicture) {
    Board f;
    auto [soundTrack, sound] = f.session.detachAudio(Studio::cameraClip(1));
    // Detaching puts the camera sound on a track of its own. It has to join the group, or the copy
    // would leave it out.
    f.session.editGroups[0].audioTracks.push_back(soundTrack);
    f.session.validate();
    // With the picture: the pasted sound follows the pasted picture.
    const auto board = EditGroupEdits::copy(f.groupID, EditRange(0, 48'000), f.session);
    Session pasted = EditGroupEdits::paste(board, minute + 48'000, EditMode::slip, f.session);
    // The copy is found as the clip on the sound track whose id is not the original's. The pointer
    // refers into pasted, which must stay alive and unchanged while it is used.
    const Clip* copy = nullptr;
    for (const auto& t : pasted.tracks)
        if (t.id == soundTrack)
            for (const auto& c : t.clips)
                if (c.id != sound)
                    copy = &c;
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->linkedVideoClipID);
    const VideoClip* picture = findVideo(pasted, *copy->linkedVideoClipID);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->start, minute + 48'000);
    EXPECT_EQ(picture->trackID, 1);
    // Dragging the original picture no longer drags the copy.
    EXPECT_EQ(pasted.magneticallyLinkedClipIDs({Studio::cameraClip(1)}),
              (std::set<Base::UUID>{Studio::cameraClip(1), sound}));

    // Without the picture in the clipboard the link is dropped.
    EditGroupClipboard soundOnly = board;
    // Pictures, their sources and the cuts are removed together, so the clipboard holds the sound
    // with nothing left for its link to refer to.
    soundOnly.video.clear();
    soundOnly.videoSources.clear();
    soundOnly.cuts.clear();
    Session alone = EditGroupEdits::paste(soundOnly, minute + 48'000, EditMode::slip, f.session);
    for (const auto& t : alone.tracks) {
        if (t.id != soundTrack)
            continue;
        for (const auto& c : t.clips) {
            // The original clip keeps its link to the original picture and is passed over; the
            // pasted one must not link there, or dragging that picture would move it too.
            if (c.id != sound) {
                EXPECT_FALSE(c.linkedVideoClipID);
            }
        }
    }
}
