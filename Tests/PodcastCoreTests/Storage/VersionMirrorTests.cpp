/*
 * Exercises how session snapshots and the media they need reach another folder: mirroring one
 * snapshot, copying all of them, and saving a session elsewhere. Each test builds real folders in
 * a temporary directory, runs the storage call, then compares file bytes, folder listings and
 * reloaded sessions. The mirror tests mostly share one fixture, whose constructor leaves a source
 * with a captured snapshot and a saved target without one. Failure cases also check what was left
 * behind, because a snapshot must not appear in a destination whose media are missing or wrong.
 */
#include "PodcastCore/Storage/ProjectVersions.hpp"

#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;
using namespace StorageFixtures;
using Base::FileIO::Operation;
using TestSupport::readFile;
using TestSupport::TempFolder;
using TestSupport::writeFile;

namespace {

// A session folder "Show" with two audio assets (one with an original file), one video and one snapshot of
// it, and a saved legacy package "Saved.zbpod" to mirror into.
struct Mirror {
    // Must stay the first member: `source` and `target` are built from it, and members are
    // initialised in declaration order. It is also destroyed last.
    TempFolder dir;
    Session session = sessionWithAudio(2);
    std::string source = dir / "Show";
    std::string target = dir / "Saved.zbpod";
    Base::UUID id;

    // The order matters: the folder has to exist before media are written into it, and the session
    // is saved before it is captured. The fixture's `session` is therefore what the snapshot
    // holds, and tests compare loaded snapshots with it.
    Mirror() {
        // Only the second asset names an original, so one mirror handles an asset with an original
        // and one without.
        session.assets.mutableItems()[1].originalFile = "Interview.wav";
        session.video.assets.push_back(
            VideoAsset::make(Base::UUID::random(), "clip.mov", "Kamera", 48000, 10, 1920, 1080, 25));
        ProjectFiles::createFolderSession(Session::podcast(), source);
        writeMedia(source, session);
        // Ten bytes, matching the 10 passed to VideoAsset::make above. A later test plants nine
        // bytes under this name and expects a refusal.
        writeFile(source + "/Video/clip.mov", "0123456789");
        writeFile(source + "/Audio Files/Interview.wav", "RIFF-original");
        ProjectFiles::saveInPlace(session, source);
        id = *ProjectVersions::capture(session, source, "Projekt sichern", Base::Date{1}, false);
        // The target starts as an empty saved podcast, so media or snapshots found in it later
        // were put there by the test or by the mirror.
        ProjectFiles::create(Session::podcast(), target);
    }

