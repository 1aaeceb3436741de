/*
 * Helpers shared by the edit previews: wording of times and tracks, replacing a step of the shown
 * plan, playing a kept audition file, and turning worker exceptions into assistant errors. The
 * plan in the assistant's display is the common state: pendingStep() reads the step from it, and
 * replaceStep() writes a re-planned outcome back before the previews are refreshed.
 */
#include "KorvelPodcast/Previews/PreviewParts.hpp"

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"
#include "KorvelPodcast/Displays/CleanupTexts.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <algorithm>
#include <cmath>
#include <syslog.h>
#include <vector>

namespace KorvelPodcast::PreviewParts {

namespace Interpreter = PodcastCore::AssistantInterpreter;
using PodcastCore::AssistantError;

std::string frameTime(std::int64_t frames) {
    return Interpreter::time(static_cast<double>(frames) / 48000.0);
}

// A tenth of a second is 4800 frames, rounded to the nearest: 86400 frames give 18 tenths and "1,8
// s", and 2400 frames round up to "0,1 s".
std::string tenths(std::int64_t frames) {
    const long long t = std::llround(static_cast<double>(frames) / 4800.0);
    return std::to_string(t / 10) + "," + std::to_string(t % 10) + " s";
}

void clearAfterRipple(StudioStore& store) {
    store.selection().setSelectedVideoClip(std::nullopt);
    store.selection().clearAuxiliarySelection();
    store.selection().setSelectedVideoClips({});
    store.setEditRange(std::nullopt);
    // A stopped cursor beyond the shortened end is pulled back to it: position 500 in a session of
    // 400 becomes 400. During playback the position is left to the transport.
    if (!store.isPlaying())
        store.setCursor(std::min(store.transport().display().position, store.session().duration()));
}

// An outcome can hold something other than a plan, and then there is no pending step.
std::optional<PodcastCore::AssistantStep> pendingStep(StudioStore& store) {
    const auto& outcome = assistant(store).outcome();
    const auto* plan = outcome ? std::get_if<PodcastCore::AssistantPlan>(&outcome->value) : nullptr;
    if (plan == nullptr)
        return std::nullopt;
    return Interpreter::previewStep(*plan, assistantContext(store));
}

// The index must lie within the plan's steps; setStepSettings() checks that before it calls.
void replaceStep(StudioStore& store, const PodcastCore::AssistantPlan& plan, std::size_t index,
                 PodcastCore::AssistantStep step) {
    // The steps are copied because plan usually refers into the display's own outcome.
    // setOutcome() replaces that outcome, so plan must not be read after it.
    std::vector<PodcastCore::AssistantStep> steps = plan.steps;
    steps[index] = std::move(step);
    auto outcome = withRunDetails(
        store, Interpreter::plan(steps, plan.text, assistantContext(store), assistantCheck(store)));
    AssistantDisplay& display = assistant(store);
    display.setOutcome(std::move(outcome));
    display.setNotice(std::nullopt);
    // Comes last, because the previews look up their pending step in the outcome just set.
    refreshAssistantPreviews(store);
}

void showOrder(StudioStore& store, const std::string& order) {
    AssistantDisplay& display = assistant(store);
    // Tested before anything is shown, so an order that cannot be accepted leaves the panel and
    // its input as they were.
    if (!display.enabled() || !store.canEdit() || display.running())
        return;
    display.setVisible(true);
    display.setInput(order);
    interpretAssistant(store, order);
}

std::string auditionStatus(bool after, const std::string& what) {
    return std::string(after ? "Nachher" : "Vorher") + " · " + what +
           " · ohne VST3, gleicher Pegel für den Vergleich.";
}

// The ends may come in either order and are clamped at zero: -4800 and 9600 give 0 to 9600, and
// two negative ends give an empty range at 0.
PodcastCore::EditRange span(std::int64_t start, std::int64_t end) {
    const std::int64_t a = std::min(start, end), b = std::max(start, end);
    return PodcastCore::EditRange::bounds(std::max<std::int64_t>(a, 0), std::max<std::int64_t>(b, 0));
}

// The status is set only after play() has returned, so it never announces a passage that failed to
// start. A failure is shown as text and does not reach the caller.
void playKept(StudioStore& store, CutAuditionPlayer& player, const std::filesystem::path& file,
              const std::string& status) {
    try {
        player.play(file, store.audioDevices().outputDevice());
        studioStatus(store).setStatus(status);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
    }
}

AssistantThrow failed(const std::string& text) {
    return assistantThrow(AssistantError(AssistantError::Kind::failed, text));
}

AssistantThrow untouchedGroup(const std::string& group, const std::string& order) {
    return assistantThrow(AssistantError(
        AssistantError::Kind::notAllowed,
        "Schnittgruppe „" + group + "“ ist gesperrt. Ihre Spuren bleiben bei „" + order + "“ unverändert."));
}

std::string trackCount(std::int64_t n) {
    return CleanupText::trackCount(n);
}

std::optional<std::string> lockedTracks(const std::vector<PodcastCore::FillerMeasurement::Locked>& locked) {
    return CleanupText::lockedTracks(locked);
}

// The place counts from 1 and is passed on only when the track is still in the session. For a
// track no longer there, the given name is shown without a place.
std::string trackName(const PodcastCore::Session& session, const Base::UUID& id, const std::string& name) {
    const auto& tracks = session.tracks;
    const auto at = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.id == id; });
    const int place = static_cast<int>(at - tracks.begin()) + 1;
    const QString shown = at != tracks.end() ? NameText::track(name, place) : NameText::shown(name);
    return NameText::isolated(shown).toStdString();
}

std::string lockedLine(const PodcastCore::FillerMeasurement::Locked& locked,
                       const PodcastCore::Session& session) {
    return trackName(session, locked.track, locked.name) + " · Schnittgruppe „" +
           NameText::shown(locked.group).toStdString() + "“ gesperrt · bleibt";
}

// The cancellation is caught first and handed on as the same exception, so callers can still tell
// a stop from a failure.
AssistantThrow measureFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Base::CancellationError&) {
        return AssistantThrow{error};
    } catch (const std::exception& failure) {
        return failed(failure.what());
    }
}

// Has no branch for cancellation, unlike measureFailure(): an edit runs to its end once started,
// so whatever it throws counts as a failure.
AssistantThrow editFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failed(failure.what());
    }
}

void recordSlowEdit(const char* what, double seconds, const std::string& counted) {
    ::syslog(LOG_WARNING, "%s: %.1f s für %s", what, seconds, counted.c_str());
}

} // namespace KorvelPodcast::PreviewParts
