// Trimming a video clip edge with the detached sound that stays magnetically linked to it, alone and
// through the edit group of its track.

#include "../Editing/TimelineFixtures.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace TimelineFixtures;

namespace {

const std::string noReserve =
    "Der magnetisch verbundene Originalton hat hier keine Quellreserve. Verknüpfung bei "
    "Bedarf im Videomenü deaktivieren.";

// Camera 1 plays 48,000 … 144,000 of its movie at 48,000; its sound is detached with the given source
// offset (the sound's own position is the picture's).
struct Linked : Studio {
    Base::UUID sound;
    explicit Linked(std::int64_t soundOffset) {
        auto& clip = session.video.clips[0];
        clip.start = 48'000;
        clip.offset = 48'000;
        clip.length = 96'000;
        session.synchronizeVideoAudio();
        sound = session.detachAudio(Studio::cameraClip(1)).second;
        for (auto& t : session.tracks.mutableItems())
            for (auto& c : t.clips)
                if (c.id == sound)
                    c.offset = soundOffset;
        session.validate();
    }
    const Clip& soundClip(const Session& s) const { return *findClip(s, sound); }
};

} // namespace

TEST(VideoTrimming, LinkedSoundFollowsTheEdge) {
    Linked f(0);
    Session later = f.session.trimmingVideo(Studio::cameraClip(1), 57'600, true, EditMode::slip);
    EXPECT_EQ(findVideo(later, Studio::cameraClip(1))->start, 57'600);
    const Clip& c = f.soundClip(later);
    EXPECT_EQ(std::tuple(c.start, c.offset, c.length), std::tuple(57'600, 9'600, 86'400));

    // A start trim in shuffle keeps the picture's position: δ = 0, the sound stays.
    Session shuffled = f.session.trimmingVideo(Studio::cameraClip(1), 57'600, true, EditMode::shuffle);
    EXPECT_EQ(findVideo(shuffled, Studio::cameraClip(1))->length, 86'400);
    EXPECT_EQ(f.soundClip(shuffled), f.soundClip(f.session));

    // End edge: 1,920 later, with the sound's source long enough.
    Session longer = f.session.trimmingVideo(Studio::cameraClip(1), 145'920, false, EditMode::slip);
    EXPECT_EQ(f.soundClip(longer).length, 97'920);
}

TEST(VideoTrimming, RefusalsLeaveTheSessionAlone) {
    struct Case {
        const char* what;
        std::int64_t soundOffset;
        std::function<void(Linked&)> prepare;
        std::int64_t to;
        bool startEdge;
        EditMode mode;
        std::string message;
    };
    const Case cases[] = {
        {"sound without reserve before", 4'800, [](Linked&) {}, 38'400, true, EditMode::slip, noReserve},
        {"link off", 4'800, [](Linked& f) { f.session.detachedAudioLinking = false; }, 38'400, true,
         EditMode::slip, ""},
        {"sound source ends 960 after it", minute - 96'000 - 960, [](Linked&) {}, 145'920, false,
         EditMode::slip, noReserve},
        {"unknown clip", 0, [](Linked&) {}, 57'600, true, EditMode::slip, "Videoclip fehlt."},
        {"shuffle in an enabled group", 0,
         [](Linked& f) { f.session.editGroups = {f.group("Interview", {1}, {1})}; }, 57'600, true,
         EditMode::shuffle, "Gruppenkanten in Slip trimmen; Shuffle als Bereichsschnitt."},
        {"shuffle in a disabled group", 0,
         [](Linked& f) {
             f.session.editGroups = {f.group("Interview", {1}, {1})};
             f.session.editGroups[0].enabled = false;
         },
         57'600, true, EditMode::shuffle, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Linked f(c.soundOffset);
        c.prepare(f);
        f.session.validate();
        const std::string before = SessionDocument::encode(f.session);
        const Base::UUID clip = std::string(c.what) == "unknown clip" ? id(99, 0xC9) : Studio::cameraClip(1);
        EXPECT_EQ(messageOf([&] { f.session.trimmingVideo(clip, c.to, c.startEdge, c.mode); }), c.message);
        EXPECT_EQ(SessionDocument::encode(f.session), before);
    }
    // With the link off the picture is trimmed alone.
    Linked off(4'800);
    off.session.detachedAudioLinking = false;
    Session alone = off.session.trimmingVideo(Studio::cameraClip(1), 38'400, true, EditMode::slip);
    EXPECT_EQ(findVideo(alone, Studio::cameraClip(1))->start, 38'400);
    EXPECT_EQ(off.soundClip(alone), off.soundClip(off.session));
}

TEST(VideoTrimming, ThroughTheEditGroup) {
    Linked f(48'000);
    // The microphone shares the picture's end edge.
    f.mic(1).clips[0].start = 48'000;
    f.mic(1).clips[0].length = 96'000;
    f.session.editGroups = {f.group("Interview", {1}, {1})};
    f.session.validate();
    Session shorter = f.session.trimmingVideo(Studio::cameraClip(1), 140'000, false, EditMode::slip);
    // 140,000 snaps to 140,160 (73 frames); every member and the linked sound end there.
    EXPECT_EQ(findVideo(shorter, Studio::cameraClip(1))->end(), 140'160);
    EXPECT_EQ(findClip(shorter, Studio::micClip(1))->end(), 140'160);
    EXPECT_EQ(f.soundClip(shorter).end(), 140'160);
    // A member that cannot follow stops the whole trim.
    Session shortSource = f.session;
    for (auto& a : shortSource.assets.mutableItems())
        if (a.id == id(1, 0xA1))
            a.frames = 96'000; // the microphone's clip already plays all of it
    EXPECT_EQ(
        messageOf([&] { shortSource.trimmingVideo(Studio::cameraClip(1), 145'920, false, EditMode::slip); }),
        "Nicht genügend Quellreserve in allen Gruppenmitgliedern.");
}

TEST(VideoTrimming, CameraSoundIsNotLinkedSound) {
    // Camera 2's own sound clip names camera 1's picture; it lies on a camera sound track, so the trim of
    // camera 1 leaves it to the synchronisation, which keeps it under camera 2.
    Linked f(0);
    Session s = f.session;
    for (auto& t : s.tracks.mutableItems())
        if (t.videoTrackID == 2)
            t.clips.mutableItems()[0].linkedVideoClipID = Studio::cameraClip(1);
    ASSERT_NO_THROW(s.validate());
    const Session later = s.trimmingVideo(Studio::cameraClip(1), 57'600, true, EditMode::slip);
    const Track* sound = Studio::cameraSound(later, 2);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->clips.size(), 1u);
    EXPECT_EQ(sound->clips[0], Studio::cameraSound(s, 2)->clips[0]);
    EXPECT_EQ(f.soundClip(later).start, 57'600);
}
