/*
 * Exports the session as XML for editing elsewhere and takes a cut list back in two steps:
 * importSessionXML checks it into a preview, and applySessionXML commits that preview as one edit.
 * Export and import mark the store busy and start a coroutine that does the file and XML work on a
 * worker, with a copy of the session, and clears the mark when it resumes. The coroutines hold the
 * store through a QPointer, since it may be gone by then. Diagnostics of the check go to the
 * system log and to a log file among the session's backups.
 */
#include "KorvelPodcast/Exchange/SessionXMLCommands.hpp"

#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Displays/SessionXMLDisplay.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "PodcastCore/Exchange/SessionXML.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace KorvelPodcast {

namespace {

using PodcastCore::PodcastError;
using PodcastCore::Session;
using PodcastCore::SessionXMLPreview;

constexpr const char* tooLarge = "XML ist größer als 32 MB.";

// call_once opens the log a single time even when several threads write their first line together.
// The text is passed as an argument of "%s", so percent signs in it are not read as a format.
void logLine(int priority, const std::string& text) {
    static std::once_flag opened;
    std::call_once(opened, [] { ::openlog("com.korvelbrenhal.brisolette", LOG_PID, LOG_USER); });
    ::syslog(priority, "[SessionXML] %s", text.c_str());
}

// gmtime_r fills a local struct instead of gmtime's shared buffer, as this runs on a worker. Time
// 0 would give "1970-01-01T00:00:00Z", 20 characters.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string lastComponent(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The parameters are taken by value so that they live in the coroutine's frame; the caller has
// returned long before the work is done.
MainTask exportTask(QPointer<StudioStore> store, Session copy, std::string target) {
    // The target is copied, not moved, into the work because the status text names it after the
    // wait.
    auto work = [copy = std::move(copy), target] {
        PodcastCore::AtomicFile::write(PodcastCore::SessionXML::document(copy), target);
    };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<void> written = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    studioStatus(*self).setStatus(written ? "Session-XML für die Schnittplanung exportiert: " +
                                                lastComponent(target)
                                          : "XML-Export fehlgeschlagen: " + written.failure);
    self->setIsBusy(false);
}

// base and root are copied into the work. base is needed again after the wait, to tell whether the
// session has changed.
MainTask importTask(QPointer<StudioStore> store, Session base, std::string root, std::string path) {
    auto work = [base, root, path] {
        const std::string bytes = SessionXMLUI::readDocument(path);
        return PodcastCore::SessionXML::preview(
            bytes, base,
            [&root](const PodcastCore::SessionXMLDiagnostic& d) { SessionXMLDebug::record(d, root); });
    };
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<SessionXMLPreview> checked = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    SessionXMLDisplay& display = sessionXML(*self);
    // From here on an empty failure stands for success; the two steps below may still fill it.
    std::string failure = checked.failure;
    if (checked) {
        // The check ran on a copy: the session may have changed meanwhile. An unchanged session (lists
        // still shared with the copy) needs no second fingerprint.
        try {
            // The equality test comes first, and only a session that differs is fingerprinted. A
            // change that leaves the fingerprint as it was does not reject the list. If the
            // fingerprint throws, its text becomes the failure, so the code below still runs and
            // clears the busy mark.
            if (!(self->session() == base) &&
                PodcastCore::SessionXML::fingerprint(self->session()) != checked.value->fingerprint)
                failure = "Schnittstand während der XML-Prüfung verändert. Liste erneut einlesen.";
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (failure.empty()) {
        // Counted before the preview is moved into the display.
        const std::size_t count = checked.value->operationCount();
        display.setPreview(std::move(checked.value));
        display.setIsPresented(true);
        studioStatus(*self).setStatus("XML geprüft · " + std::to_string(count) +
                                      (count == 1 ? " Schnittoperation" : " Schnittoperationen") +
                                      " zur Übernahme bereit.");
    } else {
        // A failure opens the dialog too. The preview was emptied when the import began, so there
        // is nothing to apply.
        display.setError(failure);
        display.setIsPresented(true);
        studioStatus(*self).setStatus("XML nicht übernommen: " + failure);
    }
    self->setIsBusy(false);
}

} // namespace

namespace SessionXMLUI {

std::string proposedName(const std::string& title) {
    static const std::string suffix = "-KI-Schnittliste.xml";
    std::string name = title;
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), '\0', '-');
    // Leading dots would make the file hidden. A title of dots alone becomes empty and leaves just
    // the suffix.
    name.erase(0,
               name.find_first_not_of('.') == std::string::npos ? name.size() : name.find_first_not_of('.'));
    // Counted in bytes, not characters; the suffix takes 20 of them.
    std::size_t room = nameLimit - suffix.size();
    // If the cut falls inside "ü" (C3 BC), name[room] is BC, a continuation byte. The loop steps
    // back to C3, and resize then drops the whole character.
    if (name.size() > room) {
        // Back to the first byte of a character.
        while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80)
            --room;
        name.resize(room);
    }
    return name + suffix;
}

