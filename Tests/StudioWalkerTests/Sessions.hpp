#pragma once

// The walker's seeded sessions, written by the model into session folders with media sox made, and the
// files its open and save panels are answered with: WAVs to import, a neighbour session, a scratch folder.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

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

    // "audio": three speakers' tracks with clips (two of them adjacent for a crossfade), a chapter;
    // "transcript": the same with a source transcript of the host's medium.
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
        PodcastCore::ProjectFiles::saveInPlace(session, root);
        return document;
    }

  private:
    static void sox(const std::string& arguments) {
        const std::string command = "sox " + arguments + " 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("sox failed: " + command);
    }

    std::string documents_;
    std::string tmp_;
};

} // namespace Walker
