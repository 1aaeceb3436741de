/*
 * Checks when written working copies become history snapshots, and how snapshots are mirrored into
 * an archive destination. Time belongs to a ManualRecoveryQueue and moves only when a test
 * advances it, so expected moments can be computed exactly. Requests are written after the 0.2 s
 * quiet time, and a written state turns into an "Automatisch" snapshot when the 300 s interval
 * ends or a flush comes first. captureVersion stores on demand under a given reason. Errors of
 * background work arrive in the callback of the request, those of a capture at its caller.
 */
#include "PodcastCore/Storage/DeferredRecovery.hpp"

#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCoreTests/Support/ManualRecoveryQueue.hpp"
#include "PodcastCoreTests/Support/StorageFixtures.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace StorageFixtures;
using TestSupport::ManualRecoveryQueue;
using TestSupport::TempFolder;

namespace {

// Equal titles give equal sessions.
Session state(const std::string& title) {
    // One base serves all calls, so two states differ in nothing but the title. The duplicate
    // check depends on this, as it compares whole sessions.
    static const Session base = Session::podcast();
    Session session = base;
    session.title = title;
    return session;
}

// A writer with 0.2 s quiet time, 1 s maximum delay and a 300 s snapshot interval. The callback
// captures this, so the object must stay in place for as long as the writer can report errors.
struct Writer {
    std::shared_ptr<ManualRecoveryQueue> queue = std::make_shared<ManualRecoveryQueue>();
    std::shared_ptr<DeferredRecovery> writer = DeferredRecovery::make(0.2, 1.0, 300, queue);
    std::vector<std::string> messages;
    DeferredRecovery::ErrorCallback callback() {
        return [this](const std::string& text) { messages.push_back(text); };
    }
    // Snapshots of the folder as (reason, title), newest first, and their creation times on the queue's
    // clock.
    std::vector<std::pair<std::string, std::string>> snapshots(const std::string& folder) const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& info : ProjectVersions::list(folder))
            out.emplace_back(info.reason, ProjectVersions::load(info.id, folder).title);
        return out;
    }
    // Needs at least one snapshot, since front() of an empty list is undefined. Subtracting
    // wallStart turns the stored time into seconds since the queue's start.
    double createdOfNewest(const std::string& folder) const {
        return ProjectVersions::list(folder).front().created.secondsSinceReference - queue->wallStart;
    }
};

using Snapshots = std::vector<std::pair<std::string, std::string>>;

} // namespace

TEST(RecoveryHistory, WrittenStatesBecomeOneAutomaticSnapshotPerInterval) {
    TempFolder dir;
    Writer w;
    w.writer->request(state("bei 0 s"), dir.path, w.callback());
    // The first state is written at 0.2 s, which sets the snapshot deadline to 0.2 + 300 = 300.2
    // s. The write at 10.2 s does not move that deadline; it only replaces what the snapshot will
    // hold.
    w.queue->advanceTo(10);
    w.writer->request(state("bei 10 s"), dir.path, w.callback());
    w.queue->advanceTo(299);
    EXPECT_TRUE(ProjectVersions::list(dir.path).empty());
    w.queue->advanceTo(301);
    EXPECT_EQ(w.snapshots(dir.path), (Snapshots{{"Automatisch", "bei 10 s"}}));
    EXPECT_NEAR(w.createdOfNewest(dir.path), 300.2, 0.011);

    // The next one comes no earlier than one interval after the previous.
    w.writer->request(state("bei 400 s"), dir.path, w.callback());
    // Written at 400.2 s, this state still waits for 300.2 + 300 = 600.2 s.
    w.queue->advanceTo(599);
    EXPECT_EQ(ProjectVersions::list(dir.path).size(), 1u);
    w.queue->advanceTo(700);
    EXPECT_EQ(w.snapshots(dir.path)[0], (std::pair<std::string, std::string>{"Automatisch", "bei 400 s"}));
    EXPECT_NEAR(w.createdOfNewest(dir.path), 600.2, 0.011);

    // A folder whose deadline has passed is snapshotted right after its next write.
    w.queue->advanceTo(2000);
    // The deadline of 900.2 s has long passed, so the write at 2000.2 s is followed by its
    // snapshot about 0.01 s later instead of waiting for another interval.
    w.writer->request(state("bei 2000 s"), dir.path, w.callback());
    w.queue->advanceTo(2001);
    EXPECT_NEAR(w.createdOfNewest(dir.path), 2000.21, 0.011);
    EXPECT_TRUE(w.messages.empty()) << w.messages.front();
}