std::string readDocument(const std::string& path) {
    // Non-blocking, so that a FIFO without a writer cannot hold the worker at the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw PodcastError("XML-Datei kann nicht gelesen werden: " + lastComponent(path));
    // Closes the descriptor on every way out, the throws included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // fstat asks the open descriptor, not the path, so the size belongs to the very file that is
    // read.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > PodcastCore::SessionXML::byteLimit)
        throw PodcastError(tooLarge);
    std::string bytes;
    // One byte more than allowed, because the file may grow after fstat. A file of exactly
    // byteLimit bytes leaves that byte unused and passes; one that fills it is refused below.
    bytes.resize(PodcastCore::SessionXML::byteLimit + 1);
    std::size_t filled = 0;
    // read may return fewer bytes than asked for, so it is repeated until it gives 0, the end of
    // the file. A call interrupted by a signal is simply made again.
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw PodcastError("XML-Datei kann nicht gelesen werden: " + lastComponent(path));
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > PodcastCore::SessionXML::byteLimit)
        throw PodcastError(tooLarge);
    bytes.resize(filled);
    return bytes;
}

void exportSessionXML(StudioStore& store) {
    if (!store.canEdit())
        return;
    SavePanel panel;
    panel.message =
        "Sessiondaten mit Spurnamen, Clip-IDs, Zeitpositionen und vorhandenen Transkripten für eine "
        "externe Schnittplanung.";
    panel.proposedName = proposedName(store.session().title);
    panel.suffixes = {"xml"};
    const auto chosen = store.prompts().save(panel);
    // The panel ran a nested event loop.
    if (!chosen || chosen->empty() || !store.canEdit())
        return;
    // The worker writes this copy, so later edits of the session do not reach the file.
    Session copy = store.session();
    store.setIsBusy(true);
    exportTask(QPointer<StudioStore>(&store), std::move(copy), *chosen);
}

void importSessionXML(StudioStore& store) {
    // Playback is paused before the panel opens; if pause() refuses, the import does not start.
    if (!store.canEdit() || !store.pause())
        return;
    OpenPanel panel;
    panel.message =
        "XML-Schnittliste zum aktuellen Sessionstand wählen. Änderungen werden vor der Übernahme geprüft.";
    panel.suffixes = {"xml"};
    panel.filterTitle = "XML";
    const auto chosen = store.prompts().open(panel);
    // canEdit is asked again because the state may have changed while the panel was open.
    if (chosen.empty() || chosen.front().empty() || !store.canEdit())
        return;
    Session base = store.session();
    std::string root = store.workRoot();
    SessionXMLDisplay& display = sessionXML(store);
    // Dropped before the check starts, so that a failed import cannot leave an earlier list ready
    // to be applied.
    display.setPreview(std::nullopt);
    display.setError(std::nullopt);
    store.setIsBusy(true);
    studioStatus(store).setStatus("XML-Schnittliste prüfen …");
    importTask(QPointer<StudioStore>(&store), std::move(base), std::move(root), chosen.front());
}

