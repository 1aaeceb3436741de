/*
 * Tests copying and saving sessions through ProjectFiles, from single extra-file trees to whole
 * packages and folder sessions. The tests work in a TempFolder, build a source with the fixtures,
 * run an operation and then compare returned paths, loaded sessions and directory listings.
 * Failures come either from real file-system objects such as links, fifos and mounts, or from a
 * fault hook that returns an errno for a chosen operation and path, with 0 letting the call
 * proceed. After refused and failed saves the checks turn to what must not have changed: the old
 * target and the names beside it.
 */
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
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

// A legacy package "Show.zbpod" holding `session` with its media, originals and exports.
std::string makePackage(const TempFolder& dir, const Session& session) {
    std::string folder = dir / "Show.zbpod";
    ::mkdir(folder.c_str(), 0755);
    writeMedia(folder, session);
    // Writes session.json into the folder, which has to exist by now; the tests later compare that
    // file's bytes.
    ProjectFiles::saveInPlace(session, folder);
    return folder;
}

// Looks at the names directly inside `parent`, not deeper. Callers pass the folder that contains
// the target, because staged and set-aside folders would be its siblings, and the check applies
// after a successful save as much as after a failed one.
void expectNoStaging(const std::string& parent) {
    auto names = entries(parent);
    EXPECT_FALSE(anyStartsWith(names, ".zb-stage-"));
    EXPECT_FALSE(anyStartsWith(names, ".zb-backup-"));
    EXPECT_FALSE(anyStartsWith(names, ".zb-session-"));
}

// Mounts a tmpfs for the lifetime of the object, giving a test a second file system. Without the
// privilege to mount, `mounted` stays false and nothing is thrown, so the caller must check it.
// Declare it after the TempFolder that holds its path: destruction runs in reverse, and a
// directory that is still a mount point cannot be removed.
struct TmpfsMount {
    std::string path;
    bool mounted = false;
    explicit TmpfsMount(std::string p) : path(std::move(p)) {
        ::mkdir(path.c_str(), 0755);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64m") == 0;
    }
    // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open,
    // where a plain unmount would report busy.
    ~TmpfsMount() {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
};

} // namespace

