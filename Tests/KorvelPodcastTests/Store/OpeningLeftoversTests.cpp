// Opening a session, and starting, after a kill: the work entries killed jobs left in the session's folders and
// in the folders exports and saves wrote into are swept (a live job's stays, links and other users' folders are
// left alone), and a damaged working copy never keeps the saved document from opening: that opens, the copy is
// kept aside, the status says so.

#include "KorvelPodcast/Store/WorkFileSweep.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Session;
namespace Files = PodcastCore::ProjectFiles;
namespace Paths = PodcastCore::SessionPaths;
namespace fs = std::filesystem;

namespace {

constexpr const char* damagedText =
    "Die Wiederherstellung war beschädigt und wurde beiseitegelegt; die gesicherte Session ist geöffnet.";

std::string id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "0F6C3B1E-9A54-4D2B-8E77-%012d", n);
    return text;
}

// Every entry below `folder` whose name starts with a dot, as `find -name '.*'` lists them.
std::set<std::string> dotted(const std::string& folder) {
    std::set<std::string> found;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name.front() == '.') {
            found.insert(it->path().lexically_relative(folder).string());
            if (it->is_directory() && !it->is_symlink())
                it.disable_recursion_pending();
        }
    }
    return found;
}

// Another studio's job holding its work folder the way every writer does: an flock on the folder.
pid_t holding(const std::string& path) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::mkdir(path.c_str(), 0700);
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    return child;
}

std::string asideIn(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("Wiederherstellung beschädigt ", 0) == 0)
            return e.path().string();
    return {};
}

} // namespace

class OpeningLeftovers : public SessionTest {};