    std::string sourceFile() const { return SessionPaths::backups(source) + "/" + id.text() + ".json"; }
    // Spelled out instead of asking SessionPaths, so the test pins the folder name a package uses.
    std::string targetFile() const { return target + "/Backups/" + id.text() + ".json"; }
};

// Counts the files of `folder` that are opened for reading while it is alive.
struct OpenCounter {
    // Atomic, so opens made from several threads would still be counted correctly.
    std::atomic<int> count{0};
    HookGuard guard;
    // The hook captures `this`, so the counter has to stay in place and outlive the file
    // operations it watches.
    explicit OpenCounter(std::string folder) {
        Base::FileIO::setFaultHook([this, folder](Operation op, const std::string& path) {
            // rfind with position 0 is a prefix test. The added slash keeps a sibling such as
            // "Show2" from matching "Show", and the snapshot folder is left out so that reading
            // the snapshot does not count as reading media.
            if (op == Operation::open && path.rfind(folder + "/", 0) == 0 &&
                path.find("/Session File Backups/") == std::string::npos)
                ++count;
            // The same result for every operation: the hook watches and lets the call go on.
            return 0;
        });
    }
};

// Turns "0F6C" into "0f6c". The cast to unsigned char is needed because std::tolower is undefined
// for negative char values.
std::string lowerCased(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(VersionMirror, CopiesMediaOnceAndThenTheSnapshot) {
    Mirror m;
    {
        // The inner scope ends the counting before the comparisons below read the source files
        // themselves.
        OpenCounter opened(m.source);
        ProjectVersions::mirror(m.id, m.source, m.target);
        EXPECT_EQ(opened.count, 4); // two audio files, the video, the original
    }
    for (const char* name : {"Media/take-0.f32", "Media/take-1.f32", "Video/clip.mov"})
        EXPECT_EQ(readFile(m.target + "/" + name), readFile(m.source + "/" + name)) << name;
    // The same original lies in "Audio Files" in a folder session and in "AudioFiles" in a
    // package, so the mirror has to translate the folder name.
    EXPECT_EQ(readFile(m.target + "/AudioFiles/Interview.wav"), "RIFF-original");
    EXPECT_EQ(readFile(m.targetFile()), readFile(m.sourceFile()));
    EXPECT_EQ(ProjectVersions::load(m.id, m.target), m.session);

    // Again: the snapshot is written anew, media that are there are only tested, never copied or replaced.
    ::unlink(m.targetFile().c_str());
    // Has the size the mirror expects but other bytes. That it is accepted and left alone shows
    // that existing media are judged by size, not by content; a 10-byte file in its place is
    // refused further down.
    writeFile(m.target + "/Media/take-0.f32", std::string(4000, 'z'));
    {
        OpenCounter opened(m.source);
        ProjectVersions::mirror(m.id, m.source, m.target);
        EXPECT_EQ(opened.count, 0);
    }
    EXPECT_TRUE(present(m.targetFile()));
    EXPECT_EQ(readFile(m.target + "/Media/take-0.f32"), std::string(4000, 'z'));

    // A session folder given by its document gets its own folder names.
    std::string other = m.dir / "Other";
    ProjectFiles::createFolderSession(Session::podcast(), other);
    // The path names a document inside the folder, yet the files are expected in the folder
    // itself.
    ProjectVersions::mirror(m.id, m.source, other + "/Other.brx");
    EXPECT_EQ(readFile(other + "/Audio Files/Interview.wav"), "RIFF-original");
    EXPECT_EQ(ProjectVersions::load(m.id, other), m.session);
}

TEST(VersionMirror, IntoTheSourceItselfDoesNothing) {
    Mirror m;
    // An unknown snapshot would fail if anything were done.
    Base::UUID unknown = Base::UUID::random();
    // The three calls spell the source folder differently: through "..", through a document name,
    // and with "/./" on the source side. Comparing the plain strings would miss that both sides
    // are one folder and go on to look for the unknown snapshot.
    EXPECT_NO_THROW(ProjectVersions::mirror(unknown, m.source, m.source + "/Media/.."));
    EXPECT_NO_THROW(ProjectVersions::mirror(unknown, m.source, m.source + "/Show.brx"));
    EXPECT_NO_THROW(ProjectVersions::mirror(unknown, m.source + "/./", m.source));
}

TEST(VersionMirror, DestinationMustHoldASavedSession) {
    struct Case {
        const char* name;
        // Gets a new Mirror for each case and may change its `target` or `id`, which the checks
        // after the call then use.
        std::function<std::string(Mirror&)> prepare; // returns the destination to pass
        const char* message;                         // nullptr: file not found from the file system
    };
    std::vector<Case> cases = {
        {"document missing",
         [](Mirror& m) {
             ::unlink((m.target + "/session.json").c_str());
             return m.target;
         },
         nullptr},
        {"document is a link",
         [](Mirror& m) {
             ::rename((m.target + "/session.json").c_str(), (m.dir / "session.json").c_str());
             ::symlink((m.dir / "session.json").c_str(), (m.target + "/session.json").c_str());
             // The link leads to the genuine document, moved out of the package, so the refusal is
             // about the link and not about missing content.
             return m.target;
         },
         "Gesichertes Projekt ist nicht erreichbar."},
        {"document is a folder",
         [](Mirror& m) {
             ::unlink((m.target + "/session.json").c_str());
             ::mkdir((m.target + "/session.json").c_str(), 0755);
             return m.target;
         },
         "Gesichertes Projekt ist nicht erreichbar."},
        {"folder reached through a link",
         [](Mirror& m) {
             ProjectFiles::createFolderSession(Session::podcast(), m.dir / "Folder");
             ::symlink((m.dir / "Folder").c_str(), (m.dir / "Linked").c_str());
             // The linked path is what gets passed, but `target` is set to the real folder so that
             // the checks look where files would have landed.
             m.target = m.dir / "Folder";
             return m.dir / "Linked/Folder.brx";
         },
         "Projektziel ist kein reguläres Verzeichnis."},
        {"unknown snapshot",
         [](Mirror& m) {
             // Here the destination is in order and the snapshot is what is missing; still no
             // media may be copied.
             m.id = Base::UUID::random();
             return m.target;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mirror m;
        std::string destination = c.prepare(m);
        if (c.message) {
            EXPECT_PODCAST_ERROR(ProjectVersions::mirror(m.id, m.source, destination), c.message);
        } else {
            // These errors come from the file system, so the code is compared and not a message.
            // ADD_FAILURE catches a call that returns normally.
            try {
                ProjectVersions::mirror(m.id, m.source, destination);
                ADD_FAILURE() << "no error";
            } catch (const Base::FileIO::SystemError& error) {
                EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
            }
        }
        // Media, video, originals and snapshots are checked separately, because a mirror that
        // stopped halfway would leave traces in just some of them.
        EXPECT_EQ(entries(m.target + "/Media"), std::vector<std::string>{});
        EXPECT_EQ(entries(m.target + "/Video"), std::vector<std::string>{});
        // SessionPaths picks the folder name here because one case ends with a folder session as
        // its target while the others keep the package.
        EXPECT_FALSE(present(SessionPaths::audioFiles(m.target) + "/Interview.wav"));
        EXPECT_EQ(entries(SessionPaths::backups(m.target)), std::vector<std::string>{});
    }
}

TEST(VersionMirror, DestinationMediaAreTestedAndNeverReplaced) {
    struct Case {
        const char* name;
        // Puts one wrong entry into the target before the mirror runs.
        std::function<void(Mirror&)> plant;
        const char* message;
    };
    std::vector<Case> cases = {
        {"media file of another size",
         [](Mirror& m) { writeFile(m.target + "/Media/take-1.f32", std::string(100, 't')); },
         "Sicherungsmedium fehlt oder ist beschädigt."},
        {"media file is a link",
         [](Mirror& m) {
             ::symlink((m.source + "/Media/take-1.f32").c_str(), (m.target + "/Media/take-1.f32").c_str());
         },
         "Sicherungsmedium fehlt oder ist beschädigt."},
        {"Media is a link",
         [](Mirror& m) {
             ::rmdir((m.target + "/Media").c_str());
             ::mkdir((m.dir / "elsewhere").c_str(), 0755);
             ::symlink((m.dir / "elsewhere").c_str(), (m.target + "/Media").c_str());
         },
         "Unsicherer Medienordner."},
        {"Video is a link",
         [](Mirror& m) { ::symlink((m.source + "/Video").c_str(), (m.target + "/Video").c_str()); },
         "Unsicherer Medienordner."},
        {"video of another size",
         [](Mirror& m) {
             ::mkdir((m.target + "/Video").c_str(), 0755);
             // Nine bytes where the session's video has ten.
             writeFile(m.target + "/Video/clip.mov", "012345678");
         },
         "Sicherungsmedium fehlt oder ist beschädigt."},
        {"originals folder is a link",
         [](Mirror& m) {
             ::symlink((m.source + "/Audio Files").c_str(), (m.target + "/AudioFiles").c_str());
         },
         "Unsicherer Originalaudio-Ordner."},
        {"original of another size",
         [](Mirror& m) {
             ::mkdir((m.target + "/AudioFiles").c_str(), 0755);
             // Four bytes against the 13 of "RIFF-original". Originals have their own error
             // message.
             writeFile(m.target + "/AudioFiles/Interview.wav", "RIFF");
         },
         "Original-Audiodatei im Sicherungsziel ist beschädigt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mirror m;
        c.plant(m);
        // The snapshot is written after the media, so any refused medium must leave the target
        // without it.
        EXPECT_PODCAST_ERROR(ProjectVersions::mirror(m.id, m.source, m.target), c.message);
        EXPECT_FALSE(present(m.targetFile()));
        // In several cases a planted link leads back into the source, where writing through it
        // would damage the real recording.
        EXPECT_EQ(readFile(m.source + "/Media/take-1.f32"), std::string(8000, 'b'));
    }

    // A truncated earlier copy fails every time until it is removed.
    Mirror m;
    writeFile(m.target + "/Media/take-0.f32", std::string(10, 'a'));
    // Two attempts show that a failed mirror neither removes nor repairs the short file; the check
    // after the loop finds its ten bytes unchanged.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_PODCAST_ERROR(ProjectVersions::mirror(m.id, m.source, m.target),
                             "Sicherungsmedium fehlt oder ist beschädigt.");
    EXPECT_EQ(readFile(m.target + "/Media/take-0.f32"), std::string(10, 'a'));
    ::unlink((m.target + "/Media/take-0.f32").c_str());
    ProjectVersions::mirror(m.id, m.source, m.target);
    EXPECT_EQ(ProjectVersions::load(m.id, m.target), m.session);
}

TEST(VersionMirror, SessionWithoutMediaMirrorsOnlyTheSnapshot) {
    TempFolder dir;
    std::string source = dir / "Plain";
    Session session = Session::podcast();
    ProjectFiles::createFolderSession(session, source);
    auto id = *ProjectVersions::capture(session, source, "x", Base::Date{1}, false);
    std::string target = dir / "Bare";
    ::mkdir(target.c_str(), 0755);
    // A bare "{}" is enough of a document for the mirror to accept this folder as its destination.
    writeFile(target + "/session.json", "{}");
    ProjectVersions::mirror(id, source, target);
    // No media or video folder may be created when the session has nothing to put there.
    EXPECT_EQ(entries(target), (std::vector<std::string>{"Backups", "session.json"}));
    EXPECT_EQ(entries(target + "/Backups"), std::vector<std::string>{id.text() + ".json"});
}

TEST(VersionMirror, LowerCaseSnapshotKeepsItsName) {
    Mirror m;
    // The same id in another letter case. The mirror has to find the file by its id and keep the
    // name it has on disk.
    std::string lower = SessionPaths::backups(m.source) + "/" + lowerCased(m.id.text()) + ".json";
    ASSERT_EQ(::rename(m.sourceFile().c_str(), lower.c_str()), 0);
    ProjectVersions::mirror(m.id, m.source, m.target);
    EXPECT_EQ(entries(m.target + "/Backups"), std::vector<std::string>{lowerCased(m.id.text()) + ".json"});
    EXPECT_EQ(ProjectVersions::load(m.id, m.target), m.session);
}

// ---- copying all snapshots ----

TEST(VersionCopy, CopiesEveryEntryAndReturnsTheReadableSessions) {
    Mirror m;
    std::string destination = m.dir / "Dest";
    ::mkdir(destination.c_str(), 0755);

    // Nothing to copy: nothing is created.
    EXPECT_EQ(ProjectVersions::copy(m.target, destination), std::vector<Session>{});
    EXPECT_EQ(entries(destination), std::vector<std::string>{});

    Session changed = m.session;
    changed.title = "Zweite";
    ProjectVersions::capture(changed, m.source, "x", Base::Date{2}, false);
    // A valid snapshot name with unreadable content: the file is copied byte for byte but adds no
    // session to the result, hence three files and two sessions.
    std::string damaged = Base::UUID::random().text() + ".json";
    writeFile(SessionPaths::backups(m.source) + "/" + damaged, "{nope");

    auto sessions = ProjectVersions::copy(m.source, destination);
    ASSERT_EQ(sessions.size(), 2u);
    // Both orders are accepted, since the result's order is not part of what is tested.
    EXPECT_TRUE((sessions[0] == m.session && sessions[1] == changed) ||
                (sessions[1] == m.session && sessions[0] == changed));
    auto copied = entries(destination + "/Backups");
    EXPECT_EQ(copied, entries(SessionPaths::backups(m.source)));
    EXPECT_EQ(readFile(destination + "/Backups/" + damaged), "{nope");

    // Never replaces: a second copy fails at the first file that is there.
    try {
        ProjectVersions::copy(m.source, destination);
        ADD_FAILURE() << "no error";
    } catch (const Base::FileIO::SystemError& error) {
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }

    std::string link = SessionPaths::backups(m.source) + "/" + Base::UUID::random().text() + ".json";
    ::symlink(m.sourceFile().c_str(), link.c_str());
    ::mkdir((m.dir / "Third").c_str(), 0755);
    // A new, empty destination, so the error can come only from the link and not from a file that
    // is already there.
    EXPECT_PODCAST_ERROR(ProjectVersions::copy(m.source, m.dir / "Third"), "Unsichere Sicherungsdatei.");

    // A readable snapshot's media must be there in the source.
    ::unlink(link.c_str());
    ::mkdir((m.dir / "Fourth").c_str(), 0755);
    ::unlink((m.source + "/Media/take-0.f32").c_str());
    // Another new destination. The message names the asset, "Aufnahme 0", whose file was just
    // removed.
    EXPECT_PODCAST_ERROR(ProjectVersions::copy(m.source, m.dir / "Fourth"),
                         "Audiodatei fehlt oder ist beschädigt: Aufnahme 0");
}

TEST(VersionSaveAs, SnapshotsTravelWithTheMediaTheyNeed) {
    TempFolder dir;
    Session older = sessionWithAudio(3);
    std::string package = dir / "Show.zbpod";
    ::mkdir(package.c_str(), 0755);
    writeMedia(package, older);
    ProjectFiles::saveInPlace(older, package);
    auto olderID = *ProjectVersions::capture(older, package, "alt", Base::Date{1}, false);
    // The current session no longer uses take-2, but its snapshot does.
    Session session = older;
    // Drops take-2 from the session while its file stays in the package. A save that copied only
    // the current session's media would leave the older snapshot without it.
    session.assets.mutableItems().pop_back();
    ProjectFiles::saveInPlace(session, package);
    auto currentID = *ProjectVersions::capture(session, package, "Projekt sichern", Base::Date{2}, false);

    ProjectFiles::save(session, package, dir / "Copy");
    // Saving to "Pilot.brx" makes the folder "Pilot" and returns the document's path, which is
    // loaded at the end.
    std::string document = ProjectFiles::saveFolderSession(session, package, dir / "Pilot.brx");
    for (const std::string& copy : {dir / "Copy", dir / "Pilot"}) {
        SCOPED_TRACE(copy);
        auto infos = ProjectVersions::list(copy);
        ASSERT_EQ(infos.size(), 2u);
        // The list runs from newest to oldest: the snapshot of Date{2} comes before that of
        // Date{1}.
        EXPECT_EQ(infos[0].id, currentID);
        EXPECT_EQ(infos[1].id, olderID);
        EXPECT_EQ(ProjectVersions::load(olderID, copy), older);
        EXPECT_EQ(readFile(copy + "/Media/take-2.f32"), readFile(package + "/Media/take-2.f32"));
    }
    EXPECT_EQ(ProjectFiles::load(document), session);
}
