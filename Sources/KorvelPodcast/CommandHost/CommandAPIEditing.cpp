// The analyses whose result is an edit or a measurement: the frame range of a request (shared with the
// transcript search), pause shortening, silence removal, peak normalising and the mix's loudness.
//
// MixLoudness::measure renders with StudioOfflineMixer into "korvel-loudness-{UUID}" in the temporary folder (free
// space checked first, removed on every way out, hour-old ones swept at a run's first request), measures the whole
// mix in place and copies only a range out.

#include "KorvelPodcast/CommandHost/CommandAPIJobs.hpp"
#include "Base/GermanNumber.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIPlaces.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"

#include "AudioFileSupport/ExportPCM.hpp"
#include "AutopilotCore/Analysis/PauseAnalyzer.hpp"
#include "AutopilotCore/Analysis/SilenceAnalyzer.hpp"
#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/CleanupTexts.hpp"
#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/statvfs.h>

namespace KorvelPodcast {

using namespace CommandAPI;
using AutopilotCore::PipelineCancellation;
using PodcastCore::EditRange;
using PodcastCore::Session;
namespace fs = std::filesystem;

namespace {

// Frames per second of all timeline positions here; dividing a frame count by it gives seconds, so
// 72000 frames are 1.5 s.
constexpr double timebase = 48000.0;
// Follows directly on a plan's summary and brings the closing period itself, so a summary must not
// end with one.
constexpr const char* planReady = ". edit_commit bittet den User um Bestätigung.";
// Starts with a space because it is appended to a message that already ends with its own period.
constexpr const char* nothingToChange = " Nichts zu ändern.";

// Digits after a decimal comma, whatever the C library's locale.
std::string fixed(double value, int digits) {
    return Base::GermanNumber::fixed(value, digits);
}

// States the range twice, in frames and in seconds, so 48000 to 120000 also reads 1.0 to 2.5 s.
// Track and clip stay unset here; callers whose change concerns one track or clip fill them in
// afterwards, while pause cuts leave them empty because they move the whole session.
Commands::PlanChange rangeChange(std::string kind, std::string description, const EditRange& range) {
    Commands::PlanChange c;
    c.kind = std::move(kind);
    c.description = std::move(description);
    c.startFrames = range.lower;
    c.endFrames = range.upper;
    c.startSeconds = static_cast<double>(range.lower) / timebase;
    c.endSeconds = static_cast<double>(range.upper) / timebase;
    return c;
}

// The end of an analysis work that failed: its error as it came.
void failWith(const CommandAPIHost::FindingEnd& end) {
    // Works only while an exception is being handled: outside a catch block current_exception is
    // null, and the receiver would get neither a finding nor an error.
    end(std::nullopt, std::current_exception());
}

} // namespace

// The text is built from the summary before the plan pointer is moved into the finding; the other
// way round would read through an emptied pointer.
CommandAPIHost::Finding proposing(std::shared_ptr<ExternalPlan> plan) {
    CommandAPIHost::Finding finding{"Plan bereit: " + plan->summary + planReady};
    finding.plan = std::move(plan);
    return finding;
}

// Computes the session a plan is expected to leave behind, from its own copy of the edited
// session. The plan keeps the edited session separately, without this synchronisation, so callers
// pass a copy here and move the original into the plan later.
Session expectedAfter(Session next, const Session& base) {
    try {
        // A failing synchronisation does not stop the plan; the session is then used in the state
        // the failed call left it in.
        next.synchronizeVideoAudio();
    } catch (...) {
    }
    // Comes after the synchronisation, so the groups of the base session win over whatever the
    // edit or the synchronisation did to them.
    next.editGroups = base.editGroups;
    return next;
}

// Formats the magnitude and puts the sign in front itself, which gives a real minus sign instead
// of a hyphen: −3.24 becomes "−3,2". With withPlus, 2.5 becomes "+2,5" and zero also gets a plus.
std::string decimalText(double value, bool withPlus) {
    const std::string digits = fixed(std::fabs(value), 1);
    if (value < 0)
        return "\u2212" + digits;
    return (withPlus ? "+" : "") + digits;
}

// Turns the two optional frame inputs into one range. No result means that neither was given,
// which callers treat as the whole session; a single one is an error that names the missing field.
std::optional<PodcastCore::EditRange> CommandAPIHost::range(std::optional<std::int64_t> start,
                                                            std::optional<std::int64_t> end) const {
    if (!start && !end)
        return std::nullopt;
    constexpr const char* together = "startFrames und endFrames nur zusammen angeben.";
    if (!start)
        throw CommandError::invalid("startFrames", together);
    if (!end)
        throw CommandError::invalid("endFrames", together);
    // Negative positions are pulled up to the session start rather than refused: −4800 to 9600
    // becomes 0 to 9600. If both are negative, both become 0 and the next check rejects the empty
    // range.
    const std::int64_t lower = std::max<std::int64_t>(0, *start);
    const std::int64_t upper = std::max<std::int64_t>(0, *end);
    // The end may equal the session's duration but not pass it. Since the start is at least 0 and
    // the end must be larger, an empty session accepts no range at all.
    if (lower >= upper || upper > session().duration())
        throw CommandError::invalid("endFrames",
                                    "Der Bereich muss in der Session liegen, endFrames nach startFrames.");
    return PodcastCore::EditRange::bounds(lower, upper);
}

// ---- pauses ----

PodcastCore::PauseSettings
CommandAPIHost::pauseSettings(const Commands::AudioDetectPauses::Input& input) const {
    // Missing inputs take the shared defaults before the comparison, so a request that gives only
    // a target is still checked against the default minimum.
    const double minimum = input.minimumSeconds.value_or(PodcastCore::PauseSettings::defaultMinimum);
    const double target = input.targetSeconds.value_or(PodcastCore::PauseSettings::defaultTarget);
    // Written as a negated comparison so that NaN fails as well. Equal values are refused too,
    // because a pause of exactly the minimum length would then have nothing to lose.
    if (!(minimum > target))
        throw CommandError::invalid("targetSeconds", "Die Zielpause (" + PauseText::seconds(target) +
                                                         ") muss kürzer sein als die Mindestlänge (" +
                                                         PauseText::seconds(minimum) + ").");
    const double threshold = input.thresholdDB.value_or(PodcastCore::PauseSettings::defaultThresholdDB);
    PodcastCore::PauseSettings settings =
        PodcastCore::PauseSettings::make(minimum, target, threshold, false, {});
    // The settings are resolved for the whole session first; the requested frame range is put in
    // only after the resolver has returned.
    settings.wholeSession = true;
    PodcastCore::AssistantStep checked;
    try {
        // Runs the settings through the assistant's own resolver, so the limits on the values live
        // there and a request over this interface is held to the same ones.
        checked = PodcastCore::AssistantInterpreter::resolve(
            PodcastCore::AssistantStep{PodcastCore::AssistantStep::ShortenPauses{settings}},
            assistantContext(store_));
    } catch (const std::exception& error) {
        // The text names the value; its issue does too.
        const std::string text = failureText(error);
        // The field is recognised by words in the German error text. Rewording those messages in
        // the resolver would silently send the issue to minimumSeconds, the fallback. The order
        // counts: a text with both words is filed under targetSeconds.
        const std::string path = text.find("Ziel") != std::string::npos       ? "targetSeconds"
                                 : text.find("Schwelle") != std::string::npos ? "thresholdDB"
                                                                              : "minimumSeconds";
        throw mapped(error, path);
    }
    // The resolver returns a general step, so the alternative it holds is checked before its
    // settings are used.
    const auto* pauses = std::get_if<PodcastCore::AssistantStep::ShortenPauses>(&checked.value);
    if (!pauses)
        throw CommandError(CommandErrorCode::failed, "Die Pausensuche wurde nicht geprüft.");
    // The resolved settings replace the ones built above. The range must be set after this line,
    // or the assignment would overwrite it.
    settings = pauses->settings;
    settings.range = range(input.startFrames, input.endFrames);
    return settings;
}

// Turns the analysis result and the already shortened session into a plan to confirm. All frame
// ranges in the change list refer to the session as it was analysed, so a later cut is not shifted
// by the earlier ones.
std::shared_ptr<ExternalPlan> CommandAPIHost::pausePlan(const PodcastCore::PauseAnalysisResult& result,
                                                        Session next, const AnalysisBase& base) const {
    std::vector<Commands::PlanChange> changes;
    for (const auto& candidate : result.candidates) {
        // A candidate without a cut is a pause that was found but stays as it is; it is counted
        // for the note below instead of being listed.
        if (!candidate.cut)
            continue;
        // A pause of 96000 frames with a cut of 67200 reads "2,0 s → 0,6 s": the whole pause
        // first, then the 28800 frames left over.
        const double pause = static_cast<double>(candidate.pause.length()) / timebase;
        const double stays =
            static_cast<double>(candidate.pause.length() - candidate.cut->length()) / timebase;
        changes.push_back(rangeChange("cut", "Pause " + fixed(pause, 1) + " s → " + fixed(stays, 1) + " s",
                                      *candidate.cut));
    }
    const auto k = static_cast<std::int64_t>(changes.size());
    // Taken from the two session lengths and not from the sum of the cuts, so the text tells how
    // much shorter the session really gets. It is held at 0 should the edited session not be
    // shorter.
    const std::int64_t saved = std::max<std::int64_t>(0, base.session.duration() - next.duration());
    std::vector<std::string> notes{
        "Gekürzt wird nur, wo alle Mikrofonspuren still sind. Alles danach rückt auf "
        "allen Audio- und Videospuren nach vorn, wie bei „Pausen kürzen“."};
    // Candidates minus listed cuts: with 7 candidates and 5 cuts the note speaks of 2 pauses that
    // remain.
    const auto m = static_cast<std::int64_t>(result.candidates.size()) - k;
    if (m > 0)
        notes.push_back(
            std::to_string(m) + (m == 1 ? " Pause bleibt" : " Pausen bleiben") +
            ": ein transkribiertes Wort liegt im Bereich, oder es gibt keine ruhige Schnittkante.");
    // next is copied here because the unsynchronised original is moved into the plan's payload
    // below.
    Session expected = expectedAfter(next, base.session);
    const std::string word = k == 1 ? " Pause" : " Pausen";
    const std::string time = PodcastCore::AssistantInterpreter::time(static_cast<double>(saved) / timebase);
    const std::string done = std::to_string(k) + word + " gekürzt · " + time + " kürzer";
    const std::string summary = std::to_string(k) + word + " kürzen · " + time + " kürzer";
    // Must run before expected is moved into the plan, since it compares the expected session with
    // the base to find the tracks concerned.
    auto tracks = touched(base.session, expected);
    return std::make_shared<ExternalPlan>(
        Commands::AudioDetectPauses::id(), "Pausen kürzen", summary, done, PlanRisk::medium, base.projectID,
        base.revision, base.session, std::move(expected), ExternalPlan::Pauses{std::move(next), done},
        std::move(changes), std::move(tracks), std::move(notes), now(), base.client);
}

// Each awaiter is a named local before its co_await: this compiler destroys a temporary one twice.
MainTask pauseFinding(CommandAPIHost& host, PodcastCore::PauseSettings settings,
                      CommandAPIHost::AnalysisBase base, std::shared_ptr<PipelineCancellation> token,
                      CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end) {
    // The host is held by reference and may be destroyed while the coroutine waits. This handle
    // tells afterwards whether it still exists, so it is taken before the first wait and asked
    // after each one.
    auto life = host.life();
    try {
        // The lambda works on its own copies of the base and the settings, so edits made to the
        // open session meanwhile do not reach the analysis. The cancellation token is shared,
        // which lets a cancel arrive while the work is running.
        auto resultWork =
            detached("Pausen kürzen", token, host.analysisPool(), [base, settings, token, progress] {
                return AutopilotCore::PauseAnalyzer::run(base.session, settings, base.root, *token, progress);
            });
        auto result = co_await std::move(resultWork);
        // With the host gone the coroutine ends without reporting; neither the host nor the end
        // callback is touched any more.
        if (life.expired())
            co_return;
        // One locked group stops the whole operation, because shortening a pause moves every track
        // and a locked one could not follow. The machine-readable reason travels beside the text.
        if (result.lockedGroup)
            throw CommandError(CommandErrorCode::failed,
                               "Schnittgruppe „" + *result.lockedGroup +
                                   "“ ist gesperrt. Pausen kürzen verschiebt alle Spuren.",
                               std::nullopt, std::map<std::string, std::string>{{"reason", "locked_group"}});
        const auto cuts = result.cuts({});
        // Nothing to cut is a successful finding without a plan, not an error. The message
        // separates pauses that were found but have to stay from no pause being found at all.
        if (cuts.empty()) {
            const auto n = static_cast<std::int64_t>(result.candidates.size());
            std::string message =
                n > 0 ? std::to_string(n) + (n == 1 ? " Pause bleibt" : " Pausen bleiben") +
                            " stehen: Wort im Bereich oder keine ruhige Schnittkante."
                      : "Keine Pause über " + PauseText::seconds(settings.minimumSeconds) + " gefunden.";
            end(CommandAPIHost::Finding{message + nothingToChange}, nullptr);
            co_return;
        }
        // Building the shortened session is a second background step, started only once there is
        // something to cut. It works on the same snapshot as the analysis, so the cut positions
        // still fit.
        auto nextWork = detached("Pausen kürzen", token, host.analysisPool(), [cuts, base] {
            return PodcastCore::PauseShortening::apply(cuts, base.session);
        });
        auto next = co_await std::move(nextWork);
        // The second wait needs its own check; the first one says nothing about what happened
        // during this step.
        if (life.expired())
            co_return;
        auto plan = host.pausePlan(result, std::move(next), base);
        end(proposing(std::move(plan)), nullptr);
    } catch (...) {
        // Exceptions from the background work are rethrown at the wait and jump past the checks
        // that follow it, so the host's life has to be tested here again before the error is
        // reported.
        if (!life.expired())
            failWith(end);
    }
}

// The permission, the inputs and the range are checked before the job starts, so a bad request
// fails at once with an exception instead of as a failed job.
Commands::Job CommandAPIHost::detectPauses(const Commands::AudioDetectPauses::Input& input,
                                           const std::string& client) {
    requireAnalysisAllowed();
    auto settings = pauseSettings(input);
    auto base = analysisBase(client);
    // A copy of its own, because base is captured by the lambda in the same call. Moving the
    // session straight out of base could leave the lambda with an emptied one.
    auto snapshot = base.session;
    return startAnalysis(
        Commands::AudioDetectPauses::id(), client, "Pausen werden auf allen Mikrofonspuren gesucht …",
        std::move(snapshot), [this, settings, base](auto token, auto progress, auto end) {
            pauseFinding(*this, settings, base, std::move(token), std::move(progress), std::move(end));
        });
}

// ---- silence ----

PodcastCore::SilenceSettings
CommandAPIHost::silenceSettings(const Commands::AudioDetectSilence::Input& input) const {
    using PodcastCore::SilenceSettings;
    PodcastCore::AssistantTracks tracks = PodcastCore::AssistantTracks::all();
    if (input.trackIDs) {
        // A set drops repeats, so a smaller size reveals a duplicate: A, B, A gives 2 distinct IDs
        // against 3 given. An empty list passes this check and goes to the resolver as an empty
        // selection, not as all tracks.
        const std::set<Base::UUID> distinct(input.trackIDs->begin(), input.trackIDs->end());
        if (distinct.size() != input.trackIDs->size())
            throw CommandError::invalid("trackIDs", "Jede Spur nur einmal angeben.");
        // Only visible audio tracks may be named; the ID of another track gets the same answer as
        // an unknown one.
        const auto visible = session().visibleAudioTracks();
        std::vector<PodcastCore::AssistantTrackRef> refs;
        for (const auto& id : *input.trackIDs) {
            if (std::none_of(visible.begin(), visible.end(), [&](const auto& t) { return t.id == id; }))
                throw CommandError::invalid("trackIDs", "Die Audiospur " + id.text() + " gibt es nicht.");
            refs.push_back(PodcastCore::AssistantTrackRef::id(id));
        }
        tracks = PodcastCore::AssistantTracks::list(std::move(refs));
    }
    SilenceSettings settings =
        SilenceSettings::make(input.thresholdDB.value_or(SilenceSettings::defaultThresholdDB),
                              input.minimumSilenceSeconds.value_or(SilenceSettings::defaultMinimumSilence),
                              input.minimumSoundSeconds.value_or(SilenceSettings::defaultMinimumSound),
                              input.preRollSeconds.value_or(SilenceSettings::defaultPreRoll),
                              input.postRollSeconds.value_or(SilenceSettings::defaultPostRoll),
                              input.fadeSeconds.value_or(SilenceSettings::defaultFade), std::move(tracks),
                              false, std::nullopt, std::nullopt);
    // As with the pauses, the check runs for the whole session and the requested range is added to
    // the resolved settings at the end.
    settings.wholeSession = true;
    PodcastCore::AssistantStep checked;
    try {
        checked = PodcastCore::AssistantInterpreter::resolve(
            PodcastCore::AssistantStep{PodcastCore::AssistantStep::StripSilence{settings}},
            assistantContext(store_));
    } catch (const std::exception& error) {
        // The issue names the value the text is about.
        const std::string text = failureText(error);
        // The field is found by how the German message begins, so these prefixes have to follow
        // the wording in the resolver. A message that matches none of them is filed under
        // trackIDs.
        const std::string path = text.starts_with("Die Schwelle")            ? "thresholdDB"
                                 : text.starts_with("Entfernt wird Stille")  ? "minimumSilenceSeconds"
                                 : text.starts_with("Die kleinste Äußerung") ? "minimumSoundSeconds"
                                 : text.starts_with("Der Vorlauf")           ? "preRollSeconds"
                                 : text.starts_with("Der Nachlauf")          ? "postRollSeconds"
                                 : text.starts_with("Die Fades")             ? "fadeSeconds"
                                                                             : "trackIDs";
        throw mapped(error, path);
    }
    const auto* silence = std::get_if<PodcastCore::AssistantStep::StripSilence>(&checked.value);
    if (!silence)
        throw CommandError(CommandErrorCode::failed, "„Stille entfernen“ wurde nicht geprüft.");
    settings = silence->settings;
    // Set last, because the line above replaces the whole settings object.
    settings.range = range(input.startFrames, input.endFrames);
    return settings;
}

namespace {

// Builds the plan from the detected gaps and the session already stripped of them. Unlike a pause
// cut, each change belongs to one track and leaves the timing of everything else alone.
std::shared_ptr<ExternalPlan> silencePlan(const CommandAPIHost& host, const PodcastCore::SilencePlan& plan,
                                          Session next, const CommandAPIHost::AnalysisBase& base) {
    std::vector<Commands::PlanChange> changes;
    std::vector<Commands::PlanTrack> tracks;
    std::int64_t words = 0;
    for (const auto& track : plan.tracks) {
        // Tracks without a removal appear neither in the changes nor in the track list, and their
        // protected words are not counted in the note either.
        if (track.removals.empty())
            continue;
        // A copy, since the plan is const and is still needed for the summary texts below.
        auto removals = track.removals;
        std::stable_sort(removals.begin(), removals.end(),
                         [](const auto& a, const auto& b) { return a.lower < b.lower; });
        for (const auto& removal : removals) {
            auto c = rangeChange("gap",
                                 "Stille " + fixed(static_cast<double>(removal.length()) / timebase, 1) +
                                     " s auf „" + track.name + "“",
                                 removal);
            // The shared helper leaves the track open; the final sort below dereferences it, so it
            // must be set on each change.
            c.trackID = track.id;
            changes.push_back(std::move(c));
        }
        tracks.push_back(Commands::PlanTrack{"audio", track.id, std::nullopt, track.name});
        words += track.protectedWords;
    }
    // Merges the gaps of all tracks into one list by time. Gaps that start on the same frame are
    // ordered by track ID, so the list does not depend on the order of the tracks in the plan.
    std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
        if (*a.startFrames != *b.startFrames)
            return *a.startFrames < *b.startFrames;
        return a.trackID->text() < b.trackID->text();
    });
    std::vector<std::string> notes{"Je Spur an Ort und Stelle, mit Fades von " +
                                   PodcastCore::SilenceText::milliseconds(plan.settings.fadeSeconds) +
                                   "; nichts rückt zusammen. Originale bleiben unverändert."};
    if (words > 0)
        notes.push_back(
            std::to_string(words) +
            (words == 1 ? " leises transkribiertes Wort bleibt" : " leise transkribierte Wörter bleiben") +
            ".");
    // Reached when locked tracks were left out while others can still be edited; the plan goes
    // ahead and only mentions them.
    if (const auto locked = SilenceSummary::locked(plan))
        notes.push_back(*locked + ".");
    const std::string done = SilenceSummary::result(plan, {});
    const std::string summary =
        SilenceSummary::count(plan.count({})) + " auf " +
        SilenceSummary::tracks(static_cast<std::int64_t>(tracks.size())) + " entfernen · " +
        PodcastCore::AssistantInterpreter::time(static_cast<double>(plan.removedFrames({})) / timebase) +
        " Stille · nichts rückt zusammen";
    // Again a copy: the plan holds both this expected session and the edited one, which is moved
    // in as its payload.
    Session expected = expectedAfter(next, base.session);
    return std::make_shared<ExternalPlan>(Commands::AudioDetectSilence::id(), "Stille entfernen", summary,
                                          done, PlanRisk::medium, base.projectID, base.revision, base.session,
                                          std::move(expected), ExternalPlan::Silence{std::move(next), done},
                                          std::move(changes), std::move(tracks), std::move(notes), host.now(),
                                          base.client);
}

} // namespace

