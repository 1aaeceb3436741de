/*
 * Runs the saving, loading and checking of sessions against real temporary folders: document size
 * limits, refused names and file kinds, recovery copies, work folders, media checks and file
 * copies. The usual course is to build a good folder, change one thing in it, and compare the
 * error text or the bytes left on disk. Disk faults come from a hook set in Base::FileIO, which
 * returns an errno value for a chosen operation and path, or 0 to let it pass. Where the age of a
 * recovery file decides the result, its times are set by hand, so the order does not hang on how
 * fast the writes follow each other.
 */
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Storage/QueuedWorkFolder.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/ManualRecoveryQueue.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace PodcastCore;
using namespace StorageFixtures;
using Base::FileIO::Operation;
using TestSupport::readFile;
using TestSupport::TempFolder;
using TestSupport::writeFile;

namespace {

// One text is expected for a document that is too large and for one that is a FIFO, a link, a
// folder or a device, so the tests below vary a single property at a time to show which one caused
// it.
constexpr const char* unreadableDocument = "Projektbeschreibung fehlt, ist beschädigt oder zu groß.";

// A session folder "Show" with document Show.brx and the media of `session`.
std::string makeFolderSession(const TempFolder& dir, const Session& session) {
    // The folder starts with a session that names no media, so the media files can be put in place
    // before the document that refers to them is saved.
    std::string folder = dir / "Show";
    ProjectFiles::createFolderSession(Session::podcast(), folder);
    writeMedia(folder, session);
    ProjectFiles::saveInPlace(session, folder);
    return folder;
}

} // namespace

TEST(ProjectFilesDocument, WritesSortedPrettyFormWithEscapedSlashes) {
    Session session = sessionWithAudio(0);
    session.title = "Folge 1/2 \xC3\xA4";
    std::string bytes = ProjectFiles::sessionData(session);
    EXPECT_NE(bytes.find("\"title\" : \"Folge 1\\/2 \xC3\xA4\""), std::string::npos);
    // The pretty form puts a space before the colon as well, so a quote directly followed by a
    // colon and a space must not occur.
    EXPECT_EQ(bytes.find("\": "), std::string::npos);
    // The 14 bytes are the brace, the newline, two spaces, the eight characters of the quoted key,
    // a space and the colon. With sorted keys "assets" comes first.
    EXPECT_EQ(bytes.substr(0, 14), "{\n  \"assets\" :");
    EXPECT_EQ(SessionDocument::decode(bytes), session);
}

TEST(ProjectFilesDocument, EncodingLimitIsFiftyMillionBytes) {
    Session session = sessionWithAudio(0);
    session.title = "";
    // With an empty title this is the fixed part of the document, and each 'x' then adds exactly
    // one byte. A title of 50,000,000 - base characters therefore gives 50,000,000 bytes, which is
    // already refused; one character less gives 49,999,999, the largest size accepted.
    std::size_t base = ProjectFiles::sessionData(session).size();
    session.title = std::string(50'000'000 - base, 'x');
    EXPECT_PODCAST_ERROR(
        ProjectFiles::sessionData(session),
        "Projektbeschreibung überschreitet 50 MB. Alte Korrekturrunden oder Prüfberichte entfernen "
        "und erneut sichern.");
    session.title.pop_back();
    EXPECT_EQ(ProjectFiles::sessionData(session).size(), 49'999'999u);
}

