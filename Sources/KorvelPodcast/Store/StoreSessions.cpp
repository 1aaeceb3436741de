// The store's document operations: the open panel, opening a document, session folder or legacy package
// (also as a recovery), saving in place and to a new place, the quiet save beside editing, closing, the
// close checks, installing a created session and the recent-list observer of `projectURL`.
//
// Open, save, relocation and folder creation are MainTask jobs whose file work runs on workerPool(), applied on the
// GUI thread; saveProject hands back a JobHandle. Opening loads and writes the working copy (twice when template
// labels migrate) on the worker before anything is installed, so a folder that cannot take it leaves the open
// session whole. A working copy that cannot be read (torn, empty, of another version) beside a saved document is
// moved aside into the session folder and kept, and the saved document opens with a notice naming the kept file;
// without a saved document, or when the move fails, the open fails. A save into the store's own folder is quiet
// (isSaving, editing goes on) and then merges only missing originalFiles into a session edited meanwhile. A fresh
// canEdit/isSaving check follows every modal panel or alert.

#include "Base/Date.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Media/NativeMediaSync.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoHistory.hpp"
#include "KorvelPodcast/Store/WorkFileSweep.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include "AudioFileSupport/FolderSessionMedia.hpp"
#include "Base/FileIO.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QPointer>
#include <QThreadPool>

#include <climits>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;
namespace Paths = PodcastCore::SessionPaths;
namespace Files = PodcastCore::ProjectFiles;

namespace {

constexpr const char* savingStatus = "Projekt wird noch gesichert …";
constexpr const char* openFailure = "Öffnen fehlgeschlagen: ";
constexpr const char* damagedRecoveryText =
    "Die Wiederherstellung war beschädigt und wurde beiseitegelegt; die gesicherte Session ist geöffnet.";
constexpr const char* saveFailure = "Speichern fehlgeschlagen: ";

std::string standardized(const std::string& path) {
    return Paths::lexicallyNormal(path);
}

// The path with its links resolved, or standardized when it does not exist.
std::string resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) != nullptr)
        return buffer;
    return standardized(path);
}

struct Opened {
    Session session;
    // The session after the template-label migration, when that changed it.
    std::optional<Session> migrated;
    bool differs = false;
    // Whether the folder has a document of its own beside its working copy (not a work folder).
    bool saved = false;
    std::string root;
    std::string file;
    // Where an unreadable working copy was moved aside, when the saved document was opened instead.
    std::optional<std::string> setAside;
};

// Loads off the main thread and writes the working copy (again when the labels migrate) before anything
// is installed, so that a folder that cannot take its working copy leaves the open session in place. A
// session read from the working copy itself is already there as it is and is not written again.
Opened loadForOpening(const std::string& url, const std::shared_ptr<PodcastCore::DeferredRecovery>& writer) {
    Opened result;
    result.root = Paths::root(url);
    result.file = Paths::isFolderSession(result.root) ? Paths::primaryFile(result.root) : url;
    bool fromWorkingCopy = true;
    std::optional<Session> working;
    std::exception_ptr damaged;
    if (Files::hasWorkingRecovery(result.root)) {
        try {
            working = Files::loadWorking(result.root);
        } catch (const std::exception&) {
            damaged = std::current_exception();
        }
    }
    if (working) {
        result.session = std::move(*working);
        std::optional<Session> saved;
        try {
            saved = Files::load(result.root);
        } catch (const std::exception&) {
        }
        result.differs = !saved || !(std::as_const(*saved) == std::as_const(result.session));
    } else if (damaged) {
        // A torn, empty or newer working copy never locks the saved document: that opens, and the copy is
        // kept aside. Without a saved document to open, or when the copy cannot be moved, the open fails
        // as before, with the copy's own error.
        std::optional<Session> saved;
        try {
            saved = Files::load(result.root);
        } catch (const std::exception&) {
        }
        if (!saved || standardized(Paths::primaryFile(result.root)) ==
                          standardized(Paths::workingFile(result.root)))
            std::rethrow_exception(damaged);
        try {
            result.setAside = Files::setAsideWorking(result.root);
        } catch (const std::exception&) {
            std::rethrow_exception(damaged);
        }
        result.session = std::move(*saved);
        fromWorkingCopy = false;
    } else {
        result.session = Files::load(result.root);
        fromWorkingCopy =
            standardized(Paths::primaryFile(result.root)) == standardized(Paths::workingFile(result.root));
    }
    result.saved =
        standardized(Paths::primaryFile(result.root)) != standardized(Paths::workingFile(result.root));
    // Work entries of jobs a kill cut off, in the session's folders and the one it stands in; those of jobs
    // still running (in another studio) are locked and stay.
    WorkFileSweep::sweepSession(result.root);
    if (!fromWorkingCopy)
        writer->writeImmediately(result.session, result.root);
    Session migrated = result.session;
    migrated.updateTemplateLabels();
    // Per-track transcripts of older sessions become the tracks' own source transcripts where every word
    // finds its clip, so that they can be cut by their words.
    migrated = PodcastCore::TranscriptEdits::anchoringTrackTranscripts(migrated);
    if (!(std::as_const(migrated) == std::as_const(result.session))) {
        writer->writeImmediately(migrated, result.root);
        result.migrated = std::move(migrated);
    }
    return result;
}

