// Camera sound following the picture: synchronisation, detaching and replacing, checked through the
// session's own validation and against hand-worked clip values.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"
#include "PodcastCore/Video/VideoOriginalAudio.hpp"
#include "VideoFixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace PodcastCore;
using VideoFixtures::messageOf;
using VideoFixtures::uuid;

// Ten seconds at 48,000 frames a second, used for both movie and sound so that the sound covers
// the whole picture by default.
constexpr std::int64_t movieFrames = 480'000;

// The same n gives the same id and file name, so a test can call sound(1) again to compare with
// the asset stored in the session.
AudioAsset sound(std::uint32_t n, std::int64_t frames = movieFrames, std::int64_t channels = 2) {
    return AudioAsset::make(uuid(n, 0xB0), "cam_" + std::to_string(n) + ".f32", "Kamera " + std::to_string(n),
                            frames, channels, {});
}

// Video on at 25 fps, one movie of ten seconds with stereo sound, one clip at 96,000 playing 48,000 to
// 144,000 on track 1 ("Video 1"). No audio tracks yet.
Session withCamera() {
    // The session is returned before synchronisation, so that a test can change or damage it first
    // and then decide when the sound is derived. The clip ends at source frame 48,000 + 96,000 =
    // 144,000, the number that the too-short sounds below are measured against.
    Session s;
    s.tracks = std::vector<Track>{};
    s.video.enabled = true;
    s.assets.push_back(sound(1));
    VideoAsset movie = VideoFixtures::movie(1, movieFrames);
    movie.audioAssetID = sound(1).id;
    s.video.assets.push_back(movie);
    s.video.clips.push_back(VideoFixtures::clip(1, movie, 1, 96'000, 96'000, 48'000));
    return s;
}

// Finds the first match, which matters when two tracks name the same video track. An ordinary
// track has no videoTrackID and so cannot match. The pointer leads into s.tracks and must not be
// used after that list has changed; the result is null when there is no such track.
const Track* cameraTrack(const Session& s, std::int64_t videoTrack) {
    for (const auto& t : s.tracks)
        if (t.videoTrackID == videoTrack)
            return &t;
    return nullptr;
}

std::string encoded(const Session& s) {
    return SessionDocument::encode(s);
}

TEST(CameraSoundSync, NewTrackAndClipFollowThePicture) {
    Session s = withCamera();
    s.synchronizeVideoAudio();
    ASSERT_EQ(s.tracks.size(), 1u); // tracks 2 and 3 have no linked clip and get no track
    const Track& t = s.tracks[0];
    EXPECT_EQ(t.name, "Video 1 · O-Ton");
    EXPECT_EQ(t.videoTrackID, 1);
    EXPECT_FALSE(t.detachedVideoTrackID);
    EXPECT_EQ(t.color, 6);
    EXPECT_EQ(t.channels, 2);
    EXPECT_EQ(t.displayHeight, 222);
    EXPECT_EQ(t.inserts.size(), 4u);
    ASSERT_EQ(t.clips.size(), 1u);
    const Clip& c = t.clips[0];
    // The sound clip carries the same id as its picture clip. This shared id is what pairs the
    // two, so no separate link is set on a camera sound clip.
    EXPECT_EQ(c.id, s.video.clips[0].id);
    EXPECT_EQ(c.assetID, sound(1).id);
    EXPECT_EQ(c.name, "Clip 1 · O-Ton");
    // Position, source offset and length are copied from the picture clip, and a new sound clip
    // starts without fades.
    EXPECT_EQ(std::tuple(c.start, c.offset, c.length, c.fadeIn, c.fadeOut),
              std::tuple(96'000, 48'000, 96'000, 0, 0));
    EXPECT_FALSE(c.color || c.phaseInverted || c.linkedVideoClipID);
    EXPECT_EQ(messageOf([&] { s.validate(); }), "");

    // The run works on a copy, so the full comparison would also show a track or clip that was
    // created anew under another id.
    Session again = s;
    again.synchronizeVideoAudio();
    EXPECT_EQ(again, s); // a second run changes nothing, the new track keeps its id
}

TEST(CameraSoundSync, SplitPartsInheritSettingsAndKeepFadesOnUnmovedEdges) {
    Session s = withCamera();
    s.synchronizeVideoAudio();
    // This reference is used for the settings alone and not after the next synchronisation, which
    // may rebuild the clip list it points into.
    Clip& first = s.tracks[0].clips[0];
    first.fadeIn = 960;
    first.fadeOut = 1'920;
    first.gainDB = -4.5;
    first.color = 3;
    first.phaseInverted = true;
    first.name = "Gast";
    s.tracks[0].armed = true; // a camera sound track is never armed after synchronising

    // The clip lies at 96,000 to 192,000, so a cut at 144,000 leaves two halves of 48,000. The
    // left part keeps the old id, and split returns the id of the right one.
    Base::UUID right = VideoEdits::split(s.video.clips[0].id, 144'000, s.video);
    s.synchronizeVideoAudio();
    const Track& t = *cameraTrack(s, 1);
    ASSERT_EQ(t.clips.size(), 2u);
    const Clip& l = t.clips[0];
    const Clip& r = t.clips[1];
    EXPECT_EQ(l.id, s.video.clips[0].id);
    EXPECT_EQ(r.id, right);
    // The left part still begins where the old clip began and keeps the fade-in of 960. Its end is
    // the new cut, so the fade-out there is 0.
    EXPECT_EQ(std::tuple(l.start, l.offset, l.length, l.fadeIn, l.fadeOut),
              std::tuple(96'000, 48'000, 48'000, 960, 0));
    // The right part begins 48,000 frames later in the source as well: 48,000 + 48,000 = 96,000.
    // It keeps the old end and with it the fade-out of 1,920.
    EXPECT_EQ(std::tuple(r.start, r.offset, r.length, r.fadeIn, r.fadeOut),
              std::tuple(144'000, 96'000, 48'000, 0, 1'920));
    for (const Clip* c : {&l, &r})
        EXPECT_TRUE(c->gainDB == -4.5 && c->color == 3 && c->phaseInverted == true && c->name == "Gast");
    EXPECT_FALSE(t.armed);
    EXPECT_EQ(messageOf([&] { s.validate(); }), "");
}

TEST(CameraSoundSync, IncompleteSoundFailsAndLeavesTheSessionAlone) {
    struct Case {
        const char* what;
        std::function<void(Session&)> spoil;
    };
    // The clip needs source frames up to 144,000, so a sound of 143,999 frames is one short. A
    // length of INT64_MAX overflows once the offset of 48,000 is added, and this has to end in the
    // same refusal instead of a wrapped sum that looks small enough.
    const Case cases[] = {
        {"mono", [](Session& s) { s.assets[0].channels = 1; }},
        {"one frame short", [](Session& s) { s.assets[0].frames = 143'999; }},
        {"asset missing", [](Session& s) { s.assets = std::vector<AudioAsset>{}; }},
        {"overflowing clip", [](Session& s) { s.video.clips[0].length = INT64_MAX; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s = withCamera();
        // The first run succeeds and leaves a camera track behind, so the later failure has
        // existing tracks and clips that it could damage.
        s.synchronizeVideoAudio();
        c.spoil(s);
        // A second video track handled before the bad one must not survive the throw either.
        s.video.tracks.insert(s.video.tracks.begin(), VideoTrack::make(4));
        s.video.clips.push_back(VideoFixtures::clip(2, s.video.assets[0], 4, 0, 48'000));
        if (std::string(c.what) != "asset missing")
            s.video.assets.push_back(VideoFixtures::movie(9)); // harmless extra movie
        // Copied after the damage, so the comparison covers just what the failing call does.
        Session before = s;
        EXPECT_EQ(messageOf([&] { s.synchronizeVideoAudio(); }),
                  "Verknüpfter Kamera-Originalton ist unvollständig.");
        EXPECT_EQ(s, before);
    }
}

TEST(CameraSoundSync, TracksFollowTheVideoTracks) {
    Session s = withCamera();
    s.video.clips.push_back(VideoFixtures::clip(2, s.video.assets[0], 2, 0, 48'000));
    s.synchronizeVideoAudio();
    ASSERT_TRUE(cameraTrack(s, 1) && cameraTrack(s, 2));
    Base::UUID keptID = cameraTrack(s, 1)->id;

    // Track 2 goes away with its clip; track 1 loses its only clip.
    s.video.tracks.erase(s.video.tracks.begin() + 1);
    s.video.clips.erase(s.video.clips.begin(), s.video.clips.end());
    s.synchronizeVideoAudio();
    // The two camera tracks end differently: the one whose video track is gone is removed, while
    // the one whose video track merely became empty stays, with its id and no clips.
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].id, keptID);
    EXPECT_TRUE(s.tracks[0].clips.empty());

    // Still images and movies without sound are not linked; a detached clip is not derived.
    Session t = withCamera();
    // Marked before the first synchronisation, so no camera track exists yet and none may be
    // created for this clip.
    t.video.clips[0].audioDetached = true;
    t.synchronizeVideoAudio();
    EXPECT_TRUE(t.tracks.empty());
}

TEST(CameraSoundSync, OrdinaryAndSecondCameraTracksAreLeftAsTheyAre) {
    Session s = withCamera();
    s.synchronizeVideoAudio();
    Track ordinary = Track::make(uuid(50, 0xD0), "Host", 1, 2, 0, 0, 0, false, false, true, 0);
    // Copied with its videoTrackID, so two tracks now claim video track 1. Adding the copy at the
    // end makes the original the first match, and that is the one the synchronisation follows.
    Track second = *cameraTrack(s, 1);
    second.id = uuid(51, 0xD0);
    second.clips = std::vector<Clip>{};
    // The first camera track would be disarmed; on this second one the flag must survive, which
    // shows that it is not touched.
    second.armed = true;
    s.tracks.push_back(ordinary);
    s.tracks.push_back(second);
    // No target track is given, so the clip stays on video track 1 and its sound is still found on
    // the first audio track.
    VideoEdits::move(s.video.clips[0].id, 192'000, EditMode::slip, std::nullopt, s.video);
    s.synchronizeVideoAudio();
    EXPECT_EQ(s.tracks[0].clips[0].start, 192'000);
    EXPECT_EQ(s.tracks[1], ordinary);
    EXPECT_EQ(s.tracks[2], second);
}

// Indices 0 to 11 map to themselves and later ones are shifted by 5, so 12 becomes 17 and 63
// becomes 68. Negative input gives 0. UINT32_MAX - 5 is the largest input that reaches its result
// without clamping; INT64_MAX is held at UINT32_MAX instead of wrapping.
TEST(AudioChannelLayout, RenderIndexSkipsFiveAfterTwelveChannels) {
    const std::pair<std::int64_t, std::uint32_t> cases[] = {{0, 0},
                                                            {11, 11},
                                                            {12, 17},
                                                            {63, 68},
                                                            {-3, 0},
                                                            {INT64_MAX, UINT32_MAX},
                                                            {std::int64_t{UINT32_MAX} - 5, UINT32_MAX}};
    for (auto [in, out] : cases)
        EXPECT_EQ(AudioChannelLayout::renderIndex(in), out) << in;
}

TEST(CameraSoundQueries, OriginalAndAttachedAudio) {
    Session s = withCamera();
    // A copy, so the changes below affect the question asked and not the session.
    VideoClip v = s.video.clips[0];
    EXPECT_EQ(s.originalAudio(v), sound(1));
    EXPECT_EQ(s.attachedAudio(v), sound(1));
    v.audioDetached = true;
    // originalAudio ignores the detached mark and still names the movie's sound, while
    // attachedAudio gives nothing once the clip is detached.
    EXPECT_EQ(s.originalAudio(v), sound(1));
    EXPECT_FALSE(s.attachedAudio(v));
    // No movie has this id, so there is nothing to take a sound from.
    v.assetID = uuid(77);
    EXPECT_FALSE(s.originalAudio(v));
    s.video.assets[0].audioAssetID.reset();
    EXPECT_FALSE(s.originalAudio(s.video.clips[0]));
}

// ---- detaching ----

TEST(CameraSoundDetach, OnlyClipConvertsTheTrackInPlaceAndTheNextGoesThere) {
    Session s = withCamera();
    // The second clip on the same video track keeps the camera track in use after the first
    // detach, which forces a new track instead of a conversion.
    s.video.clips.push_back(VideoFixtures::clip(2, s.video.assets[0], 1, 288'000, 48'000, 0));
    s.synchronizeVideoAudio();
    // Track volume and clip gain are set away from their defaults to show that both are carried
    // over to the detached copy.
    s.tracks[0].volumeDB = -3;
    s.tracks[0].clips[0].gainDB = 2;
    Track before = s.tracks[0];

    auto [track1, clip1] = s.detachAudio(s.video.clips[0].id);
    // The camera track still holds clip 2, so a new detached track is appended.
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[1].id, track1);
    EXPECT_NE(track1, before.id);
    EXPECT_EQ(s.tracks[1].name, "Video 1 · O-Ton · getrennt");
    EXPECT_EQ(s.tracks[1].detachedVideoTrackID, 1);
    EXPECT_FALSE(s.tracks[1].videoTrackID);
    EXPECT_EQ(s.tracks[1].volumeDB, -3);
    ASSERT_EQ(s.tracks[1].clips.size(), 1u);
    const Clip& d = s.tracks[1].clips[0];
    // The detached clip gets an id of its own, since the shared id stands for sound that follows
    // the picture. The way back to the picture is kept in linkedVideoClipID.
    EXPECT_EQ(d.id, clip1);
    EXPECT_NE(d.id, s.video.clips[0].id);
    EXPECT_EQ(d.linkedVideoClipID, s.video.clips[0].id);
    EXPECT_EQ(std::tuple(d.start, d.offset, d.length, d.gainDB), std::tuple(96'000, 48'000, 96'000, 2.0));
    // Detaching leaves a mark in two places: on the picture clip, so that synchronisation no
    // longer derives its sound, and on the audio asset.
    EXPECT_TRUE(s.video.clips[0].audioDetached);
    EXPECT_EQ(s.assets[0].detachedFromVideo, true);

    // The second detach goes to the same track and the emptied camera track is removed.
    auto [track2, clip2] = s.detachAudio(s.video.clips[1].id);
    EXPECT_EQ(track2, track1);
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].clips.size(), 2u);
    EXPECT_EQ(messageOf([&] { s.validate(); }), "");

    // Both clips are detached at this point; asking again must be refused without changing
    // anything.
    Session after = s;
    EXPECT_EQ(messageOf([&] { s.detachAudio(s.video.clips[1].id); }),
              "Dieser Videoclip hat keinen verknüpften Originalton.");
    EXPECT_EQ(s, after);
}

TEST(CameraSoundDetach, OnlyClipOfTheTrackConvertsInPlace) {
    Session s = withCamera();
    s.synchronizeVideoAudio();
    Track before = s.tracks[0];
    // With no other clip on it, the camera track itself becomes the detached track. It keeps its
    // id, while the name changes and videoTrackID gives way to detachedVideoTrackID.
    auto [track, clip] = s.detachAudio(s.video.clips[0].id);
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(track, before.id);
    EXPECT_EQ(s.tracks[0].name, "Video 1 · O-Ton · getrennt");
    EXPECT_EQ(s.tracks[0].detachedVideoTrackID, 1);
    EXPECT_FALSE(s.tracks[0].videoTrackID);
    EXPECT_EQ(s.tracks[0].clips[0].id, clip);
    // Synchronising again leaves the detached sound where it is.
    Session after = s;
    // The picture clip is marked as detached, so no new camera track appears beside the converted
    // one.
    s.synchronizeVideoAudio();
    EXPECT_EQ(s, after);
}

// Sixteen video tracks with a linked clip each (track 1 has two), 8 mono and `stereo` stereo tracks.
Session crowded(int stereo) {
    Session s = withCamera();
    // Clears the default video tracks, as the loop creates tracks 1 to 16 itself and their ids
    // would otherwise appear twice.
    s.video.tracks.clear();
    for (std::int64_t id = 1; id <= 16; ++id) {
        s.video.tracks.push_back(VideoTrack::make(id));
        s.video.clips.push_back(VideoFixtures::clip(static_cast<std::uint32_t>(100 + id), s.video.assets[0],
                                                    id, 288'000, 48'000));
    }
    for (int i = 0; i < 8 + stereo; ++i)
        s.tracks.push_back(Track::make(uuid(static_cast<std::uint32_t>(i), 0xD0), "Spur " + std::to_string(i),
                                       0, i < 8 ? 1 : 2, 0, 0, 0, false, false, false, 0));
    s.synchronizeVideoAudio();
    return s;
}

TEST(CameraSoundDetach, TwentyEighthTrackIsTheLast) {
    Session s = crowded(3);
    ASSERT_EQ(s.tracks.size(), 27u);
    ASSERT_EQ(messageOf([&] { s.validate(); }), "");
    // Clip 0 shares its camera track with another clip, so its sound needs a new track, the last
    // one that fits.
    auto [track, clip] = s.detachAudio(s.video.clips[0].id);
    EXPECT_EQ(s.tracks.size(), 28u);
    EXPECT_EQ(s.tracks.back().id, track);

    // Detaching clip 0 would need track 29 and is refused. Clip 5 is alone on its camera track, so
    // no additional track is needed for it.
    Session full = crowded(4);
    ASSERT_EQ(full.tracks.size(), 28u);
    std::string before = encoded(full);
    EXPECT_EQ(messageOf([&] { full.detachAudio(full.video.clips[0].id); }),
              "Alle 28 Mixerkanäle sind belegt. Vor dem Trennen eine Audiospur freigeben.");
    EXPECT_EQ(encoded(full), before);
    // The only clip of a track converts in place, so a full session can still detach it.
    EXPECT_EQ(messageOf([&] { full.detachAudio(full.video.clips[5].id); }), "");
}

TEST(CameraSoundDetach, EditGroupsLockAndArePruned) {
    Session s = withCamera();
    s.video.clips.push_back(VideoFixtures::clip(2, s.video.assets[0], 1, 288'000, 48'000));
    s.tracks.push_back(Track::make(uuid(1, 0xD0), "Host", 0, 1, 0, 0, 0, false, false, false, 0));
    s.synchronizeVideoAudio();
    // The id is copied because detaching changes the track list, and a pointer into it might no
    // longer hold.
    Base::UUID camera = cameraTrack(s, 1)->id;
    // The first group joins the camera track to video track 1, the second joins it to the host
    // track. Each has two members, so losing the camera track leaves both with one.
    EditGroup group{uuid(1, 0xE0), "Kamera", {camera}, {1}, true, true};
    EditGroup pair{uuid(2, 0xE0), "Paar", {camera, uuid(1, 0xD0)}, {}, false, false};
    s.editGroups = {group, pair};
    ASSERT_EQ(messageOf([&] { s.validate(); }), "");

    std::string before = encoded(s);
    // One locked group that contains the camera track is enough to refuse the detach, even though
    // the other is unlocked.
    EXPECT_EQ(messageOf([&] { s.detachAudio(s.video.clips[0].id); }),
              "Die Schnittgruppe vor dem Audio-Trennen entsperren.");
    EXPECT_EQ(encoded(s), before);

    s.editGroups[0].locked = false;
    s.detachAudio(s.video.clips[0].id); // the camera track keeps clip 2; a new track takes the sound
    // The camera track still exists after the first detach, so both groups remain complete.
    ASSERT_EQ(s.editGroups.size(), 2u);
    s.detachAudio(s.video.clips[1].id); // now the camera track is emptied and removed
    // "Kamera" keeps video track 1 alone and goes; "Paar" keeps the host track alone and goes.
    EXPECT_TRUE(s.editGroups.empty());
    EXPECT_EQ(messageOf([&] { s.validate(); }), "");
}

TEST(CameraSoundDetach, UnknownClipsAndMissingSound) {
    struct Case {
        const char* what;
        std::function<void(Session&)> spoil;
        const char* message;
    };
    // Two refusals are told apart: no linked sound can be found for the clip, or a sound is found
    // but does not cover it. A sound of 100,000 frames ends before 144,000, and an offset of
    // 480,000 puts the clip's end at 576,000, beyond the sound.
    const Case cases[] = {
        {"unknown clip", [](Session& s) { s.video.clips[0].id = uuid(99); },
         "Dieser Videoclip hat keinen verknüpften Originalton."},
        {"no sound", [](Session& s) { s.video.assets[0].audioAssetID.reset(); },
         "Dieser Videoclip hat keinen verknüpften Originalton."},
        {"sound not in pool", [](Session& s) { s.video.assets[0].audioAssetID = uuid(98); },
         "Dieser Videoclip hat keinen verknüpften Originalton."},
        {"sound too short", [](Session& s) { s.assets[0].frames = 100'000; },
         "Verknüpfter Kamera-Originalton ist unvollständig."},
        // A second camera track for video track 1 cannot come first; the check still finds the first.
        {"clip outside source", [](Session& s) { s.video.clips[0].offset = movieFrames; },
         "Verknüpfter Kamera-Originalton ist unvollständig."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s = withCamera();
        // Read before the damage, so that in the first case the old id no longer belongs to any
        // clip.
        Base::UUID id = s.video.clips[0].id;
        c.spoil(s);
        Session before = s;
        EXPECT_EQ(messageOf([&] { s.detachAudio(id); }), c.message);
        EXPECT_EQ(s, before);
    }
}

// ---- replacing ----

TEST(CameraSoundReplace, InvalidReplacementsChangeNothing) {
    struct Case {
        const char* what;
        AudioAsset replacement;
        Base::UUID movie;
    };
    // These two differ from a valid replacement in one property each: the first has a new id but a
    // file name already in use, the second a new file name but an id already in use.
    AudioAsset sameName = sound(2);
    sameName.filename = sound(1).filename;
    AudioAsset sameID = sound(2);
    sameID.id = sound(1).id;
    // A replacement must cover the whole movie and not just the part in use: 479,999 frames are
    // refused although the clip needs no more than 144,000.
    const Case cases[] = {
        {"one frame short", sound(2, movieFrames - 1), VideoFixtures::movie(1).id},
        {"mono", sound(2, movieFrames, 1), VideoFixtures::movie(1).id},
        {"file name taken", sameName, VideoFixtures::movie(1).id},
        {"id taken", sameID, VideoFixtures::movie(1).id},
        {"unknown movie", sound(2), uuid(5)},
        {"still image", sound(2, 48'000), VideoFixtures::still(3).id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s = withCamera();
        // The still image is put into the session, so its case is refused for what it is and not
        // because the id is unknown.
        s.video.assets.push_back(VideoFixtures::still(3));
        s.synchronizeVideoAudio();
        std::string before = encoded(s);
        EXPECT_EQ(messageOf([&] { s.replaceCameraSound(c.movie, c.replacement); }),
                  "Ungültiger Ersatz für Kamera-Originalton.");
        EXPECT_EQ(encoded(s), before);
    }
}

TEST(CameraSoundReplace, MovesCameraAndDetachedClipsToTheNewAsset) {
    Session s = withCamera();
    s.video.clips.push_back(VideoFixtures::clip(2, s.video.assets[0], 1, 288'000, 48'000));
    s.synchronizeVideoAudio();
    // One clip is now detached and the other still follows the picture, so the replacement has to
    // reach sound clips of both kinds.
    auto [detachedTrack, detachedClip] = s.detachAudio(s.video.clips[0].id);
    s.replaceCameraSound(VideoFixtures::movie(1).id, sound(2));

    ASSERT_EQ(s.assets.size(), 2u); // the old sound stays in the pool
    EXPECT_EQ(s.assets[1].id, sound(2).id);
    EXPECT_EQ(s.assets[1].detachedFromVideo, true); // taken over from the old asset
    EXPECT_EQ(s.video.assets[0].audioAssetID, sound(2).id);
    // No synchronisation is called after the replacement; the clips must already point to the new
    // asset.
    for (const auto& t : s.tracks)
        for (const auto& c : t.clips)
            EXPECT_EQ(c.assetID, sound(2).id) << c.name;
    const Track* detached = nullptr;
    for (const auto& t : s.tracks)
        if (t.id == detachedTrack)
            detached = &t;
    // Detached track and clip keep their ids and the link to the picture, so the replacement
    // changes the source and not the clip's identity.
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->clips[0].id, detachedClip);
    EXPECT_EQ(detached->clips[0].linkedVideoClipID, s.video.clips[0].id);
    EXPECT_EQ(messageOf([&] { s.validate(); }), "");

    // A movie without sound so far takes one; nothing was detached of it.
    Session fresh = withCamera();
    fresh.video.assets[0].audioAssetID.reset();
    // With the pool emptied, the new sound becomes asset 0.
    fresh.assets = std::vector<AudioAsset>{};
    fresh.replaceCameraSound(VideoFixtures::movie(1).id, sound(3));
    EXPECT_FALSE(fresh.assets[0].detachedFromVideo);
    // The session was not synchronised before, so this camera track was created by
    // replaceCameraSound itself.
    ASSERT_TRUE(cameraTrack(fresh, 1));
    EXPECT_EQ(cameraTrack(fresh, 1)->clips[0].assetID, sound(3).id);
}

} // namespace
