#pragma once

// The audit's session: its eight tracks named as badly as a user or a hand-edited file may name them (64
// characters, one wide character repeated, right-to-left text, empty, control characters, combining marks
// only, 64 Arabic letters, 10,000 characters), four speakers' clips with pauses between speech-like tones for the
// silence and pause lists, a chapter and a source transcript, written by the model into a folder session.

#include "PodcastCore/Review/AutopilotRecords.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace LayoutAudit {

inline const std::vector<std::string>& badTrackNames() {
    static const std::vector<std::string> names = {
        "Moderation Studio links mit Kondensatormikrofon und Poppschutz 1",
        "ＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷＷ",
        "מיקרופון שני של האורחת בשיחה",
        "",
        "Gast\tmit\x01Steuer\x1bzeichen\nund Zeilenumbruch\r im Namen",
        "\u0301\u0308\u0327\u0301\u0308\u0327\u0301\u0308",
        "ميكروفون الضيف الثاني في الاستوديو مع مرشح البوب والكثير من الكل",
        std::string(10000, 'x'),
    };
    return names;
}

// The same four kinds for the session's own name.
inline const std::vector<std::string>& badSessionNames() {
    static const std::vector<std::string> names = {
        "Folge 128 – Übersprechen, Füllwörter und die Kunst der langen Pa",
        "漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢漢",
        "פרק מאה עשרים ושמונה: שיחה על הפסקות ארוכות",
        "",
    };
    return names;
}

inline std::string writeLayoutSession(const std::string& documents) {
    auto session = PodcastCore::Session::podcast();
    session.title = "Folge 128 – Übersprechen, Füllwörter und die Kunst der langen Pause";
    const std::string root = documents + "/Folge 128";
    const std::string document = PodcastCore::ProjectFiles::createFolderSession(session, root);
    const std::string media = PodcastCore::SessionPaths::media(root);
    std::filesystem::create_directories(media);
    const char* tones[] = {"sine 180 tremolo 4 90", "sine 260 tremolo 3 70", "sine 320 tremolo 5 60",
                           "sine 140 tremolo 6 80"};
    const std::size_t voices = std::min<std::size_t>(session.tracks.size(), 4);
    for (std::size_t i = 0; i < voices; ++i) {
        PodcastCore::AudioAsset asset;
        asset.id = Base::UUID::random();
        asset.filename = asset.id.text() + ".f32";
        asset.name = "Aufnahme " + std::to_string(i + 1);
        asset.frames = std::int64_t(48000 * 10.5);
        asset.channels = 1;
        asset.waveform.assign(64, 0.3f);
        // 2 s of tone and 1.5 s of silence, three times: pauses to list.
        const std::string command = "sox -n -r 48000 -c 1 -b 32 -e floating-point -t raw '" +
                                    PodcastCore::SessionPaths::join(media, asset.filename) + "' synth 2 " +
                                    tones[i] + " pad 0 1.5 repeat 2 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("sox failed: " + command);
        session.assets.push_back(asset);
        session.tracks[i].name = badTrackNames()[i];
        session.tracks[i].clips.push_back(PodcastCore::Clip::make(
            Base::UUID::random(), asset.id, badTrackNames()[i].empty() ? "Clip" : badTrackNames()[i], 0, 0,
            asset.frames, 2400, 2400, 0));
    }
    for (std::size_t i = voices; i < std::min(session.tracks.size(), badTrackNames().size()); ++i)
        session.tracks[i].name = badTrackNames()[i];
    session.chapters.push_back(
        PodcastCore::Chapter::make(Base::UUID::random(), "Einstieg in das Thema mit langen Namen", 48000 * 2));
    std::vector<PodcastCore::TranscriptWord> words;
    const char* texts[] = {"Hallo", "und", "äh", "willkommen", "zur", "hundertachtundzwanzigsten", "Folge",
                           "heute", "mit", "einem", "Gast"};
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
    // A finished autopilot run: the sheet shows its report, the busiest state it has.
    auto run = PodcastCore::AutopilotRun::make(PodcastCore::ShowPreset(), {}, {});
    run.completed = run.enabled;
    run.report.before = PodcastCore::LoudnessMeasurement{-27.4, -3.1, -3.4, -61.0, true, 0};
    run.report.after = PodcastCore::LoudnessMeasurement{-16.0, -1.2, -1.5, -58.0, true, 0};
    run.report.wordCount = 1284;
    run.report.removedFillers = 37;
    run.report.savedFrames = 48000 * 42;
    run.report.peakReductionDB = 2.4;
    run.report.verified = true;
    run.report.exportFile = root + "/Export/Folge 128 – Übersprechen, Füllwörter und die Kunst der langen Pause.m4a";
    session.autopilot = run;
    session.validate();
    PodcastCore::ProjectFiles::saveInPlace(session, root);
    return document;
}

} // namespace LayoutAudit
