/*
 * Reads, checks and writes session documents and finds work that was not saved. Loading decodes
 * and validates a document, then compares the media files on disk with what the session records
 * about them; documents are written through AtomicFile after the same validation. Beside its
 * primary document a saved session can have a working copy with newer edits: a save in place
 * removes it once both hold the same bytes, loading for recovery prefers it, and the search for
 * unsaved work compares the two. Sessions not yet saved live in work folders, which are searched
 * by date.
 */
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include "Base/FileIO.hpp"
#include "Base/JSONText.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/QueuedWorkFolder.hpp"
#include "PodcastCore/Storage/RecoveryQueue.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/StorageSupport.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace PodcastCore::ProjectFiles {

using namespace StorageSupport;
using SessionPaths::join;

namespace {

constexpr const char* tooLargeToWrite = "Projektbeschreibung überschreitet 50 MB. Alte Korrekturrunden oder "
                                        "Prüfberichte entfernen und erneut sichern.";

// The encoding of an already validated session.
std::string encodeValidated(const Session& session) {
    std::string bytes = Base::JSONText::documentForm(SessionDocument::encode(session));
    // A size equal to the limit is refused too, just as loadMetadata refuses it, so no document is
    // written that would be too large to open again.
    if (static_cast<std::int64_t>(bytes.size()) >= documentByteLimit)
        throw PodcastError(tooLargeToWrite);
    return bytes;
}

// Goes by the name alone, so it says nothing about whether the folder exists or what it holds.
bool isLegacyPackageName(const std::string& folder) {
    return SessionPaths::extensionOf(Base::FileIO::lastComponent(SessionPaths::lexicallyNormal(folder))) ==
           "zbpod";
}

// Whether the file holds exactly `bytes`: the descriptor's size is compared before anything is read, so a
// large or special file costs nothing; a failure counts as different.
bool holdsExactly(const std::string& path, const std::string& bytes) {
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps the open from waiting on
    // a pipe without a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    Base::FileIO::FileDescriptor file(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(bytes.size()))
        return false;
    // One byte more than expected: a file that grew after fstat then yields a larger count and is
    // told apart from an equal one.
    std::string content(bytes.size() + 1, '\0');
    const std::int64_t got = Base::FileIO::readAll(fd, content.data(), content.size());
    return got == static_cast<std::int64_t>(bytes.size()) &&
           std::memcmp(content.data(), bytes.data(), bytes.size()) == 0;
}

void checkFolder(const std::string& path) {
    struct stat st = ownAttributes(path);
    if (!S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        throw PodcastError("Unsicherer Medienordner.");
}

// An audio asset as the user knows it: its name (the imported file's) and the tracks whose clips play it,
// never the medium's UUID file name.
std::string knownAs(const Session& session, const AudioAsset& asset) {
    // An asset "Intro" used on tracks A and B becomes: Intro (Spuren „A“, „B“). One that no clip
    // plays is given by its name alone.
    std::vector<std::string> tracks;
    for (const auto& track : session.tracks)
        for (const auto& clip : track.clips)
            if (clip.assetID == asset.id) {
                tracks.push_back("\xE2\x80\x9E" + track.name + "\xE2\x80\x9C");
                // One matching clip is enough; without this a track would be listed once per clip.
                break;
            }
    if (tracks.empty())
        return asset.name;
    std::string text = asset.name + (tracks.size() == 1 ? " (Spur " : " (Spuren ");
    for (std::size_t i = 0; i < tracks.size(); ++i)
        text += (i == 0 ? "" : ", ") + tracks[i];
    return text + ")";
}

// The media check of a session that has already passed validation. A medium that is not there is refused
// like a damaged one, by the name the user knows.
void checkMediaFiles(const Session& session, const std::string& root) {
    std::string media = SessionPaths::media(root);
    std::string video = SessionPaths::video(root);
    // A session without audio may lack the folder, but whatever stands at that path must still be
    // a real folder. The same holds for video below.
    if (!session.assets.empty() || anythingAt(media))
        checkFolder(media);
    if (!session.video.assets.empty() || anythingAt(video))
        checkFolder(video);

    // The originals folder is examined once, and not at all when no asset has an original.
    bool originalsChecked = false;
    for (const auto& asset : session.assets) {
        auto st = ownAttributesIfPresent(join(media, asset.filename));
        std::int64_t expected = 0;
        // Stored audio takes four bytes per sample and channel: 48000 frames in 2 channels must be
        // exactly 384000 bytes. A product that does not fit in 64 bits is treated as damage, not
        // compared after wrapping.
        bool overflow = __builtin_mul_overflow(asset.frames, asset.channels, &expected) ||
                        __builtin_mul_overflow(expected, std::int64_t{4}, &expected);
        if (!st || !S_ISREG(st->st_mode) || overflow || st->st_size != expected)
            throw PodcastError("Audiodatei fehlt oder ist beschädigt: " + knownAs(session, asset));
        if (asset.originalFile) {
            std::string originals = SessionPaths::audioFiles(root);
            if (!originalsChecked) {
                struct stat os = ownAttributes(originals);
                if (!S_ISDIR(os.st_mode))
                    throw PodcastError("Unsicherer Originalaudio-Ordner.");
                originalsChecked = true;
            }
            auto os = ownAttributesIfPresent(join(originals, *asset.originalFile));
            // For an original just a regular, non-empty file is required; no size is compared.
            if (!os || !S_ISREG(os->st_mode) || os->st_size < 1)
                throw PodcastError("Original-Audiodatei fehlt oder ist beschädigt: " +
                                   knownAs(session, asset));
        }
    }
    for (const auto& asset : session.video.assets) {
        auto st = ownAttributesIfPresent(join(video, asset.filename));
        if (!st || !S_ISREG(st->st_mode) || st->st_size != asset.byteCount)
            throw PodcastError("Videodatei fehlt oder ist beschädigt: " + asset.name);
    }
}

} // namespace

// ---- documents ----

std::string sessionData(const Session& session) {
    session.validate();
    return encodeValidated(session);
}

// Document and root are separate so that a working copy can be checked against the same media as
// the primary document.
Session loadMetadata(const std::string& document, const std::string& root) {
    constexpr const char* unreadable = "Projektbeschreibung fehlt, ist beschädigt oder zu groß.";
    struct stat st = ownAttributes(document);
    if (!S_ISREG(st.st_mode) || st.st_size >= documentByteLimit)
        throw PodcastError(unreadable);
    // The limit is passed again because the file may grow between the size check above and the
    // read.
    std::string bytes =
        readBounded(document, documentByteLimit, unreadable, "Projektbeschreibung ist zu groß.");
    Session session = SessionDocument::decode(bytes);
    // Must come before the media check, which builds paths and sizes from the session's values.
    session.validate();
    checkMediaFiles(session, root);
    return session;
}

namespace {

// Exactly the names AtomicFile::write gives its temporaries: the prefix and an upper-case UUID.
bool isWriterTemporary(std::string_view name) {
    const std::string_view prefix = AtomicFile::temporaryPrefix;
    // 36 is the length of a UUID in text form, so a longer or shorter name is dismissed without
    // parsing.
    if (name.size() != prefix.size() + 36 || !name.starts_with(prefix))
        return false;
    auto id = Base::UUID::parse(name.substr(prefix.size()));
    // Comparing with the UUID's own text rejects spellings that parse but that the writer does not
    // produce, such as lower case.
    return id && id->text() == name.substr(prefix.size());
}

// Removes the writer's temporaries older than an hour (a younger one may belong to a save still running);
// only regular files, never through a link. Every failure only leaves the file.
void removeStaleTemporaries(const std::string& folder) {
    constexpr std::time_t staleAfter = 3600;
    // The checks and removals below go through this descriptor, so they stay with the folder
    // opened here even if its path comes to mean another one.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // On success the stream owns the descriptor and closedir closes it; after a failure it is
    // still ours to close.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    // Names are collected first and removed after the listing, because deleting entries while
    // readdir runs can affect what it returns.
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(dir)) {
        if (!isWriterTemporary(e->d_name))
            continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_mtim.tv_sec < now - staleAfter)
            stale.emplace_back(e->d_name);
    }
    for (const auto& name : stale)
        ::unlinkat(fd, name.c_str(), 0);
    ::closedir(dir);
}

