// The store's state and services: construction in a fresh HOME, the earlier work folder, the edit
// guard, the announcements of published writes, the selection accessors and the device preferences.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Engine/PluginCatalog.hpp"
#include "KorvelPodcast/Lifecycle/StartupWindows.hpp"
#include "KorvelPodcast/Store/AssistantAccess.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StoreServices.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Store/UndoHistory.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Session/SessionCreation.hpp"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::EditRange;
using PodcastCore::Session;

namespace {

// Lays out a work folder as an earlier run leaves it: a Media folder and, unless withDocument is
// false, a session.json with the given time. Without the document the function returns early and
// the time is not used.
void makeEarlierFolder(const std::string& folder, time_t modified, bool withDocument = true) {
    std::filesystem::create_directories(folder + "/Media");
    if (!withDocument)
        return;
    std::string document = folder + "/session.json";
    TestSupport::writeFile(document, "{}");
    // Sets access and modification time alike. This has to come after the write, which would
    // otherwise stamp the file with the current time.
    struct utimbuf times {
        modified, modified
    };
    // A fatal assertion leaves just this helper; the calling test would run on.
    ASSERT_EQ(::utime(document.c_str(), &times), 0);
}

} // namespace

using StoreState = StoreTest;

TEST_F(StoreState, FirstStartInEmptyHome) {
    StudioStore& s = makeStore();
    EXPECT_TRUE(std::filesystem::is_directory(s.workRoot() + "/Media"));
    EXPECT_EQ(std::filesystem::path(s.workRoot()).parent_path().string(), home.workFolders());
    // The folder's own name must be a valid UUID, so each store can have a folder of its own below
    // the shared parent.
    EXPECT_TRUE(Base::UUID::parse(std::filesystem::path(s.workRoot()).filename().string()).has_value());
    EXPECT_FALSE(s.recoveryURL().has_value());
    EXPECT_FALSE(s.dirty());
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
    EXPECT_EQ(studioStatus(s).status(), StudioStatus::initialStatus);
    EXPECT_EQ(s.session().tracks.size(), Session::podcast().tracks.size());
    EXPECT_EQ(sessionCreation(s).folder(), home.home + "/Dokumente");
    EXPECT_EQ(sessionCreation(s).templates().size(), PodcastCore::SessionTemplate::quickStarts().size());
    // Nothing is written by a start: the INI file holds no key.
    std::string ini = std::filesystem::exists(home.iniFile()) ? TestSupport::readFile(home.iniFile()) : "";
    // An entry in an INI file needs an equals sign, so its absence proves that no key was written,
    // whether or not the file exists.
    EXPECT_EQ(ini.find('='), std::string::npos) << ini;
    // No recovery copy yet.
    EXPECT_FALSE(std::filesystem::exists(s.workRoot() + "/session.json"));
}

TEST_F(StoreState, StoredSettingsOfTheDisplaysAreRead) {
    // The settings are stored before the store is made, so that it finds them at its start.
    Platform::IniSettingsStore ini(home.iniFile());
    ini.setText("sessionFolder.v1", "/gibt/es/nicht");
    ini.setText("spectrumSettings.v1", "{\"bands\":31}");
    StudioStore& s = makeStore();
    // The stored folder does not exist, and it is still returned as stored.
    EXPECT_EQ(sessionCreation(s).folder(), "/gibt/es/nicht");
    EXPECT_EQ(spectrum(s).settings(), PodcastCore::SpectrumSettings()) << "an object of unknown members";
    EXPECT_EQ(masterMeter(s).settings(), PodcastCore::MeterSettings());
}

