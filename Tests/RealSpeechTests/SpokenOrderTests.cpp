// German orders spoken into the command microphone's road: espeak-ng speaks each order (two voices, a second
// of quiet around it), the live whisper.cpp recogniser hears it with the real whisper-tiny model as the
// listener feeds it, and the assistant's reader (assistant-probe, four tracks) must plan from what was heard
// exactly what it plans from the order as written. The orders are held out: none is an example of the
// assistant's commands, their numbers are spoken as words.

#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/StreamingRecognizer.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/RealModels.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TestSupport::shellWord;

// The plan the reader makes of TEXT in the four-track studio, or its outcome where it makes none.
std::string planOf(const std::string& text) {
    const std::string probe = TestSupport::buildDir() + "/bin/assistant-probe";
    const std::string context =
        TestSupport::sourceDir() + "/Tests/PodcastCoreTests/Assistant/Fixtures/four-tracks.json";
    const auto run = TestSupport::runCommand(shellWord(probe) + " interpret --context " + shellWord(context) +
                                             " " + shellWord(text));
    const auto answer = nlohmann::json::parse(run.output, nullptr, false);
    if (answer.is_discarded() || !answer.contains("turns") || answer["turns"].empty())
        return "no answer: " + run.output;
    const auto& turn = answer["turns"].back();
    return turn.value("outcome", "") == "plan" ? turn["steps"].dump() : turn.value("outcome", "?");
}

// The order as espeak-ng says it, at 16 kHz, as the listener hands it on.
std::vector<float> spoken(const std::string& order, const std::string& voice, const fs::path& folder) {
    const fs::path wav = folder / "order.wav", raw = folder / "order.f32";
    const auto made = TestSupport::runCommand("espeak-ng -v " + voice + " -s 140 -w " + shellWord(wav) + " " +
                                              shellWord(order) + " && sox -q " + shellWord(wav) +
                                              " -r 16000 -c 1 -e floating-point -b 32 -t raw " +
                                              shellWord(raw) + " pad 1 1");
    if (made.exitCode != 0)
        throw std::runtime_error("espeak-ng or sox failed for " + order);
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples;
    for (float x; in.read(reinterpret_cast<char*>(&x), sizeof x);)
        samples.push_back(x);
    return samples;
}

std::string heard(const std::vector<float>& samples, const fs::path& folder) {
    Platform::StreamingRecognizers::WhisperOptions options;
    options.helper = Platform::LocalSpeechEngine::defaultHelper();
    options.model = TestSupport::realWhisperModel("tiny");
    options.locale = "de-DE";
    options.temporaryFolder = folder;
    options.deadline = 300;
    options.prompt = PodcastCore::AssistantSpeechWording::orderHints(); // as the listener asks for German
    auto recognizer = Platform::StreamingRecognizers::whisper(
        options, std::make_shared<const AutopilotCore::PipelineCancellation>());
    // The turn at once: this binding's whisper.cpp takes some 20 s a reading on one core, and each tenth of
    // a second fed alone would be read again.
    recognizer->feed(samples.data(), samples.size());
    return recognizer->finish();
}

} // namespace

TEST(RealSpokenOrders, GermanOrdersHeardByWhisperTinyPlanWhatWasSaid) {
    REQUIRE_REAL_MODEL(TestSupport::realWhisperModel("tiny"));
    const std::vector<std::string> orders = {
        "Spur zwei stumm",
        "Stille entfernen auf Spur eins",
        "Spur drei solo",
        "Spur eins auf minus sechs Dezibel",
        "Füllwörter entfernen auf Spur zwei",
        "Projekt sichern",
        "Alles auswählen",
        "Transkribiere Spur zwei",
        "Spur vier aufnahmebereit",
        "Kürze Pausen über zwei Sekunden auf eine Sekunde",
    };
    TestSupport::TempFolder folder("spoken-orders");
    struct Said {
        std::string voice, order, expected, heard;
    };
    std::vector<Said> said;
    for (const char* voice : {"de", "de+m3"})
        for (const auto& order : orders) {
            const std::string expected = planOf(order);
            ASSERT_EQ(expected.front(), '[') << order << ": the written order plans nothing: " << expected;
            said.push_back({voice, order, expected, {}});
        }
    // Each order through a helper of its own, side by side.
    std::vector<std::future<std::string>> hearing;
    for (std::size_t k = 0; k < said.size(); ++k) {
        const fs::path own = fs::path(folder.path) / std::to_string(k);
        fs::create_directories(own);
        hearing.push_back(std::async(std::launch::async, [&said, k, own] {
            return heard(spoken(said[k].order, said[k].voice, own), own);
        }));
    }
    int right = 0;
    const int total = static_cast<int>(said.size());
    for (std::size_t k = 0; k < said.size(); ++k) {
        said[k].heard = hearing[k].get();
        const bool same = planOf(said[k].heard) == said[k].expected;
        right += same ? 1 : 0;
        std::cout << said[k].voice << ": \"" << said[k].order << "\" heard as \"" << said[k].heard << "\""
                  << (same ? "" : " (other plan)") << "\n";
    }
    std::cout << "hints: " << PodcastCore::AssistantSpeechWording::orderHints() << "\n";
    std::cout << right << " of " << total << " spoken orders planned as written\n";
    RecordProperty("planned as written", right);
    // 0 of 20 on the day this set was written, without the orders' words as a prompt (whisper-tiny heard
    // "Schuh bei morlo" for "Spur drei solo"); 6 with them. It may only rise.
    EXPECT_GE(right, 6);
}
