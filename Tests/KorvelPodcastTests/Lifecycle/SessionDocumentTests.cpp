// Opening, saving and closing sessions on session folders, working copies and legacy packages written by
// the storage code, with the alerts and panels answered through the prompts.

#include "Base/Date.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include "Base/FileIO.hpp"
#include "Support/Python.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;
namespace Paths = PodcastCore::SessionPaths;
namespace Files = PodcastCore::ProjectFiles;

namespace {

constexpr const char* restored = "Arbeitsstand wiederhergestellt · mit Projekt sichern fest übernehmen.";

Session titled(const std::string& title) {
    Session s = sessionWithClips();
    s.title = title;
    return s;
}

// Counts the atomic renames onto one file.
struct RenameCounter {
    explicit RenameCounter(std::string file) {
        Base::FileIO::setFaultHook([this, file](Base::FileIO::Operation op, const std::string& path) {
            if (op == Base::FileIO::Operation::rename && path == file)
                ++count;
            return 0;
        });
    }
    ~RenameCounter() { Base::FileIO::setFaultHook(nullptr); }
    std::atomic<int> count{0};
};

// Every atomic replacement inside the folder fails; reading goes on.
struct FailingWrites {
    explicit FailingWrites(std::string folder) {
        Base::FileIO::setFaultHook([folder](Base::FileIO::Operation op, const std::string& path) {
            return op == Base::FileIO::Operation::rename && path.rfind(folder, 0) == 0 ? ENOSPC : 0;
        });
    }
    ~FailingWrites() { Base::FileIO::setFaultHook(nullptr); }
};

} // namespace

using SessionDocuments = SessionTest;

TEST_F(SessionDocuments, OpeningFolderSessionsAndTheirWorkingCopies) {
    struct Row {
        const char* name;
        bool workingCopy;
        bool workingDiffers;
        bool truncateDocument;
        const char* status;
        bool dirty;
        int writes; // of the working copy: one read from it already holds what is opened
    };
    const Row rows[] = {
        {"document only", false, false, false, "Projekt geöffnet.", false, 1},
        {"working copy equal", true, false, false, "Projekt geöffnet.", false, 0},
        {"working copy differs", true, true, false, restored, true, 0},
        {"document truncated", true, false, true, restored, true, 0},
    };
    int n = 0;
    for (const auto& row : rows) {
        std::string folder = documents + "/Folge " + std::to_string(++n);
        Session saved = titled("Folge");
        std::string document = folderSession(saved, folder);
        Session working = saved;
        if (row.workingDiffers)
            working.title = "Folge (bearbeitet)";
        if (row.workingCopy)
            Files::writeRecovery(working, folder);
        if (row.truncateDocument) {
            std::string bytes = TestSupport::readFile(document);
            TestSupport::writeFile(document, bytes.substr(0, bytes.size() / 2));
        }

        StudioStore& s = makeSessionStore();
        std::string previousRoot = s.workRoot();
        {
            RenameCounter writes(Paths::workingFile(folder));
            EXPECT_EQ(openAndWait(document), row.status) << row.name;
            EXPECT_EQ(writes.count.load(), row.writes) << row.name;
        }
        EXPECT_EQ(s.session().title, working.title) << row.name;
        EXPECT_EQ(s.dirty(), row.dirty) << row.name;
        EXPECT_EQ(s.workRoot(), folder) << row.name;
        EXPECT_EQ(s.projectURL(), std::optional(document)) << row.name;
        EXPECT_NE(s.workRoot(), previousRoot);
        EXPECT_EQ(undoCounts(s).undoCount(), 0) << row.name;
        EXPECT_TRUE(startup(s).sessionReady()) << row.name;
        EXPECT_FALSE(s.recoveryURL()) << row.name;
        EXPECT_FALSE(s.isBusy()) << row.name;
        // The working copy now holds what was opened.
        EXPECT_EQ(Files::loadWorking(folder), s.session()) << row.name;
        ASSERT_FALSE(s.recentSessions().entries().empty()) << row.name;
        EXPECT_EQ(s.recentSessions().entries().front().path, document) << row.name;
        // The whole folder names the same session as its document.
        EXPECT_EQ(s.session().assets.size(), 1u);
    }
}

