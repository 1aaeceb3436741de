#pragma once

// One run of a confirmed assistant plan: the step loop inside one undo group with its rollback, halts,
// stops and report, the progress and stop of long steps, continuing or closing a halted run, and the
// dispatch of one step. Free functions on the store, GUI thread only (but for the progress reporter).
//
// Undo and redo are the loop's own rule. The lone undo/redo (undoOrRedoAlone), the filler-review halt
// (haltsForReview), the milestone (announceMilestone) and the failed step's ending (failedRun) are named functions
// beside the loop, so the loop reads as the run's order. The loop's undo group is a guard (RunGroup) closed on every
// way out; while it is open canEdit() is false outside the grant even when the store is not held, and opening,
// creating or closing a session is refused with a status line. The store's destructor destroys a suspended run
// (abandonRun), which runs those guards.
//
// runAssistantStep (AssistantSteps.cpp) calls each step through the store operation its menu or sheet calls, checked
// by expectChange where it edits; long operations are awaited through their job handles or callbacks (a Called
// awaiter), the import through isBusyChanged after the modal panel, its token kept in runImport so that a stop
// cancels only that import. The previews' applies come in as AssistantSteps::previews; AssistantSteps::actions, when
// a test sets it, stands in for every step but renaming.

#ifndef Q_MOC_RUN
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Assistant/AssistantJob.hpp"
#include "PodcastCore/Assistant/AssistantCommands.hpp"
#endif

#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QObject>
#include <QWidget>

class QLabel;
class QPushButton;

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

// What a run or a step loop ends with: the closing line, or the error.
struct AssistantResult {
    std::optional<std::string> text;
    std::optional<PodcastCore::AssistantError> error;

    static AssistantResult success(std::string line) { return {std::move(line), std::nullopt}; }
    static AssistantResult failure(PodcastCore::AssistantError e) { return {std::nullopt, std::move(e)}; }
    bool succeeded() const { return text.has_value(); }
    bool operator==(const AssistantResult&) const = default;
};

// What one step action gives back: its result line, and what Audio Sync left to review.
struct AssistantStepResult {
    std::optional<std::string> text;
    std::int64_t checkpoints = 0;
    std::vector<std::string> review;
};

// The store's assistant companions that are not state, found as a child object of the store: the edit
// previews' applies (pauses, silence, fillers, speaker follow), which their folder above this one fills
// (empty: such a step is not available), and the tests' scripted actions, which stand in for every step
// but renaming when set.
class AssistantSteps final : public QObject {
    Q_OBJECT

  public:
    using Action =
        std::function<AssistantJob<AssistantStepResult>(StudioStore&, const PodcastCore::AssistantStep&)>;
    using PreviewApply = std::function<AssistantJob<std::string>(
        StudioStore&, const PodcastCore::AssistantStep&, std::shared_ptr<AutopilotCore::PipelineCancellation>,
        std::function<void(double)>)>;
    explicit AssistantSteps(QObject* parent) : QObject(parent) {}
    Action actions;
    PreviewApply previews;
    // How long a requested recording may take to start, on this clock of seconds (the steady clock
    // unless a test injects its own).
    double recordingStartSeconds = 30;
    std::function<double()> uptime = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
};
AssistantSteps& assistantSteps(StudioStore& store);

// ---- progress, stop and continuation ----
void beginAssistantProgress(StudioStore& store, const PodcastCore::AssistantPlan& plan);
void endAssistantProgress(StudioStore& store);
// A new token for the next long step; already cancelled when a stop was asked for.
std::shared_ptr<AutopilotCore::PipelineCancellation> nextAssistantCancellation(StudioStore& store);
// Only while a run with progress goes and no stop was asked yet.
void stopAssistantRun(StudioStore& store);
// Whether a run of the plan holds the store: a plan that takes time, of several steps or one Audio Sync.
bool assistantHolds(const PodcastCore::AssistantPlan& plan);
// Plans the rest of a halted or stopped run again and shows it; nothing while a run goes.
void resumeAssistant(StudioStore& store, bool announce);
void closeAssistantReport(StudioStore& store);

// ---- the step loop ----
// Runs the plan's steps as one undo group; the driver awaits it under the run's grant.
AssistantJob<AssistantResult> performAssistant(StudioStore& store, PodcastCore::AssistantPlan plan);
// Waits until a requested recording has started (at most recordingStartSeconds); whether it runs.
AssistantJob<bool> assistantRecordingStarted(StudioStore& store);
// One resolved step through its store operation (Assistant/AssistantSteps.cpp).
AssistantJob<AssistantStepResult> runAssistantStep(StudioStore& store, PodcastCore::AssistantStep step);
// The steps that only open a window or trigger an editor command, after the undo group closed.
void runAssistantHandoff(StudioStore& store, const PodcastCore::AssistantStep& step);

// ---- the run list ----
// A run report as the assistant panel draws it: the phase's title, one row per plan line with its state,
// result and, for the running step, the export's, the transcription's or the run's own fraction; the closing
// message, a sync halt's question, the footer and the phase's buttons. Built afresh from a copy of the report
// and the store's displays whenever one of them changes; it keeps nothing.
class AssistantRunList final : public QWidget {
    Q_OBJECT

  public:
    AssistantRunList(StudioStore& store, AssistantRunReport report, QWidget* parent = nullptr);
    // Draws a changed report and the displays' state into the widgets it has; false when the report's phase,
    // entries or buttons differ, so that the list must be built anew.
    bool refill(const AssistantRunReport& report);

    static QString title(AssistantRunReport::Phase phase);
    // The export's fraction while it runs, else the transcription's, else the run's own.
    static std::optional<double> runningFraction(StudioStore& store);
    static std::optional<std::string> footer(const AssistantRunReport& report);

  private:
    struct Row {
        QLabel* symbol = nullptr;
        QWidget* spinner = nullptr;
        QLabel* line = nullptr;
        QLabel* result = nullptr;
        QWidget* bar = nullptr;
    };
    struct Shape {
        AssistantRunReport::Phase phase;
        std::size_t entries;
        std::optional<AssistantRunReport::Halt> halt;
        bool rest;
        bool operator==(const Shape&) const = default;
    };
    static Shape shapeOf(const AssistantRunReport& report);
    void fill(const AssistantRunReport& report);

    StudioStore& store_;
    Shape shape_;
    std::vector<Row> rows_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* question_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* footer_ = nullptr;
    QPushButton* stop_ = nullptr;
};

// The one-step closing line: the result without one trailing "." or an undo note it already carries,
// then the undo note or ".".
std::string assistantClosingLine(const std::string& result, bool undone);

} // namespace KorvelPodcast