struct Saved {
    std::string url;
    Session session;
};

// `carried`: the sessions undo and redo can bring back, whose media a save to a new place takes along.
Saved saveFiles(const std::shared_ptr<PodcastCore::DeferredRecovery>& writer, const Session& snapshot,
                const std::string& source, const std::string& target, std::vector<Session> carried) {
    writer->flush();
    writer->writeImmediately(snapshot, source);
    writer->captureVersion(snapshot, source, "Projekt sichern");
    Files::HistoryCopy history;
    history.carried = std::move(carried);
    if (Paths::isDocument(target)) {
        auto [url, session] = AudioFileSupport::FolderSessionMedia::save(snapshot, source, target, history);
        return {std::move(url), std::move(session)};
    }
    if (resolvedPath(source) == resolvedPath(target))
        Files::saveInPlace(snapshot, source);
    else
        Files::save(snapshot, source, target, history);
    return {target, snapshot};
}

// Every session the history holds: the undo and redo steps and those an open group set aside.
std::vector<Session> historySessions(const UndoHistory& history) {
    std::vector<Session> sessions(history.undoStack().begin(), history.undoStack().end());
    sessions.insert(sessions.end(), history.redoStack().begin(), history.redoStack().end());
    if (const auto& group = history.group()) {
        sessions.push_back(group->start);
        sessions.insert(sessions.end(), group->undo.begin(), group->undo.end());
        sessions.insert(sessions.end(), group->redo.begin(), group->redo.end());
    }
    return sessions;
}

} // namespace

QThreadPool& StudioStore::workerPool() const {
    return env_->workers != nullptr ? *env_->workers : longJobs();
}

void StudioStore::clearHistory() {
    history_->clear();
    publishCounts();
}

// ---- open ----

void StudioStore::openDialog() {
    if (sessionCreation(*this).isPresented()) {
        sessionCreation(*this).wantsOpen = true;
        sessionCreation(*this).setIsPresented(false);
        return;
    }
    if (!canEdit())
        return;
    OpenPanel panel;
    // The title names the menu's command; the message below the fields says what ".zbpod" is.
    panel.title = "Projekt öffnen";
    panel.message = "Sessiondatei (.brx, .brp) oder bisheriges .zbpod-Paket öffnen";
    panel.detail = "Ein .zbpod-Paket ist ein Sessionordner im älteren Format; er wird als Ganzes geöffnet.";
    panel.messageLabel = true;
    panel.chooseFiles = true;
    panel.chooseFolders = true;
    panel.suffixes = {std::string(Paths::documentExtension), "brp"};
    panel.filterTitle = "Sessiondatei";
    // Where the sessions are: beside the open one, else in the folder new sessions go to.
    panel.startFolder = projectURL_ ? Base::FileIO::parentFolder(workRoot_) : sessionCreation(*this).folder();
    panel.choosesFolder = [](const std::string& folder) {
        return Paths::extensionOf(Base::FileIO::lastComponent(standardized(folder))) == "zbpod" ||
               Paths::isFolderSession(folder);
    };
    auto chosen = prompts().open(panel);
    if (!chosen.empty()) {
        openProject(chosen.front(), false);
        return;
    }
    if (!startup(*this).sessionReady())
        sessionCreation(*this).setIsPresented(true);
}

bool StudioStore::mayReplace() {
    if (isSaving) {
        studioStatus(*this).setStatus(savingStatus);
        return false;
    }
    try {
        recoveryWriter_->flush();
    } catch (const std::exception& error) {
        studioStatus(*this).setStatus(std::string("Wiederherstellung fehlgeschlagen: ") +
                                      Base::FileIO::failureText(error));
        return false;
    }
    if (!dirty_)
        return true;
    Alert alert;
    alert.title = "Aktuelle Session ersetzen?";
    alert.message = "Die lokale Wiederherstellung bleibt erhalten. Sichere bei Bedarf vorher dein Projekt.";
    alert.buttons = {{"Ersetzen", ButtonRole::destructive}, {"Abbrechen", ButtonRole::reject}};
    return prompts().alert(alert).button == 0;
}

