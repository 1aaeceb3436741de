// The background work runner of the analyses (the failure mapping of `detached` and its pool), the
// transcript job that runs the app's own transcription on a snapshot, and the batch sequences: their
// checks, the run of their steps on a working copy, the joint plan and its execution.
//
// planSequence: CommandSequence::check, each step a SequenceRequest through the single command's validator (inStep
// names it in a refusal), word protection for a filler step (an earlier transcript step covers its tracks),
// admission and snapshot again, then the steps one after the other on a working copy (BatchRun) into one Sequence
// plan, which runSequence performs in one undo group, each compared with its expected.
//
// generateTranscript reuses the app's run: StudioTranscription::sourceTranscripts (one SourceTranscriptionRunner
// call per track, each in "TranscriptionWork/{UUID}") and installingSourceTranscripts; the engine is the display's
// stand-in or a Platform::LocalSpeechEngine (unavailable(locale) refuses: "speech_unavailable"). A result new only
// in the word and marker ids a recognition draws is "unverändert" (no plan).

#include "KorvelPodcast/CommandHost/CommandAPIJobs.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIPlaces.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"

#include "Base/Tasks.hpp"
#include "CommandAPI/JSONValue.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Transcript/StudioTranscription.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include <QCoreApplication>
#include <QMetaObject>

#include <cmath>

namespace KorvelPodcast {

using namespace CommandAPI;

// Must run with a non-null `failure`, as std::rethrow_exception has undefined behaviour on a null
// pointer. The exception is thrown again so that the handlers can sort it by type: they are tried
// from top to bottom, so the two specific types have to stay above std::exception.
void CommandAPIHost::rethrowDetached(const std::string& label,
                                     const AutopilotCore::PipelineCancellation& token,
                                     std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Base::CancellationError&) {
        // Cancellation and a finished CommandError leave as they are, without the label. A
        // CommandError keeps its code, issues and details even when the token has been cancelled
        // meanwhile.
        throw;
    } catch (const CommandError&) {
        throw;
    } catch (const std::exception& error) {
        // Work that is told to stop may fail with some other exception on its way out. With the
        // token cancelled, that counts as the cancellation and not as a failure of the analysis.
        if (token.isCancelled())
            throw Base::CancellationError();
        throw CommandError(CommandErrorCode::failed, label + ": " + failureText(error));
    } catch (...) {
        // The same rule for a thrown object that is no std::exception and so has no text to pass
        // on.
        if (token.isCancelled())
            throw Base::CancellationError();
        throw CommandError(CommandErrorCode::failed, label + ": Unbekannter Fehler.");
    }
}

} // namespace KorvelPodcast

// ---- transcript generation ----

