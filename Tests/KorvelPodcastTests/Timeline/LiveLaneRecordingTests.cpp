// The live recording lane on a real recording: a folder session, the recorder on the null input fed a
// sine, the store's recording preview and transport, the lane rendered to images while the take grows,
// finalises and is adopted.

#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Store/RecordingPreview.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/LiveRecordingLane.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcastTests/Lifecycle/SessionFixture.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "RecordingEngineTests/RecorderRig.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cmath>
#include <sys/stat.h>
#include <thread>

using namespace KorvelPodcast;
using namespace AppTest;
using Platform::Audio::NullAudioDevice;

namespace {

class LiveRecording : public SessionTest {
  protected:
    std::shared_ptr<RecordingTestSupport::NullDevices> inputs =
        std::make_shared<RecordingTestSupport::NullDevices>();
    std::shared_ptr<RecordingTestSupport::TestClock> uptime =
        std::make_shared<RecordingTestSupport::TestClock>();
    std::unique_ptr<TimelineCanvas> canvas;

    void TearDown() override {
        canvas.reset();
        SessionTest::TearDown();
    }

    // The standard session with Host (track 0) armed, opened from a folder, and its timeline at zoom 100.
    StudioStore& openArmed() {
        StoreEnvironment env = environment();
        latch = std::make_shared<LatchedRecoveryQueue>();
        env.recoveryQueue = latch;
        env.devices = devices;
        env.recorder = RecorderEnvironment{inputs, {}, [clock = uptime] { return (*clock)(); }};
        env.playbackEngines = []() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            auto made = std::make_unique<NullAudioDevice>(
                Platform::Audio::NullDeviceSettings{48000, 2, 0, 256, false});
            made->reserveRecording(96000);
            return made;
        };
        env.workers = &workers.pool;
        StudioStore& s = makeStore(std::move(env));
        PodcastCore::Session session = sessionWithClips();
        session.tracks[0].armed = true;
        const std::string root = documents + "/Show";
        ::mkdir(documents.c_str(), 0700);
        s.openProject(folderSession(session, root), false);
        EXPECT_TRUE(settle());
        timelineState(s).setZoom(100);
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        canvas->resize(1218, 800);
        canvas->show();
        QApplication::processEvents();
        return s;
    }

    // Width of the take's red outline in the first lane, 0 when there is none.
    int takeWidth() {
        AudioLane& lane = *canvas->lanes().at(0);
        QImage image(lane.size(), QImage::Format_ARGB32);
        lane.render(&image);
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QRgb c = image.pixel(x, y);
                if (qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
            }
        return first < 0 ? 0 : last - first;
    }
    LiveRecordingClip clip(StudioStore& s) {
        LiveRecordingClip c;
        c.lane = s.recordingPreview().lane(s.session().tracks[0].id);
        c.position = s.transport().display().position;
        c.scale = 100;
        c.window = canvas->lanes().at(0)->snapshot().window;
        return c;
    }
};

TEST_F(LiveRecording, TheTakeGrowsOnItsLaneFinalisesAndGivesWayToTheClip) {
    StudioStore& s = openArmed();
    ASSERT_EQ(takeWidth(), 0);
    s.toggleRecording();
    ASSERT_TRUE(runUntil([&] { return s.isRecording() || !s.isBusy(); }));
    ASSERT_TRUE(s.isRecording());
    ASSERT_NE(clip(s).lane, nullptr);
    EXPECT_EQ(clip(s).header(), "Host · Aufnahme");
    // Before any input the take is its 3-point stub (or the playhead's few points).
    EXPECT_LE(takeWidth(), clip(s).slice().fullWidth + 1.5);
    EXPECT_GE(takeWidth(), 2);

    // One second of a sine: the waveform grows and the take with it, to about 100 points.
    std::vector<std::vector<float>> sine(2, std::vector<float>(48000));
    for (std::size_t i = 0; i < 48000; ++i)
        sine[0][i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 48000));
    inputs->device().setScriptedInput(sine);
    for (int done = 0; done < 48000; done += 4800) {
        inputs->device().pump(4800);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(runUntil([&] { return clip(s).lane && clip(s).lane->waveform().frames() >= 48000; }));
    EXPECT_GT(clip(s).lane->revision(), 0);
    EXPECT_GT(clip(s).lane->waveform().peaks().size(), 0u);
    const int grown = takeWidth();
    EXPECT_GE(grown, 99);

    // The stop marks the lane finalising; once the take is adopted the lane shows nothing live.
    s.toggleRecording();
    ASSERT_NE(clip(s).lane, nullptr);
    EXPECT_TRUE(clip(s).lane->finalizing());
    EXPECT_EQ(clip(s).header(), "Host · Aufnahme · wird abgeschlossen");
    EXPECT_NEAR(clip(s).duration(), static_cast<double>(clip(s).lane->waveform().frames()) / 48000, 1e-9);
    EXPECT_NEAR(takeWidth(), clip(s).slice().fullWidth, 1.5);
    ASSERT_TRUE(runUntil([&] { return !s.isBusy(); }, std::chrono::milliseconds(20000)));
    EXPECT_TRUE(s.recordingPreview().lanes().empty());
    EXPECT_EQ(takeWidth(), 0);
}

} // namespace