void StudioStore::openProject(const std::string& url, bool isRecovery) {
    if (auto refusal = assistant(*this).sessionChangeRefusal()) {
        studioStatus(*this).setStatus(*refusal);
        return;
    }
    if (!canEdit() || !mayReplace())
        return;
    // The alert ran a nested event loop: another job may have started or a save begun meanwhile.
    if (!canEdit() || isSaving)
        return;
    pause();
    setIsBusy(true);
    studioStatus(*this).setStatus("Projekt wird geöffnet …");
    sessionCreation(*this).setIsPresented(false);
    runOpen(url, isRecovery);
}

void StudioStore::openFailed(const std::string& description) {
    studioStatus(*this).setStatus(openFailure + description);
    if (!startup(*this).sessionReady()) {
        sessionCreation(*this).setError(studioStatus(*this).status());
        sessionCreation(*this).setIsPresented(true);
    }
    setIsBusy(false);
}

MainTask StudioStore::runOpen(std::string url, bool isRecovery) {
    QPointer<StudioStore> alive(this);
    auto work = [url, writer = recoveryWriter_] { return loadForOpening(url, writer); };
    auto awaiter = settledOnWorker(workerPool(), work);
    WorkerOutcome<Opened> loaded = co_await awaiter;
    std::optional<Opened>& opened = loaded.value;
    if (!alive)
        co_return;
    if (!opened) {
        openFailed(loaded.failure);
        co_return;
    }

    workRoot_ = opened->root;
    workFolderLock_.reset(); // a second lock of this process on the same file would fail
    workFolderLock_ = WorkFolderLock::acquire(workRoot_);
    // The recovered work of a saved session stays that session's, saved to its own document.
    const bool unsavedOnly = isRecovery && !opened->saved;
    setSession(std::move(opened->session));
    setProjectURL(unsavedOnly ? std::nullopt : std::optional(opened->file));
    renewDocumentID();
    recoveryWriter_->setArchiveDestination(unsavedOnly ? std::nullopt : std::optional(opened->file),
                                           workRoot_);
    setCursor(0);
    resetEditor();
    refreshVideo();
    clearHistory();
    setDirty(isRecovery || opened->differs);
    setRecordingIssues({});
    refreshPendingRecordings();
    if (opened->migrated) {
        // The migration is the first undo step of the opened session; it leaves the autopilot's report.
        CommitOptions options;
        options.affectsAudio = false;
        options.validate = false;
        options.whenEditable = false;
        commit(std::move(*opened->migrated), options);
    }
    std::string text = opened->setAside ? std::string(damagedRecoveryText) + " · \xE2\x80\x9E" +
                                              Base::FileIO::lastComponent(*opened->setAside) + "\xE2\x80\x9C"
                       : isRecovery || opened->differs
                           ? "Arbeitsstand wiederhergestellt · mit Projekt sichern fest übernehmen."
                           : "Projekt geöffnet.";
    if (pendingRecordingCount_ > 0)
        text += " · " + std::to_string(pendingRecordingCount_) +
                (pendingRecordingCount_ == 1 ? " Spuraufnahme" : " Spuraufnahmen") + " wiederherstellbar.";
    studioStatus(*this).setStatus(text);
    configureOpenedSession();
    startup(*this).setSessionReady(true);
    setRecoveryURL(std::nullopt);
    setIsBusy(false);
}

// ---- save ----

JobHandle StudioStore::saveProject(bool saveAs) {
    if (!canEdit() || isSaving || !capturePluginState())
        return nullptr;
    std::string target;
    if (!saveAs && projectURL_) {
        target = *projectURL_;
    } else {
        SavePanel panel;
        panel.proposedName = session_->title + "." + std::string(Paths::documentExtension);
        panel.suffixes = {std::string(Paths::documentExtension)};
        panel.startFolder =
            projectURL_ ? Base::FileIO::parentFolder(workRoot_) : sessionCreation(*this).folder();
        panel.message = "Ein sichtbarer Sessionordner mit Audio, Video, Bounces und separater Sessiondatei "
                        "wird angelegt.";
        auto chosen = prompts().save(panel);
        if (!chosen)
            return nullptr;
        // The panel ran a nested event loop.
        if (!canEdit() || isSaving)
            return nullptr;
        target = *chosen;
        // The file dialog adds the suffix only to a name without any ("0.5" keeps its "5"): the choice is
        // always a session document, never a package folder that no later save could update in place.
        if (!Paths::isDocument(target))
            target += "." + std::string(Paths::documentExtension);
    }

    bool quiet = false;
    if (projectURL_ && target == *projectURL_) {
        try {
            quiet = standardized(Paths::root(target)) == standardized(workRoot_);
        } catch (const std::exception&) {
            quiet = false;
        }
    }
    if (quiet) {
        isSaving = true;
    } else {
        setIsBusy(true);
        studioStatus(*this).setStatus("Projekt wird mit Audio- und Videomedien gesichert …");
    }
    // A save to a new folder stages beside that folder: a kill there is swept at the next start.
    if (!quiet)
        WorkFileSweep::rememberFolder(settingsStore(),
                                      Base::FileIO::parentFolder(Files::folderSessionTarget(target)));
    auto job = std::make_shared<StoreJob>();
    runSave(job, quiet, *session_, workRoot_, target);
    return job;
}

