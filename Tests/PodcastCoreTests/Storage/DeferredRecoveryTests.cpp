/*
 * Checks the writer's scheduling and failure handling: when pending states reach the disk, in
 * which order, and what becomes of a state whose write failed. Most tests advance a
 * ManualRecoveryQueue by hand and watch writes through the file layer's fault hook, which also
 * injects errors. A request replaces the pending state of its folder, and a failed state stays
 * pending until a later batch, flush or newer state for that folder. The last tests use the real
 * queue with its own thread and therefore poll or wait with a time limit.
 */
#include "PodcastCore/Storage/DeferredRecovery.hpp"

#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/ManualRecoveryQueue.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>

using namespace PodcastCore;
using namespace StorageFixtures;
using Base::FileIO::Operation;
using TestSupport::ManualRecoveryQueue;
using TestSupport::TempFolder;

namespace {

// Builds a new base session on each call, so tests here compare titles rather than whole sessions.
Session state(const std::string& title) {
    Session session = Session::podcast();
    session.title = title;
    return session;
}

// Reads the title through the session decoder instead of searching the text, so the file must also
// be a decodable session.
std::string titleOnDisk(const std::string& folder) {
    return SessionDocument::decode(TestSupport::readFile(SessionPaths::workingFile(folder))).title;
}

// Every working copy that reaches the disk, with the queue's time, seen through the file layer's seam. It can
// also make the writes below one folder fail.
struct WriteLog {
    struct Write {
        std::string folder;
        double time;
    };
    // Guards the list of writes and the failing folder, which the hook and the test's own calls
    // share.
    std::mutex mutex;
    std::vector<Write> writes;
    // Empty means that no write fails.
    std::string failingFolder;
    int failure = ENOSPC;
    // Not owned, so the queue must outlive the log. Without a clock each write is recorded with
    // time 0.
    const PodcastCore::RecoveryQueue* clock = nullptr;
    // Declared last and so destroyed first: the hook, which captures this, is gone before the
    // mutex and the list it uses.
    HookGuard guard;

    explicit WriteLog(const PodcastCore::RecoveryQueue* queue = nullptr) : clock(queue) {
        Base::FileIO::setFaultHook([this](Operation op, const std::string& path) {
            std::lock_guard lock(mutex);
            std::string folder = Base::FileIO::parentFolder(path);
            // Only the direct parent folder is compared, so files in deeper subfolders are not
            // affected. Failing at the write step means that the rename below is never reached for
            // that file.
            if (op == Operation::write && !failingFolder.empty() && folder == failingFolder)
                return failure;
            // The rename puts the finished content in place, so counting here gives one entry per
            // working copy and none for an attempt that failed while writing.
            if (op == Operation::rename && Base::FileIO::lastComponent(path) == "session.json")
                writes.push_back({folder, clock ? clock->uptime() : 0});
            return 0;
        });
    }
    void failBelow(const std::string& folder) {
        std::lock_guard lock(mutex);
        failingFolder = folder;
    }
    std::vector<std::string> folders() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& w : writes)
            out.push_back(w.folder);
        return out;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return writes.size();
    }
};

// Collects error texts under a lock, as a callback may run on another thread than the test.
// taken() returns a copy, which later messages do not change.
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> messages;
    DeferredRecovery::ErrorCallback callback() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            messages.push_back(text);
        };
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return messages;
    }
};

// The timers of this writer run only while the test advances the queue, so no test built on it has
// to sleep.
struct ManualWriter {
    std::shared_ptr<ManualRecoveryQueue> queue = std::make_shared<ManualRecoveryQueue>();
    std::shared_ptr<DeferredRecovery> writer;
    explicit ManualWriter(double debounce = 0.2, double maxDelay = 1.0, double interval = 300)
        : writer(DeferredRecovery::make(debounce, maxDelay, interval, queue)) {}
};

} // namespace

