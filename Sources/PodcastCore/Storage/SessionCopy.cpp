/*
 * Writes a session as a complete new folder. save() first checks the source and target paths
 * against each other, then builds the copy in a staging folder beside the target, reads it back,
 * syncs it and moves it into place with one rename. copyMedia() fills the staging folder: the
 * versions come first because their snapshots name further media, then the collected media files,
 * the journals and the AudioFiles tree. A failure before the rename leaves the target as it was.
 */
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/StorageSupport.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace PodcastCore::ProjectFiles {

using namespace StorageSupport;
using Base::FileIO::injectedFault;
using Base::FileIO::Operation;
using Base::FileIO::throwErrno;
using SessionPaths::join;

namespace {

// Copies the bytes of `in` into `out`: in-kernel where possible, by read and write otherwise.
void copyBytes(int in, Base::FileIO::FileDescriptor& out, const std::string& from) {
    bool plain = false;
    while (!plain) {
        // The null offsets make both descriptors' own positions advance, so a partial copy simply
        // leads to another call, until 0 reports the end of the file.
        ssize_t n = ::copy_file_range(in, nullptr, out.get(), nullptr, 1 << 30, 0);
        if (n == 0)
            return;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These errors say that the kernel cannot copy between these two files. The loop below
        // then carries on from the positions reached so far, so nothing is copied twice.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
            plain = true;
        else
            throwErrno(errno, "Kopieren fehlgeschlagen:", from);
    }
    std::string buffer(1 << 20, '\0');
    while (true) {
        const std::int64_t n = Base::FileIO::readAll(in, buffer.data(), buffer.size());
        if (n < 0)
            throwErrno(errno, "Lesen fehlgeschlagen:", from);
        if (n > 0)
            out.writeAll(buffer.data(), static_cast<std::size_t>(n));
        // A short read is taken as the end. A file of exactly 1 << 20 bytes fills the buffer once
        // and ends on a second pass that reads 0.
        if (static_cast<std::size_t>(n) < buffer.size())
            return;
    }
}

// `count` is shared by the whole recursion and includes folders, so the limit holds for the tree
// and not for each folder. The names are collected and the directory closed before anything is
// copied, so deep trees do not pile up open directories.
void copyTree(const std::string& folder, const std::string& target, std::size_t& count) {
    if (injectedFault(Operation::open, folder) != 0)
        throw PodcastError("Session-Unterordner ist nicht lesbar.");
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        throw PodcastError("Session-Unterordner ist nicht lesbar.");
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it must be cleared before each call.
        errno = 0;
        dirent* e = ::readdir(dir);
        if (e == nullptr) {
            int error = errno;
            ::closedir(dir);
            // An entry that cannot be listed fails the copy: a copy reported as whole must be whole.
            if (error != 0)
                throw PodcastError("Session-Unterordner ist nicht lesbar.");
            break;
        }
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    for (const auto& name : names) {
        if (++count > extraFileEntryLimit)
            throw PodcastError("Zu viele Dateien im Session-Unterordner.");
        std::string source = join(folder, name);
        std::string destination = join(target, name);
        struct stat st = ownAttributes(source);
        // Links are refused, neither followed nor recreated: their targets may lie outside the
        // session.
        if (S_ISLNK(st.st_mode))
            throw PodcastError("Verknüpfte Dateien im Sessionordner werden nicht kopiert.");
        if (S_ISDIR(st.st_mode)) {
            makeFolders(destination);
            copyTree(source, destination, count);
        } else if (S_ISREG(st.st_mode)) {
            copyImmutable(source, destination);
        } else {
            throw PodcastError("Ungültige Datei im Sessionordner.");
        }
    }
}

// The media of a carried session that lie intact in `from`, by the same paths and sizes; a session that
// fails validation names nothing safe to copy.
void addPresentReferences(const Session& session, const std::string& from,
                          std::map<std::string, std::int64_t>& references) {
    try {
        session.validate();
    } catch (const std::exception&) {
        return;
    }
    auto add = [&](std::string path, std::int64_t size) {
        struct stat st {};
        // A medium that is missing or of another size is left out without an error. emplace keeps
        // an entry that is already there, so a carried session cannot change what the current
        // session or a version requires.
        if (::lstat(join(from, path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size)
            references.emplace(std::move(path), size);
    };
    for (const auto& asset : session.assets) {
        std::int64_t size = 0;
        // An asset whose byte count overflows is skipped here, where addReferences() throws for
        // it.
        if (!__builtin_mul_overflow(asset.frames, asset.channels, &size) &&
            !__builtin_mul_overflow(size, std::int64_t{4}, &size))
            add("Media/" + asset.filename, size);
    }
    for (const auto& asset : session.video.assets)
        add("Video/" + asset.filename, asset.byteCount);
}

// Collects the media a session requires. Sessions and versions share files, and the map keeps each
// path once; that matters because copyImmutable() refuses an existing target. The same path with
// two different sizes cannot be satisfied by one file, so it throws.
void addReferences(const Session& session, std::map<std::string, std::int64_t>& references) {
    auto add = [&](std::string path, std::int64_t size) {
        auto [it, inserted] = references.emplace(std::move(path), size);
        if (!inserted && it->second != size)
            throw PodcastError("Widersprüchliche Medienreferenzen in Sicherungen.");
    };
    for (const auto& asset : session.assets) {
        // Bytes are frames times channels times four for 32-bit samples: 48,000 stereo frames make
        // 384,000 bytes.
        std::int64_t size = 0;
        if (__builtin_mul_overflow(asset.frames, asset.channels, &size) ||
            __builtin_mul_overflow(size, std::int64_t{4}, &size))
            throw PodcastError("Audiodatei fehlt oder ist beschädigt: " + asset.name);
        add("Media/" + asset.filename, size);
    }
    for (const auto& asset : session.video.assets)
        add("Video/" + asset.filename, asset.byteCount);
}

bool isReplaceableTarget(const std::string& target) {
    struct stat st = ownAttributes(target);
    if (!S_ISDIR(st.st_mode))
        return false;
    if (SessionPaths::isFolderSession(target))
        return true;
    // A package-style copy made by an earlier save as, whatever its name.
    struct stat document {};
    if (::lstat(join(target, "session.json").c_str(), &document) == 0 && S_ISREG(document.st_mode))
        return true;
    if (SessionPaths::extensionOf(Base::FileIO::lastComponent(SessionPaths::lexicallyNormal(target))) ==
        "zbpod")
        return true;
    DIR* dir = ::opendir(target.c_str());
    // A folder that cannot be listed cannot be shown to be empty, so it is not replaced.
    if (dir == nullptr)
        return false;
    bool empty = true;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

} // namespace

void copyImmutable(const std::string& from, const std::string& to) {
    if (int e = injectedFault(Operation::open, from))
        throwErrno(e, "Lesen fehlgeschlagen:", from);
    // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
    // hanging on a named pipe. The type is then checked on the open descriptor, so it is that of
    // the file actually read, even if the path has been changed meanwhile.
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0)
        throwErrno(errno, "Lesen fehlgeschlagen:", from);
    Base::FileIO::FileDescriptor source(in, from);
    struct stat st {};
    if (::fstat(in, &st) != 0)
        throwErrno(errno, "Lesen fehlgeschlagen:", from);
    if (!S_ISREG(st.st_mode))
        throw PodcastError("Ungültige Datei im Sessionordner.");

    // Exclusive: an existing target is never touched.
    Base::FileIO::FileDescriptor target = Base::FileIO::createExclusive(to);
    // The target was created above by this call, so the cleanup can only remove a file of its own
    // making; a failed creation never gets here.
    try {
        if (int e = injectedFault(Operation::write, to))
            throwErrno(e, "Schreiben fehlgeschlagen:", to);
        // A clone shares the data blocks where the file system supports it, and makes even large
        // media quick to copy. If it fails for whatever reason, the bytes are copied instead.
        if (::ioctl(target.get(), FICLONE, in) != 0)
            copyBytes(in, target, from);
        // The descriptor that wrote is the one synchronised: a read-only source mode must not stop the sync.
        ::fchmod(target.get(), st.st_mode & 0777);
        target.sync();
        target.close();
    } catch (...) {
        Base::FileIO::removeIgnoringErrors(to);
        throw;
    }
}

// Gives the path of `item` below `base` as components: "/s/AudioFiles/a/b.wav" under
// "/s/AudioFiles" gives "a" and "b.wav", provided no link leads elsewhere. The comparison goes by
// whole components, so "/s/AudioFiles2/b.wav" is outside. An item equal to the base is refused, as
// no relative path would be left.
std::vector<std::string> relativeExtraPath(const std::string& item, const std::string& base) {
    if (item.empty() || base.empty() || item.front() != '/' || base.front() != '/')
        throw PodcastError("Session-Unterordner benötigt lokale Dateipfade.");
    auto itemParts = resolvedComponents(item);
    auto baseParts = resolvedComponents(base);
    if (itemParts.size() <= baseParts.size() || !beginsWith(itemParts, baseParts))
        throw PodcastError("Datei liegt außerhalb des Session-Unterordners.");
    return {itemParts.begin() + static_cast<std::ptrdiff_t>(baseParts.size()), itemParts.end()};
}

// A missing source folder is no error, and the target folder is then not created either.
void copyExtraFiles(const std::string& from, const std::string& to) {
    if (!anythingAt(from))
        return;
    struct stat st = ownAttributes(from);
    if (!S_ISDIR(st.st_mode))
        throw PodcastError("Unsicherer Session-Unterordner.");
    makeFolders(to);
    std::size_t count = 0;
    copyTree(from, to, count);
}

void copyMedia(const Session& session, const std::string& from, const std::string& to,
               const HistoryCopy& history) {
    // Copied before the media, because the snapshots returned here decide which further files the
    // copy needs.
    std::vector<Session> snapshots =
        history.versions ? history.versions(from, to) : ProjectVersions::copy(from, to);
    std::map<std::string, std::int64_t> references;
    validateMedia(session, from);
    addReferences(session, references);
    for (const auto& snapshot : snapshots) {
        validateMedia(snapshot, from);
        addReferences(snapshot, references);
    }
    // Added after the strict references, so these have already claimed their paths and sizes.
    for (const auto& carried : history.carried)
        addPresentReferences(carried, from, references);
    // Created even when no medium is referenced, so the copy has its media folder in any case.
    makeFolders(SessionPaths::media(to));
    for (const auto& [path, size] : references) {
        std::string target = join(to, path);
        // Only the media folder exists so far; a "Video/" path needs its own parent before the
        // file can be created.
        makeFolders(Base::FileIO::parentFolder(target));
        copyImmutable(join(from, path), target);
    }
    if (history.journals)
        history.journals(from, to);
    else
        RecordingArchive::copy(from, to);

    std::string originals = SessionPaths::audioFiles(from);
    if (anythingAt(originals)) {
        struct stat st = ownAttributes(originals);
        if (!S_ISDIR(st.st_mode))
            throw PodcastError("Ungültiger AudioFiles-Ordner.");
        copyExtraFiles(originals, SessionPaths::audioFiles(to));
    }
}

void save(const Session& session, const std::string& from, const std::string& to, const HistoryCopy& history,
          Notices* notices) {
    session.validate();
    auto current = resolvedComponents(from);
    auto target = resolvedComponents(to);
    // For a folder session the whole session folder is barred as a target, since the copy would
    // otherwise land inside its own source.
    if (SessionPaths::isFolderSession(from) && beginsWith(target, current))
        throw PodcastError("Eine Sessionkopie muss außerhalb ihres bisherigen Sessionordners liegen.");
    // True when the target is the source itself or a folder above it: with the source at "/p/A",
    // replacing "/p" would take the source away with it. The loop adds the opposite case, a target
    // at or below one of the source's own entries, such as "/p/A/Media/x".
    bool protectedTarget = beginsWith(current, target);
    for (const char* name : {"Media", "Video", "AudioFiles", "DerivedWaveforms", "Backups", "RecoveryTakes",
                             "session.json", "work-session.json"})
        protectedTarget = protectedTarget || beginsWith(target, resolvedComponents(join(from, name)));
    if (protectedTarget)
        throw PodcastError("Projektziel darf den Arbeitsordner und seine Quelldaten nicht ersetzen.");
    // Only an empty folder or a session is ever replaced: whatever else the user picked stays.
    if (anythingAt(to) && !isReplaceableTarget(to))
        throw PodcastError("Projektziel ist weder leer noch eine Session und wird nicht ersetzt.");

    std::string normalTarget = SessionPaths::lexicallyNormal(to);
    std::string parent = Base::FileIO::parentFolder(normalTarget);
    // Staged in the target's parent folder because a rename works only within one file system, and
    // the final step must be a rename.
    WorkFiles::Held held = WorkFiles::Held::folder(parent, ".zb-stage-", 0755);
    std::string staging = held.path();
    try {
        copyMedia(session, from, staging, history);
        AtomicFile::write(sessionData(session), SessionPaths::workingFile(staging));
        // The staged copy is read back before it replaces anything. The result is not needed, only
        // that an error stops the save while the old target still stands.
        std::string stagedRoot = SessionPaths::root(staging);
        (void)loadMetadata(SessionPaths::primaryFile(stagedRoot), stagedRoot);
        // Synced before the rename: otherwise a crash could leave the new name in place with
        // contents that never reached the disk.
        syncTree(staging);
        if (anythingAt(normalTarget)) {
            // One step: the target is the old folder or the new one, never absent.
            Base::FileIO::renameExchange(staging, normalTarget);
        } else {
            // If something has appeared at the target since the check, this fails instead of
            // overwriting it.
            Base::FileIO::renameNoReplace(staging, normalTarget);
        }
    } catch (...) {
        // Reached only while the staging name still holds the unfinished copy, since the rename is
        // the last step in the try block. The old target is therefore never what gets removed
        // here.
        removeTreeIgnoringErrors(staging);
        throw;
    }
    // The move was the commit point: the new copy stands at the target and the save is done.
    syncAfterCommit(parent, notices);
    // After an exchange the staging name holds the old target.
    removeTreeIgnoringErrors(staging);
}

} // namespace PodcastCore::ProjectFiles
