/*
 * Carries out one assistant step on the studio store and reports a result text, an error or a
 * cancellation. runAssistantStep is the way in: it prefers an installed action handler, then tries
 * the steps that finish immediately, and finally awaits a coroutine for a long one. The long steps
 * start a store job and suspend on a small awaiter until its callback or the idle signal arrives.
 * Many steps judge success by comparing the session before and after and take the reason for a
 * failure from the status line, so both have to be read before the command runs.
 */
#include "KorvelPodcast/Assistant/AssistantSteps.hpp"

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "Base/Tasks.hpp"
#include "Base/Unicode.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Export/StudioAudioExport.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Transcript/StudioTranscription.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::AssistantEffect;
using PodcastCore::AssistantError;
using PodcastCore::AssistantStep;
using PodcastCore::Session;
using Kind = AssistantError::Kind;

// ---- track ids, range selection, export destination ----

std::vector<Base::UUID> assistantTrackIDs(const PodcastCore::AssistantTracks& tracks) {
    // Order and duplicates are kept. References that hold no id, and track choices that are not a
    // list, add nothing, so an empty result does not tell which of the two it was.
    std::vector<Base::UUID> ids;
    if (const auto* list = std::get_if<std::vector<PodcastCore::AssistantTrackRef>>(&tracks.value))
        for (const auto& ref : *list)
            if (const auto* id = std::get_if<Base::UUID>(&ref.value))
                ids.push_back(*id);
    return ids;
}

// Replaces the whole selection, video and clips included, with the given tracks and range. Nothing
// happens while the store can't be edited.
void selectAssistantRange(StudioStore& store, PodcastCore::EditRange range,
                          const std::vector<Base::UUID>& tracks) {
    if (!store.canEdit())
        return;
    store.selection().setVideoEditingFocused(false);
    store.selection().clearAuxiliarySelection();
    store.selection().setSelectedVideoTracks({});
    store.selection().setSelectedVideoClips({});
    store.selection().setSelectedVideoClip(std::nullopt);
    store.selection().clearAuxiliarySelection();
    store.selection().setSelectedTimelineClips({});
    // The set drops duplicates and order, so the single selected track is taken from the vector:
    // the first one the caller named.
    store.selection().setSelectedTracks(std::set<Base::UUID>(tracks.begin(), tracks.end()));
    store.selection().setSelectedTrack(tracks.empty() ? std::optional<Base::UUID>() : tracks.front());
    store.selection().clearAuxiliarySelection();
    store.selection().setSelectedClip(std::nullopt);
    store.selection().clearAuxiliarySelection();
    // A range of no length, such as 480 to 480, clears the edit range; what remains is a jump to
    // that position.
    store.setEditRange(range.lower == range.upper ? std::optional<PodcastCore::EditRange>() : range);
    // During playback the cursor stays where it is, and only the timeline view moves to the range.
    if (!store.isPlaying())
        store.setCursor(range.lower);
    store.focusTimeline(range.lower);
}

namespace {

// Leaves room for ".99.wav" and more within the 255 bytes of a file name.
constexpr std::size_t exportNameBytes = 200;

// Tests a decoded code point, not a byte. 0x80 to 0x9F are control characters as code points, but
// bytes of that range also occur inside ordinary UTF-8 characters, so calling this per byte would
// damage umlauts.
bool breaksName(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == '/' ||
           c == ':' || c == '\\';
}

} // namespace