TEST_F(SessionDocuments, OpensALegacyPackageAndARecoveredWorkFolder) {
    // A legacy package and a work folder, both written by the storage code.
    std::string work = Files::createWorkDirectory();
    Session session = titled("Altes Paket");
    writeMedia(session, work);
    Files::writeRecovery(session, work);
    std::string package = documents + "/Alt.zbpod";
    Files::save(session, work, package);

    StudioStore& s = makeSessionStore();
    EXPECT_EQ(openAndWait(package), "Projekt geöffnet.");
    EXPECT_EQ(s.session().title, "Altes Paket");
    EXPECT_EQ(s.projectURL(), std::optional(package));
    EXPECT_EQ(s.workRoot(), package);
    EXPECT_FALSE(s.dirty());

    s.setRecoveryURL(work);
    EXPECT_EQ(openAndWait(work, true), restored);
    EXPECT_FALSE(s.projectURL());
    EXPECT_TRUE(s.dirty());
    EXPECT_EQ(s.workRoot(), work);
    EXPECT_FALSE(s.recoveryURL());
    // A recovered state has no place yet: saving asks for one.
    prompts->choose({});
    EXPECT_EQ(s.saveProject(false), nullptr);
    EXPECT_EQ(prompts->shownPanels.size(), 1u);
}

TEST_F(SessionDocuments, MigratedTrackNamesAreOneUndoStepAndTwoWorkingCopyWrites) {
    Session old = titled("Alt");
    old.tracks[1].name = "Remote";
    std::string folder = documents + "/Alt";
    std::string document = folderSession(old, folder);

    StudioStore& s = makeSessionStore();
    RenameCounter writes(Paths::workingFile(folder));
    EXPECT_EQ(openAndWait(document), "Projekt geöffnet.");
    EXPECT_EQ(writes.count.load(), 2);
    EXPECT_EQ(s.session().tracks[1].name, "Gast 3");
    EXPECT_TRUE(s.dirty());
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_EQ(Files::loadWorking(folder), s.session());
    s.undo();
    EXPECT_EQ(s.session().tracks[1].name, "Remote");
}

TEST_F(SessionDocuments, BadDocumentsKeepTheOldSessionAndBringTheDialogBack) {
    std::string good = documents + "/Gut";
    std::string goodDocument = folderSession(titled("Gut"), good);

    std::string linked = documents + "/Verknüpft.brx";
    ASSERT_EQ(::symlink(goodDocument.c_str(), linked.c_str()), 0);

    std::string stranger = good + "/Fremd.brx";
    TestSupport::writeFile(stranger, TestSupport::readFile(goodDocument));

    std::string big = documents + "/Gross";
    std::string bigDocument = folderSession(titled("Gross"), big);
    {
        std::ofstream out(bigDocument, std::ios::binary | std::ios::trunc);
        std::string bytes = TestSupport::readFile(goodDocument);
        out << bytes.substr(0, bytes.size() - 2);
        out << std::string(50'000'001 - bytes.size(), ' ') << "}\n";
    }

    std::string cut = documents + "/Kaputt";
    std::string cutDocument = folderSession(titled("Kaputt"), cut);
    std::string bytes = TestSupport::readFile(cutDocument);
    TestSupport::writeFile(cutDocument, bytes.substr(0, bytes.size() - 7));

    StudioStore& s = makeSessionStore();
    const std::string root = s.workRoot();
    const Session before = s.session();
    for (const std::string& url : {linked, stranger, bigDocument, cutDocument}) {
        sessionCreation(s).setIsPresented(false);
        sessionCreation(s).setError(std::nullopt);
        std::string status = openAndWait(url);
        EXPECT_EQ(status.rfind("Öffnen fehlgeschlagen: ", 0), 0u) << url << ": " << status;
        EXPECT_GT(status.size(), std::string("Öffnen fehlgeschlagen: ").size()) << url;
        EXPECT_EQ(s.session(), before) << url;
        EXPECT_EQ(s.workRoot(), root) << url;
        EXPECT_FALSE(s.projectURL()) << url;
        EXPECT_TRUE(sessionCreation(s).isPresented()) << url;
        EXPECT_EQ(sessionCreation(s).error(), std::optional(status)) << url;
    }

    // Once a session is installed a failure leaves the dialog down.
    openAndWait(goodDocument);
    sessionCreation(s).setIsPresented(false);
    EXPECT_EQ(openAndWait(cutDocument).rfind("Öffnen fehlgeschlagen: ", 0), 0u);
    EXPECT_FALSE(sessionCreation(s).isPresented());
    EXPECT_EQ(s.projectURL(), std::optional(goodDocument));
}