TEST(ProjectFilesDocument, ReadLimitAndKindsOfDocumentFile) {
    TempFolder dir;
    std::string folder = makeFolderSession(dir, sessionWithAudio(0));
    std::string document = folder + "/Show.brx";
    std::string valid = ProjectFiles::sessionData(sessionWithAudio(0));

    // Trailing white space keeps the JSON valid, so the size alone decides.
    writeFile(document, valid + std::string(49'999'999 - valid.size(), ' '));
    EXPECT_NO_THROW(ProjectFiles::load(folder));
    // One more blank reaches 50,000,000 bytes. Reading refuses at the same size as encoding, so a
    // document that could be written can also be opened again.
    writeFile(document, valid + std::string(50'000'000 - valid.size(), ' '));
    EXPECT_PODCAST_ERROR(ProjectFiles::load(folder), unreadableDocument);

    ::unlink(document.c_str());
    // The earlier document has to be unlinked first, since mkfifo fails on an existing name. A
    // plain open for reading would wait here for a writer that never comes.
    ASSERT_EQ(::mkfifo(document.c_str(), 0600), 0);
    EXPECT_PODCAST_ERROR(ProjectFiles::load(folder), unreadableDocument); // never blocks on the FIFO
    ::unlink(document.c_str());
    writeFile(dir / "elsewhere.brx", valid);
    // The target holds a valid document, so the refusal can only be due to the link.
    ASSERT_EQ(::symlink((dir / "elsewhere.brx").c_str(), document.c_str()), 0);
    EXPECT_PODCAST_ERROR(ProjectFiles::load(folder), unreadableDocument);
    ::unlink(document.c_str());
    ASSERT_EQ(::mkdir(document.c_str(), 0755), 0);
    EXPECT_PODCAST_ERROR(ProjectFiles::load(folder), unreadableDocument);
    ::rmdir(document.c_str());
    if (::mknod(document.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) // /dev/null's numbers; needs root
        EXPECT_PODCAST_ERROR(ProjectFiles::load(folder), unreadableDocument);
}

TEST(ProjectFilesDocument, NamesThatLeaveTheFolderAreRefusedOnOpening) {
    TempFolder dir;
    std::string folder = makeFolderSession(dir, sessionWithAudio(0));
    // The outside file exists and has the 4000 bytes that a take of 1000 mono float frames needs,
    // so neither absence nor size can explain the refusal.
    writeFile(dir / "evil.f32", std::string(4000, 'e'));
    Session session = sessionWithAudio(1);
    std::string text = SessionDocument::encode(session);
    auto at = text.find("take-0.f32");
    // The patch goes into the encoded text, where "take-0.f32" takes up 10 characters. The slash
    // has to bring its own JSON escape; decoded, the name reads ../evil.f32.
    text.replace(at, 10, "..\\/evil.f32");
    writeFile(folder + "/Show.brx", text);
    EXPECT_THROW(ProjectFiles::load(folder), PodcastError);

    // The layout description names the document to open, so it is a second way out of the folder
    // and its name is checked too.
    writeFile(folder + "/.zb-session-layout.json", R"({"version":1,"document":"../Show.brx"})");
    EXPECT_PODCAST_ERROR(ProjectFiles::load(folder), "Ungültiger Sessiondateiname.");
    writeFile(folder + "/.zb-session-layout.json", std::string(4097, ' '));
    EXPECT_PODCAST_ERROR(ProjectFiles::load(folder), "Ungültige Sessionordner-Beschreibung.");
}

TEST(ProjectFilesDocument, SaveInPlaceRemovesOnlyAnEqualWorkingCopy) {
    TempFolder dir;
    Session session = sessionWithAudio(2);
    std::string folder = makeFolderSession(dir, session);
    std::string working = folder + "/Session File Backups/work-session.json";

    // The working copy equals the session about to be saved. Once the document holds the same
    // content the copy has nothing left to recover, and the save removes it.
    ProjectFiles::writeRecovery(session, folder);
    EXPECT_TRUE(ProjectFiles::hasWorkingRecovery(folder));
    ProjectFiles::saveInPlace(session, folder);
    EXPECT_FALSE(present(working));

    // Here the working copy holds an edit that the saved session lacks. Removing it would lose
    // that edit, so both must survive side by side: loadWorking returns the copy and load returns
    // the document.
    Session changed = session;
    changed.title = "Geändert";
    ProjectFiles::writeRecovery(changed, folder);
    ProjectFiles::saveInPlace(session, folder);
    EXPECT_EQ(ProjectFiles::loadWorking(folder).title, "Geändert");
    EXPECT_EQ(ProjectFiles::load(folder).title, session.title);

    // A working copy that is a FIFO is never opened for the comparison and stays.
    ::unlink(working.c_str());
    ASSERT_EQ(::mkfifo(working.c_str(), 0600), 0);
    ProjectFiles::saveInPlace(session, folder);
    EXPECT_TRUE(present(working));
}

TEST(ProjectFilesDocument, SaveInPlaceRefusesWorkFoldersAndWritesPackages) {
    TempFolder dir;
    std::string work = dir / "work";
    ::mkdir(work.c_str(), 0755);
    EXPECT_PODCAST_ERROR(ProjectFiles::saveInPlace(Session::podcast(), work),
                         "Nur eine reguläre Session kann direkt als Projekt gesichert werden.");
    // The refusal has to come before anything is written, otherwise the folder would hold a stray
    // document.
    EXPECT_EQ(entries(work), std::vector<std::string>{});
    // The extension is in capitals to show that a package is recognised regardless of case.
    std::string package = dir / "Show.ZBPOD";
    ::mkdir(package.c_str(), 0755);
    ProjectFiles::saveInPlace(Session::podcast(), package);
    EXPECT_EQ(entries(package), std::vector<std::string>{"session.json"});
}

TEST(ProjectFilesDocument, InjectedFailuresLeaveTheOldDocumentByteForByte) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    std::string folder = makeFolderSession(dir, session);
    std::string before = readFile(folder + "/Show.brx");
    Session changed = session;
    changed.title = "Neu";
    HookGuard guard;
    // These are the steps of writing a new file and renaming it over the old one. The old document
    // is replaced by the last step alone, so a failure in any of them must leave it as it was.
    for (Operation failing :
         {Operation::open, Operation::write, Operation::sync, Operation::close, Operation::rename}) {
        // The hook returns EIO for the one operation under test and 0 otherwise. The path filter
        // confines the failure to files of the session folder.
        Base::FileIO::setFaultHook([failing](Operation op, const std::string& path) {
            return op == failing && path.find("Show") != std::string::npos ? EIO : 0;
        });
        EXPECT_THROW(ProjectFiles::saveInPlace(changed, folder), Base::FileIO::SystemError);
        // The hook is cleared before the checks, so that it cannot disturb what they read.
        Base::FileIO::setFaultHook(nullptr);
        EXPECT_EQ(readFile(folder + "/Show.brx"), before);
        // The new content goes to a file with this prefix first, and a failed save has to clear it
        // away whichever step failed.
        EXPECT_FALSE(anyStartsWith(entries(folder), ".zb-write-"));
    }
}

