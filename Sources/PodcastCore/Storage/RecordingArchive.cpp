/*
 * Keeps each recording's manifest in a folder of its own and carries it from creation to
 * completion. Reading goes through loadFolder, which checks folder, size, content and identifier;
 * writing goes through save, which validates first. The scan supplies the open journals,
 * pendingSources measures their takes, and acknowledge marks those takes imported once the session
 * on disk holds them. The folder is the only state the calls share. The scan and pendingSources
 * collect the failures of single journals and takes as issues, while the other calls throw.
 */
#include "PodcastCore/Storage/RecordingArchive.hpp"

#include "Base/FileIO.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/StorageSupport.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <map>
#include <optional>
#include <set>

namespace PodcastCore::RecordingArchive {

using namespace StorageSupport;
using SessionPaths::join;

namespace {

constexpr const char* damagedManifest = "Aufnahmejournal fehlt oder ist beschädigt.";

void requireDirectory(const std::string& path) {
    struct stat st = ownAttributes(path);
    if (!S_ISDIR(st.st_mode))
        throw PodcastError("Aufnahmeordner ist ungültig: " + Base::FileIO::lastComponent(path));
}

std::vector<std::string> listing(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        Base::FileIO::throwErrno(errno, "Ordner kann nicht gelesen werden:", folder);
    std::vector<std::string> names;
    // readdir returns null at the end of the folder as well as on an error, and only errno tells
    // the two apart. It is therefore cleared before each call, as the string work in the loop may
    // change it.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
        errno = 0;
    }
    // Taken before closedir, which may overwrite errno; the folder is closed before anything is
    // thrown for a read error.
    int error = errno;
    ::closedir(dir);
    if (error != 0)
        Base::FileIO::throwErrno(error, "Ordner kann nicht gelesen werden:", folder);
    return names;
}

// Names are written upper case, but a folder copied from elsewhere may hold them in lower case: the entry is
// then used by the name it has.
std::string entryInEitherCase(const std::string& folder, const std::string& name) {
    std::string exact = join(folder, name);
    // The exact name wins. With the folder itself missing there is nothing to list, so the exact
    // path is returned and the caller's own check reports the problem.
    if (anythingAt(exact) || !anythingAt(folder))
        return exact;
    const std::string wanted = Base::Unicode::lowercased(name);
    for (const auto& entry : listing(folder))
        if (Base::Unicode::lowercased(entry) == wanted)
            return join(folder, entry);
    return exact;
}

std::string journalFolder(const std::string& root, const Base::UUID& id) {
    return entryInEitherCase(SessionPaths::recoveryTakes(root), id.text());
}

// `parentsChecked`: the scan has checked the session and recovery-takes folders once for all journals.
RecordingManifest loadFolder(const std::string& root, const std::string& folder, const Base::UUID& id,
                             bool parentsChecked = false) {
    if (!parentsChecked) {
        requireDirectory(root);
        requireDirectory(SessionPaths::recoveryTakes(root));
    }
    requireDirectory(folder);
    // One descriptor, opened without following links and read at most to the limit: a file swapped or grown
    // after a separate attribute test cannot slip through.
    std::string bytes =
        readBounded(join(folder, manifestName), manifestLimit, damagedManifest, damagedManifest);
    auto manifest = decodeManifest(bytes);
    manifest.validate();
    // save() finds the folder by the manifest's identifier, not by where it was read; a journal
    // under another identifier's folder name would be written back to a different place.
    if (manifest.id != id)
        throw PodcastError("Aufnahme-ID passt nicht zum Ordner.");
    return manifest;
}

void requireJournalFolders(const std::string& root, const std::string& folder) {
    requireDirectory(root);
    requireDirectory(SessionPaths::recoveryTakes(root));
    requireDirectory(folder);
}

std::string userText(const std::exception& error) {
    return error.what();
}

// A folder left by a create whose first manifest write failed holds nothing but perhaps the writer's
// temporary; it is no damaged journal.
bool isAbandonedCreate(const std::string& path) {
    auto st = ownAttributesIfPresent(path);
    if (!st || !S_ISDIR(st->st_mode))
        return false;
    // An empty folder passes too, as the loop finds nothing to object to. A single other entry,
    // such as a take file, makes the folder count as a journal again, so its error is reported.
    for (const auto& name : listing(path))
        if (name.rfind(AtomicFile::temporaryPrefix, 0) != 0)
            return false;
    return true;
}

} // namespace

