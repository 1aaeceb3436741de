/*
 * Creates, saves and copies sessions that live in a folder of their own. A save compares the
 * current folder with the one derived from the chosen file name and then saves in place, moves a
 * legacy document to the new extension, or writes a new folder. A new folder is assembled under a
 * staging name beside the target and appears there through one no-replace rename, so a failure
 * before that rename leaves nothing at the target.
 */
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/StorageSupport.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <cerrno>

namespace PodcastCore::ProjectFiles {

using namespace StorageSupport;
using Base::FileIO::lastComponent;
using Base::FileIO::parentFolder;
using SessionPaths::join;

namespace {

constexpr const char* folderExists =
    "Der Sessionordner existiert bereits. Einen neuen Namen oder anderen Speicherort wählen.";

// The name without the text behind its last dot (a leading dot alone is no extension).
std::string stem(const std::string& name) {
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return name;
    return name.substr(0, dot);
}

// Counterpart of stem: "a.b.c" splits into "a.b" and "c", while ".abc" and "abc." have no
// extension and stay whole as the stem.
std::string rawExtension(const std::string& name) {
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

// True just for the step from a legacy extension to the current one with the stem unchanged; a
// different stem counts as a new session name.
bool isNewExtension(const std::string& current, const std::string& chosen) {
    std::string a = lastComponent(current);
    std::string b = lastComponent(chosen);
    return stem(a) == stem(b) && SessionPaths::extensionOf(b) == SessionPaths::documentExtension &&
           SessionPaths::isLegacyDocumentExtension(SessionPaths::extensionOf(a));
}

std::string writeFolderSession(const Session& session, const std::string* source, const std::string& folder,
                               const std::string& document, const HistoryCopy& history, Notices* notices) {
    session.validate();
    std::string target = SessionPaths::lexicallyNormal(folder);
    // Refuses early, before any media are copied; the no-replace rename below covers a folder that
    // appears during the copy.
    if (anythingAt(target))
        throw PodcastError(folderExists);
    std::string parent = parentFolder(target);
    // Locked until the move, so that a sweep of another studio leaves it; one a kill left is swept.
    WorkFiles::Held held = WorkFiles::Held::folder(parent, ".zb-session-", 0755);
    std::string staging = held.path();
    try {
        SessionPaths::prepareFolder(staging, document);
        // A null source means a new session, with no media or bounces to bring along.
        if (source != nullptr) {
            copyMedia(session, *source, staging, history);
            copyExtraFiles(SessionPaths::bounces(*source), SessionPaths::bounces(staging));
        }
        std::string bytes = sessionData(session);
        AtomicFile::write(bytes, SessionPaths::primaryFile(staging));
        // Checks the copies in the staging folder, not the source, so an incomplete copy stops the
        // save before the move.
        validateMedia(session, staging);
        // Contents reach the disk before the rename; otherwise a power failure could leave the
        // final name with incomplete files behind it.
        syncTree(staging);
        try {
            // No-replace: a folder that appeared meanwhile, even an empty one, is never replaced.
            Base::FileIO::renameNoReplace(staging, target);
        } catch (const Base::FileIO::SystemError& error) {
            if (error.code().value() == EEXIST || error.code().value() == ENOTEMPTY)
                throw PodcastError(folderExists);
            throw;
        }
    } catch (...) {
        removeTreeIgnoringErrors(staging);
        throw;
    }
    held.keep();
    // The move was the commit point: nothing it put in place is removed, and the save counts as done.
    syncAfterCommit(parent, notices);
    return join(target, document);
}

// Parks the old document in the backups folder under the first free name; a failure leaves it in place.
void parkOldDocument(const std::string& document, const std::string& backups) {
    std::string name = lastComponent(document);
    std::string base = stem(name);
    std::string ext = rawExtension(name);
    for (int number = 1; number < 10000; ++number) {
        // The first try keeps the name, later ones count from 2: "Folge.abc", then "Folge 2.abc".
        // Just a taken name leads to another try; other errors end the attempt quietly.
        std::string candidate =
            number == 1 ? name : base + " " + std::to_string(number) + (ext.empty() ? "" : "." + ext);
        try {
            Base::FileIO::renameNoReplace(document, join(backups, candidate));
            // The rename changed two directories, so both are synchronised.
            Base::FileIO::syncFolder(backups);
            Base::FileIO::syncFolder(parentFolder(document));
            return;
        } catch (const Base::FileIO::SystemError& error) {
            if (error.code().value() != EEXIST)
                return;
        } catch (...) {
            return;
        }
    }
}

} // namespace

std::string createFolderSession(const Session& session, const std::string& folder) {
    session.validate();
    // The document takes the folder's name: "/a/Folge" holds "Folge" plus the document extension.
    std::string document = lastComponent(SessionPaths::lexicallyNormal(folder)) + "." +
                           std::string(SessionPaths::documentExtension);
    return writeFolderSession(session, nullptr, folder, document, {}, nullptr);
}

std::string folderSessionTarget(const std::string& chosen) {
    std::string chosenPath = SessionPaths::lexicallyNormal(chosen);
    std::string parent = parentFolder(chosenPath);
    // A file chosen inside an existing folder session means that session. Elsewhere the stem names
    // a new folder: "/a/Folge.brx" gives "/a/Folge".
    return SessionPaths::isFolderSession(parent) ? parent : join(parent, stem(lastComponent(chosenPath)));
}

std::string saveFolderSession(const Session& session, const std::string& from, const std::string& chosen,
                              const HistoryCopy& history, Notices* notices) {
    std::string chosenName = lastComponent(SessionPaths::lexicallyNormal(chosen));
    if (!SessionPaths::isDocument(chosenName))
        throw PodcastError("Sessiondatei benötigt die Endung .brx.");
    std::string newFolder = folderSessionTarget(chosen);

    auto current = resolvedComponents(from);
    auto target = resolvedComponents(newFolder);
    if (current == target) {
        // Looked up before anything is written, since a changed extension briefly leaves two
        // documents in the folder.
        std::string currentDocument = SessionPaths::primaryFile(from);
        if (lastComponent(currentDocument) == chosenName) {
            saveInPlace(session, from);
            return currentDocument;
        }
        if (isNewExtension(currentDocument, chosenName)) {
            validateMedia(session, from);
            std::string bytes = sessionData(session);
            std::string newDocument = join(from, chosenName);
            // The new document is in place before the old one is parked, so a failed write leaves
            // the old document where it was. Parking may fail without failing the save.
            AtomicFile::write(bytes, newDocument);
            SessionPaths::prepareFolder(from, chosenName);
            parkOldDocument(currentDocument, SessionPaths::backups(from));
            return newDocument;
        }
        throw PodcastError("Für einen neuen Sessionnamen einen eigenen Sessionordner wählen.");
    }
    // Tested in both directions: the copy may neither lie inside the current session nor contain
    // it.
    if (beginsWith(target, current) || beginsWith(current, target))
        throw PodcastError("Die Sessionkopie muss außerhalb des bisherigen Sessionordners liegen.");
    return writeFolderSession(session, &from, newFolder, chosenName, history, notices);
}

} // namespace PodcastCore::ProjectFiles
