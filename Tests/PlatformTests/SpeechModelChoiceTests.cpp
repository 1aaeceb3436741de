// Which whisper.cpp model "Automatisch" uses and how fast the models are called, from measurements kept in
// the cache: Tiny, Base and Small installed in every order, stand-ins in a folder, a file chosen elsewhere,
// and a run that hands its helper the chosen model and keeps its own speed.

#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/Recognizers.hpp"
#include "Platform/Speech/SpeechModelChoice.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TinyWhisperModel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

using namespace Platform;
namespace fs = std::filesystem;
namespace Models = Platform::SpeechModels;

namespace {

constexpr std::uint64_t MiB = 1u << 20;
constexpr std::uint64_t memory = 16'000'000'000ULL;

std::uint64_t catalogueBytes(const std::string& id) {
    return Models::catalogueEntry(id)->approximateBytes;
}

} // namespace

// The recommendation and the words "schnell"/"langsam" from a stored measurement, never from core counts.
TEST(SpeechModelChoice, RecommendationAndSpeedWordsFollowTheStoredMeasurement) {
    ASSERT_EQ(std::getenv("BRISOLETTE_SPEECH_CATALOGUE"), nullptr);
    const auto tiny = catalogueBytes("tiny"), base = catalogueBytes("base"), medium = catalogueBytes("medium");
    struct Case {
        const char* name;
        std::vector<Models::Speed> speeds;
        unsigned cores;
        std::uint64_t memory;
        const char* recommended;
        const char* tinyNote;
        const char* baseNote;
    };
    const Case cases[] = {
        {"nothing measured: the first offer, no speed claimed", {}, 4, memory, "base", "", ""},
        {"Tiny at 0.05: Small at about 0.31 is fast enough", {{"ggml-tiny.bin", tiny, 4, 0.05}}, 4, memory,
         "small", "sehr schnell", "sehr schnell"},
        {"measured on eight cores, asked for four", {{"ggml-tiny.bin", tiny, 8, 0.05}}, 4, memory, "base", "", ""},
        {"Base at 1.40 (one thread): nothing fast, Tiny", {{"ggml-base.bin", base, 2, 1.40}}, 2, memory, "tiny",
         "langsam", "zu langsam"},
        {"Base at 0.20: Base", {{"ggml-base.bin", base, 4, 0.20}}, 4, memory, "base", "sehr schnell", "schnell"},
        {"fast, but 2 GB: Small's helper does not fit", {{"ggml-tiny.bin", tiny, 4, 0.05}}, 4, 2'000'000'000ULL,
         "base", "sehr schnell", "sehr schnell"},
        {"Medium itself at 0.30", {{"ggml-medium.bin", medium, 16, 0.30}}, 16, memory, "medium", "sehr schnell",
         "sehr schnell"},
        {"the nearest measurement counts: Tiny from Base's, Base its own",
         {{"ggml-medium.bin", medium, 4, 0.30}, {"ggml-base.bin", base, 4, 0.60}}, 4, memory, "medium", "schnell",
         "langsam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Models::recommended(c.speeds, c.cores, c.memory), c.recommended);
        EXPECT_EQ(Models::speedNote(Models::estimatedRealTime("ggml-tiny.bin", tiny, c.speeds, c.cores)), c.tinyNote);
        EXPECT_EQ(Models::speedNote(Models::estimatedRealTime("ggml-base.bin", base, c.speeds, c.cores)), c.baseNote);
    }

    // Kept across runs: the best seen per file and core count; a damaged file holds nothing.
    TestSupport::TempFolder folder("speech-speeds");
    const fs::path file = fs::path(folder.path) / "cache" / "speech-speeds.json";
    EXPECT_TRUE(Models::readSpeeds(file).empty());
    Models::recordSpeed(file, {"ggml-base.bin", base, 4, 0.5});
    Models::recordSpeed(file, {"ggml-base.bin", base, 4, 0.7});
    Models::recordSpeed(file, {"ggml-base.bin", base, 2, 0.9});
    Models::recordSpeed(file, {"ggml-base.bin", base, 4, 0.4});
    Models::recordSpeed(file, {"ggml-base.bin", base, 4, std::nan("")});
    const auto kept = Models::readSpeeds(file);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].realTime, 0.4);
    EXPECT_EQ(kept[1].cores, 2u);
    std::ofstream(file) << "[{\"name\": 3}";
    EXPECT_TRUE(Models::readSpeeds(file).empty());
}