TEST(DeferredRecovery, ClampsItsDelays) {
    const double nan = std::nan("");
    // Quiet time is limited to 0 to 1 s, maximum delay to at most 10 s and at least the quiet
    // time, and the interval to 0.02 to 3600 s. So {5, 0.1, 0} becomes 1, then 1 because the delay
    // may not be shorter than the quiet time, then 0.02. NaN gives the upper limit in all three.
    struct Case {
        double debounce, maxDelay, interval;
        double wantDebounce, wantMaxDelay, wantInterval;
    } cases[] = {
        {5, 0.1, 0, 1, 1, 0.02},        {0.2, 100, 300, 0.2, 10, 300},   {-1, 0.5, 5000, 0, 0.5, 3600},
        {nan, nan, nan, 1, 10, 3600},   {0.3, -4, 0.01, 0.3, 0.3, 0.02}, {0, 0, 0.02, 0, 0, 0.02},
        {0.2, 1.0, 300, 0.2, 1.0, 300},
    };
    for (const auto& c : cases) {
        auto writer = DeferredRecovery::make(c.debounce, c.maxDelay, c.interval,
                                             std::make_shared<ManualRecoveryQueue>());
        EXPECT_EQ(writer->debounce(), c.wantDebounce) << c.debounce;
        EXPECT_EQ(writer->maxDelay(), c.wantMaxDelay) << c.maxDelay;
        EXPECT_EQ(writer->versionInterval(), c.wantInterval) << c.interval;
    }
}

TEST(DeferredRecovery, WritesTheNewestStateAfterTheQuietTime) {
    TempFolder dir;
    ManualWriter m;
    WriteLog log(m.queue.get());
    m.writer->request(state("eins"), dir.path, {});
    // The first request is due at 0.2 s. The second, at 0.1 s, moves that to 0.3 s and replaces
    // the state, so one write with "zwei" remains.
    m.queue->advanceTo(0.1);
    m.writer->request(state("zwei"), dir.path, {});
    m.queue->advanceTo(0.29);
    EXPECT_EQ(log.count(), 0u) << "the second request pushes the write to 0.2 s after it";
    m.queue->advanceTo(5);
    ASSERT_EQ(log.count(), 1u);
    EXPECT_NEAR(log.writes[0].time, 0.3, 1e-9);
    EXPECT_EQ(titleOnDisk(dir.path), "zwei");
}

TEST(DeferredRecovery, ContinuousEditsAreWrittenAtTheMaximumDelay) {
    TempFolder dir;
    ManualWriter m;
    WriteLog log(m.queue.get());
    // Edits come every 0.1 s up to 2.4 s, so the quiet time of 0.2 s never ends between them. The
    // maximum delay forces writes at 1.0 s and 2.0 s; the last edit is followed by quiet and
    // written at 2.4 + 0.2 = 2.6 s.
    for (int i = 0; i < 25; ++i) {
        m.queue->advanceTo(i / 10.0);
        m.writer->request(state("Stand " + std::to_string(i)), dir.path, {});
    }
    m.queue->advanceTo(10);
    ASSERT_EQ(log.count(), 3u);
    EXPECT_NEAR(log.writes[0].time, 1.0, 1e-9);
    EXPECT_NEAR(log.writes[1].time, 2.0, 1e-9);
    EXPECT_NEAR(log.writes[2].time, 2.6, 1e-9);
    EXPECT_EQ(titleOnDisk(dir.path), "Stand 24");
}

TEST(DeferredRecovery, OneBatchWritesItsFoldersInPathOrder) {
    TempFolder dir;
    for (const char* name : {"a", "b", "c"})
        ::mkdir((dir / name).c_str(), 0755);
    ManualWriter m;
    WriteLog log(m.queue.get());
    // Requested out of order at the same moment, so the order of the writes cannot come from the
    // order of the requests.
    m.writer->request(state("c"), dir / "c", {});
    m.writer->request(state("a"), dir / "a", {});
    m.writer->request(state("b"), dir / "b", {});
    m.queue->advance(1);
    EXPECT_EQ(log.folders(), (std::vector<std::string>{dir / "a", dir / "b", dir / "c"}));
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(titleOnDisk(dir / name), name);
}

