#include "PodcastCore/Session/Session.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCoreTests/Support/MaximalSession.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace PodcastCore;
using TestSupport::asset;
using TestSupport::idOf;
using TestSupport::maximalSession;

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

std::string messageOf(const Session& s) {
    try {
        s.validate();
    } catch (const PodcastError& e) {
        return e.message();
    }
    return "";
}

const Session& maximal() {
    static const Session s = maximalSession();
    return s;
}

Track& track(Session& s, std::size_t i) {
    return s.tracks[i];
}

struct Row {
    const char* name;
    std::function<void(Session&)> mutate;
    std::string message;
};

} // namespace

TEST(SessionValidation, MaximalSessionPasses) {
    EXPECT_EQ(messageOf(maximal()), "");
}

TEST(SessionValidation, EachViolationGivesItsStepsMessage) {
    const std::string project = "Ungültiges oder nicht unterstütztes Projekt.";
    const std::string counts = "Maximal 8 Mono- und 4 Stereospuren sind erlaubt.";
    const std::string camera = "Ungültige Kamera-Tonspur.";
    const std::string routing = "Ungültige Spur oder Routing-Ziel.";
    const std::string clip = "Ungültiger Clip.";
    const std::string audioFile = "Ungültige Audiodatei im Projekt.";
    const std::string original = "Ungültige Original-Audiodatei.";
    const std::string linked = "Bild und Originalton müssen gemeinsam geschnitten oder verschoben werden.";
    std::vector<Row> rows = {
        {"audio configuration",
         [](Session& s) {
             s.audioConfiguration = SessionAudioConfiguration{};
             s.audioConfiguration->sampleRate = 22050;
         },
         "Ungültiges Session-Audioformat oder I/O-Preset."},
        {"version 17", [](Session& s) { s.version = 17; }, project},
        {"version 19", [](Session& s) { s.version = 19; }, project},
        {"sample rate", [](Session& s) { s.sampleRate = 44100; }, project},
        {"master +6.5", [](Session& s) { s.masterDB = 6.5; }, project},
        {"master NaN", [](Session& s) { s.masterDB = NAN; }, project},
        {"10,001 assets", [](Session& s) { s.assets.push_back(asset(20000, 1, 10)); }, project},
        {"10,001 chapters", [](Session& s) { s.chapters.push_back(Chapter::make(idOf(6, 99999), "", 0)); },
         project},
        {"nine mono tracks", [](Session& s) { track(s, 8).channels = 1; }, counts},
        {"three channels",
         [](Session& s) {
             track(s, 12).channels = 3;
             track(s, 12).videoTrackID.reset();
             track(s, 11).videoTrackID = 1;
             track(s, 11).channels = 2;
         },
         counts},
        {"29 tracks",
         [](Session& s) {
             Track t = s.tracks[27];
             t.id = idOf(2, 999);
             t.videoTrackID.reset();
             t.detachedVideoTrackID = 1;
             s.tracks.push_back(t);
         },
         camera},
        {"mono camera sound",
         [](Session& s) {
             track(s, 12).channels = 1;
             track(s, 0).channels = 2;
             track(s, 8).channels = 1;
         },
         camera},
        {"armed camera sound", [](Session& s) { track(s, 12).armed = true; }, camera},
        {"camera sound twice", [](Session& s) { track(s, 13).videoTrackID = 1; }, camera},
        {"unknown video track",
         [](Session& s) {
             s.video.tracks.pop_back();
             s.video.clips.pop_back();
         },
         camera},
        {"original sound one frame short",
         [](Session& s) {
             s.video.assets[0].duration += 1;
             s.video.clips[0].length = 1;
         },
         "Originalton fehlt oder passt nicht zur Videodauer."},
        {"sound moved without picture", [](Session& s) { track(s, 12).clips[0].start += 1; }, linked},
        {"subgroup ids 1,2,3,3", [](Session& s) { s.subgroups[3].id = 3; },
         "Das Projekt benötigt genau vier gültige Subgruppen."},
        {"subgroup pan", [](Session& s) { s.subgroups[0].pan = 1.0001; },
         "Das Projekt benötigt genau vier gültige Subgruppen."},
        {"clip id on two tracks", [](Session& s) { track(s, 1).clips[0].id = s.tracks[0].clips[0].id; },
         "Doppelte Projekt-IDs."},
        {"original ..", [](Session& s) { s.assets[6].originalFile = ".."; }, original},
        {"original with colon", [](Session& s) { s.assets[6].originalFile = "a:b"; }, original},
        {"original 241 bytes",
         [](Session& s) { s.assets[6].originalFile = std::string(239, 'a') + "\xC3\xA4"; }, original},
        {"original slash behind a combining mark",
         [](Session& s) { s.assets[6].originalFile = "../\xCC\x81x"; }, original},
        {"file name with space", [](Session& s) { s.assets[6].filename = "A B.f32"; }, audioFile},
        {"file name .wav", [](Session& s) { s.assets[6].filename = "AB.wav"; }, audioFile},
        {"file name with trailing line break", [](Session& s) { s.assets[6].filename = "AB.f32\n"; },
         audioFile},
        {"file name with slash", [](Session& s) { s.assets[6].filename = "../AB.f32"; }, audioFile},
        {"asset beyond 30 days", [](Session& s) { s.assets[6].frames = maximumSpanFrames + 1; }, audioFile},
        {"waveform NaN", [](Session& s) { s.assets[6].waveform[3] = NAN; }, audioFile},
        {"waveform 8,193 values", [](Session& s) { s.assets[6].waveform.push_back(0); }, audioFile},
        {"detached video track 17", [](Session& s) { track(s, 8).detachedVideoTrackID = 17; },
         "Ungültige getrennte Video-Audiospur."},
        {"display height 63.9", [](Session& s) { track(s, 0).displayHeight = 63.9; }, routing},
        {"hardware output 3", [](Session& s) { track(s, 0).hardwareOutput = 3; }, routing},
        {"hardware output 64", [](Session& s) { track(s, 0).hardwareOutput = 64; }, routing},
        {"largest even hardware output", [](Session& s) { track(s, 0).hardwareOutput = kInt64Max - 1; },
         routing},
        {"input channel 255 on stereo", [](Session& s) { track(s, 8).inputChannel = 255; }, routing},
        {"largest input channel", [](Session& s) { track(s, 0).inputChannel = kInt64Max; }, routing},
        {"smallest channel count",
         [](Session& s) {
             track(s, 0).channels = kInt64Min;
             track(s, 1).channels = 2;
         },
         counts},
        {"route 5", [](Session& s) { track(s, 0).route = 5; }, routing},
        {"volume inf", [](Session& s) { track(s, 0).volumeDB = INFINITY; }, routing},
        {"clip colour 9", [](Session& s) { track(s, 0).clips[0].color = 9; }, "Ungültige Clipfarbe."},
        {"clip of unknown asset", [](Session& s) { track(s, 0).clips[0].assetID = idOf(9, 9); }, clip},
        {"fades one frame too long", [](Session& s) { track(s, 0).clips[0].fadeOut = 1; }, clip},
        {"huge fades",
         [](Session& s) {
             auto& c = track(s, 0).clips[0];
             c.fadeIn = kInt64Max;
             c.fadeOut = kInt64Max;
         },
         clip},
        {"offset equal to frames", [](Session& s) { track(s, 0).clips[0].offset = 480000; }, clip},
        {"smallest offset", [](Session& s) { track(s, 0).clips[0].offset = kInt64Min; }, clip},
        {"largest length", [](Session& s) { track(s, 0).clips[0].length = kInt64Max; }, clip},
        {"start beyond 30 days", [](Session& s) { track(s, 0).clips[0].start = maximumSpanFrames + 1; },
         clip},
        {"gain NaN", [](Session& s) { track(s, 0).clips[0].gainDB = NAN; }, clip},
        {"stereo clip on mono track",
         [](Session& s) {
             track(s, 0).name = "Host";
             track(s, 0).clips[0].assetID = s.assets[1].id;
         },
         "Mono-/Stereoformat passt nicht zur Spur: Host"},
        {"three insert slots", [](Session& s) { track(s, 0).inserts.pop_back(); },
         "Jeder Kanal benötigt genau vier Insert-Slots."},
        {"200,001 words",
         [](Session& s) {
             auto& w = s.sourceTranscripts[19].words;
             w.push_back(TranscriptWord{idOf(8, 1), "x", 480000 - 2, 480000 - 1, 1});
         },
         "Zu viele oder doppelte Quelltranskripte."},
        {"word beyond asset", [](Session& s) { s.sourceTranscripts[0].words.back().end = 480001; },
         "Ungültige Wort-Zeitstempel im Quelltranskript."},
        {"word confidence NaN", [](Session& s) { s.sourceTranscripts[0].words[1].confidence = NAN; },
         "Ungültige Wort-Zeitstempel im Quelltranskript."},
        {"issue past asset", [](Session& s) { s.sourceTranscripts[0].issues[0].end = 480001; },
         "Ungültige Transkript-Prüfstelle."},
        {"chapter at -1", [](Session& s) { s.chapters[1].position = -1; }, "Ungültige Kapitelposition."},
        {"chapter beyond 30 days", [](Session& s) { s.chapters[1].position = maximumSpanFrames + 1; },
         "Ungültige Kapitelposition."},
        // Two violations: the earlier step's message wins.
        {"version and chapter",
         [](Session& s) {
             s.version = 17;
             s.chapters[1].position = -1;
         },
         project},
        {"clip and subgroups",
         [](Session& s) {
             track(s, 0).clips[0].gainDB = NAN;
             s.subgroups[3].id = 3;
         },
         "Das Projekt benötigt genau vier gültige Subgruppen."},
        {"ids and file names",
         [](Session& s) {
             s.assets[6].filename = "x";
             track(s, 1).clips[0].id = s.tracks[0].clips[0].id;
         },
         "Doppelte Projekt-IDs."},
        {"audio configuration before version",
         [](Session& s) {
             s.version = 1;
             s.audioConfiguration = SessionAudioConfiguration{};
             s.audioConfiguration->bitDepth = 20;
         },
         "Ungültiges Session-Audioformat oder I/O-Preset."},
        {"clip before inserts",
         [](Session& s) {
             track(s, 0).inserts.pop_back();
             track(s, 0).clips[0].fadeOut = 1;
         },
         clip},
    };
    for (const auto& row : rows) {
        Session s = maximal();
        row.mutate(s);
        EXPECT_EQ(messageOf(s), row.message) << "row: " << row.name;
    }
}