// Makes a file name without extension from the title: "Folge 3: A/B" becomes "Folge 3- A-B". The
// UTF-8 is repaired first because the decoding loop and the grapheme functions work on the result.
std::string assistantExportName(std::string_view title) {
    const std::string valid = Base::Unicode::repairedUTF8(title);
    const std::string_view trimmed = Base::Unicode::trimWhitespace(valid);
    std::string name;
    for (std::size_t at = 0; at < trimmed.size();) {
        char32_t c = 0;
        const std::size_t length = Base::Unicode::decodeUTF8(trimmed, at, c);
        // A length of zero would leave the position unchanged and the loop would never end.
        if (length == 0)
            break;
        if (breaksName(c))
            name += '-';
        else
            name.append(trimmed.substr(at, length));
        at += length;
    }
    if (name.size() > exportNameBytes) {
        // The most whole characters that fit: a cut inside an emoji sequence would leave half of it.
        std::size_t low = 0, high = Base::Unicode::graphemeCount(name);
        // Searches for the largest number of graphemes whose prefix fits. Rounding the middle up
        // is what ends the loop: with low 3 and high 4, rounding down would give 3 again and
        // again. If not even the first grapheme fits, the name ends up empty.
        while (low < high) {
            const std::size_t middle = (low + high + 1) / 2;
            if (Base::Unicode::prefixGraphemes(name, middle).size() <= exportNameBytes)
                low = middle;
            else
                high = middle - 1;
        }
        name = Base::Unicode::prefixGraphemes(name, low);
    }
    // Checked after the cut, which can empty the name. A leading dot would hide the file on Unix
    // systems, and it also covers the names "." and "..".
    if (name.empty() || name.front() == '.')
        return "Export";
    return name;
}

// A folder session gets a path in its own bounces folder without asking. For other sessions the
// choice is left to the user, and no value means that no place was chosen.
std::optional<std::string> assistantExportDestination(StudioStore& store,
                                                      const AudioFileSupport::AudioExportSettings& settings) {
    const std::string root = store.workRoot();
    if (!PodcastCore::SessionPaths::isFolderSession(root))
        return chooseAudioExportDestination(store, settings);
    const std::string folder = PodcastCore::SessionPaths::bounces(root);
    // With the error_code overload a folder that can't be created does not throw here, and one
    // that already exists is no error.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string file = PodcastCore::SessionPaths::join(
        folder, assistantExportName(store.session().title) + "." +
                    std::string(AudioFileSupport::fileExtension(settings.format)));
    std::set<std::string> occupied;
    return AudioFileSupport::AudioExportSettings::uniqueDestination(file, occupied);
}

// ---- the step actions ----

namespace {

// Trailing slashes are dropped first, so "/a/b/" gives "b" and not an empty string. The root "/"
// has no last part and does give an empty string.
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// For co_return in the coroutines below. actAtOnce is an ordinary function and throws its
// AssistantError directly.
AssistantThrow failed(const std::string& message) {
    return assistantThrow(AssistantError(Kind::failed, message));
}

// What every action reads first: the session and status line before it, and the step's title.
struct Before {
    // A full copy, since the command changes the store's session in place and a reference would
    // compare it with itself.
    Session session;
    // Lets expectChange tell a message the command has just written from one that was already
    // there.
    std::string status;
    std::string title;

    Before(const StudioStore& store, const AssistantStep& step)
        : session(store.session()), status(studioStatus(store).status()), title(step.spec().title) {}

