// Whole-group edits on a studio session (two microphones, three cameras with their sound, multicam):
// tables of the edge cases, and random edits judged by an independent model of what each track plays.

#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"
#include "TimelineFixtures.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace PodcastCore;
using namespace TimelineFixtures;

namespace {

// The latest time the timeline accepts. The tests use it as the border value: an offset of maxTime
// passes the move's own check, while one more is refused, and trim refuses a target of maxTime +
// 1.
const std::int64_t maxTime = VideoTimeline::maximumTime;
// One message covers three cases: a group id that is not in the session, a disabled group and a
// locked one. The tables therefore compare against the same text for all three.
const std::string missingGroup = "Schnittgruppe fehlt, ist deaktiviert oder gesperrt.";

} // namespace

TEST(GroupEdits, RequireAndSplitExact) {
    GroupedStudio f;
    EXPECT_EQ(EditGroupEdits::require(f.groupID, f.session), f.session.editGroups[0]);
    // The unary plus turns each lambda into a plain function pointer. Without it the three
    // closures have different types and the braced list cannot be deduced.
    for (auto spoil : {+[](EditGroup& g) { g.enabled = false; }, +[](EditGroup& g) { g.locked = true; },
                       +[](EditGroup& g) { g.id = id(99, 0xE9); }}) {
        // Spoiling a fresh copy keeps f.session intact, so one case's change cannot leak into the
        // next.
        Session s = f.session;
        spoil(s.editGroups[0]);
        EXPECT_EQ(messageOf([&] { EditGroupEdits::require(f.groupID, s); }), missingGroup);
    }

    VideoTimeline t = f.session.video;
    // A cut must lie strictly inside the clip. Both borders, 0 and the clip's end at 1 min, count
    // as outside, as do a later and a negative position. Since t has to stay unchanged, the same
    // copy serves all four.
    for (std::int64_t outside : {std::int64_t{0}, minute, minute + 5, std::int64_t{-3}}) {
        VideoEdits::splitExact(Studio::cameraClip(1), outside, t);
        EXPECT_EQ(t, f.session.video) << outside;
    }
    VideoEdits::splitExact(Studio::cameraClip(1), 1'001, t); // not on a frame: cut exactly there
    ASSERT_EQ(t.clips.size(), 4u);
    // The left part keeps its place in the list and the right part is appended, here at index 3
    // behind the three cameras. Start and offset of the right part both grow by 1,001, so the
    // picture runs on without a jump, and the two lengths still add up to one minute.
    EXPECT_EQ(std::tuple(t.clips[0].length, t.clips[3].start, t.clips[3].offset, t.clips[3].length),
              std::tuple(1'001, 1'001, 1'001, minute - 1'001));
    EXPECT_EQ(t.clips[3].trackID, 1);
    // An unknown clip is an error, unlike a position outside a known clip, which is silently
    // ignored.
    EXPECT_EQ(messageOf([&] { VideoEdits::splitExact(id(99, 0xC9), 10, t); }), "Videoclip fehlt.");
}

TEST(GroupEdits, SplitSnapsOnlyWithVideoMembers) {
    Studio audioOnly;
    // Microphone 1 starts with a fade-out of 5,000 and microphone 2 with none. Both left halves
    // must end with 240, so the fade at the cut does not depend on the old one.
    audioOnly.mic(1).clips[0].fadeOut = 5'000;
    audioOnly.session.editGroups = {audioOnly.group("Ton", {1, 2}, {})};
    // The cameras are in this session but not in the group, so the cut stays at 1,001 instead of
    // moving to the picture grid.
    Session cut = EditGroupEdits::split(audioOnly.session.editGroups[0].id, 1'001, audioOnly.session);
    for (std::uint32_t n = 1; n <= 2; ++n) {
        const auto& clips = cut.tracks[n - 1].clips;
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_EQ(clips[0].id, Studio::micClip(n));
        EXPECT_EQ(std::tuple(clips[0].length, clips[0].fadeOut, clips[1].start, clips[1].fadeIn),
                  std::tuple(1'001, 240, 1'001, 240));
    }
    // Tracks outside the group are left alone, even where their clips cross the cut position.
    EXPECT_EQ(cut.video, audioOnly.session.video);

    GroupedStudio f;
    // One picture lasts 48,000 / 25 = 1,920. The position 1,001 is 919 away from 1,920 but 1,001
    // away from 0, so the cut rounds up, and the microphones follow the pictures to the same
    // place.
    Session snapped = EditGroupEdits::split(f.groupID, 1'001, f.session); // nearest frame: 1,920
    EXPECT_EQ(snapped.tracks[0].clips[1].start, 1'920);
    EXPECT_EQ(findVideo(snapped, Studio::cameraClip(2))->length, 1'920);
    EXPECT_EQ(Studio::cameraSound(snapped, 3)->clips.size(), 2u);
    // A split changes clips only; the program's camera cuts gain no entry at the new edge.
    EXPECT_EQ(snapped.video.multicam, f.session.video.multicam);

    // Nothing strictly inside: the input comes back as it is.
    EXPECT_EQ(EditGroupEdits::split(f.groupID, minute * 5, f.session), f.session);
    EXPECT_EQ(messageOf([&] { EditGroupEdits::split(id(99, 0xE9), 1'920, f.session); }), missingGroup);
}

TEST(GroupEdits, MoveWithoutRange) {
    GroupedStudio f(96'000);
    // The fixture's start argument moves only the microphones. The cameras are shifted by hand so
    // that all members begin together at 96,000.
    for (auto& c : f.session.video.clips)
        c.start = 96'000;
    // The camera sound tracks are derived from the video clips. They have to be brought in line
    // after the clips move and before the session is validated.
    f.session.synchronizeVideoAudio();
    f.mic(1).gainAutomation = {{100'000, -3}, {200'000, -6}};
    f.session.chapters = {Chapter::make(id(1, 0xF1), "Kapitel", 50'000)};
    f.multicam({{0, 1}, {96'000, 1}, {120'000, 2}, {150'000, 3}});
    f.session.validate();

    Session later = EditGroupEdits::move(f.groupID, 48'000, std::nullopt, f.session);
    EXPECT_EQ(findClip(later, Studio::micClip(2))->start, 144'000);
    EXPECT_EQ(findVideo(later, Studio::cameraClip(3))->start, 144'000);
    EXPECT_EQ(Studio::cameraSound(later, 3)->clips[0].start, 144'000);
    // A microphone's gain points belong to its track and travel with it: 100,000 + 48,000 =
    // 148,000 and 200,000 + 48,000 = 248,000.
    EXPECT_EQ(later.tracks[0].gainAutomation, (std::vector<GainPoint>{{148'000, -3}, {248'000, -6}}));
    // Chapters belong to the whole program, so moving a group leaves them where they are.
    EXPECT_EQ(later.chapters, f.session.chapters);
    // The moved start cut repeats the new start cut's camera and goes; the cut at 96,000 + 48,000 stays.
    std::vector<std::pair<std::int64_t, std::int64_t>> cuts;
    for (const auto& c : later.video.multicam.cuts)
        cuts.emplace_back(c.frame, c.trackID);
    // The switches to cameras 2 and 3 keep their distance from the material: 120,000 + 48,000 =
    // 168,000 and 150,000 + 48,000 = 198,000. Camera 1 fills the time from 0 up to the first of
    // them.
    EXPECT_EQ(cuts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {168'000, 2}, {198'000, 3}}));

    // Leftward: the cuts at or before 0 collapse onto 0 and the last of them opens the program.
    Session earlier = EditGroupEdits::move(f.groupID, -96'000, std::nullopt, f.session);
    // The vector is reused, so the cuts of the first move have to go before the new ones are
    // collected.
    cuts.clear();
    for (const auto& c : earlier.video.multicam.cuts)
        cuts.emplace_back(c.frame, c.trackID);
    EXPECT_EQ(cuts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {24'000, 2}, {54'000, 3}}));
    // The fixture numbers cuts from 1 in list order, so id 2 is the one that stood at 96,000.
    // Shifted by -96,000 it lands on 0 exactly, while the cut from 0 falls to -96,000 and gives
    // way to it.
    EXPECT_EQ(earlier.video.multicam.cuts[0].id, id(2, 0xCC));
    EXPECT_EQ(findClip(earlier, Studio::micClip(1))->start, 0);
}

TEST(GroupEdits, MoveRefusals) {
    struct Case {
        const char* what;
        std::function<void(GroupedStudio&)> prepare;
        std::int64_t offset;
        // Empty stands for a move that succeeds, because messageOf returns an empty text when
        // nothing is thrown.
        std::string message;
    };
    const Case cases[] = {
        {"largest offset", [](GroupedStudio&) {}, maxTime, ""},
        {"offset too late", [](GroupedStudio&) {}, maxTime + 1, "Versatz zu groß."},
        {"offset too early", [](GroupedStudio&) {}, -maxTime - 1, "Versatz zu groß."},
        {"locked", [](GroupedStudio& f) { f.session.editGroups[0].locked = true; }, 1'920, missingGroup},
        {"program camera outside",
         [](GroupedStudio& f) {
             // Camera 3 leaves the group but remains one of the multicam's cameras. Moving only
             // cameras 1 and 2 would shift them against the program's cuts, hence the refusal.
             f.session.editGroups[0].videoTracks = {1, 2};
         },
         1'920, "Alle Programmkameras in dieselbe Gruppe aufnehmen."},
        {"multicam off, camera outside",
         [](GroupedStudio& f) {
             f.session.editGroups[0].videoTracks = {1, 2};
             // With multicam off there are no program cuts to keep in step, so the same incomplete
             // group may be moved.
             f.session.video.multicam.enabled = false;
         },
         1'920, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupedStudio f;
        c.prepare(f);
        // Every prepared session must be valid before the move, so that a refusal comes from the
        // move and not from a broken start.
        f.session.validate();
        // The encoded text is taken before the call and compared afterwards. It shows that the
        // input session is untouched by a refused move as well as by a successful one.
        const std::string before = SessionDocument::encode(f.session);
        const std::string message =
            messageOf([&] { EditGroupEdits::move(f.groupID, c.offset, std::nullopt, f.session); });
        // The largest offset passes the step's own check and is then refused by the session's validation.
        if (c.offset == maxTime)
            EXPECT_NE(message, "Versatz zu groß.");
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(SessionDocument::encode(f.session), before);
    }
}

TEST(GroupEdits, MoveOfARange) {
    GroupedStudio f;
    // The points sit at the range's lower end, at its upper end and just behind it, to pin down
    // which of them travel.
    f.mic(1).gainAutomation = {{48'000, -1}, {96'000, -2}, {100'000, -3}};
    f.session.validate();
    // Move [48,000, 96,000) later by 1 s onto a gap that the rest leaves: first clear 96,000 … 192,000.
    Session cleared =
        EditGroupEdits::deleteRange(f.groupID, EditRange(96'000, 192'000), false, true, f.session);
    // The range and its destination touch at 96,000 but do not overlap. The destination was
    // emptied beforehand, so the moved part lands on free space.
    Session moved = EditGroupEdits::move(f.groupID, 48'000, EditRange(48'000, 96'000), cleared);
    const auto& mic = moved.tracks[0];
    // The three clips are the untouched start, the moved second and the remainder that begins at
    // 192,000 behind the cleared stretch.
    ASSERT_EQ(mic.clips.size(), 3u);
    EXPECT_EQ(std::tuple(mic.clips[0].start, mic.clips[0].length), std::tuple(0, 48'000));
    EXPECT_EQ(std::tuple(mic.clips[1].start, mic.clips[1].offset, mic.clips[1].length),
              std::tuple(96'000, 48'000, 48'000));
    // The point at the range's upper end moves with it; the list stays sorted.
    EXPECT_EQ(mic.gainAutomation, (std::vector<GainPoint>{{96'000, -1}, {100'000, -3}, {144'000, -2}}));
    // The probes sit on the edges of the half-open ranges. Times in [96,000, 144,000) look back by
    // 48,000, so 143,999 must play what 95,999 played; the other probes compare with the same
    // time.
    for (std::int64_t t : {0, 47'999, 96'000, 143'999, 192'000})
        EXPECT_EQ(frameAt(moved, t).tracks,
                  frameAt(cleared, t < 96'000 || t >= 144'000 ? t : t - 48'000).tracks)
            << t;
    // The source range keeps its cuts; the destination resumes the camera that was on screen at its end.
    EXPECT_EQ(moved.video.multicam.camera(96'000), cleared.video.multicam.camera(48'000));
    EXPECT_EQ(moved.video.multicam.camera(144'000), cleared.video.multicam.camera(144'000));
}

TEST(GroupEdits, DeleteTable) {
    GroupedStudio f;
    // One chapter lies inside the deleted second and one 10 behind its end, so closing the gap has
    // to treat them differently.
    f.session.chapters = {Chapter::make(id(1, 0xF1), "Innen", 50'000),
                          Chapter::make(id(2, 0xF1), "Danach", 96'010)};
    f.session.masterAutomation = std::vector<GainPoint>{{10, -1}, {50'000, -2}, {100'000, -3}};
    f.session.validate();
    const EditRange range(48'000, 96'000);

    // The first flag closes the gap and the second rounds the range to the picture grid. With the
    // gap left open no time disappears, so chapters and master automation must stay exactly as
    // they were.
    Session gap = EditGroupEdits::deleteRange(f.groupID, range, false, true, f.session);
    EXPECT_EQ(gap.chapters, f.session.chapters);
    EXPECT_EQ(gap.masterAutomation, f.session.masterAutomation);
    // The left part keeps the clip's id, so the right part is the clip on track 1 with a different
    // one. Its new id is not known beforehand, which is why it has to be searched for.
    const VideoClip* right = nullptr;
    for (const auto& c : gap.video.clips)
        if (c.trackID == 1 && c.id != Studio::cameraClip(1))
            right = &c;
    ASSERT_NE(right, nullptr);
    // Start and offset of the right part are equal because the clip began at 0 with offset 0 and
    // the gap was not closed.
    EXPECT_EQ(std::tuple(findVideo(gap, Studio::cameraClip(1))->length, right->start, right->offset),
              std::tuple(48'000, 96'000, 96'000));

    Session closed = EditGroupEdits::deleteRange(f.groupID, range, true, true, f.session);
    // A chapter inside the removed range is kept and falls onto the cut at 48,000. The one behind
    // it moves up by the removed length: 96,010 - 48,000 = 48,010.
    EXPECT_EQ(closed.chapters[0].position, 48'000);
    EXPECT_EQ(closed.chapters[1].position, 48'010);
    // Gain points are treated differently from chapters: the one at 50,000, inside the range, is
    // dropped. The later one moves from 100,000 to 52,000.
    EXPECT_EQ(std::as_const(closed.masterAutomation).items(),
              (std::vector<GainPoint>{{10, -1}, {52'000, -3}}));
    // The times 47,999 and 48,000 test both sides of the seam, where the second must already play
    // the old 96,000. The last probe maps to minute - 1, the last sample the cameras have.
    for (std::int64_t t : {std::int64_t{0}, std::int64_t{47'999}, std::int64_t{48'000}, std::int64_t{100'000},
                           minute - 48'001})
        EXPECT_EQ(frameAt(closed, t), frameAt(f.session, t < 48'000 ? t : t + 48'000)) << t;

    // Both ends snap to one frame: nothing to do, the input comes back.
    EXPECT_EQ(EditGroupEdits::deleteRange(f.groupID, EditRange(1'000, 1'100), true, true, f.session),
              f.session);
    // An audio-only group ignores the snapping.
    Studio audio;
    audio.session.editGroups = {audio.group("Ton", {1, 2}, {})};
    // The same range collapsed to nothing in the group with cameras, because 1,000 and 1,100 both
    // round to 1,920. Here the snapping flag is set again, yet the ends stay exact.
    Session exact = EditGroupEdits::deleteRange(audio.session.editGroups[0].id, EditRange(1'000, 1'100),
                                                false, true, audio.session);
    EXPECT_EQ(exact.tracks[0].clips[0].length, 1'000);
}

TEST(GroupEdits, DeleteRefusals) {
    // Closing a gap shifts the members' later material. A track outside the group that still plays
    // after the start of the range would lose its sync, so the edit is refused.
    const std::string unsynced =
        "Lückenschluss würde andere Spuren entsynchronisieren. Alle betroffenen Spuren gruppieren.";
    struct Case {
        const char* what;
        std::function<void(GroupedStudio&)> prepare;
        bool ripple;
        std::string message;
    };
    const Case cases[] = {
        {"other track one frame after a",
         [](GroupedStudio& f) {
             f.session.editGroups[0].audioTracks.pop_back();
             // Microphone 2, now outside the group, plays one sample past 48,000. That is enough
             // to refuse.
             f.mic(2).clips[0].length = 48'001;
         },
         true, unsynced},
        {"other track ending at a",
         [](GroupedStudio& f) {
             f.session.editGroups[0].audioTracks.pop_back();
             // A clip covers its start but not its end, so one of length 48,000 has nothing left
             // at 48,000 and does not stand in the way.
             f.mic(2).clips[0].length = 48'000;
         },
         true, ""},
        {"other track, no ripple", [](GroupedStudio& f) { f.session.editGroups[0].audioTracks.pop_back(); },
         false, ""},
        {"program camera outside",
         [](GroupedStudio& f) {
             f.session.editGroups[0].videoTracks = {1, 2};
             // Camera 3 has nothing inside the range and the gap stays open, yet the edit is
             // refused: being one of the multicam's cameras is what counts.
             f.session.video.clips.back().length = 48'000;
         },
         false, "Alle Programmkameras gemeinsam schneiden."},
        {"disabled", [](GroupedStudio& f) { f.session.editGroups[0].enabled = false; }, true, missingGroup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GroupedStudio f;
        c.prepare(f);
        // One case shortens a camera clip, and its sound track must follow before the session is
        // validated.
        f.session.synchronizeVideoAudio();
        f.session.validate();
        const std::string before = SessionDocument::encode(f.session);
        EXPECT_EQ(messageOf([&] {
                      EditGroupEdits::deleteRange(f.groupID, EditRange(48'000, 96'000), c.ripple, true,
                                                  f.session);
                  }),
                  c.message);
        EXPECT_EQ(SessionDocument::encode(f.session), before);
    }
}

TEST(GroupEdits, Trim) {
    GroupedStudio f;
    // The cameras start out twice as long as the microphone clips. Halving them puts all end edges
    // at the same time, which is where the trim looks for them.
    for (auto& c : f.session.video.clips)
        c.length = minute / 2;
    f.session.synchronizeVideoAudio();
    f.session.validate();
    const std::int64_t end = minute / 2;

    // The new end, 1,439,000, is 749.48 pictures into the timeline. It rounds to picture 749,
    // which is 1,438,080 or one picture before the old end.
    Session shorter = EditGroupEdits::trim(f.groupID, end, end - 1'000, false, f.session); // snaps to a frame
    const std::int64_t target = end - 1'920;
    EXPECT_EQ(findClip(shorter, Studio::micClip(1))->length, target);
    EXPECT_EQ(findVideo(shorter, Studio::cameraClip(3))->length, target);
    EXPECT_EQ(Studio::cameraSound(shorter, 2)->clips[0].length, target);

    const std::string badEdge = "Ungültige Schnittkante.";
    for (std::int64_t bad : {std::int64_t{-1}, maxTime + 1}) {
        EXPECT_EQ(messageOf([&] { EditGroupEdits::trim(f.groupID, end, bad, false, f.session); }), badEdge);
        // The group does not exist here, yet the message is about the edge: the target is checked
        // before the group is looked up.
        EXPECT_EQ(messageOf([&] { EditGroupEdits::trim(id(99, 0xE9), end, bad, false, f.session); }),
                  badEdge);
    }
    // The microphones could follow to 1 min; the cameras' sources end there too, one frame more is too far.
    EXPECT_EQ(messageOf([&] { EditGroupEdits::trim(f.groupID, end, minute + 1'920, false, f.session); }),
              "Nicht genügend Quellreserve in allen Gruppenmitgliedern.");
    Session micLonger = f.session;
    for (auto& t : micLonger.tracks.mutableItems())
        if (!t.videoTrackID)
            t.clips[0].offset = 0;
    // One channel picks out the microphones. Doubling their sources leaves them plenty of reserve,
    // so the pictures are what stops the trim, and a different message is expected. The cameras'
    // sound sources still end at 1 min but do not raise the audio message.
    for (auto& a : micLonger.assets.mutableItems())
        if (a.channels == 1)
            a.frames = minute * 2;
    EXPECT_EQ(messageOf([&] { EditGroupEdits::trim(f.groupID, end, minute + 1'920, false, micLonger); }),
              "Video-Quellreserve reicht nicht aus.");
    Session noAsset = f.session;
    // The first asset belongs to microphone 1. The trim only shortens the clips and needs no
    // reserve, but a missing source is refused all the same.
    noAsset.assets.mutableItems().erase(noAsset.assets.mutableItems().begin());
    EXPECT_EQ(messageOf([&] { EditGroupEdits::trim(f.groupID, end, end - 1'920, false, noAsset); }),
              "Audioquelle der Gruppenkante fehlt.");
    // No member edge at 12,345: nothing changes.
    EXPECT_EQ(EditGroupEdits::trim(f.groupID, 12'345, 1'920, false, f.session), f.session);
}

TEST(GroupEdits, FollowingDeletionsCarryACutToThePartners) {
    GroupedStudio f;
    Session edited = f.session;
    // One second cut out of microphone 1 alone, leaving the gap.
    auto& mic = edited.tracks.mutableItems()[0];
    // This edits a single track directly and bypasses the group, so at this point the partners
    // still play through the second that microphone 1 lost.
    mic = Edits::deleteRange(EditRange::bounds(48'000, 96'000), mic, false);
    // The deletion is found by comparing the session before the edit with the one after it, so
    // both have to be passed.
    Session carried = EditGroupEdits::followingDeletions(f.session, edited);
    // The track that was edited already has its gap and must not be cut a second time.
    EXPECT_EQ(carried.tracks[0].clips, edited.tracks[0].clips);
    for (std::int64_t t : {47'999, 48'000, 95'999}) {
        const Frame now = frameAt(carried, t);
        const bool inside = t >= 48'000;
        for (std::size_t k = 0; k < now.tracks.size(); ++k)
            EXPECT_EQ(now.tracks[k].has_value(), !inside) << t << " " << k;
    }
    // The cut ends exactly at 96,000: from there on everything plays as before, including the
    // program's camera.
    EXPECT_EQ(frameAt(carried, 96'000), frameAt(f.session, 96'000));

    // Without enabled groups the edit stays as it is.
    Session plain = f.session;
    plain.editGroups[0].enabled = false;
    Session plainEdited = edited;
    // The edited copy still carries the enabled group. Both sessions need the disabled one, or
    // they would differ in more than the deletion.
    plainEdited.editGroups = plain.editGroups;
    EXPECT_EQ(EditGroupEdits::followingDeletions(plain, plainEdited), plainEdited);
}

TEST(GroupEdits, FollowingDeletionsAfterTextCuts) {
    GroupedStudio f;
    // Microphone 1's take has a word in every second (0.1 … 0.75 s into it); its clip plays the first 30 s.
    std::vector<TranscriptWord> words;
    // The clip starts at 0 with offset 0, so a word's time in the source is also its time on the
    // timeline. Word 3, for example, runs from 148,800 to 180,000.
    for (std::int64_t i = 0; i < 30; ++i)
        words.push_back(TranscriptWord{id(static_cast<std::uint32_t>(i + 1), 0xD7),
                                       "Wort" + std::to_string(i), i * 48'000 + 4'800, i * 48'000 + 36'000,
                                       0.9});
    f.session.sourceTranscripts = std::vector<AssetTranscript>{
        AssetTranscript::make(id(1, 0xA1), "Testengine", "de-DE", words, false, {}, std::nullopt)};
    f.session.validate();
    const auto tokens = TranscriptEdits::tokens(f.session, id(1, 0xB1));
    // The indexes 3, 10 and 11 are used below, so the test has to stop here if the list is
    // shorter.
    ASSERT_EQ(tokens.size(), 30u);
    // Three words cut from the text, two of them neighbours.
    const Session cut = TranscriptEdits::deleting({tokens[3], tokens[10], tokens[11]}, f.session);
    const Session carried = EditGroupEdits::followingDeletions(f.session, cut);
    EXPECT_NO_THROW(carried.validate());
    // Saving and loading must return an equal session, so the newly created clips have to survive
    // the file format as well.
    EXPECT_EQ(SessionDocument::decode(SessionDocument::encode(carried)), carried);
    // The seconds the text cut took from microphone 1 leave every member, pictures and camera sound too;
    // everything else plays as before.
    const auto removed = [&](std::int64_t t) {
        // The removed time is read from the text cut itself: microphone 1 played there before and
        // is silent now. The test thus needs no knowledge of where exactly the text edit places
        // its edges.
        return audioAt(f.session, id(1, 0xB1), t).has_value() && !audioAt(cut, id(1, 0xB1), t).has_value();
    };
    // Counting the silent probes guards against an empty result: if nothing had been cut, the
    // comparisons alone would still pass. Words 10 and 11 span 484,800 to 564,000, which is
    // 79,200, and with word 3's 31,200 about 1,138 probes must be silent. The tolerance covers
    // where the steps happen to fall at the edges.
    int silent = 0;
    // A step of 97 shares no factor with the 1,920 of a picture, so the probes drift across the
    // picture grid instead of hitting the same spot each time.
    for (std::int64_t t = 0; t < 30 * 48'000; t += 97) {
        const Frame now = frameAt(carried, t);
        if (removed(t)) {
            ++silent;
            for (const auto& played : now.tracks)
                EXPECT_FALSE(played.has_value()) << t;
        } else {
            EXPECT_EQ(now.tracks, frameAt(f.session, t).tracks) << t;
        }
    }
    // Word 3 alone (0.65 s), words 10 and 11 with the pause between them (1.65 s).
    EXPECT_NEAR(silent, (31'200 + 79'200) / 97, 2);
}

TEST(GroupEdits, RandomEditsKeepTheGroupInStep) {
    // The fixed seed makes the sequence repeatable. Adding, removing or reordering a draw changes
    // all the rounds after it.
    std::mt19937_64 random(6'109);
    auto frames = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    int successes = 0;
    int rangeMoves = 0;
    for (int round = 0; round < 120; ++round) {
        GroupedStudio f(96'000);
        for (auto& c : f.session.video.clips)
            c.start = 96'000;
        f.session.synchronizeVideoAudio();
        f.multicam({{0, 1}, {150'000, 2}, {200'000, 3}});
        f.session.validate();
        const Session before = f.session;
        const std::string encoded = SessionDocument::encode(before);
        // Both limits are included, so this gives six kinds of edit; 5, the range move, is handled
        // by the last branch.
        const int kind = static_cast<int>(frames(0, 5));
        // Random values may ask for something the edits refuse, and such a PodcastError is
        // accepted. Failed expectations are recorded without an exception, so the catch below does
        // not hide them.
        try {
            Session after;
            if (kind == 0) {
                const std::int64_t offset = frames(-120'000, 120'000);
                after = EditGroupEdits::move(f.groupID, offset, std::nullopt, before);
                for (int k = 0; k < 20; ++k) {
                    const std::int64_t t = frames(0, 96'000 + minute);
                    // The offset need not be a multiple of 1,920, so the move has to apply it
                    // exactly. Only the tracks are compared, because the program keeps an opening
                    // cut at 0 and its cameras do not simply shift along.
                    EXPECT_EQ(frameAt(after, t + offset).tracks, frameAt(before, t).tracks)
                        << offset << " " << t;
                }
            } else if (kind == 1) {
                const std::int64_t a = frames(0, minute);
                const std::int64_t b = a + frames(1, minute);
                // Snapping is off here, so the model can use a and b exactly as drawn.
                after = EditGroupEdits::deleteRange(f.groupID, EditRange(a, b), true, false, before);
                for (int k = 0; k < 20; ++k) {
                    const std::int64_t t = frames(0, 96'000 + minute);
                    // With a = 100 and b = 300, time 100 must now play what 300 played. The whole
                    // frame is compared, so the program's camera has to move up together with the
                    // tracks.
                    EXPECT_EQ(frameAt(after, t), frameAt(before, t < a ? t : t + (b - a)))
                        << a << " " << b << " " << t;
                }
            } else if (kind == 2) {
                const std::int64_t p = frames(0, minute * 2);
                after = EditGroupEdits::split(f.groupID, p, before);
                for (int k = 0; k < 20; ++k) {
                    const std::int64_t t = frames(0, minute * 2);
                    // A split may not be audible or visible anywhere, so the same time is compared
                    // before and after.
                    EXPECT_EQ(frameAt(after, t), frameAt(before, t)) << p << " " << t;
                }
            } else if (kind == 3) {
                // Without ripple the gap stays: the members play nothing there, the rest is unchanged.
                const std::int64_t a = frames(0, minute);
                const std::int64_t b = a + frames(1, minute);
                after = EditGroupEdits::deleteRange(f.groupID, EditRange(a, b), false, false, before);
                for (int k = 0; k < 20; ++k) {
                    const std::int64_t t = frames(0, 96'000 + minute);
                    const Frame now = frameAt(after, t);
                    if (t >= a && t < b) {
                        for (const auto& played : now.tracks)
                            EXPECT_FALSE(played.has_value()) << a << " " << b << " " << t;
                    } else {
                        EXPECT_EQ(now, frameAt(before, t)) << a << " " << b << " " << t;
                    }
                }
            } else if (kind == 4) {
                const std::int64_t target = frames(0, minute * 2);
                // The edge is where the microphone clips end: 96,000 + 30 s. No playback model is
                // checked for trims; the round trip and the untouched input below still are.
                after = EditGroupEdits::trim(f.groupID, 96'000 + minute / 2, target, false, before);
            } else {
                // A range on the picture grid moved by whole frames onto a place cleared first: the
                // destination plays what the range played, the range falls silent, everything else stays.
                const std::int64_t n = frames(1, 500);
                const std::int64_t a = 1'920 * frames(0, 1'500);
                const std::int64_t b = a + 1'920 * n;
                // The offset is at least as long as the range, so source and destination cannot
                // overlap. With n = 10 and 5 pictures more it is 28,800 for a range of 19,200.
                std::int64_t offset = 1'920 * (n + frames(0, 500));
                // The move goes left only if the destination still begins at 0 or later.
                if (frames(0, 1) == 1 && a >= offset)
                    offset = -offset;
                // The destination is cleared first, and the result is judged against this cleared
                // session, not against the untouched one.
                const Session cleared = EditGroupEdits::deleteRange(
                    f.groupID, EditRange(a + offset, b + offset), false, false, before);
                after = EditGroupEdits::move(f.groupID, offset, EditRange(a, b), cleared);
                // A refused move throws before this line, so only completed range moves are
                // counted.
                ++rangeMoves;
                for (int k = 0; k < 20; ++k) {
                    const std::int64_t t = frames(0, 96'000 + minute * 2);
                    const Frame now = frameAt(after, t);
                    if (t >= a + offset && t < b + offset) {
                        EXPECT_EQ(now.tracks, frameAt(cleared, t - offset).tracks)
                            << a << " " << b << " " << t;
                    } else if (t >= a && t < b) {
                        for (const auto& played : now.tracks)
                            EXPECT_FALSE(played.has_value()) << a << " " << b << " " << offset << " " << t;
                    } else {
                        EXPECT_EQ(now.tracks, frameAt(cleared, t).tracks) << a << " " << b << " " << t;
                    }
                }
            }
            EXPECT_EQ(SessionDocument::decode(SessionDocument::encode(after)), after);
            ++successes;
        } catch (const PodcastError&) {
        }
        // This runs after refused edits too: whatever happened, the input must still encode to the
        // same text.
        EXPECT_EQ(SessionDocument::encode(before), encoded);
    }
    // If the edits refused nearly everything, the rounds would pass without checking anything.
    // These two lower limits prevent that.
    EXPECT_GT(successes, 40);
    EXPECT_GT(rangeMoves, 5);
}