TEST(ProjectFilesDocument, CreatePackageFolder) {
    TempFolder dir;
    Session session = Session::podcast();
    std::string folder = ProjectFiles::create(session, dir / "Neu");
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"Media", "session.json"}));
    EXPECT_EQ(ProjectFiles::load(folder), session);
    // The bytes are kept to show that a second create on the same folder refuses without rewriting
    // the session already there.
    std::string before = readFile(folder + "/session.json");
    EXPECT_PODCAST_ERROR(ProjectFiles::create(Session::podcast(), folder),
                         "Eine Session mit diesem Namen existiert hier bereits.");
    EXPECT_EQ(readFile(folder + "/session.json"), before);
    // A session that names media cannot be created empty, and nothing stays behind.
    EXPECT_THROW(ProjectFiles::create(sessionWithAudio(1), dir / "Mit"), std::exception);
    EXPECT_FALSE(present(dir / "Mit"));
}

// Given the recovery queue, the new folder is there at once and its sync is the queue's next job, so it runs
// before any recovery write submitted after it; a folder gone meanwhile stops nothing.
TEST(ProjectFilesWork, AWorkFolderIsSyncedOnTheRecoveryQueueAheadOfItsWrites) {
    // Must stand before the first work folder is made: work folders land below home.folder, as the
    // parent path checked in the next test shows.
    DataHome home;
    // Jobs on this queue wait until runReady, which lets the test see the state between the making
    // of the folder and its sync.
    TestSupport::ManualRecoveryQueue queue;
    std::string folder = ProjectFiles::createWorkDirectory(queue);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"Media"});
    EXPECT_EQ(queue.pendingWork(), 1u);
    queue.runReady();
    EXPECT_EQ(queue.pendingWork(), 0u);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"Media"});

    std::string gone = ProjectFiles::createWorkDirectory(queue);
    // Removes the whole parent that holds the work folders, so the queued sync finds no path at
    // all. The job has to swallow that error, because a job that throws would hold up the recovery
    // writes behind it.
    std::filesystem::remove_all(Base::FileIO::parentFolder(gone));
    EXPECT_NO_THROW(queue.runReady());
}