// Runs in two background steps like the pause search: levels are measured first, then the gaps are
// cut out of the same snapshot. What counts as silence is decided in between, from the measured
// levels and the settings.
MainTask silenceFinding(CommandAPIHost& host, PodcastCore::SilenceSettings settings,
                        CommandAPIHost::AnalysisBase base, std::shared_ptr<PipelineCancellation> token,
                        CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end) {
    auto life = host.life();
    try {
        auto measuringWork =
            detached("Stille entfernen", token, host.analysisPool(), [base, settings, token, progress] {
                return AutopilotCore::SilenceAnalyzer::measure(base.session, settings, base.root, *token,
                                                               progress);
            });
        auto measured = co_await std::move(measuringWork);
        if (life.expired())
            co_return;
        const PodcastCore::SilencePlan plan = PodcastCore::SilenceDetection::plan(measured, settings);
        // Locked groups are an error only when no track is left to work on. Otherwise the
        // remaining tracks are processed and the locked ones end up in the plan's notes.
        if (plan.tracks.empty() && !plan.locked.empty())
            throw CommandError(CommandErrorCode::failed,
                               "Schnittgruppe „" + plan.locked.front().group +
                                   "“ ist gesperrt. Ihre Spuren bleiben bei „Stille entfernen“ unverändert.",
                               std::nullopt, std::map<std::string, std::string>{{"reason", "locked_group"}});
        const auto removals = plan.removals({});
        // Reaching this point without removals is a normal result and is reported without a plan,
        // so there is nothing to confirm.
        if (removals.empty()) {
            end(CommandAPIHost::Finding{"Keine Stille über " +
                                        PodcastCore::SilenceText::seconds(settings.minimumSilenceSeconds) +
                                        " gefunden. Nichts zu ändern."},
                nullptr);
            co_return;
        }
        // The settings carry the fade in seconds, but the edit works in frames, so it is converted
        // once before the background step.
        const std::int64_t fade = PodcastCore::frames(settings.fadeSeconds);
        auto strippingWork = detached("Stille entfernen", token, host.analysisPool(), [removals, fade, base] {
            return PodcastCore::SilenceStripping::apply(removals, fade, base.session);
        });
        auto next = co_await std::move(strippingWork);
        // Needed before the plan is built, because silencePlan asks the host for the current time.
        if (life.expired())
            co_return;
        auto proposed = silencePlan(host, plan, std::move(next), base);
        end(proposing(std::move(proposed)), nullptr);
    } catch (...) {
        if (!life.expired())
            failWith(end);
    }
}