TEST(DeferredRecovery, AFailingFolderIsReportedAndWrittenAgainWithTheNextBatch) {
    TempFolder dir;
    std::string a = dir / "a", b = dir / "b";
    ::mkdir(a.c_str(), 0755);
    ::mkdir(b.c_str(), 0755);
    ManualWriter m;
    WriteLog log(m.queue.get());
    Recorder errors;

    // Gives b a good working copy first, so that the failure below has something it could damage.
    m.writer->request(state("b alt"), b, {});
    m.queue->advance(1);
    log.failBelow(b);
    m.writer->request(state("a1"), a, {});
    m.writer->request(state("b1"), b, errors.callback());
    m.queue->advance(1);
    ASSERT_EQ(errors.taken().size(), 1u);
    EXPECT_NE(errors.taken()[0].find("Kein Speicherplatz mehr auf dem Datenträger"), std::string::npos)
        << errors.taken()[0];
    EXPECT_EQ(titleOnDisk(a), "a1");
    EXPECT_EQ(titleOnDisk(b), "b alt") << "the previous working copy stays as it was";
    EXPECT_EQ(entries(b), std::vector<std::string>{"session.json"}) << "no temporary left behind";

    // A failure arms no timer of its own; any later request starts the batch that retries it.
    m.queue->advance(30);
    EXPECT_EQ(titleOnDisk(b), "b alt");
    log.failBelow("");
    // The request names only a, yet its batch also writes the "b1" kept since the failure.
    m.writer->request(state("a2"), a, {});
    m.queue->advance(1);
    EXPECT_EQ(titleOnDisk(b), "b1");
    EXPECT_EQ(errors.taken().size(), 1u);

    // A newer request replaces a failed state.
    log.failBelow(b);
    // "b2" fails and stays pending; the request for "b3" takes its place, so the older state
    // cannot overwrite the newer one later.
    m.writer->request(state("b2"), b, errors.callback());
    m.queue->advance(1);
    log.failBelow("");
    m.writer->request(state("b3"), b, errors.callback());
    m.queue->advance(1);
    EXPECT_EQ(titleOnDisk(b), "b3");
}

TEST(DeferredRecovery, FlushWritesWhatIsPendingOnceAndPassesTheLastError) {
    TempFolder dir;
    std::string a = dir / "a", b = dir / "b", c = dir / "c";
    for (const auto& f : {a, b, c})
        ::mkdir(f.c_str(), 0755);
    ManualWriter m;
    WriteLog log(m.queue.get());

    m.writer->flush(); // nothing pending, no history: nothing to do
    EXPECT_EQ(log.count(), 0u);
    EXPECT_EQ(m.queue->armedTimers(), 0u);

    m.writer->request(state("a1"), a, {});
    m.writer->flush();
    EXPECT_EQ(titleOnDisk(a), "a1");
    std::size_t written = log.count();
    // Goes well past the 0.2 s at which the request's timer would have fired; the flush has left
    // it nothing to write.
    m.queue->advance(2);
    EXPECT_EQ(log.count(), written) << "the timer armed before the flush wrote a second time";

    // Two failing folders: both callbacks are called, the flush throws the error of the later one.
    Recorder errors;
    m.writer->request(state("b1"), b, errors.callback());
    m.writer->request(state("c1"), c, errors.callback());
    // Takes the place of the log's hook, which can fail only one folder. From here on the log
    // records nothing, but its guard still removes the hook at the end.
    Base::FileIO::setFaultHook([&](Operation op, const std::string& path) {
        std::string folder = Base::FileIO::parentFolder(path);
        return op == Operation::write && (folder == b || folder == c) ? ENOSPC : 0;
    });
    try {
        m.writer->flush();
        ADD_FAILURE() << "the flush hid the failures";
    } catch (const Base::FileIO::SystemError& e) {
        // Folders are written in path order, so c comes after b and its error is the last one.
        EXPECT_NE(std::string(e.what()).find(c), std::string::npos) << e.what();
        EXPECT_TRUE(e.code() == std::errc::no_space_on_device);
    }
    EXPECT_EQ(errors.taken().size(), 2u);
}

TEST(DeferredRecovery, WriteImmediatelyLeavesOtherFoldersPending) {
    TempFolder dir;
    std::string a = dir / "a", b = dir / "b";
    ::mkdir(a.c_str(), 0755);
    ::mkdir(b.c_str(), 0755);
    ManualWriter m;
    WriteLog log(m.queue.get());

    m.writer->request(state("b1"), b, {});
    m.writer->request(state("a1"), a, {});
    m.queue->advanceTo(0.1);
    // Both folders are still pending at 0.1 s. Only a is written now; b keeps its own due time of
    // 0.2 s.
    m.writer->writeImmediately(state("a jetzt"), a);
    EXPECT_EQ(log.folders(), std::vector<std::string>{a});
    m.queue->advanceTo(0.21);
    EXPECT_EQ(log.folders(), (std::vector<std::string>{a, b})) << "b's timer stayed armed";
    EXPECT_NEAR(log.writes[1].time, 0.2, 1e-9);
    EXPECT_EQ(titleOnDisk(a), "a jetzt") << "the pending state of a was superseded";

    // Its failure reaches the caller; the state waits for the next batch.
    log.failBelow(a);
    try {
        // The caller gets the exception, and the state is kept as pending all the same. The later
        // request for b starts the batch that writes it.
        m.writer->writeImmediately(state("a danach"), a);
        ADD_FAILURE() << "no error";
    } catch (const Base::FileIO::SystemError& e) {
        EXPECT_NE(std::string(e.what()).find("Kein Speicherplatz"), std::string::npos) << e.what();
    }
    EXPECT_EQ(titleOnDisk(a), "a jetzt");
    log.failBelow("");
    m.writer->request(state("b2"), b, {});
    m.queue->advance(1);
    EXPECT_EQ(titleOnDisk(a), "a danach");
}

