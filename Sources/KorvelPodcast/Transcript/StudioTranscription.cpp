// The transcription run: its guards, the task that prepares the on-device engine, transcribes on a worker
// and installs the result only into the session it started from, and the install rules.

#include "KorvelPodcast/Transcript/StudioTranscription.hpp"

#include "AutopilotCore/Analysis/SpeechTrackIsolation.hpp"
#include "AutopilotCore/Transcription/SourceTranscriptionRunner.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/UncertainWords.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

namespace KorvelPodcast::StudioTranscription {

namespace {

using PodcastCore::AssetTranscript;
using PodcastCore::PodcastError;
using PodcastCore::ReviewMarker;
using PodcastCore::Session;
using PodcastCore::Track;

// Everything one run needs, fixed when it starts. The worker reads these copies and not the store,
// so edits made during the run cannot reach it; the snapshot also serves to detect such edits at
// the end.
struct Run {
    std::vector<Track> tracks;
    std::vector<Base::UUID> trackIDs;
    // The assets this run listens to, limited to the range if there is one. When the result is
    // installed, they decide which old transcripts of the chosen tracks are replaced.
    std::set<Base::UUID> assetIDs;
    std::optional<PodcastCore::EditRange> range;
    Session snapshot;
    std::string root;
    std::string locale;
    bool suppressBleed = true;
    // True when transcribeTracks created the engine itself. runTask relies on it to cast the
    // engine to LocalSpeechEngine, so it must not be set for an engine taken from the display.
    bool onDevice = false;
    std::shared_ptr<AutopilotCore::TranscriptionEngine> engine;
    // Shared with the display, where it is both the way to cancel the run and the mark by which
    // progress reports recognise their own run.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancel;
    std::shared_ptr<TranscriptionTask> task;
};

// A report of the worker, shown only while the run it belongs to is on display.
TrackProgress progressOf(QPointer<StudioStore> store,
                         std::shared_ptr<AutopilotCore::PipelineCancellation> cancel,
                         std::vector<std::string> names) {
    // The report arrives on the worker thread, so it does no more than queue a call to the
    // application's thread. The store and the display are looked at there.
    return [store, cancel, names](std::size_t index, double fraction, const std::string& text) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [store, cancel, names, index, fraction, text] {
                StudioStore* self = store.data();
                // The store may be gone by the time the call is handled. A fraction that is not
                // finite is dropped because clamp would let NaN through to the progress bar.
                if (self == nullptr || index >= names.size() || !std::isfinite(fraction))
                    return;
                TranscriptionDisplay& display = transcription(*self);
                // A queued report can arrive after its run has ended or a new one has begun.
                // Comparing the cancellation object keeps it from moving the bar of the later run.
                if (display.cancellation != cancel || !display.isRunning())
                    return;
                const double f = std::clamp(fraction, 0.0, 1.0);
                display.change([&] {
                    // Each track gets an equal share of the bar, whatever its length. With four
                    // tracks, the second one (index 1) half done gives (1 + 0.5) / 4 = 0.375.
                    display.setFraction((static_cast<double>(index) + f) / static_cast<double>(names.size()));
                    display.setMessage(names[index] + " · " + text);
                });
            },
            Qt::QueuedConnection);
    };
}

std::string statusOf(const std::vector<AssetTranscript>& transcripts, bool ranged,
                     TranscriptionDisplay& display) {
    std::size_t words = 0;
    std::size_t issues = 0;
    for (const auto& transcript : transcripts) {
        words += transcript.words.size();
        issues += transcript.issues.size();
    }
    // Issues take precedence over the word count, so a run that found issues but no words is not
    // reported as having no speech.
    if (issues > 0) {
        display.setError(std::nullopt);
        return "Transkript gespeichert · " + std::to_string(words) +
               (words == 1 ? " Textsegment · " : " Textsegmente · ") +
               std::to_string(issues) + (issues == 1 ? " Prüfstelle." : " Prüfstellen.");
    }
    if (words > 0)
        return (ranged ? "Bereich lokal transkribiert · "
                       : "Vollständige Quelldateien lokal transkribiert · ") +
               std::to_string(words) + " Textsegmente.";
    return "Analyse beendet · kein Sprachsignal erkannt.";
}

