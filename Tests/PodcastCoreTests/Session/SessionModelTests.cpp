#include "PodcastCore/Session/Session.hpp"
#include "PodcastCoreTests/Session/SessionFixtures.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;

TEST(SessionModel, EmptySessionHasTheDocumentedValues) {
    Session s;
    EXPECT_EQ(s.version, 18);
    EXPECT_EQ(Session::currentVersion, 18);
    EXPECT_EQ(s.title, "Neue Podcastfolge");
    EXPECT_EQ(s.sampleRate, 48000);
    EXPECT_EQ(s.masterDB, 0);
    EXPECT_FALSE(s.masterMuted);
    EXPECT_EQ(s.masterInserts, InsertSlots(4));
    EXPECT_TRUE(s.assets.empty() && s.tracks.empty() && s.chapters.empty());
    EXPECT_FALSE(s.audioConfiguration || s.speakerFollow || s.detachedAudioLinking || s.autopilot);
    EXPECT_EQ(s.monoCount(), 0);
    EXPECT_EQ(s.stereoCount(), 0);
    ASSERT_EQ(s.subgroups.size(), 4u);
    for (std::int64_t i = 0; i < 4; ++i) {
        const Subgroup& g = s.subgroups[static_cast<std::size_t>(i)];
        EXPECT_EQ(g.id, i + 1);
        EXPECT_EQ(g.name, "Subgruppe " + std::to_string(i + 1));
        EXPECT_EQ(g.inserts, InsertSlots(4));
        EXPECT_TRUE(g.volumeDB == 0 && g.pan == 0 && !g.mute && !g.solo);
    }
    EXPECT_EQ(s.video, VideoTimeline{});
    EXPECT_FALSE(s.video.enabled);
    EXPECT_EQ(s.video.tracks.size(), 3u);
}

TEST(SessionModel, PodcastLayout) {
    Session s = Session::podcast();
    struct Row {
        const char* name;
        std::int64_t channels, route, input;
    } expected[] = {
        {"Host", 1, 1, 0},          {"Gast 1", 1, 1, 1}, {"Gast 2", 1, 1, 2},     {"Gast 3", 1, 4, 3},
        {"Intro / Outro", 2, 2, 0}, {"Musik", 2, 3, 0},  {"Einspieler", 2, 3, 0}, {"FX", 2, 4, 0}};
    ASSERT_EQ(s.tracks.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const Track& t = s.tracks[i];
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.name, expected[i].name);
        EXPECT_EQ(t.channels, expected[i].channels);
        EXPECT_EQ(t.route, expected[i].route);
        EXPECT_EQ(t.inputChannel, expected[i].input);
        EXPECT_EQ(t.displayHeight, 222);
        EXPECT_EQ(t.inserts, InsertSlots(4));
        EXPECT_TRUE(t.color == 0 && t.volumeDB == 0 && t.pan == 0 && !t.mute && !t.solo && !t.armed &&
                    !t.inputMonitoring && t.clips.empty() && t.gainAutomation.empty() && !t.hardwareOutput &&
                    !t.videoTrackID && !t.detachedVideoTrackID);
    }
    EXPECT_EQ(s.monoCount(), 4);
    EXPECT_EQ(s.stereoCount(), 4);
    const char* subgroupNames[] = {"Sprache", "Intro/Outro", "Musik", "FX"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.subgroups[i].name, subgroupNames[i]);
        EXPECT_EQ(s.subgroups[i].id, static_cast<std::int64_t>(i + 1));
    }

    // Two calls differ only in their track identifiers.
    Session other = Session::podcast();
    EXPECT_NE(s, other);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_NE(s.tracks[i].id, other.tracks[i].id);
        other.tracks[i].id = s.tracks[i].id;
    }
    EXPECT_EQ(s, other);
}

