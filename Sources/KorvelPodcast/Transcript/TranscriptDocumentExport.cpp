/*
 * Turns the session's transcript into a Word or text file. Both export calls give start() a Kind
 * with the naming and status texts and a Writer that makes the file's content from a session.
 * start() asks for the destination, marks the store busy and passes a copy of the session to
 * writeTask(), which builds and writes the document on the worker pool, then reports the outcome
 * and clears the busy flag. Edits made during the write therefore cannot reach the file.
 */
#include "KorvelPodcast/Transcript/TranscriptDocumentExport.hpp"

#include "Base/Date.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Transcript/TranscriptTextExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

namespace KorvelPodcast::TranscriptDocumentExport {

namespace {

using PodcastCore::Session;

// The file name follows done and the error text follows failed, so both end in a colon and a
// space. nameSuffix includes the extension.
struct Kind {
    const char* nameSuffix;
    const char* extension;
    const char* done;
    const char* failed;
};

constexpr Kind word{"-Transkript.docx", "docx",
                    "Word-Transkript exportiert: ", "Word-Export fehlgeschlagen: "};
constexpr Kind editFile{"-Word-Schnittdatei.docx", "docx",
                        "Word-Transkript exportiert: ", "Word-Export fehlgeschlagen: "};
constexpr Kind text{"-Transkript.txt", "txt", "TXT-Transkript exportiert: ", "TXT-Export fehlgeschlagen: "};

using Writer = std::function<std::string(const Session&)>;

// The parameters are values because the coroutine outlives the call in start(); a reference would
// dangle after the first suspension. The QPointer becomes null if the store is destroyed during
// the write.
MainTask writeTask(QPointer<StudioStore> store, Kind kind, Session snapshot, std::string destination,
                   Writer writer) {
    QThreadPool& pool = store->workerPool();
    auto work = [snapshot = std::move(snapshot), destination, writer] {
        PodcastCore::AtomicFile::write(writer(snapshot), destination);
    };
    auto awaiter = settledOnWorker(pool, work);
    WorkerOutcome<void> ended = co_await awaiter;
    StudioStore* self = store.data();
    // Without a store there is no status line and no busy flag left to set.
    if (self == nullptr)
        co_return;
    if (ended)
        studioStatus(*self).setStatus(kind.done + std::filesystem::path(destination).filename().string());
    else
        studioStatus(*self).setStatus(kind.failed + ended.failure);
    // Reached on success and on failure, so a failed write does not leave the store busy.
    self->setIsBusy(false);
}

void start(StudioStore& store, const Kind& kind, Writer writer) {
    if (!store.canEdit())
        return;
    SavePanel panel;
    std::string stem = store.session().title;
    // The title names a file here, so it may not name a folder.
    std::replace(stem.begin(), stem.end(), '/', '-');
    // The title "Folge 3/4" proposes "Folge 3-4-Transkript.docx" for the Word reading transcript.
    panel.proposedName = stem + kind.nameSuffix;
    panel.suffixes = {kind.extension};
    const std::optional<std::string> destination = store.prompts().save(panel);
    // The panel ran a nested event loop: another job may have started meanwhile.
    if (!destination || destination->empty() || !store.canEdit())
        return;
    store.setIsBusy(true);
    writeTask(&store, kind, store.session(), *destination, std::move(writer));
}

} // namespace

void exportTranscriptWord(StudioStore& store, std::optional<Base::UUID> trackID, bool forAudioEditing) {
    start(store, forAudioEditing ? editFile : word, [trackID, forAudioEditing](const Session& snapshot) {
        return PodcastCore::TranscriptWordExport::document(snapshot, trackID, Base::Date::now(),
                                                           forAudioEditing);
    });
}

void exportTranscriptText(StudioStore& store, std::optional<Base::UUID> trackID) {
    start(store, text, [trackID](const Session& snapshot) {
        return PodcastCore::TranscriptTextExport::document(snapshot, trackID);
    });
}

// Looks at every track of the session, not only the visible audio tracks with clips that the panel
// lists, and stops at the first one with words.
bool hasTranscriptForWord(const StudioStore& store) {
    const Session& session = store.session();
    return std::any_of(session.tracks.begin(), session.tracks.end(), [&](const PodcastCore::Track& track) {
        return !PodcastCore::TranscriptEdits::tokens(session, track.id).empty();
    });
}

} // namespace KorvelPodcast::TranscriptDocumentExport
