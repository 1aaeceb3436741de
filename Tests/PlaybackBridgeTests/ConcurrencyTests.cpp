// Playback on the null device's own paced thread while the main thread edits, reads and collects: the
// render and tap thread never allocates (the guard aborts if it does), and the thread sanitizer build
// checks every hand-over.
#include "AudioCoreTests/Renderer/AllocationGuard.hpp"
#include "Support/BridgeFixture.hpp"

#include <chrono>
#include <thread>

using namespace BridgeTest;
using Platform::Audio::NullDeviceSettings;

TEST(Concurrency, LiveEditsWhilePlayingOnTheDeviceThread) {
    TestSupport::TempFolder root("bridge");
    const Session session = mixSession(root.path);
    DelayBank bank;
    std::atomic<bool> guard{true};
    std::atomic<std::int64_t> guardedTaps{0};
    Platform::Audio::NullAudioDevice* device = nullptr;
    KorvelPodcast::NativeAudio audio([&] {
        auto made =
            std::make_unique<Platform::Audio::NullAudioDevice>(NullDeviceSettings{48'000, 2, 2, 64, true});
        // The tap runs on the same thread just before each render block: it arms the guard there.
        made->installTap(
            64, [&](const float* const*, std::uint32_t, std::uint32_t, const Platform::Audio::RenderTime&) {
                const bool armed = guard.load();
                RendererTest::armAllocationGuard(armed);
                if (armed)
                    guardedTaps.fetch_add(1);
            });
        device = made.get();
        return made;
    });
    audio.play(session, root.path, 0, 0, std::nullopt, bank);

    Session edited = session;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1'500);
    for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
        switch (round % 4) {
        case 0:
            edited.tracks.at(1).volumeDB = -4 - round % 7;
            edited.tracks.at(1).inserts[1]->bypassed = round % 8 == 0;
            audio.state()->updateMix(edited);
            break;
        case 1:
            edited.tracks.at(0).clips.at(1).start = 110'000 + (round % 5) * 1'000;
            audio.replaceArrangement(edited, root.path);
            break;
        case 2:
            if (edited.tracks[2].inserts[3])
                edited.tracks.at(2).inserts[3].reset();
            else
                edited.tracks.at(2).inserts[3] = delayInsert(20, "Halb");
            bank.prepare(edited);
            audio.queueInserts(edited, bank);
            break;
        default:
            (void)audio.state()->levels();
            (void)audio.position();
            (void)audio.correlationProduct();
            (void)audio.spectrumSamples(true, 256);
            break;
        }
        audio.state()->collectRetiredPlugins();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    guard.store(false);
    const std::uint64_t blocks = device->renderedBlocks();
    while (device->renderedBlocks() < blocks + 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(guardedTaps.load(), 100);
    EXPECT_GT(audio.position(), 0);
    // Mix pushes leave the rendered session alone; the arrangement follows the last accepted edit.
    EXPECT_EQ(audio.state()->renderedSession().tracks[0].clips, edited.tracks[0].clips);
    audio.stop();
}
