#include "PodcastCore/Storage/DeferredRecovery.hpp"

#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace PodcastCore;
using namespace StorageFixtures;
using TestSupport::TempFolder;

namespace {

double monotonicSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The edit's number and the moment it was handed to the writer stand first in the title; the padding makes
// each write take a while, so that kills land inside writes too.
const std::size_t padding = 150'000;

Session edit(Session session, std::int64_t n, double requested) {
    char head[64];
    std::snprintf(head, sizeof head, "%lld %.9f ", static_cast<long long>(n), requested);
    session.title = head + std::string(padding, 'p');
    return session;
}

} // namespace

// A child edits without pause through the writer and is killed at a random moment; the working copy it
// leaves must be whole and hold an edit made no longer than the maximum delay (plus the time one write takes)
// before the kill.
TEST(DeferredRecoveryCrashSafety, AKilledEditorLeavesARecentWholeWorkingCopy) {
    constexpr double debounce = 0.02;
    constexpr double maxDelay = 0.2;
    TempFolder dir;
    std::string folder = dir.path;
    const Session base = Session::podcast();

    // What one write costs on this machine and build right now (sanitizers, other tests running beside), so
    // that the bound allows for the write in progress at the kill and the one before it.
    auto oneWrite = [&] {
        double started = monotonicSeconds();
        ProjectFiles::writeRecovery(edit(base, 0, 0), dir / "timing");
        return monotonicSeconds() - started;
    };
    ::mkdir((dir / "timing").c_str(), 0755);

    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> lifetime(0.45, 1.0);
    std::int64_t last = 0;
    int checked = 0;
    for (int round = 0; round < 40 && checked < 24; ++round) {
        ::unlink(SessionPaths::workingFile(folder).c_str());
        double before = oneWrite();
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            auto writer = DeferredRecovery::make(debounce, maxDelay, 300);
            double end = monotonicSeconds() + 10; // never outlive a parent that died
            for (std::int64_t n = last + 1; monotonicSeconds() < end; ++n) {
                double now = monotonicSeconds();
                writer->request(edit(base, n, now), folder, [](const std::string&) { ::_exit(3); });
                if (n == last + 1) {
                    [[maybe_unused]] ssize_t sent = ::write(ready[1], &now, sizeof now);
                    ::close(ready[1]);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            ::_exit(4);
        }
        ::close(ready[1]);
        double firstEdit = 0;
        ASSERT_EQ(::read(ready[0], &firstEdit, sizeof firstEdit), static_cast<ssize_t>(sizeof firstEdit));
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::duration<double>(lifetime(random)));
        double killed = monotonicSeconds();
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the editing child ended on its own with " << WEXITSTATUS(status);

        // The last term is scheduling slack for a loaded machine (the writer thread may wait for a core); a
        // writer that ignored the maximum delay would still miss the bound, as edits never pause for the
        // debounce.
        double allowance = maxDelay + 4 * std::max(before, oneWrite()) + 0.5;
        if (!present(SessionPaths::workingFile(folder))) {
            // Only a machine too busy to write once within the allowance leaves nothing; such a round proves
            // nothing either way.
            EXPECT_LE(killed - firstEdit, allowance) << "round " << round << ": no working copy at all";
            continue;
        }
        Session loaded = ProjectFiles::loadWorking(folder); // whole, or this throws
        long long n = 0;
        double requested = 0;
        ASSERT_EQ(std::sscanf(loaded.title.c_str(), "%lld %lf", &n, &requested), 2);
        EXPECT_GT(n, last);
        Session expected = base;
        expected.title = loaded.title;
        EXPECT_EQ(loaded, expected);
        EXPECT_EQ(loaded.title.size() - loaded.title.find(" p") - 1, padding);
        EXPECT_LE(killed - requested, allowance) << "round " << round << ": the working copy held edit " << n;
        last = n;
        ++checked;
    }
    EXPECT_GE(checked, 20);
}