// Staging folders of an interrupted save as beside the session; they may hold a user's old target.
void nameStagingFolders(const std::string& root, Notices& notices) {
    std::string parent = Base::FileIO::parentFolder(SessionPaths::lexicallyNormal(root));
    DIR* dir = ::opendir(parent.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> found;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        struct stat st {};
        if (name.starts_with(".zb-stage-") &&
            ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            found.push_back(join(parent, name));
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting keeps the notices the same from one load to the next.
    std::sort(found.begin(), found.end());
    for (const auto& path : found)
        notices.push_back("Reste einer abgebrochenen Sicherung gefunden: \xE2\x80\x9E" + path +
                          "\xE2\x80\x9C. Inhalt prüfen und den Ordner von Hand entfernen.");
}

} // namespace

Session load(const std::string& chosen, Notices* notices) {
    std::string root = SessionPaths::root(chosen);
    // Loading comes before the clean-up, so a session that cannot be loaded keeps its folder
    // untouched.
    Session session = loadMetadata(SessionPaths::primaryFile(root), root);
    // An interrupted save leaves its temporaries behind; they would count toward the backups folder's cap.
    removeStaleTemporaries(root);
    removeStaleTemporaries(SessionPaths::backups(root));
    if (notices != nullptr)
        nameStagingFolders(root, *notices);
    return session;
}

void saveInPlace(const Session& session, const std::string& folder) {
    if (!isLegacyPackageName(folder) && !SessionPaths::isFolderSession(folder))
        throw PodcastError("Nur eine reguläre Session kann direkt als Projekt gesichert werden.");
    session.validate();
    // Checked before the write: with a medium missing or damaged, the save fails and the old
    // document stays.
    checkMediaFiles(session, folder);
    std::string bytes = encodeValidated(session);
    AtomicFile::write(bytes, SessionPaths::primaryFile(folder));

    std::string working = SessionPaths::workingFile(folder);
    // Removed just when it equals the document written above. A working copy with other content
    // may hold edits this save does not include, so it stays.
    if (holdsExactly(working, bytes)) {
        if (::unlink(working.c_str()) != 0)
            Base::FileIO::throwErrno(errno, "Arbeitskopie konnte nicht entfernt werden:", working);
        // Makes the removal itself durable; after a power failure the copy could otherwise be
        // back.
        Base::FileIO::syncFolder(Base::FileIO::parentFolder(working));
    }
}

std::string create(const Session& session, const std::string& folder) {
    session.validate();
    if (anythingAt(folder))
        throw PodcastError("Eine Session mit diesem Namen existiert hier bereits.");
    // Stands outside the try: if making the folder fails, the clean-up below does not run and
    // cannot delete something that was not created here.
    makeFolder(folder);
    try {
        makeFolder(SessionPaths::media(folder));
        std::string bytes = encodeValidated(session);
        AtomicFile::write(bytes, join(folder, "session.json"));
        checkMediaFiles(session, folder);
        Base::FileIO::syncFolder(folder);
        // The parent holds the new folder's own entry, so syncing the folder alone would not make
        // it last.
        Base::FileIO::syncFolder(Base::FileIO::parentFolder(SessionPaths::lexicallyNormal(folder)));
    } catch (...) {
        removeTreeIgnoringErrors(folder);
        throw;
    }
    return folder;
}

// ---- work folders ----

std::string workFoldersLocation() {
    std::string base;
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask. With HOME as
    // "/home/u" the base is then "/home/u/.local/share".
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            throw PodcastError("Ungültiger Speicherort.");
        base = join(home, ".local/share");
    }
    return join(join(base, "Korvel Brenhal Studio"), "Work");
}

