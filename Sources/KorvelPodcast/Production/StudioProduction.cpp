/*
 * Opens the production window and runs its version and report work. A command checks its
 * preconditions, copies what the work needs and starts a coroutine that does the disk work on a
 * worker. After the wait the task looks at its QPointer again and ends silently if the store is
 * gone; otherwise the result goes to the production display or the status line. List, create and
 * restore each pair one beginWork with one endWork, and create and restore finish by asking for a
 * fresh list. The recording estimate of the diagnostics readout is worked out here too.
 */
#include "KorvelPodcast/Production/StudioProduction.hpp"

#include "AudioCore/AudioCore.h"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Engine/RenderState.hpp"
#include "KorvelPodcast/Production/DiagnosticsPanel.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/ProcessDiagnostics.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace KorvelPodcast::StudioProduction {

namespace {

using PodcastCore::ProjectVersionInfo;
using PodcastCore::Session;
namespace ProjectVersions = PodcastCore::ProjectVersions;

// Counts running version work so that the first to end does not clear `busy` for the others.
void beginWork(ProductionDisplay& display) {
    ++display.versionWork;
    display.setBusy(true);
}
// Gives back one beginWork. With two jobs running the count goes 2, 1, 0 and busy drops only at 0.
// A count below zero would let a later endWork clear busy while another job still runs, hence the
// clamp.
void endWork(ProductionDisplay& display) {
    display.versionWork = std::max(0, display.versionWork - 1);
    display.setBusy(display.versionWork > 0);
}

// The storage's mirror failure hops from the recovery queue to the GUI thread; the snapshot still counts.
PodcastCore::DeferredRecovery::ErrorCallback mirrorErrors(StudioStore& store) {
    QPointer<StudioStore> weak(&store);
    return [weak](const std::string& text) {
        // The pointer is tested inside the queued lambda, because the store can be destroyed
        // between the callback and its delivery.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, text] {
                if (weak)
                    production(*weak).setError(text);
            },
            Qt::QueuedConnection);
    };
}

// The parameters are values, since a reference could dangle once the coroutine is suspended.
// `root` is the folder open at the call and is compared again after the wait.
MainTask reloadTask(QPointer<StudioStore> store, std::string root) {
    auto work = [root] { return ProjectVersions::list(root); };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<std::vector<ProjectVersionInfo>> listed = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    ProductionDisplay& display = production(*self);
    // Tested before success or failure: a list read from the folder that was left must not replace
    // the list of the new one.
    if (self->workRoot() != root)
        display.setError(std::string(projectSwitched));
    else if (listed)
        display.setVersions(std::move(*listed.value));
    else
        display.setError(listed.failure);
    endWork(display);
}

// canEdit comes first, so a command that is refused anyway does not pause playback. A pause that
// returns false refuses the command as well.
bool mayChange(StudioStore& store) {
    return store.canEdit() && store.pause();
}

