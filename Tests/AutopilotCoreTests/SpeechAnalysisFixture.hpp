#pragma once

// The speech analysis signals of SpeechAnalysis/signals.table, made once per test process by
// SpeechAnalysis/make-signals.py (espeak-ng, sox, python3), and sessions that play them.

#include "MediaFixture.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpeechAnalysisFixture {

// One placed item of layout.tsv: frames from the start of its file.
struct Item {
    std::string file;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string kind; // word, filler, hum, clicks, pause, ghost, nan
    std::string arg;  // voice of a word, f0 of a filler or hum, expectation of a pause
    std::string text;
};

struct Signals {
    TestSupport::TempFolder folder{"speech-analysis"};
    std::filesystem::path dir{folder.path};
    std::vector<Item> layout;

    Signals() {
        const std::string command = std::string("/usr/bin/python3 ") + BRISOLETTE_SOURCE_DIR +
                                    "/Tests/AutopilotCoreTests" + "/SpeechAnalysis/make-signals.py " +
                                    dir.string();
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("cannot make the speech analysis signals");
        std::ifstream in(dir / "layout.tsv");
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::stringstream fields(line);
            std::string field;
            while (std::getline(fields, field, '\t'))
                f.push_back(field);
            f.resize(6);
            layout.push_back({f[0], std::stoll(f[1]), std::stoll(f[2]), f[3], f[4], f[5]});
        }
    }

    std::vector<Item> items(const std::string& file, const std::string& kind) const {
        std::vector<Item> out;
        for (const auto& item : layout)
            if (item.file == file && item.kind == kind)
                out.push_back(item);
        return out;
    }
    std::filesystem::path path(const std::string& file) const { return dir / (file + ".f32"); }
};

inline const Signals& signals() {
    static Signals made;
    return made;
}

// The words of the layout items as a source transcript's words (source frames = file frames).
inline std::vector<PodcastCore::TranscriptWord> words(const std::vector<Item>& items) {
    std::vector<PodcastCore::TranscriptWord> out;
    for (const auto& item : items)
        out.push_back({Base::UUID::random(), item.text, item.start, item.end, 0.9});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return out;
}

// A session folder whose track n (1, 2, …) plays signal file `file` from frame 0 as one clip.
struct Studio : AutopilotFixture::SessionFolder {
    std::vector<Base::UUID> assets;

    PodcastCore::Track& add(std::uint8_t n, const std::string& file, bool transcript = true) {
        const auto from = signals().path(file);
        const std::string name = "signal" + std::to_string(n) + ".f32";
        std::filesystem::copy_file(from, root / "Media" / name);
        const Base::UUID asset = TestSupport::fixedID(n, 0xA0);
        const auto frames = static_cast<std::int64_t>(std::filesystem::file_size(from) / 4);
        session.assets.mutableItems().push_back(
            PodcastCore::AudioAsset::make(asset, name, file, frames, 1, {}));
        assets.push_back(asset);
        auto& track = addTrack(n, 1);
        track.name = file;
        track.clips.mutableItems().push_back(clip(n, asset, 0, 0, frames));
        if (transcript) {
            auto spoken = signals().items(file == "dialog-a"   ? "voice-a"
                                          : file == "dialog-b" ? "voice-b"
                                                               : file,
                                          "word");
            for (const auto& ghost : signals().items(file, "ghost"))
                spoken.push_back(ghost);
            session.sourceTranscripts.mutableItems().push_back(PodcastCore::AssetTranscript::make(
                asset, "Testengine", "de-DE", words(spoken), false, {}, std::nullopt));
        }
        return session.tracks.mutableItems().back();
    }
};

} // namespace SpeechAnalysisFixture