// Works like detectPauses: everything that can be wrong in the request is refused before the
// snapshot is taken and the job started.
Commands::Job CommandAPIHost::detectSilence(const Commands::AudioDetectSilence::Input& input,
                                            const std::string& client) {
    requireAnalysisAllowed();
    auto settings = silenceSettings(input);
    auto base = analysisBase(client);
    auto snapshot = base.session;
    return startAnalysis(
        Commands::AudioDetectSilence::id(), client, "Pegel der Mikrofonspuren werden gemessen …",
        std::move(snapshot), [this, settings, base](auto token, auto progress, auto end) {
            silenceFinding(*this, settings, base, std::move(token), std::move(progress), std::move(end));
        });
}

// ---- peak normalising ----

CommandAPIHost::NormalizeRequest
CommandAPIHost::normalizeRequest(const Commands::AudioNormalize::Input& input) const {
    // Without a target the peaks are set to −1 dBFS.
    const double target = input.peakDBFS.value_or(-1);
    // The negated form refuses NaN along with values outside −24 to 0; both limits themselves are
    // allowed.
    if (!(target >= -24 && target <= 0))
        throw CommandError::invalid("peakDBFS", "Das Normalisierungsziel liegt zwischen −24 und 0 dBFS.");
    const auto tracks = session().visibleAudioTracks();
    NormalizeRequest request{{}, target};
    // Clips and tracks may be given together. Both add to the same set, so a clip named directly
    // and also contained in a named track is measured and counted once.
    if (input.clipIDs)
        for (const auto& id : *input.clipIDs) {
            bool found = false;
            for (const auto& track : tracks)
                for (const auto& clip : track.clips)
                    found = found || clip.id == id;
            if (!found)
                throw CommandError::invalid("clipIDs", "Den Audioclip " + id.text() + " gibt es nicht.");
            request.clipIDs.insert(id);
        }
    if (input.trackIDs)
        for (const auto& id : *input.trackIDs) {
            auto track =
                std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.id == id; });
            if (track == tracks.end())
                throw CommandError::invalid("trackIDs", "Die Audiospur " + id.text() + " gibt es nicht.");
            for (const auto& clip : track->clips)
                request.clipIDs.insert(clip.id);
        }
    // An explicit but empty choice is an error and does not fall back to the selection in the app.
    // It happens when the named tracks hold no clips or the given lists are empty.
    if ((input.clipIDs || input.trackIDs) && request.clipIDs.empty())
        throw CommandError::invalid("trackIDs", "Die gewählten Spuren haben keine Audioclips.");
    // Only when neither list was sent does the current selection in the app decide which clips are
    // meant.
    if (!input.clipIDs && !input.trackIDs) {
        request.clipIDs = StudioClipProcessing::processingClipIDs(store_);
        if (request.clipIDs.empty())
            throw CommandError(CommandErrorCode::invalidParameter,
                               "In der App sind keine Audioclips oder Audiospuren ausgewählt. clipIDs oder "
                               "trackIDs angeben.",
                               std::vector<CommandIssue>{CommandIssue{"clipIDs", "Keine Clips gewählt."}});
    }
    return request;
}

