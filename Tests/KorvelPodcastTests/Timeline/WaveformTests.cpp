// Waveforms on the timeline from real media: a stereo file written with libsndfile into the session's
// media folder, its peaks read through the real detailed cache and index builder, cards rendered to
// images and measured. A counting decorator around the real cache and a debounce the test fires show
// the loading rules; the live lane is fed through the store's recording preview.

#include "KorvelPodcast/Store/RecordingPreview.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/AssetWaveformView.hpp"
#include "KorvelPodcast/Timeline/LiveRecordingLane.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/WaveformPlots.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Storage/RecordingWaveform.hpp"
#include "Support/FixedUUID.hpp"

#include <sndfile.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Clip;
using PodcastCore::Session;
using PodcastCore::Track;
using WaveformSupport::DetailedWaveform;
using WaveformSupport::DetailedWaveformCache;
using WaveformSupport::WaveformIndexBuilder;
namespace fs = std::filesystem;

namespace {

constexpr double minus6dB = 0.50118723;

// Left 1 kHz at −6 dBFS, right digital silence, as the session's raw float media.
PodcastCore::AudioAsset writeStereo(const std::string& root, std::int64_t frames, std::uint8_t n = 1,
                                    double level = minus6dB) {
    PodcastCore::AudioAsset asset;
    asset.id = TestSupport::fixedID(n, 0xA7);
    asset.filename = asset.id.text() + ".f32";
    asset.name = "Sinus";
    asset.frames = frames;
    asset.channels = 2;
    fs::create_directories(fs::path(root) / "Media");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    const std::string path = root + "/Media/" + asset.filename;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i)
        samples[static_cast<std::size_t>(i) * 2] =
            static_cast<float>(level * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / 48000));
    EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    sf_close(file);
    return asset;
}

PodcastCore::TimelineDrawWindow drawWindow(double origin, double width) {
    PodcastCore::TimelineDrawWindow w;
    w.origin = origin;
    w.width = width;
    return w;
}

bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool ink(QRgb c) {
    return qRed(c) > 180 && qGreen(c) > 180 && qBlue(c) > 180;
}

// First and last row with ink in columns [x0, x1) between rows [y0, y1); none: {-1, -1}.
std::pair<int, int> inkRows(const QImage& image, int x0, int x1, int y0, int y1) {
    int first = -1, last = -1;
    for (int y = std::max(y0, 0); y < std::min(y1, image.height()); ++y)
        for (int x = x0; x < x1; ++x)
            if (ink(image.pixel(x, y))) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

// The real cache behind a decorator that counts reads and can hold a result back until released.
class CountingCache final : public DetailedWaveformCache {
  public:
    explicit CountingCache(DetailedWaveformCache& inner) : DetailedWaveformCache(1 << 20), inner_(inner) {}

    DetailedWaveform read(const PodcastCore::AudioAsset& asset, const fs::path& root,
                          const WaveformSupport::WaveformReadRequest& request) override {
        ++reads;
        DetailedWaveform result = inner_.read(asset, root, request);
        std::unique_lock lock(mutex_);
        if (hold) {
            ++held;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !hold; });
        }
        return result;
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold = false;
        changed_.notify_all();
    }
    bool waitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held > 0; });
    }

    std::atomic<int> reads{0};
    bool hold = false;
    int held = 0;

  private:
    DetailedWaveformCache& inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The 8-ms debounce as a list the test fires.
struct ManualDebounce {
    std::vector<std::function<void()>> pending;
    void fire() {
        auto now = std::move(pending);
        pending.clear();
        for (auto& f : now)
            f();
    }
};

class Waveforms : public StoreTest {
  protected:
    void SetUp() override {
        AssetWaveformView::clearRecent();
        previous = AssetWaveformView::setLoading({});
    }
    void TearDown() override {
        canvas.reset();
        AssetWaveformView::setLoading(previous);
        AssetWaveformView::clearRecent();
        StoreTest::TearDown();
    }