// Carries out one run: prepares the engine, transcribes on a worker and installs the result or
// reports why not. The run is passed by value and lives in the coroutine for its whole length.
MainTask runTask(QPointer<StudioStore> store, Run run) {
    std::string failure;
    bool wasCancelled = false;
    std::optional<std::vector<AssetTranscript>> result;
    bool prepared = true;
    if (run.onDevice) {
        try {
            // Done before the worker starts, so a failure here skips the transcription and goes
            // straight to the common ending. The cast is valid because onDevice is set just where
            // a LocalSpeechEngine was created.
            static_cast<const Platform::LocalSpeechEngine&>(*run.engine).prepare(run.locale);
        } catch (const std::exception& error) {
            failure = error.what();
            prepared = false;
        }
    }
    if (prepared) {
        std::vector<std::string> names;
        for (const auto& track : run.tracks)
            names.push_back(track.name);
        auto progress = progressOf(store, run.cancel, names);
        // The copy of the run shares the engine and the cancellation through its pointers, so both
        // stay alive while the worker uses them.
        auto work = [run, progress] {
            return sourceTranscripts(run.tracks, run.snapshot, run.root, run.locale, *run.engine,
                                     run.suppressBleed, *run.cancel, progress, run.range);
        };
        // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
        auto awaiter = settledOnWorker(store->workerPool(), work);
        WorkerOutcome<std::vector<AssetTranscript>> ended = co_await awaiter;
        // Without the store there is nowhere to install the result or show a message. The task is
        // still finished, as at the normal end.
        if (store.isNull()) {
            run.task->finish();
            co_return;
        }
        wasCancelled = ended.cancelled;
        failure = ended.failure;
        result = std::move(ended.value);
    }
    StudioStore& self = *store;
    TranscriptionDisplay& display = transcription(self);
    display.change([&] {
        // The token or the task cancelled meanwhile counts even when the worker finished.
        if (run.cancel->isCancelled() || run.task->isCancelled())
            wasCancelled = true;
        if (!wasCancelled && result) {
            // The transcript belongs to the session the run read. If clips or tracks changed
            // since, the result is discarded instead of being laid over the new state.
            if (!(self.session() == run.snapshot)) {
                failure = changedMeanwhile;
            } else {
                try {
                    installSourceTranscripts(self, *result, run.trackIDs, run.assetIDs);
                    studioStatus(self).setStatus(statusOf(*result, run.range.has_value(), display));
                } catch (const std::exception& error) {
                    failure = error.what();
                }
            }
            // An empty result is what the error branch below looks for, so a changed session or a
            // failed install has to clear it.
            if (!failure.empty())
                result.reset();
        }
        // Cancelling is checked first and gives a status line but no error, even if the worker
        // also returned a failure text.
        if (wasCancelled) {
            studioStatus(self).setStatus(cancelled);
        } else if (!result) {
            display.setError(failure);
            studioStatus(self).setStatus(failedPrefix + failure);
        }
        // Cancelled, failed and successful runs all come through here. Dropping the cancellation
        // also makes progress reports that are still queued fail their comparison.
        self.setIsBusy(false);
        display.setIsRunning(false);
        display.cancellation.reset();
        display.task.reset();
    });
    run.task->finish();
}

} // namespace