namespace {

std::string gainText(double value) {
    return decimalText(value, true) + " dB";
}

} // namespace

// Measures the gain each clip needs, writes it into a copy of the snapshot and lists what differs.
// One background step is enough here, since setting the gains is cheap and done after the wait.
MainTask normalizeFinding(CommandAPIHost& host, CommandAPIHost::NormalizeRequest request,
                          CommandAPIHost::AnalysisBase base, std::shared_ptr<PipelineCancellation> token,
                          CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end) {
    auto life = host.life();
    try {
        const auto tracks = base.session.visibleAudioTracks();
        // Every requested clip must lie on a visible audio track of the snapshot. This is tested
        // before the measurement, so a missing clip fails the job and is not dropped from the
        // result unnoticed.
        for (const auto& id : request.clipIDs) {
            bool found = false;
            for (const auto& track : tracks)
                for (const auto& clip : track.clips)
                    found = found || clip.id == id;
            if (!found)
                throw CommandError(CommandErrorCode::failed,
                                   "Ein Clip zum Normalisieren gibt es nicht mehr. Bitte neu planen.");
        }
        auto gainsWork =
            detached("Normalisieren", token, host.analysisPool(), [request, base, token, progress] {
                return StudioClipProcessing::normalizedGains(request.clipIDs, base.session, base.root,
                                                             request.targetDB, token.get(), progress);
            });
        // Maps clip IDs to new gains. A requested clip without an entry is treated below as
        // silent, as it has no peak that could be brought to the target.
        auto gains = co_await std::move(gainsWork);
        if (life.expired())
            co_return;
        Session next = base.session;
        std::vector<Commands::PlanChange> changes;
        std::vector<Commands::PlanTrack> touchedTracks;
        for (auto& track : next.tracks.mutableItems()) {
            // Tracks tied to a video track keep their gains.
            if (track.videoTrackID || track.detachedVideoTrackID)
                continue;
            for (auto& clip : track.clips.mutableItems()) {
                auto gain = gains.find(clip.id);
                if (gain == gains.end())
                    continue;
                const double old = clip.gainDB;
                // The new gain is written even when the difference is too small to be listed, so
                // the expected session agrees with the gains the plan carries.
                clip.gainDB = gain->second;
                // Differences up to 0.0005 dB are not reported as changes: going from −3.0000 to
                // −3.0004 dB leaves no row, while −3.0000 to −3.0010 dB does.
                if (std::fabs(gain->second - old) <= 0.0005)
                    continue;
                Commands::PlanChange c = rangeChange("gain",
                                                     "„" + track.name + "“ · " + clip.name + ": Clip-Gain " +
                                                         gainText(old) + " → " + gainText(gain->second),
                                                     EditRange::bounds(clip.start, clip.start + clip.length));
                c.trackID = track.id;
                c.clipID = clip.id;
                changes.push_back(std::move(c));
                Commands::PlanTrack planTrack{"audio", track.id, std::nullopt, track.name};
                // Several changed clips on one track yield several changes but a single entry in
                // the track list.
                if (std::find(touchedTracks.begin(), touchedTracks.end(), planTrack) == touchedTracks.end())
                    touchedTracks.push_back(std::move(planTrack));
            }
        }
        const std::string level = decimalText(request.targetDB, true);
        // Used in several texts below; with the default target it reads "−1,0".
        if (changes.empty()) {
            // No measured gain at all means that the chosen clips are silent; gains without a
            // listed change mean that they already sit at the target.
            end(CommandAPIHost::Finding{(gains.empty() ? std::string("Die gewählten Clips sind still.")
                                                       : "Alle gewählten Clips erreichen " + level +
                                                             " dBFS Peak bereits.") +
                                        nothingToChange},
                nullptr);
            co_return;
        }
        const auto n = changes.size();
        const std::string what =
            std::to_string(n) + (n == 1 ? " Audioclip" : " Audioclips") + " auf " + level;
        std::vector<std::string> notes{
            "Peak-Ziel " + level +
            " dBFS je Clip; Stereo bleibt gekoppelt. Nur der Clip-Gain ändert sich, "
            "die Originaldateien bleiben unverändert."};
        // Five requested clips with three measured gains leave two silent ones for the note.
        const auto silent = static_cast<std::int64_t>(request.clipIDs.size() - gains.size());
        if (silent >= 1)
            notes.push_back(std::to_string(silent) +
                            (silent == 1 ? " stiller Clip bleibt" : " stille Clips bleiben") +
                            " unverändert.");
        // The edited session serves as the expected one directly, since only gain values change
        // and there is no video audio to bring back in step. The payload is the gain table with
        // its target, not a finished session as with pauses and silence.
        auto plan = std::make_shared<ExternalPlan>(
            Commands::AudioNormalize::id(), "Normalisieren", what + " dBFS Peak normalisieren",
            what + " dBFS Peak normalisiert", PlanRisk::medium, base.projectID, base.revision, base.session,
            std::move(next), ExternalPlan::Gains{std::move(gains), request.targetDB}, std::move(changes),
            std::move(touchedTracks), std::move(notes), host.now(), base.client);
        end(proposing(std::move(plan)), nullptr);
    } catch (...) {
        if (!life.expired())
            failWith(end);
    }
}

