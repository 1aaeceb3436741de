/*
 * Builds one very large session in memory, with ids derived from counters so that each run gives
 * the same ones for the parts that use them. The assets come first, because tracks, camera sound
 * and transcripts refer to them by id. Parts are collected in local vectors and assigned to the
 * session once complete. The numbers are tied to each other, so changing an asset's length or the
 * asset order affects clips, transcripts and camera tracks too.
 */
#pragma once

// A valid session at the limits of the session check, shared by the validation tests and benchmark.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

using namespace PodcastCore;

// Writes `family` into bytes 0 to 3 and `n` into bytes 12 to 15, highest byte first. For family 3
// and n 258, byte 3 is 3, byte 14 is 1 and byte 15 is 2. Ids from different families cannot
// collide, even with equal numbers.
inline Base::UUID idOf(std::uint32_t family, std::uint32_t n) {
    Base::UUID id;
    for (int i = 0; i < 4; ++i) {
        id.bytes[i] = static_cast<std::uint8_t>(family >> (24 - 8 * i));
        id.bytes[12 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    }
    return id;
}

inline std::string fileOf(const Base::UUID& id) {
    return id.text() + ".f32";
}

// The filename follows from the id, so distinct `n` give distinct files.
inline AudioAsset asset(std::uint32_t n, std::int64_t channels, std::int64_t frames) {
    AudioAsset a;
    a.id = idOf(1, n);
    a.filename = fileOf(a.id);
    a.name = "Aufnahme " + std::to_string(n);
    a.frames = frames;
    a.channels = channels;
    a.waveform.assign(8192, 0.5f);
    a.originalFile = std::string(238, 'a') + ".w"; // 240 bytes
    return a;
}

// A valid session at the limits: 8 mono, 4 stereo and 16 camera sound tracks (28), 10,000 assets and
// chapters, 200,000 source transcript words, 100,000 review markers, every insert slot filled near the
// state budget.
inline Session maximalSession() {
    Session s = Session::podcast();
    s.tracks = std::vector<Track>{};
    std::vector<AudioAsset> assets;
    for (std::uint32_t i = 0; i < 10000; ++i)
        assets.push_back(asset(i, i % 2 == 0 ? 1 : 2, 480000));
    std::vector<Track> tracks;
    std::uint32_t clipNumber = 0;
    for (int i = 0; i < 12; ++i) {
        Track t;
        t.id = idOf(2, static_cast<std::uint32_t>(i));
        t.name = "Spur " + std::to_string(i);
        t.channels = i < 8 ? 1 : 2;
        t.route = i % 5;
        // Gives 255 for mono and 254 for stereo tracks.
        t.inputChannel = 256 - t.channels;
        t.hardwareOutput = 62;
        t.displayHeight = i % 2 ? 64 : 640;
        for (int k = 0; k < 4; ++k) {
            Clip c;
            c.id = idOf(3, clipNumber++);
            // Even asset indexes are mono and odd ones stereo, so 0 and 1 match the track's
            // channel count.
            c.assetID = assets[t.channels == 1 ? 0 : 1].id;
            c.start = maximumSpanFrames - 1000 * k;
            // Offset 479,999 plus length 1 ends exactly at the asset's 480,000 frames; a longer
            // clip would run past it.
            c.offset = 479999;
            c.length = 1;
            c.fadeIn = 1;
            c.color = 8;
            c.gainDB = k % 2 ? 60 : -60;
            t.clips.push_back(c);
        }
        tracks.push_back(t);
    }
    // Camera sound: one picture per video track, its sound a stereo asset of the same duration.
    s.video.enabled = true;
    // Removes any tracks the template brought, so that exactly the 16 made below remain.
    s.video.tracks.clear();
    for (std::int64_t v = 1; v <= 16; ++v) {
        VideoTrack vt = VideoTrack::make(v);
        s.video.tracks.push_back(vt);
        // Picks indexes 3, 5 and so on up to 33: odd, so stereo, and clear of asset 1 used above.
        // The reference stays valid because `assets` no longer grows.
        const AudioAsset& sound = assets[static_cast<std::size_t>(2 * v + 1)];
        VideoAsset va =
            VideoAsset::make(idOf(4, static_cast<std::uint32_t>(v)), "cam" + std::to_string(v) + ".mov",
                             "Kamera", sound.frames, 1000, 1920, 1080, 25, sound.id);
        s.video.assets.push_back(va);
        VideoClip vc =
            VideoClip::make(idOf(5, static_cast<std::uint32_t>(v)), va.id, "Bild", 48000, 0, 96000, v);
        s.video.clips.push_back(vc);
        Track t;
        // Numbers 101 to 116 stay clear of the 0 to 11 used by the audio tracks in the same
        // family.
        t.id = idOf(2, static_cast<std::uint32_t>(100 + v));
        t.name = "Kamera " + std::to_string(v);
        t.channels = 2;
        t.videoTrackID = v;
        Clip c;
        // The sound clip shares the picture clip's id, start, offset and length, so the two
        // describe the same stretch.
        c.id = vc.id;
        c.assetID = sound.id;
        c.start = vc.start;
        c.offset = vc.offset;
        c.length = vc.length;
        t.clips.push_back(c);
        tracks.push_back(t);
    }
    s.assets = assets;
    s.tracks = tracks;
    std::vector<Chapter> chapters;
    // The first chapter sits at the far end and the others at frames 1 to 9,999, so the list is
    // not in time order.
    for (std::uint32_t i = 0; i < 10000; ++i)
        chapters.push_back(Chapter::make(idOf(6, i), "Kapitel", i == 0 ? maximumSpanFrames : i));
    s.chapters = chapters;

    std::vector<AssetTranscript> transcripts;
    for (std::uint32_t a = 0; a < 20; ++a) {
        AssetTranscript t;
        t.assetID = assets[a].id;
        t.engine = std::string(200, 'e');
        t.locale = std::string(40, 'l');
        // Each word covers 48 frame numbers without overlap. The last runs from 479,952 to
        // 479,999, just inside the asset, and a * 10000 + w keeps ids unique across all 20
        // transcripts.
        for (std::uint32_t w = 0; w < 10000; ++w)
            t.words.push_back(
                TranscriptWord{idOf(7, a * 10000 + w), "Wort", w * 48, w * 48 + 47, w % 2 ? 1.0 : 0.0});
        t.issues.push_back(TranscriptionIssue{0, 480000, "Unsicher"});
        transcripts.push_back(t);
    }
    s.sourceTranscripts = transcripts;
    std::vector<ReviewMarker> markers;
    for (std::uint32_t i = 0; i < 100000; ++i) {
        ReviewMarker m = ReviewMarker::make(AutopilotStageKind::transcription, std::nullopt, i, i,
                                            ReviewReason::lowWordConfidence, "Prüfen");
        markers.push_back(m);
    }
    s.reviewMarkers = markers;
    return s;
}

} // namespace TestSupport