// Saves the session as it was at the call; edits made during the wait do not reach the snapshot.
// Writer and mirror callback are fetched before the wait, while the store is still there.
MainTask createTask(QPointer<StudioStore> store, Session snapshot, std::string root, std::string reason) {
    auto writer = store->recoveryWriter();
    auto onMirror = mirrorErrors(*store);
    auto work = [writer, snapshot = std::move(snapshot), root, reason, onMirror] {
        if (!writer)
            throw std::runtime_error("Kein Sicherungsschreiber.");
        writer->captureVersion(snapshot, root, reason, onMirror);
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<void> done = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    ProductionDisplay& display = production(*self);
    if (done) {
        studioStatus(*self).setStatus("Sicherungsstand angelegt.");
        display.event("backup.manual");
    } else {
        display.setError(done.failure);
    }
    // Reached after success and failure alike. endWork gives back the count from createVersion
    // before reloadVersions takes its own for the listing.
    self->setIsBusy(false);
    endWork(display);
    reloadVersions(*self);
}

MainTask restoreTask(QPointer<StudioStore> store, Session current, std::string root, Base::UUID id) {
    auto writer = store->recoveryWriter();
    auto onMirror = mirrorErrors(*store);
    auto work = [writer, current = std::move(current), root, id, onMirror] {
        // Loading comes first: a version that cannot be read throws here, before a safety snapshot
        // is written.
        Session loaded = ProjectVersions::load(id, root);
        if (!writer)
            throw std::runtime_error("Kein Sicherungsschreiber.");
        writer->captureVersion(current, root, restoreReason, onMirror);
        return loaded;
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<Session> loaded = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    ProductionDisplay& display = production(*self);
    self->setIsBusy(false);
    // A session loaded from the earlier folder belongs to another project and is dropped. The
    // safety snapshot, if the work got that far, is already written to the old root.
    if (self->workRoot() != root) {
        display.setError(std::string(projectSwitched));
    } else if (!loaded) {
        display.setError(loaded.failure);
    } else {
        // Read before the commit moves the loaded session away. A cursor at 900 with a restored
        // duration of 600 goes to 600; one at 200 stays.
        const std::int64_t position = std::min(loaded.value->duration(), self->cursor());
        self->resetPlugins();
        StudioStore::CommitOptions options;
        options.affectsAudio = false;
        // The success status and the event below are reached only when commit returns without
        // throwing; an exception becomes the window's error.
        options.throws = true;
        options.whenEditable = false;
        // Selection and edit range refer to the session being replaced, so they are cleared, and
        // the cursor takes the clamped position.
        options.published = [self, position] {
            self->selection().setSelectedClip(std::nullopt);
            self->selection().clearAuxiliarySelection();
            self->selection().setSelectedVideoClip(std::nullopt);
            self->selection().clearAuxiliarySelection();
            self->selection().setSelectedVideoClips({});
            self->setEditRange(std::nullopt);
            self->setCursor(position);
        };
        try {
            self->commit(std::move(*loaded.value), options);
            studioStatus(*self).setStatus(
                "Sicherungsstand wiederhergestellt · Rückgängig verfügbar · Projekt sichern.");
            display.event("backup.restore");
        } catch (const std::exception& error) {
            display.setError(std::string(error.what()));
        }
    }
    endWork(display);
    reloadVersions(*self);
}

MainTask exportTask(QPointer<StudioStore> store, PodcastCore::DiagnosticReport report,
                    std::string destination) {
    auto work = [report = std::move(report), destination] {
        PodcastCore::AtomicFile::write(report.data(), destination);
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<void> written = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    if (written)
        studioStatus(*self).setStatus("Diagnosebericht lokal exportiert.");
    else
        production(*self).setError(written.failure);
}

} // namespace

// Unlike chooseTab this goes through when the tab is already chosen, so opening the window on tab
// 0 reads the list anew.
void showProduction(StudioStore& store, int tab) {
    if (store.isRecording())
        return;
    ProductionDisplay& display = production(store);
    display.setTab(tab);
    display.setError(std::nullopt);
    display.setIsPresented(true);
    if (tab == 0)
        reloadVersions(store);
}

void chooseTab(StudioStore& store, int tab) {
    ProductionDisplay& display = production(store);
    if (display.tab() == tab)
        return;
    display.setTab(tab);
    display.setError(std::nullopt);
    if (tab == 0)
        reloadVersions(store);
}

// The count goes up before the task starts, because reloadTask gives it back.
void reloadVersions(StudioStore& store) {
    beginWork(production(store));
    reloadTask(&store, store.workRoot());
}

void createVersion(StudioStore& store, const std::string& name) {
    if (!mayChange(store))
        return;
    store.setIsBusy(true);
    beginWork(production(store));
    createTask(&store, store.session(), store.workRoot(), name.empty() ? std::string(manualReason) : name);
}

void restoreVersion(StudioStore& store, const Base::UUID& id) {
    if (!mayChange(store))
        return;
    store.setIsBusy(true);
    beginWork(production(store));
    restoreTask(&store, store.session(), store.workRoot(), id);
}

PodcastCore::DiagnosticReport diagnosticReport(StudioStore& store) {
    const ProductionDisplay& display = production(store);
    const std::string transport = store.isRecording() ? "recording"
                                  : store.isPlaying() ? "playing"
                                                      : "stopped";
    // Stays empty unless playback runs. Playing without a render state gives 0, so the two cases
    // can be told apart.
    std::optional<std::uint32_t> latency;
    if (store.isPlaying()) {
        RenderState* state = store.player().state();
        latency = state != nullptr ? ZBRendererTotalLatency(state->handle()) : 0u;
    }
    return PodcastCore::DiagnosticReport::make(
        store.session(), ProcessDiagnostics::operatingSystem(), ProcessDiagnostics::architecture(),
        display.sample(), display.cpu(), transport, display.captureFailures(),
        std::vector<PodcastCore::DiagnosticEvent>(display.events().begin(), display.events().end()),
        display.notes(), latency);
}

void exportDiagnostics(StudioStore& store) {
    SavePanel panel;
    panel.proposedName = "Brisolette-Pro-Diagnose.json";
    panel.suffixes = {"json"};
    const std::optional<std::string> destination = store.prompts().save(panel);
    if (!destination || destination->empty())
        return;
    // The report is built here, after the panel has returned a path; the worker only writes the
    // finished data.
    exportTask(&store, diagnosticReport(store), *destination);
}

ProductionDisplay& display(StudioStore& store) {
    return production(store);
}

} // namespace KorvelPodcast::StudioProduction

namespace KorvelPodcast {

// Here rather than beside the panel: it reads the recorder, which only the store holds.
std::optional<std::string> DiagnosticText::recordingEstimate(StudioStore& store) {
    const auto& sample = production(store).sample();
    if (!sample)
        return std::nullopt;
    // The armed tracks are what a recording writes, running or not.
    std::int64_t channels = 0;
    for (const auto& track : store.session().tracks)
        if (track.armed)
            channels += track.channels;
    // One mono and one stereo armed track make 1 + 2 = 3 channels. With none armed the estimate
    // assumes one.
    channels = std::max<std::int64_t>(channels, 1);
    // The recorder's rate counts while recording, else the sampled input's, else this default. A
    // rate of zero or less is passed over.
    double rate = 48'000;
    if (store.isRecording() && store.recorder().sampleRate() > 0)
        rate = store.recorder().sampleRate();
    else if (sample->input && sample->input->rate > 0)
        rate = sample->input->rate;
    const auto seconds = sample->recordingSeconds(channels, rate);
    if (!seconds)
        return std::nullopt;
    return "Speichervorrat ca. " + fixed(*seconds / 3600.0, 1) + " Stunden PCM (inkl. Reserve)";
}

} // namespace KorvelPodcast