std::string createWorkDirectory() {
    std::string work = workFoldersLocation();
    std::string folder = join(work, Base::UUID::random().text());
    // Creating the nested media folder creates the work folder above it as well.
    makeFolders(SessionPaths::media(folder));
    Base::FileIO::syncFolder(work);
    return folder;
}

// Like the variant above, but the caller does not wait for the disk: the folder is returned while
// its sync is still queued. The path is captured by value because that work can outlive this call.
std::string createWorkDirectory(RecoveryQueue& syncOn) {
    std::string work = workFoldersLocation();
    std::string folder = join(work, Base::UUID::random().text());
    makeFolders(SessionPaths::media(folder));
    syncOn.async([work] {
        try {
            Base::FileIO::syncFolder(work);
        } catch (const std::exception&) {
            // The recovery writes on this queue sync their own files and report their own failures.
        }
    });
    return folder;
}

// sessionData validates the session and applies the size limit, but media files are not checked,
// so a missing medium does not keep edits from being preserved.
void writeRecovery(const Session& session, const std::string& folder) {
    AtomicFile::write(sessionData(session), SessionPaths::workingFile(folder));
}

// For a folder that is neither a folder session nor a legacy package the answer is no, without
// looking at the disk; loadWorking then reads its primary file.
bool hasWorkingRecovery(const std::string& folder) {
    if (!SessionPaths::isFolderSession(folder) && !isLegacyPackageName(folder))
        return false;
    return exists(SessionPaths::workingFile(folder));
}