std::string directory(const std::string& root, const Base::UUID& id) {
    return join(SessionPaths::recoveryTakes(root), id.text()) + "/";
}

std::string fileURL(const std::string& root, const RecordingManifest& manifest, const RecordingTake& take) {
    return directory(root, manifest.id) + take.filename();
}

RecordingManifest create(const std::vector<Track>& tracks, std::int64_t start, double sampleRate,
                         const std::string& root) {
    RecordingManifest manifest(tracks, start, sampleRate);
    // Checked before the disk is touched, so a refused track list leaves no folder behind.
    manifest.validate();
    requireDirectory(root);
    const std::string takes = SessionPaths::recoveryTakes(root);
    if (!anythingAt(takes)) {
        makeFolder(takes);
        // The new folders must survive a power loss once the first samples are synced into them.
        Base::FileIO::syncFolder(Base::FileIO::parentFolder(takes));
    }
    requireDirectory(takes);
    makeFolder(join(takes, manifest.id.text()));
    // Makes the journal folder's own entry durable before the manifest goes into it.
    Base::FileIO::syncFolder(takes);
    save(manifest, root);
    return manifest;
}

void save(const RecordingManifest& manifest, const std::string& root) {
    manifest.validate();
    // A journal found under a lower-case name is rewritten there, so no second folder appears
    // beside it.
    const std::string folder = journalFolder(root, manifest.id);
    requireJournalFolders(root, folder);
    AtomicFile::write(Base::JSON::encodeText(manifest, true), join(folder, manifestName));
}

RecordingManifest load(const std::string& root, const Base::UUID& id) {
    return loadFolder(root, journalFolder(root, id), id);
}

RecordingArchiveScan scan(const std::string& root, bool pendingOnly) {
    RecordingArchiveScan result;
    const std::string takes = SessionPaths::recoveryTakes(root);
    if (!anythingAt(takes))
        return result;
    requireDirectory(takes);
    // The session folder is checked once; a failure stays each journal's issue, as a per-journal check gave.
    std::optional<std::string> rootProblem;
    try {
        requireDirectory(root);
    } catch (const std::exception& error) {
        rootProblem = error.what();
    }
    for (const auto& name : listing(takes)) {
        // Entries whose name is not a UUID are passed over without an issue.
        auto id = Base::UUID::parse(name);
        if (!id)
            continue;
        const std::string folder = join(takes, name);
        try {
            // Thrown inside the try so that a bad session folder takes the same route as a damaged
            // journal: one issue for each, abandoned creates left out.
            if (rootProblem)
                throw PodcastError(*rootProblem);
            RecordingManifest manifest = loadFolder(root, folder, *id, true);
            if (pendingOnly && manifest.phase == RecordingPhase::completed)
                continue;
            result.manifests.push_back(std::move(manifest));
        } catch (const std::exception& error) {
            if (!isAbandonedCreate(folder))
                result.issues.push_back(
                    {std::nullopt, "Aufnahmejournal " + id->text() + ": " + userText(error)});
        }
    }
    // Journals with equal creation times keep the order of the folder listing.
    std::stable_sort(result.manifests.begin(), result.manifests.end(),
                     [](const auto& a, const auto& b) { return a.createdAt < b.createdAt; });
    return result;
}

std::vector<RecordingManifest> manifests(const std::string& root, bool pendingOnly) {
    RecordingArchiveScan result = scan(root, pendingOnly);
    // One unreadable journal fails the whole call, even when others were read; callers that want
    // the readable ones use scan().
    if (!result.issues.empty())
        throw PodcastError(result.issues.front().message);
    return std::move(result.manifests);
}