TEST(SessionValidation, ValidationChangesNothing) {
    Session s = maximal();
    track(s, 0).clips[0].fadeOut = 1;
    Session copy = s;
    EXPECT_THROW(s.validate(), PodcastError);
    EXPECT_EQ(s, copy);
}

TEST(SessionQueries, DurationAudibleAndTrackLimits) {
    Session s;
    EXPECT_EQ(s.duration(), 1);
    Session p = Session::podcast();
    EXPECT_TRUE(p.canAddTrack(1) == (p.monoCount() < 8));
    EXPECT_FALSE(p.canAddTrack(3));

    Session m = maximal();
    EXPECT_FALSE(m.canAddTrack(1)); // 28 tracks, camera sound included
    EXPECT_EQ(m.duration(), maximumSpanFrames + 1);
    EXPECT_EQ(m.visibleAudioTracks().size(), 12u);
    m.video.enabled = false;
    EXPECT_EQ(m.duration(), maximumSpanFrames + 1);

    Session v;
    v.video.enabled = true;
    v.video.clips.push_back(VideoClip::make(idOf(5, 1), idOf(4, 1), "", 100, 0, 900, 1));
    EXPECT_EQ(v.duration(), 1000);
    v.video.enabled = false;
    EXPECT_EQ(v.duration(), 1);
}