// Checks whether a run may start, collects what it needs and starts runTask. If a check fails, it
// returns without a message and before the display is marked as running.
void transcribeTracks(StudioStore& store, const std::vector<Base::UUID>& trackIDs,
                      const std::optional<PodcastCore::EditRange>& range) {
    TranscriptionDisplay& display = transcription(store);
    // As a set, a track named twice counts once, which the size comparisons below depend on.
    const std::set<Base::UUID> wanted(trackIDs.begin(), trackIDs.end());
    auto choose = [&] {
        std::vector<Track> chosen;
        for (const auto& track : store.session().visibleAudioTracks())
            if (wanted.count(track.id) && !track.clips.empty())
                chosen.push_back(track);
        return chosen;
    };
    std::vector<Track> chosen = choose();
    // Fewer tracks than wanted means that one is unknown, hidden or has no clips. The whole
    // request is then refused instead of running on the rest.
    if (!store.canEdit() || display.isRunning() || chosen.empty() || chosen.size() != wanted.size())
        return;
    if (!store.pause())
        return;
    // Storing the plug-in states may have replaced the session: choose from the one the run reads.
    chosen = choose();
    if (chosen.size() != wanted.size())
        return;

    if (range) {
        // Tracks that play nothing inside the range are left out, and the run goes on with the
        // others. This differs from the check above, where one unusable track stops the request.
        std::erase_if(chosen, [&](const Track& track) { return spansWithin(track, *range).empty(); });
        if (chosen.empty())
            return;
    }

    Run run;
    run.tracks = chosen;
    run.range = range;
    // Gathers the scope to be replaced from the tracks that are left. With a range, an asset
    // counts if some clip of the track plays it inside the range; otherwise every clip's asset
    // counts.
    for (const auto& track : chosen) {
        run.trackIDs.push_back(track.id);
        if (range)
            for (const auto& [asset, spans] : spansWithin(track, *range))
                run.assetIDs.insert(asset);
        else
            for (const auto& clip : track.clips)
                run.assetIDs.insert(clip.assetID);
    }
    run.snapshot = store.session();
    run.root = store.workRoot();
    run.locale = display.locale();
    run.suppressBleed = display.suppressBleed();
    run.engine = display.engine;
    // An engine set on the display is used as it is and not prepared. Otherwise a local one is
    // made with the options for the run's locale.
    if (!run.engine) {
        run.engine = std::make_shared<Platform::LocalSpeechEngine>(
            Platform::LocalSpeechEngine::optionsFor(run.locale, &store.settingsStore()));
        run.onDevice = true;
    }
    // Made new for each run, since progressOf tells runs apart by this object.
    run.cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
    run.task = std::make_shared<TranscriptionTask>();
    display.cancellation = run.cancel;
    display.task = run.task;
    // The display and the store are marked as running before the task starts, so a second request
    // is turned away by the checks at the top.
    display.change([&] {
        if (chosen.size() == 1)
            display.setTrackID(chosen.front().id);
        display.setError(std::nullopt);
        display.setFraction(0);
        display.setMessage(preparing);
        display.setIsRunning(true);
        store.setIsBusy(true);
    });
    runTask(&store, std::move(run));
}

// Maps the part of the timeline inside the range to the source frames heard there, per asset. An
// asset gets an entry just when some clip overlaps the range, so an empty map means the track
// plays nothing in it.
AutopilotCore::SourceSpans spansWithin(const Track& track, const PodcastCore::EditRange& range) {
    AutopilotCore::SourceSpans out;
    for (const auto& clip : track.clips) {
        // Example: a clip at 1000 to 3000 with source offset 500 and a range of 1500 to 2500
        // overlap from 1500 to 2500, which is 1000 to 2000 in the source. A clip that merely
        // touches the range gives lower == upper and is skipped.
        const std::int64_t lower = std::max(clip.start, range.lower);
        const std::int64_t upper = std::min(clip.end(), range.upper);
        if (lower < upper)
            out[clip.assetID].push_back(PodcastCore::EditRange::bounds(clip.offset + lower - clip.start,
                                                                       clip.offset + upper - clip.start));
    }
    // Clips that play the same source passage twice hear it once.
    for (auto& [asset, spans] : out) {
        const auto byLower = [](const PodcastCore::EditRange& a, const PodcastCore::EditRange& b) {
            return a.lower < b.lower;
        };
        // The joining below compares each span with the last joined one alone, which works when
        // they are in order of their start.
        std::sort(spans.begin(), spans.end(), byLower);
        std::vector<PodcastCore::EditRange> joined;
        // Spans that overlap or touch become one: 0–100, 50–80, 100–200 and 300–400 give 0–200 and
        // 300–400. The maximum matters for the second, which ends before the one already joined.
        for (const auto& span : spans)
            if (!joined.empty() && span.lower <= joined.back().upper)
                joined.back().upper = std::max(joined.back().upper, span.upper);
            else
                joined.push_back(span);
        spans = std::move(joined);
    }
    return out;
}

