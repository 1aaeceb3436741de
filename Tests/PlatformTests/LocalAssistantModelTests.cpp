// The llama.cpp helper's client: its availability from what is installed, the strict reading of a reply,
// the real helper on a tiny random GGUF model (a reply or none within the limit, the second reading on the
// evaluated instructions), and a helper that answers too much or dies in the middle of a reading.

#include "Platform/Speech/LocalAssistantModel.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "Support/LanguageModelHelper.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/TinyLanguageModel.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

using Platform::AssistantModelAvailability;
using Platform::LocalAssistantModel;
namespace Output = Platform::AssistantModelOutput;

namespace {

std::filesystem::path helperFolder() {
    return std::filesystem::path(TestSupport::sourceDir()) / "Helpers" / "LanguageModel";
}

LocalAssistantModel::Options helperOptions(const std::filesystem::path& folder) {
    LocalAssistantModel::Options options;
    options.helper = {"node", (helperFolder() / "language-model.mjs").string()};
    options.binding = TestSupport::languageModelBinding();
    options.folder = folder;
    options.tokens = 256;
    // The helper's own road: every order goes to it, whatever its words.
    options.candidates = 0;
    return options;
}

PodcastCore::AssistantContext studio() {
    PodcastCore::AssistantContext context;
    context.tracks.push_back({Base::UUID::random(), "Moderator", 1, true, false});
    context.canEdit = true;
    context.hasAudio = true;
    return context;
}

// A helper in python3 that loads, then answers a reading with `reading` (a JSON line) or, when empty, dies.
std::vector<std::string> fakeHelper(const std::filesystem::path& folder, const std::string& reading) {
    const auto script = folder / "fake-helper.py";
    std::ofstream(script) << "import os, sys\n"
                             "out = os.fdopen(3, 'w')\n"
                             "for line in sys.stdin:\n"
                             "    if '\"load\"' in line or '\"prepare\"' in line:\n"
                             "        out.write('{\"loaded\": true}\\n'); out.flush(); continue\n"
                             "    reading = open(sys.argv[1]).read()\n"
                             "    if not reading: os._exit(9)\n"
                             "    out.write(reading); out.flush()\n";
    std::ofstream(folder / "reading.txt") << reading;
    return {"python3", script.string(), (folder / "reading.txt").string()};
}

} // namespace

TEST(LocalAssistantModel, AvailabilityFollowsWhatIsInstalledWithItsHint) {
    TestSupport::TempFolder folder("assistant-model");
    const std::filesystem::path models = folder.path + "/Models";
    std::filesystem::create_directories(models);
    auto options = helperOptions(models);
    options.binding = folder.path + "/binding.node";
    std::ofstream(options.binding) << "stand-in";
    struct Row {
        const char* name;
        std::function<void(LocalAssistantModel::Options&)> setup;
        AssistantModelAvailability availability;
    };
    const Row rows[] = {
        {"no node", [](auto& o) { o.helper[0] = "/nonexistent/node"; },
         AssistantModelAvailability::needsSystem},
        {"no binding", [](auto& o) { o.binding = "/nonexistent/index.node"; },
         AssistantModelAvailability::needsSystem},
        {"no folder", [](auto& o) { o.folder = "/nonexistent/Models"; },
         AssistantModelAvailability::notEligible},
        {"no GGUF", [&](auto&) { std::ofstream(models / "a.gguf") << "GGML not a gguf"; },
         AssistantModelAvailability::notEligible},
        {"a cut GGUF",
         [&](auto&) {
             TestSupport::TinyLanguageModel{}.write(models / "a0.gguf");
             std::filesystem::resize_file(models / "a0.gguf", 6000);
         },
         AssistantModelAvailability::notEligible},
        {"a GGUF", [&](auto&) { TestSupport::TinyLanguageModel{}.write(models / "b.gguf"); },
         AssistantModelAvailability::available},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto changed = options;
        row.setup(changed);
        auto model = LocalAssistantModel::make(changed);
        EXPECT_EQ(model->availability(), row.availability);
    }
    EXPECT_EQ(LocalAssistantModel::firstModel(models), models / "b.gguf");
    EXPECT_EQ(Platform::availabilityMessage(AssistantModelAvailability::needsSystem, models),
              "Freie Formulierung braucht llama.cpp: Node.js und den Sprachmodell-Helfer der App. Es gilt "
              "der feste "
              "Befehlsparser.");
    EXPECT_EQ(
        Platform::availabilityMessage(AssistantModelAvailability::notEligible, models),
        "Kein Sprachmodell für llama.cpp gefunden: unter Einstellungen › System › Spracherkennung eines "
        "herunterladen oder eine GGUF-Datei nach „" +
            models.string() + "“ legen. Es gilt der feste Befehlsparser.");
    EXPECT_FALSE(Platform::availabilityMessage(AssistantModelAvailability::available, models));
    EXPECT_FALSE(Platform::availabilityMessage(AssistantModelAvailability::switchedOff, models));
}

