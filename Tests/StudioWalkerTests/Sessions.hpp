#pragma once

// The walker's seeded sessions, written by the model into session folders with media sox made, and the
// files its open and save panels are answered with: WAVs to import, a neighbour session, a scratch folder.
//
// The seeded sessions: audio only, with a transcript, with three multicam cameras, with the test plug-in (and
// ZamCompX2 where installed) inserted, or with an adopted recorded take.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/TestPaths.hpp"
#include "TestPlugins/TestEffectIDs.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace Walker {

class Sessions {
  public:
    Sessions(std::string documents, std::string tmp) : documents_(std::move(documents)), tmp_(std::move(tmp)) {
        std::filesystem::create_directories(documents_);
        std::filesystem::create_directories(scratchFolder());
        const char* tones[] = {"sine 440", "sine 220 tremolo 5 80", "pinknoise vol 0.2"};
        for (int i = 0; i < 3; ++i) {
            std::string wav = tmp_ + "/Einspieler " + std::to_string(i + 1) + ".wav";
            sox("-n -r 48000 -c 1 -b 16 '" + wav + "' synth 1.5 " + tones[i]);
            wavs.push_back(wav);
        }
        std::string stereo = tmp_ + "/Jingle Stereo.wav";
        sox("-n -r 44100 -c 2 -b 24 '" + stereo + "' synth 2 sine 330 sine 550");
        wavs.push_back(stereo);
    }

    std::vector<std::string> wavs;
    std::string docx; // none yet
    std::string document;
    std::string neighbourDocument;

    std::string scratchFolder() const { return tmp_ + "/Ablage"; }
    std::string neighbourFolder() const { return documents_ + "/Nachbar"; }

    // The kinds the walk rotates through.
    static constexpr const char* kinds[] = {"audio", "transcript", "multicam", "insert", "take"};

    // "audio": three speakers' tracks with clips (two of them adjacent for a crossfade), a chapter;
    // "transcript": the same with a source transcript of the host's medium;
    // "multicam": the same with video on and three cameras (real movies ffmpeg made) cut by multicam;
    // "insert": the same with the test plug-in's gain on the host's track and zam-plugins' ZamCompX2 on
    // the master when it is installed;
    // "take": the same with a take on the armed host track as the recording road leaves it (its
    // broadcast wave among the session's audio files).
    std::string make(const std::string& kind) {
        auto neighbour = PodcastCore::Session::podcast();
        neighbour.title = "Nachbar";
        neighbourDocument = PodcastCore::ProjectFiles::createFolderSession(neighbour, neighbourFolder());

        auto session = PodcastCore::Session::podcast();
        session.title = "Folge 12";
        const std::string root = documents_ + "/Folge 12";
        auto empty = session;
        document = PodcastCore::ProjectFiles::createFolderSession(empty, root);
        const std::string media = PodcastCore::SessionPaths::media(root);
        std::filesystem::create_directories(media);
        const char* names[] = {"Host", "Gast", "Atmo"};
        const char* tones[] = {"sine 180 tremolo 4 90", "sine 260 tremolo 3 70", "brownnoise vol 0.1"};
        for (int i = 0; i < 3; ++i) {
            PodcastCore::AudioAsset asset;
            asset.id = Base::UUID::random();
            asset.filename = asset.id.text() + ".f32";
            asset.name = names[i];
            asset.frames = 48000 * 8;
            asset.channels = 1;
            asset.waveform.assign(64, 0.3f);
            sox("-n -r 48000 -c 1 -b 32 -e floating-point -t raw '" + PodcastCore::SessionPaths::join(media, asset.filename) +
                "' synth 8 " + tones[i]);
            session.assets.push_back(asset);
            session.tracks[std::size_t(i)].name = names[i];
        }
        auto clip = [&](std::size_t asset, std::int64_t start, std::int64_t offset, std::int64_t length,
                        const std::string& name) {
            return PodcastCore::Clip::make(Base::UUID::random(), session.assets[asset].id, name, start, offset,
                                           length, 2400, 2400, 0);
        };
        session.tracks[0].clips.push_back(clip(0, 0, 0, 48000 * 3, "Begrüßung"));
        session.tracks[0].clips.push_back(clip(0, 48000 * 3, 48000 * 3, 48000 * 4, "Thema"));
        session.tracks[1].clips.push_back(clip(1, 48000, 0, 48000 * 6, "Antwort"));
        session.tracks[2].clips.push_back(clip(2, 0, 0, 48000 * 8, "Raum"));
        session.chapters.push_back(PodcastCore::Chapter::make(Base::UUID::random(), "Einstieg", 48000 * 2));
        if (kind == "transcript") {
            std::vector<PodcastCore::TranscriptWord> words;
            const char* texts[] = {"Hallo", "und", "äh", "willkommen", "zur", "zwölften", "Folge", "heute",
                                   "mit", "einem", "Gast"};
            for (int i = 0; i < 11; ++i) {
                PodcastCore::TranscriptWord word;
                word.id = Base::UUID::random();
                word.text = texts[i];
                word.start = 12000 + i * 28000;
                word.end = word.start + 20000;
                word.confidence = i == 2 ? 0.5 : 0.95;
                words.push_back(word);
            }
            session.sourceTranscripts.push_back(PodcastCore::AssetTranscript::make(
                session.assets[0].id, "Test", "de-DE", words, false, {}, session.tracks[0].id));
        }
        if (kind == "multicam")
            addCameras(session, root);
        if (kind == "insert") {
            PodcastCore::PluginInsert gain;
            gain.format = PodcastCore::PluginFormat::vst3;
            gain.id = Base::UUID::random();
            gain.bundlePath = TestSupport::testPluginsDir() + "/BrisoletteTestFx.vst3";
            gain.classID = TestEffects::classID(TestEffects::gain);
            gain.name = "Testgain";
            gain.vendor = "Brisolette Tests";
            gain.parameters["0"] = 0.5;
            session.tracks[0].inserts[1] = gain;
            const std::string zam = "/usr/lib/vst3/ZamCompX2.vst3";
            if (std::filesystem::exists(zam)) {
                PodcastCore::PluginInsert comp;
                comp.format = PodcastCore::PluginFormat::vst3;
                comp.id = Base::UUID::random();
                comp.bundlePath = zam;
                comp.classID = "2046504473616C633250435A00000000";
                comp.name = "ZamCompX2";
                comp.vendor = "Damien Zammit";
                comp.parameters["8"] = 0.5;
                session.masterInserts[0] = comp;
            }
        }
        if (kind == "take")
            addTake(session, root, media);
        session.validate();
        PodcastCore::ProjectFiles::saveInPlace(session, root);
        return document;
    }