TEST(DeferredRecovery, ReleasingTheWriterWritesNothing) {
    TempFolder dir;
    ManualWriter m;
    WriteLog log(m.queue.get());
    m.writer->request(state("verloren"), dir.path, {});
    // Lets the queue take up the request before the release, since work still waiting there would
    // keep the writer alive. The timer it leaves must not do so, which the expired pointer shows.
    m.queue->runReady();
    std::weak_ptr<DeferredRecovery> weak = m.writer;
    m.writer.reset();
    EXPECT_TRUE(weak.expired());
    // Longer than the greatest maximum delay of 10 s, so a timer that survived the release would
    // have fired by now.
    m.queue->advance(20);
    EXPECT_EQ(log.count(), 0u);
    EXPECT_FALSE(present(SessionPaths::workingFile(dir.path)));
}

TEST(DeferredRecovery, RequestedWorkKeepsTheWriterAliveUntilItRan) {
    TempFolder dir;
    // Without a queue argument the writer runs on a real one; zero delays make the write due at
    // once.
    auto writer = DeferredRecovery::make(0, 0, 300);
    std::weak_ptr<DeferredRecovery> weak = writer;
    writer->request(state("eins"), dir.path, {});
    writer.reset(); // may end on the queue's own thread, which then lets itself go
    // Polls for about 5 s at least before giving up, as the moment of release depends on the other
    // thread.
    for (int i = 0; i < 500 && !weak.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(weak.expired());
}

TEST(DeferredRecovery, ACallbackWaitingForTheWriterFailsInsteadOfDeadlocking) {
    TempFolder dir;
    std::string missing = dir / "fehlt"; // no folder: every write fails
    auto writer = DeferredRecovery::make(0, 0, 300);
    std::promise<std::vector<std::string>> outcome;
    // The failed state is retried by the flush at the end, which calls this callback again. Only
    // the first call may run the attempts, because a promise accepts its value once.
    std::atomic<bool> first{true};
    writer->request(state("x"), missing, [&](const std::string&) {
        if (!first.exchange(false))
            return;
        std::vector<std::string> messages;
        // Records the outcome of each operation as text, so that a call that returns normally
        // shows up as "kein Fehler" in the comparison instead of passing unnoticed.
        auto attempt = [&](auto&& operation) {
            try {
                operation();
                messages.push_back("kein Fehler");
            } catch (const PodcastError& e) {
                messages.push_back(e.message());
            }
        };
        attempt([&] { writer->flush(); });
        attempt([&] { writer->writeImmediately(state("y"), dir.path); });
        attempt([&] { writer->captureVersion(state("y"), dir.path, "Manuell"); });
        outcome.set_value(messages);
    });
    auto result = outcome.get_future();
    // The time limit turns a deadlock into a failed test instead of a hanging run.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "deadlocked";
    EXPECT_EQ(result.get(), std::vector<std::string>(3, DeferredRecovery::reentrantMessage));

    // The writer still works for everyone else.
    writer->writeImmediately(state("danach"), dir.path);
    EXPECT_EQ(titleOnDisk(dir.path), "danach");
    EXPECT_THROW(writer->flush(), Base::FileIO::SystemError) << "the failed state is still retried";
}

TEST(DeferredRecovery, RealQueueWritesWithinTheDelays) {
    TempFolder dir;
    auto writer = DeferredRecovery::make(0.02, 0.05, 300);
    // The requests span at least 100 ms, twice the maximum delay, so writes can already happen
    // between them.
    for (int i = 0; i < 20; ++i) {
        writer->request(state("Stand " + std::to_string(i)), dir.path, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An earlier state may be on disk first, so the loop waits for the last title, not just for
    // the file. It merely stops waiting after 400 tries; the check after it decides.
    for (int i = 0; i < 400; ++i) {
        if (present(SessionPaths::workingFile(dir.path)) && titleOnDisk(dir.path) == "Stand 19")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(titleOnDisk(dir.path), "Stand 19");
}
