// The assistant's free-form reading on a real language model: SmolLM2-135M-Instruct, which the hub serves only
// as its publisher's checkpoint, converted to GGUF by the studio's own model manager (scripts/fetch-test-models).
// numpy compares the converted file with the checkpoint, llama.cpp loads it and answers, and ten orders
// outside the fixed vocabulary go through the assistant's model road (the helper, the strict reply, the
// reading of its lines): each gives a plan of what was asked, a question or the parser's failure, never a plan
// of something else.

#include "Platform/Speech/LocalAssistantModel.hpp"
#include "Platform/Speech/SpeechModelStore.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantModelReading.hpp"
#include "Support/LanguageModelHelper.hpp"
#include "Support/Python.hpp"
#include "Support/RealModels.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <set>

using PodcastCore::AssistantCommandID;

namespace {

PodcastCore::AssistantContext studio() {
    PodcastCore::AssistantContext context;
    context.tracks.push_back({Base::UUID::random(), "Moderator", 1, true, false});
    context.tracks.push_back({Base::UUID::random(), "Gast", 1, true, false});
    context.canEdit = true;
    context.hasAudio = true;
    context.trackCount = 2;
    context.monoCount = 2;
    context.duration = 48'000 * 600;
    return context;
}

// Written before the model was first run on them. Each with the commands that would do what it asks. On their
// first run (SmolLM2-135M-Instruct, 128 tokens): 8 without a reading (the reply cut short), 2 plans of
// something else ("Greifer" for the fourth and the ninth), no plan of what was asked, no question. Since a step
// must read the words it quotes, those two replies give no reading either.
struct Order {
    const char* text;
    std::set<AssistantCommandID> asked;
};
const Order orders[] = {
    {"mach den Gast etwas leiser", {AssistantCommandID::trackVolume}},
    {"räum die Pausen auf", {AssistantCommandID::shortenPauses, AssistantCommandID::stripSilence}},
    {"hol die Ähms und Öhms raus", {AssistantCommandID::removeFillers}},
    {"dreh den Moderator ein bisschen auf", {AssistantCommandID::trackVolume}},
    {"sorg dafür, dass man den Gast nicht mehr hört", {AssistantCommandID::trackMute, AssistantCommandID::trackVolume}},
    {"schreib mir auf, was gesagt wurde", {AssistantCommandID::transcribe}},
    {"bring alle auf die gleiche Lautheit", {AssistantCommandID::normalize}},
    {"spring ganz nach vorne", {AssistantCommandID::returnToStart, AssistantCommandID::seek}},
    {"nimm die letzte Änderung zurück", {AssistantCommandID::undo}},
    {"pack das Ganze als MP3 raus", {AssistantCommandID::exportAudio}},
};

} // namespace

TEST(RealFreeFormReading, TheConvertedSmolLM2IsItsCheckpointAndLlamaCppAnswers) {
    const auto model = TestSupport::realLanguageModel(), checkpoint = TestSupport::realLanguageCheckpoint();
    REQUIRE_REAL_MODEL(model);
    REQUIRE_REAL_MODEL(checkpoint / "model.safetensors");
    EXPECT_EQ(Platform::SpeechModels::ggufModelProblem(model), std::nullopt);
    const auto compared = TestSupport::runPythonFile(TestSupport::sourceDir() + "/Tests/Support/gguf-compare.py",
                                                     {checkpoint.string(), model.string()},
                                                     TestSupport::PythonErrors::InOutput);
    EXPECT_EQ(compared.output, "ok 272\n") << compared.output;
    const std::string answers = TestSupport::llamaAnswers(model, "Wie heißt die Hauptstadt von Frankreich?", 24);
    ASSERT_EQ(answers.rfind("{\"loaded\":true}\n{\"text\":\"\\\"", 0), 0u) << answers;
    std::printf("llama.cpp on the converted SmolLM2: %s", answers.c_str());
}

// The two replies of the older binding that planned something else are held by
// AssistantModel.AStepReadsTheWordsItQuotes as well.
TEST(RealFreeFormReading, OrdersOutsideTheVocabularyGiveAPlanOfWhatWasAskedAQuestionOrNone) {
    const auto model = TestSupport::realLanguageModel();
    REQUIRE_REAL_MODEL(model);
    if (!std::filesystem::exists(TestSupport::languageModelBinding()))
        GTEST_FAIL() << "llama.cpp's binding " << TestSupport::languageModelBinding() << " is missing (scripts/setup)";
    const auto context = studio();
    Platform::LocalAssistantModel::Options options;
    options.helper = {"node", TestSupport::sourceDir() + "/Helpers/LanguageModel/language-model.mjs"};
    options.binding = TestSupport::languageModelBinding();
    options.folder = model.parent_path();
    auto assistant = Platform::LocalAssistantModel::make(options);
    ASSERT_EQ(Platform::LocalAssistantModel::firstModel(options.folder), model);
    const std::atomic<bool> never{false};
    int asked = 0, unasked = 0, questions = 0, none = 0;
    const auto started = std::chrono::steady_clock::now();
    for (const Order& order : orders) {
        SCOPED_TRACE(order.text);
        // Outside the vocabulary: the fixed reader alone makes no plan of it.
        const auto fixed = PodcastCore::AssistantInterpreter::interpret(order.text, context);
        ASSERT_FALSE(std::holds_alternative<PodcastCore::AssistantPlan>(fixed.value));
        std::string said;
        std::optional<PodcastCore::AssistantModelReading::Reading> reading;
        const auto begun = std::chrono::steady_clock::now();
        try {
            const auto reply = assistant->read(order.text, context,
                                               std::chrono::steady_clock::now() + std::chrono::minutes(6), never);
            for (const auto& step : reply.steps)
                said += "[" + step.quote + " → " + step.templateText + "] ";
            reading = PodcastCore::AssistantModelReading::read(reply, order.text, context);
        } catch (const std::exception& error) {
            said = std::string("no reply: ") + error.what();
            // llama.cpp refusing the file is a fault of the conversion, not a reply that is none.
            EXPECT_EQ(said.find("Modell nicht ladbar"), std::string::npos) << said;
        }
        std::string outcome = "parser's failure";
        if (reading) {
            if (const auto* plan = std::get_if<PodcastCore::AssistantPlan>(&reading->outcome.value)) {
                bool what = true;
                outcome = "plan:";
                for (std::size_t i = 0; i < plan->steps.size(); ++i) {
                    outcome += " " + plan->lines[i];
                    what = what && order.asked.contains(plan->steps[i].id());
                }
                ++(what ? asked : unasked);
                EXPECT_TRUE(what) << "a plan the order did not ask for:" << outcome.substr(5) << " from " << said;
            } else if (std::holds_alternative<PodcastCore::AssistantQuestion>(reading->outcome.value)) {
                ++questions;
                outcome = "question";
            } else {
                ++none;
                outcome = "failure";
            }
        } else {
            ++none;
        }
        std::printf("„%s“ (%.1f s): %s — %s\n", order.text,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), outcome.c_str(),
                    said.c_str());
        std::fflush(stdout);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("free-form reading with SmolLM2-135M-Instruct: of 10 orders %d plans of what was asked, %d plans of "
                "something else, %d questions, %d without a reading; %.0f s\n",
                asked, unasked, questions, none, seconds);
}