TEST(ProjectFilesWork, WorkFoldersAndLatestRecovery) {
    DataHome home;
    std::string a = ProjectFiles::createWorkDirectory();
    std::string b = ProjectFiles::createWorkDirectory();
    std::string c = ProjectFiles::createWorkDirectory();
    std::string current = ProjectFiles::createWorkDirectory();
    EXPECT_EQ(Base::FileIO::parentFolder(a), home.folder.path + "/Korvel Brenhal Studio/Work");
    EXPECT_NE(a, b);
    EXPECT_EQ(entries(a), std::vector<std::string>{"Media"});
    // The other folders exist but hold no session file yet, so there is nothing to recover.
    EXPECT_FALSE(ProjectFiles::latestRecovery(current));

    Session session = Session::podcast();
    ProjectFiles::writeRecovery(session, a);
    ProjectFiles::writeRecovery(session, b);
    ProjectFiles::writeRecovery(session, current);
    // The three writes may carry nearly the same time, so a gets 1000 and b gets 2000. The file in
    // current is newer than both, yet b must win because current is the folder being asked for; c
    // has no session file and drops out.
    struct timespec times[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, (a + "/session.json").c_str(), times, 0);
    times[0] = times[1] = {2000, 0};
    ::utimensat(AT_FDCWD, (b + "/session.json").c_str(), times, 0);
    EXPECT_EQ(ProjectFiles::latestRecovery(current), b);
    // In a work folder session.json is itself the recovery file, not a copy beside a document.
    // Hence hasWorkingRecovery says no although loadWorking reads the session.
    EXPECT_FALSE(ProjectFiles::hasWorkingRecovery(b));
    EXPECT_EQ(ProjectFiles::loadWorking(b), session);
    EXPECT_PODCAST_ERROR(ProjectFiles::saveInPlace(session, b),
                         "Nur eine reguläre Session kann direkt als Projekt gesichert werden.");

    TempFolder other;
    // A parent folder that does not exist means no recovery, not an error.
    EXPECT_FALSE(ProjectFiles::latestRecovery(other / "missing/x"));
}

