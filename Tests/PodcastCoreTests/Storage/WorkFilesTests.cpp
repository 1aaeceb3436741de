// The work-file sweep against real processes and real file-system refusals: leftovers of killed writers go,
// entries a live writer holds (in this process or another) stay, and what the studio did not write (a link,
// another user's folder, a look-alike name) is never touched; a refusal to remove is reported, not thrown.

#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"
#include "Support/Child.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace Work = PodcastCore::WorkFiles;

namespace {

constexpr const char* someID = "0F6C3B1E-9A54-4D2B-8E77-1C2D3E4F5A6B";

std::set<std::string> hidden(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().front() == '.')
            names.insert(e.path().filename().string());
    return names;
}

// Another studio's job: a child that makes and holds a work folder with a file in it until it is killed.
pid_t holdingChild(const std::string& folder, std::string_view prefix, std::string& made) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        Work::Held held = Work::Held::folder(folder, prefix);
        std::ofstream(held.path() + "/part.f32") << std::string(4096, '\0');
        (void)!::write(ready[1], held.path().c_str(), held.path().size());
        ::close(ready[1]);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char buffer[4096];
    const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
    ::close(ready[0]);
    made = n > 0 ? fs::path(std::string(buffer, std::size_t(n))).filename().string() : std::string();
    return child;
}