// Walks from the good case to the refusals: a nested file and a hidden one are copied, then bad
// paths, a linked root and planted special files are rejected.
TEST(SessionCopy, ExtraFilesKeepStructureAndRefuseLinksAndSpecials) {
    TempFolder dir;
    std::string source = dir / "src";
    ::mkdir(source.c_str(), 0755);
    ::mkdir((source + "/a").c_str(), 0755);
    writeFile(source + "/a/b.wav", "RIFFdata");
    writeFile(source + "/.hidden", "h");
    // The destination does not exist yet, so the copy has to create it along with the subfolder
    // `a`.
    ProjectFiles::copyExtraFiles(source, dir / "dst");
    EXPECT_EQ(readFile(dir / "dst/a/b.wav"), "RIFFdata");
    EXPECT_EQ(readFile(dir / "dst/.hidden"), "h");
    // The result is a list of path components, not a joined string. The root itself would give an
    // empty list and is refused as lying outside, and a relative path is refused before it can be
    // compared.
    EXPECT_EQ(ProjectFiles::relativeExtraPath(source + "/a/b.wav", source),
              (std::vector<std::string>{"a", "b.wav"}));
    EXPECT_PODCAST_ERROR(ProjectFiles::relativeExtraPath(source, source),
                         "Datei liegt außerhalb des Session-Unterordners.");
    EXPECT_PODCAST_ERROR(ProjectFiles::relativeExtraPath("a/b", source),
                         "Session-Unterordner benötigt lokale Dateipfade.");

    // A source that is missing is no error, and no empty destination appears for it.
    ProjectFiles::copyExtraFiles(dir / "missing", dir / "none");
    EXPECT_FALSE(present(dir / "none"));
    ::symlink(source.c_str(), (dir / "link").c_str());
    // The link points at a perfectly good folder, so it is the link as root that is refused, not
    // what stands behind it.
    EXPECT_PODCAST_ERROR(ProjectFiles::copyExtraFiles(dir / "link", dir / "x"),
                         "Unsicherer Session-Unterordner.");

    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;
        const char* message;
    };
    // Links have their own message; the other kinds share one. A blocking open of a fifo waits for
    // a writer, so a copy that opened entries before looking at their type would hang here instead
    // of failing.
    std::vector<Case> cases = {
        {"link", [](const std::string& p) { ::symlink("/etc/passwd", p.c_str()); },
         "Verknüpfte Dateien im Sessionordner werden nicht kopiert."},
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); },
         "Ungültige Datei im Sessionordner."},
        {"socket", [](const std::string& p) { ::mknod(p.c_str(), S_IFSOCK | 0600, 0); },
         "Ungültige Datei im Sessionordner."},
    };
    // A device node needs root; where it can be made it is refused like the rest.
    if (::mknod((dir / "probe").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        cases.push_back({"device",
                         [](const std::string& p) { ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)); },
                         "Ungültige Datei im Sessionordner."});
    // Each case gets a fresh folder, so the planted entry is the sole reason for the refusal. It
    // sits one level down in `deep`, which proves that the check follows the walk and is not
    // limited to the top folder.
    for (const auto& c : cases) {
        TempFolder run;
        ::mkdir((run / "src").c_str(), 0755);
        ::mkdir((run / "src/deep").c_str(), 0755);
        c.plant(run / "src/deep/planted");
        SCOPED_TRACE(c.name);
        EXPECT_PODCAST_ERROR(ProjectFiles::copyExtraFiles(run / "src", run / "dst"), c.message);
    }
}

// Simulates missing permissions with the hook, since mode bits would not stop a test that runs as
// root. An unreadable folder is reported with the session's own message, an unreadable file as a
// SystemError.
TEST(SessionCopy, UnreadableEntryFailsTheCopy) {
    TempFolder dir;
    ::mkdir((dir / "src").c_str(), 0755);
    ::mkdir((dir / "src/sub").c_str(), 0755);
    writeFile(dir / "src/sub/mix.wav", "x");
    HookGuard guard;
    Base::FileIO::setFaultHook([](Operation op, const std::string& p) {
        // The size test comes first because `p.size() - 4` would wrap around for a shorter path
        // and make compare throw.
        return op == Operation::open && p.size() >= 4 && p.compare(p.size() - 4, 4, "/sub") == 0 ? EACCES : 0;
    });
    EXPECT_PODCAST_ERROR(ProjectFiles::copyExtraFiles(dir / "src", dir / "dst"),
                         "Session-Unterordner ist nicht lesbar.");
    // Replaces the first hook. Requiring "/src/" in the path limits the fault to reading the
    // source; opening the copy of the same name under dst2 is not affected.
    Base::FileIO::setFaultHook([](Operation op, const std::string& p) {
        return op == Operation::open && p.find("mix.wav") != std::string::npos &&
                       p.find("/src/") != std::string::npos
                   ? EACCES
                   : 0;
    });
    EXPECT_THROW(ProjectFiles::copyExtraFiles(dir / "src", dir / "dst2"), Base::FileIO::SystemError);
}

TEST(SessionCopy, CopyMediaRefusesContradictingSnapshotsBeforeCopying) {
    TempFolder dir;
    Session session = sessionWithAudio(2);
    std::string package = makePackage(dir, session);
    Session snapshot = session;
    // The same asset now has two different frame counts, one in the session and one in its
    // snapshot, so no single media file can satisfy both.
    snapshot.assets.mutableItems()[0].frames = 999;
    ProjectFiles::HistoryCopy history;
    history.versions = [&](const std::string&, const std::string&) {
        return std::vector<Session>{session, snapshot};
    };
    ::mkdir((dir / "T").c_str(), 0755);
    EXPECT_THROW(ProjectFiles::copyMedia(session, package, dir / "T", history), PodcastError);
    // The first take is absent, which shows that the contradiction was found before any copying of
    // it and not halfway through.
    EXPECT_FALSE(present(dir / "T/Media/take-0.f32"));
}

