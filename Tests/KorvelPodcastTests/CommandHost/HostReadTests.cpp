// session.get_info, tracks.list and clips.list over the fixture session and the store's selection.

#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"

#include <algorithm>

using namespace AppTest;
using namespace CommandAPI;

using HostReads = HostTest;

// The fixture also has a sound track that belongs to a camera. It is missing from the track and
// clip counts, yet its clip decides the length: 480000 frames at 48000 a second make 10 seconds.
TEST_F(HostReads, SessionInfoHidesCameraSoundButCountsItsLength) {
    Answer a = run("session.get_info");
    ASSERT_TRUE(a.response.ok) << a.text;
    auto info = Commands::SessionGetInfo::Output::fromJSON(*a.response.output);
    EXPECT_EQ(info.projectID, store->documentID());
    EXPECT_EQ(info.title, "Folge 12");
    // No project file has been set yet, so the name is absent and not an empty string.
    EXPECT_FALSE(info.documentName);
    EXPECT_EQ(info.durationFrames, 480000); // the camera's sound is the longest clip
    EXPECT_DOUBLE_EQ(info.durationSeconds, 10.0);
    // One mono, one stereo and the detached track make three, so mono and stereo need not add up
    // to the total.
    EXPECT_EQ(info.audioTracks, 3);
    EXPECT_EQ(info.monoTracks, 1);   // the detached track counts in neither
    EXPECT_EQ(info.stereoTracks, 1); // nor does the camera's
    EXPECT_EQ(info.audioClips, 2);
    EXPECT_EQ(info.videoTracks, 2);
    EXPECT_EQ(info.timebase, 48000);
    EXPECT_FALSE(info.state.canUndo);
    EXPECT_TRUE(info.state.canEdit);

    // An empty session still reports one frame and not zero, which is 1/48000 of a second.
    store->setSession(PodcastCore::Session());
    // The document name is the last part of this path with its ending; the folder before it is not
    // reported.
    store->setProjectURL("/tmp/sessions/Folge 12.brisolette");
    auto empty = Commands::SessionGetInfo::Output::fromJSON(*run("session.get_info").response.output);
    EXPECT_EQ(empty.durationFrames, 1);
    EXPECT_DOUBLE_EQ(empty.durationSeconds, 1.0 / 48000.0);
    EXPECT_EQ(empty.documentName, "Folge 12.brisolette");
}

TEST_F(HostReads, TrackListKindsSubgroupsAndFlags) {
    PodcastCore::Session s = store->session();
    PodcastCore::TrackTranscript transcript;
    // The transcript has a track but no words, and list[1] must still come back as transcribed.
    transcript.trackID = stereoTrack; // no words still counts
    s.transcripts.push_back(transcript);
    store->setSession(s);
    store->selection().setSelectedTracks({monoTrack});
    auto list = Commands::TracksList::Output::fromJSON(*run("tracks.list").response.output).tracks;
    // Three entries and not four: the camera's own sound track is left out here as well, while the
    // detached one is listed as "videoAudio".
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, monoTrack);
    EXPECT_EQ(list[0].subgroup, 1);
    EXPECT_TRUE(list[0].selected);
    EXPECT_TRUE(list[0].armed);
    EXPECT_FALSE(list[1].subgroup); // the master route is no subgroup
    EXPECT_TRUE(list[1].transcribed);
    EXPECT_EQ(list[2].id, detachedTrack);
    EXPECT_EQ(list[2].kind, "videoAudio");
    EXPECT_EQ(list[2].number, 3);
}