Commands::Job CommandAPIHost::normalize(const Commands::AudioNormalize::Input& input,
                                        const std::string& client) {
    requireAnalysisAllowed();
    auto request = normalizeRequest(input);
    auto base = analysisBase(client);
    const auto n = request.clipIDs.size();
    auto snapshot = base.session;
    return startAnalysis(
        Commands::AudioNormalize::id(), client,
        "Spitzenpegel von " + std::to_string(n) + (n == 1 ? " Clip" : " Clips") + " werden gemessen …",
        std::move(snapshot), [this, request, base](auto token, auto progress, auto end) {
            normalizeFinding(*this, request, base, std::move(token), std::move(progress), std::move(end));
        });
}

// ---- loudness ----

CommandAPIHost::LoudnessRequest
CommandAPIHost::loudnessRequest(const Commands::AudioAnalyzeLoudness::Input& input) const {
    // Refused before a job exists, because rendering a session without audio clips would give
    // nothing to measure.
    if (!hasAudio())
        throw CommandError(CommandErrorCode::invalidParameter, "Die Session hat keine Audioclips zum Messen.",
                           std::vector<CommandIssue>{CommandIssue{"$", "Kein Audio."}});
    // Missing targets come from the current export settings, so the report compares the mix with
    // what an export would aim for right now.
    const auto& settings = exportSettings();
    return LoudnessRequest{input.targetLUFS.value_or(settings.loudnessLUFS),
                           input.ceilingDBTP.value_or(settings.truePeakDBTP),
                           range(input.startFrames, input.endFrames)};
}