// Builds the package by hand so that it holds an original, a recovery journal and a stray media
// file besides the takes. The first two must reach the copy.
TEST(SessionSaveAs, SavesPackageWithMediaJournalsAndOriginals) {
    TempFolder dir;
    Session session = sessionWithAudio(3);
    // Links the asset to the file of that name under AudioFiles, which is written below and
    // expected in the copy.
    session.assets.mutableItems()[1].originalFile = "Interview.wav";
    std::string package = dir / "Show.zbpod";
    ::mkdir(package.c_str(), 0755);
    writeMedia(package, session);
    ::mkdir((package + "/AudioFiles").c_str(), 0755);
    writeFile(package + "/AudioFiles/Interview.wav", "RIFF....");
    ::mkdir((package + "/RecoveryTakes").c_str(), 0755);
    ::mkdir((package + "/RecoveryTakes/J1").c_str(), 0755);
    writeFile(package + "/RecoveryTakes/J1/recording.json", "{}");
    writeFile(package + "/Media/unused.f32", "left over");
    ProjectFiles::saveInPlace(session, package);

    ProjectFiles::save(session, package, dir / "Copy");
    EXPECT_EQ(ProjectFiles::load(dir / "Copy"), session);
    EXPECT_EQ(readFile(dir / "Copy/Media/take-2.f32"), readFile(package + "/Media/take-2.f32"));
    EXPECT_EQ(readFile(dir / "Copy/AudioFiles/Interview.wav"), "RIFF....");
    EXPECT_EQ(readFile(dir / "Copy/RecoveryTakes/J1/recording.json"), "{}");
    // No asset refers to unused.f32, so the copy leaves it behind although it lies in Media.
    EXPECT_FALSE(present(dir / "Copy/Media/unused.f32"));
    expectNoStaging(dir.path);
}

// Refuses targets whose replacement would destroy the source: a folder above the package, one
// inside it, its document, and a path that reaches Media by way of `..`.
TEST(SessionSaveAs, ProtectedTargets) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    std::string package = makePackage(dir, session);
    const char* protectedMessage = "Projektziel darf den Arbeitsordner und seine Quelldaten nicht ersetzen.";
    EXPECT_PODCAST_ERROR(ProjectFiles::save(session, package, dir.path), protectedMessage);
    EXPECT_PODCAST_ERROR(ProjectFiles::save(session, package, package + "/Media"), protectedMessage);
    EXPECT_PODCAST_ERROR(ProjectFiles::save(session, package, package + "/session.json"), protectedMessage);
    // `x` does not exist; the detour through it must not hide that the path ends inside Media.
    EXPECT_PODCAST_ERROR(ProjectFiles::save(session, package, package + "/x/../Media/sub"), protectedMessage);

    std::string folder = dir / "Pilot";
    ProjectFiles::createFolderSession(Session::podcast(), folder);
    // A folder session has its own message for a target inside itself, even though Inner does not
    // exist and would overwrite nothing.
    EXPECT_PODCAST_ERROR(ProjectFiles::save(Session::podcast(), folder, folder + "/Inner"),
                         "Eine Sessionkopie muss außerhalb ihres bisherigen Sessionordners liegen.");
    expectNoStaging(dir.path);
}