TEST(RecoveryHistory, AFlushTakesTheSnapshotAtOnceAndMovesTheNextOneAnInterval) {
    TempFolder dir;
    Writer w;
    w.writer->request(state("eins"), dir.path, w.callback());
    w.queue->advanceTo(50);
    w.writer->flush();
    EXPECT_EQ(w.snapshots(dir.path), (Snapshots{{"Automatisch", "eins"}}));
    w.writer->request(state("zwei"), dir.path, w.callback());
    // The flush at 50 s puts the next deadline at 350 s. Counted from the first write at 0.2 s it
    // would be 300.2 s, and a second snapshot would already exist here.
    w.queue->advanceTo(349);
    EXPECT_EQ(ProjectVersions::list(dir.path).size(), 1u)
        << "due one interval after the flush, not the write";
    w.queue->advanceTo(351);
    EXPECT_EQ(ProjectVersions::list(dir.path).size(), 2u);
}

TEST(RecoveryHistory, AnUnchangedStateIsNotStoredAgain) {
    TempFolder dir;
    Writer w;
    w.writer->request(state("gleich"), dir.path, w.callback());
    w.writer->flush();
    w.writer->request(state("gleich"), dir.path, w.callback());
    // The flush at 0 s stored the state and set the deadline to 300 s. The equal state written
    // afterwards is compared then and dropped.
    w.queue->advanceTo(400);
    EXPECT_EQ(ProjectVersions::list(dir.path).size(), 1u);
    // The skipped duplicate still moved the deadline: changes at 400 and 450 wait until 600.
    w.writer->request(state("anders"), dir.path, w.callback());
    w.queue->advanceTo(450);
    w.writer->request(state("anders 2"), dir.path, w.callback());
    w.queue->advanceTo(590);
    EXPECT_EQ(ProjectVersions::list(dir.path).size(), 1u);
    w.queue->advanceTo(610);
    EXPECT_EQ(w.snapshots(dir.path)[0].second, "anders 2");

    // On demand, an equal state is stored all the same.
    auto id = w.writer->captureVersion(state("anders 2"), dir.path, "Manuell");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(ProjectVersions::list(dir.path).front().id, *id);
    EXPECT_EQ(w.snapshots(dir.path)[0], (std::pair<std::string, std::string>{"Manuell", "anders 2"}));
}

TEST(RecoveryHistory, AFailingSnapshotIsTriedAgainEveryMinuteUntilItSucceeds) {
    TempFolder dir;
    Writer w;
    Session withMedia = sessionWithAudio(1);
    ::mkdir((dir.path + "/Media").c_str(), 0755);
    // Content that does not match the asset makes the snapshot fail but not the working copy: the
    // only message by 301 s belongs to the snapshot due at 300.2 s.
    TestSupport::writeFile(dir.path + "/Media/" + withMedia.assets[0].filename, "zu kurz");
    w.writer->request(withMedia, dir.path, w.callback());
    w.queue->advanceTo(301);
    ASSERT_EQ(w.messages, std::vector<std::string>{"Audiodatei fehlt oder ist beschädigt: Aufnahme 0"});
    w.queue->advanceTo(359);
    EXPECT_EQ(w.messages.size(), 1u);
    // Retries at 360.2 s and 420.2 s each report once more, which takes the count from one to
    // three.
    w.queue->advanceTo(421);
    EXPECT_EQ(w.messages.size(), 3u);
    writeMedia(dir.path, withMedia);
    // With the media in place, the attempt at 480.2 s succeeds, so no fourth message follows.
    w.queue->advanceTo(481);
    EXPECT_EQ(w.messages.size(), 3u);
    ASSERT_EQ(ProjectVersions::list(dir.path).size(), 1u);
    EXPECT_EQ(ProjectVersions::load(ProjectVersions::list(dir.path)[0].id, dir.path), withMedia);
    w.queue->advanceTo(5000);
    EXPECT_EQ(w.messages.size(), 3u);
    EXPECT_EQ(w.queue->armedTimers(), 0u) << "nothing waits, so no snapshot timer";

    // An on-demand capture passes its failure on.
    TestSupport::writeFile(dir.path + "/Media/" + withMedia.assets[0].filename, "zu kurz");
    EXPECT_PODCAST_ERROR(w.writer->captureVersion(withMedia, dir.path, "Manuell"),
                         "Audiodatei fehlt oder ist beschädigt: Aufnahme 0");
}

TEST(RecoveryHistory, SavingInTheAppsOrderLeavesTwoSnapshotsOfTheSameSession) {
    TempFolder dir;
    Writer w;
    w.writer->request(state("Entwurf"), dir.path, w.callback());
    // Replaces "Entwurf" before anything was written, so the flush stores "Fassung" alone.
    w.writer->request(state("Fassung"), dir.path, w.callback());
    w.writer->flush();
    w.queue->advanceTo(5);
    w.writer->writeImmediately(state("Fassung"), dir.path);
    // The history already holds an equal session from the flush. A capture on demand stores it
    // again under its own reason, which is why two snapshots of one state are expected.
    auto saved = w.writer->captureVersion(state("Fassung"), dir.path, "Projekt sichern");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(w.snapshots(dir.path), (Snapshots{{"Projekt sichern", "Fassung"}, {"Automatisch", "Fassung"}}));
    w.queue->advanceTo(1000);
    EXPECT_EQ(ProjectVersions::list(dir.path).size(), 2u) << "the immediate write is covered by the save";
}

