#include "Platform/Media/Composition.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MoviePlayer.hpp"
#include "Support/NumberedFrames.hpp"
#include "Support/TempFolder.hpp"
#include "Support/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace Platform::Media;
using namespace std::chrono_literals;

namespace {

using TestSupport::barsOf;
using TestSupport::ManualClock;

// One movie over the whole composition, placed as it is on a canvas of its size.
MoviePlayer::Item itemOf(const std::string& path, int width, int height, int frames) {
    auto composition = std::make_shared<Composition>();
    CompositionTrack& track = composition->addTrack();
    const MediaTime length{frames * 1920, 48000};
    Composition::append(track, composition->source(path), MediaTime{0, 48000}, length);
    VideoComposition video;
    video.renderWidth = width;
    video.renderHeight = height;
    video.frameDuration = {1, 25};
    video.instructions.push_back(
        std::make_shared<StandardInstruction>(MediaTimeRange{{0, 48000}, length}, track.id, Affine{}));
    return {composition, video, nullptr, length};
}

template <typename F> bool eventually(F done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

struct Numbered : ::testing::Test {
    TestSupport::TempFolder folder{"player"};
    std::string path = folder / "bars.mov";
    ManualClock clock;
    std::atomic<int> statusReports{0};
    std::unique_ptr<MoviePlayer> player;

    void SetUp() override {
        ASSERT_TRUE(TestSupport::makeNumberedClip(path, "25", 50, 1));
        MoviePlayer::Reports reports;
        reports.statusChanged = [this](std::uint64_t) { ++statusReports; };
        player = std::make_unique<MoviePlayer>(reports, [this] { return clock.read(); });
        player->setOutputSize(320, 64);
        player->replaceItem(itemOf(path, 320, 64, 50));
        ASSERT_TRUE(eventually([&] { return player->status() == MoviePlayer::Status::readyToPlay; }));
    }
    int shown() { return barsOf(player->currentFrame()); }
};

} // namespace

TEST_F(Numbered, ExactSeeksEndOnTheLastAndSupersededOnesSayNotFinished) {
    EXPECT_EQ(shown(), 0);
    std::vector<std::promise<bool>> done(6);
    std::vector<std::future<bool>> results;
    for (auto& p : done)
        results.push_back(p.get_future());
    // A burst of seeks: only the newest must land; every one completes exactly once.
    for (int i = 0; i < 6; ++i)
        player->seek(MediaTime{(7 + 5 * i) * 1920 + 100, 48000},
                     [&done, i](bool finished) { done[i].set_value(finished); });
    std::vector<bool> finished;
    for (auto& r : results) {
        ASSERT_EQ(r.wait_for(5s), std::future_status::ready);
        finished.push_back(r.get());
    }
    EXPECT_TRUE(finished.back());
    EXPECT_EQ(shown(), 32);
    EXPECT_EQ(player->currentTime(), (MediaTime{32 * 1920 + 100, 48000}));
    // A seek superseded by a new item says not finished.
    std::promise<bool> last;
    player->seek(MediaTime{10 * 1920, 48000}, [&](bool f) { last.set_value(f); });
    player->replaceItem(itemOf(path, 320, 64, 50));
    auto f = last.get_future();
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(f.get());
}

TEST_F(Numbered, PlaysFromTheAnchorAndPausesAtTheEndWhereSetRateIsANoOp) {
    player->setRate(1, MediaTime{10 * 1920, 48000}, clock.read());
    EXPECT_EQ(player->rate(), 1);
    clock.advance(0.2); // five pictures on
    EXPECT_TRUE(eventually([&] { return shown() == 15; })) << shown();
    EXPECT_NEAR(player->currentTime().seconds(), 0.6, 1e-4);
    // A later anchor (a drift restart) jumps there.
    player->setRate(1, MediaTime{40 * 1920, 48000}, clock.read());
    clock.advance(0.04);
    EXPECT_TRUE(eventually([&] { return shown() == 41; })) << shown();
    // Past the end: paused on the last picture.
    clock.advance(1.0);
    EXPECT_TRUE(eventually([&] { return player->rate() == 0; }));
    EXPECT_EQ(player->currentTime(), (MediaTime{50 * 1920, 48000}));
    EXPECT_TRUE(eventually([&] { return shown() == 49; })) << shown();
    // Restarting there changes nothing.
    player->setRate(1, MediaTime{50 * 1920, 48000}, clock.read());
    player->setRate(1, MediaTime{60 * 1920, 48000}, clock.read());
    EXPECT_EQ(player->rate(), 0);
    // Before the end it plays again.
    player->setRate(1, MediaTime{0, 48000}, clock.read());
    EXPECT_EQ(player->rate(), 1);
}

TEST_F(Numbered, AHiddenSurfaceRendersNothingAndADeletedSourceFailsTheItemOnce) {
    player->setOutputSize(0, 0);
    EXPECT_TRUE(player->currentFrame().empty());
    const auto before = player->renderedFrames();
    std::promise<bool> done;
    player->seek(MediaTime{20 * 1920, 48000}, [&](bool f) { done.set_value(f); });
    EXPECT_TRUE(done.get_future().get());
    player->setRate(1, MediaTime{0, 48000}, clock.read());
    clock.advance(0.5);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(player->renderedFrames(), before);
    EXPECT_TRUE(player->currentFrame().empty());
    // Shown again: the picture at the current time.
    player->setOutputSize(160, 32);
    EXPECT_TRUE(eventually([&] { return shown() == 12; })) << shown();
    EXPECT_EQ(player->currentFrame().width, 160);

    // A movie deleted before the item opens it.
    const std::string gone = folder / "gone.mov";
    ASSERT_TRUE(TestSupport::makeNumberedClip(gone, "25", 10, 1));
    ::unlink(gone.c_str());
    statusReports = 0;
    player->replaceItem(itemOf(gone, 320, 64, 10));
    EXPECT_TRUE(eventually([&] { return player->status() == MoviePlayer::Status::failed; }));
    EXPECT_TRUE(player->failure());
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(statusReports.load(), 1);
    EXPECT_EQ(player->rate(), 0);
}

namespace {
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
} // namespace

TEST(MoviePlayerQueue, AFourKCompositionStaysUnderTheByteCap) {
    TestSupport::TempFolder folder{"player4k"};
    const std::string path = folder / "uhd.mov";
    ASSERT_TRUE(TestSupport::makeTestPicture(path, 3840, 2160, "25", 2));
    MoviePlayer player({}, {});
    player.setOutputSize(3840, 2160);
    player.replaceItem(itemOf(path, 3840, 2160, 50));
    ASSERT_TRUE(eventually([&] { return player.status() == MoviePlayer::Status::readyToPlay; }, 20s));
    const std::size_t before = residentBytes();
    // Playing far faster than the pictures come: the queue fills as far as the cap lets it. The first
    // picture is due in ten minutes, so none is taken off the queue while the test runs, however slow the
    // build (a thread-sanitizer build decodes the 4K pictures for longer than the two-second clip lasts).
    player.setRate(1, MediaTime{0, 48000}, std::chrono::steady_clock::now() + 600s);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(eventually([&] { return player.peakQueuedBytes() > 0; }, 30s));
    EXPECT_LE(player.peakQueuedBytes(), MoviePlayer::queueByteCap);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The queue and the picture shown, and the decoder's own frames: well below twice the cap. (The
    // sanitizers' shadow memory makes the resident size meaningless.)
    EXPECT_LT(residentBytes(), before + 2 * MoviePlayer::queueByteCap);
#else
    (void)before;
#endif
    // At the surface's size a half second fits.
    player.setOutputSize(960, 540);
    EXPECT_TRUE(eventually([&] { return player.queuedBytes() >= 10u * 960 * 540 * 4; }, 30s))
        << player.queuedBytes();
    EXPECT_LE(player.queuedBytes(), MoviePlayer::queueByteCap);
}