RecordedTakeSource source(const std::string& root, const RecordingManifest& manifest,
                          const RecordingTake& take) {
    manifest.validate();
    const std::string folder = journalFolder(root, manifest.id);
    requireJournalFolders(root, folder);
    // Refuses a take that is not an entry of the given manifest, before any file is looked up for
    // it.
    if (std::find(manifest.takes.begin(), manifest.takes.end(), take) == manifest.takes.end())
        throw PodcastError("Spuraufnahme gehört nicht zu diesem Journal.");
    const std::string file = entryInEitherCase(folder, take.filename());
    struct stat st = ownAttributes(file);
    // A sample takes four bytes, so a stereo frame takes 8: a stereo file of 7 bytes counts as
    // empty, one of 8 bytes holds a single frame.
    const std::int64_t frameBytes = 4 * take.channels;
    if (!S_ISREG(st.st_mode) || st.st_size < frameBytes)
        throw PodcastError("Leere oder fehlende Aufnahme: " + take.name);
    TakeFileMeasure measure = measureTakeFile(st.st_size, take.channels);
    // The rate cannot be zero here, as validate() has passed. At 48000 the longest accepted take
    // has 124,416,000,000 frames; one more is refused.
    if (static_cast<double>(measure.frames) / manifest.sampleRate > maximumTakeSeconds)
        throw PodcastError("Aufnahme ist zu lang.");
    return {manifest.id, take,           manifest.sampleRate,  manifest.start,
            file,        measure.frames, measure.trailingBytes};
}

RecordingSources pendingSources(const std::string& root) {
    RecordingArchiveScan found = scan(root, true);
    RecordingSources result;
    result.issues = std::move(found.issues);
    for (const auto& manifest : found.manifests) {
        // A recorded failure is passed on as an issue of the whole journal, but its takes are
        // still offered for import.
        if (manifest.failure)
            result.issues.push_back({std::nullopt, *manifest.failure});
        for (const auto& take : manifest.takes) {
            if (take.imported)
                continue;
            // Caught for each take, so a missing or empty file costs only that take and the others
            // stay importable.
            try {
                result.takes.push_back(source(root, manifest, take));
            } catch (const std::exception& error) {
                result.issues.push_back({take.id, take.name + ": " + userText(error)});
            }
        }
    }
    return result;
}

void acknowledge(const std::vector<RecordedTakeSource>& sources, const std::string& root) {
    if (sources.empty())
        return;
    // The working copy is what a reopened folder shows first, so the takes are safe once it holds them.
    const std::string document = ProjectFiles::hasWorkingRecovery(root) ? SessionPaths::workingFile(root)
                                                                        : SessionPaths::primaryFile(root);
    const Session stored = ProjectFiles::loadMetadata(document, root);
    // All sources are checked before the first journal is changed; one missing asset or differing
    // channel count leaves every manifest as it was.
    for (const auto& source : sources) {
        auto asset = std::find_if(stored.assets.begin(), stored.assets.end(),
                                  [&](const AudioAsset& a) { return a.id == source.take.id; });
        if (asset == stored.assets.end() || asset->channels != source.take.channels)
            throw PodcastError("Aufnahmejournal wird erst nach gesicherter Projektübernahme abgeschlossen.");
    }
    // Grouped so that each manifest is loaded and saved once, however many of its takes are
    // acknowledged.
    std::map<Base::UUID, std::set<Base::UUID>> byJournal;
    for (const auto& source : sources)
        byJournal[source.manifestID].insert(source.take.id);
    // Journals are saved one after another, so an error part-way leaves the earlier ones marked.
    // Repeating the call with the same sources is harmless, as the flag is only ever set.
    for (const auto& [journal, takeIDs] : byJournal) {
        RecordingManifest manifest = load(root, journal);
        bool pending = false;
        for (auto& take : manifest.takes) {
            if (takeIDs.count(take.id))
                take.imported = true;
            // Counts takes imported by earlier calls as done. Of three takes with one
            // acknowledged, the phase becomes pendingImport; it becomes completed when the last
            // one is marked.
            pending = pending || !take.imported;
        }
        manifest.phase = pending ? RecordingPhase::pendingImport : RecordingPhase::completed;
        save(manifest, root);
    }
}

void copy(const std::string& from, const std::string& to) {
    const std::string source = SessionPaths::recoveryTakes(from);
    if (!anythingAt(source))
        return;
    requireDirectory(source);
    // Without parents, and refused when the target already has journals.
    makeFolder(SessionPaths::recoveryTakes(to));
    ProjectFiles::copyExtraFiles(source, SessionPaths::recoveryTakes(to));
}

} // namespace PodcastCore::RecordingArchive