TEST_F(HostReads, ClipsPageByTwoHundredWithTiesByUpperCaseID) {
    PodcastCore::Session s = store->session();
    s.tracks[1].clips.clear();
    std::vector<Base::UUID> ids;
    // Starts alternate between 0 and 1000, 125 clips each. The page break at 200 therefore falls
    // inside the second group, where the ids alone decide the order. An unstable order between two
    // requests would show up there.
    for (int i = 0; i < 250; ++i) {
        Base::UUID id = Base::UUID::random();
        ids.push_back(id);
        // Two starts only: most order comes from the ids.
        s.tracks[1].clips.push_back(PodcastCore::Clip::make(id, {}, "c", (i % 2) * 1000, 0, 10, 0, 0, 0));
    }
    // Track 3 has the earlier start and comes first in the session, track 2 the later one. Neither
    // the stored order nor the start can produce the expected result by chance.
    PodcastCore::VideoClip late = PodcastCore::VideoClip::make(Base::UUID::random(), {}, "V3", 0, 0, 10, 3);
    PodcastCore::VideoClip early =
        PodcastCore::VideoClip::make(Base::UUID::random(), {}, "V2", 5000, 0, 10, 2);
    s.video.clips = {late, early};
    store->setSession(s);
    store->selection().setSelectedVideoClip(early.id);

    // The check of success is an expectation because gtest's assertions return without a value,
    // which a lambda with a result cannot do.
    auto page = [&](const std::string& input) {
        Answer a = run("clips.list", input);
        EXPECT_TRUE(a.response.ok) << a.text;
        return Commands::ClipsList::Output::fromJSON(*a.response.output);
    };
    // A track filter wins over includeVideo: the total stays 250 without the two video clips.
    auto first = page(R"({"trackID":")" + stereoTrack.text() + R"(","includeVideo":true})");
    EXPECT_EQ(first.total, 250);
    EXPECT_EQ(first.clips.size(), 200u);
    EXPECT_TRUE(first.hasMore);
    auto second = page(R"({"trackID":")" + stereoTrack.text() + R"(","offset":200})");
    EXPECT_EQ(second.clips.size(), 50u);
    EXPECT_FALSE(second.hasMore);
    // Both pages are joined so that the loop also compares the last clip of the first page with
    // the first of the second. The strict comparison of ids fails on a clip that was delivered
    // twice.
    std::vector<Commands::ClipsList::Clip> all = first.clips;
    all.insert(all.end(), second.clips.begin(), second.clips.end());
    for (std::size_t i = 1; i < all.size(); ++i) {
        ASSERT_LE(all[i - 1].startFrames, all[i].startFrames);
        if (all[i - 1].startFrames == all[i].startFrames) {
            ASSERT_LT(all[i - 1].id.text(), all[i].id.text());
        }
    }
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const auto& c) { return c.kind == "video"; }));

    // The offset skips 1 + 250 + 1 audio clips, so exactly the two video clips remain, which shows
    // that video comes after all audio.
    auto everything = page(R"({"offset":252})");
    EXPECT_EQ(everything.total, 254); // mono 1, stereo 250, detached 1, two video
    ASSERT_EQ(everything.clips.size(), 2u);
    EXPECT_EQ(everything.clips[0].videoTrackID, 2); // track 2 before track 3, whatever the starts
    EXPECT_EQ(everything.clips[0].trackName, "Kamera 2");
    EXPECT_EQ(everything.clips[1].trackName, "Video 3");
    EXPECT_EQ(everything.selection.primaryClipID, early.id);
    EXPECT_EQ(everything.selection.clipIDs, std::vector<Base::UUID>{early.id});
    EXPECT_EQ(page(R"({"includeVideo":false})").total, 252);
    // An offset behind the end is no error: the page is empty and the offset comes back as it was
    // asked, not cut to the total.
    auto past = page(R"({"offset":999})");
    EXPECT_TRUE(past.clips.empty());
    EXPECT_EQ(past.offset, 999);
    EXPECT_FALSE(past.hasMore);
    // The selected clip is a video clip, so leaving video out of the selection leaves nothing.
    auto none = page(R"({"selectedOnly":true,"includeVideo":false})");
    EXPECT_EQ(none.total, 0);
}

// Reading and changing treat the camera's track alike: both refuse its id with the same text, as
// if the track did not exist.
TEST_F(HostReads, CameraSoundTrackIsNoAudioTrack) {
    Answer a = run("clips.list", R"({"trackID":")" + cameraTrack.text() + R"("})");
    EXPECT_EQ(a.code(), "invalid_parameter");
    EXPECT_EQ(a.message(), "Ungültiger Parameter „trackID“: Diese Audiospur gibt es nicht.");
    EXPECT_EQ(rename(cameraTrack, "X").message(),
              "Ungültiger Parameter „trackID“: Diese Audiospur gibt es nicht.");
}
