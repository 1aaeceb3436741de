/*
 * Runs the assistant's audio sync step as a coroutine: it copies the session and settings,
 * analyses the copies on a worker, and commits the proposals that need no review. The session may
 * change while the coroutine is suspended, so it is compared with the copy before the commit.
 * Proposals without a sure position are counted and named for a later review. The text helpers
 * word the summary that goes both to the status line and into the step's result.
 */
#include "KorvelPodcast/Assistant/AssistantSteps.hpp"

#include "Base/Tasks.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Media/NativeMediaSync.hpp"
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::AssistantError;
using PodcastCore::MediaSyncPlan;
using PodcastCore::MediaSyncSource;
using PodcastCore::Session;
using Kind = AssistantError::Kind;

namespace AssistantSyncText {

// Moved 1 with review 2 gives "1 Clip ausgerichtet · 2 Prüfstellen"; moved 0 with review 1 gives
// "Kein sicherer Treffer · 1 Prüfstelle". With nothing moved, alreadyInSync has no effect.
std::string summary(std::int64_t moved, bool alreadyInSync, std::int64_t review) {
    std::string text;
    if (moved > 0) {
        text = std::to_string(moved) + (moved == 1 ? " Clip" : " Clips");
        if (alreadyInSync)
            text += std::string(moved == 1 ? " liegt" : " liegen") + " bereits synchron";
        else
            text += " ausgerichtet";
    } else {
        text = "Kein sicherer Treffer";
    }
    if (review > 0)
        text += " · " + std::to_string(review) + (review == 1 ? " Prüfstelle" : " Prüfstellen");
    return text;
}

// Shortens names to their first part and drops repeats, in order of first appearance: "Mic A ·
// 01", "Mic A · 02" and "Mic B" give "Mic A" and "Mic B".
std::vector<std::string> reviewNames(const std::vector<std::string>& names) {
    std::vector<std::string> result;
    for (const auto& name : names) {
        // The first part that is not empty; the whole name when there is none.
        std::string first;
        const std::string separator = " · ";
        // A leading separator yields an empty part and the search goes on behind it, so " · Gast"
        // gives "Gast". at may equal name.size() after a trailing separator; substr accepts that
        // and returns an empty string.
        for (std::size_t at = 0; at <= name.size() && first.empty();) {
            const auto cut = name.find(separator, at);
            first = name.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
            if (cut == std::string::npos)
                break;
            at = cut + separator.size();
        }
        if (first.empty())
            first = name;
        if (std::find(result.begin(), result.end(), first) == result.end())
            result.push_back(std::move(first));
    }
    return result;
}

} // namespace AssistantSyncText

namespace {

AssistantThrow failed(const std::string& message) {
    return assistantThrow(AssistantError(Kind::failed, message));
}

} // namespace