TEST(SessionSaveAs, ReplacesOnlySessionsAndKeepsTargetOnFailure) {
    TempFolder dir;
    Session session = sessionWithAudio(1);
    std::string package = makePackage(dir, session);

    // An ordinary folder with the user's files is never replaced.
    std::string photos = dir / "Fotos";
    ::mkdir(photos.c_str(), 0755);
    writeFile(photos + "/urlaub.jpg", "jpeg");
    EXPECT_PODCAST_ERROR(ProjectFiles::save(session, package, photos),
                         "Projektziel ist weder leer noch eine Session und wird nicht ersetzt.");
    EXPECT_EQ(readFile(photos + "/urlaub.jpg"), "jpeg");

    // An earlier copy is replaced whole.
    std::string target = dir / "Alt.zbpod";
    Session older = sessionWithAudio(0);
    ::mkdir(target.c_str(), 0755);
    ProjectFiles::saveInPlace(older, target);
    ::mkdir((target + "/Exports").c_str(), 0755);
    // Serves as a marker: it would survive a merge into the old target and disappears when the
    // folder is replaced as a whole.
    writeFile(target + "/Exports/old.wav", "");
    std::string olderBytes = readFile(target + "/session.json");

    HookGuard guard;
    // Fails the rename reported under the target's path with EIO, which is the point where the
    // finished copy would change places with the old one. The old document must still be there,
    // byte for byte.
    Base::FileIO::setFaultHook(
        [&](Operation op, const std::string& p) { return op == Operation::rename && p == target ? EIO : 0; });
    EXPECT_THROW(ProjectFiles::save(session, package, target), Base::FileIO::SystemError);
    // Takes the hook out, otherwise the saves below would fail for the same reason.
    Base::FileIO::setFaultHook(nullptr);
    EXPECT_EQ(readFile(target + "/session.json"), olderBytes);
    expectNoStaging(dir.path);

    // A staged copy that fails the read-back check leaves the target as it was.
    writeFile(package + "/Media/take-0.f32", std::string(3999, 'z'));
    // The take is now 3999 bytes long, one short of the 4000 restored below for the save that
    // succeeds.
    EXPECT_THROW(ProjectFiles::save(session, package, target), PodcastError);
    EXPECT_EQ(readFile(target + "/session.json"), olderBytes);
    expectNoStaging(dir.path);
    writeFile(package + "/Media/take-0.f32", std::string(4000, 'a'));

    ProjectFiles::save(session, package, target);
    EXPECT_EQ(ProjectFiles::load(target), session);
    EXPECT_FALSE(present(target + "/Exports/old.wav"));
    expectNoStaging(dir.path);
}

// rename cannot move anything between file systems, so a save has to copy across and do its swap
// next to the target.
TEST(SessionSaveAs, AcrossFileSystems) {
    TempFolder dir;
    Session session = sessionWithAudio(2);
    std::string package = makePackage(dir, session);
    TmpfsMount parent(dir / "mnt");
    if (!parent.mounted)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";

    // Target folder on another file system: the copy crosses, the final swap stays inside the tmpfs.
    ProjectFiles::save(session, package, parent.path + "/Copy");
    EXPECT_EQ(ProjectFiles::load(parent.path + "/Copy"), session);
    // The second save to the same path meets an existing session and so runs the replacement on
    // the tmpfs, where the first had a free target.
    ProjectFiles::save(session, package, parent.path + "/Copy");
    EXPECT_EQ(ProjectFiles::load(parent.path + "/Copy"), session);
    expectNoStaging(parent.path);

    // Target that is itself a mount point: the swap across fails, the old target stays whole.
    std::string target = dir / "Mounted.zbpod";
    TmpfsMount mounted(target);
    // An assertion and not a skip: if this were an ordinary folder, the save would simply replace
    // it and the expected failure would not come.
    ASSERT_TRUE(mounted.mounted);
    Session older = sessionWithAudio(0);
    ProjectFiles::saveInPlace(older, target);
    std::string before = readFile(target + "/session.json");
    EXPECT_THROW(ProjectFiles::save(session, package, target), Base::FileIO::SystemError);
    EXPECT_EQ(readFile(target + "/session.json"), before);
    EXPECT_EQ(ProjectFiles::load(target), older);
    expectNoStaging(dir.path);

    // Folder session onto the tmpfs.
    std::string document = ProjectFiles::saveFolderSession(session, package, parent.path + "/Pilot.brx");
    // The given name Pilot.brx becomes a folder Pilot with the document inside it.
    EXPECT_EQ(document, parent.path + "/Pilot/Pilot.brx");
    EXPECT_EQ(ProjectFiles::load(document), session);
}

