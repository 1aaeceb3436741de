// Runs the studio's filler road over the blind corpus and saves the plans: each conversation's microphones
// imported as a producer's files, measured (no model, or the recogniser the app makes for a whisper model,
// or whisper for every language), planned at each sensitivity, in place and closing gaps.
// Usage: blind-corpus-plans [--saved] CORPUS_DIR OUT_DIR sound|app|whisper [WHISPER_MODEL]
// Each measurement is saved beside its plans; --saved plans again from those, in seconds, without measuring.

#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "AutopilotCoreTests/MediaFixture.hpp"
#include "CleanupCorpusBlindTests/SavedMeasurement.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "Platform/Speech/LocalFillerWordRecognizer.hpp"
#include "Platform/Speech/Recognizers.hpp"
#include "PodcastCore/Cleanup/FillerWords.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

using nlohmann::json;

// Each microphone's track is named "Sprecher N" after its place in the manifest.
json planned(const PodcastCore::FillerMeasurement& m, const PodcastCore::FillerPlan& plan) {
    // Unchosen candidates are written as well and told apart by "chosen", so a reader of the plans
    // also sees what was found and left alone.
    json out = json::array();
    for (const auto& c : plan.candidates) {
        // The number after the name's last space, less one, gives the microphone's place counted
        // from 0: "Sprecher 3" becomes 2. The name has to end in that number, as std::stoi throws
        // on a text without digits. A candidate whose track matches none keeps 0.
        int track = 0;
        for (const auto& t : m.tracks)
            if (t.id == c.track)
                track = std::stoi(t.name.substr(t.name.rfind(' ') + 1)) - 1;
        out.push_back({{"mic", track},
                       {"sound", {c.sound.lower, c.sound.upper}},
                       {"cut", {c.cut.lower, c.cut.upper}},
                       {"in_place", c.inPlace},
                       {"chosen", plan.cuts(c, {})},
                       {"unsure", c.unsure}});
    }
    return out;
}

// Null stands for measuring by sound alone. Otherwise the caller owns the recogniser and has to
// keep it until the measurement has returned.
std::unique_ptr<Platform::LocalFillerWordRecognizer> recognizer(const std::string& mode,
                                                                const std::string& model) {
    if (mode == "sound")
        return nullptr;
    Platform::LocalFillerWordRecognizer::Options o;
    o.whisperModel = model;
    o.deadline = 600;
    // "app" leaves the choice of engine per language to the recogniser, as the studio does.
    if (mode == "whisper")
        o.recognizer = [model](const std::string& locale) {
            // The callback holds its own copy of the model path, so it does not lean on the
            // caller's string. Prompt and pass are looked up per locale.
            return Platform::SpeechRecognizers::whisperHelper(
                Platform::LocalSpeechEngine::defaultHelper(), model, 600, 0,
                Platform::LocalFillerWordRecognizer::fillerPrompt(locale), Platform::SpeechChunkFile::Band::narrow,
                Platform::LocalFillerWordRecognizer::whisperPass(locale));
        };
    return std::make_unique<Platform::LocalFillerWordRecognizer>(o);
}

// Builds a throwaway session from one manifest, a track and a clip per microphone, and measures
// it. The files named in the manifest are resolved against the manifest's own folder.
PodcastCore::FillerMeasurement measure(const std::filesystem::path& manifestPath, const json& manifest,
                                       const std::string& mode, const std::string& model) {
    AutopilotFixture::SessionFolder studio;
    // Raised before use, so it counts from 1. Track, clip and name share it, and planned() gets
    // the microphone back from the name.
    std::uint8_t n = 0;
    for (const auto& mic : manifest["mics"]) {
        ++n;
        const auto wav = manifestPath.parent_path() / mic["file"].get<std::string>();
        const auto asset = KorvelPodcast::MediaFiles::importAudio(wav.string(), studio.root.string());
        studio.session.assets.mutableItems().push_back(asset);
        auto& track = studio.addTrack(n, 1);
        track.name = "Sprecher " + std::to_string(n);
        // One clip over the whole recording, placed at 0 with no offset, so positions in the plan
        // count from the recording's first frame.
        track.clips.mutableItems().push_back(AutopilotFixture::SessionFolder::clip(n, asset.id, 0, 0, asset.frames));
    }
    // Every language but "de" is measured as US English.
    const std::string locale = manifest["language"] == "de" ? "de-DE" : "en-US";
    auto words = recognizer(mode, model);
    AutopilotCore::PipelineCancellation cancel;
    // Default settings will do here: run() sets sensitivity and gap closing when it plans, so one
    // measurement serves all its plans.
    return AutopilotCore::FillerAnalyzer::measure(studio.session, PodcastCore::FillerSettings{}, studio.root,
                                                  locale, words.get(), cancel, {});
}