std::vector<AssetTranscript> sourceTranscripts(const std::vector<Track>& tracks, const Session& session,
                                               const std::string& root, const std::string& locale,
                                               AutopilotCore::TranscriptionEngine& engine, bool suppressBleed,
                                               const AutopilotCore::PipelineCancellation& cancel,
                                               const TrackProgress& progress,
                                               const std::optional<PodcastCore::EditRange>& range) {
    std::vector<AssetTranscript> result;
    const AutopilotCore::SourceTranscriptionRunner runner;
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        // Cancelling is noticed between tracks here; the runner gets the same object for the time
        // within a track.
        cancel.check();
        const Track& track = tracks[index];
        const AutopilotCore::SourceSpans within =
            range ? spansWithin(track, *range) : AutopilotCore::SourceSpans{};
        std::vector<Base::UUID> assets;
        // Each asset is listed once, however many clips play it, and with a range just if it is
        // heard there.
        for (const auto& clip : track.clips)
            if (std::find(assets.begin(), assets.end(), clip.assetID) == assets.end() &&
                (!range || within.contains(clip.assetID)))
                assets.push_back(clip.assetID);
        // A skipped track still uses up its index, so the indexes in the progress reports keep
        // matching the list of track names.
        if (assets.empty())
            continue;
        // Sorted by id, so the order of the records does not depend on how the clips are arranged.
        std::sort(assets.begin(), assets.end(),
                  [](const Base::UUID& a, const Base::UUID& b) { return a.text() < b.text(); });
        auto forward = [&progress, index](double fraction, const std::string& text) {
            if (progress)
                progress(index, fraction, text);
        };
        // Without a range `within` is empty. The track's id goes along because transcripts are
        // kept per track and asset, not per asset alone.
        auto records = runner.run(session, assets, root, locale, engine, track.id, suppressBleed, cancel,
                                  false, forward, AutopilotCore::SpeechTrackIsolation::factory(), within);
        for (auto& record : records)
            result.push_back(std::move(record));
    }
    return result;
}