TEST(LocalAssistantModel, OnlyAWellFormedReplyIsOne) {
    ASSERT_TRUE(PodcastCore::AssistantModelTemplates::find("Projekt sichern"));
    const std::string step = R"({"quote":"speichern","template":"Projekt sichern","values":[]})";
    const auto reply = Output::parse(R"({"count":1,"steps":[)" + step + "]}");
    ASSERT_EQ(reply.steps.size(), 1u);
    EXPECT_EQ(reply.steps[0].templateText, "Projekt sichern");
    EXPECT_EQ(Output::parse(R"({"count":1,"steps":[{"quote":"","template":"Projekt sichern","values":[]}]})")
                  .steps[0]
                  .quote,
              ""); // an empty quote is the reading's to judge

    std::string thirteen = R"({"count":13,"steps":[)";
    for (int i = 0; i < 13; ++i)
        thirteen += (i ? "," : "") + step;
    thirteen += "]}";
    const std::string rows[] = {
        thirteen,
        R"({"count":2,"steps":[)" + step + "]}",
        R"({"count":1,"steps":[{"quote":"x","template":"Zaubern","values":[]}]})",
        R"({"count":1,"steps":[{"quote":"x","template":"Projekt sichern","values":[3]}]})",
        "{\"count\":1,\"steps\":[{\"quote\":\"\xff\xfe\",\"template\":\"Projekt sichern\",\"values\":[]}]}",
        R"({"count":0,"steps":[],"x":")" + std::string(2u << 20, 'a') + "\"}",
        "{\"count\":1,\"steps\":[",
        "Gern! Ich speichere.",
    };
    for (const auto& text : rows) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_THROW(Output::parse(text), std::runtime_error);
    }
    // The schema the model is held to names every template.
    const std::string schema = Output::schema();
    EXPECT_NE(schema.find("\"Projekt sichern\""), std::string::npos);
    EXPECT_NE(schema.find("Genau so viele Schritte wie count, in der Reihenfolge des Auftrags"),
              std::string::npos);
    EXPECT_LT(schema.find("\"count\""), schema.find("\"steps\""));
}

TEST(LocalAssistantModel, TheRealHelperAnswersOnATinyModelAndTheSecondReadingFindsItPrepared) {
    auto options = helperOptions({});
    if (!std::filesystem::exists(options.binding))
        GTEST_SKIP() << "llama.cpp-Anbindung fehlt (scripts/setup)";
    TestSupport::TempFolder folder("assistant-model");
    TestSupport::TinyLanguageModel{}.write(folder.path + "/tiny.gguf");
    options.folder = folder.path;
    auto model = LocalAssistantModel::make(options);
    ASSERT_EQ(model->availability(), AssistantModelAvailability::available);
    const std::atomic<bool> never{false};
    for (int reading = 0; reading < 2; ++reading) {
        SCOPED_TRACE(reading);
        try {
            const auto reply =
                model->read("Bitte mach alles schöner", studio(),
                            std::chrono::steady_clock::now() + std::chrono::seconds(60), never);
            // Random weights under the grammar: whatever came is a reply of the catalogue.
            EXPECT_LE(reply.count, 12);
            EXPECT_EQ(static_cast<std::int64_t>(reply.steps.size()), reply.count);
            for (const auto& step : reply.steps)
                EXPECT_TRUE(PodcastCore::AssistantModelTemplates::find(step.templateText));
        } catch (const std::runtime_error& error) {
            // No reply of the schema within the token limit: none, as for a late one. A grammar llama.cpp
            // refuses fails the generation itself.
            EXPECT_EQ(std::string(error.what()).find("Generierung fehlgeschlagen"), std::string::npos)
                << error.what();
        }
        EXPECT_GT(model->lastFirstTokenMilliseconds(), 0);
        // The first reading is cold; the preparation it leaves behind serves the second.
        EXPECT_EQ(model->lastReadingWasPrepared(), reading == 1);
    }
    // A limit that has passed: no reply, at once.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(model->read("Bitte mach alles schöner", studio(), started, never), std::runtime_error);
}