TEST_F(StoreState, RecoveryURLNamesTheNewestEarlierWorkFolder) {
    std::string older = home.workFolders() + "/11111111-1111-4111-8111-111111111111";
    std::string newer = home.workFolders() + "/22222222-2222-4222-8222-222222222222";
    std::string empty = home.workFolders() + "/33333333-3333-4333-8333-333333333333";
    makeEarlierFolder(older, 1'600'000'000);
    makeEarlierFolder(newer, 1'700'000'000);
    // This folder has no session.json, so it is no candidate, though its name sorts last. The time
    // passed here has no effect.
    makeEarlierFolder(empty, 0, false);
    StudioStore& s = makeStore();
    // Of the two folders with a document, the one modified at 1,700,000,000 wins over
    // 1,600,000,000.
    EXPECT_EQ(s.recoveryURL(), newer);
    EXPECT_NE(s.workRoot(), newer);
}

// A folder another instance still works in is live, not earlier work.
TEST_F(StoreState, RecoveryURLSkipsAFolderAnotherInstanceHolds) {
    std::string older = home.workFolders() + "/11111111-1111-4111-8111-111111111111";
    std::string live = home.workFolders() + "/22222222-2222-4222-8222-222222222222";
    makeEarlierFolder(older, 1'600'000'000);
    makeEarlierFolder(live, 1'700'000'000);
    int fd = ::open((live + "/.instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the opened file, not to the process, so the store's own attempt on
    // this file conflicts just as it would with another program. LOCK_NB makes the test fail at
    // once and not hang if the lock cannot be had.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    StudioStore& s = makeStore();
    // The held folder has the newer document and would win by date; being locked, it is passed
    // over for the older one.
    EXPECT_EQ(s.recoveryURL(), older);
    ::close(fd);

    // This store's own folder is held for its whole life: a second store passes over it.
    makeEarlierFolder(s.workRoot(), 1'800'000'000);
    // Built directly and not through makeStore, so the first store stays alive and keeps its lock.
    // Its folder now has the newest document, 1,800,000,000, but is still skipped. The descriptor
    // above is closed, so the folder dated 1,700,000,000 is free again and is chosen.
    StudioStore second(environment());
    EXPECT_EQ(second.recoveryURL(), live);
}

TEST(StoreDeath, WorkFolderThatCannotBeMadeStopsTheProcess) {
    TemporaryHome home;
    // An ordinary file stands where the data folder should be, so no directory can be created
    // below it.
    std::string notAFolder = home.home + "/data-file";
    TestSupport::writeFile(notAFolder, "x");
    home.set("XDG_DATA_HOME", notAFolder);
    StoreEnvironment env;
    env.settings = std::make_shared<Platform::MemorySettingsStore>();
    // The statement runs in a child process, so the test itself survives. The pattern is matched
    // against the error output, and its end demands some reason after the colon.
    EXPECT_DEATH(StudioStore store(env), "Arbeitsordner konnte nicht erstellt werden: .+");
}

TEST_F(StoreState, CanEditFollowsTheGuardOrder) {
    StudioStore& s = makeStore();
    EXPECT_TRUE(s.canEdit());
    // Busy, recording and the start-up scan are raised one at a time and lowered again, so each
    // must block editing by itself.
    s.setIsBusy(true);
    EXPECT_FALSE(s.canEdit());
    s.setIsBusy(false);
    s.setIsRecording(true);
    EXPECT_FALSE(s.canEdit());
    s.setIsRecording(false);
    startup(s).setIsRunning(true);
    EXPECT_FALSE(s.canEdit());
    startup(s).setIsRunning(false);

    s.setHeldByAssistant(true);
    EXPECT_FALSE(s.canEdit()); // a user command
    AssistantAccess::Context run;
    {
        // The grant lasts as long as this object. The store remains held throughout, so editing is
        // refused again as soon as the block ends.
        AssistantAccess::Scope step(run);
        EXPECT_TRUE(s.canEdit()); // a step of the assistant's run
        // A nested event loop inside the step (a modal prompt) runs user input: no grant there.
        bool nested = true;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            nested = s.canEdit();
            loop.quit();
        });
        // Runs until the timer's callback quits it. The callback is called from inside this loop,
        // so it sees the store as user input would during a prompt, while the scope is still on
        // the stack.
        loop.exec();
        EXPECT_FALSE(nested);
        // The grant was merely suspended for the nested loop and holds again once that loop has
        // returned.
        EXPECT_TRUE(s.canEdit());
    }
    EXPECT_FALSE(s.canEdit());
}

TEST_F(StoreState, EditRangeAnnouncesOnlyKindChanges) {
    StudioStore& s = makeStore();
    QSignalSpy store(&s, &StudioStore::aboutToChange);
    QSignalSpy companion(&s.selectionRange(), &SelectionRangeState::rangeChanged);
    struct Row {
        const char* name;
        std::optional<EditRange> value;
        int storeAnnouncements;
        int companionChanges;
    };
    // Each row starts from the range the previous one left. The store announces a change between
    // no range, an empty one and a filled one; the companion announces each new value. Going from
    // 5...9 to 6...12 stays filled, so just the companion speaks, and writing 6...12 again is
    // silent in both.
    const Row rows[] = {
        {"none to empty at 5", EditRange(5, 5), 1, 1},
        {"empty to 5...9", EditRange(5, 9), 1, 1},
        {"5...9 to 6...12", EditRange(6, 12), 0, 1},
        {"6...12 again", EditRange(6, 12), 0, 0},
        {"cleared", std::nullopt, 1, 1},
        {"cleared again", std::nullopt, 0, 0},
    };
    for (const auto& row : rows) {
        store.clear();
        companion.clear();
        s.setEditRange(row.value);
        EXPECT_EQ(store.count(), row.storeAnnouncements) << row.name;
        EXPECT_EQ(companion.count(), row.companionChanges) << row.name;
        EXPECT_EQ(s.editRange(), row.value) << row.name;
    }
}

TEST_F(StoreState, TheCompanionsAnnounceWhatTheStoreAnnounces) {
    StudioStore& s = makeStore();
    s.setSession(sessionWithClips());
    // One log for all signals, so the tests below can check their order and not just their number.
    std::vector<std::string> heard;
    QObject::connect(&s, &StudioStore::aboutToChange, [&] { heard.push_back("store"); });
    QObject::connect(&s.selection(), &StudioSelection::selectedChapterIDChanged, [&] { heard.push_back("chapter"); });
    QObject::connect(&s.selection(), &StudioSelection::selectedClipChanged, [&] { heard.push_back("clip"); });
    QObject::connect(&s, &StudioStore::sessionChanged, [&] { heard.push_back("session"); });
    const std::pair<void (StudioStore::*)(), const char*> storeFlags[] = {
        {&StudioStore::workflowChanged, "workflow"},
        {&StudioStore::isPlayingChanged, "playing"},
        {&StudioStore::isRecordingChanged, "recording"}};
    // The name is copied into the handler, because the loop variables are gone by the time a
    // signal arrives.
    for (const auto& [signal, name] : storeFlags)
        QObject::connect(&s, signal, [&heard, name] { heard.push_back(name); });
    followEditable(s, &s, [&] { heard.push_back("editable"); });
    QObject::connect(&s.audioDevices(), &StudioDevices::inputDeviceChanged, [&] { heard.push_back("input"); });
    QObject::connect(&s.audioDevices(), &StudioDevices::outputDeviceChanged, [&] { heard.push_back("output"); });
    TimelineState& timeline = timelineState(s);
    const std::pair<void (TimelineState::*)(), const char*> own[] = {
        {&TimelineState::zoomChanged, "zoom"},
        {&TimelineState::editToolChanged, "tool"},
        {&TimelineState::editModeChanged, "mode"},
        {&TimelineState::timelineFollowSuspendedChanged, "follow"}};
    for (const auto& [signal, name] : own)
        QObject::connect(&timeline, signal, [&heard, name] { heard.push_back(name); });
    QObject::connect(&studioStatus(s), &StudioStatus::statusChanged, [&] { heard.push_back("status"); });

    // A selection write is announced by the store first; a clip chosen drops the chapter.
    s.selection().setSelectedChapterID(clipID(9));
    s.selection().setSelectedClip(clipID(1));
    // The first pair comes from the chapter write. The clip write then announces the store, and
    // clearing the chapter inside it announces the store and the chapter, before the clip's own
    // signal comes last.
    EXPECT_EQ(heard, (std::vector<std::string>{"store", "chapter", "store", "store", "chapter", "clip"}));
    EXPECT_FALSE(s.selection().selectedChapterID());

    struct Row {
        const char* name;
        std::function<void()> write;
        std::vector<std::string> heard;
    };
    // The order of the rows matters, as pairs such as busy and not busy undo each other. Session
    // and workflow are written back unchanged and are still announced. The start-up scan is not
    // the store's own state, so it reaches the editable listener without a store signal.
    const Row rows[] = {
        {"session", [&] { s.setSession(s.session()); }, {"store", "session"}},
        {"busy", [&] { s.setIsBusy(true); }, {"store", "editable"}},
        {"not busy", [&] { s.setIsBusy(false); }, {"store", "editable"}},
        {"recording", [&] { s.setIsRecording(true); }, {"store", "recording", "editable"}},
        {"not recording", [&] { s.setIsRecording(false); }, {"store", "recording", "editable"}},
        {"held", [&] { s.setHeldByAssistant(true); }, {"store", "editable"}},
        {"not held", [&] { s.setHeldByAssistant(false); }, {"store", "editable"}},
        {"input", [&] { s.audioDevices().setInputDevice(0); }, {"store", "input"}},
        {"output", [&] { s.audioDevices().setOutputDevice(0); }, {"store", "output"}},
        {"zoom", [&] { timeline.setZoom(120); }, {"store", "zoom"}},
        {"tool", [&] { timeline.setEditTool(PodcastCore::EditTool::trim); }, {"store", "tool"}},
        {"mode", [&] { timeline.setEditMode(PodcastCore::EditMode::shuffle); }, {"store", "mode"}},
        {"workflow", [&] { s.setWorkflow(s.workflow()); }, {"store", "workflow"}},
        {"follow", [&] { timeline.setTimelineFollowSuspended(true); }, {"store", "follow"}},
        {"playing", [&] { s.setIsPlaying(true); }, {"store", "playing"}},
        {"not playing", [&] { s.setIsPlaying(false); }, {"store", "playing"}},
        {"status", [&] { studioStatus(s).setStatus("Gesichert."); }, {"store", "status"}},
        {"start-up scan", [&] { startup(s).setIsRunning(true); }, {"editable"}},
    };
    for (const auto& row : rows) {
        heard.clear();
        const auto revision = s.sessionRevision();
        row.write();
        EXPECT_EQ(heard, row.heard) << row.name;
        // Turned into a std::string because comparing the two character pointers would compare
        // addresses, not text.
        if (std::string(row.name) == "session") {
            EXPECT_EQ(s.sessionRevision(), revision + 1);
        }
    }
    EXPECT_FALSE(s.canEdit()) << "the start-up scan still runs";
}

// The bars follow the store's own signals: each write they read announces its signal.
TEST_F(StoreState, EachWriteTheBarsReadAnnouncesItsSignal) {
    StudioStore& s = makeStore();
    using StoreSignal = void (StudioStore::*)();
    PluginDescriptor hall;
    hall.name = "Hall";
    struct Row {
        const char* name;
        std::function<void()> write;
        StoreSignal expected;
    };
    // The undo row needs the edit made by the row above it; moved ahead of that row, it would have
    // nothing to take back.
    const Row rows[] = {
        {"scan", [&] { s.setIsScanningPlugins(true); }, &StudioStore::isScanningPluginsChanged},
        {"scan text", [&] { s.setPluginScanStatus("Hall"); }, &StudioStore::pluginScanStatusChanged},
        {"catalog", [&] { s.setPluginCatalog({hall}); }, &StudioStore::pluginCatalogChanged},
        {"recovery", [&] { s.setRecoveryURL("/tmp/frueher"); }, &StudioStore::recoveryURLChanged},
        {"pending takes", [&] { s.setPendingRecordingCount(2); }, &StudioStore::pendingRecordingCountChanged},
        {"shortcuts", [&] { s.setShortcuts({}); }, &StudioStore::shortcutsChanged},
        {"nudge", [&] { s.setNudgeMilliseconds(100); }, &StudioStore::nudgeMillisecondsChanged},
        {"command focus", [&] { s.setCommandFocus(false); }, &StudioStore::commandFocusChanged},
        {"an edit",
         [&] {
             auto next = s.session();
             next.masterDB = -3;
             s.commit(std::move(next), StudioStore::CommitOptions::edit("Pegel"));
         },
         &StudioStore::aboutToChange},
        {"undo", [&] { s.undo(); }, &StudioStore::aboutToChange},
        // The devices companion announces through the store; the settings window follows that.
        {"devices", [&] { s.refreshDevices(); }, &StudioStore::aboutToChange},
    };
    for (const auto& row : rows) {
        // Connected before the write and new for each row, so it counts this row's signals alone.
        QSignalSpy heard(&s, row.expected);
        row.write();
        // At least one and not exactly one, since a single command may announce the store several
        // times.
        EXPECT_GE(heard.count(), 1) << row.name;
    }
    EXPECT_EQ(s.pluginCatalog().size(), 1u);
    // The edit row was undone by the undo row, which leaves one step to redo.
    EXPECT_EQ(undoCounts(s).redoCount(), 1);
}

// The counts the menus and the tools bar follow: published after each edit, undo and redo with the
// history's own sizes, each write announced by the store first.
TEST_F(StoreState, UndoCountsFollowTheHistoryAndAnnounceThroughTheStore) {
    StudioStore& s = makeStore();
    std::vector<std::string> heard;
    QObject::connect(&s, &StudioStore::aboutToChange, [&] { heard.push_back("store"); });
    QObject::connect(&undoCounts(s), &UndoCounts::undoCountChanged, [&] { heard.push_back("undo"); });
    QObject::connect(&undoCounts(s), &UndoCounts::redoCountChanged, [&] { heard.push_back("redo"); });
    struct Row {
        const char* name;
        std::function<void()> step;
        std::int64_t undo, redo;
    };
    // A sequence on one history: the edit gives 1 and 0, undo moves the step over to 0 and 1, and
    // redo brings it back to 1 and 0.
    const Row rows[] = {
        {"an edit",
         [&] {
             auto next = s.session();
             next.masterDB = -3;
             s.commit(std::move(next), StudioStore::CommitOptions::edit("Pegel"));
         },
         1, 0},
        {"undo", [&] { s.undo(); }, 0, 1},
        {"redo", [&] { s.redo(); }, 1, 0},
    };
    for (const auto& row : rows) {
        heard.clear();
        row.step();
        EXPECT_EQ(undoCounts(s).undoCount(), row.undo) << row.name;
        EXPECT_EQ(undoCounts(s).redoCount(), row.redo) << row.name;
        // The published numbers are compared with the history itself as well as with the table, so
        // a copy that lags behind would be noticed.
        EXPECT_EQ(undoCounts(s).undoCount(), std::int64_t(s.history().undoCount())) << row.name;
        EXPECT_EQ(undoCounts(s).redoCount(), std::int64_t(s.history().redoCount())) << row.name;
        const auto undo = std::find(heard.begin(), heard.end(), "undo");
        // Both checks are fatal because the lines below read the entry at this position and the
        // one before it, which must exist.
        ASSERT_NE(undo, heard.end()) << row.name;
        ASSERT_NE(undo, heard.begin()) << row.name;
        EXPECT_EQ(*std::prev(undo), "store") << row.name;
        // Takes four entries, from the one before the first undo signal. Both counts are published
        // in this order after every step, each right behind its own store announcement, even if
        // one of them kept its value: after the edit the redo count is still 0.
        const std::vector<std::string> tail(std::prev(undo), std::min(undo + 3, heard.end()));
        EXPECT_EQ(tail, (std::vector<std::string>{"store", "undo", "store", "redo"})) << row.name;
    }
}

TEST_F(StoreState, PublishedWritesAnnounceAlsoEqualValues) {
    StudioStore& s = makeStore();
    QSignalSpy before(&s, &StudioStore::aboutToChange);
    QSignalSpy zoom(&timelineState(s), &TimelineState::zoomChanged);
    QSignalSpy status(&studioStatus(s), &StudioStatus::statusChanged);
    timelineState(s).setZoom(timelineState(s).zoom());
    studioStatus(s).setStatus(studioStatus(s).status());
    // Two writes of unchanged values, one to the zoom and one to the status, give one store
    // announcement each. Listeners must therefore not take a signal as proof that a value differs.
    EXPECT_EQ(before.count(), 2);
    EXPECT_EQ(zoom.count(), 1);
    EXPECT_EQ(status.count(), 1);
}

TEST_F(StoreState, EqualSessionBumpsOnlyTheSessionRevision) {
    StudioStore& s = makeStore();
    QSignalSpy sessionSignal(&s, &StudioStore::sessionChanged);
    QSignalSpy transcript(&s, &StudioStore::transcriptRevisionChanged);
    auto revision = s.sessionRevision();
    s.setSession(s.session());
    // The revision counts publications, not differences, so it rises by one even though the
    // session is equal; the transcript's revision stays silent.
    EXPECT_EQ(s.sessionRevision(), revision + 1);
    EXPECT_EQ(sessionSignal.count(), 1);
    EXPECT_EQ(transcript.count(), 0);
    EXPECT_FALSE(s.dirty()); // marking unsaved belongs to the commit
}

TEST_F(StoreState, BusyFalseRefreshesMonitoringEvenWhenAlreadyFalse) {
    StudioStore& s = makeStore();
    ASSERT_FALSE(s.isBusy());
    // Planted by hand as a marker. A monitoring refresh clears it here, so whether it is still
    // there tells if a refresh has run.
    s.inputMonitor().configuration = KorvelPodcast::IdleInputMonitoring::Configuration{{}, 7, 0};
    s.setIsBusy(true);
    EXPECT_TRUE(s.inputMonitor().configuration.has_value()); // nothing while busy
    s.setIsBusy(false);
    EXPECT_FALSE(s.inputMonitor().configuration.has_value());
    s.inputMonitor().configuration = KorvelPodcast::IdleInputMonitoring::Configuration{{}, 7, 0};
    // No change of the flag, yet the refresh must run, so the setter may not return early on an
    // equal value.
    s.setIsBusy(false); // already false
    EXPECT_FALSE(s.inputMonitor().configuration.has_value());
}

TEST_F(StoreState, FocusedSelectionClearsChapterAndCameraCuts) {
    StudioStore& s = makeStore();
    // In the second round the clip is already the selected one. The chapter and the camera cuts
    // are set anew before it, so a shortcut for an equal clip would leave them standing.
    for (int round = 0; round < 2; ++round) { // the same clip again clears as well
        s.selection().setSelectedChapterID(clipID(9));
        s.selection().setSelectedCameraCuts({clipID(8)});
        s.selection().setCameraCutSelectionFocused(true);
        s.selection().setSelectedClip(clipID(1));
        EXPECT_FALSE(s.selection().selectedChapterID().has_value());
        EXPECT_TRUE(s.selection().selectedCameraCuts().empty());
        EXPECT_FALSE(s.selection().cameraCutSelectionFocused());
    }
}

TEST_F(StoreState, SelectedFindsTheFocusedClip) {
    StudioStore& s = makeStore();
    Session session = sessionWithClips();
    // The third track already holds a clip, so the added one gets index 1, as checked below.
    session.tracks[2].clips.push_back(
        PodcastCore::Clip::make(clipID(4), monoAsset().id, "Vier", 24000, 0, 100, 0, 0, 0));
    s.setSession(session);
    s.selection().setSelectedClip(clipID(4));
    auto found = s.selected();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->trackIndex, 2u);
    EXPECT_EQ(found->clipIndex, 1u);
    EXPECT_EQ(found->clip.name, "Vier");
    // The selection accepts an id that no clip has; it is the lookup that then finds nothing.
    s.selection().setSelectedClip(clipID(77));
    EXPECT_FALSE(s.selected().has_value());
    EXPECT_TRUE(s.hasAudio());
}

TEST_F(StoreState, SelectTimelineClipAndEditTracks) {
    StudioStore& s = makeStore();
    s.setSession(sessionWithClips());
    // A reference into the store's session, valid here because the calls below change the
    // selection and leave the session in place.
    const auto& tracks = s.session().tracks;
    // Set beforehand to show that choosing a clip drops the edit range.
    s.setEditRange(EditRange(10, 20));
    s.selectTimelineClip(clipID(1), false);
    EXPECT_EQ(s.selection().selectedClip(), clipID(1));
    EXPECT_EQ(s.selection().selectedTrack(), tracks[0].id);
    EXPECT_EQ(s.selection().selectedTracks(), std::set<Base::UUID>{tracks[0].id});
    EXPECT_TRUE(s.selection().selectedTimelineClips().empty()); // one clip lives in the focus fields alone
    EXPECT_FALSE(s.editRange().has_value());

    // With true the clip is added. The set was empty until now, so the clip focused before has to
    // be taken into it along with the new one, and the focus moves to the new clip and its track.
    s.selectTimelineClip(clipID(3), true);
    EXPECT_EQ(s.selection().selectedTimelineClips(), (std::set<Base::UUID>{clipID(1), clipID(3)}));
    EXPECT_EQ(s.selection().selectedTracks(), (std::set<Base::UUID>{tracks[0].id, tracks[2].id}));
    EXPECT_EQ(s.selection().selectedTrack(), tracks[2].id);
    EXPECT_EQ(s.selection().selectedClip(), clipID(3));

    // A click on one of several selected clips keeps them all (for a drag).
    s.selectTimelineClip(clipID(1), false);
    EXPECT_EQ(s.selection().selectedTimelineClips().size(), 2u);
    // Unknown ids and a running recording change nothing.
    s.selectTimelineClip(clipID(99), false);
    EXPECT_EQ(s.selection().selectedTimelineClips().size(), 2u);

    // Selected tracks that no longer exist fall back to the focused track.
    Base::UUID gone = TestSupport::fixedID(5, 0xEE);
    // The selected track does not exist in the session, so the focused track is used in its place;
    // once the focus points to the missing track too, the result is empty.
    s.selection().setSelectedTracks({gone});
    s.selection().setSelectedTrack(tracks[2].id);
    EXPECT_EQ(s.editTrackIDs(), std::set<Base::UUID>{tracks[2].id});
    s.selection().setSelectedTrack(gone);
    EXPECT_TRUE(s.editTrackIDs().empty());
}

TEST_F(StoreState, FocusTimelineCountsEveryRequest) {
    StudioStore& s = makeStore();
    timelineState(s).setTimelineFollowSuspended(true);
    s.focusTimeline(0);
    // The same target again still raises the revision, so a repeated request can be noticed
    // although the focus value stays 0.
    s.focusTimeline(0);
    EXPECT_EQ(s.selection().focusRevision(), 2);
    EXPECT_EQ(s.selection().timelineFocus(), 0);
    EXPECT_FALSE(timelineState(s).timelineFollowSuspended());
}

TEST_F(StoreState, CursorMovesPlayheadWithoutAnnouncingTheStore) {
    StudioStore& s = makeStore();
    QSignalSpy store(&s, &StudioStore::aboutToChange);
    QSignalSpy transport(&s.transport(), &TransportState::displayChanged);
    // The playhead has its own signal, so moving it does not disturb those who listen to the
    // store. The second call sets the same position and is announced again, which makes two.
    s.setCursor(4800);
    s.setCursor(4800);
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(transport.count(), 2);
    EXPECT_EQ(s.cursor(), 4800);
    // The video display is moved along with the cursor.
    EXPECT_EQ(video(s).frame, 4800);
}

TEST_F(StoreState, ServicesAreMadeOnceOnFirstUse) {
    StudioStore& s = makeStore();
    // Equal addresses from two calls show that the service is kept and not built anew each time.
    EXPECT_EQ(&s.commandAPI(), &s.commandAPI());
    EXPECT_EQ(&s.commandAPI().store(), &s);
    EXPECT_EQ(&s.settingsWindow(), &s.settingsWindow());
    EXPECT_EQ(s.startupWindows().store(), &s);
}

namespace {

// A fixed list of three devices for the test below: 11 has one input and no output, 12 a single
// output, and 13 two of each. Device 13 is also the system's default output.
class TwoDevices final : public AudioDeviceList {
  public:
    std::vector<AudioDevice> all() const override {
        return {{11, "USB-Mikrofon", 1, 0}, {12, "Kopfhörer", 0, 1}, {13, "Interface", 2, 2}};
    }
    std::uint32_t defaultOutput() const override { return 13; }
    std::string uid(std::uint32_t device) const override {
        return device == 11 ? "mic" : device == 12 ? "phones" : device == 13 ? "interface" : "";
    }
    std::vector<std::string> outputChannelNames(std::uint32_t device) const override {
        return device == 13 ? std::vector<std::string>{"Out 1", "Out 2"} : std::vector<std::string>{};
    }
};

} // namespace

TEST_F(StoreState, DevicePreferencesRestoreOnlyFittingDevices) {
    Platform::IniSettingsStore ini(home.iniFile());
    // Devices are stored by their lasting uid, not by number; the store has to find number 11
    // again from this text.
    ini.setText("inputDeviceUID", "mic");
    ini.setText("outputDeviceUID", "phones"); // one output channel: not enough
    StoreEnvironment env = environment();
    // Replaces the device list before the store is made, because the stored choices are matched
    // against it at the start.
    env.devices = std::make_shared<TwoDevices>();
    StudioStore& s = makeStore(env);
    EXPECT_EQ(s.audioDevices().devices().size(), 3u);
    EXPECT_EQ(s.audioDevices().inputDevice(), 11u);
    // 0 stands for no chosen device. The stored headphones are refused, and playback then goes to
    // the default output, 13, without that becoming the user's choice.
    EXPECT_EQ(s.audioDevices().outputDevice(), 0u);
    EXPECT_EQ(s.playbackOutputDevice(), 13u);
    EXPECT_TRUE(s.audioDevices().outputChannelNames().empty()); // two outputs: no names are read

    s.audioDevices().setInputDevice(0);
    s.audioDevices().setOutputDevice(13);
    // Writes both choices back as uids; device 13 ends up in the file as its uid, interface.
    s.persistAudioDevicePreferences();
    // Opened after the write, so the checks below read what reached the file.
    Platform::IniSettingsStore reread(home.iniFile());
    EXPECT_EQ(reread.text("inputDeviceUID"), "");
    EXPECT_EQ(reread.text("outputDeviceUID"), "interface");
}