// Builds the session with the new transcripts and review markers in it and returns it; the one
// passed in is not changed. The transcripts have to be in place first, because the markers are
// derived from them.
Session installingSourceTranscripts(const std::vector<AssetTranscript>& transcripts,
                                    const std::vector<Base::UUID>& tracks,
                                    const std::set<Base::UUID>& assetIDs, const Session& session) {
    Session next = session;
    const std::set<Base::UUID> chosen(tracks.begin(), tracks.end());
    std::set<Base::UUID> existing;
    for (const auto& track : std::as_const(next).tracks)
        existing.insert(track.id);

    std::vector<AssetTranscript> kept;
    for (const auto& transcript : std::as_const(next).sourceTranscripts) {
        // Example for a run on track A with asset 1: the old transcript of A and 1 goes, while A
        // with asset 2 and B with asset 1 stay. Transcripts of tracks that no longer exist go as
        // well, and those without a source track stay. An asset for which the run returned no
        // record also loses its old one.
        if (transcript.sourceTrackID) {
            const Base::UUID& source = *transcript.sourceTrackID;
            if (!existing.count(source) || (chosen.count(source) && assetIDs.count(transcript.assetID)))
                continue;
        }
        kept.push_back(transcript);
    }
    for (const auto& transcript : transcripts)
        kept.push_back(transcript);
    next.sourceTranscripts = std::move(kept);

    // Transcription markers of the chosen tracks are dropped and built again below. Markers of
    // other stages or tracks, and those without a track, are kept.
    std::vector<ReviewMarker> markers;
    for (const auto& marker : std::as_const(next).reviewMarkers)
        if (!(marker.stage == PodcastCore::AutopilotStageKind::transcription && marker.trackID &&
              chosen.count(*marker.trackID)))
            markers.push_back(marker);
    // Markers in the order of the chosen tracks, so that the saved document has one order.
    std::set<Base::UUID> done;
    for (const auto& trackID : tracks) {
        // A track listed twice would otherwise get all of its markers twice.
        if (!done.insert(trackID).second)
            continue;
        const auto words = PodcastCore::TranscriptEdits::tokens(std::as_const(next), trackID);
        std::vector<bool> low(words.size());
        // Phrases are left out because they get a marker of their own below, whatever their
        // confidence. The limit is asked for each word, and a word exactly at it does not count as
        // uncertain.
        for (std::size_t k = 0; k < words.size(); ++k)
            low[k] = !words[k].isPhrase() &&
                     words[k].confidence < PodcastCore::UncertainWords::below(std::as_const(next), words[k]);
        // Uncertain words close together are one row, pointing at its first word.
        for (const auto& row : PodcastCore::UncertainWords::rows(words, low)) {
            const auto& first = words[row.first];
            ReviewMarker marker = ReviewMarker::make(PodcastCore::AutopilotStageKind::transcription, trackID,
                                                     row.start, row.end,
                                                     PodcastCore::ReviewReason::lowWordConfidence, row.message);
            // The ids tie the marker to the word and the clip it came from, in addition to its
            // time range.
            marker.sourceWordID = first.wordID;
            marker.sourceClipID = first.clipID;
            markers.push_back(std::move(marker));
        }
        // A phrase is several words under one shared time mark, so each gets its own marker asking
        // to check the single word boundaries.
        for (const auto& word : words) {
            if (!word.isPhrase())
                continue;
            ReviewMarker marker = ReviewMarker::make(
                PodcastCore::AutopilotStageKind::transcription, trackID, word.start, word.end,
                PodcastCore::ReviewReason::analysis, "Gemeinsame Zeitmarke; Einzelwortgrenzen prüfen: " + word.text);
            marker.sourceWordID = word.wordID;
            marker.sourceClipID = word.clipID;
            markers.push_back(std::move(marker));
        }
    }
    // The issues of every asset the chosen tracks play: a range run replaces only some of them.
    std::set<Base::UUID> played = assetIDs;
    // The markers of the chosen tracks were all removed above, so those for assets outside this
    // run have to be collected again too.
    for (const auto& track : std::as_const(next).tracks)
        if (chosen.count(track.id))
            for (const auto& clip : track.clips)
                played.insert(clip.assetID);
    for (auto& marker : std::as_const(next).sourceTranscriptionReviewMarkers(played))
        if (marker.trackID && chosen.count(*marker.trackID))
            markers.push_back(marker);
    next.reviewMarkers = std::move(markers);
    // Throws before anything has been committed, so a result that does not validate leaves the
    // store's session as it was.
    std::as_const(next).validate();
    return next;
}

// Runs while the store is still busy with the transcription, so the commit must not wait for it to
// be editable. Validation is switched off because installingSourceTranscripts has just done it,
// and errors are to be thrown so that runTask can report them.
void installSourceTranscripts(StudioStore& store, const std::vector<AssetTranscript>& transcripts,
                              const std::vector<Base::UUID>& tracks, const std::set<Base::UUID>& assetIDs) {
    Session next = installingSourceTranscripts(transcripts, tracks, assetIDs, store.session());
    store.commit(std::move(next),
                 {.affectsAudio = false, .validate = false, .whenEditable = false, .throws = true});
}

} // namespace KorvelPodcast::StudioTranscription

namespace KorvelPodcast {

// Expects attachTranscription to have run for this store; the display is found by its type among
// the attachments.
TranscriptionDisplay& transcription(StudioStore& store) {
    return store.attachments().get<TranscriptionDisplay>();
}

const TranscriptionDisplay& transcription(const StudioStore& store) {
    return store.attachments().get<TranscriptionDisplay>();
}

void attachTranscription(StudioStore& store) {
    store.attachments().attach(std::make_unique<TranscriptionDisplay>());
}

} // namespace KorvelPodcast