TEST(RecoveryHistory, NewSnapshotsAreMirroredIntoTheArchiveDestination) {
    TempFolder dir;
    std::string work = dir / "Arbeit";
    ::mkdir(work.c_str(), 0755);
    std::string show = dir / "Sendung";
    std::string other = dir / "Andere";
    // Both folders get a session document, which a mirror destination needs; the test of the
    // failing mirror uses a folder without one.
    ProjectFiles::createFolderSession(Session::podcast(), show);
    ProjectFiles::createFolderSession(Session::podcast(), other);
    Writer w;

    // The destination is tied to the working folder given with it: captures from work are copied
    // into show, under the same id.
    w.writer->setArchiveDestination(show, work);
    auto first = w.writer->captureVersion(state("gesichert"), work, "Projekt sichern");
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(ProjectVersions::list(show).size(), 1u);
    EXPECT_EQ(ProjectVersions::list(show)[0].id, *first);

    w.writer->request(state("weiter"), work, w.callback());
    // Automatic snapshots take the same way into the archive as captured ones.
    w.queue->advanceTo(400);
    EXPECT_EQ(ProjectVersions::list(show).size(), 2u);
    EXPECT_EQ(ProjectVersions::load(ProjectVersions::list(show)[0].id, show).title, "weiter");

    // A destination for another folder replaces this one; the working folder itself, or its document, is
    // none.
    w.writer->setArchiveDestination(show, dir / "sonstwo");
    // The destination now belongs to another folder, so this capture stays local and show keeps
    // its two snapshots.
    w.writer->captureVersion(state("a"), work, "Manuell");
    EXPECT_EQ(ProjectVersions::list(show).size(), 2u);
    // A real destination is set first, so that the next call has something to clear. If naming the
    // folder itself were merely ignored, "b" would still be mirrored into show and its count would
    // rise to three.
    w.writer->setArchiveDestination(show, other);
    w.writer->setArchiveDestination(other, other);
    w.writer->captureVersion(state("b"), other, "Manuell");
    w.writer->setArchiveDestination(show, other);
    w.writer->setArchiveDestination(SessionPaths::primaryFile(other), other);
    w.writer->captureVersion(state("c"), other, "Manuell");
    EXPECT_EQ(ProjectVersions::list(show).size(), 2u) << "a folder's own document is no archive";
    EXPECT_EQ(ProjectVersions::list(other).size(), 2u);
    w.writer->setArchiveDestination(show, work);
    w.writer->setArchiveDestination(std::nullopt, work);
    w.writer->captureVersion(state("d"), work, "Manuell");
    EXPECT_EQ(ProjectVersions::list(show).size(), 2u);
    EXPECT_TRUE(w.messages.empty());
}

TEST(RecoveryHistory, AFailingMirrorIsReportedAndKeepsTheLocalSnapshot) {
    TempFolder dir;
    std::string work = dir / "Arbeit";
    std::string notSaved = dir / "Leer"; // no session document there
    ::mkdir(work.c_str(), 0755);
    ::mkdir(notSaved.c_str(), 0755);
    Writer w;
    w.writer->setArchiveDestination(notSaved, work);

    std::vector<std::string> mirrorErrors;
    // The last argument receives the mirror's error. The call itself still returns the id, because
    // the local snapshot succeeded.
    auto id = w.writer->captureVersion(state("lokal"), work, "Manuell",
                                       [&](const std::string& text) { mirrorErrors.push_back(text); });
    ASSERT_TRUE(id.has_value());
    ASSERT_EQ(mirrorErrors.size(), 1u);
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(mirrorErrors[0].rfind(DeferredRecovery::mirrorErrorPrefix, 0), 0u) << mirrorErrors[0];
    EXPECT_EQ(ProjectVersions::list(work).front().id, *id);

    w.writer->request(state("automatisch"), work, w.callback());
    // The automatic snapshot at 300 s or later fails to mirror as well, and its error goes to the
    // callback given with the request.
    w.queue->advanceTo(400);
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].rfind(DeferredRecovery::mirrorErrorPrefix, 0), 0u) << w.messages[0];
    EXPECT_EQ(ProjectVersions::list(work).size(), 2u);
    w.queue->advanceTo(2000);
    EXPECT_EQ(w.messages.size(), 1u) << "the mirror of a snapshot is not tried again";
}