TEST(SessionQueries, SoloAndMuteThroughSubgroups) {
    Session s = Session::podcast();
    ASSERT_GE(s.tracks.size(), 3u);
    for (std::size_t i = 0; i < s.tracks.size(); ++i)
        track(s, i).route = 0;
    track(s, 0).route = 2;
    track(s, 1).route = 3;
    track(s, 2).route = 0;
    EXPECT_TRUE(s.audible(s.tracks[0]));
    s.subgroups[1].solo = true; // subgroup 2
    EXPECT_TRUE(s.audible(s.tracks[0]));
    EXPECT_FALSE(s.audible(s.tracks[1]));
    EXPECT_FALSE(s.audible(s.tracks[2]));
    track(s, 2).solo = true;
    EXPECT_TRUE(s.audible(s.tracks[2]));
    s.subgroups[1].mute = true;
    track(s, 0).solo = true;
    EXPECT_FALSE(s.audible(s.tracks[0])); // a muted subgroup silences even a soloed track

    Session r = Session::podcast();
    for (std::size_t i = 0; i < r.tracks.size(); ++i)
        track(r, i).route = 0;
    track(r, 0).route = 3;
    r.subgroups.erase(r.subgroups.begin() + 2); // no subgroup 3: routed to the master
    EXPECT_TRUE(r.audible(r.tracks[0]));
    track(r, 1).solo = true;
    EXPECT_FALSE(r.audible(r.tracks[0]));
    track(r, 0).solo = true;
    EXPECT_TRUE(r.audible(r.tracks[0]));
}