MainTask StudioStore::runSave(JobHandle job, bool quiet, Session snapshot, std::string source,
                              std::string target) {
    QPointer<StudioStore> alive(this);
    std::vector<Session> carried = quiet ? std::vector<Session>() : historySessions(*history_);
    auto work = [writer = recoveryWriter_, snapshot, source, target, carried = std::move(carried)] {
        try {
            return saveFiles(writer, snapshot, source, target, carried);
        } catch (const Base::FileIO::SystemError& error) {
            // The session and the cause: the file the writer had open is a hidden temporary.
            throw PodcastCore::PodcastError("„" + Base::FileIO::lastComponent(target) + "“ – " +
                                            error.code().message() + ".");
        }
    };
    auto awaiter = settledOnWorker(workerPool(), work);
    WorkerOutcome<Saved> written = co_await awaiter;
    std::optional<Saved>& saved = written.value;
    const std::string& failure = written.failure;
    if (!alive) {
        job->finish(false, "Die Session ist nicht mehr geöffnet.");
        co_return;
    }
    auto fail = [&](const std::string& description) {
        studioStatus(*this).setStatus(saveFailure + description);
        if (quiet)
            isSaving = false;
        else
            setIsBusy(false);
        job->finish(false, studioStatus(*this).status());
    };
    if (!saved) {
        fail(failure);
        co_return;
    }
    if (quiet) {
        // Another session opened meanwhile keeps its own state.
        if (workRoot_ == source)
            adoptQuietSave(saved->session, snapshot);
        isSaving = false;
        job->finish(true);
        co_return;
    }
    std::string newRoot;
    try {
        newRoot = Paths::root(saved->url);
    } catch (const std::exception& error) {
        fail(Base::FileIO::failureText(error));
        co_return;
    }
    setSession(std::move(saved->session));
    const bool leftFolder = standardized(newRoot) != standardized(source);
    if (leftFolder) {
        workRoot_ = newRoot;
        workFolderLock_.reset();
        workFolderLock_ = WorkFolderLock::acquire(workRoot_);
        recoveryWriter_->setArchiveDestination(newRoot, newRoot);
        refreshVideo();
    }
    setProjectURL(saved->url);
    recoveryWriter_->setArchiveDestination(saved->url, workRoot_);
    const bool workFolder =
        standardized(Base::FileIO::parentFolder(source)) == standardized(Files::workFoldersLocation());
    if (leftFolder && (Paths::isFolderSession(source) || workFolder)) {
        // What the folder left behind held unsaved is in the copy now: its working copy (a session folder's,
        // or a never saved session's in its work folder) would be offered at the next start as unsaved work.
        recoveryWriter_->flush();
        std::error_code ignored;
        std::filesystem::remove(Paths::workingFile(source), ignored);
    }
    setDirty(false);
    studioStatus(*this).setStatus("Projekt gesichert: " + Base::FileIO::lastComponent(saved->url));
    setIsBusy(false);
    job->finish(true);
}

void StudioStore::adoptRelocation(Session relocated, const std::string& root, const std::string& url) {
    setSession(std::move(relocated));
    workRoot_ = root;
    workFolderLock_.reset();
    workFolderLock_ = WorkFolderLock::acquire(workRoot_);
    recoveryWriter_->setArchiveDestination(root, root);
    refreshVideo();
    setProjectURL(url);
    setDirty(false);
    studioStatus(*this).setStatus("Session arbeitet jetzt direkt auf: " + root);
    setIsBusy(false);
}