namespace KorvelPodcast {

using namespace CommandAPI;
using PodcastCore::AssetTranscript;
using PodcastCore::Session;

namespace {

// Only exactly 1 takes the singular: 1 gives "1 Spur", 0 gives "0 Spuren" and 2 gives "2 Spuren".
std::string numbered(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The session without what a recognition run draws anew each time (word and marker ids), so that the
// same words heard again count as unchanged.
Session withoutRunIDs(Session session) {
    // The lists are copied out, changed and assigned back whole. `session` is a by-value
    // parameter, so the caller's session keeps its real ids.
    auto transcripts = session.sourceTranscripts.items();
    for (auto& transcript : transcripts)
        for (auto& word : transcript.words)
            word.id = Base::UUID();
    session.sourceTranscripts = std::move(transcripts);
    auto markers = session.reviewMarkers.items();
    // Only markers of the transcription stage lose their word link. A marker of another stage
    // keeps it, so a difference there still counts as a change.
    for (auto& marker : markers)
        if (marker.stage == PodcastCore::AutopilotStageKind::transcription)
            marker.sourceWordID.reset();
    session.reviewMarkers = std::move(markers);
    return CommandAPIHost::normalized(std::move(session));
}

// Gives one row for each track, also for a track without a single recognized word. Words and
// issues come from the recognition result, but the review markers are counted in `next`, the
// session with the transcripts installed. The order of `tracks` becomes the order of the rows and
// later of the plan's changes.
Commands::TranscriptReport transcriptReport(const std::vector<AssetTranscript>& result,
                                            const std::vector<PodcastCore::Track>& tracks,
                                            const std::string& engine, const std::string& locale,
                                            const Session& next) {
    Commands::TranscriptReport report;
    report.engine = engine;
    report.locale = locale;
    for (const auto& track : tracks) {
        Commands::TranscriptReport::Track row;
        row.trackID = track.id;
        row.trackName = track.name;
        // A track can own several transcripts, so the counts add up. With transcripts of 3 and 5
        // words on one track, its row says 8 segments: `segments` counts entries of `words`.
        for (const auto& transcript : result)
            if (transcript.sourceTrackID == track.id) {
                row.segments += static_cast<std::int64_t>(transcript.words.size());
                row.issues += static_cast<std::int64_t>(transcript.issues.size());
            }
        for (const auto& marker : next.reviewMarkers)
            row.reviewMarkers +=
                marker.stage == PodcastCore::AutopilotStageKind::transcription && marker.trackID == track.id;
        // Only the segments are summed for the whole report; issues and markers stay per track,
        // and transcriptPlan adds up the markers itself.
        report.segments += row.segments;
        report.tracks.push_back(std::move(row));
    }
    return report;
}

// Turns a recognition result into a plan the user can confirm: base.session is the state before,
// `next` the state expected after, and the Transcript work carries what is needed to perform it.
// Result, affected tracks and asset ids are taken over by the plan.
std::shared_ptr<ExternalPlan> transcriptPlan(const CommandAPIHost& host,
                                             const Commands::TranscriptReport& report,
                                             std::vector<AssetTranscript> result,
                                             const std::vector<PodcastCore::Track>& tracks,
                                             std::vector<Base::UUID> affected, std::set<Base::UUID> assetIDs,
                                             Session next, const CommandAPIHost::AnalysisBase& base) {
    const auto n = tracks.size();
    const auto s = static_cast<std::size_t>(report.segments);
    const std::string counts = numbered(n, "Spur", "Spuren");
    const std::string segments = numbered(s, "Textsegment", "Textsegmente");
    std::int64_t markers = 0;
    std::vector<Commands::PlanChange> changes;
    for (const auto& row : report.tracks) {
        markers += row.reviewMarkers;
        Commands::PlanChange change;
        change.kind = "transcript";
        change.description = "„" + row.trackName + "“: " +
                             numbered(static_cast<std::size_t>(row.segments), "Textsegment", "Textsegmente");
        // A track without markers gets only its segment count, for example "„Anna“: 12
        // Textsegmente"; with two markers " · 2 Prüfmarken" follows.
        if (row.reviewMarkers >= 1)
            change.description +=
                " · " + numbered(static_cast<std::size_t>(row.reviewMarkers), "Prüfmarke", "Prüfmarken");
        change.trackID = row.trackID;
        changes.push_back(std::move(change));
    }
    // Copied before `affected` is moved into the plan below.
    const std::set<Base::UUID> chosen(affected.begin(), affected.end());
    // An existing transcript counts as replaced only if both its source track and its asset belong
    // to this run. One without a source track doesn't count. The answer decides the extra note and
    // raises the risk from low to medium, since corrections made by hand are lost with the old
    // text.
    const bool replaces = std::any_of(
        base.session.sourceTranscripts.begin(), base.session.sourceTranscripts.end(), [&](const auto& t) {
            return t.sourceTrackID && chosen.contains(*t.sourceTrackID) && assetIDs.contains(t.assetID);
        });
    std::vector<std::string> notes{
        "Lokal erkannt mit " + report.engine + " (" + report.locale +
        "). Der Text bleibt in Brisolette Pro; er steht danach im Transkript-Editor."};
    if (replaces)
        notes.push_back("Ersetzt das bisherige Transkript dieser Quelldateien, auch Korrekturen von Hand. "
                        "Rückgängig stellt es wieder her.");
    if (markers > 0)
        notes.push_back(numbered(static_cast<std::size_t>(markers), "Prüfmarke", "Prüfmarken") +
                        " für unsichere Wörter und gemeinsame Zeitmarken.");
    std::vector<Commands::PlanTrack> planTracks;
    for (const auto& track : tracks)
        planTracks.push_back(Commands::PlanTrack{"audio", track.id, std::nullopt, track.name});
    return std::make_shared<ExternalPlan>(
        Commands::TranscriptGenerate::id(), "Transkript übernehmen",
        "Transkript für " + counts + " übernehmen · " + segments,
        "Transkript für " + counts + " übernommen · " + segments, replaces ? PlanRisk::medium : PlanRisk::low,
        base.projectID, base.revision, base.session, std::move(next),
        ExternalPlan::Transcript{std::move(result), std::move(affected), std::move(assetIDs)},
        std::move(changes), std::move(planTracks), std::move(notes), host.now(), base.client);
}

} // namespace

// Checks the input against the live session and settles all that the run needs: tracks, locale,
// bleed suppression and engine. Nothing is recognized here. Both generateTranscript and a sequence
// step come through this method, so a refusal is the same for both.
CommandAPIHost::TranscriptRequest
CommandAPIHost::transcriptRequest(const Commands::TranscriptGenerate::Input& input) const {
    const TranscriptionDisplay& settings = transcription(store_);
    if (settings.isRunning())
        throw CommandError(CommandErrorCode::busy,
                           "In Brisolette Pro läuft gerade eine Transkription. Danach erneut versuchen.");
    const auto tracks = session().visibleAudioTracks();
    std::vector<Base::UUID> candidates;
    // Tracks named by the client must exist among the visible audio tracks and must be distinct.
    // Clips are not looked at in this branch. An empty list passes both checks and is refused
    // further down, together with the case that no track has clips.
    if (input.trackIDs) {
        for (const auto& id : *input.trackIDs)
            if (std::none_of(tracks.begin(), tracks.end(), [&](const auto& t) { return t.id == id; }))
                throw CommandError::invalid("trackIDs", "Die Audiospur " + id.text() + " gibt es nicht.");
        // The set drops repeats, so a smaller size reveals them: [A, B, A] has 3 entries but 2
        // distinct ones. transcriptFinding relies on distinct ids when it compares sizes.
        const std::set<Base::UUID> distinct(input.trackIDs->begin(), input.trackIDs->end());
        if (distinct.size() != input.trackIDs->size())
            throw CommandError::invalid("trackIDs", "Jede Spur nur einmal angeben.");
        candidates = *input.trackIDs;
    } else {
        // Without a choice, each visible audio track with at least one clip is taken, in session
        // order.
        for (const auto& track : tracks)
            if (!track.clips.empty())
                candidates.push_back(track.id);
    }
    if (candidates.empty())
        throw CommandError(CommandErrorCode::invalidParameter,
                           "Keine Audiospur mit Clips zum Transkribieren.",
                           std::vector<CommandIssue>{CommandIssue{"trackIDs", "Keine Spur mit Clips."}});
    std::vector<PodcastCore::AssistantTrackRef> refs;
    for (const auto& id : candidates)
        refs.push_back(PodcastCore::AssistantTrackRef::id(id));
    PodcastCore::AssistantStep checked;
    try {
        // The ids go through the assistant's interpreter as a transcribe step, so the same
        // resolving applies here as for that step. A refusal is mapped to the "trackIDs"
        // parameter.
        checked = PodcastCore::AssistantInterpreter::resolve(
            PodcastCore::AssistantStep::transcribe(PodcastCore::AssistantTracks::list(std::move(refs))),
            assistantContext(store_));
    } catch (const std::exception& error) {
        throw mapped(error, "trackIDs");
    }
    // The resolved step is read back through its variants: it has to be a transcribe step still
    // and its tracks an explicit list. Any other shape ends in the error below instead of a run on
    // unchecked tracks.
    const auto* transcribe = std::get_if<PodcastCore::AssistantStep::Transcribe>(&checked.value);
    const auto* list =
        transcribe ? std::get_if<std::vector<PodcastCore::AssistantTrackRef>>(&transcribe->tracks.value)
                   : nullptr;
    if (!list)
        throw CommandError(CommandErrorCode::failed, "Die Spuren für das Transkript wurden nicht geprüft.");
    TranscriptRequest request;
    // The ids of the checked list are used from here on, not `candidates`. A reference in any form
    // other than an id is passed over.
    for (const auto& ref : *list)
        if (const auto* id = std::get_if<Base::UUID>(&ref.value))
            request.trackIDs.push_back(*id);
    request.locale = settings.locale();
    request.suppressBleed = settings.suppressBleed();
    // An engine set on the transcription display stands in for the on-device one, as in the app's runs.
    request.engine = settings.engine;
    if (!request.engine) {
        auto local = std::make_shared<Platform::LocalSpeechEngine>(
            Platform::LocalSpeechEngine::optionsFor(request.locale, &settingsStore()));
        // `unavailable` returns the reason as text, or nothing when the engine can serve this
        // locale. Asking now refuses the request before a job is started.
        if (auto reason = local->unavailable(request.locale))
            throw CommandError(CommandErrorCode::notAvailable, *reason, std::nullopt,
                               std::map<std::string, std::string>{{"reason", "speech_unavailable"}});
        request.engine = std::move(local);
    }
    return request;
}

// Each awaiter is a named local before its co_await: this compiler destroys a temporary one twice.
MainTask transcriptFinding(CommandAPIHost& host, CommandAPIHost::TranscriptRequest request,
                           CommandAPIHost::AnalysisBase base,
                           std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                           CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end) {
    // Request and base are held by value and outlive a suspension, but `host` is only a reference.
    // After each co_await, `life` has to be checked before host or `end` is used again.
    auto life = host.life();
    try {
        // Collects the tracks from the snapshot, so their order is that of the session and not of
        // the request.
        std::vector<PodcastCore::Track> chosen;
        for (const auto& track : base.session.visibleAudioTracks())
            if (std::find(request.trackIDs.begin(), request.trackIDs.end(), track.id) !=
                    request.trackIDs.end() &&
                !track.clips.empty())
                chosen.push_back(track);
        // As the requested ids are distinct, equal sizes mean that each was found with clips. In a
        // sequence this matters: an earlier step may have changed the working session since the
        // request was checked.
        if (chosen.size() != request.trackIDs.size())
            throw CommandError(CommandErrorCode::failed,
                               "Eine Spur für das Transkript hat keine Clips mehr.");
        // `affected` holds the tracks and `assetIDs` the files behind their clips. A file used by
        // several clips is listed once.
        std::set<Base::UUID> assetIDs;
        std::vector<Base::UUID> affected;
        for (const auto& track : chosen) {
            affected.push_back(track.id);
            for (const auto& clip : track.clips)
                assetIDs.insert(clip.assetID);
        }
        const double n = static_cast<double>(chosen.size());
        // The pool thread works on copies captured by value, and the engine is kept alive by the
        // shared pointer inside the copied request. The session of the host is not touched from
        // there.
        auto transcribing =
            detached("Transkription", token, host.analysisPool(), [=]() -> std::vector<AssetTranscript> {
                return StudioTranscription::sourceTranscripts(
                    chosen, base.session, base.root, request.locale, *request.engine, request.suppressBleed,
                    *token, [progress, n](std::size_t index, double fraction, const std::string&) {
                        // Each track has an equal share of the whole. With 2 tracks, index 1 at
                        // fraction 0.5 gives (1 + 0.5) / 2 = 0.75. NaN is sorted out first because
                        // std::clamp would let it through.
                        const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
                        progress((static_cast<double>(index) + f) / n);
                    });
            });
        std::vector<AssetTranscript> result = co_await std::move(transcribing);
        // The host is gone, so nobody is left to take the result, and `end` is not called.
        if (life.expired())
            co_return;
        // Works out the session as it would be with the transcripts installed. This yields a new
        // session value; the project itself changes only when the plan is performed.
        auto installing = detached("Transkript", token, host.analysisPool(), [=] {
            return StudioTranscription::installingSourceTranscripts(result, affected, assetIDs, base.session);
        });
        Session next = co_await std::move(installing);
        if (life.expired())
            co_return;
        // Has to come before `result` is moved into the plan.
        auto report = transcriptReport(result, chosen, request.engine->name(), request.locale, next);
        // Both sides are stripped the same way, so only real differences in words, times or
        // markers lead to a plan. Without one, the finding has a message and the report but no
        // plan, which a sequence reads as a step with nothing to do.
        if (withoutRunIDs(next) == withoutRunIDs(base.session)) {
            CommandAPIHost::Finding finding{"Das Transkript ist unverändert. Nichts zu ändern."};
            finding.transcript = std::move(report);
            end(std::move(finding), nullptr);
            co_return;
        }
        auto plan = transcriptPlan(host, report, std::move(result), chosen, std::move(affected),
                                   std::move(assetIDs), std::move(next), base);
        auto finding = proposing(std::move(plan));
        finding.transcript = std::move(report);
        end(std::move(finding), nullptr);
    } catch (...) {
        // Covers errors of this function as well as those coming out of the two detached calls.
        // `end` then gets the exception in place of a finding.
        if (!life.expired())
            end(std::nullopt, std::current_exception());
    }
}

// The checks run before startAnalysis, so a refusal reaches the caller directly and leaves no job
// behind. The request is built before the base is taken.
Commands::Job CommandAPIHost::generateTranscript(const Commands::TranscriptGenerate::Input& input,
                                                 const std::string& client) {
    requireAnalysisAllowed();
    auto request = transcriptRequest(input);
    auto base = analysisBase(client);
    auto snapshot = base.session;
    const std::string message =
        "Transkript für " + numbered(request.trackIDs.size(), "Spur", "Spuren") + " wird lokal erstellt …";
    // The callback keeps its own copies of request and base, and transcriptFinding receives copies
    // again, because it goes on after this callback has returned.
    return startAnalysis(Commands::TranscriptGenerate::id(), client, message, std::move(snapshot),
                         [this, request, base](auto token, auto progress, auto end) {
                             transcriptFinding(*this, request, base, std::move(token), std::move(progress),
                                               std::move(end));
                         });
}

void CommandAPIHost::addSequenceRoutes(Routes& rows) {
    using namespace Commands;
    rows[TranscriptGenerate::id()] = [](CommandAPIHost& host,
                                        const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.generateTranscript(r->prepared->decode<TranscriptGenerate::Input>(), r->client));
    };
}

} // namespace KorvelPodcast

