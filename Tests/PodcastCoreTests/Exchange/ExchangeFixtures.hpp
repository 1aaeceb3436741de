#pragma once

// The small session of the exchange XML tests: two speaker tracks and a camera sound track, a movie and a
// still on two video tracks with a camera cut, chapters stored out of time order, an edit group and words
// that need escaping.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/FixedUUID.hpp"

#include <cstdint>
#include <string>

namespace ExchangeFixtures {

using namespace PodcastCore;
using TestSupport::fixedID;

inline Base::UUID id(std::uint8_t n, std::uint8_t family) {
    return fixedID(n, family, 0x00);
}

inline const Base::UUID annaTrack = id(1, 0x71), benTrack = id(2, 0x71);
inline const Base::UUID annaAsset = id(1, 0xA1), benAsset = id(2, 0xA1), cameraSound = id(3, 0xA1);
inline const Base::UUID movieID = id(1, 0x51), stillID = id(2, 0x51);

inline TranscriptWord word(std::uint8_t n, std::string text, std::int64_t start, std::int64_t end) {
    return TranscriptWord{id(n, 0xE1), std::move(text), start, end, 0.9};
}

inline Session smallSession() {
    Session s = Session::podcast();
    s.title = "Folge 7: Müller & Söhne <live>";
    s.tracks = std::vector<Track>{};

    s.assets = std::vector<AudioAsset>{
        AudioAsset::make(benAsset, "ben-1.f32", "Ben \"Studio\"", 480'000, 1, {0.5f, 0.25f}),
        AudioAsset::make(annaAsset, "anna-1.f32", "Anna's Mikro", 480'000, 1, {0.1f}),
        AudioAsset::make(cameraSound, "camera-1.f32", "Kamera 1 · O-Ton", 480'000, 2, {}),
    };

    Track anna = Track::make(annaTrack, "Anna", 1, 1, 1, -3, -0.25, false, false, false, 0);
    Clip later = Clip::make(id(2, 0xC1), annaAsset, "Antwort", 240'000, 240'000, 96'000, 480, 240, -6);
    Clip first = Clip::make(id(1, 0xC1), annaAsset, "Frage", 0, 0, 96'000, 0, 0, 0);
    Clip same = Clip::make(id(3, 0xC1), annaAsset, "Nachsatz", 240'000, 400'000, 48'000, 0, 0, 2.5);
    anna.clips = std::vector<Clip>{later, first, same};
    Track ben = Track::make(benTrack, "Ben", 2, 1, 2, 0, 0.5, false, false, false, 1);
    ben.clips =
        std::vector<Clip>{Clip::make(id(4, 0xC1), benAsset, "Ben 1", 96'000, 0, 144'000, 0, 0, 1e-05)};
    s.tracks = std::vector<Track>{anna, ben};

    s.video.enabled = true;
    s.video.frameRate = VideoFrameRate::fps2997;
    VideoAsset movie = VideoAsset::make(movieID, "camera-1.mov", "Kamera 1", 480'000, 1'000'000, 1920, 1080,
                                        29.97, cameraSound);
    VideoAsset still = VideoAsset::make(stillID, "logo.png", "Logo", 48'000, 5'000, 512, 512, 25);
    still.stillImage = true;
    s.video.assets = {movie, still};
    s.video.tracks[1].isVisible = false; // hidden tracks are written like any other
    s.video.clips = std::vector<VideoClip>{
        VideoClip::make(id(2, 0xC5), stillID, "Logo", 0, 0, 48'000, 2),
        VideoClip::make(id(1, 0xC5), movieID, "Totale", 0, 0, 480'000, 1),
    };
    s.video.multicam.enabled = true;
    s.video.multicam.cameraTracks = {1, 2};
    s.video.multicam.cuts = {CameraCut{std::nullopt, id(1, 0xCC), 0, 1},
                             CameraCut{true, id(2, 0xCC), 96'096, 2}};
    s.synchronizeVideoAudio(); // the camera sound track, which the document leaves out
    for (auto& track : s.tracks)
        if (track.videoTrackID)
            track.id = id(3, 0x71); // made with a random id

    s.chapters = {Chapter::make(id(2, 0xCA), "Schluss", 300'000), Chapter::make(id(1, 0xCA), "Intro", 0)};
    s.editGroups = {EditGroup{id(1, 0xE6), "Gespräch", {benTrack, annaTrack}, {2, 1}, true, false}};

    AssetTranscript words =
        AssetTranscript::make(annaAsset, "whisper", "de-DE",
                              {word(1, "Hallo", 1'000, 20'000), word(2, "Rock&<\"'\x01Roll", 20'000, 40'000),
                               word(3, "zurück", 250'000, 260'000)},
                              false, {}, std::nullopt);
    s.sourceTranscripts = std::vector<AssetTranscript>{words};
    // An older per-track transcript: its words have no clip.
    s.transcripts = std::vector<TrackTranscript>{TrackTranscript::make(
        benTrack, "Ben", "whisper", "de-DE", {word(9, "Servus", 100'000, 110'000)}, false)};
    return s;
}

} // namespace ExchangeFixtures