json run(const std::filesystem::path& manifestPath, const std::filesystem::path& out, const std::string& mode,
         const std::string& model, bool again) {
    const json manifest = json::parse(std::ifstream(manifestPath));
    // The mode is part of the name, so the modes keep their measurements side by side: "talk.json"
    // under "app" gives "talk.app.measurement.json". Planning again with --saved therefore needs
    // the mode that was measured.
    const auto measured = out / (manifestPath.stem().string() + "." + mode + ".measurement.json");
    PodcastCore::FillerMeasurement m;
    if (again) {
        // If no measurement was saved for this mode, the parser throws on the empty input and main
        // reports that conversation as failed.
        m = SavedMeasurement::measurement(json::parse(std::ifstream(measured)));
    } else {
        m = measure(manifestPath, manifest, mode, model);
        const json kept = SavedMeasurement::saved(m);
        // Compared before the file is written: a difference that == sees stops this conversation
        // here instead of quietly changing later plans made with --saved.
        if (!(SavedMeasurement::measurement(kept) == m))
            throw std::runtime_error("the saved measurement does not read back as measured");
        std::ofstream(measured) << kept.dump();
    }
    const bool recognized = m.words.kind == PodcastCore::FillerMeasurement::Words::Kind::recognized;
    json result = {{"name", manifest["name"]},
                   {"mode", mode},
                   {"words_recognized", recognized},
                   {"words_from", m.words.reason},
                   {"plans", json::array()}};
    // Both ways of cutting at each sensitivity, all planned from the same measurement, so the
    // plans differ by their settings alone.
    for (const bool closeGaps : {false, true})
        for (const auto sensitivity : PodcastCore::allSensitivities()) {
            PodcastCore::FillerSettings settings;
            settings.closeGaps = closeGaps;
            settings.sensitivity = sensitivity;
            // "default" marks the plan whose sensitivity and gap closing both equal those of a
            // freshly made FillerSettings, so it follows when those defaults change.
            result["plans"].push_back({{"sensitivity", PodcastCore::title(sensitivity)},
                                       {"close_gaps", closeGaps},
                                       {"default", sensitivity == PodcastCore::FillerSettings{}.sensitivity &&
                                                       closeGaps == PodcastCore::FillerSettings{}.closeGaps},
                                       {"candidates",
                                        planned(m, PodcastCore::FillerDetection::plan(m, settings))}});
        }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const bool again = argc > 1 && std::string(argv[1]) == "--saved";
    // Dropping the flag shifts the arguments, so the positions read below hold with and without
    // it.
    if (again) {
        --argc;
        ++argv;
    }
    // A model is asked for just where one may be used: "CORPUS OUT app" ends with the usage, while
    // "CORPUS OUT sound" goes on, as does "--saved CORPUS OUT app".
    if (argc < 4 || (std::string(argv[3]) != "sound" && argc < 5 && !again)) {
        std::cerr << "usage: blind-corpus-plans [--saved] CORPUS_DIR OUT_DIR sound|app|whisper "
                     "[WHISPER_MODEL]\n";
        return 2;
    }
    const std::filesystem::path corpus = argv[1], out = argv[2];
    const std::string mode = argv[3], model = argc > 4 ? argv[4] : "";
    std::filesystem::create_directories(out);
    std::vector<std::filesystem::path> manifests;
    // A summary.json beside the manifests is no conversation and is passed over.
    for (const auto& e : std::filesystem::directory_iterator(corpus))
        if (e.path().extension() == ".json" && e.path().stem() != "summary")
            manifests.push_back(e.path());
    // A directory is listed in no particular order; sorting keeps the order of the error report
    // the same from run to run.
    std::sort(manifests.begin(), manifests.end());
    if (manifests.empty()) {
        std::cerr << "blind-corpus-plans: no manifests in " << corpus << "\n";
        return 2;
    }
    // Four conversations at a time: each whisper measurement runs its own helper.
    std::vector<std::string> errors(manifests.size());
    // Hands each index to one worker, so errors[k] has a single writer and needs no lock; the
    // vector has its full size before the threads start. With 5 manifests the indices 0 to 4 are
    // worked on, and the next four fetches, 5 to 8, end the four loops.
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            // The try stands inside the loop: a failed conversation notes its error and the worker
            // takes the next one, whereas an exception leaving a thread would end the whole
            // program.
            for (std::size_t k; (k = next++) < manifests.size();)
                try {
                    // Written only once measured: a failed conversation leaves no plan to score.
                    const std::string plans = run(manifests[k], out, mode, model, again).dump(1);
                    std::ofstream(out / (manifests[k].stem().string() + "." + mode + ".plans.json")) << plans;
                } catch (const std::exception& e) {
                    errors[k] = e.what();
                }
        });
    // Joined before errors is read, since the workers write to it until they end.
    for (auto& w : workers)
        w.join();
    int failed = 0;
    for (std::size_t k = 0; k < manifests.size(); ++k)
        if (!errors[k].empty()) {
            std::cerr << manifests[k].filename().string() << ": " << errors[k] << "\n";
            ++failed;
        }
    // 0 when every conversation was planned, 1 when at least one failed, 2 (above) for wrong
    // arguments or a corpus without manifests.
    return failed == 0 ? 0 : 1;
}