TEST(FolderSessions, CreateFolderSession) {
    TempFolder dir;
    ::mkdir((dir / "Shows").c_str(), 0755);
    Session session = Session::podcast();
    std::string document = ProjectFiles::createFolderSession(session, dir / "Shows/Pilot");
    EXPECT_EQ(document, dir / "Shows/Pilot/Pilot.brx");
    // Compares the exact list, so a new part of the layout has to be added here at its sorted
    // place.
    EXPECT_EQ(entries(dir / "Shows/Pilot"),
              (std::vector<std::string>{".zb-session-layout.json", "Audio Files", "Bounced Files", "Media",
                                        "Pilot.brx", "Session File Backups", "Video", "WaveCache"}));
    EXPECT_EQ(ProjectFiles::load(document), session);
    // The finished folder is the sole entry, which also rules out leftovers under any other name.
    EXPECT_EQ(entries(dir / "Shows"), std::vector<std::string>{"Pilot"});

    const char* exists =
        "Der Sessionordner existiert bereits. Einen neuen Namen oder anderen Speicherort wählen.";
    EXPECT_PODCAST_ERROR(ProjectFiles::createFolderSession(session, dir / "Shows/Pilot"), exists);
    writeFile(dir / "Shows/file", "x");
    EXPECT_PODCAST_ERROR(ProjectFiles::createFolderSession(session, dir / "Shows/file"), exists);
    // A missing parent folder is an error; it is not created on the way.
    EXPECT_THROW(ProjectFiles::createFolderSession(session, dir / "missing/Pilot"),
                 Base::FileIO::SystemError);
    EXPECT_PODCAST_ERROR(ProjectFiles::createFolderSession(session, dir / "Shows/a:b"),
                         "Ungültiger Sessiondateiname.");
    // 237 letters and ".brx" make 241 bytes, still below the usual limit of 255 for a file name,
    // so the refusal comes from the session's own name rule and not from the system.
    EXPECT_PODCAST_ERROR(ProjectFiles::createFolderSession(session, dir / ("Shows/" + std::string(237, 'n'))),
                         "Ungültiger Sessiondateiname.");
    EXPECT_FALSE(present(dir / "Shows/a:b"));
    expectNoStaging(dir / "Shows");

    // A folder that appears between the test and the final move is never replaced, even an empty one.
    HookGuard guard;
    std::string late = dir / "Shows/Late";
    // Creates the folder at the last moment and returns 0, so the real rename goes ahead. A plain
    // rename would silently replace an empty folder, therefore the final move has to refuse an
    // existing one by itself.
    Base::FileIO::setFaultHook([&](Operation op, const std::string& p) {
        if (op == Operation::rename && p == late)
            ::mkdir(late.c_str(), 0755);
        return 0;
    });
    EXPECT_PODCAST_ERROR(ProjectFiles::createFolderSession(session, late), exists);
    // Still empty, so the folder is the one made by the hook and not the session.
    EXPECT_EQ(entries(late), std::vector<std::string>{});
    expectNoStaging(dir / "Shows");
}