// With candidates the reply holds the templates near the order and its own words only: random weights cannot
// quote the instructions, invent a value or a track, or pick a template the order does not come near; an order
// near none is answered at once, without the helper.
TEST(LocalAssistantModel, AReadingChoosesAmongTheCandidatesInTheOrdersOwnWords) {
    auto options = helperOptions({});
    if (!std::filesystem::exists(options.binding))
        GTEST_SKIP() << "llama.cpp-Anbindung fehlt (scripts/setup)";
    TestSupport::TempFolder folder("assistant-model");
    TestSupport::TinyLanguageModel{}.write(folder.path + "/tiny.gguf");
    options.folder = folder.path;
    options.candidates = 6;
    auto model = LocalAssistantModel::make(options);
    const std::atomic<bool> never{false};
    const std::string order = "schalt den Moderator stumm und exportiere als MP3";
    const auto near = PodcastCore::AssistantModelReading::candidates(order, 6);
    ASSERT_FALSE(near.empty());
    std::set<std::string> words;
    for (const auto& token : PodcastCore::AssistantInterpreter::tokens(order))
        words.insert(token.text);
    const std::set<std::string> tracks = {"alle", "1", "Moderator"};
    for (int reading = 0; reading < 3; ++reading) {
        try {
            const auto reply =
                model->read(order, studio(), std::chrono::steady_clock::now() + std::chrono::seconds(60), never);
            for (const auto& step : reply.steps) {
                const auto* t = PodcastCore::AssistantModelTemplates::find(step.templateText);
                ASSERT_TRUE(t);
                EXPECT_NE(std::find(near.begin(), near.end(), t), near.end()) << t->text;
                std::istringstream quote(step.quote);
                for (std::string word; quote >> word;)
                    EXPECT_TRUE(words.contains(word)) << word;
                const auto names = t->placeholders();
                for (std::size_t i = 0; i < step.values.size() && i < names.size(); ++i) {
                    if (names[i] == "Spur") {
                        EXPECT_TRUE(tracks.contains(step.values[i])) << step.values[i];
                    }
                    if (names[i] == "Format") {
                        EXPECT_EQ(step.values[i], "MP3");
                    }
                }
            }
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).find("Generierung fehlgeschlagen"), std::string::npos)
                << error.what();
        }
    }
    // Near no template: no reading, and no helper is asked (this one could not even start).
    options.helper = {"/nonexistent/node"};
    auto none = LocalAssistantModel::make(options);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(none->read("Zaubere", studio(), started + std::chrono::seconds(20), never).count, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// The grammar of one reading offers what the order says and nothing else: no number rule without a number, the
// session's tracks, the order's formats.
TEST(LocalAssistantModel, TheReadingsGrammarOffersOnlyWhatTheOrderSays) {
    namespace Output = Platform::AssistantModelOutput;
    const auto* fade = PodcastCore::AssistantModelTemplates::find("Fade {Millisekunden} ms");
    const auto* mute = PodcastCore::AssistantModelTemplates::find("Spur {Spur} stumm");
    ASSERT_TRUE(fade && mute);
    const std::string without = Output::grammar({fade, mute}, "weich einblenden", studio());
    EXPECT_EQ(without.find("number ::="), std::string::npos) << without;
    EXPECT_NE(without.find(R"(track ::= "\"alle\"" | "\"1\"" | "\"Moderator\"")"), std::string::npos) << without;
    EXPECT_EQ(without.find("char{1,120}"), std::string::npos) << "the quote is the order's words";
    const std::string with = Output::grammar({fade}, "Fade 250 ms bitte", studio());
    EXPECT_NE(with.find("number ::= "), std::string::npos);
    EXPECT_NE(with.find("\"250\""), std::string::npos) << with;
    // Nothing to offer: the reply can only be count 0.
    EXPECT_EQ(Output::grammar({}, "", studio()).find("step ::="), std::string::npos);
}

TEST(LocalAssistantModel, AHelperThatSaysTooMuchOrDiesGivesNoReply) {
    TestSupport::TempFolder folder("assistant-model");
    TestSupport::TinyLanguageModel{}.write(folder.path + "/tiny.gguf");
    const std::atomic<bool> never{false};
    const std::string rows[] = {
        "{\"text\": \"" + std::string(3u << 20, 'x') + "\"}\n", // a reply of megabytes
        std::string(5u << 20, 'y'),                             // a line without end
        "",                                                     // killed in the middle of the reading
        "{\"text\": \"{\\\"count\\\": 13, \\\"steps\\\": []}\"}\n",
    };
    for (const auto& reading : rows) {
        SCOPED_TRACE(reading.substr(0, 30));
        auto options = helperOptions(folder.path);
        options.helper = fakeHelper(folder.path, reading);
        auto model = LocalAssistantModel::make(options);
        EXPECT_THROW(model->read("Zaubere", studio(),
                                 std::chrono::steady_clock::now() + std::chrono::seconds(20), never),
                     std::runtime_error);
    }
}

// The first preparation evaluates the instructions (a minute for a real model on four cores): meanwhile the
// model says it is loading, so an order is told at once instead of waiting for the reading's limit; the
// preparations after a reading, on the evaluated instructions, leave it available.
TEST(LocalAssistantModel, TheFirstPreparationIsLoadingAndLaterOnesAreNot) {
    TestSupport::TempFolder folder("assistant-model");
    TestSupport::TinyLanguageModel{}.write(folder.path + "/tiny.gguf");
    const auto script = std::filesystem::path(folder.path) / "slow-helper.py";
    std::ofstream(script) << "import os, sys, time\n"
                             "out = os.fdopen(3, 'w')\n"
                             "for line in sys.stdin:\n"
                             "    if '\"prepare\"' in line: time.sleep(float(open(sys.argv[1]).read()))\n"
                             "    if '\"read\"' in line:\n"
                             "        out.write('{\"text\": \"{\\\\\"count\\\\\": 0, \\\\\"steps\\\\\": []}\"}\\n')\n"
                             "    else: out.write('{\"loaded\": true}\\n')\n"
                             "    out.flush()\n";
    const auto pause = std::filesystem::path(folder.path) / "pause.txt";
    std::ofstream(pause) << "1.5";
    auto options = helperOptions(folder.path);
    options.helper = {"python3", script.string(), pause.string()};
    options.binding = folder.path + "/tiny.gguf"; // any file: the stand-in needs no binding
    auto model = LocalAssistantModel::make(options);
    ASSERT_EQ(model->availability(), AssistantModelAvailability::available);
    model->prepare();
    EXPECT_EQ(model->availability(), AssistantModelAvailability::loading);
    while (model->preparing())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(model->availability(), AssistantModelAvailability::available);
    const std::atomic<bool> never{false};
    std::ofstream(pause) << "0.5";
    const auto reply =
        model->read("Zaubere", studio(), std::chrono::steady_clock::now() + std::chrono::seconds(20), never);
    EXPECT_EQ(reply.count, 0);
    // The preparation the reading leaves behind is under way and the model still answers.
    EXPECT_TRUE(model->preparing());
    EXPECT_EQ(model->availability(), AssistantModelAvailability::available);
}

// Standard input closing right after the last request (a pipe, a caller that is done) still gets every answer.
TEST(LocalAssistantModel, TheHelperAnswersEveryRequestBeforeItEnds) {
    if (!std::filesystem::exists(TestSupport::languageModelBinding()))
        GTEST_SKIP() << "llama.cpp-Anbindung fehlt (scripts/setup)";
    const std::string requests =
        R"({"op":"load","model":"/nonexistent/x.gguf","instructions":"a","schema":"{}"})" "\n"
        R"({"op":"read","prompt":"Hallo","tokens":8})" "\n"
        "kein JSON\n";
    const auto answers = TestSupport::runCommand(
        "printf '%s' " + TestSupport::shellWord(requests) + " | node " +
        TestSupport::shellWord(TestSupport::sourceDir() + "/Helpers/LanguageModel/language-model.mjs") +
        " 3>&1 1>/dev/null 2>/dev/null");
    for (const char* code : {"{\"error\":{\"code\":3,", "\n{\"error\":{\"code\":5,", "\n{\"error\":{\"code\":1,"})
        EXPECT_NE(answers.output.find(code), std::string::npos) << code << " in " << answers.output;
}