TEST(SessionQueries, ClipNormalize) {
    struct Case {
        std::int64_t source, start, offset, length, fadeIn, fadeOut;
        double gain;
        std::int64_t wantStart, wantOffset, wantLength, wantIn, wantOut;
        double wantGain;
    } cases[] = {
        {0, -5, 10, 10, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {100, 0, 500, 10, 0, 0, 0, 0, 99, 1, 0, 0, 0},
        {5000, 0, 0, 1000, 500, 700, 75, 0, 0, 1000, 500, 500, 60},
        {5000, 0, -1, 1000, -3, -4, NAN, 0, 0, 1000, 0, 0, 0},
        {kInt64Min, kInt64Min, kInt64Max, kInt64Max, kInt64Max, kInt64Max, -INFINITY, 0, 0, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        Clip clip;
        clip.start = c.start;
        clip.offset = c.offset;
        clip.length = c.length;
        clip.fadeIn = c.fadeIn;
        clip.fadeOut = c.fadeOut;
        clip.gainDB = c.gain;
        clip.normalize(c.source);
        EXPECT_EQ(clip.start, c.wantStart);
        EXPECT_EQ(clip.offset, c.wantOffset);
        EXPECT_EQ(clip.length, c.wantLength);
        EXPECT_EQ(clip.fadeIn, c.wantIn);
        EXPECT_EQ(clip.fadeOut, c.wantOut);
        EXPECT_EQ(clip.gainDB, c.wantGain);
    }
}

TEST(SessionValidation, SourceTranscriptCountsPerAsset) {
    Session s;
    AssetTranscript t;
    t.assetID = idOf(1, 0);
    s.sourceTranscripts.push_back(t);
    EXPECT_EQ(messageOf(s), "Zu viele oder doppelte Quelltranskripte."); // no assets at all
    s.assets.push_back(asset(0, 1, 480000));
    s.sourceTranscripts.clear();
    for (std::uint32_t i = 0; i < 29; ++i) {
        t.sourceTrackID = idOf(2, i);
        s.sourceTranscripts.push_back(t);
    }
    EXPECT_EQ(messageOf(s), "");
    t.sourceTrackID = idOf(2, 99);
    s.sourceTranscripts.push_back(t);
    EXPECT_EQ(messageOf(s), "Zu viele oder doppelte Quelltranskripte.");
    s.sourceTranscripts.resize(2);
    s.sourceTranscripts[1].sourceTrackID = s.sourceTranscripts[0].sourceTrackID;
    EXPECT_EQ(messageOf(s), "Zu viele oder doppelte Quelltranskripte.");
    s.sourceTranscripts.resize(1);
    s.sourceTranscripts[0].issues.assign(10001, TranscriptionIssue{-1, 0, ""});
    EXPECT_EQ(messageOf(s), "Zu viele Transkript-Prüfstellen.");
    s.sourceTranscripts[0].issues.resize(10000);
    EXPECT_EQ(messageOf(s), "Ungültige Transkript-Prüfstelle.");
    s.sourceTranscripts[0].issues.clear();
    s.sourceTranscripts[0].words = {TranscriptWord{idOf(7, 1), std::string(1000, 'a'), 10, 20, -0.0},
                                    TranscriptWord{idOf(7, 2), "b", 10, 480000, 1.0}};
    EXPECT_EQ(messageOf(s), "");
    s.sourceTranscripts[0].words[1].start = 9;
    EXPECT_EQ(messageOf(s), "Ungültige Wort-Zeitstempel im Quelltranskript.");
    s.sourceTranscripts[0].words[1].start = 10;
    s.sourceTranscripts[0].words[0].text += "a";
    EXPECT_EQ(messageOf(s), "Ungültige Wort-Zeitstempel im Quelltranskript.");
    s.sourceTranscripts[0].words[0].text.pop_back();
    s.sourceTranscripts[0].words[1].id = s.sourceTranscripts[0].words[0].id;
    EXPECT_EQ(messageOf(s), "Ungültiges Quelltranskript.");
}