TEST_F(SessionDocuments, AFolderThatCannotTakeItsWorkingCopyLeavesTheOpenSessionWhole) {
    std::string first = documents + "/Erste";
    std::string firstDocument = folderSession(titled("Erste"), first);
    std::string second = documents + "/Zweite";
    std::string secondDocument = folderSession(titled("Zweite"), second);

    StudioStore& s = makeSessionStore();
    openAndWait(firstDocument);
    std::string status;
    {
        FailingWrites failing(second);
        status = openAndWait(secondDocument);
    }
    EXPECT_EQ(status.rfind("Öffnen fehlgeschlagen: ", 0), 0u) << status;
    EXPECT_EQ(s.session().title, "Erste");
    EXPECT_EQ(s.workRoot(), first);
    EXPECT_EQ(s.projectURL(), std::optional(firstDocument));
    EXPECT_TRUE(startup(s).sessionReady());
}

TEST_F(SessionDocuments, SaveAsIntoAPlainFolderMakesTheSessionFolder) {
    StudioStore& s = makeSessionStore();
    Session edited = titled("Interview");
    writeMedia(edited, s.workRoot());
    ASSERT_TRUE(s.commit(edited, {}));
    prompts->choose({documents + "/Interview.brx"});
    JobHandle job = s.saveProject(true);
    ASSERT_TRUE(job);
    EXPECT_TRUE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "Projekt wird mit Audio- und Videomedien gesichert …");
    ASSERT_TRUE(finished(job));
    EXPECT_TRUE(job->result());

    std::string folder = documents + "/Interview";
    std::string document = folder + "/Interview.brx";
    EXPECT_EQ(studioStatus(s).status(), "Projekt gesichert: Interview.brx");
    EXPECT_EQ(s.workRoot(), folder);
    EXPECT_EQ(s.projectURL(), std::optional(document));
    EXPECT_FALSE(s.dirty());
    EXPECT_FALSE(s.isBusy());
    ASSERT_FALSE(s.recentSessions().entries().empty());
    EXPECT_EQ(s.recentSessions().entries().front().path, document);
    EXPECT_EQ(s.recentSessions().entries().front().title, "Interview");
    // The save wrote the originals and the store took them over.
    ASSERT_EQ(s.session().assets.size(), 1u);
    EXPECT_TRUE(s.session().assets[0].originalFile.has_value());

    std::string script = "import json,sys; print(json.load(open(sys.argv[1]))['title'])";
    const auto read = TestSupport::runPython(script, {document});
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.output, "Interview\n");

    // A cancelled panel starts nothing.
    prompts->choose({});
    EXPECT_EQ(s.saveProject(true), nullptr);
}

TEST_F(SessionDocuments, SaveAsUnderANameWithoutTheSuffixMakesASessionThatSavesAgain) {
    StudioStore& s = makeSessionStore();
    Session edited = titled("Folge");
    writeMedia(edited, s.workRoot());
    ASSERT_TRUE(s.commit(edited, {}));
    // What the file dialog hands on for typed names: it adds ".brx" only where the name has no suffix.
    for (const std::string name : {"0.5", "Folge.final", "Folge"}) {
        SCOPED_TRACE(name);
        prompts->choose({documents + "/" + name});
        JobHandle job = s.saveProject(true);
        ASSERT_TRUE(finished(job));
        ASSERT_TRUE(job->result()) << studioStatus(s).status();
        const std::string document = documents + "/" + name + "/" + name + ".brx";
        EXPECT_EQ(s.projectURL(), std::optional(document));
        EXPECT_TRUE(std::filesystem::is_regular_file(document));
        ASSERT_TRUE(s.commit(titled("Nachher " + name), {}));
        job = s.saveProject(false);
        ASSERT_TRUE(finished(job));
        EXPECT_TRUE(job->result()) << studioStatus(s).status();
        EXPECT_EQ(PodcastCore::ProjectFiles::load(document).title, "Nachher " + name);
    }
}