// Unsaved work wherever it lives: work folders beside the current one and the given sessions whose working
// copy is not their document, newest write first; a saved session, one whose folder is gone, one named twice
// and one the skip names are left out.
TEST(ProjectFilesWork, UnsavedWorkOfWorkFoldersAndSessionFolders) {
    DataHome home;
    TempFolder dir;
    std::string work = ProjectFiles::createWorkDirectory();
    std::string current = ProjectFiles::createWorkDirectory();
    Session session = Session::podcast();
    ProjectFiles::writeRecovery(session, work);
    // Makes a session folder with a working copy that differs from its document just when `edited`
    // is set, and returns the path of the document, not of the folder.
    auto folderWith = [&](const std::string& name, bool edited) {
        std::string document = ProjectFiles::createFolderSession(session, dir / name);
        Session working = session;
        working.title = edited ? "bearbeitet" : session.title;
        ProjectFiles::writeRecovery(working, dir / name);
        return document;
    };
    std::string older = folderWith("Älter", true);
    std::string newer = folderWith("Neuer", true);
    std::string saved = folderWith("Gesichert", false);
    std::string gone = folderWith("Weg", true);
    std::string skipped = folderWith("Woanders offen", true);
    std::filesystem::remove_all(dir / "Weg");
    auto touch = [](const std::string& file, time_t at) {
        struct timespec times[2] = {{at, 0}, {at, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    };
    // By time alone the skipped folder (4000) would come first, then "Neuer" (3000), the work
    // folder (2000) and "Älter" (1000). The expected result is this order without the skipped one.
    touch(work + "/session.json", 2000);
    touch(SessionPaths::workingFile(dir / "Älter"), 1000);
    touch(SessionPaths::workingFile(dir / "Neuer"), 3000);
    touch(SessionPaths::workingFile(dir / "Woanders offen"), 4000);

    // "Neuer" is named once by its document and once by its folder. Both must be taken as the same
    // session, and the result names the folder.
    const auto found = ProjectFiles::unsavedWork(
        current, {saved, older, gone, newer, dir / "Neuer", skipped},
        [&](const std::string& folder) { return folder == dir / "Woanders offen"; });
    EXPECT_EQ(found, (std::vector<std::string>{dir / "Neuer", work, dir / "Älter"}));
    // Without sessions it is the work folders latestRecovery considers.
    EXPECT_EQ(ProjectFiles::unsavedWork(current, {}), std::vector<std::string>{work});
}

TEST(ProjectFilesMedia, ValidateMediaCases) {
    TempFolder dir;
    Session session = sessionWithAudio(1); // 1000 frames, 1 channel: 4000 bytes
    std::string root = dir.path;
    // The root has no "Media" folder yet, which is no error for a session that names no media.
    EXPECT_NO_THROW(ProjectFiles::validateMedia(Session::podcast(), root));
    writeMedia(root, session);
    EXPECT_NO_THROW(ProjectFiles::validateMedia(session, root));

    std::string file = root + "/Media/take-0.f32";
    const std::string missing = "Audiodatei fehlt oder ist beschädigt: Aufnahme 0";
    // One byte too few and one too many: the size has to match exactly, so a longer file is
    // refused as well.
    for (std::size_t size : {3999u, 4001u}) {
        writeFile(file, std::string(size, 'a'));
        EXPECT_PODCAST_ERROR(ProjectFiles::validateMedia(session, root), missing);
    }
    ::unlink(file.c_str());
    // The link's target has the right 4000 bytes, so it fails for being a link and not for its
    // size.
    writeFile(root + "/real.f32", std::string(4000, 'a'));
    ::symlink((root + "/real.f32").c_str(), file.c_str());
    EXPECT_PODCAST_ERROR(ProjectFiles::validateMedia(session, root), missing);
    ::unlink(file.c_str());
    ::mkfifo(file.c_str(), 0600);
    EXPECT_PODCAST_ERROR(ProjectFiles::validateMedia(session, root), missing);
    // A medium that is not there at all is named the same way, with the tracks that play it.
    ::unlink(file.c_str());
    EXPECT_PODCAST_ERROR(ProjectFiles::validateMedia(session, root), missing);
    Session placed = session;
    // With a clip that plays the asset, the message also names the track, so a user can see where
    // the gap would be heard.
    placed.tracks.mutableItems()[0].clips.push_back(
        Clip::make(Base::UUID::random(), session.assets[0].id, "Clip", 0, 0, 500, 0, 0, 0));
    EXPECT_PODCAST_ERROR(ProjectFiles::validateMedia(placed, root),
                         missing + " (Spur \xE2\x80\x9E" + session.tracks[0].name + "\xE2\x80\x9C)");

    // An empty "Media" that is a link fails even for a session without media.
    ::rmdir((root + "/Media").c_str());
    ::mkdir((root + "/elsewhere").c_str(), 0755);
    ::symlink((root + "/elsewhere").c_str(), (root + "/Media").c_str());
    // The rmdir above works because the take was unlinked before; rmdir leaves a folder that still
    // holds files alone.
    EXPECT_PODCAST_ERROR(ProjectFiles::validateMedia(Session::podcast(), root), "Unsicherer Medienordner.");
}

TEST(ProjectFilesMedia, OriginalsAndVideo) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    session.assets.mutableItems()[0].originalFile = "Interview.wav";
    writeMedia(dir.path, session);
    // Without an "AudioFiles" folder the file system's own error comes through. Once the folder
    // exists, an empty original gives the session error that names the recording.
    EXPECT_THROW(ProjectFiles::validateMedia(session, dir.path), Base::FileIO::SystemError);
    ::mkdir((dir / "AudioFiles").c_str(), 0755);
    writeFile(dir / "AudioFiles/Interview.wav", "");
    EXPECT_PODCAST_ERROR(ProjectFiles::validateMedia(session, dir.path),
                         "Original-Audiodatei fehlt oder ist beschädigt: Aufnahme 0");
    // Four bytes are enough: an original must be present and not empty, but it is not parsed as
    // audio.
    writeFile(dir / "AudioFiles/Interview.wav", "RIFF");
    EXPECT_NO_THROW(ProjectFiles::validateMedia(session, dir.path));
}

TEST(ProjectFilesMedia, CopyImmutableIsExclusiveAndKeepsBytes) {
    TempFolder dir;
    writeFile(dir / "a", std::string(100000, 'q'));
    ::chmod((dir / "a").c_str(), 0444);
    // The source is read-only, and the copy has to end up with the same 0444 mode although it must
    // be written first.
    ProjectFiles::copyImmutable(dir / "a", dir / "b");
    EXPECT_EQ(readFile(dir / "b"), std::string(100000, 'q'));
    struct stat st {};
    ::stat((dir / "b").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // An existing target is neither replaced nor emptied, so its old content must still be there
    // after the error.
    writeFile(dir / "c", "old");
    EXPECT_THROW(ProjectFiles::copyImmutable(dir / "a", dir / "c"), Base::FileIO::SystemError);
    EXPECT_EQ(readFile(dir / "c"), "old");

    HookGuard guard;
    // Fails the sync of the copy, when its bytes are already written. The half-finished target
    // must be deleted, or a later attempt would meet an existing file and refuse.
    Base::FileIO::setFaultHook([](Operation op, const std::string& p) {
        return op == Operation::sync && p.find("/d") != std::string::npos ? EIO : 0;
    });
    EXPECT_THROW(ProjectFiles::copyImmutable(dir / "a", dir / "d"), Base::FileIO::SystemError);
    EXPECT_FALSE(present(dir / "d"));
}