TEST(FolderSessions, SaveAsCases) {
    TempFolder dir;
    Session session = sessionWithAudio(2);
    std::string package = makePackage(dir, session);
    ::mkdir((package + "/Exports").c_str(), 0755);
    ::mkdir((package + "/Exports/2024").c_str(), 0755);
    writeFile(package + "/Exports/2024/mix.wav", "RIFFmix");

    EXPECT_PODCAST_ERROR(ProjectFiles::saveFolderSession(session, package, dir / "Show.mp3"),
                         "Sessiondatei benötigt die Endung .brx.");
    // The extension is accepted in any case shown here and kept as typed, so the document is
    // Show.BRX and not Show.brx.
    std::string document = ProjectFiles::saveFolderSession(session, package, dir / "Show.BRX");
    EXPECT_EQ(document, dir / "Show/Show.BRX");
    EXPECT_EQ(ProjectFiles::load(document), session);
    // Files from the package's Exports arrive in Bounced Files with their subfolders intact.
    EXPECT_EQ(readFile(dir / "Show/Bounced Files/2024/mix.wav"), "RIFFmix");
    std::string folder = dir / "Show";

    Session changed = session;
    changed.title = "Zweite";
    // Naming the session's own document saves in place and returns the same path. Another name in
    // this folder, or a folder inside it, is refused below.
    EXPECT_EQ(ProjectFiles::saveFolderSession(changed, folder, folder + "/Show.BRX"), document);
    EXPECT_EQ(ProjectFiles::load(folder).title, "Zweite");
    EXPECT_PODCAST_ERROR(ProjectFiles::saveFolderSession(changed, folder, folder + "/Other.brx"),
                         "Für einen neuen Sessionnamen einen eigenen Sessionordner wählen.");
    EXPECT_PODCAST_ERROR(ProjectFiles::saveFolderSession(changed, folder, folder + "/Inner/Inner.brx"),
                         "Die Sessionkopie muss außerhalb des bisherigen Sessionordners liegen.");
    ::mkdir((dir / "Taken").c_str(), 0755);
    // Taken is empty and is refused all the same; unlike a package save, this one does not replace
    // what exists.
    EXPECT_PODCAST_ERROR(
        ProjectFiles::saveFolderSession(changed, folder, dir / "Taken.brx"),
        "Der Sessionordner existiert bereits. Einen neuen Namen oder anderen Speicherort wählen.");

    // A planted link in the bounced files makes the save fail and leaves nothing behind.
    ::symlink("/etc", (folder + "/Bounced Files/etc").c_str());
    EXPECT_PODCAST_ERROR(ProjectFiles::saveFolderSession(changed, folder, dir / "Next.brx"),
                         "Verknüpfte Dateien im Sessionordner werden nicht kopiert.");
    EXPECT_FALSE(present(dir / "Next"));
    expectNoStaging(dir.path);
}

TEST(FolderSessions, LegacyExtensionBecomesCurrent) {
    TempFolder dir;
    Session session = Session::podcast();
    std::string folder = dir / "Show";
    // The inner create supplies the source package, and the .brp ending is still accepted and kept
    // for the new document.
    ProjectFiles::saveFolderSession(session, ProjectFiles::create(session, dir / "Start.zbpod"),
                                    dir / "Show.brp");
    EXPECT_EQ(SessionPaths::primaryFile(folder), folder + "/Show.brp");
    // Occupies the name that the old document would take in the backups, so the move has to find a
    // free one.
    writeFile(folder + "/Session File Backups/Show.brp", "older");

    // Same folder and same stem with the new ending: Show.brx becomes the primary file, and
    // Show.brp moves to the backups as "Show 2.brp" without touching the older one.
    std::string document = ProjectFiles::saveFolderSession(session, folder, folder + "/Show.brx");
    EXPECT_EQ(document, folder + "/Show.brx");
    EXPECT_EQ(SessionPaths::primaryFile(folder), document);
    EXPECT_FALSE(present(folder + "/Show.brp"));
    EXPECT_TRUE(present(folder + "/Session File Backups/Show 2.brp"));
    EXPECT_EQ(readFile(folder + "/Session File Backups/Show.brp"), "older");
    EXPECT_EQ(ProjectFiles::load(folder), session);
}
