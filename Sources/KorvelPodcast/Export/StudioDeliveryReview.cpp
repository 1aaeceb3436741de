/*
 * Runs each delivery report command as a guard, then a change. The file check is the one
 * asynchronous path: verifyDeliveryFile puts a cancellation token on the display and marks the
 * store busy, verifyTask has a worker hash the file, then resumes to write the outcome to the
 * display and clear the busy flag. Decisions and removals edit a copy of the session and hand it
 * to commit once the ids are found. attachDeliveryReview has to run first, because the commands
 * reach their display through the store's attachments.
 */
#include "KorvelPodcast/Export/StudioDeliveryReview.hpp"

#include "AudioFileSupport/DeliveryAnalysis.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/FileIO.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Export/DeliveryReviewDisplay.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelPodcast::StudioDeliveryReview {

namespace {

using PodcastCore::PodcastError;

// Neither a link nor a FIFO or device is read, and a file of another size is answered without reading it.
std::string fileDigest(const std::string& file, std::int64_t expectedBytes,
                       const AutopilotCore::PipelineCancellation& cancel) {
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from hanging on a
    // FIFO that has no writer. The type can then be tested on the open descriptor.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw PodcastError("Exportdatei kann nicht geöffnet werden: " + Base::FileIO::errorText(errno));
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        throw PodcastError("Exportdatei ist keine reguläre Datei.");
    // The size comes from file metadata, so a report of 1000 bytes against a file of 1001 fails
    // here without hashing. The text is the same as for a differing digest.
    if (st.st_size != expectedBytes)
        throw PodcastError(changedText);
    return AudioFileSupport::DeliveryAnalysis::sha256(file, cancel.handle());
}

// The parameters are taken by value because the coroutine outlives its caller: the copies stay in
// its frame while the worker hashes, even if the report is removed from the session meanwhile.
MainTask verifyTask(QPointer<StudioStore> store, PodcastCore::DeliveryReport report,
                    std::optional<std::vector<PodcastCore::DeliveryFinding>> audition,
                    std::shared_ptr<AutopilotCore::PipelineCancellation> cancel) {
    const std::string file = report.filePath;
    const std::int64_t bytes = report.fileBytes;
    // The worker gets its own path, size and share of the token, and touches neither the store nor
    // the display.
    auto work = [file, bytes, cancel] { return fileDigest(file, bytes, *cancel); };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<std::string> ended = co_await awaiter;
    // The store may have been destroyed during the wait. The QPointer is then null, and the
    // display must not be touched either, as it hangs on the store.
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    DeliveryReviewDisplay& display = deliveryDisplay(*self);
    display.cancellation.reset();
    // Cancellation, a read failure and a differing digest are all thrown into the one handler
    // below, so each stops the audition, sets the error and empties the message. If starting the
    // audition throws, the confirmation just set is withdrawn the same way.
    display.change([&] {
        try {
            if (ended.cancelled)
                throw PodcastError("Prüfung abgebrochen.");
            if (!ended.value)
                throw PodcastError(ended.failure);
            if (*ended.value != report.fileSHA256)
                throw PodcastError(changedText);
            display.setMessage(unchangedText);
            if (audition)
                display.audition(file, report, *audition, self->audioDevices().outputDevice());
        } catch (const std::exception& error) {
            display.stop();
            display.setError(error.what());
            display.setMessage({});
        }
    });
    // Ends the busy state set by verifyDeliveryFile, after success and failure alike.
    self->setIsBusy(false);
}

} // namespace

// Cuts just the last suffix. A dot in first place does not count as one: ".mp3" gives
// ".mp3-Pruefbericht.json".
std::string reportFileName(const std::string& filePath) {
    std::string name = Base::FileIO::lastComponent(filePath);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name + "-Pruefbericht.json";
}

void verifyDeliveryFile(StudioStore& store, const PodcastCore::DeliveryReport& report,
                        const std::optional<std::vector<PodcastCore::DeliveryFinding>>& audition) {
    // pause() is asked only when editing is allowed; if either refuses, the display stays as it
    // was.
    if (!store.canEdit() || !store.pause())
        return;
    DeliveryReviewDisplay& display = deliveryDisplay(store);
    // The display and the worker share this token, so cancelling through the display reaches the
    // running digest.
    display.cancellation = std::make_shared<AutopilotCore::PipelineCancellation>();
    display.change([&] {
        display.stop();
        display.setError(std::nullopt);
        display.setMessage("Exportdatei wird auf Änderungen geprüft …");
    });
    // Set before the task starts, since the task is what clears it.
    store.setIsBusy(true);
    verifyTask(QPointer<StudioStore>(&store), report, audition, display.cancellation);
}

void exportDeliveryReport(StudioStore& store, const PodcastCore::DeliveryReport& report) {
    if (!store.canEdit())
        return;
    SavePanel panel;
    panel.proposedName = reportFileName(report.filePath);
    panel.suffixes = {"json"};
    panel.message = "Export-Prüfbericht speichern";
    const std::optional<std::string> target = store.prompts().save(panel);
    if (!target || target->empty())
        return;
    // Encoding and writing share one handler, so the status line reports success only after both
    // have passed.
    try {
        PodcastCore::AtomicFile::write(Base::JSON::encodeText(report), *target);
        studioStatus(store).setStatus("Export-Prüfbericht gespeichert.");
    } catch (const std::exception& error) {
        deliveryDisplay(store).setError(error.what());
    }
}

void setDeliveryDecision(StudioStore& store, const Base::UUID& reportID, const Base::UUID& findingID,
                         PodcastCore::DeliveryDecision decision) {
    if (!store.canEdit())
        return;
    // The edit is made on a copy. The early returns below drop it, so an unknown report or finding
    // commits nothing.
    PodcastCore::Session next = store.session();
    auto report = std::find_if(next.deliveryReports.begin(), next.deliveryReports.end(),
                               [&](const auto& r) { return r.id == reportID; });
    if (report == next.deliveryReports.end())
        return;
    auto finding = std::find_if(report->findings.begin(), report->findings.end(),
                                [&](const auto& f) { return f.id == findingID; });
    if (finding == report->findings.end())
        return;
    finding->decision = decision;
    store.commit(std::move(next), {.affectsAudio = false});
}

void removeDeliveryReport(StudioStore& store, const Base::UUID& reportID) {
    if (!store.canEdit())
        return;
    // Playback ends before the report goes, and also when the id turns out to be unknown.
    deliveryDisplay(store).stop();
    PodcastCore::Session next = store.session();
    // An unknown id leaves no empty undo step.
    if (std::erase_if(next.deliveryReports.mutableItems(), [&](const auto& r) { return r.id == reportID; }) ==
        0)
        return;
    store.commit(std::move(next), {.affectsAudio = false});
}

} // namespace KorvelPodcast::StudioDeliveryReview

namespace KorvelPodcast {

DeliveryReviewDisplay& deliveryDisplay(StudioStore& store) {
    return store.attachments().get<DeliveryReviewDisplay>();
}

void attachDeliveryReview(StudioStore& store) {
    DeliveryReviewDisplay& display = store.attachments().attach(std::make_unique<DeliveryReviewDisplay>());
    display.engines = store.environment().playbackEngines;
    // The hook keeps a plain reference. That holds because the attachments own the display, so the
    // hook must not run after they are gone.
    store.attachments().auditionsStop.push_back([&display] { display.stop(); });
}

} // namespace KorvelPodcast
