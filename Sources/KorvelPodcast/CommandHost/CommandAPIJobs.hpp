#pragma once

// The background work of the analysis jobs: `co_await detached(label, token, pool, work)` runs `work` on a
// worker and resumes on the GUI thread with its result; a failure comes back as the cancellation error or
// a CommandError ("{label}: {description}" for anything else), never as another exception.

#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace KorvelPodcast {

template <class Work>
auto detached(std::string label, std::shared_ptr<AutopilotCore::PipelineCancellation> token,
              QThreadPool& pool, Work work) {
    using Result = std::invoke_result_t<Work&>;
    return onWorker(
        pool,
        [label = std::move(label), token = std::move(token), work = std::move(work)]() mutable -> Result {
            try {
                return work();
            } catch (...) {
                CommandAPIHost::rethrowDetached(label, *token, std::current_exception());
            }
        });
}

// The loudness of a session's whole mix or a range of it, rendered like the export; any thread but the
// render's preparation. The work folder "korvel-loudness-{UUID}" in the temporary directory is gone on
// every way out.
namespace MixLoudness {
CommandAPI::Commands::LoudnessReport measure(const PodcastCore::Session& session, const std::string& root,
                                             const CommandAPIHost::LoudnessRequest& request,
                                             const AutopilotCore::PipelineCancellation& cancel,
                                             const CommandAPIHost::Progress& progress);
std::string sentence(const CommandAPI::Commands::LoudnessReport& report);
// Removes "korvel-loudness-*" folders a crashed run left behind in `folder`.
void sweep(const std::filesystem::path& folder);
} // namespace MixLoudness

// The works of the analyses, for their commands and for a batch that runs them in turn: on the GUI thread,
// measuring through `detached`, ending once through `end` with the finding or the failure.
MainTask pauseFinding(CommandAPIHost& host, PodcastCore::PauseSettings settings,
                      CommandAPIHost::AnalysisBase base,
                      std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                      CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end);
MainTask silenceFinding(CommandAPIHost& host, PodcastCore::SilenceSettings settings,
                        CommandAPIHost::AnalysisBase base,
                        std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                        CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end);
MainTask normalizeFinding(CommandAPIHost& host, CommandAPIHost::NormalizeRequest request,
                          CommandAPIHost::AnalysisBase base,
                          std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                          CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end);
MainTask loudnessFinding(CommandAPIHost& host, CommandAPIHost::LoudnessRequest request,
                         CommandAPIHost::AnalysisBase base,
                         std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                         CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end);
MainTask fillerFinding(CommandAPIHost& host, PodcastCore::FillerSettings settings,
                       CommandAPIHost::AnalysisBase base,
                       std::shared_ptr<AutopilotCore::FillerWordRecognizing> recognizer, std::string locale,
                       std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                       CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end);

MainTask syncFinding(CommandAPIHost& host, CommandAPIHost::SyncRequest request,
                     CommandAPIHost::AnalysisBase base,
                     std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                     CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end);

// With `cutList` the measured levels go on into camera cuts and a multicam plan.
MainTask speakerFinding(CommandAPIHost& host, PodcastCore::SpeakerFollowSettings settings,
                        CommandAPIHost::AnalysisBase base, bool cutList,
                        std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                        CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end);

MainTask transcriptFinding(CommandAPIHost& host, CommandAPIHost::TranscriptRequest request,
                           CommandAPIHost::AnalysisBase base,
                           std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                           CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end);

// The finding of a work that proposes `plan`: "Plan bereit: {summary}. edit_commit bittet …".
CommandAPIHost::Finding proposing(std::shared_ptr<ExternalPlan> plan);
// What an edit plan expects after `next`: the camera sound re-aligned (a failure of that ignored) and the
// base's edit groups, as the grouped commit installs it.
PodcastCore::Session expectedAfter(PodcastCore::Session next, const PodcastCore::Session& base);

// "%.1f" with a decimal comma and the minus sign U+2212; `signed` puts "+" before values not below zero.
std::string decimalText(double value, bool withPlus = false);

} // namespace KorvelPodcast