    static Track stereoTrack(std::int64_t color = 0) {
        Track t =
            Track::make(TestSupport::fixedID(1, 0x71), "Stereo", color, 2, 0, 0, 0, false, false, false, 0);
        t.displayHeight = 222;
        return t;
    }

    StudioStore& openCard(std::int64_t frames, std::int64_t offset, std::int64_t length, double zoom) {
        StudioStore& s = makeStore();
        asset = writeStereo(s.workRoot(), frames);
        Session session = Session::podcast();
        session.tracks = {stereoTrack()};
        session.assets.push_back(asset);
        session.tracks[0].clips.push_back(
            Clip::make(TestSupport::fixedID(1, 0xC7), asset.id, "Sinus", 0, offset, length, 0, 0, 0));
        s.setSession(std::move(session));
        timelineState(s).setZoom(zoom);
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        canvas->resize(1218, 800);
        canvas->show();
        QApplication::processEvents();
        return s;
    }
    AudioLane& lane() { return *canvas->lanes().at(0); }
    QImage render() {
        QImage image(lane().size(), QImage::Format_ARGB32);
        lane().render(&image);
        return image;
    }
    AssetWaveformView* view() { return clipWaveformView(lane(), TestSupport::fixedID(1, 0xC7)); }

    PodcastCore::AudioAsset asset;
    WaveformLoading previous;
    std::unique_ptr<TimelineCanvas> canvas;
};

TEST_F(Waveforms, CardShowsTheSineAboveAndOnlyACentreLineBelow) {
    openCard(48000, 0, 24000, 1000); // a 500-point card
    render();
    ASSERT_TRUE(view());
    ASSERT_TRUE(waitFor([&] { return view()->shown() != nullptr; }));
    EXPECT_EQ(view()->accessibilityValue(), "Zoomabhängige Min/Max-Pegel");
    // The whole canvas, as on screen: the lane paints at its place inside the window.
    QImage image(canvas->size(), QImage::Format_ARGB32);
    canvas->render(&image);
    const QPoint at = lane().mapTo(canvas.get(), QPoint(0, 0));
    QRectF card = *lane().cardRect(TestSupport::fixedID(1, 0xC7));
    card.translate(0, at.y());
    const double cardX = lane().widgetX(card.x()) + at.x();
    const WaveformLanes lanes(card.height(), 2, false);
    const int x0 = static_cast<int>(cardX + 300), x1 = x0 + 100; // clear of the name and "L"/"R"
    const auto upper = inkRows(image, x0, x1, static_cast<int>(card.y() + lanes.laneTop(0)),
                               static_cast<int>(card.y() + lanes.laneTop(0) + lanes.laneHeight));
    const double centre = card.y() + lanes.centre(0);
    const double half = minus6dB * lanes.amplitude(); // 0.5 × 0.9 of the lane, around its centre
    EXPECT_NEAR(upper.first, centre - half, 1.5);
    EXPECT_NEAR(upper.second + 1, centre + half, 1.5);
    EXPECT_NEAR((upper.second + 1 - upper.first) / lanes.laneHeight, 0.5 * 0.9, 0.03);
    // Silence leaves the lower lane its centre line: the one-pixel bars of zero peaks lie on it.
    const int lowerTop = static_cast<int>(card.y() + lanes.laneTop(1));
    const double lowerCentre = card.y() + lanes.centre(1);
    const auto lower = inkRows(image, x0, x1, lowerTop, static_cast<int>(lowerTop + lanes.laneHeight));
    ASSERT_GE(lower.first, 0);
    EXPECT_GE(lower.first, lowerCentre - 1.5);
    EXPECT_LE(lower.second, lowerCentre + 1.5);
}