// ---- batch sequences ----

namespace KorvelPodcast {

using namespace CommandAPI;
using CommandSequence::Checked;
using PodcastCore::Session;

bool ExternalPlan::Sequence::operator==(const Sequence& other) const {
    return steps == other.steps;
}

namespace {

// Begins with a space since it is appended to a finished sentence. runSequence only throws with
// this text; the undo group around it has to make the promise true.
constexpr const char* takenBack =
    " Der ganze Sammelauftrag wurde zurückgenommen; das Projekt ist wie vorher.";

// `index` counts from 0 and the user reads from 1: index 0 becomes "Schritt 1 („…“)".
std::string stepName(const Checked& step) {
    return "Schritt " + std::to_string(step.index + 1) + " („" + step.descriptor.title + "“)";
}

// Only a decoding error is reworded, naming the action. The step number is added later by inStep,
// which planSequence puts around this call.
template <class Input> Input decodedStep(const Checked& step) {
    try {
        return JSONCoding::decode<Input>(step.input);
    } catch (const JSONCodingError&) {
        throw CommandError(CommandErrorCode::invalidParameter,
                           "Die Eingabe passt nicht zu „" + step.action() + "“.");
    }
}

// The kinds of change that the summary of a sequence counts as "Schnitte".
bool isCut(const std::string& kind) {
    return kind == "cut" || kind == "gap" || kind == "cameraCut";
}

// Erases every occurrence and searches on from the same position, as the text after it has moved
// up. `part` must not be empty: find would match it at once each time and the loop would not end.
std::string removed(std::string text, const std::string& part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

} // namespace

// Builds the typed request of one step with the same functions the single commands use, and their
// CommandErrors pass through. The type returned selects the finding function in runStep, so a new
// action needs a branch here and, with a request type of its own, one there. Otherwise it would
// land in the loudness branch.
CommandAPIHost::SequenceRequest CommandAPIHost::sequenceRequest(const Checked& step) const {
    using namespace Commands;
    const std::string& id = step.action();
    if (id == AudioSynchronize::id())
        return syncRequest(decodedStep<AudioSynchronize::Input>(step));
    if (id == TranscriptGenerate::id())
        return transcriptRequest(decodedStep<TranscriptGenerate::Input>(step));
    if (id == AudioDetectFillers::id())
        return FillerRequest{fillerSettings(decodedStep<AudioDetectFillers::Input>(step)),
                             fillerRecognizer(), transcription(store_).locale()};
    if (id == AudioNormalize::id())
        return normalizeRequest(decodedStep<AudioNormalize::Input>(step));
    if (id == AudioDetectPauses::id())
        return pauseSettings(decodedStep<AudioDetectPauses::Input>(step));
    if (id == AudioDetectSilence::id())
        return silenceSettings(decodedStep<AudioDetectSilence::Input>(step));
    if (id == AudioAnalyzeLoudness::id())
        return loudnessRequest(decodedStep<AudioAnalyzeLoudness::Input>(step));
    if (id == VideoGenerateMulticamEdit::id())
        return speakerSettings(decodedStep<SpeakerInput>(step));
    throw CommandError(CommandErrorCode::notAvailable,
                       "„" + id + "“ kann kein Schritt eines Sammelauftrags sein.", std::nullopt,
                       std::map<std::string, std::string>{{"reason", "not_a_step"}});
}

// Keeps the error's code and rewrites what locates it. An issue at "$", the whole input, now
// points at the step itself, and one at "trackIDs" becomes the step's path followed by
// ".trackIDs". Existing details remain, except that "step" and "action" are set anew; index 1
// gives step "2".
CommandError CommandAPIHost::inStep(const CommandError& error, const Checked& step) {
    CommandError named = error;
    named.message = stepName(step) + ": " + error.message;
    if (named.issues)
        for (auto& issue : *named.issues)
            issue.path = issue.path == "$" ? step.path() : step.path() + "." + issue.path;
    auto details = error.details.value_or(std::map<std::string, std::string>{});
    details["step"] = std::to_string(step.index + 1);
    details["action"] = step.action();
    named.details = std::move(details);
    return named;
}

// Looks at the first filler step only. It passes if a recognizer is available, or if each
// microphone track it works on already has words or gets them from a transcript step before it. So
// [transcript, fillers] can pass where [fillers, transcript] is refused.
void CommandAPIHost::requireWordProtection(const std::vector<SequenceStep>& steps) const {
    const FillerRequest* fillers = nullptr;
    const Checked* at = nullptr;
    // The tracks a transcript step before the filler step will have words for.
    std::set<Base::UUID> covered;
    for (const auto& s : steps) {
        if (const auto* transcript = std::get_if<TranscriptRequest>(&s.request))
            covered.insert(transcript->trackIDs.begin(), transcript->trackIDs.end());
        // The assignment in the condition is intended: `fillers` is null again after each step of
        // another kind, so it is null after the loop if there was no filler step. The break keeps
        // later transcript steps out of `covered`.
        if ((fillers = std::get_if<FillerRequest>(&s.request))) {
            at = &s.step;
            break;
        }
    }
    if (!fillers)
        return;
    std::string reason = "Ohne Wortschutz: Keine Spracherkennung für Füllwörter angeschlossen.";
    if (fillers->recognizer) {
        // The recognizer answers at once here; the checks after this still guard against a change meanwhile.
        const auto why = fillers->recognizer->unavailable(fillers->locale);
        // No reason means the recognizer is ready, and then no transcript is needed.
        if (!why)
            return;
        reason = *why;
    }
    const Session& session = this->session();
    std::vector<std::string> missing;
    for (const auto& track : PodcastCore::PauseShortening::microphoneTracks(session)) {
        // With a track choice in the settings, only the chosen tracks need words; without one, all
        // microphone tracks do.
        if (fillers->settings.trackIDs &&
            std::find(fillers->settings.trackIDs->begin(), fillers->settings.trackIDs->end(), track.id) ==
                fillers->settings.trackIDs->end())
            continue;
        if (!covered.contains(track.id) && PodcastCore::TranscriptEdits::tokens(session, track.id).empty())
            missing.push_back("„" + track.name + "“");
    }
    if (missing.empty())
        return;
    std::string names;
    for (const auto& name : missing)
        names += (names.empty() ? "" : ", ") + name;
    // The text and the details count from 1 and the issue path from 0: a filler step at index 2 is
    // "Schritt 3" and "steps[2].action".
    const std::string n = std::to_string(at->index + 1);
    throw CommandError(
        CommandErrorCode::invalidParameter,
        stepName(*at) + " braucht Wortschutz, damit Wörter nicht angeschnitten werden. " + reason + " Für " +
            names +
            " gibt es kein Transkript. Einen Schritt transcript.generate vor audio.detect_fillers "
            "einfügen.",
        std::vector<CommandIssue>{
            CommandIssue{"steps[" + std::to_string(at->index) + "].action", "Braucht ein Transkript davor."}},
        std::map<std::string, std::string>{
            {"reason", "missing_dependency"}, {"step", n}, {"requires", "transcript.generate"}});
}

// Puts the text on the running analysis job, but only if that job is a sequence. The first running
// analysis decides: if it belongs to another action, nothing is changed.
void CommandAPIHost::announce(const std::string& text) {
    for (const auto& job : work_->jobs())
        if (job->kind == "analysis" && job->state == CommandJobState::running) {
            if (job->action != Commands::EditPlanSequence::id())
                return;
            job->message = text;
            job->updated = now();
            // Message, time and version are all set before the bump, so that whoever it wakes
            // finds the new state.
            ++job->version;
            work_->bump();
            return;
        }
}

// Joins the findings of all steps into one. Steps with a plan become the steps of a joint plan,
// from base.session to the state after the last of them; the others appear only in the records and
// notes. If no step has a plan, the result is a message without one.
CommandAPIHost::Finding
CommandAPIHost::sequenceFinding(const std::vector<std::pair<Checked, Finding>>& results,
                                const AnalysisBase& base) const {
    // Starts as the unchanged session and is replaced by each plan's expected state. As each step
    // was planned on the result of the one before, the last value already contains all changes.
    Session expected = base.session;
    std::vector<Commands::PlanChange> changes;
    std::vector<Commands::PlanTrack> tracks;
    std::vector<std::string> notes;
    std::vector<Commands::SequenceStep> records;
    std::vector<ExternalPlan::Step> planSteps;
    PlanRisk risk = PlanRisk::low;
    Finding joint;
    std::int64_t cuts = 0;
    for (const auto& [step, finding] : results) {
        const auto n = step.index + 1;
        // Reports of the same kind replace each other, so the joint finding shows the one of the
        // latest step that has it.
        if (finding.synchronization)
            joint.synchronization = finding.synchronization;
        if (finding.speakerActivity)
            joint.speakerActivity = finding.speakerActivity;
        if (finding.transcript)
            joint.transcript = finding.transcript;
        if (finding.loudness)
            joint.loudness = finding.loudness;
        Commands::SequenceStep record;
        record.step = n;
        record.action = step.action();
        record.title = step.descriptor.title;
        if (const auto& plan = finding.plan) {
            record.cutCount = std::count_if(plan->changes.begin(), plan->changes.end(),
                                            [](const auto& c) { return isCut(c.kind); });
            record.title = plan->title;
            record.state = "changes";
            record.summary = plan->summary;
            record.changeCount = static_cast<std::int64_t>(plan->changes.size());
            record.notes = plan->notes;
            // Copied by value so that the step number can be written into the change without
            // altering the step's own plan.
            for (auto change : plan->changes) {
                change.step = n;
                changes.push_back(std::move(change));
            }
            // Two steps often work on the same track; an equal entry is listed once, at its first
            // place.
            for (const auto& track : plan->tracks)
                if (std::find(tracks.begin(), tracks.end(), track) == tracks.end())
                    tracks.push_back(track);
            // The joint plan is as risky as its riskiest step. std::max relies on the order in
            // which the PlanRisk values compare.
            risk = std::max(risk, plan->risk);
            expected = plan->expected;
            // The step keeps its own expected session. runSequence compares against it after each
            // step, not just at the end.
            planSteps.push_back(
                ExternalPlan::Step{n, plan->action, plan->title, plan->done, plan->work, plan->expected});
            // No plan and no loudness report means the step found nothing to change; a loudness
            // step lands in the last branch, as a report.
            cuts += record.cutCount;
        } else if (!finding.loudness) {
            record.state = "nothing_to_do";
            // The note says this in its own words, so "Das Transkript ist unverändert. Nichts zu
            // ändern." is cut to "Das Transkript ist unverändert."
            record.summary = removed(finding.message, " Nichts zu ändern.");
            notes.push_back(stepName(step) + ": " + record.summary + " Er läuft nicht mit.");
        } else {
            record.state = "report";
            record.summary = finding.message;
            notes.push_back(stepName(step) +
                            " misst nur das Ergebnis der Schritte davor; er läuft nicht mit.");
        }
        records.push_back(std::move(record));
    }
    joint.sequence = records;
    // Reports may still be attached to `joint`, but there is nothing to confirm.
    if (planSteps.empty()) {
        std::string items;
        for (const auto& r : records)
            items += (items.empty() ? "" : " · ") + ("Schritt " + std::to_string(r.step) + " " + r.summary);
        joint.message = "Nichts zu ändern: " + items + ".";
        return joint;
    }
    // Counts only the steps that will run. Of three steps with one report and one without changes,
    // a single step remains: "1 Schritt als ein Rückgängig-Schritt: …", with " · 4 Schnitte" at
    // the end if its plan cuts four times.
    const auto k = static_cast<std::int64_t>(planSteps.size());
    std::string summary = (k == 1 ? std::string("1 Schritt") : std::to_string(k) + " Schritte") +
                          " als ein Rückgängig-Schritt: ";
    std::string done = "Sammelauftrag: ";
    for (std::size_t i = 0; i < planSteps.size(); ++i) {
        summary += (i ? " → " : "") + planSteps[i].title;
        done += (i ? " · " : "") + planSteps[i].done;
    }
    if (cuts >= 1)
        summary += " · " + std::to_string(cuts) + (cuts == 1 ? " Schnitt" : " Schnitte");
    // Put in front of the notes gathered from the steps, as it applies to the whole plan.
    notes.insert(notes.begin(),
                 "Die Schritte laufen nacheinander, jeder auf dem Ergebnis der Schritte davor. Die App "
                 "prüft jeden gegen den Plan; scheitert einer, nimmt sie den ganzen Auftrag zurück.");
    auto plan = std::make_shared<ExternalPlan>(
        Commands::EditPlanSequence::id(), "Sammelauftrag", summary, done, risk, base.projectID, base.revision,
        base.session, std::move(expected), ExternalPlan::Sequence{std::move(planSteps)}, std::move(changes),
        std::move(tracks), std::move(notes), now(), base.client);
    // The plan records all steps, also those that won't run, while its Sequence work holds only
    // the ones to perform.
    plan->steps = std::move(records);
    joint.message = "Plan bereit: " + summary + ". edit_commit bittet den User um Bestätigung.";
    joint.plan = std::move(plan);
    return joint;
}

namespace {

// The state one batch shares across its callbacks, held by shared_ptr so that it lives until the
// last of them is done. `base` stays as it was at the start and `working` moves on with each
// planned step. The size of `results` is also the index of the next step. `host` is a bare
// reference, so it may be used only while its life lasts.
struct BatchRun {
    CommandAPIHost& host;
    std::vector<CommandAPIHost::SequenceStep> steps;
    CommandAPIHost::AnalysisBase base;
    Session working;
    std::shared_ptr<AutopilotCore::PipelineCancellation> token;
    CommandAPIHost::Progress progress;
    CommandAPIHost::FindingEnd end;
    std::vector<std::pair<Checked, CommandAPIHost::Finding>> results;
};

// Starts the next step, or ends the run when all have a result. It returns before the step is
// finished; the step's end callback stores the result and queues the next call.
void runStep(const std::shared_ptr<BatchRun>& run) {
    const std::size_t k = run->results.size();
    const std::size_t count = run->steps.size();
    if (k == count) {
        run->end(run->host.sequenceFinding(run->results, run->base), nullptr);
        return;
    }
    // Checked between steps, so that a step isn't begun after a cancellation. It comes after the
    // test for the end: a batch whose last step is done still delivers its finding.
    if (run->token->isCancelled()) {
        run->end(std::nullopt, std::make_exception_ptr(Base::CancellationError()));
        return;
    }
    const Checked step = run->steps[k].step;
    run->host.announce("Schritt " + std::to_string(k + 1) + " von " + std::to_string(count) + ": " +
                       step.descriptor.title + " …");
    // Only the session is exchanged, so the step sees the result of the earlier steps while
    // revision, project and client stay those of the start.
    CommandAPIHost::AnalysisBase base = run->base;
    base.session = run->working;
    // Maps the step's progress into its share of the whole: the second of 4 steps at 0.5 gives (1
    // + 0.5) / 4 = 0.375. NaN counts as 0, since std::clamp doesn't catch it.
    CommandAPIHost::Progress progress = [whole = run->progress, k, count](double p) {
        const double part = std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0);
        whole((static_cast<double>(k) + part) / static_cast<double>(count));
    };
    std::weak_ptr<int> life = run->host.life();
    // Ends the batch at the first failure, without starting another step. A CommandError gets the
    // step's name and path; anything else, cancellation included, is handed on unchanged. Without
    // a finding, `failure` must be set.
    CommandAPIHost::FindingEnd ended = [run, step, life](std::optional<CommandAPIHost::Finding> finding,
                                                         std::exception_ptr failure) {
        if (!finding) {
            try {
                std::rethrow_exception(failure);
            } catch (const CommandError& error) {
                run->end(std::nullopt, std::make_exception_ptr(CommandAPIHost::inStep(error, step)));
            } catch (...) {
                run->end(std::nullopt, std::current_exception());
            }
            return;
        }
        // Has to be read before the finding is moved into the results. A step without a plan
        // leaves the working session as it is for the next one.
        if (finding->plan)
            run->working = finding->plan->expected;
        // This also advances the run, as runStep takes the size of the results as its index.
        run->results.emplace_back(step, std::move(*finding));
        // The next step starts from the event loop, not from inside the last one's end.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [run, life] {
                if (!life.expired())
                    runStep(run);
            },
            Qt::QueuedConnection);
    };
    // The type of the request picks the finding function at compile time. Each gets the same base,
    // token, progress and end callback, so a step runs like the single analysis, only on the
    // working session.
    std::visit(
        [&](const auto& request) {
            using R = std::decay_t<decltype(request)>;
            if constexpr (std::is_same_v<R, CommandAPIHost::SyncRequest>)
                syncFinding(run->host, request, base, run->token, progress, ended);
            else if constexpr (std::is_same_v<R, CommandAPIHost::FillerRequest>)
                fillerFinding(run->host, request.settings, base, request.recognizer, request.locale,
                              run->token, progress, ended);
            else if constexpr (std::is_same_v<R, CommandAPIHost::NormalizeRequest>)
                normalizeFinding(run->host, request, base, run->token, progress, ended);
            else if constexpr (std::is_same_v<R, PodcastCore::PauseSettings>)
                pauseFinding(run->host, request, base, run->token, progress, ended);
            else if constexpr (std::is_same_v<R, PodcastCore::SilenceSettings>)
                silenceFinding(run->host, request, base, run->token, progress, ended);
            else if constexpr (std::is_same_v<R, PodcastCore::SpeakerFollowSettings>)
                speakerFinding(run->host, request, base, true, run->token, progress, ended);
            else if constexpr (std::is_same_v<R, CommandAPIHost::TranscriptRequest>)
                transcriptFinding(run->host, request, base, run->token, progress, ended);
            else
                loudnessFinding(run->host, request, base, run->token, progress, ended);
        },
        run->steps[k].request);
}

} // namespace

