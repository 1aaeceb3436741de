// The store's transport and display tick on real engines: a session on disk played on null devices, the
// real display timer and event loop, the in-tree VST3 test effect as an insert, and a scripted playhead
// for the tick's arithmetic.

// Before any Qt header: the playback fixture names variables `slots`, which Qt defines as a keyword.
#include "PlaybackBridgeTests/Support/BridgeFixture.hpp"

#include "KorvelPodcast/Console/LevelCommands.hpp"
#include "KorvelPodcast/Console/MasterMeter.hpp"
#include "KorvelPodcast/Displays/MulticamDisplay.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Engine/ChannelLevel.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Engine/RenderState.hpp"
#include "KorvelPodcast/Export/DeliveryReviewDisplay.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Window/TransportBar.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"
#include "KorvelPodcastTests/Support/KeptDevice.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/AudioDevices.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/Metering/MeterBallistics.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "Support/TempFolder.hpp"

#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace KorvelPodcast;
using AppTest::clipID;
using Platform::Audio::NullAudioDevice;
using Platform::Audio::NullDeviceSettings;
using PodcastCore::Session;

namespace {

using AppTest::KeptDevice;

// The codes come back in the order the log holds them. Tests compare the complete vector, so an
// extra event, a missing one or a swapped pair fails just like a wrong code.
std::vector<std::string> eventKinds(StudioStore& s) {
    std::vector<std::string> kinds;
    for (const auto& event : production(s).events())
        kinds.push_back(event.code);
    return kinds;
}

// Root mean square over the half-open range from..to, summed in double. The caller must pass from
// < to and to no larger than samples.size(): an empty range would divide zero by zero, and the
// index is not checked.
double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

// A mono session whose asset is a sox tone in the store's media folder: one clip of `clipFrames` on the
// first track.
Session toneSession(const std::string& root, double seconds, std::int64_t clipFrames) {
    // The asset's length and the clip's length are set separately. With 1.0 second and 24'000
    // frames the clip uses the first half of a 48,000-frame tone, so the session ends before the
    // media does.
    Session s = Session::podcast();
    PodcastCore::AudioAsset asset = BridgeTest::soxAsset(root, 1, 1, "sine 440 vol 0.5", seconds);
    s.assets.push_back(asset);
    s.tracks[0].clips.push_back(
        PodcastCore::Clip::make(clipID(1), asset.id, "Ton", 0, 0, clipFrames, 0, 0, 0));
    s.validate();
    return s;
}

// The shared small session (one second of media) with its media file written as silence.
Session clipSession(const std::string& root) {
    Session s = AppTest::sessionWithClips();
    std::filesystem::create_directories(root + "/Media");
    // The file gets four zero bytes for each source frame. Both temporaries live until the end of
    // the full expression, so data() stays valid during the write, and the stream is closed before
    // the session is returned and can be played.
    std::ofstream(root + "/Media/" + AppTest::monoAsset().filename, std::ios::binary)
        .write(std::string(AppTest::sourceFrames * 4, '\0').data(), AppTest::sourceFrames * 4);
    return s;
}

// Works on a copy of the channel's slots and writes the complete set back, so inserts in the other
// slots survive a second call. The slot index is not checked here and must lie within the
// channel's slots.
void put(Session& s, const PodcastCore::InsertChannel& channel, std::size_t slot,
         PodcastCore::PluginInsert insert) {
    auto channelSlots = s.inserts(channel);
    channelSlots[slot] = std::move(insert);
    s.setInserts(channelSlots, channel);
}

// The environment's callbacks read these members when they are called, not when the store is made.
// A test can therefore move the clock or the playhead between two ticks, or take the engine away
// between two plays, without building a new store.
class Transport : public AppTest::StoreTest {
  protected:
    // The null device of the playback that runs now (pump-driven unless a test asks otherwise).
    NullAudioDevice* device = nullptr;
    // Copied into the device when a playback asks for its engine, so a change here reaches the
    // next playback and not the running one.
    NullDeviceSettings settings;
    // Must be set before playPause(), because the reservation is made while the engine is created.
    // Tests that read recordedOutput() from this device depend on it.
    std::uint32_t recordFrames = 0;
    bool engineMissing = false;
    // The store's clock in seconds. It stands still unless a test moves it, which makes time
    // limits such as the plug-in quiet period exact instead of dependent on the machine's speed.
    double uptime = 100;
    // Playhead in frames for stores made by scriptedStore(). It keeps its value from one playback
    // to the next within a test, and it is signed so that a position below zero can be tried.
    std::int64_t scripted = 0;

    // Extends the base fixture's environment with a clock and an engine factory. The lambdas
    // capture this, so the store must not call them after the fixture is gone.
    StoreEnvironment environment() {
        StoreEnvironment env = StoreTest::environment();
        env.uptime = [this] { return uptime; };
        env.playbackEngines = [this]() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            // A null engine stands for a machine without a usable audio system. The store has to
            // answer it with a message and stay stopped.
            if (engineMissing)
                return nullptr;
            auto made = std::make_unique<NullAudioDevice>(settings);
            made->reserveRecording(recordFrames);
            // A plain pointer taken before ownership passes to the caller. It is valid just as
            // long as the playback's engine lives, and the next playback points it at a new
            // device.
            device = made.get();
            return made;
        };
        return env;
    }
    StudioStore& make() { return makeStore(environment()); }
    // A store whose playhead the test scripts.
    StudioStore& scriptedStore() {
        // With this playhead the position follows the scripted value and no device has to be
        // pumped. Tests can then check single frames around a limit, such as 29,999 against
        // 30,000.
        StoreEnvironment env = environment();
        env.playhead = [this] { return scripted; };
        return makeStore(std::move(env));
    }
};

} // namespace

