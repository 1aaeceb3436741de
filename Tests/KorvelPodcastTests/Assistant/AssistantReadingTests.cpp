// Free-form reading on the store: an order the fixed reader does not understand goes to the language model
// (scripted here, and the real helper on a tiny random GGUF model), its reply is shown as a plan to confirm,
// and everything that gives no usable reply (none, too late, read into nothing, cancelled) shows the
// parser's failure without leaving the assistant busy.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"

#include "Support/LanguageModelHelper.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/TinyLanguageModel.hpp"

#include <thread>

using namespace AppTest;
using namespace KorvelPodcast;
using Platform::AssistantModelAvailability;
using PodcastCore::AssistantModelReply;

namespace {

// SetUp() asserts that the fixed reader does not understand this order, so whatever else an
// outcome shows for it can come only from the model.
constexpr const char* gibberish = "Quaxel bumm fidibus";

// Answers with what the test put into reply, or throws if that is empty. A test sets state and
// reply before it gives the order; hold may change while read() waits on another thread, which is
// why it is atomic.
class ScriptedModel final : public Platform::AssistantLanguageModel {
  public:
    AssistantModelAvailability state = AssistantModelAvailability::available;
    std::optional<AssistantModelReply> reply;
    std::atomic<bool> hold{false};
    std::atomic<int> reads{0};

    AssistantModelAvailability availability() const override { return state; }
    // The path turns up word for word in the hint expected when no model is found.
    std::filesystem::path modelFolder() const override { return "/Modelle"; }
    void prepare() override {}
    AssistantModelReply read(const std::string&, const PodcastCore::AssistantContext&,
                             std::chrono::steady_clock::time_point deadline,
                             const std::atomic<bool>& cancelled) override {
        ++reads;
        // Waits in steps of one millisecond until the test clears hold or the deadline passes.
        // With a limit of 50 ms and hold left on, the loop ends by the deadline and the next check
        // throws; cleared in time, the reply is returned.
        while (hold && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!reply || (hold && std::chrono::steady_clock::now() >= deadline))
            throw std::runtime_error("keine Antwort");
        (void)cancelled; // a late answer after a cancel is what the store must drop
        return *reply;
    }
};

// The first text quotes words of the order, the second names the command to carry out, and the
// list holds the values for its placeholders, none here.
AssistantModelReply saving() {
    return {1, {{"speichern", "Projekt sichern", {}}}};
}

} // namespace

class AssistantReading : public AssistantTest {
  protected:
    std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
    // What the fixed reader shows for the gibberish order with the model switched off. Tests
    // compare with it by value, so it is copied before cancelAssistant() clears the outcome.
    PodcastCore::AssistantOutcome fallback;