TEST_F(SessionDocuments, QuietSaveLetsEditingGoOnAndMergesOnlyOriginals) {
    std::string folder = documents + "/Leise";
    std::string document = folderSession(titled("Leise"), folder);
    StudioStore& s = makeSessionStore();
    openAndWait(document);
    ASSERT_FALSE(s.session().assets[0].originalFile);
    Session edited = s.session();
    edited.masterDB = -3;
    ASSERT_TRUE(s.commit(edited, {}));

    latch->hold();
    JobHandle job = s.saveProject(false);
    ASSERT_TRUE(job);
    EXPECT_TRUE(s.isSaving);
    EXPECT_FALSE(s.isBusy());
    ASSERT_TRUE(runUntil([&] { return latch->waiting(); }));

    // Meanwhile: editing goes on, a second save gets no handle, opening is refused.
    Session meanwhile = s.session();
    meanwhile.title = "Leise (neu)";
    ASSERT_TRUE(s.commit(meanwhile, {}));
    EXPECT_EQ(s.saveProject(false), nullptr);
    s.openProject(document, false);
    EXPECT_EQ(studioStatus(s).status(), "Projekt wird noch gesichert …");
    EXPECT_FALSE(s.isBusy());
    EXPECT_TRUE(prompts->shownAlerts.empty());

    latch->release();
    ASSERT_TRUE(finished(job));
    EXPECT_TRUE(job->result());
    EXPECT_FALSE(s.isSaving);
    EXPECT_EQ(s.session().title, "Leise (neu)");
    EXPECT_EQ(s.session().masterDB, -3);
    EXPECT_TRUE(s.dirty());
    EXPECT_TRUE(s.session().assets[0].originalFile.has_value());
    // The saved document holds the state at the start of the save.
    Session saved = Files::load(document);
    EXPECT_EQ(saved.title, "Leise");
    EXPECT_EQ(saved.masterDB, -3);
    EXPECT_EQ(saved.assets[0].originalFile, s.session().assets[0].originalFile);

    // Without edits meanwhile the saved session is taken as it is and the mark goes.
    JobHandle second = s.saveProject(false);
    ASSERT_TRUE(finished(second));
    EXPECT_TRUE(second->result());
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(Files::load(document), s.session());
}

TEST_F(SessionDocuments, SaveFailuresChangeNothing) {
    std::string folder = documents + "/Sicher";
    std::string document = folderSession(titled("Sicher"), folder);
    // A file where the new session folder would go.
    TestSupport::writeFile(documents + "/Besetzt", "x");

    StudioStore& s = makeSessionStore();
    openAndWait(document);
    Session edited = s.session();
    edited.masterDB = -6;
    ASSERT_TRUE(s.commit(edited, {}));
    const Session before = s.session();

    prompts->choose({documents + "/Besetzt.brx"});
    JobHandle job = s.saveProject(true);
    ASSERT_TRUE(finished(job));
    EXPECT_FALSE(job->result());
    EXPECT_EQ(studioStatus(s).status().rfind("Speichern fehlgeschlagen: ", 0), 0u)
        << studioStatus(s).status();
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(s.projectURL(), std::optional(document));
    EXPECT_EQ(s.workRoot(), folder);
    EXPECT_TRUE(s.dirty());
    EXPECT_FALSE(s.isBusy());

    // A quiet save that fails clears its flag and keeps the mark.
    {
        FailingWrites failing(folder);
        JobHandle quiet = s.saveProject(false);
        ASSERT_TRUE(finished(quiet));
        EXPECT_FALSE(quiet->result());
    }
    // The session and the cause, not the writer's hidden temporary file.
    EXPECT_EQ(studioStatus(s).status(), "Speichern fehlgeschlagen: „" +
                                            Base::FileIO::lastComponent(document) +
                                            "“ – Kein Speicherplatz mehr auf dem Datenträger.");
    EXPECT_FALSE(s.isSaving);
    EXPECT_TRUE(s.dirty());
    EXPECT_EQ(s.session(), before);
}