void StudioStore::adoptQuietSave(const Session& saved, const Session& snapshot) {
    const Session& current = *session_;
    if (current == snapshot) {
        if (!(current == saved)) {
            setSession(saved);
            // The working copy is still the snapshot's, without the copies the save named: opened later,
            // it would pass for unsaved work.
            recoveryWriter_->request(*session_, workRoot_, {});
        }
        if (dirty_)
            setDirty(false);
        return;
    }
    // Edits made meanwhile stay; only the original files the save wrote are taken over.
    Session merged = *session_;
    bool changedAny = false;
    for (const auto& asset : saved.assets) {
        if (!asset.originalFile)
            continue;
        const auto& assets = std::as_const(merged).assets;
        for (std::size_t i = 0; i < assets.size(); ++i) {
            if (assets[i].id != asset.id)
                continue;
            if (!assets[i].originalFile) {
                merged.assets[i].originalFile = asset.originalFile;
                changedAny = true;
            }
            break;
        }
    }
    if (changedAny) {
        setSession(std::move(merged));
        changed(false);
    }
}

// ---- close ----

void StudioStore::closeProject() {
    if (auto refusal = assistant(*this).sessionChangeRefusal()) {
        studioStatus(*this).setStatus(*refusal);
        return;
    }
    if (!canEdit() || !shouldClose())
        return;
    // The close alert ran a nested event loop.
    if (!canEdit() || !pause())
        return;
    std::string folder;
    try {
        folder = Files::createWorkDirectory();
    } catch (const std::exception& error) {
        studioStatus(*this).setStatus(Base::FileIO::failureText(error));
        return;
    }
    videoPreviewWindow().close();
    workRoot_ = folder;
    workFolderLock_ = WorkFolderLock::acquire(folder);
    setSession(Session());
    setProjectURL(std::nullopt);
    setCursor(0);
    renewDocumentID();
    resetEditor();
    recoveryWriter_->setArchiveDestination(std::nullopt, workRoot_);
    clearHistory();
    setDirty(false);
    setPendingRecordingCount(0);
    setRecordingIssues({});
    studioStatus(*this).setStatus("Projekt geschlossen · Projekt öffnen oder neues Podcastprojekt anlegen.");
    startup(*this).setSessionReady(false);
    sessionCreation(*this).setError(std::nullopt);
    sessionCreation(*this).setIsPresented(true);
}

bool StudioStore::shouldClose() {
    if (isRecording_ || isBusy_ || isSaving) {
        Alert alert;
        alert.title = "Vorgang zuerst beenden";
        alert.message = "Aufnahme stoppen bzw. Speichern oder Export abwarten.";
        alert.buttons = {{"OK", ButtonRole::accept}};
        prompts().alert(alert);
        return false;
    }
    // A recovery copy that cannot be written never keeps the app from quitting: the user is told and
    // decides.
    std::optional<std::string> unwritten;
    try {
        recoveryWriter_->flush();
    } catch (const std::exception& error) {
        unwritten = Base::FileIO::failureText(error);
        studioStatus(*this).setStatus("Wiederherstellung nicht gesichert: " + *unwritten);
    }
    if (dirty_ || unwritten) {
        Alert alert;
        alert.title = "Projekt noch nicht gesichert";
        alert.message = unwritten ? "Die lokale Wiederherstellung ist unvollständig: " + *unwritten +
                                        " Ungesicherte Änderungen können beim Schließen verloren gehen."
                                  : "Die lokale Wiederherstellung ist vorhanden. Für eine portable "
                                    "Projektdatei bitte jetzt sichern.";
        alert.buttons = {{"Zurück zum Projekt", ButtonRole::reject}, {"Schließen", ButtonRole::destructive}};
        if (prompts().alert(alert).button != 1)
            return false;
    }
    inputMonitor_->stop();
    return true;
}

// ---- a created session ----

void StudioStore::installNewSession(Session session, const std::string& root, const std::string& url) {
    workRoot_ = root;
    // Held while this process works there, so that no other instance offers it as earlier work.
    workFolderLock_.reset();
    workFolderLock_ = WorkFolderLock::acquire(workRoot_);
    setSession(std::move(session));
    setCursor(0);
    resetEditor();
    setProjectURL(url);
    renewDocumentID();
    recoveryWriter_->setArchiveDestination(url, root);
    clearHistory();
    setDirty(false);
    setPendingRecordingCount(0);
    setRecordingIssues({});
    studioStatus(*this).setStatus("Session angelegt: " + session_->title);
    audioExport(*this).follow(session_->recordingConfiguration());
    startup(*this).setSessionReady(true);
}

void StudioStore::noteProjectURL(const std::optional<std::string>& previous) {
    if (!projectURL_)
        return;
    if (previous && *previous == *projectURL_)
        return;
    recentSessions_->note(*projectURL_, session_->title, Base::Date::now());
}

} // namespace KorvelPodcast
