// The in-memory plans, jobs and calls: keep limits, activity merging and the touched tracks.

#include "Base/Date.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"

using namespace AppTest;
using namespace CommandAPI;
using KorvelPodcast::CommandAPIHost;
using KorvelPodcast::ExternalActivityLog;
using KorvelPodcast::ExternalJob;
using KorvelPodcast::ExternalWork;

namespace {

// Only the state differs between the jobs made here. The tests look jobs up by id, so they rely on
// each new job having its own.
std::shared_ptr<ExternalJob> job(CommandJobState state) {
    return std::make_shared<ExternalJob>("audio.detect_pauses", "analysis", "c", state, "", Base::Date{});
}

} // namespace

// Fills the list with 60 jobs, adds one more and checks which one gives way. Unfinished jobs are
// never dropped, so the limit of 60 yields when there is no finished one.
TEST(HostWork, KeepLimitsDropOnlyFinishedElements) {
    struct Case {
        const char* what;
        std::vector<CommandJobState> kept; // before the add
        CommandJobState added;
        std::size_t size;
        // Must not be the last kept index, since the order check below reads the job after it.
        std::optional<std::size_t> dropped; // index of the kept element that goes
        bool addedStays;
    };
    auto running = std::vector<CommandJobState>(60, CommandJobState::running);
    auto fifth = running;
    // The only finished job sits in the middle, so neither dropping the first nor dropping the
    // last would pass.
    fifth[4] = CommandJobState::succeeded;
    std::vector<Case> cases = {
        {"all unfinished: over the limit", running, CommandJobState::awaitingConfirmation, 61, {}, true},
        {"the oldest finished goes", fifth, CommandJobState::running, 60, 4, true},
        {"a finished newcomer goes itself", running, CommandJobState::cancelled, 60, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExternalWork work;
        std::vector<std::shared_ptr<ExternalJob>> jobs;
        for (auto s : c.kept) {
            jobs.push_back(job(s));
            work.add(jobs.back());
        }
        // Read after the kept jobs are in, so the difference below belongs to the last add alone.
        auto revision = work.revision();
        auto added = job(c.added);
        work.add(added);
        // One add counts as one change, also when it pushes out another job or the new one itself.
        EXPECT_EQ(work.revision(), revision + 1);
        EXPECT_EQ(work.jobs().size(), c.size);
        EXPECT_EQ(work.job(added->id) != nullptr, c.addedStays);
        if (c.dropped) {
            EXPECT_EQ(work.job(jobs[*c.dropped]->id), nullptr);
            // With index 4 gone, the job formerly at 5 has moved up to 4.
            EXPECT_EQ(work.jobs()[*c.dropped], jobs[*c.dropped + 1]); // order kept
        }
    }
    ExternalWork work;
    EXPECT_EQ(work.job(std::nullopt), nullptr);
}

// Repeats of the newest entry raise its count instead of adding a line; a different result starts
// a new entry at the front.
TEST(HostWork, ActivityMergesRepeatsAndKeepsTwoHundred) {
    ExternalActivityLog log;
    CommandRequest read;
    read.action = "tracks.list";
    CommandResponse ok;
    ok.ok = true;
    ok.action = "tracks.list";
    CommandResponse busy = ok;
    busy.ok = false;
    busy.error = CommandError(CommandErrorCode::busy, "Später.");
    // Still a successful response, but its job awaits confirmation, and the entry's result shows
    // that in place of "ok".
    CommandResponse waiting = ok;
    waiting.job =
        CommandJobReference{Base::UUID::random(), CommandJobState::awaitingConfirmation, std::nullopt};

    log.record("a", read, ok);
    log.record("a", read, ok);
    // A copy, so its id can be compared after the next merge, which gives the entry a new one.
    auto second = log.entries().front();
    log.record("a", read, ok);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries().front().count, 3);
    EXPECT_NE(log.entries().front().id, second.id);
    EXPECT_EQ(log.entries().front().result, "ok");
    log.record("a", read, busy);
    EXPECT_EQ(log.entries().front().result, "busy · Später.");
    log.record("a", read, waiting);
    EXPECT_EQ(log.entries().front().result, "wartet auf Bestätigung");
    log.record("a", read, ok);
    // Three merged reads, the busy one, the waiting one and this last read. It does not join the
    // first entry although the two are alike, because other results lie between them.
    EXPECT_EQ(log.entries().size(), 4u);
    EXPECT_EQ(log.entries().front().count, 1);

    for (int i = 0; i < 210; ++i)
        log.note("c" + std::to_string(i), "x", "ok", true, Base::Date{});
    EXPECT_EQ(log.entries().size(), 200u);
    // 210 different clients are noted, and the 200 newest run from c209 at the front to c10 at the
    // back. The four earlier entries are gone as well.
    EXPECT_EQ(log.entries().back().client, "c10");
    // Repeats the entry at the front, so it merges even in a full log and pushes nothing out.
    log.note("c209", "x", "ok", true, Base::Date{});
    EXPECT_EQ(log.entries().size(), 200u);
    EXPECT_EQ(log.entries().front().count, 2);
}

TEST(HostWork, TouchedTracksAndTimes) {
    PodcastCore::Session before = hostSession();
    EXPECT_TRUE(CommandAPIHost::touched(before, before).empty());
    PodcastCore::Session after = before;
    after.tracks[1].name = "Jingle";
    after.tracks[2].volumeDB = -3; // the camera's sound is never listed
    // The new cut makes camera 2 a touched video track. Audio tracks are listed first and by id,
    // cameras by number.
    PodcastCore::CameraCut cut;
    cut.trackID = 2;
    after.video.multicam.cuts.push_back(cut);
    auto touched = CommandAPIHost::touched(before, after);
    ASSERT_EQ(touched.size(), 2u);
    // The name comes from the session after the change.
    EXPECT_EQ(touched[0], (Commands::PlanTrack{"audio", stereoTrack, std::nullopt, "Jingle"}));
    EXPECT_EQ(touched[1], (Commands::PlanTrack{"video", std::nullopt, 2, "Kamera 2"}));

    // Removing the first track moves the others up by one place. The result is still empty, so
    // tracks are not compared by position, and a deleted track is not listed.
    PodcastCore::Session deleted = before;
    deleted.tracks.erase(deleted.tracks.begin());
    EXPECT_TRUE(CommandAPIHost::touched(before, deleted).empty());

    // The fraction is cut, not rounded: second 53.75 reads 53.
    EXPECT_EQ(CommandAPIHost::isoTime(Base::Date::fromUnix(1741944413.75)), "2025-03-14T09:26:53Z");
}