void kill9(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

TEST(WorkFiles, KilledJobsLeftoversGoAndLiveJobsStay) {
    TestSupport::TempFolder tmp;
    const std::string folder = tmp.path;
    std::string killedName, liveName;
    const pid_t killed = holdingChild(folder, ".zb-video-export-", killedName);
    ASSERT_GT(killed, 0);
    kill9(killed);
    const pid_t other = holdingChild(folder, ".zb-session-", liveName);
    ASSERT_GT(other, 0);
    // Leftovers of every kind the table names, as a kill leaves them (no lock: the writer is gone).
    const std::string id = someID;
    fs::create_directory(folder + "/.audio-" + id);
    std::ofstream(folder + "/.audio-" + id + "/X-48k.wav") << "RIFF";
    std::ofstream(folder + "/.audio-" + id + ".wav") << "RIFF";
    std::ofstream(folder + "/.zb-write-" + id) << "{";
    fs::create_directories(folder + "/.korvel-export-" + id + "/deep/er");
    const Work::Held own = Work::Held::folder(folder, ".zb-import-");

    const Work::SweepOutcome outcome = Work::sweep(folder);
    EXPECT_EQ(outcome.removed, 5);
    EXPECT_EQ(outcome.live, 2);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(hidden(folder), (std::set<std::string>{liveName, fs::path(own.path()).filename().string()}));

    kill9(other);
    EXPECT_EQ(Work::sweep(folder).removed, 1);
    EXPECT_EQ(hidden(folder), std::set<std::string>{fs::path(own.path()).filename().string()});
}

TEST(WorkFiles, TheSweepTouchesNothingTheStudioDidNotWrite) {
    TestSupport::TempFolder tmp;
    const std::string folder = tmp / "session";
    const std::string outside = tmp / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside + "/.zb-import-" + someID);
    std::ofstream(outside + "/keep.wav") << "mine";
    const std::string id = someID;
    struct Row {
        const char* what;
        std::string name;
        std::function<void(const std::string&)> make;
    };
    const Row rows[] = {
        {"a link to a folder in a work folder's place", ".zb-video-export-" + id,
         [&](const std::string& p) { fs::create_directory_symlink(outside, p); }},
        {"a link to a file in a work file's place", ".zb-write-" + id,
         [&](const std::string& p) { fs::create_symlink(outside + "/keep.wav", p); }},
        {"a lower-case id", ".zb-session-" + std::string("0f6c3b1e-9a54-4d2b-8e77-1c2d3e4f5a6b"),
         [](const std::string& p) { fs::create_directory(p); }},
        {"a look-alike name", ".zb-session-notes", [](const std::string& p) { fs::create_directory(p); }},
        {"a file where the table has a folder", ".korvel-export-" + id,
         [](const std::string& p) { std::ofstream(p) << "x"; }},
        {"a folder where the table has a file", ".zb-write-" + std::string("1F6C3B1E-9A54-4D2B-8E77-1C2D3E4F5A6B"),
         [](const std::string& p) { fs::create_directory(p); }},
        {"another user's folder", ".zb-audio-sync-" + id,
         [](const std::string& p) {
             fs::create_directory(p);
             ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << "the tests run as root";
         }},
        {"a FIFO in a work file's place", ".audio-" + id + ".wav",
         [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    std::set<std::string> expected;
    for (const auto& row : rows) {
        row.make(folder + "/" + row.name);
        expected.insert(row.name);
    }
    const Work::SweepOutcome outcome = Work::sweep(folder);
    EXPECT_EQ(outcome.removed, 0);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(hidden(folder), expected);
    // Nothing behind a link was followed.
    EXPECT_TRUE(fs::is_directory(outside + "/.zb-import-" + id));
    EXPECT_EQ(TestSupport::readFile(outside + "/keep.wav"), "mine");
}

TEST(WorkFiles, ARefusalToRemoveIsReportedAndTheSweepGoesOn) {
    // Root may write anywhere: the refusal is met as another user, in a read-only folder of that user's.
    TestSupport::TempFolder tmp;
    const std::string folder = tmp / "readonly";
    fs::create_directories(folder + "/.zb-video-export-" + std::string(someID));
    std::ofstream(folder + "/.zb-video-export-" + std::string(someID) + "/movie.mp4") << "x";
    ASSERT_EQ(::chmod(tmp.path.c_str(), 0755), 0);
    for (const auto& p : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(::lchown(p.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const int result = TestSupport::inChildWithAlarm(10, [&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 2;
        const Work::SweepOutcome outcome = Work::sweep(folder);
        return outcome.failures.size() == 1 && outcome.removed == 0 ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    // The work folder's own content went (its folder allowed it); the entry stays for a later sweep.
    EXPECT_TRUE(fs::is_directory(folder + "/.zb-video-export-" + std::string(someID)));
    ::chmod(folder.c_str(), 0755);
}

TEST(WorkFiles, AWriterWhoseFreshEntryWasSweptInBetweenSeesIt) {
    TestSupport::TempFolder tmp;
    const std::string path = tmp / (".zb-session-" + std::string(someID));
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The sweep got it first: a writer that locks it now must make another.
    EXPECT_EQ(Work::sweep(tmp.path).removed, 1);
    EXPECT_FALSE(Work::lockFresh(fd));
    ::close(fd);

    const std::string file = tmp / (".zb-write-" + std::string(someID));
    const int kept = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(kept, 0);
    EXPECT_TRUE(Work::lockFresh(kept));
    EXPECT_EQ(Work::sweep(tmp.path).live, 1);
    ::close(kept);
}

TEST(WorkFiles, AHeldFolderGoesWithItsHolderUnlessKept) {
    TestSupport::TempFolder tmp;
    std::string gone, kept;
    {
        const Work::Held held = Work::Held::folder(tmp.path, ".korvel-export-");
        gone = held.path();
        fs::create_directories(gone + "/a/b");
        std::ofstream(gone + "/a/b/c") << "x";
    }
    EXPECT_FALSE(fs::exists(gone));
    {
        Work::Held held = Work::Held::folder(tmp.path, ".zb-session-", 0755);
        kept = tmp / "Session";
        fs::rename(held.path(), kept);
        held.keep();
    }
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST(WorkFiles, AnAtomicWriteHoldsItsTemporaryUntilTheRename) {
    // Sweeps of another studio all the while: every write lands (a fresh temporary a sweep takes before its
    // writer locks it only costs that writer another name).
    TestSupport::TempFolder tmp;
    const std::string target = tmp / "session.json";
    std::atomic<bool> stop = false;
    std::thread sweeper([&] {
        while (!stop)
            Work::sweep(tmp.path);
    });
    for (int i = 0; i < 300; ++i) {
        const std::string bytes(64 * 1024, char('a' + i % 26));
        EXPECT_NO_THROW(PodcastCore::AtomicFile::write(bytes, target)) << i;
        EXPECT_EQ(TestSupport::readFile(target), bytes) << i;
    }
    stop = true;
    sweeper.join();
    EXPECT_EQ(hidden(tmp.path), std::set<std::string>{});
}

// An import's float file lies in Media under a visible name beside the session's own media: the sweep takes it
// only when no writer holds it, and never a media file or a look-alike.
TEST(WorkFiles, AnImportsFloatFileGoesOnlyWhenItsWriterIsGone) {
    TestSupport::TempFolder tmp;
    const std::string id = someID;
    const std::string dead = tmp / ("import-" + id + ".f32");
    const std::string live = tmp / "import-1A2B3C4D-0000-4000-8000-00000000000A.f32";
    const std::string media = tmp / (id + ".f32");
    const std::string alike = tmp / "import-kein-uuid.f32";
    for (const auto& path : {dead, live, media, alike})
        std::ofstream(path) << std::string(64, '\0');
    const int writer = ::open(live.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(Work::lockFresh(writer));

    const Work::SweepOutcome outcome = Work::sweep(tmp.path);
    EXPECT_EQ(outcome.removed, 1);
    EXPECT_EQ(outcome.live, 1);
    EXPECT_FALSE(fs::exists(dead));
    for (const auto& path : {live, media, alike})
        EXPECT_TRUE(fs::exists(path)) << path;
    ::close(writer);
    EXPECT_EQ(Work::sweep(tmp.path).removed, 1);
    EXPECT_FALSE(fs::exists(live));
}