TEST_F(SessionDocuments, ReplaceAlertAndCloseChecks) {
    std::string folder = documents + "/Offen";
    std::string document = folderSession(titled("Offen"), folder);
    StudioStore& s = makeSessionStore();
    s.setDirty(true);
    studioStatus(s).setStatus("vorher");

    // "Abbrechen" on replace starts no job.
    prompts->answer(ButtonRole::reject);
    s.openProject(document, false);
    ASSERT_EQ(prompts->shownAlerts.size(), 1u);
    EXPECT_EQ(prompts->shownAlerts[0].title, "Aktuelle Session ersetzen?");
    EXPECT_EQ(prompts->shownAlerts[0].buttons[0].title, "Ersetzen");
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "vorher");
    drainMainQueue();
    EXPECT_FALSE(s.projectURL());

    // While recording only the first alert is shown.
    s.setIsRecording(true);
    prompts->answer(ButtonRole::accept);
    EXPECT_FALSE(s.shouldClose());
    ASSERT_EQ(prompts->shownAlerts.size(), 2u);
    EXPECT_EQ(prompts->shownAlerts[1].title, "Vorgang zuerst beenden");
    EXPECT_EQ(prompts->shownAlerts[1].message, "Aufnahme stoppen bzw. Speichern oder Export abwarten.");
    EXPECT_EQ(prompts->shownAlerts[1].buttons.size(), 1u);
    s.closeProject(); // refused by the edit guard, no alert
    EXPECT_EQ(prompts->shownAlerts.size(), 2u);
    s.setIsRecording(false);

    // Unsaved changes: "Zurück zum Projekt" keeps everything, "Schließen" closes.
    s.inputMonitor().engine = std::make_unique<Platform::Audio::NullAudioDevice>();
    prompts->answer(ButtonRole::reject);
    EXPECT_FALSE(s.shouldClose());
    EXPECT_EQ(prompts->shownAlerts.back().title, "Projekt noch nicht gesichert");
    EXPECT_TRUE(s.inputMonitor().engine);

    prompts->answer(ButtonRole::destructive);
    openAndWait(document);
    s.setDirty(true);
    prompts->answer(ButtonRole::reject);
    s.closeProject();
    EXPECT_EQ(s.projectURL(), std::optional(document));
    EXPECT_TRUE(startup(s).sessionReady());

    prompts->answer(ButtonRole::destructive);
    s.closeProject();
    EXPECT_FALSE(s.projectURL());
    EXPECT_EQ(s.session(), Session());
    EXPECT_NE(s.workRoot(), folder);
    EXPECT_EQ(s.workRoot().rfind(home.workFolders(), 0), 0u);
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
    EXPECT_EQ(studioStatus(s).status(),
              "Projekt geschlossen · Projekt öffnen oder neues Podcastprojekt anlegen.");
    EXPECT_FALSE(startup(s).sessionReady());
    EXPECT_TRUE(sessionCreation(s).isPresented());
    EXPECT_FALSE(sessionCreation(s).error());
    EXPECT_FALSE(s.inputMonitor().engine);
}

TEST_F(SessionDocuments, OpenPanelAndTheRecentListObserver) {
    std::string folder = documents + "/Panel";
    std::string document = folderSession(titled("Panel"), folder);
    StudioStore& s = makeSessionStore();

    // While the dialog is up the request is deferred.
    sessionCreation(s).setIsPresented(true);
    s.openDialog();
    EXPECT_TRUE(sessionCreation(s).wantsOpen);
    EXPECT_FALSE(sessionCreation(s).isPresented());
    EXPECT_TRUE(prompts->shownPanels.empty());

    // Cancelled with no session installed: back to the dialog.
    prompts->choose({});
    s.openDialog();
    ASSERT_EQ(prompts->shownPanels.size(), 1u);
    EXPECT_EQ(prompts->shownPanels[0], "Sessiondatei (.brx, .brp) oder bisheriges .zbpod-Paket öffnen");
    // The window is titled by the menu's command; the message, with what a .zbpod package is, stands in it.
    EXPECT_EQ(prompts->openPanels.back().title, "Projekt öffnen");
    EXPECT_TRUE(prompts->openPanels.back().messageLabel);
    EXPECT_NE(prompts->openPanels.back().detail.find(".zbpod-Paket ist ein Sessionordner"), std::string::npos);
    // It starts where new sessions go, not in HOME.
    EXPECT_EQ(prompts->openedIn.back(), sessionCreation(s).folder());
    EXPECT_NE(prompts->openedIn.back(), home.home);
    EXPECT_TRUE(sessionCreation(s).isPresented());

    sessionCreation(s).setIsPresented(false);
    prompts->choose({folder});
    s.openDialog();
    ASSERT_TRUE(settle());
    EXPECT_EQ(s.projectURL(), std::optional(document));
    ASSERT_EQ(s.recentSessions().entries().size(), 1u);
    // With a session open, beside it.
    prompts->choose({});
    s.openDialog();
    EXPECT_EQ(prompts->openedIn.back(), documents);

    // The same URL again leaves the list alone; none never touches it.
    Base::Date noted = s.recentSessions().entries().front().lastUsed;
    Session renamed = s.session();
    renamed.title = "Anders";
    ASSERT_TRUE(s.commit(renamed, {}));
    s.setProjectURL(document);
    s.setProjectURL(std::nullopt);
    ASSERT_EQ(s.recentSessions().entries().size(), 1u);
    EXPECT_EQ(s.recentSessions().entries().front().title, "Panel");
    EXPECT_EQ(s.recentSessions().entries().front().lastUsed, noted);
    // From none to the URL counts as a new note.
    s.setProjectURL(document);
    EXPECT_EQ(s.recentSessions().entries().front().title, "Anders");
}