void applySessionXML(StudioStore& store) {
    SessionXMLDisplay& display = sessionXML(store);
    if (!store.canEdit() || !display.preview())
        return;
    // Read now because the preview is gone by the time the last status text is built.
    const std::size_t count = display.preview()->operationCount();
    try {
        // The list is applied to the session as it is now, not to the copy it was checked against.
        // A throw goes to the catch below, before anything is committed.
        Session next = display.preview()->applying(store.session());
        // Nothing would change, so no commit is made; the preview is used up all the same.
        if (next == store.session()) {
            display.setIsPresented(false);
            display.setPreview(std::nullopt);
            studioStatus(store).setStatus("XML-Schnittstand gültig · keine Bearbeitungen enthalten.");
            return;
        }
        // Keeps the cursor inside the new session: position 500000 with a new duration of 480000
        // gives 480000. It has to be worked out before next is moved into the commit.
        const std::int64_t cursor = std::min(store.transport().display().position, next.duration());
        StudioStore* self = &store;
        store.commit(std::move(next), {.affectsAudio = true,
                                       .validate = false, // applying validated it
                                       .prepare = true,
                                       .grouped = true,
                                       .respectGroups = true,
                                       .throws = true,
                                       .published = [self, cursor] {
                                           // Selections and the edit range are cleared because the
                                           // clips and times they refer to may not exist in the
                                           // new session.
                                           self->selection().setSelectedTimelineClips({});
                                           self->selection().setSelectedClip(std::nullopt);
                                           self->selection().setSelectedVideoClip(std::nullopt);
                                           self->selection().setSelectedVideoClips({});
                                           self->setEditRange(std::nullopt);
                                           self->setCursor(cursor);
                                       }});
    } catch (const std::exception& error) {
        // The dialog and the preview stay as they are, with the error set beside them.
        display.setError(std::string(error.what()));
        return;
    }
    display.setIsPresented(false);
    display.setPreview(std::nullopt);
    studioStatus(store).setStatus("XML-Schnittliste übernommen · " + std::to_string(count) +
                                  " Schritte · gemeinsam rückgängig mit " + store.shortcutHints().undoKeys +
                                  ".");
}

} // namespace SessionXMLUI

// The system log gets the line first, so it is there even if the file cannot be written. The inner
// catch reports a file error to the system log; the outer one swallows whatever is left, including
// an error from that report.
void SessionXMLDebug::record(const PodcastCore::SessionXMLDiagnostic& diagnostic, const std::string& root) {
    try {
        const std::string line = diagnostic.logLine();
        logLine(LOG_INFO, line);
        const std::filesystem::path folder =
            std::filesystem::path(PodcastCore::SessionPaths::backups(root)) / "Diagnostics";
        const std::filesystem::path file = folder / "XML-Import.log";
        try {
            std::filesystem::create_directories(folder);
            std::string content;
            std::error_code error;
            // With an error code, a log that does not exist yet is no exception; content just
            // stays empty.
            const auto size = std::filesystem::file_size(file, error);
            // A log above the limit is not trimmed: its old content is left out and the file
            // starts again with this line.
            if (!error && size <= SessionXMLUI::logLimit) {
                std::ifstream in(file, std::ios::binary);
                content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                if (!in.good() && !in.eof())
                    content.clear();
            }
            // The file may have grown between the size query and the read, so the limit is tested
            // again on what was read.
            if (content.size() > SessionXMLUI::logLimit)
                content.clear();
            content += utcNow() + " " + line + "\n";
            // The whole log is written anew for each line, which the size limit keeps small.
            PodcastCore::AtomicFile::write(content, file.string());
        } catch (const std::exception& error) {
            logLine(LOG_ERR, std::string("XML debug log: ") + error.what());
        }
    } catch (...) {
        // Never outward: the import goes on.
    }
}

} // namespace KorvelPodcast
