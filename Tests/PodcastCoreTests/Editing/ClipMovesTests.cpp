// Dragging clips across tracks: magnetic links of detached sound, the leftward stop at 0, locked groups,
// automation, timeline-wide marks and the camera program; the stereo split from the pool.

#include "PodcastCore/Editing/ClipMoves.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Session/StereoImport.hpp"
#include "TimelineFixtures.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace PodcastCore;
using namespace TimelineFixtures;

namespace {

// The largest shift accepted in either direction, before it is compared with where the clips are.
const std::int64_t maxShift = VideoTimeline::maximumTime;

using Span = std::pair<std::int64_t, std::int64_t>;

Span span(const TranscriptWord& w) {
    return {w.start, w.end};
}

Span wordSpan(const Session& s, std::size_t word) {
    return span(std::as_const(s.transcripts)[0].words[word]);
}

// Gives a braced list the set type, so that it can be stored with auto and compared in the EXPECT
// macros.
std::set<Base::UUID> ids(std::initializer_list<Base::UUID> list) {
    return list;
}

} // namespace

TEST(ClipMoves, OffsetsAndTheLeftwardStop) {
    Studio f;
    f.mic(1).clips[0].start = 1'000;
    f.mic(2).clips[0].start = 5'000;
    const Session& s = f.session;
    const auto both = ids({Studio::micClip(1), Studio::micClip(2)});

    // The leftmost clip has room for only 1,000 frames, so the whole selection moves by -1,000
    // instead of -3,000. The distance of 4,000 between the clips is kept.
    Session moved = s.movingClips(both, -3'000, true);
    EXPECT_EQ(findClip(moved, Studio::micClip(1))->start, 0);
    EXPECT_EQ(findClip(moved, Studio::micClip(2))->start, 4'000);

    const std::string outside = "Verschiebung außerhalb der Timeline.";
    EXPECT_EQ(messageOf([&] { s.movingClips(both, maxShift + 1, true); }), outside);
    EXPECT_EQ(messageOf([&] { s.movingClips(both, -maxShift - 1, true); }), outside);
    // INT64_MIN has no positive counterpart, so a check that negates the offset first would
    // overflow.
    EXPECT_EQ(messageOf([&] { s.movingClips(both, INT64_MIN, true); }), outside);
    // The largest shift passes this check; the session's own rule then refuses clips past the end.
    EXPECT_NE(messageOf([&] { s.movingClips(both, maxShift, true); }), outside);
    // Leftward the limit itself is accepted, because the shift is then shortened to the room
    // available, here 1,000 frames.
    EXPECT_EQ(messageOf([&] { s.movingClips(both, -maxShift, true); }), "");

    const std::string none = "Keine verschiebbaren Clips ausgewählt.";
    EXPECT_EQ(messageOf([&] { s.movingClips({}, 10, true); }), none);
    // Ids that name no clip count as an empty selection.
    EXPECT_EQ(messageOf([&] { s.movingClips(ids({id(99, 0x99)}), 10, true); }), none);
}

TEST(ClipMoves, DetachedSoundTravelsWithItsPicture) {
    Studio f;
    // Returns the ids of the track and of the clip that now hold the sound.
    auto [soundTrack, sound] = f.session.detachAudio(Studio::cameraClip(1));
    // A second sound clip linked to the same picture, later on the same track.
    Clip second = *findClip(f.session, sound);
    // The copy keeps the link to the picture but needs an id of its own.
    second.id = id(7, 0xD1);
    second.start = minute * 2;
    f.track(soundTrack).clips.push_back(second);
    const Session& s = f.session;

    const auto all = ids({sound, second.id, Studio::cameraClip(1)});
    // Links are followed in both directions: from one sound to its picture and on to the other
    // sound. Any of the three ids therefore gives the same set, while an unlinked clip gives only
    // itself.
    EXPECT_EQ(s.magneticallyLinkedClipIDs(ids({sound})), all);
    EXPECT_EQ(s.magneticallyLinkedClipIDs(ids({second.id})), all);
    EXPECT_EQ(s.magneticallyLinkedClipIDs(ids({Studio::cameraClip(1)})), all);
    EXPECT_EQ(s.magneticallyLinkedClipIDs(ids({Studio::micClip(1)})), ids({Studio::micClip(1)}));

    second.start = minute; // keep the pair moveable without overlap
    f.track(soundTrack).clips.back() = second;
    // Only the first sound is selected, yet the picture and the second sound move by the same
    // 48,000 frames. Camera 2 is not linked and stays at 0.
    Session moved = f.session.movingClips(ids({sound}), 48'000, true);
    EXPECT_EQ(findVideo(moved, Studio::cameraClip(1))->start, 48'000);
    EXPECT_EQ(findClip(moved, sound)->start, 48'000);
    EXPECT_EQ(findClip(moved, second.id)->start, minute + 48'000);
    EXPECT_EQ(findVideo(moved, Studio::cameraClip(2))->start, 0);

    // Without linkAudio, or with the switch off, nothing follows.
    Session alone = f.session.movingClips(ids({Studio::cameraClip(1)}), 48'000, false);
    EXPECT_EQ(findClip(alone, sound)->start, 0);
    f.session.detachedAudioLinking = false;
    EXPECT_FALSE(f.session.detachedAudioIsLinked());
    EXPECT_EQ(f.session.magneticallyLinkedClipIDs(ids({sound})), ids({sound}));
    // The switch in the session wins over the argument: linkAudio is true here, but the picture
    // stays put.
    Session unlinked = f.session.movingClips(ids({sound}), 48'000, true);
    EXPECT_EQ(findVideo(unlinked, Studio::cameraClip(1))->start, 0);
}

TEST(ClipMoves, EditableClipsLeaveOutCameraSound) {
    Studio f;
    // Camera sound can't be moved by itself; it follows its picture. That leaves the two
    // microphones and the three cameras.
    const auto editable = f.session.editableClipIDs();
    EXPECT_EQ(editable, ids({Studio::micClip(1), Studio::micClip(2), Studio::cameraClip(1),
                             Studio::cameraClip(2), Studio::cameraClip(3)}));
}

TEST(ClipMoves, MovingEverythingMovesTheTimelineMarks) {
    Studio f(24'000);
    // The pictures are set to the same start as the microphones, so nothing stops the move by
    // -24,000 early.
    for (auto& c : f.session.video.clips)
        c.start = 24'000;
    // Brings the camera sound to the new picture starts, without which the session would not be
    // consistent.
    f.session.synchronizeVideoAudio();
    f.session.chapters = {Chapter::make(id(1, 0xF1), "Anfang", 0),
                          Chapter::make(id(2, 0xF1), "Zwei", 30'000)};
    // Two of the points lie before 24,000 and would end up at negative positions; the third shows
    // a plain shift, 40,000 - 24,000 = 16,000.
    f.session.masterAutomation = std::vector<GainPoint>{{1'000, -3}, {5'000, -6}, {40'000, -1}};
    f.session.transcripts.push_back(
        TrackTranscript::make(id(1, 0xB1), "Gast", "engine", "de-DE",
                              {TranscriptWord{id(1, 0xF2), "eins", 25'000, 25'200, 1},
                               TranscriptWord{id(2, 0xF2), "zwei", 30'000, 30'050, 1}},
                              false));
    f.multicam({{0, 1}, {12'000, 2}, {60'000, 1}});
    f.session.validate();
    const Session& s = f.session;

    // Chapters, master automation, transcripts and camera cuts belong to no single clip, so they
    // move only when every editable clip does.
    Session all = s.movingClips(s.editableClipIDs(), -24'000, true);
    EXPECT_EQ(all.chapters[1].position, 6'000);
    // The two points pushed before 0 collapse onto one, the later of them.
    EXPECT_EQ(std::as_const(all.masterAutomation).items(), (std::vector<GainPoint>{{0, -6}, {16'000, -1}}));
    const auto& words = std::as_const(all.transcripts)[0].words;
    // 25,000 - 24,000 = 1,000, and the end moves by the same amount.
    EXPECT_EQ(span(words[0]), Span(1'000, 1'200));
    EXPECT_EQ(span(words[1]), Span(6'000, 6'050));
    // The cut at 12,000 lands on 0 and replaces the start cut; the program now opens on camera 2.
    const auto& cuts = all.video.multicam.cuts;
    ASSERT_EQ(cuts.size(), 2u);
    // The surviving cut keeps its own id, which shows that the start cut was dropped and not
    // merely given a new camera.
    EXPECT_EQ(std::tuple(cuts[0].frame, cuts[0].trackID, cuts[0].id), std::tuple(0, 2, id(2, 0xCC)));
    EXPECT_EQ(std::tuple(cuts[1].frame, cuts[1].trackID), std::tuple(36'000, 1));
    EXPECT_EQ(Studio::cameraSound(all, 1)->clips[0].start, 0); // camera sound follows its picture

    // With one microphone left out the move is partial, and the marks that apply to the whole
    // timeline must stay exactly as they were.
    auto allButOne = s.editableClipIDs();
    allButOne.erase(Studio::micClip(2));
    Session most = s.movingClips(allButOne, -24'000, true);
    EXPECT_EQ(most.chapters, s.chapters);
    EXPECT_EQ(most.masterAutomation, s.masterAutomation);
    EXPECT_EQ(most.transcripts, s.transcripts);
    EXPECT_EQ(most.video.multicam, s.video.multicam);
}

TEST(ClipMoves, TranscriptWordsStopAtZero) {
    // The clips start at 2,000, so neither of the two moves below is shortened and the words alone
    // reach 0.
    Studio f(2'000);
    for (auto& c : f.session.video.clips)
        c.start = 2'000;
    f.session.synchronizeVideoAudio();
    f.session.transcripts.push_back(TrackTranscript::make(
        id(1, 0xB1), "Gast", "engine", "de-DE",
        {TranscriptWord{id(1, 0xF2), "a", 1'000, 1'200, 1}, TranscriptWord{id(2, 0xF2), "b", 100, 150, 1}},
        false));
    // -1,100 for the first word and -120 for the second are shown by one move of -1,100 and one of -120.
    Session a = f.session.movingClips(f.session.editableClipIDs(), -1'100, true);
    // 1,000 to 1,200 becomes -100 to 100. Only the start is cut off at 0; the end is not pushed
    // along, so the word gets shorter.
    EXPECT_EQ(wordSpan(a, 0), Span(0, 100));
    Session b = f.session.movingClips(f.session.editableClipIDs(), -120, true);
    // 100 to 150 becomes -20 to 30, again with just the start raised to 0.
    EXPECT_EQ(wordSpan(b, 1), Span(0, 30));
}

TEST(ClipMoves, GuardsOfGroupsAndAutomation) {
    struct Case {
        const char* what;
        std::function<void(Studio&)> prepare;
        std::set<Base::UUID> moving;
        std::string message;
    };
    const Case cases[] = {
        {"part of a locked group",
         [](Studio& f) {
             // The group holds microphones 1 and 2 and camera 1. The last argument locks it, so
             // its clips can only be moved together.
             f.session.editGroups = {f.group("Interview", {1, 2}, {1}, true)};
         },
         {Studio::micClip(1)},
         "Die gesperrte Schnittgruppe vollständig auswählen oder entsperren."},
        {"all of a locked group",
         [](Studio& f) {
             f.session.editGroups = {f.group("Interview", {1, 2}, {1}, true)};
         },
         {Studio::micClip(1), Studio::micClip(2), Studio::cameraClip(1)},
         ""},
        {"part of an unlocked group",
         [](Studio& f) {
             // The same group without the lock, which lets a single member go.
             f.session.editGroups = {f.group("Interview", {1, 2}, {1})};
         },
         {Studio::micClip(1)},
         ""},
        {"automated track partly moving",
         [](Studio& f) {
             // With a second clip on the track, selecting the first one no longer covers the
             // track. Its automation belongs to the track as a whole and can't follow only one of
             // the clips.
             f.mic(1).clips.push_back(
                 Clip::make(id(9, 0xC9), id(1, 0xA1), "zwei", minute, 0, 1'000, 0, 0, 0));
             f.mic(1).gainAutomation = {{100, -2}};
         },
         {Studio::micClip(1)},
         "Spurautomation erfordert die vollständige Spurauswahl."},
        {"automated camera sound partly moving",
         [](Studio& f) {
             f.session.video.clips[0].length = minute / 2;
             f.session.video.clips.push_back(
                 VideoClip::make(id(9, 0xC3), id(1, 0xA3), "Rest", minute / 2, minute / 2, minute / 2, 1));
             // The sound track needs a clip for each half before the automation goes on, so that
             // moving one picture leaves part of that track behind.
             f.session.synchronizeVideoAudio();
             f.track(Studio::cameraSound(f.session, 1)->id).gainAutomation = {{100, -2}};
         },
         {Studio::cameraClip(1)},
         "O-Ton-Automation erfordert die vollständige Spurauswahl."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Studio f;
        c.prepare(f);
        f.session.validate();
        // The encoded text is compared in the accepted cases too: movingClips returns a changed
        // copy and must leave the session it is called on alone.
        const std::string before = SessionDocument::encode(f.session);
        EXPECT_EQ(messageOf([&] { f.session.movingClips(c.moving, 19'200, true); }), c.message);
        EXPECT_EQ(SessionDocument::encode(f.session), before);
    }
}

TEST(ClipMoves, AutomationOfAWhollyMovingTrack) {
    Studio f(200);
    // Moved by -200, the points at 100 and 150 both fall below 0 and meet there, where the later
    // value, -4, remains. The point at 5,000 goes to 4,800.
    f.mic(1).gainAutomation = {{100, -2}, {150, -4}, {5'000, -1}};
    Session moved = f.session.movingClips(ids({Studio::micClip(1)}), -200, true);
    EXPECT_EQ(moved.tracks[0].gainAutomation, (std::vector<GainPoint>{{0, -4}, {4'800, -1}}));
    EXPECT_EQ(findClip(moved, Studio::micClip(1))->start, 0);
    // The other microphone was not selected, so it keeps its start of 200.
    EXPECT_EQ(findClip(moved, Studio::micClip(2))->start, 200);

    // Rightward moves never collapse points, even ones already at 0.
    EXPECT_EQ(ClipMoves::shifted({{0, -1}, {0, -2}}, 10), (std::vector<GainPoint>{{10, -1}, {10, -2}}));
    // A shift of 0 is not a leftward move either, so both points at 0 stay.
    EXPECT_EQ(ClipMoves::shifted({{0, -1}, {0, -2}}, 0), (std::vector<GainPoint>{{0, -1}, {0, -2}}));
}

namespace {

// A session with a stereo file in its pool, an empty target track and two mono channel files that
// are not in the pool yet.
struct StereoPool {
    Studio f;
    AudioAsset original = AudioAsset::make(id(1, 0x51), "stereo.f32", "Stereo", 96'000, 2, {});
    // The channel files have the same 96,000 frames as the original; a difference of one frame is
    // refused further down.
    StereoImportFiles files{original,
                            AudioAsset::make(id(2, 0x51), "stereo-L.f32", "Stereo L", 96'000, 1, {}),
                            AudioAsset::make(id(3, 0x51), "stereo-R.f32", "Stereo R", 96'000, 1, {})};
    Base::UUID empty = id(5, 0xB5);

    StereoPool() {
        f.session.assets.push_back(original);
        // The pan is a hair off 0 on purpose: the split must still treat the track as centred.
        f.session.tracks.push_back(Track::make(empty, "Leer", 0, 1, 0, 0, 0.00005, false, false, false, 0));
    }
};

} // namespace

TEST(ClipMoves, StereoSplitFromThePool) {
    StereoPool p;
    // Every value differs from its default, so a setting that is not carried over to the new clips
    // shows up.
    Clip edit = Clip::make(id(1, 0xC7), p.original.id, "Schnitt", 0, 1'000, 40'000, 100, 200, -3);
    edit.color = 4;
    // The left channel goes to the first track named, the right one to the second. The position of
    // -50 lies before the timeline and ends up at 0.
    auto [track, clip] = p.f.session.insertStereoFromPool(p.files, -50, p.empty, id(2, 0xB1), edit);
    EXPECT_EQ(track, p.empty);
    const Clip* left = findClip(p.f.session, clip);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(std::tuple(left->start, left->offset, left->length, left->fadeIn, left->fadeOut, left->gainDB),
              std::tuple(0, 1'000, 40'000, 100, 200, -3.0));
    EXPECT_EQ(left->assetID, p.files.left.id);
    // The name comes from the channel file and not from the clip that was passed in, while the
    // colour is taken over from that clip.
    EXPECT_EQ(left->name, "Stereo L");
    EXPECT_EQ(left->color, 4);
    EXPECT_EQ(p.f.track(p.empty).pan, -1.0); // empty and centred: panned left
    EXPECT_EQ(p.f.mic(2).pan, 0.0);          // already holds a clip: keeps its pan
    EXPECT_EQ(p.f.mic(2).clips.back().assetID, p.files.right.id);
    // Two clips come out of one, so the right-hand one can't have the id of the clip passed in.
    EXPECT_NE(p.f.mic(2).clips.back().id, edit.id);

    // Without a clip: the whole channel file.
    StereoPool q;
    auto [t2, c2] = q.f.session.insertStereoFromPool(q.files, 1'000, q.empty, id(1, 0xB1), std::nullopt);
    // The offset is 0 and the length is all 96,000 frames of the channel file.
    EXPECT_EQ(std::tuple(findClip(q.f.session, c2)->offset, findClip(q.f.session, c2)->length),
              std::tuple(0, 96'000));
}

TEST(ClipMoves, StereoSplitRefusals) {
    const std::string pair = "Ungültiges Mono-Zielpaar.";
    // Used when a channel file has a name or id that is already in the pool, or when both channel
    // files have the same name.
    const std::string replaces = "Stereo-Aufteilung darf keine Medien ersetzen.";
    struct Case {
        const char* what;
        // Gets the pool and both target ids by reference, so a case can change the files, a track
        // or the choice of targets.
        std::function<void(StereoPool&, Base::UUID&, Base::UUID&)> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"same target", [](StereoPool&, Base::UUID&, Base::UUID& r) { r = id(5, 0xB5); }, pair},
        {"stereo target",
         [](StereoPool& p, Base::UUID&, Base::UUID&) { p.f.track(id(5, 0xB5)).channels = 2; }, pair},
        {"camera sound target",
         [](StereoPool& p, Base::UUID&, Base::UUID& r) { r = Studio::cameraSound(p.f.session, 1)->id; },
         pair},
        {"unknown target", [](StereoPool&, Base::UUID&, Base::UUID& r) { r = id(77, 0xB5); }, pair},
        {"original not in the pool",
         [](StereoPool& p, Base::UUID&, Base::UUID&) { p.files.original.name = "x"; }, pair},
        {"stereo channel file", [](StereoPool& p, Base::UUID&, Base::UUID&) { p.files.left.channels = 2; },
         pair},
        {"short channel file", [](StereoPool& p, Base::UUID&, Base::UUID&) { p.files.right.frames -= 1; },
         pair},
        {"file name of the pool",
         [](StereoPool& p, Base::UUID&, Base::UUID&) { p.files.right.filename = "mic1.f32"; }, replaces},
        {"id of the pool", [](StereoPool& p, Base::UUID&, Base::UUID&) { p.files.left.id = id(1, 0xA1); },
         replaces},
        {"left and right alike",
         [](StereoPool& p, Base::UUID&, Base::UUID&) { p.files.right.filename = p.files.left.filename; },
         replaces},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StereoPool p;
        // Targets that would be accepted; a case overwrites one of them if the target is what it
        // tests.
        Base::UUID left = p.empty;
        Base::UUID right = id(2, 0xB1);
        c.spoil(p, left, right);
        // The session has to be valid even after the change, so the refusal comes from the split
        // itself and not from a session that was already broken.
        p.f.session.validate();
        const std::string before = SessionDocument::encode(p.f.session);
        EXPECT_EQ(messageOf([&] { p.f.session.insertStereoFromPool(p.files, 0, left, right, std::nullopt); }),
                  c.message);
        // Unlike movingClips, the split works on the session in place, so a refusal must not leave
        // a new file or clip behind.
        EXPECT_EQ(SessionDocument::encode(p.f.session), before);
    }
}

TEST(ClipMoves, RandomMovesShiftExactlyWhatMoves) {
    // A fixed seed gives the same 300 rounds in every run, so a failure can be repeated.
    std::mt19937_64 random(6'104);
    const auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
    };
    Studio f(96'000);
    // The detached sound adds a linked pair to the candidates, without which the link flag would
    // make no difference.
    const Base::UUID sound = f.session.detachAudio(Studio::cameraClip(1)).second;
    f.session.validate();
    const Session before = f.session;
    const std::string encoded = SessionDocument::encode(before);
    const std::vector<Base::UUID> candidates{Studio::micClip(1),    Studio::micClip(2),
                                             Studio::cameraClip(1), Studio::cameraClip(2),
                                             Studio::cameraClip(3), sound};
    // Where every clip starts, by id; camera sound clips share their picture's id and are left out.
    const auto starts = [](const Session& s) {
        std::map<Base::UUID, std::int64_t> out;
        for (const auto& t : s.tracks)
            if (!t.videoTrackID)
                for (const auto& c : t.clips)
                    out[c.id] = c.start;
        for (const auto& c : s.video.clips)
            out[c.id] = c.start;
        return out;
    };
    const auto old = starts(before);
    int successes = 0;
    for (int round = 0; round < 300; ++round) {
        std::set<Base::UUID> chosen;
        // Each clip is picked with a chance of one in three, so some rounds choose nothing and are
        // refused.
        for (const auto& c : candidates)
            if (pick(0, 2) == 0)
                chosen.insert(c);
        const std::int64_t offset = pick(-2 * minute, 2 * minute);
        const bool link = pick(0, 1) == 1;
        try {
            const Session after = before.movingClips(chosen, offset, link);
            // The expected set of moving clips: with linking, the links widen the selection;
            // without it, only the chosen clips move.
            const std::set<Base::UUID> moving = link ? before.magneticallyLinkedClipIDs(chosen) : chosen;
            std::int64_t lowest = INT64_MAX;
            for (const auto& id : moving)
                lowest = std::min(lowest, old.at(id));
            // The expected shift, worked out separately from the moved session. With the lowest
            // start at 96,000, an offset of -200,000 becomes -96,000; rightward offsets are never
            // shortened, as -lowest is at most 0.
            const std::int64_t d = std::max(offset, -lowest);
            // Clips outside the set must keep their start to the frame. An id that did not exist
            // before makes old.at throw std::out_of_range, which is not caught below and fails the
            // test.
            for (const auto& [id, start] : starts(after))
                EXPECT_EQ(start, old.at(id) + (moving.count(id) ? d : 0)) << offset;
            // Camera sound stays under its picture, and the result reads back as it was written.
            for (const auto& t : after.tracks) {
                if (!t.videoTrackID)
                    continue;
                for (const auto& c : t.clips)
                    EXPECT_EQ(c.start, findVideo(after, c.id)->start);
            }
            // The decoded session must equal the moved one as a whole, not just in the clip
            // starts.
            EXPECT_EQ(SessionDocument::decode(SessionDocument::encode(after)), after);
            ++successes;
        } catch (const PodcastError&) {
        }
        // Runs after refused rounds as well as successful ones: neither may touch the session the
        // moves start from.
        EXPECT_EQ(SessionDocument::encode(before), encoded);
    }
    // Refused moves are swallowed above, so without this minimum the test would pass even if no
    // move ever succeeded.
    EXPECT_GT(successes, 50);
}