// Checks everything that can be refused without an analysis, then starts a single job for the
// whole batch. The steps are validated against the project as it is now; what an earlier step
// changes shows only during the run.
Commands::Job CommandAPIHost::planSequence(const Commands::EditPlanSequence::Input& input,
                                           const std::string& client) {
    auto checked = CommandSequence::check(input.steps, policy_);
    if (!checked)
        throw checked.error();
    requireAnalysisAllowed();
    // Kept for comparing, as the requests below are built from the live session one after the
    // other.
    const Session snapshot = session();
    std::vector<SequenceStep> steps;
    for (const auto& step : checked.value()) {
        try {
            steps.push_back(SequenceStep{step, sequenceRequest(step)});
        } catch (const CommandError& error) {
            throw inStep(error, step);
        }
    }
    // Needs the finished requests of all steps, because a transcript step can cover the tracks of
    // a later filler step.
    requireWordProtection(steps);
    // Asked again after the checks, together with the session, because either may have changed
    // while they ran. A changed project is refused with the current revision, so that the client
    // can plan anew.
    requireAnalysisAllowed();
    if (!(session() == snapshot))
        throw CommandError(
            CommandErrorCode::staleRevision,
            "Das Projekt hat sich während der Prüfung geändert. Bitte erneut planen.", std::nullopt,
            std::map<std::string, std::string>{{"revision", std::to_string(sessionRevision())}});
    auto base = analysisBase(client);
    const std::string message =
        "Sammelauftrag mit " + std::to_string(steps.size()) + " Schritten wird lokal vorbereitet …";
    auto snapshotted = base.session;
    return startAnalysis(
        Commands::EditPlanSequence::id(), client, message, std::move(snapshotted),
        [this, steps, base](auto token, auto progress, auto end) {
            // Shared, because the run goes on in callbacks after this function has returned. The
            // working session starts equal to the base, and the results start empty, which makes
            // step 0 the first.
            auto run = std::make_shared<BatchRun>(BatchRun{
                *this, steps, base, base.session, std::move(token), std::move(progress), std::move(end), {}});
            runStep(run);
        });
}