namespace MixLoudness {

void sweep(const fs::path& folder) {
    // Only what nobody has written for an hour: another instance may be measuring right now.
    const auto stale = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Errors are swallowed throughout, since cleaning up must not stop a measurement: a folder
    // that cannot be opened simply yields no entries.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (!entry.path().filename().string().starts_with("korvel-loudness-"))
            continue;
        // A failed query returns the earliest possible time and so counts as old. The folder's own
        // time changes when files are added or removed, not while one is being written, which is
        // why the files inside are asked as well.
        bool fresh = fs::last_write_time(entry.path(), ignored) > stale;
        for (const auto& file : fs::directory_iterator(entry.path(), ignored))
            fresh = fresh || fs::last_write_time(file.path(), ignored) > stale;
        if (!fresh)
            fs::remove_all(entry.path(), ignored);
    }
}

// Runs in the background on a snapshot: renders the mix to a file, narrows it to the range if
// needed and measures that file. Failures and cancelling leave as exceptions, and the temporary
// folder goes with them.
Commands::LoudnessReport measure(const Session& session, const std::string& root,
                                 const CommandAPIHost::LoudnessRequest& request,
                                 const PipelineCancellation& cancel,
                                 const CommandAPIHost::Progress& progress) {
    session.validate();
    std::int64_t start = request.range ? request.range->lower : 0;
    // Without a range the end is the session's duration, never below 0.
    std::int64_t end = request.range ? request.range->upper : std::max<std::int64_t>(0, session.duration());
    if (session.duration() < 1 && !request.range)
        end = 0;
    const fs::path temporary = fs::temp_directory_path();
    // The mix and the range copy take 384,000 bytes per second each; a full disk fails here, not halfway.
    const std::int64_t mixFrames = std::max(session.duration(), end);
    const bool whole = start == 0 && end >= mixFrames;
    // A frame takes 8 bytes, two channels of 4-byte floats. Ten minutes are 28,800,000 frames or
    // 230,400,000 bytes; with a range the same is reserved again for the copy. Together with 64 MB
    // of reserve that makes 503 MB in the message.
    const auto needed = static_cast<unsigned long long>(mixFrames) * 8ULL * (whole ? 1 : 2) + (64ULL << 20);
    struct statvfs space {};
    // If the file system cannot be asked, the check is skipped and the measurement goes ahead. The
    // cast widens the block count before it is multiplied by the block size.
    if (::statvfs(temporary.c_str(), &space) == 0 &&
        static_cast<unsigned long long>(space.f_bavail) * space.f_frsize < needed)
        throw PodcastCore::PodcastError("Zu wenig freier Speicher für die Lautheitsmessung (" +
                                        std::to_string(needed >> 20) + " MB nötig).");
    // The random part keeps simultaneous measurements apart, and the fixed prefix is what sweep
    // looks for; the two have to stay the same.
    const fs::path folder = temporary / ("korvel-loudness-" + Base::UUID::random().text());
    fs::create_directories(folder);
    // Removes the folder when the function is left, by return or by exception. The destructor
    // passes an error code because throwing during unwinding would end the program.
    struct Remove {
        fs::path folder;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } remove{folder};
    const fs::path mixFile = folder / "mix.f32";
    // Rendering fills the first 85 percent of the progress, so a half-finished mix reports 0.425.
    // The rest is left for the copy and the measurement.
    StudioOfflineMixer().render(session, root, mixFile, 2, mixFrames, cancel,
                                [&](double p, const std::string&) { progress(std::min(p * 0.85, 0.85)); });
    cancel.check();
    fs::path measured = mixFile;
    {
        // The reader lives only inside this block, so the mix file is released before the
        // measurement opens it.
        AudioFileSupport::ExportPCM mix(mixFile.string(), 2, 48000);
        // Trims the end to what was really rendered; the report below states this trimmed value,
        // not the requested one.
        end = std::min(end, mix.frames());
        // Catches an empty mix as well as a range that starts behind the last rendered frame.
        if (start >= end)
            throw PodcastCore::PodcastError("Im Messbereich gibt es kein Audio.");
        // The whole mix is measured where it lies; a range is copied out first.
        if (start != 0 || end != mix.frames()) {
            // From here the measurement reads the copied range instead of the full mix; the copy
            // lies in the same folder and disappears with it.
            measured = folder / "measure.f32";
            mix.prepare(measured.string(), AudioFileSupport::FrameRange{start, end}, 48000, 0, 1.0,
                        cancel.handle());
        }
    }
    progress(0.9);
    const PodcastCore::LoudnessMeasurement m = AutopilotCore::FloatAudio(measured, 2).loudness(cancel);
    progress(1.0);
    // One invalid sample is enough to withhold the integrated loudness: NaN is passed in its
    // place, while the peak and noise values are handed on as measured.
    const bool valid = m.valid && m.invalidSamples == 0;
    return Commands::LoudnessReport::make(
        {valid ? m.integratedLUFS : std::nan(""), m.truePeakDBTP, m.samplePeakDBFS, m.noiseFloorDBFS}, start,
        end, request.targetLUFS, request.ceilingDBTP);
}