// A session folder edited and then lost to a crash (the store dropped without any close check, as kill -9
// leaves it): its working copy holds the edit, and the next start offers it, wherever the folder lies.
// Taking the offer brings the edit back into that session, which then saves to its own document.
TEST_F(SessionDocuments, TheNextStartOffersTheUnsavedWorkOfASessionFolder) {
    std::string folder = documents + "/Sendungen/Folge";
    std::filesystem::create_directories(documents + "/Sendungen");
    std::string document = folderSession(titled("Folge"), folder);
    {
        StudioStore& s = makeSessionStore();
        openAndWait(document);
        updateTrack(s, s.session().tracks[0].id, "volume", [](PodcastCore::Track& t) { t.volumeDB = -9; });
        s.recoveryWriter()->flush();
        // Another instance still working in the folder: not earlier work.
        StudioStore other(environment());
        EXPECT_FALSE(other.recoveryURL());
    }
    store.reset();
    drainMainQueue();
    EXPECT_EQ(Files::load(document).tracks[0].volumeDB, 0) << "the document was never saved";

    StudioStore& s = makeSessionStore();
    ASSERT_EQ(s.recoveryURL(), std::optional(folder));
    EXPECT_EQ(openAndWait(*s.recoveryURL(), true), restored);
    EXPECT_EQ(s.session().tracks[0].volumeDB, -9);
    EXPECT_EQ(s.projectURL(), std::optional(document));
    EXPECT_TRUE(s.dirty());
    EXPECT_FALSE(s.recoveryURL());
    JobHandle job = s.saveProject(false);
    ASSERT_TRUE(finished(job));
    ASSERT_TRUE(job->result()) << job->error();
    const auto level = TestSupport::runPython(
        "import json, sys\nprint(json.load(open(sys.argv[1]))['tracks'][0]['volumeDB'])", {document});
    EXPECT_EQ(level.output, "-9\n");

    // Saved and quit (the close checks flush the recovery writer): nothing is left to offer.
    s.recoveryWriter()->flush();
    store.reset();
    drainMainQueue();
    EXPECT_FALSE(makeSessionStore().recoveryURL());
}