    // The command left the session as it was: its reason on the status line, else that it changed nothing.
    void expectChange(const StudioStore& store) const {
        // If the status line read "Bereit" before and still does, the command gave no reason and
        // the general sentence is used. A different text is taken as the reason.
        if (!(store.session() == session))
            return;
        throw AssistantError(Kind::failed, studioStatus(store).status() != status
                                               ? studioStatus(store).status()
                                               : "„" + title + "“ hat nichts verändert.");
    }
};

// Resumes the job once a callback of a store job came; the callback may come at once.
template <class T> struct Called {
    // Hands the job the callback it has to call. It runs inside await_suspend, when the coroutine
    // is already suspended, so a callback that comes at once is allowed.
    std::function<void(std::function<void(T)>)> subscribe;
    // Shared with the callback, which may outlive this awaiter. It stays empty until the first
    // call.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();

    bool await_ready() const noexcept { return false; }
    template <class P> void await_suspend(std::coroutine_handle<P> handle) {
        AssistantResume resume(handle, handle.promise().alive);
        // The init capture copies the shared pointer instead of capturing this, so the callback
        // does not depend on the awaiter's lifetime.
        subscribe([value = value, resume](T v) {
            // Only the first call counts. Resuming a coroutine a second time for the same
            // suspension would be undefined behaviour.
            if (*value)
                return;
            *value = std::move(v);
            resume.post();
        });
    }
    // Without a value the default is returned, which for bool is false and so reads as not
    // successful.
    T await_resume() { return value->value_or(T{}); }
};

// Resumes the job once the store is no longer busy (at once when it is not).
struct UntilIdle {
    StudioStore* store;
    bool await_ready() const noexcept { return !store->isBusy(); }
    template <class P> void await_suspend(std::coroutine_handle<P> handle) {
        AssistantResume resume(handle, handle.promise().alive);
        // The lambda needs the connection in order to end it, but connect() returns it only after
        // the lambda has been built. The shared object is filled afterwards and seen by both.
        auto connection = std::make_shared<QMetaObject::Connection>();
        QPointer<StudioStore> watched(store);
        *connection =
            QObject::connect(store, &StudioStore::isBusyChanged, store, [watched, connection, resume] {
                // The signal can also report that the store has become busy; the wait goes on
                // until it reports idle.
                if (watched.isNull() || watched->isBusy())
                    return;
                // Disconnected before resuming, so the next change of the busy state does not
                // resume the job again.
                QObject::disconnect(*connection);
                resume.post();
            });
    }
    void await_resume() const noexcept {}
};

// The actions that end before they return; throws AssistantError. None: the step is a long one.
std::optional<AssistantStepResult> actAtOnce(StudioStore& store, const AssistantStep& step) {
    // Built before any branch acts, since expectChange compares against this moment.
    const Before before(store, step);
    const AssistantStepResult plain;
    if (const auto* editor = std::get_if<AssistantStep::Editor>(&step.value)) {
        EditorDispatch::perform(store, PodcastCore::action(editor->command));
        // Only editing commands have to change the session. Others can succeed and leave it as it
        // was.
        if (step.spec().effect == AssistantEffect::edit)
            before.expectChange(store);
        return plain;
    }
    if (const auto* fades = std::get_if<AssistantStep::Fades>(&step.value)) {
        using Side = PodcastCore::AssistantFadeSide;
        // The two flags exclude the opposite side: in gives true and false, out gives false and
        // true, and any other value sets both.
        Editing::applyFades(store, PodcastCore::frames(fades->milliseconds / 1000), false,
                            fades->side != Side::out, fades->side != Side::in);
        before.expectChange(store);
        return plain;
    }
    if (const auto* fades = std::get_if<AssistantStep::Crossfades>(&step.value)) {
        Editing::applyFades(store, PodcastCore::frames(fades->milliseconds / 1000), true);
        before.expectChange(store);
        return plain;
    }
    if (const auto* add = std::get_if<AssistantStep::AddTracks>(&step.value)) {
        // Added one at a time and checked by the track count. If the second of three fails, the
        // first stays in the session and the error carries the status line.
        for (std::int64_t i = 0; i < add->count; ++i) {
            const std::size_t tracks = store.session().tracks.size();
            Editing::addTrack(store, add->channels);
            if (store.session().tracks.size() != tracks + 1)
                throw AssistantError(Kind::failed, studioStatus(store).status());
        }
        return plain;
    }
    if (const auto* rename = std::get_if<AssistantStep::RenameTrack>(&step.value)) {
        // Wrapped as a list of one to reuse the id lookup. A reference that holds no id leaves the
        // track names alone, and the step still ends normally.
        const auto ids = assistantTrackIDs(PodcastCore::AssistantTracks::list({rename->track}));
        if (!ids.empty()) {
            const std::string name = rename->name;
            updateTrack(store, ids.front(), "name", [&](PodcastCore::Track& t) { t.name = name; });
        }
        return plain;
    }
    if (const auto* flag = std::get_if<AssistantStep::SetFlag>(&step.value)) {
        const std::string key = "assistant." + std::string(PodcastCore::rawValue(flag->flag));
        const bool on = flag->on;
        const auto which = flag->flag;
        for (const auto& id : assistantTrackIDs(flag->tracks))
            updateTrack(store, id, key, [&](PodcastCore::Track& t) {
                // Mute and solo are named; every other flag value sets armed.
                if (which == PodcastCore::AssistantTrackFlag::mute)
                    t.mute = on;
                else if (which == PodcastCore::AssistantTrackFlag::solo)
                    t.solo = on;
                else
                    t.armed = on;
            });
        studioStatus(store).setStatus(std::string(PodcastCore::title(which)) +
                                      (on ? " aktiviert." : " deaktiviert."));
        return plain;
    }
    if (const auto* volume = std::get_if<AssistantStep::TrackVolume>(&step.value)) {
        const double db = volume->decibels;
        for (const auto& id : assistantTrackIDs(volume->tracks))
            updateTrack(store, id, "assistant.volume", [&](PodcastCore::Track& t) { t.volumeDB = db; });
        return plain;
    }
    if (const auto* seek = std::get_if<AssistantStep::Seek>(&step.value)) {
        store.seek(PodcastCore::frames(seek->seconds), true);
        // Focuses on the position the transport shows after the seek, not on the requested time,
        // so the view follows where it really landed.
        store.focusTimeline(store.transport().display().position);
        return plain;
    }
    if (const auto* range = std::get_if<AssistantStep::SelectRange>(&step.value)) {
        // The ends may come in either order and may be negative: from 20 to 5 selects 5 to 20, and
        // from -3 to 5 selects 0 to 5. If both are negative the range is empty at 0, which
        // selectAssistantRange treats as a jump to the start.
        const std::int64_t a = PodcastCore::frames(range->from);
        const std::int64_t b = PodcastCore::frames(range->to);
        std::int64_t lower = std::min(a, b), upper = std::max(a, b);
        lower = lower < 1 ? 0 : lower;
        upper = upper < 1 ? 0 : upper;
        selectAssistantRange(store, PodcastCore::EditRange{lower, upper}, assistantTrackIDs(range->tracks));
        return plain;
    }
    if (const auto* title = std::get_if<AssistantStep::SetTitle>(&step.value)) {
        Editing::setTitle(store, title->title);
        return plain;
    }
    if (const auto* chapter = std::get_if<AssistantStep::AddChapter>(&step.value)) {
        // Without a name the chapter is numbered after the present count, so with two chapters the
        // new one is "Kapitel 3".
        const std::string name =
            chapter->name.value_or("Kapitel " + std::to_string(store.session().chapters.size() + 1));
        Editing::addChapter(store, name, store.transport().display().position);
        before.expectChange(store);
        return plain;
    }
    if (std::holds_alternative<AssistantStep::InvertPhase>(step.value)) {
        StudioClipProcessing::invertSelectedPhase(store);
        before.expectChange(store);
        return plain;
    }
    if (std::holds_alternative<AssistantStep::OpenAudioSync>(step.value) ||
        std::holds_alternative<AssistantStep::OpenSpeakerFollow>(step.value)) {
        runAssistantHandoff(store, step);
        return plain;
    }
    // No value sends runAssistantStep on to the long steps. Returning a plain result here would
    // end such a step before it had begun.
    return std::nullopt;
}

// Works on the clips the current selection yields. An empty set is reported as missing context, so
// nothing is started for it.
AssistantJob<AssistantStepResult> normalizeStep(StudioStore& store, std::string title, double peakDB) {
    std::set<Base::UUID> ids = StudioClipProcessing::processingClipIDs(store);
    if (ids.empty())
        co_return assistantThrow(AssistantError(
            Kind::missingContext, "„" + title + "“ braucht ausgewählte Audioclips oder Audiospuren."));
    StudioStore* s = &store;
    Called<bool> normalized{[s, ids, peakDB](std::function<void(bool)> done) {
        StudioClipProcessing::startNormalizing(*s, ids, peakDB, std::move(done));
    }};
    const bool installed = co_await std::move(normalized);
    if (!installed)
        co_return failed(studioStatus(store).status());
    co_return AssistantStepResult{};
}

AssistantJob<AssistantStepResult> exportStep(StudioStore& store,
                                             PodcastCore::AssistantExportRequest request) {
    std::optional<AudioFileSupport::AudioExportSettings> settings;
    // Exceptions are caught and passed on as an AssistantThrow, which the caller finds in
    // settled.error.
    std::exception_ptr error;
    try {
        settings = audioExport(store).settings().applying(request);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return AssistantThrow{error};
    // pause() comes last because it acts: playback is stopped only once the other conditions hold,
    // and a refusal to pause ends the step too.
    if (!store.canEdit() || !store.hasAudio() || audioExport(store).isRunning() || !store.pause())
        co_return failed(studioStatus(store).status());
    std::optional<std::string> problem;
    try {
        // Checked before a destination is chosen, so the user is not asked for a place when the
        // export can't start.
        checkAudioExport(store, *settings);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (problem)
        co_return assistantThrow(AssistantError(Kind::missingContext, *problem));
    const std::optional<std::string> destination = assistantExportDestination(store, *settings);
    if (!destination)
        co_return failed("Export abgebrochen: kein Speicherort gewählt.");
    // Without a job the export did not start. Its own error is preferred, and the status line is
    // the fallback.
    JobHandle job = startAudioExport(store, *settings, *destination, false);
    if (!job)
        co_return failed(audioExport(store).error().value_or(studioStatus(store).status()));
    Called<bool> exported{[job](std::function<void(bool)> done) { job->onFinished(std::move(done)); }};
    const bool delivered = co_await std::move(exported);
    if (delivered)
        co_return AssistantStepResult{"Exportiert: " + lastComponent(*destination), 0, {}};
    // Looked at only after delivery has failed: an export that finished despite a stop request
    // counts as a success, while one that ended undelivered is a cancellation and not an error.
    if (assistant(store).progress.stopRequested())
        co_return AssistantThrow{std::make_exception_ptr(Base::CancellationError())};
    co_return failed(audioExport(store).error().value_or(studioStatus(store).status()));
}

AssistantJob<AssistantStepResult> transcribeStep(StudioStore& store, std::vector<Base::UUID> ids,
                                                 std::optional<PodcastCore::EditRange> range) {
    // Kept to decide afterwards whether the transcription changed anything.
    const Session before = store.session();
    // Reads *range without a check, so both uses below test the range first.
    const auto plays = [&](const PodcastCore::Track& track) {
        return std::find(ids.begin(), ids.end(), track.id) != ids.end() &&
               !StudioTranscription::spansWithin(track, *range).empty();
    };
    // Stops before starting when none of the chosen tracks has audio in the range. If at least one
    // has, the others are only listed as skipped.
    if (range && std::none_of(before.tracks.begin(), before.tracks.end(), plays))
        co_return failed("Im Bereich " + PodcastCore::clock(range->lower) + "–" +
                         PodcastCore::clock(range->upper) +
                         " liegen auf den gewählten Spuren keine Audioclips.");
    // The transcription leaves a named track out that plays nothing in the range; the result says so, as
    // the plan line named it. Numbered as the plan numbers the visible audio tracks.
    std::string passed;
    std::int64_t number = 0;
    for (const auto& track : before.tracks) {
        // Tracks tied to a video track take no number: for audio, tied, audio the numbers are 1,
        // none and 2.
        if (track.videoTrackID)
            continue;
        ++number;
        if (range && std::find(ids.begin(), ids.end(), track.id) != ids.end() && !plays(track))
            passed += (passed.empty() ? "" : ", ") +
                      PodcastCore::AssistantTrackNames::quoted(number, track.name);
    }
    if (!passed.empty())
        passed = " · übersprungen: " + passed + " (keine Audioclips im Bereich)";
    StudioTranscription::transcribeTracks(store, ids, range);
    // An own reference to the task, so it stays alive during the wait even if the display lets go
    // of it.
    std::shared_ptr<TranscriptionTask> task = transcription(store).task;
    if (!task)
        co_return failed(transcription(store).error().value_or(studioStatus(store).status()));
    // This callback carries no value, so true means only that the task has ended. Whether it
    // succeeded is decided by the checks below.
    Called<bool> ended{[task](std::function<void(bool)> done) {
        task->onFinished([done = std::move(done)] { done(true); });
    }};
    co_await std::move(ended);
    if (transcription(store).error())
        co_return failed(*transcription(store).error());
    // A changed session counts as success even after a stop request, so whatever was transcribed
    // is reported.
    if (!(store.session() == before)) {
        const std::set<Base::UUID> chosen(ids.begin(), ids.end());
        std::size_t words = 0;
        // Counts the words in all transcripts of the chosen tracks, including those that were
        // there before this step.
        for (const auto& transcript : store.session().sourceTranscripts)
            if (transcript.sourceTrackID && chosen.contains(*transcript.sourceTrackID))
                words += transcript.words.size();
        co_return AssistantStepResult{
            "Transkribiert · " + std::to_string(words) + (words == 1 ? " Wort" : " Wörter") + passed, 0,
            {}};
    }
    if (assistant(store).progress.stopRequested())
        co_return AssistantThrow{std::make_exception_ptr(Base::CancellationError())};
    co_return failed(studioStatus(store).status());
}

AssistantJob<AssistantStepResult> saveStep(StudioStore& store) {
    JobHandle job = store.saveProject(false);
    // No job has two causes, and isSaving tells them apart: a save already under way, or no place
    // chosen.
    if (!job)
        co_return failed(store.isSaving ? "Das Projekt wird gerade gesichert."
                                        : "Sichern abgebrochen: kein Speicherort gewählt.");
    Called<bool> saved{[job](std::function<void(bool)> done) { job->onFinished(std::move(done)); }};
    const bool ok = co_await std::move(saved);
    if (!ok)
        co_return failed(studioStatus(store).status());
    // Saved, but with no URL to name, so the result carries no text.
    if (!store.projectURL())
        co_return AssistantStepResult{};
    co_return AssistantStepResult{"Gesichert · " + lastComponent(*store.projectURL()), 0, {}};
}

AssistantJob<AssistantStepResult> importStep(StudioStore& store) {
    const Session before = store.session();
    // Compared at the end: an unchanged status line means the import never reported anything,
    // which is read as no file chosen.
    const std::string status = studioStatus(store).status();
    // The panel is modal: when it returns, the import has begun (busy) or there is none.
    Editing::importDialog(store);
    AssistantDisplay& display = assistant(store);
    // Kept in the display while this step waits, and dropped as soon as the store is idle so that
    // it does not point to a finished import.
    if (mediaImport(store).running())
        display.runImport = mediaImport(store).sharedCancellation();
    UntilIdle idle{&store};
    co_await std::move(idle);
    display.runImport.reset();
    if (!(store.session() == before)) {
        // The import's closing status line becomes the result text, without its full stop:
        // "Importiert." turns into "Importiert".
        std::string line = studioStatus(store).status();
        if (!line.empty() && line.back() == '.')
            line.pop_back();
        co_return AssistantStepResult{line, 0, {}};
    }
    if (display.progress.stopRequested())
        co_return AssistantThrow{std::make_exception_ptr(Base::CancellationError())};
    co_return failed(studioStatus(store).status() == status ? "Import abgebrochen: keine Datei gewählt."
                                                            : studioStatus(store).status());
}

// Runs through the installed preview handler; without one the step is reported as unavailable.
AssistantJob<AssistantStepResult> previewStep(StudioStore& store, AssistantStep step) {
    AssistantSteps& steps = assistantSteps(store);
    if (!steps.previews)
        co_return assistantThrow(AssistantError(
            Kind::unavailable,
            "„" + step.spec().title + "“ kann der Assistent in dieser Version noch nicht ausführen."));
    // The job and its progress reporter get the same cancellation, so both belong to this one run.
    auto cancel = nextAssistantCancellation(store);
    auto progress = assistant(store).progress.reporter(cancel);
    auto settled = co_await steps.previews(store, step, cancel, progress);
    if (settled.error)
        co_return AssistantThrow{settled.error};
    co_return AssistantStepResult{std::move(*settled.value), 0, {}};
}

// Follows the pattern of previewStep, but synchronizeAudio already yields a whole step result,
// which is passed on unchanged.
AssistantJob<AssistantStepResult> syncStep(StudioStore& store) {
    auto cancel = nextAssistantCancellation(store);
    auto progress = assistant(store).progress.reporter(cancel);
    auto settled = co_await synchronizeAudio(store, cancel, progress);
    if (settled.error)
        co_return AssistantThrow{settled.error};
    co_return std::move(*settled.value);
}

} // namespace

AssistantJob<AssistantStepResult> runAssistantStep(StudioStore& store, AssistantStep step) {
    AssistantSteps& steps = assistantSteps(store);
    // An installed handler takes over every step except renaming a track, which is still carried
    // out on the store below.
    if (steps.actions && !std::holds_alternative<AssistantStep::RenameTrack>(step.value)) {
        auto settled = co_await steps.actions(store, step);
        if (settled.error)
            co_return AssistantThrow{settled.error};
        co_return std::move(*settled.value);
    }
    std::optional<AssistantStepResult> done;
    std::exception_ptr error;
    // actAtOnce reports failure by throwing; this turns it into the same AssistantThrow form the
    // long steps use.
    try {
        done = actAtOnce(store, step);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return AssistantThrow{error};
    if (done)
        co_return std::move(*done);

    // Each branch fills the same variable, so error and value are handled once at the end. A
    // speaker follow step that is not resolved is refused with an error; a resolved one goes to
    // previewStep, as does any kind not named here.
    AssistantSettled<AssistantStepResult> settled;
    if (const auto* normalize = std::get_if<AssistantStep::Normalize>(&step.value))
        settled = co_await normalizeStep(store, step.spec().title, normalize->peakDB);
    else if (const auto* exporting = std::get_if<AssistantStep::ExportAudio>(&step.value))
        settled = co_await exportStep(store, exporting->request);
    else if (const auto* transcribe = std::get_if<AssistantStep::Transcribe>(&step.value))
        settled = co_await transcribeStep(store, assistantTrackIDs(transcribe->tracks), transcribe->range);
    else if (std::holds_alternative<AssistantStep::SaveProject>(step.value))
        settled = co_await saveStep(store);
    else if (std::holds_alternative<AssistantStep::ImportAudio>(step.value))
        settled = co_await importStep(store);
    else if (std::holds_alternative<AssistantStep::SyncAudio>(step.value))
        settled = co_await syncStep(store);
    else if (const auto* follow = std::get_if<AssistantStep::SpeakerFollow>(&step.value);
             follow && !follow->request.resolved)
        co_return failed("„" + step.spec().title + "“ wurde nicht geprüft.");
    else
        settled = co_await previewStep(store, step);
    // The value may be read only when there is no error, so this check has to stay ahead of the
    // dereference.
    if (settled.error)
        co_return AssistantThrow{settled.error};
    co_return std::move(*settled.value);
}

} // namespace KorvelPodcast