    void SetUp() override {
        AssistantTest::SetUp();
        // What the fixed reader shows on its own.
        assistant(*s).voice.setModelEnabled(false);
        interpretAssistant(*s, gibberish);
        ASSERT_TRUE(assistant(*s).outcome());
        fallback = *assistant(*s).outcome();
        const auto* failure = std::get_if<PodcastCore::AssistantError>(&fallback.value);
        ASSERT_TRUE(failure && failure->kind == PodcastCore::AssistantError::Kind::notUnderstood);
        cancelAssistant(*s);
        assistant(*s).voice.setModelEnabled(true);
        assistant(*s).voice.model = model;
    }
    // The 90 seconds lie above the longest reading limit used here, 60 seconds, so a reading ends
    // by its own limit first. The queue is drained only once running() is empty.
    bool readingEnds() {
        return runUntil([&] { return !assistant(*s).running(); }, std::chrono::milliseconds(90'000)) &&
               drainMainQueue();
    }
};

TEST_F(AssistantReading, TheModelsReplyIsShownAsAPlanToConfirmAndNothingRuns) {
    model->reply = saving();
    // Keeps the model inside read(), so the busy state can be checked before an answer arrives.
    model->hold = true;
    // Outside the fixed vocabulary, but asking for what the reply does in the words it quotes.
    interpretAssistant(*s, "könntest du das eventuell speichern, wäre lieb");
    AssistantDisplay& display = assistant(*s);
    EXPECT_EQ(display.running(), "Freie Formulierung wird gelesen …");
    EXPECT_TRUE(display.voice.isReading());
    // Busy meanwhile.
    interpretAssistant(*s, "Titel Test setzen");
    ASSERT_TRUE(display.reply());
    EXPECT_EQ(display.reply()->text, "Ich lese noch den Auftrag. „Abbrechen“ verwirft ihn.");

    model->hold = false;
    ASSERT_TRUE(readingEnds());
    EXPECT_FALSE(display.voice.isReading());
    EXPECT_EQ(display.voice.reading(), "Projekt sichern");
    ASSERT_TRUE(display.outcome());
    const auto* plan = std::get_if<PodcastCore::AssistantPlan>(&display.outcome()->value);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->steps.size(), 1u);
    EXPECT_EQ(plan->steps[0].id(), PodcastCore::AssistantCommandID::saveProject);
    EXPECT_TRUE(display.history().empty()); // shown, not started
    EXPECT_EQ(model->reads, 1);
}

TEST_F(AssistantReading, NoUsableReplyShowsTheParsersFailure) {
    struct Row {
        const char* name;
        std::optional<AssistantModelReply> reply;
        bool late;
    };
    // The last row's reply would make a valid plan, but it quotes "speichern", which the gibberish
    // order does not contain, so it must be dropped like the others.
    const Row rows[] = {
        {"no reply", std::nullopt, false},
        {"reads into nothing", AssistantModelReply{1, {{"bumm", "Zaubern {Spur}", {"1"}}}}, false},
        {"too late", saving(), true},
        {"a plan of another order", saving(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model->reply = row.reply;
        model->hold = row.late;
        // The late row gets 50 ms, so that it runs into its deadline quickly. The others get 20
        // seconds, so that a slow machine does not turn them into late ones.
        assistant(*s).voice.readingLimit = std::chrono::milliseconds(row.late ? 50 : 20'000);
        interpretAssistant(*s, gibberish);
        ASSERT_TRUE(readingEnds());
        model->hold = false;
        EXPECT_FALSE(assistant(*s).voice.isReading());
        EXPECT_EQ(assistant(*s).outcome(), fallback);
        EXPECT_FALSE(assistant(*s).voice.reading());
        cancelAssistant(*s);
    }
}

TEST_F(AssistantReading, AbbrechenEndsTheReadingAtOnceAndItsLateAnswerChangesNothing) {
    model->reply = saving();
    model->hold = true;
    interpretAssistant(*s, gibberish);
    ASSERT_TRUE(assistant(*s).voice.isReading());
    cancelAssistant(*s);
    // Checked without draining the queue, while the model is still held inside read(): cancelling
    // must free the display itself and not wait for the worker.
    EXPECT_FALSE(assistant(*s).running());
    EXPECT_FALSE(assistant(*s).voice.isReading());
    model->hold = false;
    // The order matters: the worker has to finish first, then the drain delivers whatever it
    // posted. Only after both do the checks below show that the late answer was ignored.
    workers.pool.waitForDone();
    ASSERT_TRUE(drainMainQueue());
    EXPECT_FALSE(assistant(*s).outcome());
    EXPECT_FALSE(assistant(*s).voice.reading());
    EXPECT_EQ(model->reads, 1);
}

TEST_F(AssistantReading, AModelThatCannotReadLeavesItsHintAndTheParsersFailure) {
    struct Row {
        const char* name;
        bool enabled;
        AssistantModelAvailability state;
        std::optional<std::string> hint;
    };
    // Switched off gives no hint, even though the model would be available. The other rows are
    // switched on and differ only in the state, each with its own hint.
    const Row rows[] = {
        {"switched off", false, AssistantModelAvailability::available, std::nullopt},
        {"no helper", true, AssistantModelAvailability::needsSystem,
         "Freie Formulierung braucht llama.cpp: Node.js und den Sprachmodell-Helfer der App. Es gilt der "
         "feste "
         "Befehlsparser."},
        {"no model", true, AssistantModelAvailability::notEligible,
         "Kein Sprachmodell für llama.cpp gefunden: unter Einstellungen › System › Spracherkennung eines "
         "herunterladen oder eine GGUF-Datei nach „/Modelle“ legen. Es gilt der feste Befehlsparser."},
        {"loading", true, AssistantModelAvailability::loading,
         "Das llama.cpp-Sprachmodell wird noch geladen. Bitte etwas später erneut versuchen. Es gilt der "
         "feste "
         "Befehlsparser."},
        {"failed", true, AssistantModelAvailability::unavailable,
         "Das llama.cpp-Sprachmodell ist gerade nicht verfügbar. Es gilt der feste Befehlsparser."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        assistant(*s).voice.setModelEnabled(row.enabled);
        model->state = row.state;
        interpretAssistant(*s, gibberish);
        // No waiting here: a model that cannot read must not start a reading, so the failure is
        // there as soon as the call returns.
        EXPECT_FALSE(assistant(*s).running());
        EXPECT_EQ(assistant(*s).voice.modelHint(), row.hint);
        EXPECT_EQ(assistant(*s).outcome(), fallback);
        cancelAssistant(*s);
        EXPECT_FALSE(assistant(*s).voice.modelHint());
    }
    EXPECT_EQ(model->reads, 0);
}

TEST_F(AssistantReading, TheRealHelperOnATinyModelEndsInAReadingOrTheFailure) {
    const std::filesystem::path helper =
        std::filesystem::path(TestSupport::sourceDir()) / "Helpers/LanguageModel";
    Platform::LocalAssistantModel::Options options;
    options.helper = {"node", (helper / "language-model.mjs").string()};
    options.binding = TestSupport::languageModelBinding();
    // The real helper needs this binding on the disk; without it the test is skipped rather than
    // failed.
    if (!std::filesystem::exists(options.binding))
        GTEST_SKIP() << "llama.cpp-Anbindung fehlt (scripts/setup)";
    TestSupport::TempFolder folder("assistant-reading");
    TestSupport::TinyLanguageModel{}.write(folder.path + "/tiny.gguf");
    options.folder = folder.path;
    options.tokens = 256;
    assistant(*s).voice.model = Platform::LocalAssistantModel::make(options);
    // A model with random weights gives no predictable answer, so with 60 seconds only some
    // outcome is asked for. One millisecond is too short for any answer, so there it must be the
    // parser's failure.
    for (const int limit : {60'000, 1}) {
        SCOPED_TRACE(limit);
        assistant(*s).voice.readingLimit = std::chrono::milliseconds(limit);
        interpretAssistant(*s, gibberish);
        ASSERT_TRUE(assistant(*s).voice.isReading());
        ASSERT_TRUE(readingEnds());
        EXPECT_FALSE(assistant(*s).voice.isReading());
        ASSERT_TRUE(assistant(*s).outcome());
        if (limit == 1) {
            EXPECT_EQ(assistant(*s).outcome(), fallback);
        }
        cancelAssistant(*s);
    }
}