Session loadWorking(const std::string& folder) {
    std::string file =
        hasWorkingRecovery(folder) ? SessionPaths::workingFile(folder) : SessionPaths::primaryFile(folder);
    return loadMetadata(file, folder);
}

std::string setAsideWorking(const std::string& folder) {
    const std::string working = SessionPaths::workingFile(folder);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    // Local time to the second takes 19 characters and the terminator, which fits.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
    const std::string base = std::string("Wiederherstellung beschädigt ") + stamp;
    for (int number = 1;; ++number) {
        const std::string target =
            join(folder, base + (number == 1 ? "" : " " + std::to_string(number)) + ".json");
        try {
            Base::FileIO::renameNoReplace(working, target);
        } catch (const Base::FileIO::SystemError& error) {
            // Two copies set aside in the same second get " 2", " 3" and so on. At number 1000, or
            // for an error other than a taken name, the exception goes to the caller and the
            // working copy has not been moved.
            if (error.code().value() == EEXIST && number < 1000)
                continue;
            throw;
        }
        // The move is done; a folder that cannot be synchronised only makes it less durable.
        try {
            Base::FileIO::syncFolder(folder);
            // A move between two folders changes both, so the source folder is synchronised too
            // when it is a different one.
            if (Base::FileIO::parentFolder(working) != folder)
                Base::FileIO::syncFolder(Base::FileIO::parentFolder(working));
        } catch (const std::exception&) {
        }
        return target;
    }
}

namespace {

// A folder offered for recovery with the time of its last change. When dated is false, modified is
// zero and carries no meaning.
struct Candidate {
    std::string folder;
    bool dated;
    struct timespec modified;
};

Candidate dated(std::string folder, const std::string& file) {
    struct stat st {};
    bool known = ::stat(file.c_str(), &st) == 0;
    return {std::move(folder), known, known ? st.st_mtim : timespec{}};
}

// The work folders beside `excluding` (not itself) that hold a "session.json", in listing order.
std::vector<Candidate> workFolderCandidates(const std::string& excluding,
                                            const std::function<bool(const std::string&)>& skip) {
    // The folder to leave out also says where to search: its parent is listed, and its own name is
    // passed over.
    std::string work = Base::FileIO::parentFolder(SessionPaths::lexicallyNormal(excluding));
    std::string excluded = Base::FileIO::lastComponent(SessionPaths::lexicallyNormal(excluding));
    std::vector<Candidate> kept;
    DIR* dir = ::opendir(work.c_str());
    // A location that cannot be opened counts as having no candidates, not as an error.
    if (dir == nullptr)
        return kept;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == excluded)
            continue;
        std::string folder = join(work, name);
        std::string document = join(folder, "session.json");
        // An empty skip function is allowed and leaves nothing out.
        if (!exists(document) || (skip && skip(folder)))
            continue;
        kept.push_back(dated(folder, document));
    }
    ::closedir(dir);
    return kept;
}