AssistantJob<AssistantStepResult>
synchronizeAudio(StudioStore& store, std::shared_ptr<AutopilotCore::PipelineCancellation> cancel,
                 std::function<void(double)> progress) {
    // A copy, because it serves as the analysis input and later as the yardstick for changes made
    // in the meantime.
    const Session snapshot = store.session();
    const std::vector<MediaSyncSource> sources = MediaSyncSource::sources(snapshot);
    const std::optional<Base::UUID> reference = StudioMediaSync::mediaSyncReference(store, sources);
    if (sources.size() < 2 || !reference)
        co_return assistantThrow(AssistantError(
            Kind::missingContext, "Audio Sync braucht mindestens zwei Audio- oder Videoclips."));
    if (sources.size() > 16)
        co_return assistantThrow(
            AssistantError(Kind::notAllowed, "Audio Sync vergleicht höchstens 16 Clips, die "
                                             "Session hat " +
                                                 std::to_string(sources.size()) +
                                                 ". Clips im Fenster auswählen: „Audio "
                                                 "Sync öffnen“."));
    const MediaSyncDisplay& settings = mediaSync(store);
    const bool editGroup = settings.createEditGroup();
    const bool resyncDrift = settings.resyncDrift();
    std::optional<double> window;
    if (settings.clapMode()) {
        // As the plan's line shows it: whole seconds, halves away from zero; NaN gives 2.
        const double seconds = settings.clapSeconds();
        // 2.5 becomes 3, while 1.4 and NaN become 2. Without clap mode window stays empty.
        window = seconds >= 2 ? std::round(std::min(seconds, StudioMediaSync::maximumClapSeconds)) : 2.0;
    }

    // The analysis holds copies only and never the run's grant.
    auto analysis = [snapshot, root = store.workRoot(), sources, ref = *reference, window, cancel, progress] {
        // The captured shared pointer keeps the cancellation object alive for the worker, and
        // progress may be an empty function, hence the test before the call.
        return NativeMediaSync::analyze(snapshot, root, sources, ref, false, window, std::nullopt, *cancel,
                                        [progress](double fraction, const std::string&) {
                                            if (progress)
                                                progress(fraction);
                                        });
    };
    auto waiting = onAssistantWorker(store.workerPool(), std::move(analysis));
    auto analysed = co_await std::move(waiting);
    if (analysed.error) {
        std::string what;
        bool cancelled = false;
        try {
            std::rethrow_exception(analysed.error);
        } catch (const Base::CancellationError&) {
            cancelled = true;
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
            what = "Unbekannter Fehler.";
        }
        // A cancelled run ends as a cancellation even when the analysis failed with some other
        // error, so the user does not get an error message for a stop they asked for.
        if (cancelled || cancel->isCancelled())
            co_return AssistantThrow{std::make_exception_ptr(Base::CancellationError())};
        co_return failed("Audio Sync: " + what);
    }
    // The proposals were worked out for the snapshot, so a session that differs makes them stale.
    // No co_await lies between this check and the commit.
    if (!(store.session() == snapshot))
        co_return failed("Das Projekt wurde während der Sync-Analyse geändert.");

    const MediaSyncPlan& plan = *analysed.value;
    std::set<Base::UUID> selection;
    std::vector<std::string> reviewed;
    std::int64_t review = 0;
    // Each proposal lands on one side: a position without review is selected, anything else is
    // counted. review counts proposals and names holds distinct labels, so three open clips of
    // "Mic A" give 3 and one name.
    for (const auto& proposal : plan.proposals) {
        if (proposal.position && !proposal.requiresReview) {
            selection.insert(proposal.source.id);
        } else {
            ++review;
            reviewed.push_back(proposal.source.name);
        }
    }
    const std::vector<std::string> names = AssistantSyncText::reviewNames(reviewed);

    bool changed = false;
    std::optional<std::string> refused;
    try {
        changed = StudioMediaSync::commitMediaSync(store, plan, selection, editGroup, resyncDrift);
    } catch (const std::exception& error) {
        refused = error.what();
    }
    if (refused)
        co_return failed("Audio Sync: " + *refused);
    // An unchanged session with open review spots goes on, so that those spots still reach the
    // user.
    if (!changed && review == 0)
        co_return assistantThrow(AssistantNothingToDo("Clips liegen bereits synchron."));

    std::map<Base::UUID, std::int64_t> starts;
    for (const auto& source : MediaSyncSource::sources(store.session()))
        starts[source.id] = source.start;
    // Start positions before and after the commit are compared, because a commit can report a
    // change without moving a clip. A clip no longer in the session does not count as moved.
    const bool inSync = std::none_of(sources.begin(), sources.end(), [&](const MediaSyncSource& source) {
        const auto found = starts.find(source.id);
        return found != starts.end() && found->second != source.start;
    });
    const std::string summary =
        AssistantSyncText::summary(static_cast<std::int64_t>(selection.size()), inSync, review);
    studioStatus(store).setStatus("Audio Sync: " + summary + ".");
    co_return AssistantStepResult{summary, review, names};
}

} // namespace KorvelPodcast
