#pragma once

// A real store with the assistant on top: the standard podcast session with three clips, plans made by
// the interpreter from steps, runs started as the panel starts them, and scripted step actions that edit
// the store for real, throw, find nothing, leave Audio Sync check points or run a long job on a worker
// with the run's token and progress.

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Assistant/AssistantRun.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace AppTest {

// What a scripted step does.
enum class Scripted {
    plain,         // nothing, a plain result
    edit,          // sets the title to the step's text, plain result
    editThenThrow, // sets the title, then fails
    editNothing,   // sets the title, then finds nothing to do
    nothing,       // finds nothing to do
    line,          // sets the title, result line "Titel gesetzt."
    lineWithUndo,  // sets the title, result line "Titel gesetzt · ein Rückgängig-Schritt."
    selection,     // moves the selection and the cursor, plain result
    checkpoints,   // two Audio Sync check points
    long_,         // a long job on a worker with the run's token, until released or cancelled
};

struct LongJob {
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    std::shared_ptr<AutopilotCore::PipelineCancellation> token;
    std::function<void(double)> report;
};

// A step's outcome made at once (no coroutine holds the switch: GCC 12 mishandles locals of a switch
// inside a coroutine).
inline KorvelPodcast::AssistantJob<KorvelPodcast::AssistantStepResult>
settledStep(std::optional<KorvelPodcast::AssistantStepResult> result, std::exception_ptr error) {
    if (error)
        co_return KorvelPodcast::AssistantThrow{error};
    co_return *result;
}

inline KorvelPodcast::AssistantJob<KorvelPodcast::AssistantStepResult>
longStep(KorvelPodcast::StudioStore& store, std::shared_ptr<LongJob> job, QThreadPool* pool) {
    job->token = KorvelPodcast::nextAssistantCancellation(store);
    job->report = assistant(store).progress.reporter(job->token);
    // Named, not a temporary of the await: GCC 12 destroys a lambda temporary inside co_await twice.
    auto token = job->token;
    auto work = [job, token] {
        job->running = true;
        while (!job->release && !token->isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        token->check();
    };
    auto waiting = KorvelPodcast::onAssistantWorker(*pool, std::move(work));
    auto settled = co_await std::move(waiting);
    if (settled.error)
        co_return KorvelPodcast::AssistantThrow{settled.error};
    co_return KorvelPodcast::AssistantStepResult{"Lange Arbeit fertig.", 0, {}};
}

inline KorvelPodcast::AssistantJob<KorvelPodcast::AssistantStepResult>
scriptedStep(KorvelPodcast::StudioStore& store, Scripted what, std::shared_ptr<LongJob> job,
             QThreadPool* pool) {
    using KorvelPodcast::AssistantStepResult;
    auto fails = [](auto error) { return settledStep(std::nullopt, std::make_exception_ptr(error)); };
    switch (what) {
    case Scripted::plain:
        break;
    case Scripted::edit:
        KorvelPodcast::Editing::setTitle(store, store.session().title + " +");
        break;
    case Scripted::editThenThrow:
        KorvelPodcast::Editing::setTitle(store, "Halb fertig");
        return fails(PodcastCore::AssistantError(PodcastCore::AssistantError::Kind::failed, "Titel kaputt."));
    case Scripted::editNothing:
        KorvelPodcast::Editing::setTitle(store, "Nicht behalten");
        return fails(KorvelPodcast::AssistantNothingToDo("Nichts zu ändern."));
    case Scripted::nothing:
        return fails(KorvelPodcast::AssistantNothingToDo("Nichts zu ändern."));
    case Scripted::line:
        KorvelPodcast::Editing::setTitle(store, "Mit Zeile");
        return settledStep(AssistantStepResult{"Titel gesetzt.", 0, {}}, nullptr);
    case Scripted::lineWithUndo:
        KorvelPodcast::Editing::setTitle(store, "Mit Zeile");
        return settledStep(AssistantStepResult{"Titel gesetzt · ein Rückgängig-Schritt.", 0, {}}, nullptr);
    case Scripted::selection:
        store.selection().setSelectedTracks({});
        store.setEditRange(std::nullopt);
        store.setCursor(4800);
        break;
    case Scripted::checkpoints:
        KorvelPodcast::Editing::setTitle(store, "Synchron");
        return settledStep(AssistantStepResult{"2 Clips ausgerichtet", 2, {"Kamera A", "Kamera B"}}, nullptr);
    case Scripted::long_:
        return longStep(store, std::move(job), pool);
    }
    return settledStep(AssistantStepResult{}, nullptr);
}

class AssistantTest : public SessionTest {
  protected:
    KorvelPodcast::StudioStore* s = nullptr;
    std::shared_ptr<LongJob> longJob = std::make_shared<LongJob>();
    // The scripted behaviour of each command without an action of its own yet.
    std::map<PodcastCore::AssistantCommandID, Scripted> script;
    std::vector<PodcastCore::AssistantCommandID> ran;

    void SetUp() override {
        s = &makeSessionStore();
        s->setSession(sessionWithClips());
        startup(*s).setSessionReady(true);
        scriptActions();
    }
    void TearDown() override {
        longJob->release = true;
        SessionTest::TearDown();
    }

    void scriptActions() {
        KorvelPodcast::assistantSteps(*s).actions = [this](KorvelPodcast::StudioStore& store,
                                                           const PodcastCore::AssistantStep& step) {
            ran.push_back(step.id());
            auto it = script.find(step.id());
            return scriptedStep(store, it == script.end() ? Scripted::plain : it->second, longJob,
                                &workers.pool);
        };
    }

    // The interpreter's plan of these steps against the store as it is.
    PodcastCore::AssistantPlan plan(const std::vector<PodcastCore::AssistantStep>& steps,
                                    const std::string& text = "Auftrag") {
        auto outcome = PodcastCore::AssistantInterpreter::plan(steps, text, assistantContext(*s),
                                                               KorvelPodcast::assistantCheck(*s));
        if (const auto* error = std::get_if<PodcastCore::AssistantError>(&outcome.value))
            ADD_FAILURE() << "no plan: " << error->message();
        if (auto* p = std::get_if<PodcastCore::AssistantPlan>(&outcome.value))
            return *p;
        ADD_FAILURE() << "no plan";
        return {};
    }

    // Runs the plan as the panel starts it and waits for its end (a step may transcribe with a real model,
    // which takes seconds on a loaded machine: the deadline only catches a run that never ends).
    KorvelPodcast::AssistantResult run(const PodcastCore::AssistantPlan& p) {
        auto result = std::make_shared<std::optional<KorvelPodcast::AssistantResult>>();
        KorvelPodcast::startAssistantRun(*s, p, [result](KorvelPodcast::AssistantResult r) { *result = r; });
        EXPECT_TRUE(runUntil([&] { return result->has_value(); }, std::chrono::seconds(120)));
        drainMainQueue();
        return result->value_or(KorvelPodcast::AssistantResult{});
    }

    static PodcastCore::AssistantStep rename(std::int64_t track, std::string name) {
        return PodcastCore::AssistantStep::renameTrack(PodcastCore::AssistantTrackRef::number(track),
                                                       std::move(name));
    }
    std::string trackName(std::size_t index) const { return s->session().tracks.at(index).name; }
};

} // namespace AppTest