  private:
    // Each camera a 4-second testsrc2 movie in a hue of its own with a stereo sine as its sound, on video
    // track 1 to 3 from 0, its sound on a camera sound track; cuts to camera 2 at 1 s and 3 at 2.5 s.
    static void addCameras(PodcastCore::Session& session, const std::string& root) {
        const std::string video = PodcastCore::SessionPaths::video(root);
        const std::string media = PodcastCore::SessionPaths::media(root);
        std::filesystem::create_directories(video);
        const std::int64_t length = 48000 * 4;
        session.video.enabled = true;
        for (int n = 1; n <= 3; ++n) {
            const std::string name = "Kamera " + std::to_string(n);
            const std::string movie = "kamera" + std::to_string(n) + ".mov";
            const std::string path = PodcastCore::SessionPaths::join(video, movie);
            run("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=4 -f lavfi -i "
                "sine=frequency=" +
                std::to_string(330 + 110 * n) + ":sample_rate=48000:duration=4 -vf hue=h=" +
                std::to_string((n - 1) * 120) +
                " -ac 2 -c:a aac -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + path + "' </dev/null");
            PodcastCore::AudioAsset sound;
            sound.id = Base::UUID::random();
            sound.filename = sound.id.text() + ".f32";
            sound.name = name + " Ton";
            sound.frames = length;
            sound.channels = 2;
            sound.waveform.assign(64, 0.3f);
            sox("-n -r 48000 -c 2 -b 32 -e floating-point -t raw '" +
                PodcastCore::SessionPaths::join(media, sound.filename) + "' synth 4 sine " +
                std::to_string(330 + 110 * n));
            session.assets.push_back(sound);
            const auto asset = PodcastCore::VideoAsset::make(Base::UUID::random(), movie, name, length,
                                                             std::int64_t(std::filesystem::file_size(path)),
                                                             160, 90, 25, sound.id);
            session.video.assets.push_back(asset);
            session.video.clips.push_back(
                PodcastCore::VideoClip::make(Base::UUID::random(), asset.id, name, 0, 0, length, n));
        }
        session.synchronizeVideoAudio();
        session.video.multicam.enabled = true;
        session.video.multicam.cameraTracks = {1, 2, 3};
        session.video.multicam.cuts = {PodcastCore::CameraCut{std::nullopt, Base::UUID::random(), 0, 1},
                                       PodcastCore::CameraCut{std::nullopt, Base::UUID::random(), 48000, 2},
                                       PodcastCore::CameraCut{std::nullopt, Base::UUID::random(), 120000, 3}};
    }

    // A 2-second take after the host's clips, named and filed as an adopted recording is.
    static void addTake(PodcastCore::Session& session, const std::string& root, const std::string& media) {
        auto& host = session.tracks[0];
        host.armed = true;
        PodcastCore::AudioAsset take;
        take.id = Base::UUID::random();
        take.filename = take.id.text() + ".f32";
        take.name = host.name + " · Aufnahme";
        take.frames = 48000 * 2;
        take.channels = 1;
        take.waveform.assign(64, 0.2f);
        const auto clip = PodcastCore::Clip::make(Base::UUID::random(), take.id, host.name + " · Aufnahme",
                                                  48000 * 8, 0, take.frames, 0, 0, 0);
        take.originalFile = clip.id.text() + ".wav";
        const std::string files = PodcastCore::SessionPaths::audioFiles(root);
        std::filesystem::create_directories(files);
        sox("-n -r 48000 -c 1 -b 24 '" + PodcastCore::SessionPaths::join(files, *take.originalFile) +
            "' synth 2 sine 200 tremolo 6 60");
        sox("-n -r 48000 -c 1 -b 32 -e floating-point -t raw '" +
            PodcastCore::SessionPaths::join(media, take.filename) + "' synth 2 sine 200 tremolo 6 60");
        session.assets.push_back(take);
        host.clips.push_back(clip);
    }

    static void run(const std::string& command) {
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }

    static void sox(const std::string& arguments) {
        const std::string command = "sox " + arguments + " 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("sox failed: " + command);
    }

    std::string documents_;
    std::string tmp_;
};

} // namespace Walker