TEST_F(OpeningLeftovers, OpeningSweepsWhatKilledJobsLeftAndNothingElse) {
    const std::string folder = documents + "/Folge";
    const std::string document = folderSession(sessionWithClips(), folder);
    const std::string before = TestSupport::readFile(document);
    const std::string bounces = Paths::bounces(folder);
    fs::create_directories(bounces);
    fs::create_directories(Paths::audioFiles(folder));
    fs::create_directories(Paths::video(folder));
    // What a kill leaves, all of it fresh: a video export, a first save, a save as beside the folder, an
    // atomic write, a movie import, a sync.
    fs::create_directories(bounces + "/.zb-video-export-" + id(1));
    TestSupport::writeFile(bounces + "/.zb-video-export-" + id(1) + "/movie.mp4", std::string(4096, 'm'));
    fs::create_directories(bounces + "/.korvel-export-" + id(2));
    TestSupport::writeFile(Paths::audioFiles(folder) + "/.audio-" + id(3) + ".wav", "RIFF");
    fs::create_directories(documents + "/.zb-session-" + id(4) + "/Media");
    TestSupport::writeFile(Paths::backups(folder) + "/.zb-write-" + id(5), "{");
    TestSupport::writeFile(folder + "/.zb-write-" + id(6), "{");
    fs::create_directories(Paths::video(folder) + "/.zb-import-" + id(7));
    fs::create_directories(folder + "/.zb-audio-sync-" + id(8));
    // What stays: a video export another studio runs into this folder, a link and another user's folder
    // under the app's names.
    const pid_t other = holding(bounces + "/.zb-video-export-" + id(9));
    ASSERT_GT(other, 0);
    fs::create_directories(home.home + "/Elsewhere/inside");
    fs::create_directory_symlink(home.home + "/Elsewhere", bounces + "/.korvel-export-" + id(10));
    fs::create_directories(bounces + "/.zb-video-export-" + id(11));
    ASSERT_EQ(::chown((bounces + "/.zb-video-export-" + id(11)).c_str(), 65534, 65534), 0);

    makeSessionStore();
    EXPECT_EQ(openAndWait(document), "Projekt geöffnet.");

    // The session's own: its layout file and the open studio's instance lock.
    const std::set<std::string> expected = {
        ".instance.lock",
        ".zb-session-layout.json",
        "Bounced Files/.zb-video-export-" + id(9),
        "Bounced Files/.korvel-export-" + id(10),
        "Bounced Files/.zb-video-export-" + id(11),
    };
    EXPECT_EQ(dotted(folder), expected);
    for (const auto& e : fs::directory_iterator(documents))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    EXPECT_TRUE(fs::is_directory(home.home + "/Elsewhere/inside"));
    EXPECT_EQ(TestSupport::readFile(document), before);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST_F(OpeningLeftovers, ADamagedWorkingCopyOpensTheSavedDocumentAndIsKeptAside) {
    Session saved = sessionWithClips();
    saved.title = "Gesichert";
    struct Row {
        const char* what;
        std::function<std::string(const std::string& valid)> damage;
    };
    const Row rows[] = {
        {"torn", [](const std::string& valid) { return valid.substr(0, valid.size() / 2); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"of a future version",
         [](const std::string& valid) {
             std::string text = valid;
             const std::string key = "\"version\" : " + std::to_string(Session::currentVersion);
             const auto at = text.find(key);
             EXPECT_NE(at, std::string::npos);
             text.replace(at, key.size(), "\"version\" : " + std::to_string(Session::currentVersion + 1));
             return text;
         }},
    };
    // Every road that opens a saved session: its document, its folder, and as the last session recovered.
    struct Road {
        const char* what;
        bool folder;
        bool recovery;
    };
    const Road roads[] = {{"by its document", false, false}, {"by its folder", true, false},
                          {"as the recovery", false, true}};
    int n = 0;
    for (const auto& row : rows)
        for (const auto& road : roads) {
            const std::string label = std::string(row.what) + " " + road.what;
            const std::string folder = documents + "/Folge " + std::to_string(++n);
            const std::string document = folderSession(saved, folder);
            const std::string bytes = TestSupport::readFile(document);
            Session edited = saved;
            edited.masterDB = -7;
            const std::string damaged = row.damage(Files::sessionData(edited));
            TestSupport::writeFile(Paths::workingFile(folder), damaged);

            StudioStore& s = makeSessionStore();
            const std::string status = openAndWait(road.folder ? folder : document, road.recovery);
            const std::string aside = asideIn(folder);
            EXPECT_EQ(status, std::string(damagedText) + " · \xE2\x80\x9E" + fs::path(aside).filename().string() +
                                  "\xE2\x80\x9C")
                << label;
            EXPECT_EQ(s.session(), Files::load(document)) << label;
            EXPECT_EQ(s.session().title, "Gesichert") << label;
            EXPECT_EQ(s.projectURL(), std::optional(document)) << label;
            EXPECT_EQ(TestSupport::readFile(document), bytes) << label;
            ASSERT_FALSE(aside.empty()) << label;
            EXPECT_EQ(TestSupport::readFile(aside), damaged) << label;

            // A fresh window on the same session: the saved document, as it stands, and no word of damage.
            makeSessionStore();
            EXPECT_EQ(openAndWait(document), "Projekt geöffnet.") << label;
            EXPECT_EQ(TestSupport::readFile(aside), damaged) << label;
        }
}

TEST_F(OpeningLeftovers, AnUnsavedWorkFolderWithADamagedCopyStillFailsWithItsCause) {
    // Nothing saved to fall back on: the open fails as it did, and the copy stays where it was.
    const std::string folder = documents + "/Folge";
    const std::string document = folderSession(sessionWithClips(), folder);
    TestSupport::writeFile(Paths::workingFile(folder), "{\"tit");
    ::unlink(document.c_str());
    makeSessionStore();
    const std::string status = openAndWait(folder);
    EXPECT_EQ(status.rfind("Öffnen fehlgeschlagen: ", 0), 0u) << status;
    EXPECT_EQ(TestSupport::readFile(Paths::workingFile(folder)), "{\"tit");
    EXPECT_EQ(asideIn(folder), "");
}

TEST_F(OpeningLeftovers, TheStartSweepsRecentSessionsAndTheFoldersJobsWroteInto) {
    // A session opened once (so a recent one) and folders an export and a save as wrote into, each with what a
    // kill left; the next start sweeps them before any session is opened.
    const std::string folder = documents + "/Folge";
    const std::string document = folderSession(sessionWithClips(), folder);
    StudioStore& first = makeSessionStore();
    EXPECT_EQ(openAndWait(document), "Projekt geöffnet.");
    const std::string exports = home.home + "/Ausgabe";
    const std::string copies = home.home + "/Kopien";
    WorkFileSweep::rememberFolder(first.settingsStore(), copies);
    WorkFileSweep::rememberFolder(first.settingsStore(), exports);
    for (int i = 0; i < 10; ++i)
        WorkFileSweep::rememberFolder(first.settingsStore(), home.home + "/Ordner " + std::to_string(i % 5));
    WorkFileSweep::rememberFolder(first.settingsStore(), exports);
    // The newest first, each once, at most eight; never a relative name.
    WorkFileSweep::rememberFolder(first.settingsStore(), "relativ/Ausgabe");
    const std::vector<std::string> remembered = WorkFileSweep::rememberedFolders(first.settingsStore());
    ASSERT_EQ(remembered.size(), 7u);
    EXPECT_EQ(remembered[0], exports);
    EXPECT_EQ(remembered[6], copies);
    store.reset();
    drainMainQueue();

    fs::create_directories(exports + "/.korvel-export-" + id(1) + "/mix");
    fs::create_directories(copies + "/.zb-session-" + id(2) + "/Media");
    fs::create_directories(Paths::bounces(folder) + "/.zb-video-export-" + id(3));
    const pid_t other = holding(exports + "/.korvel-export-" + id(4));
    ASSERT_GT(other, 0);
    makeSessionStore();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(fs::exists(exports + "/.korvel-export-" + id(1)));
    EXPECT_FALSE(fs::exists(copies + "/.zb-session-" + id(2)));
    EXPECT_FALSE(fs::exists(Paths::bounces(folder) + "/.zb-video-export-" + id(3)));
    EXPECT_TRUE(fs::is_directory(exports + "/.korvel-export-" + id(4))) << "another studio's running export";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}
