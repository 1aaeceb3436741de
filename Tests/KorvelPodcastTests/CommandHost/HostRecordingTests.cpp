// An analysis meets a real recording: the recorder on the null input of a folder session, the host on the
// store. A recording that starts while the work runs cancels the job at once with its own text, refuses
// new analyses while it lasts, and the work's late success changes nothing.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "RecordingEngineTests/RecorderRig.hpp"

#include <sys/stat.h>

using namespace AppTest;
using namespace CommandAPI;
using namespace KorvelPodcast;
using PodcastCore::Session;

namespace {

// Builds the store by hand from an environment in which recorder and playback have null devices
// and a test clock, so a recording runs its normal course without sound hardware.
class HostRecording : public HostTestOf<SessionTest> {
  protected:
    std::shared_ptr<RecordingTestSupport::NullDevices> inputs =
        std::make_shared<RecordingTestSupport::NullDevices>();
    std::shared_ptr<RecordingTestSupport::TestClock> uptime =
        std::make_shared<RecordingTestSupport::TestClock>();

    void SetUp() override {
        StoreEnvironment env = environment();
        latch = std::make_shared<LatchedRecoveryQueue>();
        env.recoveryQueue = latch;
        env.devices = devices;
        // The callback holds its own shared pointer to the clock, so the clock lives as long as
        // the recorder can ask for the time.
        env.recorder = RecorderEnvironment{inputs, {}, [clock = uptime] { return (*clock)(); }};
        // Each call makes a new engine that belongs to the caller. The return type is spelled out
        // because the lambda returns a pointer to the derived device.
        env.playbackEngines = []() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            auto made = std::make_unique<Platform::Audio::NullAudioDevice>(
                Platform::Audio::NullDeviceSettings{48000, 2, 0, 256, false});
            made->reserveRecording(96000);
            return made;
        };
        // Just the address is handed over; the pool stays with the fixture and has to outlive the
        // store's use of it.
        env.workers = &workers.pool;
        StudioStore& s = makeStore(std::move(env));
        Session session = sessionWithClips();
        // Arming happens before the project is opened, so the store starts with a track that can
        // be recorded.
        session.tracks[0].armed = true;
        ::mkdir(documents.c_str(), 0700);
        s.openProject(folderSession(session, documents + "/Show"), false);
        ASSERT_TRUE(settle());
        attach(s);
    }
};

} // namespace

TEST_F(HostRecording, ARecordingStartedMidWorkCancelsTheAnalysis) {
    std::shared_ptr<AutopilotCore::PipelineCancellation> token;
    CommandAPIHost::FindingEnd finish;
    // The work does nothing but keep its token and its end callback. The job thus stays open until
    // the test itself calls finish, and the recording is certain to start in the middle.
    const auto started = host->startAnalysis("audio.detect_pauses", client, "Läuft …", store->session(),
                                             [&](auto t, auto, auto e) {
                                                 token = t;
                                                 finish = e;
                                             });
    // The end callback is empty until the work has been called, so its presence shows that the
    // analysis is really under way.
    ASSERT_TRUE(runUntil([&] { return bool(finish); }));
    // Fetched once before the recording and read again after it, so the changes of state below are
    // seen on the same job.
    auto job = host->work().job(started.jobID);

    store->toggleRecording();
    // The wait also ends when the store is idle without recording, that is, when the start has
    // failed. The next line then reports the status text instead of a timeout.
    ASSERT_TRUE(runUntil([&] { return store->isRecording() || !store->isBusy(); }));
    ASSERT_TRUE(store->isRecording()) << studioStatus(*store).status();
    // finish has not been called yet: the recording alone ends the job, without waiting for the
    // work.
    EXPECT_EQ(job->state, CommandJobState::cancelled);
    EXPECT_EQ(job->message, "Aufnahme gestartet: Analyse abgebrochen. Nichts wurde geändert.");
    EXPECT_EQ(job->error,
              (Commands::JobError{CommandErrorCode::busy, "Während der Aufnahme laufen keine Analysen."}));
    // The work learns of the stop through its token, the same one it was given at the start.
    EXPECT_TRUE(token->isCancelled());

    // The session in the middle of the recording, to compare with after the late finding.
    const Session during = store->session();
    Answer refused = run("audio.analyze_loudness");
    EXPECT_EQ(refused.code(), "busy");
    EXPECT_EQ(refused.message(), "Während der Aufnahme laufen keine Analysen.");

    // The work still comes back with a finding: it is dropped and the stop is what the log says.
    finish(CommandAPIHost::Finding{"gefunden"}, nullptr);
    // A finding without an error would normally mean success, but a job that has already ended
    // keeps its state.
    EXPECT_EQ(job->state, CommandJobState::cancelled);
    // The job must not go on watching for recordings once it is over.
    EXPECT_FALSE(job->recordingWatch);
    EXPECT_EQ(host->activity().entries().front().result,
              "abgebrochen · Aufnahme gestartet: Analyse abgebrochen. Nichts wurde geändert.");
    EXPECT_EQ(store->session(), during);

    // The recording is stopped and the store given up to 20 seconds to become idle, so the fixture
    // is not torn down in the middle of a take.
    store->toggleRecording();
    ASSERT_TRUE(runUntil([&] { return !store->isBusy(); }, std::chrono::milliseconds(20000)));
}