TEST_F(Waveforms, GainScalesDrawnValuesWithinItsLimits) {
    openCard(48000, 0, 24000, 1000);
    render();
    ASSERT_TRUE(waitFor([&] { return view() && view()->shown() != nullptr; }));
    const DetailedWaveform waveform = *view()->shown();
    auto draw = [&](double gain) {
        QImage image(400, 200, QImage::Format_ARGB32);
        image.fill(QColor(61, 61, 64));
        QPainter p(&image);
        DetailedWaveformPlot plot;
        plot.channels = 2;
        plot.waveform = &waveform;
        plot.displayStart = 0;
        plot.scale = 1000;
        plot.gainDB = gain;
        plot.draw(p, QRectF(0, 0, 400, 200));
        return image;
    };
    const WaveformLanes lanes(200, 2, false);
    struct Case {
        double gain;
        double amplitude; // drawn value of the peaks
    };
    for (Case c : {Case{0, minus6dB}, Case{3, minus6dB * 1.4125375}, Case{20, 1.0}, Case{40, 1.0}}) {
        const auto rows =
            inkRows(draw(c.gain), 200, 300, 0, static_cast<int>(lanes.laneTop(0) + lanes.laneHeight));
        EXPECT_NEAR(rows.second + 1 - rows.first, 2 * c.amplitude * lanes.amplitude(), 1.5) << c.gain;
    }
    EXPECT_EQ(draw(-90), draw(-60));
    EXPECT_NE(draw(-60), draw(0));
}

// Peaks of 100 frames from frame 0, requested from 50 to 250: the first and last peak cover only their
// requested halves, and a mono plot has one lane.
TEST(DetailedWaveformPlot, PartialEdgePeaksCoverOnlyTheirRequestedPart) {
    DetailedWaveform w;
    w.framesPerPeak = 100;
    w.channels = 1;
    w.requestedStart = 50;
    w.requestedEnd = 250;
    w.peaks.assign(3, {-1, 1, 0, 0});
    DetailedWaveformPlot plot;
    plot.channels = 1;
    plot.waveform = &w;
    plot.scale = 48'000; // one point per frame
    QImage image(400, 120, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        plot.draw(p, QRectF(0, 0, 400, 120));
    }
    const int row = static_cast<int>(WaveformLanes(120, 1, false).centre(0)) - 10;
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        if (ink(image.pixel(x, row))) {
            first = first < 0 ? x : first;
            last = x;
        }
    EXPECT_EQ(first, 50);
    EXPECT_EQ(last, 249);
}

TEST_F(Waveforms, ARequestBeyondTheAssetShowsWaveformUnavailable) {
    openCard(48000, 36000, 24000, 1000); // the clip claims 12,000 frames the file does not have
    render();
    ASSERT_TRUE(view());
    ASSERT_TRUE(waitFor([&] { return view()->failure().has_value(); }));
    EXPECT_EQ(*view()->failure(), "Ungültiger Wellenformausschnitt.");
    EXPECT_EQ(view()->accessibilityValue(), "Ungültiger Wellenformausschnitt.");
    EXPECT_EQ(view()->shown(), nullptr);
    // The status text in place of the plot: light pixels 22 points down, 8 in.
    const QImage image = render();
    const QRectF card = *lane().cardRect(TestSupport::fixedID(1, 0xC7));
    int light = 0;
    for (int y = static_cast<int>(card.y() + 22); y < card.y() + 34; ++y)
        for (int x = static_cast<int>(lane().widgetX(card.x()) + 8); x < lane().widgetX(card.x()) + 120; ++x)
            light += qRed(image.pixel(x, y)) > 110;
    EXPECT_GT(light, 20);
}

// ---- loading rules on one view ----