TEST(SessionModel, CameraSoundTracksAreNotCounted) {
    Session s;
    Track mono = Track::make(Base::UUID::random(), "Mono", 0, 1, 0, 0, 0, false, false, false, 0);
    Track camera = mono;
    camera.videoTrackID = 1;
    Track detached = mono;
    detached.detachedVideoTrackID = 2;
    Track stereoCamera = camera;
    stereoCamera.channels = 2;
    s.tracks = {mono, camera, detached, stereoCamera};
    EXPECT_EQ(s.monoCount(), 1);
    EXPECT_EQ(s.stereoCount(), 0);
}

TEST(SessionModel, RecordingConfigurationFallsBackToTheDefault) {
    Session s;
    SessionAudioConfiguration fallback = s.recordingConfiguration();
    EXPECT_EQ(fallback.fileType, SessionAudioFileType::bwf);
    EXPECT_EQ(fallback.sampleRate, 48000);
    EXPECT_EQ(fallback.bitDepth, 24);
    EXPECT_EQ(fallback.ioMode, SessionIOMode::lastUsed);
    EXPECT_FALSE(fallback.inputUID || fallback.outputUID);
    SessionAudioConfiguration stored{SessionAudioFileType::aiff, 96000, 16,
                                     SessionIOMode::custom,      "in",  std::nullopt};
    s.audioConfiguration = stored;
    EXPECT_EQ(s.recordingConfiguration(), stored);
}

TEST(SessionModel, RecordDefaultsAndDerivedValues) {
    Track t = Track::make(Base::UUID::random(), "A", 0, 1, 0, 0, 0, false, false, false, 0);
    EXPECT_EQ(t.displayHeight, 222);
    EXPECT_EQ(t.inserts.size(), 4u);
    EXPECT_FALSE(t.inputMonitoring || t.detachedVideoTrackID || t.hardwareOutput);
    EXPECT_EQ(Subgroup::make(1, "S", 0, 0, false, false).inserts, InsertSlots(4));
    Clip c = Clip::make(Base::UUID::random(), Base::UUID::random(), "c", 48000, 0, 24000, 0, 0, 0);
    EXPECT_EQ(c.end(), 72000);
    EXPECT_FALSE(c.phaseInverted || c.linkedVideoClipID || c.color);
    AudioAsset a = AudioAsset::make(Base::UUID::random(), "A.f32", "A", 10, 1, {});
    EXPECT_FALSE(a.originalFile || a.detachedFromVideo);

    SessionAudioConfiguration aiff;
    aiff.fileType = SessionAudioFileType::aiff;
    EXPECT_EQ(aiff.availableBitDepths(), (std::vector<std::int64_t>{16, 24}));
    EXPECT_EQ(SessionAudioConfiguration{}.availableBitDepths(), (std::vector<std::int64_t>{16, 24, 32}));
    EXPECT_EQ(title(SessionAudioFileType::bwf), "BWF (.WAV)");
    EXPECT_EQ(title(SessionIOMode::custom), "Eigene Ein-/Ausgänge");
}

TEST(SessionModel, CopiesAreIndependentValues) {
    Session original = SessionFixtures::fullSession();
    Session copy = original;
    EXPECT_TRUE(copy.tracks.sharesStorageWith(original.tracks));
    copy.tracks[0].clips[0].gainDB = 12;
    copy.sourceTranscripts[0].words.push_back(SessionFixtures::fullWord(9));
    copy.assets.push_back(SessionFixtures::fullAsset(9));
    EXPECT_EQ(original.tracks[0].clips[0].gainDB, -3.5);
    EXPECT_EQ(original.sourceTranscripts[0].words.size(), 1u);
    EXPECT_EQ(original.assets.size(), 2u);
    EXPECT_FALSE(copy.tracks.sharesStorageWith(original.tracks));
    EXPECT_TRUE(copy.transcripts.sharesStorageWith(original.transcripts));

    // The last field alone makes two sessions unequal.
    Session changed = original;
    changed.autopilot->report.wordCount += 1;
    EXPECT_NE(changed, original);
    changed.autopilot.reset();
    EXPECT_NE(changed, original);
}