// Nothing here calls pump() or tick(). The device has to run by itself and the display timer has
// to notice the end, so the test covers the chain that the scripted tests step through by hand.
TEST_F(Transport, PlaysToItsEndUnderTheRealTimerAndMatchesTheOfflineRender) {
    auto inner = std::make_shared<NullAudioDevice>(NullDeviceSettings{48'000, 2, 0, 256, true});
    inner->reserveRecording(48'000 * 3);
    StoreEnvironment env = environment();
    // The test shares ownership of the device through the wrapper, so the recording can still be
    // read after the playback has ended and its engine was released.
    env.playbackEngines = [inner] { return std::make_unique<KeptDevice>(inner); };
    StudioStore& s = makeStore(env);
    const Session session = toneSession(s.workRoot(), 1.0, 24'000);
    s.setSession(session);
    // Starting at frame 480 rather than 0 makes an offset error visible: the first heard frame has
    // to equal frame 480 of the offline mix.
    s.setCursor(480);

    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    EXPECT_EQ(studioStatus(s).status(), "Wiedergabe · 0 (Num) oder Leertaste zum Stoppen.");
    EXPECT_EQ(s.playbackStart, 480);
    EXPECT_EQ(s.playbackEnd, 24'000);
    // The range is 23,520 frames, about half a second at 48 kHz. Ten seconds merely bound the wait
    // if the end is never noticed.
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isPlaying(); }, std::chrono::seconds(10)));
    EXPECT_EQ(s.cursor(), 480); // back where it started
    EXPECT_EQ(eventKinds(s), (std::vector<std::string>{"playback.start", "playback.stop"}));
    EXPECT_EQ(studioStatus(s).status(), "") << "the playing hint outlived the playback";

    // The device heard exactly the offline mix of the frames it played.
    const auto offline = BridgeTest::exportMix(session, s.workRoot());
    const auto& played = inner->recordedOutput();
    // The device may have run on past the stop frame before the timer saw it, so the recording can
    // be longer than the 23,520 frames that are compared.
    ASSERT_GE(played[0].size(), std::size_t(24'000 - 480));
    for (int c = 0; c < 2; ++c) {
        // The offline mix starts at session frame 0 and the recording at the playback's start, so
        // the mix is cut from 480 to 24,000 and the recording from 0 to 23,520. The comparison is
        // sample by sample; -1 means that no difference was found.
        std::vector<float> expected(offline[c].begin() + 480, offline[c].begin() + 24'000);
        std::vector<float> heard(played[c].begin(), played[c].begin() + (24'000 - 480));
        EXPECT_EQ(BridgeTest::firstDifference(heard, expected), -1) << "channel " << c;
    }
}

TEST_F(Transport, InsertionFollowingPlaybackLandsOnTheEndAndClearsTheRange) {
    StudioStore& s = scriptedStore();
    s.setSession(clipSession(s.workRoot()));
    PodcastCore::WorkflowPreferences w = s.workflow();
    w.insertionFollowsPlayback = true;
    s.setWorkflow(w);
    // The range decides both ends of the playback here: the cursor jumps to 1,000 and the limit
    // becomes 30,000 instead of the session's end at 72,000.
    s.setEditRange(PodcastCore::EditRange(1'000, 30'000));

    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    EXPECT_EQ(s.cursor(), 1'000);
    EXPECT_EQ(s.playbackEnd, 30'000);
    EXPECT_EQ(s.player().rangeEnd(), 30'000);
    // One frame before the limit the tick must still play on. Together with the next step this
    // pins the comparison at the limit to the exact frame.
    scripted = 29'999;
    s.tick();
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(s.cursor(), 29'999);
    scripted = 30'600; // the clock overshoots; the stop frame is the limit
    s.tick();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.cursor(), 30'000);
    EXPECT_FALSE(s.editRange());
}

TEST_F(Transport, StopAtTheEndReturnsToTheStartAndKeepsTheRange) {
    StudioStore& s = scriptedStore();
    s.setSession(clipSession(s.workRoot()));
    s.setCursor(5'000);
    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    EXPECT_EQ(s.playbackEnd, 72'000); // the latest clip end
    // Set after the start, so it cannot change the limit of 72,000 already fixed for this
    // playback. It serves to show that stopping at the end leaves a range alone when insertion
    // does not follow playback.
    s.setEditRange(PodcastCore::EditRange(10, 20));
    scripted = 72'000;
    s.tick();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.cursor(), 5'000);
    EXPECT_EQ(s.editRange(), PodcastCore::EditRange(10, 20));

    // Stopped by hand at the player's position with insertion following: below 1 is 0.
    PodcastCore::WorkflowPreferences w = s.workflow();
    w.insertionFollowsPlayback = true;
    s.setWorkflow(w);
    // Without this the range 10 to 20 would set the start and end of the next playback.
    s.setEditRange(std::nullopt);
    s.playPause();
    scripted = -40;
    // The second press stops. The playhead reads -40 at that moment, and as the insertion now
    // follows playback the cursor would take that value if it were not raised to 0.
    s.playPause();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.cursor(), 0);
}

TEST_F(Transport, EmptyRangeIsNoRangeAndAPlayheadPastTheEndStartsAtZero) {
    StudioStore& s = scriptedStore();
    s.setSession(clipSession(s.workRoot()));
    s.setCursor(90'000); // the session ends at 72,000
    // Lower and upper bound are equal, so the range holds no frames. Playback ignores it and looks
    // at the cursor instead, and as 90,000 lies past the end it starts from 0.
    s.setEditRange(PodcastCore::EditRange(30'000, 30'000));
    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    EXPECT_EQ(s.playbackStart, 0);
    EXPECT_EQ(s.playbackEnd, 72'000);
    EXPECT_FALSE(s.player().rangeEnd());

    // A range plays from its lower to its upper bound, also when the playhead lies beyond the end.
    s.playPause();
    // Stopping may have moved the cursor, so it is put beyond the end again. Otherwise the range's
    // start would not be tested against a cursor that lies outside the session.
    s.setCursor(90'000);
    s.setEditRange(PodcastCore::EditRange(24'000, 48'000));
    s.playPause();
    EXPECT_EQ(s.playbackStart, 24'000);
    EXPECT_EQ(s.playbackEnd, 48'000);
    s.updatePlaybackLimitForVideo(); // a range keeps its limit
    EXPECT_EQ(s.playbackEnd, 48'000);
}

TEST_F(Transport, DisplayDurationAndSeekBounds) {
    StudioStore& s = scriptedStore();
    // An empty session still shows 30 seconds: 30 × 48,000 = 1,440,000 frames.
    EXPECT_EQ(s.displayDuration(), 1'440'000);
    Session tenMinutes = Session::podcast();
    PodcastCore::AudioAsset asset = AppTest::monoAsset();
    // 600 seconds are 28,800,000 frames. No media file is needed because this test never starts a
    // playback.
    asset.frames = PodcastCore::frames(600);
    tenMinutes.assets.push_back(asset);
    tenMinutes.tracks[1].clips.push_back(
        PodcastCore::Clip::make(clipID(9), asset.id, "Lang", 0, 0, asset.frames, 0, 0, 0));
    s.setSession(tenMinutes);
    // The timeline runs 15 seconds past the last clip: 28,800,000 + 720,000 = 29,520,000 frames.
    EXPECT_EQ(s.displayDuration(), 29'520'000);

    struct Case {
        std::int64_t frame;
        std::int64_t lands;
    };
    // Seek and scrub must land on the same frame. Values below 0 go to 0, and values past the end
    // go to the display duration, not to the end of the last clip; 0 and 1 show that frames inside
    // the bounds are left alone.
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{1'000'000'000'000'000, 29'520'000}}) {
        s.seek(c.frame, false);
        EXPECT_EQ(s.cursor(), c.lands) << c.frame;
        s.scrubTimeline(c.frame);
        EXPECT_EQ(s.cursor(), c.lands) << c.frame;
    }
    // The second argument of seek decides about the edit range: false keeps it, true clears it.
    s.setEditRange(PodcastCore::EditRange(5, 9));
    s.seek(100, false);
    EXPECT_TRUE(s.editRange());
    s.seek(200, true);
    EXPECT_FALSE(s.editRange());
    // While the store is busy, seek and scrub are ignored, so the cursor stays at 200 from the
    // last accepted seek, and a timeline drag cannot begin.
    s.setIsBusy(true);
    s.seek(300, true);
    s.scrubTimeline(300);
    EXPECT_EQ(s.cursor(), 200);
    EXPECT_FALSE(s.beginTimelineScrub());
}

TEST_F(Transport, SeekAndScrubRestartPlaybackFromTheNewPlace) {
    StudioStore& s = scriptedStore();
    s.setSession(clipSession(s.workRoot()));
    s.playPause();
    ASSERT_TRUE(s.isPlaying());
    // A seek during playback does not just move the cursor: playback goes on with 30,000 as its
    // new start, which is also where a normal stop would return to.
    s.seek(30'000, true);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(s.playbackStart, 30'000);

    scripted = 31'000;
    // Beginning the drag stops playback and remembers that it was running. Ending it starts again
    // from where the drag left the cursor, 12,000, and not from the playhead's 31,000, and then
    // forgets the mark so that a later drag does not resume by mistake.
    ASSERT_TRUE(s.beginTimelineScrub());
    EXPECT_FALSE(s.isPlaying());
    EXPECT_TRUE(s.rulerResumePlayback);
    s.scrubTimeline(12'000);
    s.endTimelineScrub();
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(s.playbackStart, 12'000);
    EXPECT_FALSE(s.rulerResumePlayback);

    // A playback stopped by other means during the drag is not resumed.
    ASSERT_TRUE(s.beginTimelineScrub());
    s.pause();
    s.endTimelineScrub();
    EXPECT_FALSE(s.isPlaying());
}

TEST_F(Transport, ScrollModeOffDoesNotFocusTheTimeline) {
    StudioStore& s = scriptedStore();
    s.setSession(clipSession(s.workRoot()));
    // Read as a baseline, since setting the session may already have moved the revision. The
    // checks below count from here.
    const std::int64_t before = s.selection().focusRevision();
    s.playPause();
    EXPECT_EQ(s.selection().focusRevision(), before + 1);
    s.playPause();
    PodcastCore::WorkflowPreferences w = s.workflow();
    w.scrollMode = PodcastCore::TimelineScrollMode::off;
    s.setWorkflow(w);
    s.playPause();
    ASSERT_TRUE(s.isPlaying());
    // Still one above the baseline after a stop and a second start: stopping does not focus the
    // timeline, and with scroll mode off neither does starting.
    EXPECT_EQ(s.selection().focusRevision(), before + 1);
    s.suspendTimelineFollowing();
    EXPECT_TRUE(timelineState(s).timelineFollowSuspended());
}

TEST_F(Transport, HardwareOutputNoticeReplacesThePlayStatus) {
    StudioStore& s = scriptedStore();
    Session session = clipSession(s.workRoot());
    // The missing output does not prevent playback. The store plays on and uses the status line
    // for the notice in place of the usual stop hint.
    session.tracks[0].hardwareOutput = 4; // the null device has two outputs
    s.setSession(session);
    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    EXPECT_EQ(studioStatus(s).status(),
              "Wiedergabe · Die gewählten Hardware-Ausgänge gibt es an diesem Interface nicht.");
}

TEST_F(Transport, RefusedPlayStartsNothing) {
    StudioStore& s = scriptedStore();
    // Neither audio nor video: only the message, the auditions are still stopped.
    TestSupport::TempFolder folder("refused-play");
    const std::string wav = folder.path + "/ton.wav";
    // Needs the sox program on the path. The tone lasts three seconds and nothing pumps the
    // audition's device, so the audition is still active when play is pressed.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 3 sine 440 vol 0.3").c_str()), 0);
    // The delivery audition has its own engine factory, separate from the fixture's. It gets a
    // null device at 44.1 kHz, the rate of the file made above.
    deliveryDisplay(s).engines = [] {
        Platform::Audio::NullDeviceSettings settings;
        settings.sampleRate = 44100;
        return std::make_unique<Platform::Audio::NullAudioDevice>(settings);
    };
    deliveryDisplay(s).audition(
        wav, PodcastCore::DeliveryReport::make(wav, "", 0, 44100, 1, 0, {}, 0, 44100, 1, {}, {}), {}, 0);
    // Has to hold before play is pressed, or the later check that the audition was stopped would
    // pass without proving anything.
    ASSERT_TRUE(deliveryDisplay(s).playing());
    wordImport(s).cutAudition.emplace();
    s.playPause();
    EXPECT_EQ(studioStatus(s).status(), "Zuerst Audio oder Video importieren.");
    EXPECT_FALSE(deliveryDisplay(s).playing());
    EXPECT_FALSE(wordImport(s).cutAudition);

    s.setSession(clipSession(s.workRoot()));
    // The old message must still be there afterwards, which shows that a refused press does not
    // even touch the status line.
    s.setIsBusy(true); // canEdit false: nothing at all
    s.playPause();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(studioStatus(s).status(), "Zuerst Audio oder Video importieren.");
    s.setIsBusy(false);

    engineMissing = true;
    s.playPause();
    EXPECT_EQ(studioStatus(s).status(), "Audiosystem nicht verfügbar.");
    EXPECT_FALSE(s.isPlaying());
    engineMissing = false;

    // The session is valid but its media file is gone. Play has to fail with a message that names
    // the file and must leave the store neither playing nor busy, so that the user can try again.
    std::filesystem::remove(s.workRoot() + "/Media/" + AppTest::monoAsset().filename);
    s.playPause();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_FALSE(s.isBusy());
    EXPECT_NE(studioStatus(s).status().find(AppTest::monoAsset().filename), std::string::npos)
        << studioStatus(s).status();
    // Covers every attempt above: a play that did not start must not log playback.start, nor a
    // stop without a start.
    EXPECT_TRUE(eventKinds(s).empty());

    // While recording the button stops the recording.
    s.setIsRecording(true);
    s.playPause();
    EXPECT_FALSE(s.isRecording());
    EXPECT_FALSE(s.isPlaying());
}

TEST_F(Transport, DeviceChangeWhilePlayingPauses) {
    for (bool unplug : {true, false}) {
        SCOPED_TRACE(unplug ? "unplugged" : "format changed");
        StudioStore& s = make();
        // Setting up the store inside the loop matters because the event check at the end compares
        // the complete log of one pass.
        s.setSession(clipSession(s.workRoot()));
        s.playPause();
        ASSERT_TRUE(s.isPlaying());
        // A pumped block and a tick without trouble come first, so the pause below can be put down
        // to the device change alone.
        device->pump(1'024);
        s.tick();
        EXPECT_TRUE(s.isPlaying());
        if (unplug)
            device->unplug();
        else
            device->changeFormat(44'100, 2);
        // The device change is acted upon in the tick: it logs the change first and then stops,
        // hence the event order checked below, and the player gives up its render state.
        s.tick();
        EXPECT_FALSE(s.isPlaying());
        EXPECT_EQ(studioStatus(s).status(),
                  "Audiointerface wurde geändert oder getrennt. Wiedergabe erneut starten.");
        EXPECT_EQ(eventKinds(s),
                  (std::vector<std::string>{"playback.start", "audio.deviceChanged", "playback.stop"}));
        EXPECT_EQ(s.player().state(), nullptr);
    }
}

TEST_F(Transport, LevelChangesReachTheRunningRendererWithoutARebuild) {
    struct Case {
        const char* name;
        std::function<void(StudioStore&)> lower;
    };
    const Case cases[] = {
        {"master", [](StudioStore& s) { setMaster(s, -6); }},
        {"track",
         [](StudioStore& s) {
             updateTrack(s, s.session().tracks[0].id, "volume",
                         [](PodcastCore::Track& t) { t.volumeDB = -6; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three seconds are reserved for the two that are pumped. It comes before playPause()
        // because the device takes the value when it is made.
        recordFrames = 48'000 * 3;
        StudioStore& s = make();
        s.setSession(toneSession(s.workRoot(), 4.0, 48'000 * 4));
        s.playPause();
        ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
        // Both addresses are kept for comparison. If the change had built a new renderer, either
        // the state or its handle would differ afterwards, even where the level came out right.
        const RenderState* state = s.player().state();
        ZBRenderer* renderer = state->handle();
        // One second at the old level, the change, then one second at the new one. The change
        // therefore falls on recorded frame 48,000 and both measuring windows can be given as
        // fixed numbers.
        device->pump(48'000);
        c.lower(s);
        device->pump(48'000);
        EXPECT_EQ(s.player().state(), state);
        EXPECT_EQ(s.player().state()->handle(), renderer);
        for (const auto& out : device->recordedOutput()) {
            ASSERT_GE(out.size(), std::size_t(96'000));
            // Half a second into each side, past any glide of the gain.
            const double before = rms(out, 24'000, 48'000);
            const double after = rms(out, 72'000, 96'000);
            // A change of -6 dB means a ratio of about 0.501 between the two windows. The ratio is
            // used because the tone's absolute level also depends on the pan.
            EXPECT_NEAR(20 * std::log10(after / before), -6.0, 0.1);
        }
        EXPECT_TRUE(s.isPlaying());
    }
}

TEST_F(Transport, TickFillsTheDisplayAndMetersWhilePlayingAndIdle) {
    StudioStore& s = scriptedStore();
    s.setSession(clipSession(s.workRoot()));
    s.playPause();
    scripted = 2'000;
    s.tick();
    EXPECT_EQ(s.transport().display().position, 2'000);
    EXPECT_EQ(masterMeter(s).source(), "MASTER");
    EXPECT_TRUE(s.transport().display().channels.count("master"));
    EXPECT_EQ(s.transport().display().subgroupPeaks.size(), 4u);

    // Overload flags go, levels and playhead stay.
    PlaybackDisplay d = s.transport().display();
    // The levels differ from each other and both overload flags are set, so the check after
    // clearing can tell a removed flag from a changed or swapped level.
    d.channels["master"] = ChannelLevel{0.5f, 0.25f, true, true};
    s.transport().setDisplay(d);
    int meterResets = 0;
    QObject::connect(&masterMeter(s), &KorvelPodcast::MasterMeterDisplay::valuesChanged,
                     [&] { ++meterResets; });
    s.clearMeterOverloads();
    EXPECT_EQ(s.transport().display().channels.at("master"), (ChannelLevel{0.5f, 0.25f, false, false}));
    EXPECT_EQ(s.transport().display().position, 2'000);
    EXPECT_EQ(meterResets, 1);
    EXPECT_EQ(masterMeter(s).values(), PodcastCore::MeterBallistics());

    // Recording stretches the timeline and meters the inputs; the idle meter keeps that source name.
    s.playPause();
    s.setIsRecording(true);
    // Five seconds before the end of the display. The tick must keep 30 seconds free after the
    // record position, so the timeline grows by 25 seconds.
    s.recordPosition = s.displayDuration() - PodcastCore::frames(5);
    s.tick();
    EXPECT_EQ(s.displayDuration(), s.recordPosition + PodcastCore::frames(30));
    EXPECT_EQ(s.transport().display().position, s.recordPosition);
    EXPECT_EQ(masterMeter(s).source(), "REC IN MAX");
    s.setIsRecording(false);
    s.tick();
    EXPECT_EQ(masterMeter(s).source(), "REC IN MAX");
    EXPECT_EQ(masterMeter(s).values().left().rmsDB, -120) << "the idle tick meters silence";
    EXPECT_EQ(masterMeter(s).values().right().rmsDB, -120);
    EXPECT_FALSE(spectrum(s).idleTime()) << "an analyser that is off has nothing to decay";
}

TEST_F(Transport, SpectrumAnalysesTheMasterOnItsWorkerAndDecaysAfterPlayback) {
    StudioStore& s = make();
    Session session = Session::podcast();
    PodcastCore::AudioAsset asset = BridgeTest::soxAsset(s.workRoot(), 1, 1, "sine 1000 vol 0.7", 2.0);
    session.assets.push_back(asset);
    session.tracks[0].clips.push_back(
        PodcastCore::Clip::make(clipID(1), asset.id, "Ton", 0, 0, 96'000, 0, 0, 0));
    s.setSession(session);
    PodcastCore::SpectrumSettings on = spectrum(s).settings();
    on.enabled = true;
    spectrum(s).setSettings(on);
    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    s.tick(); // switches the capture on

    // 800 frames a tick: a result on every second tick.
    std::vector<std::int64_t> results;
    for (int i = 0; i < 6; ++i) {
        device->pump(800);
        s.tick();
        // The analysis runs on a worker and its result arrives through the main queue. Waiting for
        // the worker first and draining the queue second is what makes the count exact after each
        // tick.
        spectrum(s).waitForWorker();
        AppTest::drainMainQueue();
        results.push_back(spectrum(s).results());
    }
    // Two ticks bring 1,600 frames, enough for one result, so the count rises on the second,
    // fourth and sixth tick.
    EXPECT_EQ(results, (std::vector<std::int64_t>{0, 1, 1, 2, 2, 3}));
    // 8,192 frames at once give one result, not five.
    device->pump(8'192);
    s.tick();
    spectrum(s).waitForWorker();
    AppTest::drainMainQueue();
    EXPECT_EQ(spectrum(s).results(), 4);

    const auto& bands = spectrum(s).levels().bands();
    ASSERT_EQ(bands.size(), 32u);
    const auto tallest = std::max_element(bands.begin(), bands.end()) - bands.begin();
    EXPECT_EQ(tallest, 17) << "the 1 kHz band";
    // The mono track's centre pan puts the tone 3 dB down on each side.
    EXPECT_NEAR(bands[17], 20 * std::log10(0.7) - 3.01, 1.0);
    EXPECT_EQ(spectrum(s).levels().peaks().size(), 32u);

    // Stopped: the first idle tick notes the time, the next ones feed silence until the floor.
    s.playPause();
    ASSERT_FALSE(s.isPlaying());
    // Copied as a number, because bands is a reference and the display's values change while the
    // silence is fed in.
    const double loud = bands[17];
    uptime += 0.05;
    s.tick();
    EXPECT_TRUE(spectrum(s).idleTime());
    // Five ticks feed at most half a second of silence in total although the clock moves five
    // seconds. The band must fall by more than 3 dB within that.
    for (int i = 0; i < 5; ++i) {
        uptime += 1.0; // a long gap still feeds at most a tenth of a second
        s.tick();
        spectrum(s).waitForWorker();
        AppTest::drainMainQueue();
    }
    EXPECT_LT(spectrum(s).levels().bands()[17], loud - 3);

    // A new session empties the display and keeps the settings.
    s.resetEditor();
    EXPECT_TRUE(spectrum(s).levels().bands().empty());
    EXPECT_TRUE(spectrum(s).settings().enabled);
}

TEST_F(Transport, ClipIndicatorClearsTheEnginesTheTransportsAndTheMastersOverloads) {
    StudioStore& s = make();
    // Half a second over full scale, then a quiet clip that keeps the playback running.
    Session session = toneSession(s.workRoot(), 1.0, 24'000);
    // The tone peaks at 0.5. 12 dB multiply it by about 3.98 to 1.99, and the centre pan leaves
    // about 1.41 on each side, still over full scale.
    session.tracks[0].clips[0].gainDB = 12;
    // Copies the loud clip, so it needs its own id and start. It spans 48,000 to 72,000 with
    // silence before it, and its -40 dB keep it far from an overload.
    PodcastCore::Clip quiet = session.tracks[0].clips[0];
    quiet.id = clipID(2);
    quiet.start = 48'000;
    quiet.gainDB = -40;
    session.tracks[0].clips.push_back(quiet);
    session.validate();
    s.setSession(session);
    StudioTransportBar bar(s);
    auto* panel = bar.findChild<KorvelPodcast::TransportMeterPanel*>();
    ASSERT_NE(panel, nullptr);
    // Read afresh from the display on each call. Before the first tick there may be no master
    // entry, and then a default level is returned instead of failing.
    auto master = [&] {
        const auto& channels = s.transport().display().channels;
        const auto it = channels.find("master");
        return it != channels.end() ? it->second : ChannelLevel{};
    };
    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    // Every poll pumps a block before it ticks. The device renders just what is pumped, so ticking
    // alone would never reach the overload.
    ASSERT_TRUE(AppTest::runUntil([&] {
        device->pump(1'024);
        s.tick();
        return master().leftOverload;
    }));
    EXPECT_TRUE(masterMeter(s).values().left().clipped);
    // Past the loud clip the overloads stay latched everywhere.
    ASSERT_TRUE(AppTest::runUntil([&] {
        device->pump(1'024);
        s.tick();
        return s.transport().display().position > 60'000;
    }));
    ASSERT_TRUE(master().leftOverload);
    ASSERT_TRUE(panel->masterMeter()->clipIndicator(false)->active());
    // A click on one indicator has to clear both sides, and in three places: the engine, the
    // transport's display and the master meter.
    panel->masterMeter()->clipIndicator(false)->click();
    // Four blocks are 4,096 frames, so playback stays inside the quiet clip. The ticks read the
    // engine's levels again, which would bring back a flag that had been cleared in the display
    // alone.
    for (int i = 0; i < 4; ++i) {
        device->pump(1'024);
        s.tick();
    }
    EXPECT_TRUE(s.isPlaying());
    EXPECT_FALSE(master().leftOverload)
        << "the engine's flag was cleared too, or the tick would read it again";
    EXPECT_FALSE(master().rightOverload);
    EXPECT_FALSE(masterMeter(s).values().left().clipped);
    EXPECT_FALSE(panel->masterMeter()->clipIndicator(false)->active());
    s.playPause();
}

TEST_F(Transport, VideoIsSynchronisedOnlyWithAnEnabledTimeline) {
    StudioStore& s = scriptedStore();
    // Setting up the store may already have synchronised the video, so the count is taken relative
    // to this value.
    const std::int64_t videoSyncs = video(s).syncs;
    s.tick();
    EXPECT_EQ(video(s).syncs, videoSyncs);
    EXPECT_EQ(multicam(s).syncs, 0);
    Session withVideo = s.session();
    withVideo.video.enabled = true;
    s.setSession(withVideo);
    // Read again after setSession, which may synchronise by itself. What is counted next is the
    // effect of a single tick.
    const std::int64_t afterRefresh = video(s).syncs;
    s.tick();
    EXPECT_EQ(video(s).syncs, afterRefresh + 1);
    EXPECT_EQ(multicam(s).syncs, 1);
    EXPECT_FALSE(multicam(s).shown());
}

TEST_F(Transport, DiagnosticsAreSampledAtMostOnceASecondAndNeverTwiceAtOnce) {
    StudioStore& s = scriptedStore();
    auto& d = production(s);
    // Two ticks at the same uptime: the first starts a sample and the second finds that less than
    // a second has passed.
    s.tick();
    s.tick();
    EXPECT_EQ(d.sampleGeneration, 1u);
    // Due again, but the first one is still out: nothing starts.
    if (d.sampling) {
        uptime += 1.0;
        s.tick();
        EXPECT_EQ(d.sampleGeneration, 1u);
        // The store's own display timer ticks while the test waits below; in the first second it cannot start
        // the second sample before the first is read.
        uptime -= 1.0;
    }
    ASSERT_TRUE(AppTest::runUntil([&] { return !d.sampling; }));
    ASSERT_TRUE(d.sample());
    EXPECT_FALSE(d.cpu()); // the first sample has no load
    // A full second later a sample is due again. This second one can be measured against the
    // first, which is why a CPU load exists from here on.
    uptime += 1.0;
    s.tick();
    EXPECT_EQ(d.sampleGeneration, 2u);
    ASSERT_TRUE(AppTest::runUntil([&] { return !d.sampling; }));
    EXPECT_TRUE(d.cpu());

    // A sample that never came back is given up after five seconds, and its late result is dropped.
    uptime += 1.0;
    // Imitates a sample that is still out by setting the two fields directly. The clock has
    // already moved on a second, so a new sample would be due, and it is the mark alone that holds
    // it back until five seconds have passed.
    d.sampling = true;
    d.samplingSince = uptime;
    s.tick();
    EXPECT_EQ(d.sampleGeneration, 2u);
    uptime += 5.0;
    s.tick();
    EXPECT_EQ(d.sampleGeneration, 3u);
}

TEST_F(Transport, TimerTicksAtTheDisplayRateAndFollowsItsChange) {
    StudioStore& s = make();
    std::uint64_t before = production(s).sampleGeneration;
    // No tick() is called in this test. Moving the clock makes a sample due, and the generation
    // can then rise only if the real timer ticks.
    uptime += 2;
    ASSERT_TRUE(AppTest::runUntil([&] { return production(s).sampleGeneration > before; }));
    PodcastCore::WorkflowPreferences w = s.workflow();
    w.displayFPS = 30;
    s.setWorkflow(w);
    // Called after the new rate is in the workflow, so that the restarted timer can pick it up.
    // The wait below then shows that it ticks again.
    s.restartDisplayTimer();
    before = production(s).sampleGeneration;
    uptime += 2;
    EXPECT_TRUE(AppTest::runUntil([&] { return production(s).sampleGeneration > before; }));
}

namespace {

// Scripted devices in place of the machine's. The members are public and the test keeps a shared
// pointer, so it can unplug a device or drop a default after the store has read the list.
class DeviceList final : public AudioDeviceList {
  public:
    // Id, name, input channels, output channels. The three cover a device with both directions,
    // one with a single output, and one with inputs alone.
    std::vector<AudioDevice> devices = {{3, "Interface", 2, 8}, {5, "Kopfhörer", 0, 1}, {7, "Mikro", 1, 0}};
    std::uint32_t input = 7;
    std::uint32_t output = 3;
    std::vector<AudioDevice> all() const override { return devices; }
    std::uint32_t defaultInput() const override { return input; }
    std::uint32_t defaultOutput() const override { return output; }
    // An id that is not in the list gives an empty string, which is also what a device gives once
    // it was removed.
    std::string uid(std::uint32_t device) const override {
        for (const auto& d : devices)
            if (d.id == device)
                return "uid-" + d.name;
        return {};
    }
    // Returns a single name whatever the channel count is, so the store has to fill up the rest:
    // for the interface one name and seven empty ones.
    std::vector<std::string> outputChannelNames(std::uint32_t device) const override {
        return {"Kanal von " + std::to_string(device)};
    }
};

} // namespace

TEST_F(Transport, DevicesDefaultsAndRememberedChoices) {
    Platform::IniSettingsStore ini(home.iniFile());
    // The remembered choices have to be in the settings before the store is made, since it is the
    // new store that looks them up.
    ini.setText("inputDeviceUID", "uid-Mikro");
    ini.setText("outputDeviceUID", "uid-Kopfhörer"); // one output channel: never chosen
    auto list = std::make_shared<DeviceList>();
    StoreEnvironment env = environment();
    env.devices = list;
    StudioStore& s = makeStore(env);
    EXPECT_EQ(s.audioDevices().devices(), list->devices);
    EXPECT_EQ(s.audioDevices().inputDevice(), 7u);
    // 0 means that no device is chosen. The remembered headphones are found but refused, and
    // playback falls back to the default output 3.
    EXPECT_EQ(s.audioDevices().outputDevice(), 0u);
    EXPECT_EQ(s.playbackOutputDevice(), 3u); // none chosen: the default output plays
    std::vector<std::string> names(8);       // one per output channel, empty where the device names none
    names[0] = "Kanal von 3";
    EXPECT_EQ(s.audioDevices().outputChannelNames(), names);

    // A query that fails gives 0; nothing changes while recording.
    list->devices.pop_back();
    list->input = 0;
    QSignalSpy defaultInput(&s.audioDevices(), &StudioDevices::defaultInputDeviceChanged);
    s.setIsRecording(true);
    s.refreshDevices();
    EXPECT_EQ(s.audioDevices().devices().size(), 3u);
    EXPECT_EQ(defaultInput.count(), 0);
    s.setIsRecording(false);
    s.refreshDevices();
    EXPECT_EQ(s.audioDevices().devices().size(), 2u);
    EXPECT_EQ(defaultInput.count(), 1); // the track headers hear the default input go
}

// ---- with the in-tree VST3 test effect ----

TEST_F(Transport, FirstPlayPreparesTheInsertThenPlays) {
    PluginTest::HostedPluginScope scope(false);
    StudioStore& s = scriptedStore();
    Session session = clipSession(s.workRoot());
    put(session, PodcastCore::InsertChannel::track(session.tracks[0].id), 0,
        PluginTest::vstInsert(TestEffects::gain, 1));
    s.setSession(session);

    // With an insert that is not prepared yet, play returns at once with the store busy. Playback
    // starts by itself when the preparation has finished, without a second press.
    s.playPause();
    EXPECT_TRUE(s.isBusy());
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(studioStatus(s).status(), "Plug-ins werden geprüft und vorbereitet …");
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    EXPECT_TRUE(s.isPlaying()) << studioStatus(s).status();
    EXPECT_EQ(s.pluginBank().instances.size(), 1u);
    EXPECT_EQ(studioStatus(s).status(), "Wiedergabe · 0 (Num) oder Leertaste zum Stoppen.");
    // The hint names the keys the user's set gives the transport, not the space bar it once did.
    s.playPause();
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isPlaying() && !s.isBusy(); }));
    PodcastCore::UserShortcuts keys = s.shortcuts();
    // Replaces the keys for play and stop with the single key ö. The hint has to be built from the
    // user's set, so it now names Ö instead of the number pad and the space bar.
    keys.set(PodcastCore::ShortcutCommand::playStop, {PodcastCore::ShortcutChord("ö", {}, false)});
    s.setShortcuts(keys);
    s.playPause();
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    EXPECT_TRUE(s.isPlaying()) << studioStatus(s).status();
    EXPECT_EQ(studioStatus(s).status(), "Wiedergabe · Ö im a–z-Fokus zum Stoppen.");
    s.playPause();
    s.setShortcuts(PodcastCore::UserShortcuts());
}

TEST_F(Transport, PreloadFailureAndAnInsertStillMissingNeverLoop) {
    PluginTest::HostedPluginScope scope(false);
    StudioStore& s = scriptedStore();
    Session session = clipSession(s.workRoot());
    // This effect fails while it is being initialised, so the preparation itself fails. The store
    // has to leave the busy state, name the insert and log no playback.
    PodcastCore::PluginInsert broken = PluginTest::vstInsert(TestEffects::initializeFails, 2, "Kaputt");
    put(session, PodcastCore::InsertChannel::master(), 0, broken);
    s.setSession(session);

    s.playPause();
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    EXPECT_FALSE(s.isPlaying());
    EXPECT_NE(studioStatus(s).status().find("Kaputt"), std::string::npos) << studioStatus(s).status();
    EXPECT_TRUE(eventKinds(s).empty());

    // The session gains an insert while the preload of the copy runs: one start attempt, with the
    // bank's error, no second preparation.
    session = s.session();
    put(session, PodcastCore::InsertChannel::master(), 0,
        PluginTest::vstInsert(TestEffects::gain, 3, "Summe"));
    s.setSession(session);
    s.playPause();
    Session grown = s.session();
    // The preparation works on the session as it was at the press, so it covers Summe but not Neu.
    // The start that follows finds Neu without an instance and must report that instead of
    // preparing again.
    put(grown, PodcastCore::InsertChannel::master(), 1, PluginTest::vstInsert(TestEffects::gain, 4, "Neu"));
    s.setSession(grown);
    ASSERT_TRUE(AppTest::runUntil([&] { return !s.isBusy(); }));
    // Work still waiting in the main queue gets its chance to run here. A second preparation
    // started from there would show up as busy in the checks below.
    AppTest::drainMainQueue();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "Neu: Effekt ist noch nicht vorbereitet.");
}

TEST_F(Transport, ParameterBurstIsOneUndoStepAndEntersTheSessionAfterQuiet) {
    PluginTest::HostedPluginScope scope(false);
    StudioStore& s = scriptedStore();
    Session session = clipSession(s.workRoot());
    const PodcastCore::InsertChannel channel = PodcastCore::InsertChannel::track(session.tracks[0].id);
    put(session, channel, 0, PluginTest::vstInsert(TestEffects::gain, 1));
    s.setSession(session);
    // Prepares the insert directly, so the instance exists without a playback and the changes
    // below come from the plug-in alone.
    s.pluginBank().preload(s.session());
    auto plugin = s.pluginBank().instances.begin()->second;
    const Session before = s.session();

    // The change is made in the plug-in and the store learns of it in the tick. The undo step is
    // added right away, while the session takes over the new state later.
    plugin->setParameter(0, 0.8);
    s.tick();
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_TRUE(s.dirty());
    EXPECT_TRUE(s.pendingPluginSnapshot);
    // The changes come 0.3 seconds apart, and each starts the quiet period again. That joins the
    // burst to the first undo step and keeps the snapshot waiting.
    for (double v : {0.7, 0.6, 0.5}) {
        uptime += 0.3;
        plugin->setParameter(0, v);
        s.tick();
    }
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_EQ(s.session(), before); // not captured while changes keep coming
    uptime += 0.4;
    s.tick();
    EXPECT_EQ(s.session(), before); // 0.4 s quiet is not enough
    // Now 0.6 seconds have passed since the last change. With the step before, this places the
    // required quiet between 0.4 and 0.6 seconds.
    uptime += 0.2;
    s.tick();
    EXPECT_FALSE(s.pendingPluginSnapshot);
    EXPECT_NE(s.session(), before);
    EXPECT_EQ(undoCounts(s).undoCount(), 1);
    s.undo();
    EXPECT_EQ(s.session(), before);
    s.pluginBank().preload(s.session()); // the undo dropped the instance

    // While busy or recording a change adds no step, but its state is still captured later.
    s.setIsBusy(true);
    // Fetched again because the undo dropped the old instance. A change made through the earlier
    // pointer would not reach the bank's new one.
    plugin = s.pluginBank().instances.begin()->second;
    plugin->setParameter(0, 0.2);
    s.tick();
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
    EXPECT_TRUE(s.pendingPluginSnapshot);
    const Session undone = s.session();
    // The quiet period is long over, so the busy state alone holds back the capture. Once it ends,
    // the next tick captures without the clock moving, and still without an undo step.
    uptime += 1;
    s.tick();
    EXPECT_EQ(s.session(), undone); // never while busy
    s.setIsBusy(false);
    s.tick();
    EXPECT_FALSE(s.pendingPluginSnapshot);
    EXPECT_NE(s.session(), undone);
    EXPECT_EQ(undoCounts(s).undoCount(), 0);
}

TEST_F(Transport, UndoWhilePlayingKeepsCompatibleInstancesAndDropsTheOthers) {
    PluginTest::HostedPluginScope scope(false);
    StudioStore& s = scriptedStore();
    Session session = clipSession(s.workRoot());
    put(session, PodcastCore::InsertChannel::track(session.tracks[0].id), 0,
        PluginTest::vstInsert(TestEffects::gain, 1));
    s.setSession(session);
    s.selection().setSelectedClip(clipID(1));
    // Makes an undo step that touches a clip and no insert. Undoing it is a change the running
    // renderer can accept.
    Editing::updateClip(s, "gain", [](PodcastCore::Clip& c) { c.gainDB = -3; });
    ASSERT_EQ(undoCounts(s).undoCount(), 1);
    s.pluginBank().preload(s.session());
    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    // Held to compare identity: after the undo the bank must still contain this very instance, not
    // a new one for the same insert.
    auto instance = s.pluginBank().instances.begin()->second;

    s.undo(); // a clip change: handed over live
    EXPECT_TRUE(s.isPlaying());
    ASSERT_EQ(s.pluginBank().instances.size(), 1u);
    EXPECT_EQ(s.pluginBank().instances.begin()->second, instance);
    EXPECT_EQ(s.player().state()->renderedSession(), s.session());

    // An insert removed: the renderer cannot take it, so its undo pauses and drops the instances.
    Session without = s.session();
    const auto channel = PodcastCore::InsertChannel::track(without.tracks[0].id);
    auto channelSlots = without.inserts(channel);
    // Emptying the slot changes which effects the renderer needs, unlike the gain change before.
    // The commit therefore pauses playback, and the test has to start it again for the second
    // undo.
    channelSlots[0].reset();
    without.setInserts(channelSlots, channel);
    ASSERT_TRUE(s.commit(without, {.key = std::nullopt, .prepare = true}));
    EXPECT_FALSE(s.isPlaying());
    s.pluginBank().preload(s.session());
    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    s.undo();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_TRUE(s.pluginBank().instances.empty());
}

TEST_F(Transport, PluginFailureWhilePlayingPauses) {
    PluginTest::HostedPluginScope scope(false);
    StudioStore& s = make();
    Session session = toneSession(s.workRoot(), 1.0, 48'000);
    put(session, PodcastCore::InsertChannel::track(session.tracks[0].id), 0,
        PluginTest::vstInsert(TestEffects::nanOutput, 2, "Rauschen"));
    s.setSession(session);
    s.pluginBank().preload(s.session());
    s.playPause();
    ASSERT_TRUE(s.isPlaying()) << studioStatus(s).status();
    // The pump makes the effect deliver its invalid output and the tick then reads the failure.
    // Without the pump there would be nothing for the tick to find.
    device->pump(2'048);
    s.tick();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(studioStatus(s).status(),
              "Rauschen: Plug-in liefert ungültige Audiodaten. Effekt überbrücken oder neu laden.");
    EXPECT_EQ(eventKinds(s),
              (std::vector<std::string>{"playback.start", "plugin.processingFailure", "playback.stop"}));
}

TEST_F(Transport, FailedCaptureRefusesTheScrub) {
    PluginTest::HostedPluginScope scope(false);
    StudioStore& s = scriptedStore();
    Session session = clipSession(s.workRoot());
    put(session, PodcastCore::InsertChannel::track(session.tracks[0].id), 0,
        PluginTest::vstInsert(TestEffects::stateFails, 1, "Stumm"));
    s.setSession(session);
    s.pluginBank().preload(s.session());
    // Beginning a drag first captures the plug-in states. When one cannot be read, the drag is
    // refused and the status names the insert; pause() reports the same failure by returning
    // false.
    EXPECT_FALSE(s.beginTimelineScrub());
    EXPECT_EQ(studioStatus(s).status(), "Plug-in-Zustand zu groß oder nicht lesbar: Stumm");
    EXPECT_FALSE(s.pause());
}

// Runs against the devices of the machine and makes no assumption about them: with none at all the
// loop has nothing to check, and a default of 0 is accepted.
TEST(PortAudioDevices, ListTheMachinesDevicesWithUsableDefaults) {
    PortAudioDeviceList list;
    const auto devices = list.all();
    const auto platform = Platform::Audio::AudioDevices::all();
    // Equal sizes, together with every platform id being found in the list, rule out devices that
    // were dropped or added on the way.
    ASSERT_EQ(devices.size(), platform.size());
    auto listed = [&](std::uint32_t id) {
        return std::any_of(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.id == id; });
    };
    for (const auto& info : platform) {
        ASSERT_TRUE(listed(info.id)) << info.name;
        // The id text joins host API and name, so the same device name under two host APIs still
        // gives two different texts.
        EXPECT_EQ(list.uid(info.id), info.hostAPI + "/" + info.name);
        EXPECT_EQ(list.outputChannelNames(info.id).size(), info.outputChannels);
    }
    EXPECT_TRUE(std::is_sorted(devices.begin(), devices.end(),
                               [](const AudioDevice& a, const AudioDevice& b) { return a.name < b.name; }));
    for (std::uint32_t fallback : {list.defaultInput(), list.defaultOutput()})
        EXPECT_TRUE(fallback == 0 || listed(fallback)) << fallback;
    EXPECT_EQ(list.uid(0), "");
}