// Performs the steps in order on the live project and stops at the first that throws or deviates.
// If the second of three deviates, the third is not performed. It undoes nothing itself; the
// exception tells the caller to.
void CommandAPIHost::runSequence(const std::vector<ExternalPlan::Step>& steps) {
    for (const auto& step : steps) {
        const std::string name = "Schritt " + std::to_string(step.number) + " („" + step.title + "“)";
        // Remembered so that a deviation can quote the status only if this step has set a new one,
        // and not a leftover of an earlier action.
        const std::string earlier = status();
        try {
            // Keeps sequences flat: a step whose work is itself a sequence is refused before
            // perform is called.
            if (std::holds_alternative<ExternalPlan::Sequence>(step.work))
                throw CommandError(CommandErrorCode::failed,
                                   "Diese Änderung kann kein Schritt eines Sammelauftrags sein.");
            perform(step.work);
        } catch (const std::exception& error) {
            throw CommandError(CommandErrorCode::failed,
                               name + " ist gescheitert: " + failureText(error) + takenBack);
        }
        // A step can finish without an exception and still give a different result from the plan.
        // The next step was planned on exactly this expected state, so the batch may not go on
        // from another. Both sides are normalized before the comparison.
        if (!(normalized(session()) == normalized(step.expected)))
            throw CommandError(
                CommandErrorCode::failed,
                name + " wich vom Plan ab" +
                    (status() != earlier ? " (" + status() + ")" : std::string()) + "." +
                    takenBack);
    }
}

} // namespace KorvelPodcast