// Newest first; an unknown date counts as the distant past; equal dates keep their order.
void sortNewestFirst(std::vector<Candidate>& kept) {
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        // Decides before the times are compared, so an undated folder comes after dated ones, even
        // those with a time before the epoch.
        if (a.dated != b.dated)
            return a.dated;
        if (a.modified.tv_sec != b.modified.tv_sec)
            return a.modified.tv_sec > b.modified.tv_sec;
        return a.modified.tv_nsec > b.modified.tv_nsec;
    });
}

// Whether the saved session's working copy holds work its document lacks: a working copy that is there and
// not byte for byte the document (an unreadable document counts as lacking it).
bool holdsUnsavedWork(const std::string& root) {
    std::string working = SessionPaths::workingFile(root);
    struct stat st {};
    // Without a regular working copy there is nothing to recover. lstat looks at the entry itself,
    // so a link does not count.
    if (::lstat(working.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    try {
        std::string document = SessionPaths::primaryFile(root);
        struct stat saved {};
        // Sizes first: the document is read only when it may be equal.
        if (::lstat(document.c_str(), &saved) != 0 || saved.st_size != st.st_size)
            return true;
        // The empty messages are not seen: an exception from the read ends in the handler below,
        // which answers true, so work in doubt is offered and not passed over.
        return !holdsExactly(working, readBounded(document, documentByteLimit, "", ""));
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace

// Looks at work folders alone; working copies beside saved documents are covered by unsavedWork.
std::optional<std::string> latestRecovery(const std::string& excluding,
                                          const std::function<bool(const std::string&)>& skip) {
    std::vector<Candidate> kept = workFolderCandidates(excluding, skip);
    sortNewestFirst(kept);
    if (kept.empty())
        return std::nullopt;
    return kept.front().folder;
}

std::vector<std::string> unsavedWork(const std::string& excluding, const std::vector<std::string>& documents,
                                     const std::function<bool(const std::string&)>& skip) {
    std::vector<Candidate> kept = workFolderCandidates(excluding, skip);
    std::vector<std::string> seen;
    for (const auto& document : documents) {
        std::string root;
        try {
            // Reduces each document to the normal form of its session folder, so different paths
            // into one folder can be recognised as the same.
            root = SessionPaths::lexicallyNormal(SessionPaths::root(document));
        } catch (const std::exception&) {
            continue; // moved or deleted: nothing left to recover
        }
        if (!SessionPaths::isFolderSession(root) && !isLegacyPackageName(root))
            continue;
        // Two documents of one session would otherwise list its folder twice.
        if (std::find(seen.begin(), seen.end(), root) != seen.end())
            continue;
        seen.push_back(root);
        if ((skip && skip(root)) || !holdsUnsavedWork(root))
            continue;
        // Dated by its working copy, the time of the last unsaved edit, whereas a work folder is
        // dated by its "session.json".
        kept.push_back(dated(root, SessionPaths::workingFile(root)));
    }
    // Sorts both kinds together, so a recent working copy of a saved session can come before an
    // older work folder.
    sortNewestFirst(kept);
    std::vector<std::string> folders;
    for (auto& candidate : kept)
        folders.push_back(std::move(candidate.folder));
    return folders;
}

// ---- media ----

void validateMedia(const Session& session, const std::string& folder) {
    // checkMediaFiles expects a validated session; functions here that have already validated call
    // it directly and spare the second pass.
    session.validate();
    checkMediaFiles(session, folder);
}

} // namespace PodcastCore::ProjectFiles