class Loading : public ::testing::Test {
  protected:
    void SetUp() override {
        AssetWaveformView::clearRecent();
        root = fs::temp_directory_path() / ("waves-" + Base::UUID::random().text());
        asset = writeStereo(root.string(), 480'000);
        previous = AssetWaveformView::setLoading(
            {&counting, [this](std::function<void()> f) { debounce.pending.push_back(std::move(f)); }});
    }
    void TearDown() override {
        counting.release();
        view.reset();
        AssetWaveformView::waitForReads();
        QCoreApplication::sendPostedEvents();
        AssetWaveformView::setLoading(previous);
        AssetWaveformView::clearRecent();
        fs::remove_all(root);
    }
    AssetWaveformInput input(double scale, std::int64_t placement = 0) {
        AssetWaveformInput in;
        in.asset = asset;
        in.root = root.string();
        in.length = asset.frames;
        in.scale = scale;
        in.placement = placement;
        return in;
    }
    // Fires the debounce and waits for the view to hold the current key's result.
    bool load() {
        debounce.fire();
        return waitFor([&] { return view->loaded() && view->loaded()->key == view->key(); });
    }

    fs::path root;
    PodcastCore::AudioAsset asset;
    WaveformIndexBuilder builder;
    DetailedWaveformCache real{1 << 26, builder};
    CountingCache counting{real};
    ManualDebounce debounce;
    WaveformLoading previous;
    std::unique_ptr<AssetWaveformView> view = std::make_unique<AssetWaveformView>([] {});
};

TEST_F(Loading, KeyChangesCoalesceAndZoomingBackIsServedFromTheRecentCache) {
    for (double scale : {10.0, 20.0, 40.0})
        view->update(input(scale), 300, 1);
    EXPECT_EQ(counting.reads, 0);
    ASSERT_TRUE(load());
    EXPECT_EQ(counting.reads, 1); // only the last key was read
    const auto at40 = view->key();
    view->update(input(10), 300, 1);
    ASSERT_TRUE(load());
    EXPECT_EQ(counting.reads, 2);

    // Back to 40, a moved clip, and a new view: all at once, without a wait or a read.
    view->update(input(40), 300, 1);
    EXPECT_TRUE(debounce.pending.empty());
    ASSERT_TRUE(view->loaded());
    EXPECT_EQ(view->loaded()->key, at40);
    view->update(input(40, 96'000), 300, 1);
    EXPECT_TRUE(debounce.pending.empty());
    EXPECT_EQ(view->loaded()->key.placement, 96'000);
    AssetWaveformView fresh([] {});
    fresh.update(input(10), 300, 1);
    EXPECT_TRUE(debounce.pending.empty());
    EXPECT_NE(fresh.shown(), nullptr);
    EXPECT_EQ(counting.reads, 2);
    // Stored under placement 0: two keys, 10 last.
    ASSERT_EQ(AssetWaveformView::recentOrder().size(), 2u);
    EXPECT_EQ(AssetWaveformView::recentOrder().back().request, fresh.key().request);
    EXPECT_EQ(AssetWaveformView::recentOrder().back().placement, 0);
}

TEST_F(Loading, ALateResultAfterAKeyChangeIsNeitherShownNorKept) {
    view->update(input(10), 300, 1);
    const auto first = view->key();
    counting.hold = true;
    debounce.fire();
    ASSERT_TRUE(counting.waitHeld());
    view->update(input(20), 300, 1);
    counting.release();
    AssetWaveformView::waitForReads();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->loaded());
    EXPECT_EQ(AssetWaveformView::recent(first), nullptr);
    EXPECT_TRUE(AssetWaveformView::recentOrder().empty());
    // The current key still loads.
    ASSERT_TRUE(load());
    EXPECT_EQ(counting.reads, 2);
}

TEST_F(Loading, WhileANewResolutionLoadsTheOldPeaksStayDrawn) {
    view->update(input(10), 300, 1);
    ASSERT_TRUE(load());
    const auto* old = view->shown();
    view->update(input(20), 300, 1);
    EXPECT_EQ(view->shown(), old);
    EXPECT_EQ(view->accessibilityValue(), "Zoomabhängige Min/Max-Pegel");
    // A rewritten file (another stamp) is another source: its old peaks are not drawn.
    fs::last_write_time(root / "Media" / asset.filename,
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    view->update(input(10), 300, 1);
    EXPECT_EQ(view->shown(), nullptr);
    EXPECT_EQ(view->accessibilityValue(), "Wird geladen");
    // A clip of length 0 asks for nothing. The rewritten file's read ends first, so that it is not counted
    // as the empty clip's on a slow machine.
    debounce.fire();
    AssetWaveformView::waitForReads();
    auto empty = input(10);
    empty.length = 0;
    const int reads = counting.reads;
    view->update(empty, 300, 1);
    debounce.fire();
    AssetWaveformView::waitForReads();
    EXPECT_EQ(counting.reads, reads);
}

// Without a test's debounce every view's request waits on one timer and is read with the others of its
// source. Each view still gets the result of its own last key, read from its own asset, and nothing else
// is read: not the keys replaced in the same turn, not a view gone before the timer.
TEST_F(Loading, TheSharedDebounceReadsEachViewsLastKeyFromItsOwnAsset) {
    AssetWaveformView::setLoading({&counting, {}});
    const PodcastCore::AudioAsset quiet = writeStereo(root.string(), 480'000, 2, 0.125);
    std::vector<std::unique_ptr<AssetWaveformView>> views;
    std::vector<PodcastCore::AudioAsset> assets;
    int changes = 0;
    // More cards than one background task reads, the two assets mixed.
    for (int i = 0; i < 75; ++i) {
        const bool second = i % 3 == 1;
        AssetWaveformInput in = input(10, i * 1'000);
        if (second)
            in.asset = quiet;
        in.offset = 4'800 * i;
        in.length = 96'000;
        views.push_back(std::make_unique<AssetWaveformView>([&] { ++changes; }));
        views.back()->update(in, 300, 1);
        in.scale = 20;
        views.back()->update(in, 300, 1);
        assets.push_back(in.asset);
    }
    for (int i = 70; i < 75; ++i)
        views[static_cast<std::size_t>(i)].reset();
    EXPECT_EQ(counting.reads, 0);
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 70; ++i) {
            const auto& v = *views[static_cast<std::size_t>(i)];
            if (!v.loaded() || !(v.loaded()->key == v.key()))
                return false;
        }
        return true;
    }));
    AssetWaveformView::waitForReads();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(counting.reads, 70);
    EXPECT_EQ(changes, 70);
    for (int i = 0; i < 70; ++i) {
        const auto& v = *views[static_cast<std::size_t>(i)];
        EXPECT_EQ(v.key().placement, i * 1'000);
        EXPECT_EQ(v.loaded()->waveform, real.read(assets[static_cast<std::size_t>(i)], root, v.key().request))
            << "card " << i;
    }
}

TEST(RecentWaveforms, EvictsByCountAndBytesOldestStoredFirst) {
    AssetWaveformView::clearRecent();
    auto key = [](std::int64_t start, std::int64_t placement = 0) {
        AssetWaveformViewKey k;
        k.asset.id = TestSupport::fixedID(9, 0xA7);
        k.request = {start, start + 10, 1};
        k.placement = placement;
        return k;
    };
    auto waveform = [](std::size_t peaks) {
        DetailedWaveform w;
        w.framesPerPeak = 1;
        w.peaks.resize(peaks);
        return w;
    };
    for (int i = 0; i < 33; ++i)
        AssetWaveformView::remember(key(i, 5), waveform(1));
    auto order = AssetWaveformView::recentOrder();
    ASSERT_EQ(order.size(), 32u);
    EXPECT_EQ(order.front(), key(1));
    EXPECT_EQ(AssetWaveformView::recent(key(0)), nullptr);
    AssetWaveformView::remember(key(1), waveform(2)); // stored again: to the end
    EXPECT_EQ(AssetWaveformView::recentOrder().back(), key(1));
    EXPECT_EQ(AssetWaveformView::recentOrder().front(), key(2));
    EXPECT_EQ(AssetWaveformView::recent(key(1, 77))->peaks.size(), 2u);

    AssetWaveformView::clearRecent();
    AssetWaveformView::remember(key(0), waveform(600'000)); // 9.6 MB
    AssetWaveformView::remember(key(1), waveform(400'000)); // 16 MB together: fits
    EXPECT_EQ(AssetWaveformView::recentOrder().size(), 2u);
    AssetWaveformView::remember(key(2), waveform(100'000));
    EXPECT_EQ(AssetWaveformView::recentOrder(), (std::vector<AssetWaveformViewKey>{key(1), key(2)}));
    AssetWaveformView::remember(key(3), waveform(1'048'577)); // alone over the limit
    EXPECT_TRUE(AssetWaveformView::recentOrder().empty());
    AssetWaveformView::clearRecent();
}

// A damaged index is the cache's affair: the view still gets the true peaks, and the index is rebuilt.
TEST_F(Loading, DamagedPeakIndexStillDrawsAndIsRebuilt) {
    view->update(input(10), 300, 1);
    ASSERT_TRUE(load());
    const DetailedWaveform truth = view->loaded()->waveform;
    fs::path manifest;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == "index.json")
            manifest = entry.path();
    ASSERT_FALSE(manifest.empty());
    const std::int64_t built = builder.indexesWritten();
    for (int damage = 0; damage < 2; ++damage) {
        SCOPED_TRACE(damage);
        if (damage == 0) {
            std::ofstream(manifest) << "{\"version\":1,\"frames\":";
        } else {
            for (const auto& entry : fs::directory_iterator(manifest.parent_path()))
                if (entry.path().filename() != "index.json")
                    fs::resize_file(entry.path(), fs::file_size(entry.path()) / 3);
        }
        AssetWaveformView::clearRecent();
        DetailedWaveformCache again(1 << 26, builder);
        CountingCache counted(again);
        auto loading = AssetWaveformView::setLoading(
            {&counted, [this](std::function<void()> f) { debounce.pending.push_back(std::move(f)); }});
        auto fresh = std::make_unique<AssetWaveformView>([] {});
        fresh->update(input(10), 300, 1);
        debounce.fire();
        ASSERT_TRUE(waitFor([&] { return fresh->loaded() || fresh->failure(); }));
        ASSERT_TRUE(fresh->loaded()) << *fresh->failure();
        EXPECT_EQ(fresh->loaded()->waveform, truth);
        fresh.reset();
        AssetWaveformView::waitForReads();
        AssetWaveformView::setLoading(loading);
        // The next reader finds no usable index and builds a new one.
        DetailedWaveformCache third(1 << 26, builder);
        EXPECT_EQ(third.read(asset, root, view->key().request), truth);
        EXPECT_EQ(builder.indexesWritten(), built + damage + 1);
        EXPECT_TRUE(fs::exists(manifest));
    }
}

// ---- channel plot and live lane ----

QImage plotImage(const ChannelWaveformPlot& plot, int width = 200, int height = 120) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    plot.draw(p, QRectF(0, 0, width, height));
    return image;
}

TEST(ChannelWaveformPlot, DrawsOnlyGuidesWithoutUsablePeaksOrForSilence) {
    std::vector<WaveformSupport::WaveformPeak> loud(100, {-0.5f, 0.5f, -0.5f, 0.5f});
    std::vector<WaveformSupport::WaveformPeak> silent(100);
    ChannelWaveformPlot guides;
    guides.channels = 2;
    const QImage plain = plotImage(guides);
    ChannelWaveformPlot plot = guides;
    plot.peaks = &loud;
    plot.framesPerPeak = 480;
    plot.sampleRate = 48000;
    plot.length = 48000;
    plot.scale = 200;
    EXPECT_NE(plotImage(plot), plain);
    for (auto change : std::vector<std::function<void(ChannelWaveformPlot&)>>{
             [](auto& p) { p.framesPerPeak = 0; }, [](auto& p) { p.sampleRate = 0; },
             [](auto& p) { p.scale = 0; }, [&](auto& p) { p.peaks = &silent; },
             [](auto& p) { p.sampleRate = std::nan(""); }}) {
        ChannelWaveformPlot bad = plot;
        change(bad);
        EXPECT_EQ(plotImage(bad), plain);
    }
}

TEST(ChannelWaveformPlot, ATakeStartingLeftOfTheWindowStillShowsItsInkFromTheMatchingFrame) {
    std::vector<WaveformSupport::WaveformPeak> loud(400, {-0.5f, 0.5f, -0.5f, 0.5f});
    ChannelWaveformPlot plot;
    plot.peaks = &loud;
    plot.framesPerPeak = 480;
    plot.sampleRate = 48000;
    plot.scale = 100;
    plot.offset = 48000; // one second of the take is left of the window
    plot.length = 400 * 480 - 48000;
    const QImage image = plotImage(plot);
    int inked = 0;
    for (int x = 0; x < image.width(); ++x)
        if (qRed(image.pixel(x, 60)) > 100)
            ++inked;
    EXPECT_GT(inked, 190); // ink across the whole width, from the window's left edge
}

class LiveLane : public StoreTest {
  protected:
    void TearDown() override {
        canvas.reset();
        StoreTest::TearDown();
    }
    StudioStore& open(double zoom) {
        StudioStore& s = makeStore();
        Session session = Session::podcast();
        Track t = Track::make(TestSupport::fixedID(1, 0x72), "Host", 0, 1, 0, 0, 0, false, false, true, 0);
        Track other =
            Track::make(TestSupport::fixedID(2, 0x72), "Gast", 0, 1, 0, 0, 0, false, false, false, 0);
        session.tracks = {t, other};
        s.setSession(std::move(session));
        timelineState(s).setZoom(zoom);
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        canvas->resize(1218, 800);
        canvas->show();
        QApplication::processEvents();
        return s;
    }
    // Red outline columns of a lane's image: the first and last x with the recording colour.
    static std::pair<int, int> redColumns(const QImage& image) {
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
        return {first, last};
    }
    QImage render(int index) {
        AudioLane& l = *canvas->lanes().at(static_cast<std::size_t>(index));
        QImage image(l.size(), QImage::Format_ARGB32);
        l.render(&image);
        return image;
    }
    LiveRecordingClip clip(StudioStore& s) {
        LiveRecordingClip c;
        c.lane = s.recordingPreview().lane(TestSupport::fixedID(1, 0x72));
        c.position = s.transport().display().position;
        c.scale = timelineState(s).zoom();
        c.window = canvas->lanes().at(0)->snapshot().window;
        c.height = 100;
        return c;
    }
    std::unique_ptr<TimelineCanvas> canvas;
};

TEST_F(LiveLane, GrowsWithTheTakeThenFinalizesOnItsRecordedFrames) {
    StudioStore& s = open(100);
    const Base::UUID run = Base::UUID::random();
    const Base::UUID host = TestSupport::fixedID(1, 0x72);
    s.recordingPreview().begin(run, {s.session().tracks[0]}, 48'000, 48'000);
    EXPECT_EQ(redColumns(render(1)).first, -1); // a track that does not record
    // Just started: 3 points at x 100, guides only.
    auto c = clip(s);
    EXPECT_DOUBLE_EQ(c.slice().fullWidth, 3);
    EXPECT_DOUBLE_EQ(c.slice().origin, 100);
    EXPECT_EQ(c.header(), "Host · Aufnahme");
    auto cols = redColumns(render(0));
    EXPECT_NEAR(cols.first, 100 - canvas->offset(), 1);
    EXPECT_NEAR(cols.second - cols.first, 3, 1.5);

    // The playhead runs ahead of the peaks: the take widens with it.
    s.transport().setPosition(48'000 + 96'000);
    EXPECT_NEAR(clip(s).duration(), 2.0, 1e-9);
    cols = redColumns(render(0));
    EXPECT_NEAR(cols.second - cols.first, 200, 1.5);

    // Peaks of 1.5 s arrive (150 of 480 frames), then the stop: the recorded time alone.
    PodcastCore::RecordingWaveformUpdate update;
    update.trackID = host;
    update.frames = 72'000;
    update.framesPerPeak = 480;
    update.first = 0;
    update.peaks.assign(150, {-0.8f, 0.8f, 0, 0});
    s.recordingPreview().apply({update}, run);
    EXPECT_EQ(s.recordingPreview().lane(host)->revision(), 1);
    const QImage recording = render(0);
    // The live peaks are white over the red fill, inside the take.
    int white = 0;
    for (int y = 0; y < recording.height(); ++y)
        white += ink(recording.pixel(static_cast<int>(100 - canvas->offset() + 75), y));
    EXPECT_GT(white, 40);
    s.recordingPreview().finish();
    c = clip(s);
    EXPECT_NEAR(c.duration(), 1.5, 1e-9);
    EXPECT_EQ(c.header(), "Host · Aufnahme · wird abgeschlossen");
    EXPECT_EQ(c.accessibilityLabel(), "Host · Aufnahme · 1,5 Sekunden");
    cols = redColumns(render(0));
    EXPECT_NEAR(cols.second - cols.first, 150, 1.5);
    s.recordingPreview().clear();
    EXPECT_EQ(redColumns(render(0)).first, -1);
}

TEST_F(LiveLane, SliceOfATakeLeftOfOrOutsideTheWindowAndASampleRateOfZero) {
    StudioStore& s = open(100);
    s.recordingPreview().begin(Base::UUID::random(), {s.session().tracks[0]}, 0, 0);
    auto c = clip(s);
    EXPECT_DOUBLE_EQ(c.duration(), 0); // no rate: nothing recorded, still finite
    EXPECT_DOUBLE_EQ(c.slice().fullWidth, 3);
    s.transport().setPosition(480'000); // 10 s at zoom 100: 1,000 points
    c = clip(s);
    c.window = drawWindow(256, 512);
    EXPECT_DOUBLE_EQ(c.slice().origin, 256);
    EXPECT_DOUBLE_EQ(c.slice().localOrigin, 256);
    EXPECT_DOUBLE_EQ(c.slice().width, 512);
    c.window = drawWindow(2048, 512);
    EXPECT_DOUBLE_EQ(c.slice().width, 0);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        c.paint(p, 2048, 0);
    }
    QImage black(100, 100, QImage::Format_ARGB32);
    black.fill(Qt::black);
    EXPECT_EQ(image, black);
}

} // namespace

namespace {

// A mono file made by sox, read at a zoom whose peaks come from the peak index.
TEST(MonoWaveform, SoxSineReadThroughTheIndexHasItsLevel) {
    const fs::path root = fs::temp_directory_path() / ("waves-mono-" + Base::UUID::random().text());
    fs::create_directories(root / "Media");
    PodcastCore::AudioAsset asset;
    asset.id = Base::UUID::random();
    asset.filename = asset.id.text() + ".f32";
    asset.name = "Ton";
    asset.frames = 480'000;
    asset.channels = 1;
    const std::string command = "sox -n -r 48000 -c 1 -b 32 -e floating-point -t raw '" +
                                (root / "Media" / asset.filename).string() + "' synth 10 sine 220 vol 0.3";
    ASSERT_EQ(std::system(command.c_str()), 0);
    WaveformIndexBuilder builder;
    DetailedWaveformCache cache(1 << 26, builder);
    const PodcastCore::WaveformReadRequest r(0, asset.frames, 0, 598, 59.8, 1);
    const auto w = cache.read(asset, root, {r.start, r.end, r.framesPerPeak});
    float top = 0;
    for (const auto& p : w.peaks)
        top = std::max(top, p.leftMax);
    EXPECT_NEAR(top, 0.3, 0.01) << w.framesPerPeak << " " << w.peaks.size();
    fs::remove_all(root);
}

} // namespace