// Adds only the parts the report contains. With −18.3 LUFS, a true peak of −2.1, target −16 and a
// gain of 1.1, it reads "Lautheit gemessen: −18,3 LUFS · True Peak −2,1 dBTP · der Export mit Ziel
// −16,0 LUFS würde +1,1 dB anwenden."
std::string sentence(const Commands::LoudnessReport& report) {
    // Without an integrated value the sentence ends here, even if the report holds peaks.
    if (!report.integratedLUFS)
        return "Zu wenig gültiges Audio für eine Lautheitsmessung nach EBU R128.";
    std::string text = "Lautheit gemessen: " + decimalText(*report.integratedLUFS) + " LUFS";
    if (report.truePeakDBTP)
        text += " · True Peak " + decimalText(*report.truePeakDBTP) + " dBTP";
    if (report.gainToTargetDB) {
        text += " · der Export mit Ziel " + decimalText(report.targetLUFS) + " LUFS würde " +
                decimalText(*report.gainToTargetDB, true) + " dB anwenden";
        // Nested under the gain, because the ceiling only explains why that gain is what it is.
        if (report.limitedByCeiling)
            text += ", begrenzt durch die True-Peak-Obergrenze " + decimalText(report.ceilingDBTP) + " dBTP";
    }
    return text + ".";
}

} // namespace MixLoudness