// Tiny, Base and Small installed in every order and every combination, under three stored measurements:
// the recommended one when installed, else the largest fast enough, else the smallest; the order the files
// came in never decides.
TEST(SpeechModelChoice, AutomaticTakesTheRecommendedElseTheBestInstalledInEveryOrder) {
    const unsigned cores = 4;
    struct Scenario {
        const char* name;
        std::vector<Models::Speed> speeds;
        // The expected file for each installed set, by the set's letters (t, b, s).
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const Scenario scenarios[] = {
        {"nothing measured (Base recommended)",
         {},
         {{"t", "ggml-tiny.bin"}, {"b", "ggml-base.bin"}, {"s", "ggml-small.bin"}, {"tb", "ggml-base.bin"},
          {"ts", "ggml-tiny.bin"}, {"bs", "ggml-base.bin"}, {"tbs", "ggml-base.bin"}}},
        {"a fast computer (Small recommended)",
         {{"ggml-tiny.bin", catalogueBytes("tiny"), cores, 0.05}},
         {{"t", "ggml-tiny.bin"}, {"b", "ggml-base.bin"}, {"s", "ggml-small.bin"}, {"tb", "ggml-base.bin"},
          {"ts", "ggml-small.bin"}, {"bs", "ggml-small.bin"}, {"tbs", "ggml-small.bin"}}},
        {"a slow computer (Tiny recommended)",
         {{"ggml-base.bin", catalogueBytes("base"), cores, 1.40}},
         {{"t", "ggml-tiny.bin"}, {"b", "ggml-base.bin"}, {"s", "ggml-small.bin"}, {"tb", "ggml-tiny.bin"},
          {"ts", "ggml-tiny.bin"}, {"bs", "ggml-base.bin"}, {"tbs", "ggml-tiny.bin"}}},
    };
    const std::map<char, std::string> ids{{'t', "tiny"}, {'b', "base"}, {'s', "small"}};
    for (const auto& scenario : scenarios) {
        const auto* recommended = Models::catalogueEntry(Models::recommended(scenario.speeds, cores, memory));
        ASSERT_NE(recommended, nullptr);
        for (const auto& [set, file] : scenario.expected) {
            std::string order = set;
            std::sort(order.begin(), order.end());
            do {
                SCOPED_TRACE(std::string(scenario.name) + ", installed in the order " + order);
                std::vector<Models::Candidate> installed;
                for (const char c : order)
                    installed.push_back({fs::path("/m") / Models::catalogueEntry(ids.at(c))->file,
                                         catalogueBytes(ids.at(c))});
                EXPECT_EQ(Models::automaticChoice(installed, recommended->file, recommended->approximateBytes,
                                                  scenario.speeds, cores),
                          fs::path("/m") / file);
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}

// The engine reads the folder for that choice: small stand-ins (no model is loaded), a measurement of
// Small, a damaged file passed over, a file chosen elsewhere used wherever it lies. The folder's name order
// (Base before Small before Tiny) used to decide.
TEST(SpeechModelChoice, TheEngineChoosesFromTheFolderAndTheMeasurements) {
    TestSupport::TempFolder folder("speech-choice");
    const fs::path models = fs::path(folder.path) / "Models", speeds = fs::path(folder.path) / "speeds.json";
    fs::create_directories(models);
    // Growing as the real ones do: a text layer more each.
    for (const auto& [name, layers] : {std::pair{"ggml-tiny.bin", 1}, {"ggml-base.bin", 2}, {"ggml-small.bin", 3}}) {
        TestSupport::TinyWhisperModel model;
        model.textLayers = layers;
        model.write(models / name);
    }
    LocalSpeechEngine::Options options;
    options.modelFolder = models;
    options.speedFile = speeds;
    options.memoryBytes = memory;
    const LocalSpeechEngine engine(options);
    EXPECT_EQ(engine.whisperModel("de-DE"), models / "ggml-base.bin");
    // Small measured fast enough here: recommended, and used.
    Models::recordSpeed(speeds, {"ggml-small.bin", fs::file_size(models / "ggml-small.bin"),
                                 SpeechRecognizers::usableCores(), 0.30});
    EXPECT_EQ(engine.whisperModel("de-DE"), models / "ggml-small.bin");
    // Small damaged: the best of the rest by the same measurement.
    fs::resize_file(models / "ggml-small.bin", 3000);
    EXPECT_EQ(engine.whisperModel("de-DE"), models / "ggml-base.bin");

    const fs::path elsewhere = fs::path(folder.path) / "Downloads" / "mein-modell.bin";
    fs::create_directories(elsewhere.parent_path());
    TestSupport::TinyWhisperModel().write(elsewhere);
    options.whisperModel = elsewhere;
    EXPECT_EQ(LocalSpeechEngine(options).whisperModel("de-DE"), elsewhere);
}

// A run hands every helper the model the choice named (what the helper is given is what it answers), and
// keeps the speed it measured on the windows after each helper's first.
TEST(SpeechModelChoice, ARunGivesItsHelperTheChosenModelAndKeepsItsSpeed) {
    TestSupport::TempFolder folder("speech-run");
    const fs::path models = fs::path(folder.path) / "Models", speeds = fs::path(folder.path) / "speeds.json";
    fs::create_directories(models);
    fs::create_directories(fs::path(folder.path) / "tmp");
    for (const char* name : {"ggml-base.bin", "ggml-small.bin", "ggml-tiny.bin"})
        TestSupport::TinyWhisperModel().write(models / name);
    LocalSpeechEngine::Options options;
    options.modelFolder = models;
    options.speedFile = speeds;
    options.memoryBytes = memory;
    options.temporaryFolder = fs::path(folder.path) / "tmp";
    options.helper = {"python3", "-c",
                      "import json, os, sys, time\nfor line in sys.stdin:\n"
                      "    r = json.loads(line)\n"
                      "    time.sleep(0.2)\n"
                      "    print(json.dumps({'segments': [{'text': ' ' + os.path.basename(r['model']), "
                      "'start': 1.0, 'end': 1.5}]}), flush=True)"};
    // Six windows of a steady tone: more than the helpers heard side by side (at most four).
    const std::int64_t second = 48'000, frames = 150 * second;
    const fs::path audio = fs::path(folder.path) / "tone.f32";
    {
        std::vector<float> tone(static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<float>(0.2 * std::sin(double(i) * 0.05));
        std::ofstream(audio, std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 4));
    }
    AutopilotCore::PipelineCancellation cancel;
    const auto run = [&] {
        const auto result =
            LocalSpeechEngine(options).transcribeWithReport({{}, "A", audio, "de-DE", frames}, cancel, {});
        std::set<std::string> heard;
        for (const auto& w : result.words)
            heard.insert(w.text);
        return heard;
    };
    // Chosen: Small, whatever the folder holds.
    options.whisperModel = models / "ggml-small.bin";
    EXPECT_EQ(run(), (std::set<std::string>{"ggml-small.bin"}));
    const auto kept = Models::readSpeeds(speeds);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "ggml-small.bin");
    EXPECT_EQ(kept[0].size, fs::file_size(models / "ggml-small.bin"));
    EXPECT_EQ(kept[0].cores, SpeechRecognizers::usableCores());
    // 0.2 s a window of about 27 s, shared by the helpers side by side.
    EXPECT_GT(kept[0].realTime, 0.0);
    EXPECT_LT(kept[0].realTime, 0.1);

    // Automatic: that measurement makes Small the recommendation here, so its helpers get Small, not Base
    // (first by name).
    options.whisperModel.reset();
    EXPECT_EQ(run(), (std::set<std::string>{"ggml-small.bin"}));
    // A run beside another helper, or on the caller's share of the cores, measures nothing.
    fs::remove(speeds);
    const auto shared =
        LocalSpeechEngine(options).transcribeWithReport({{}, "A", audio, "de-DE", frames, 2}, cancel, {});
    EXPECT_FALSE(shared.words.empty());
    EXPECT_TRUE(Models::readSpeeds(speeds).empty());
    EXPECT_EQ(run(), (std::set<std::string>{"ggml-base.bin"}));
}