// Offered work that cannot be read never locks the saved session: a torn or empty working copy and one of
// another app version are moved aside (kept byte for byte) and the saved document opens, with a German word
// of what happened; a session whose folder went after the offer was made is refused and changes nothing.
TEST_F(SessionDocuments, BadRecoveryFilesAreSetAsideAndTheSavedDocumentOpens) {
    struct Row {
        const char* name;
        std::function<void(const std::string& folder, const std::string& working)> spoil;
        const char* says;
    };
    const Row rows[] = {
        {"torn", [](const std::string&, const std::string& w) {
             TestSupport::writeFile(w, TestSupport::readFile(w).substr(0, 200));
         }, nullptr},
        {"empty", [](const std::string&, const std::string& w) { TestSupport::writeFile(w, ""); }, nullptr},
        {"another app version", [](const std::string&, const std::string& w) {
             std::string bytes = TestSupport::readFile(w);
             const std::string key = "\"version\" : ";
             auto at = bytes.find(key);
             ASSERT_NE(at, std::string::npos);
             const auto from = at + key.size();
             bytes.replace(from, bytes.find_first_of(",\n", from) - from, "99");
             TestSupport::writeFile(w, bytes);
         }, nullptr},
        {"folder gone", [](const std::string& f, const std::string&) { std::filesystem::remove_all(f); },
         "nicht gefunden"},
    };
    int n = 0;
    for (const auto& row : rows) {
        std::string folder = documents + "/Kaputt " + std::to_string(++n);
        std::string document = folderSession(titled("Kaputt"), folder);
        {
            StudioStore& s = makeSessionStore();
            openAndWait(document);
            updateTrack(s, s.session().tracks[0].id, "volume",
                        [](PodcastCore::Track& t) { t.volumeDB = -9; });
            s.recoveryWriter()->flush();
        }
        store.reset();
        drainMainQueue();
        StudioStore& s = makeSessionStore();
        ASSERT_EQ(s.recoveryURL(), std::optional(folder)) << row.name;
        const std::string working = Paths::workingFile(folder);
        row.spoil(folder, working);
        const bool gone = !std::filesystem::exists(folder);
        const std::string documentBytes = gone ? "" : TestSupport::readFile(document);
        const std::string workingBytes = gone ? "" : TestSupport::readFile(working);
        const Session before = s.session();

        const std::string status = openAndWait(*s.recoveryURL(), true);
        if (gone) {
            EXPECT_EQ(status.rfind("Öffnen fehlgeschlagen: ", 0), 0u) << row.name << ": " << status;
            EXPECT_NE(status.find(row.says), std::string::npos) << row.name << ": " << status;
            EXPECT_EQ(s.session(), before) << row.name;
        } else {
            EXPECT_EQ(status.rfind("Die Wiederherstellung war beschädigt und wurde beiseitegelegt; die "
                                   "gesicherte Session ist geöffnet.",
                                   0),
                      0u)
                << row.name << ": " << status;
            EXPECT_EQ(s.session(), PodcastCore::ProjectFiles::load(document)) << row.name;
            EXPECT_EQ(TestSupport::readFile(document), documentBytes) << row.name;
            std::string aside;
            for (const auto& e : std::filesystem::directory_iterator(folder))
                if (e.path().filename().string().rfind("Wiederherstellung beschädigt ", 0) == 0)
                    aside = e.path().string();
            ASSERT_FALSE(aside.empty()) << row.name;
            EXPECT_NE(status.find(std::filesystem::path(aside).filename().string()), std::string::npos)
                << row.name << ": " << status;
            EXPECT_EQ(TestSupport::readFile(aside), workingBytes) << row.name;
        }
        store.reset();
        drainMainQueue();
        // Another start offers no work of this folder: the damaged copy is aside, and the saved session
        // is what the folder holds (the earlier rows' sessions are not offered either).
        EXPECT_NE(makeSessionStore().recoveryURL(), std::optional(folder)) << row.name;
        store.reset();
        drainMainQueue();
    }
}

// Unsaved work saved as a copy lives in the copy: the folder left behind (a session folder, or the work folder
// of a session never saved) keeps its document and is no earlier work at the next start, even after a crash.
TEST_F(SessionDocuments, SaveAsLeavesNoUnsavedWorkBehindInTheOldFolder) {
    for (const bool untitled : {false, true}) {
        SCOPED_TRACE(untitled ? "a session never saved" : "a session folder");
        const std::string folder = documents + "/Folge";
        const std::string document = untitled ? "" : folderSession(titled("Folge"), folder);
        std::string left;
        {
            StudioStore& s = makeSessionStore();
            if (!untitled)
                openAndWait(document);
            updateTrack(s, s.session().tracks[0].id, "volume", [](PodcastCore::Track& t) { t.volumeDB = -9; });
            s.recoveryWriter()->flush();
            left = Paths::workingFile(untitled ? s.workRoot() : folder);
            ASSERT_TRUE(std::filesystem::exists(left));
            prompts->choose({documents + (untitled ? "/Neu.brx" : "/Kopie.brx")});
            JobHandle job = s.saveProject(true);
            ASSERT_TRUE(finished(job));
            ASSERT_TRUE(job->result()) << job->error();
            ASSERT_TRUE(settle());
            s.recoveryWriter()->flush();
        }
        store.reset();
        drainMainQueue();
        EXPECT_FALSE(std::filesystem::exists(left));
        if (!untitled) {
            EXPECT_EQ(Files::load(document).tracks[0].volumeDB, 0) << "the folder left behind is as it was saved";
        }
        StudioStore& s = makeSessionStore();
        EXPECT_FALSE(s.recoveryURL());
        EXPECT_TRUE(s.earlierWork().empty());
        store.reset();
        drainMainQueue();
    }
}