// The only analysis here that changes nothing: its finding carries a report and no plan, so there
// is nothing to confirm afterwards.
MainTask loudnessFinding(CommandAPIHost& host, CommandAPIHost::LoudnessRequest request,
                         CommandAPIHost::AnalysisBase base, std::shared_ptr<PipelineCancellation> token,
                         CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end) {
    auto life = host.life();
    try {
        auto reportWork = detached("Lautheit", token, host.analysisPool(), [request, base, token, progress] {
            return MixLoudness::measure(base.session, base.root, request, *token, progress);
        });
        auto report = co_await std::move(reportWork);
        if (life.expired())
            co_return;
        // The sentence is made from the report before the next line moves it into the finding.
        CommandAPIHost::Finding finding{MixLoudness::sentence(report)};
        finding.loudness = std::move(report);
        end(std::move(finding), nullptr);
    } catch (...) {
        if (!life.expired())
            failWith(end);
    }
}

Commands::Job CommandAPIHost::analyzeLoudness(const Commands::AudioAnalyzeLoudness::Input& input,
                                              const std::string& client) {
    requireAnalysisAllowed();
    auto request = loudnessRequest(input);
    // A static local is initialised once per process, so later requests skip the sweep. The comma
    // expression supplies a value, as sweep returns none. It stands after the request checks, so a
    // refused request does not trigger it; if it throws, the next request tries again.
    static const bool swept = (MixLoudness::sweep(fs::temp_directory_path()), true);
    (void)swept;
    auto base = analysisBase(client);
    auto snapshot = base.session;
    return startAnalysis(
        Commands::AudioAnalyzeLoudness::id(), client, "Die Mischung wird offline gerendert und gemessen …",
        std::move(snapshot), [this, request, base](auto token, auto progress, auto end) {
            loudnessFinding(*this, request, base, std::move(token), std::move(progress), std::move(end));
        });
}

// ---- routes ----

void CommandAPIHost::addEditingRoutes(Routes& rows) {
    using namespace Commands;
    // Each route decodes the prepared request into the input type of its command and returns the
    // started job. Errors thrown while checking the input pass through to the caller, because no
    // job exists yet that could report them.
    rows[AudioDetectPauses::id()] = [](CommandAPIHost& host,
                                       const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.detectPauses(r->prepared->decode<AudioDetectPauses::Input>(), r->client));
    };
    rows[AudioDetectSilence::id()] = [](CommandAPIHost& host,
                                        const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.detectSilence(r->prepared->decode<AudioDetectSilence::Input>(), r->client));
    };
    rows[AudioNormalize::id()] = [](CommandAPIHost& host,
                                    const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.normalize(r->prepared->decode<AudioNormalize::Input>(), r->client));
    };
    rows[AudioAnalyzeLoudness::id()] = [](CommandAPIHost& host,
                                          const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.analyzeLoudness(r->prepared->decode<AudioAnalyzeLoudness::Input>(), r->client));
    };
}

} // namespace KorvelPodcast
