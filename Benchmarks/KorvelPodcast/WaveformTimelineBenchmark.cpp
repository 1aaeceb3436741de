// Waveforms on the timeline, offscreen on the software rasteriser. A session of 28 tracks and 10,000
// clips over real media (two-minute mono and stereo files in the work folder, peak indexes built), the
// whole timeline canvas rendered at zooms 0.5, 10, 100, 10,000 and 768,000 and device pixel ratios 1
// and 2 after its caches are warm:
// - Frame: one full render of the canvas (target 16.7 ms); reports the cache reads made while rendering
//   frames with unchanged keys (target 0).
// - Scroll: one scroll step by 64 points and its render, back and forth (target 8 ms).
// - ScrollRepaint: the same step as the screen gets it, at the screen's ratio 1: the events and the
//   repaint of the window's backing store, where the moved pixels stay (target 8 ms). Run with
//   QT_NO_FAST_SCROLL=1 for the figure of a full repaint of the lanes.
// - Floor: the same visible card rectangles plus one plain (cosmetic) drawPolyline per card with one point
//   per device pixel of the card's visible width.
// - LiveLane: eight live lanes of 32,768 peaks each painted once per tick (target under 1 ms per lane).
// Frame also reports the bytes of the lanes' tiles and the process's resident memory. Each reports the
// one-minute load average.

#include "BenchmarkStore.hpp"
#include "PodcastCore/Storage/RecordingWaveform.hpp"

#include "KorvelPodcast/Store/RecordingPreview.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Timeline/AssetWaveformView.hpp"
#include "KorvelPodcast/Timeline/LiveRecordingLane.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

constexpr std::int64_t mediaFrames = 48'000LL * 120;
constexpr std::int64_t clipFrames = 96'000;

class CountingCache final : public WaveformSupport::DetailedWaveformCache {
  public:
    CountingCache() : DetailedWaveformCache(1 << 20) {}
    WaveformSupport::DetailedWaveform read(const PodcastCore::AudioAsset& asset,
                                           const std::filesystem::path& root,
                                           const WaveformSupport::WaveformReadRequest& request) override {
        ++reads;
        return WaveformSupport::DetailedWaveformCache::shared().read(asset, root, request);
    }
    std::atomic<std::int64_t> reads{0};
};

void writeMedia(const std::string& path, int channels) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<float> block(48'000 * static_cast<std::size_t>(channels));
    for (std::int64_t s = 0; s < mediaFrames; s += 48'000) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<float>(
                0.5 * std::sin(static_cast<double>(s + static_cast<std::int64_t>(i)) * 0.13));
        std::fwrite(block.data(), sizeof(float), block.size(), f);
    }
    std::fclose(f);
}

Session session() {
    Session s = Session::podcast();
    PodcastCore::AudioAsset mono;
    mono.id = numbered(1, 1);
    mono.filename = mono.id.text() + ".f32";
    mono.name = "Aufnahme";
    mono.frames = mediaFrames;
    mono.channels = 1;
    PodcastCore::AudioAsset stereo = mono;
    stereo.id = numbered(1, 2);
    stereo.filename = stereo.id.text() + ".f32";
    stereo.channels = 2;
    s.assets = std::vector<PodcastCore::AudioAsset>{mono, stereo};
    std::vector<PodcastCore::Track> tracks;
    for (std::uint32_t t = 0; t < 28; ++t) {
        const std::int64_t channels = t % 4 == 3 ? 2 : 1;
        auto track = PodcastCore::Track::make(numbered(2, t), "Spur " + std::to_string(t + 1), 0, channels, 0,
                                              0, 0, false, false, false, 0);
        track.displayHeight = 96;
        tracks.push_back(track);
    }
    std::uint32_t n = 0;
    for (std::size_t t = 0; n < 10'000; t = (t + 1) % tracks.size()) {
        const auto& asset = tracks[t].channels == 1 ? mono : stereo;
        const auto i = static_cast<std::int64_t>(tracks[t].clips.size());
        tracks[t].clips.push_back(PodcastCore::Clip::make(numbered(3, n++), asset.id, "Clip", i * 120'000,
                                                          (i * 48'000) % (mediaFrames - clipFrames),
                                                          clipFrames, 0, 0, 0));
    }
    s.tracks = tracks;
    return s;
}

struct Rig {
    BenchmarkStore::StoreRig store{"waveform-timeline-bench", session()};
    CountingCache counting;
    std::unique_ptr<TimelineCanvas> canvas;
    WaveformLoading previous;

    Rig() {
        const std::string media = store.store->workRoot() + "/Media";
        std::filesystem::create_directories(media);
        writeMedia(media + "/" + numbered(1, 1).text() + ".f32", 1);
        writeMedia(media + "/" + numbered(1, 2).text() + ".f32", 2);
        previous = AssetWaveformView::setLoading({&counting, {}});
        canvas = std::make_unique<TimelineCanvas>(*store.store, nullptr);
        canvas->resize(1390, 700);
        canvas->show();
        QApplication::processEvents();
    }
    ~Rig() {
        canvas.reset();
        AssetWaveformView::waitForReads();
        QCoreApplication::sendPostedEvents();
        AssetWaveformView::setLoading(previous);
        std::filesystem::remove_all(store.store->workRoot() + "/Media");
    }

    QImage frame(double dpr) {
        QImage image(canvas->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        canvas->render(&image);
        return image;
    }
    // Renders until no read is started or pending any more.
    void warm(double dpr) {
        for (int round = 0; round < 200; ++round) {
            const auto before = counting.reads.load();
            frame(dpr);
            AssetWaveformView::waitForReads();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            frame(dpr);
            AssetWaveformView::waitForReads();
            QCoreApplication::processEvents();
            if (counting.reads.load() == before && round > 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the 8-ms debounce
        }
    }
    // A render at another ratio than the screen's is what a screen of that ratio would show. While the
    // canvas is shown, the screen's own repaints (ratio 1 offscreen) would change the tiles' key on every
    // step, which no real window does: the canvas is hidden for those.
    void ratio(double dpr) {
        if (dpr == canvas->devicePixelRatioF())
            canvas->show();
        else
            canvas->hide();
        QApplication::processEvents();
    }
    void zoom(double z) {
        timelineState(*store.store).setZoom(z);
        canvas->scrollTo(0, 0);
        QApplication::processEvents();
    }
};

// Made on first use; main ends it, so the media and the temporary folder go.
std::unique_ptr<Rig>& rigSlot() {
    static std::unique_ptr<Rig> r;
    return r;
}

Rig& rig() {
    if (!rigSlot())
        rigSlot() = std::make_unique<Rig>();
    return *rigSlot();
}

void reportLoad(benchmark::State& state) {
    double load[1] = {0};
    ::getloadavg(load, 1);
    state.counters["load1"] = load[0];
}

void Frame(benchmark::State& state) {
    const double z = static_cast<double>(state.range(0)) / 10;
    const double dpr = static_cast<double>(state.range(1));
    Rig& r = rig();
    r.ratio(dpr);
    r.zoom(z);
    r.warm(dpr);
    const auto before = r.counting.reads.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(r.frame(dpr));
    state.counters["readsWhileUnchanged"] = static_cast<double>(r.counting.reads.load() - before);
    double bytes = 0;
    for (auto* lane : r.canvas->lanes())
        bytes += static_cast<double>(lane->tiles().bytes());
    state.counters["tile_MiB"] = bytes / (1 << 20);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    state.counters["rss_MiB"] =
        static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
    reportLoad(state);
}

void Scroll(benchmark::State& state) {
    const double z = static_cast<double>(state.range(0)) / 10;
    const double dpr = static_cast<double>(state.range(1));
    Rig& r = rig();
    r.ratio(dpr);
    r.zoom(z);
    const double base = std::min(2'000.0, std::max(0.0, r.canvas->documentPoints() / 4));
    r.canvas->scrollTo(base + 64, 0);
    QApplication::processEvents();
    r.warm(dpr);
    r.canvas->scrollTo(base, 0);
    QApplication::processEvents();
    r.warm(dpr);
    const auto before = r.counting.reads.load();
    bool right = true;
    for (auto _ : state) {
        r.canvas->scrollTo(right ? base + 64 : base, 0);
        right = !right;
        QApplication::processEvents();
        benchmark::DoNotOptimize(r.frame(dpr));
    }
    state.counters["reads"] = static_cast<double>(r.counting.reads.load() - before);
    reportLoad(state);
}

void ScrollRepaint(benchmark::State& state) {
    const double z = static_cast<double>(state.range(0)) / 10;
    Rig& r = rig();
    r.ratio(1);
    r.zoom(z);
    const double base = std::min(2'000.0, std::max(0.0, r.canvas->documentPoints() / 4));
    for (const double at : {base + 64, base}) {
        r.canvas->scrollTo(at, 0);
        r.canvas->repaint();
        r.warm(1);
        AssetWaveformView::waitForReads();
        QApplication::processEvents();
    }
    const auto before = r.counting.reads.load();
    bool right = true;
    for (auto _ : state) {
        r.canvas->scrollTo(right ? base + 64 : base, 0);
        right = !right;
        QApplication::processEvents();
    }
    state.counters["reads"] = static_cast<double>(r.counting.reads.load() - before);
    reportLoad(state);
}

// The same visible rectangles and one polyline per card, as wide as the card's visible part.
void Floor(benchmark::State& state) {
    const double z = static_cast<double>(state.range(0)) / 10;
    const double dpr = static_cast<double>(state.range(1));
    Rig& r = rig();
    r.zoom(z);
    auto* viewport = r.canvas->body()->viewport();
    const QRect body(viewport->mapTo(r.canvas.get(), QPoint(0, 0)), viewport->size());
    struct Card {
        QRectF rect;
        std::vector<QPointF> line;
    };
    std::vector<Card> cards;
    for (AudioLane* lane : r.canvas->lanes()) {
        const QPoint at = lane->mapTo(r.canvas.get(), QPoint(0, 0));
        if (!QRect(at, lane->size()).intersects(body))
            continue;
        for (const auto& item : lane->snapshot().cards) {
            auto rect = lane->cardRect(item.clip.id);
            if (!rect)
                continue;
            PodcastCore::ClipDrawSlice slice(rect->x(), rect->width(), lane->snapshot().window);
            if (!slice.isVisible())
                continue;
            Card c;
            c.rect =
                QRectF(at.x() + lane->widgetX(slice.origin), at.y() + rect->y(), slice.width, rect->height());
            const int points = std::max(2, static_cast<int>(slice.width * dpr));
            for (int i = 0; i < points; ++i)
                c.line.emplace_back(c.rect.x() + i / dpr, c.rect.center().y() + (i % 2 ? 10 : -10));
            cards.push_back(std::move(c));
        }
    }
    QImage image(r.canvas->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(QRectF(QPointF(0, 0), r.canvas->size()), QColor(20, 20, 22));
        QPen pen(Qt::white, 0); // cosmetic: one device pixel at any ratio, the plain line rasteriser
        p.setPen(pen);
        for (const auto& c : cards) {
            p.fillRect(c.rect, QColor(61, 61, 64));
            p.drawPolyline(c.line.data(), static_cast<int>(c.line.size()));
        }
    }
    state.counters["cards"] = static_cast<double>(cards.size());
    reportLoad(state);
}

void LiveLanes(benchmark::State& state) {
    RecordingPreview preview;
    std::vector<PodcastCore::Track> tracks;
    for (std::uint32_t t = 0; t < 8; ++t)
        tracks.push_back(PodcastCore::Track::make(numbered(4, t), "Spur", 0, t % 2 ? 2 : 1, 0, 0, 0, false,
                                                  false, true, 0));
    const Base::UUID run = numbered(5, 1);
    preview.begin(run, tracks, 0, 48'000);
    // 32,768 peaks each (10 ms a peak merged to 40 ms: a take of about 22 minutes).
    std::vector<PodcastCore::RecordingWaveformUpdate> updates;
    for (const auto& t : tracks) {
        PodcastCore::RecordingWaveformUpdate u;
        u.trackID = t.id;
        u.framesPerPeak = 1920;
        u.frames = 1920ULL * 32'768;
        u.peaks.resize(32'768);
        for (std::size_t i = 0; i < u.peaks.size(); ++i) {
            const float v = static_cast<float>(0.2 + 0.6 * std::abs(std::sin(static_cast<double>(i) * 0.01)));
            u.peaks[i] = {-v, v, -v * 0.5f, v * 0.5f};
        }
        updates.push_back(std::move(u));
    }
    preview.apply(updates, run);
    const double scale = static_cast<double>(state.range(0)) / 10;
    QImage image(1172, 96, QImage::Format_ARGB32_Premultiplied);
    std::int64_t position = 0;
    for (auto _ : state) {
        position += 1600; // one display tick
        for (const auto& t : tracks) {
            QPainter p(&image);
            LiveRecordingClip clip;
            clip.lane = preview.lane(t.id);
            clip.position = position;
            clip.scale = scale;
            const double end =
                PodcastCore::TimelineZoom::x(static_cast<std::int64_t>(1920LL * 32'768), scale);
            clip.window.origin = std::max(0.0, end - 1172);
            clip.window.width = 1172;
            clip.height = PodcastCore::TrackHeight::clipHeight(96);
            clip.paint(p, clip.window.origin, PodcastCore::TrackHeight::clipInset(96));
        }
    }
    reportLoad(state);
}

void zooms(benchmark::internal::Benchmark* b) {
    for (std::int64_t z : {5LL, 100LL, 1'000LL, 100'000LL, 7'680'000LL})
        for (std::int64_t dpr : {1LL, 2LL})
            b->Args({z, dpr});
}

} // namespace

BENCHMARK(Frame)->Apply(zooms)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(Scroll)->Apply(zooms)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ScrollRepaint)
    ->ArgsProduct({{5, 100, 1'000, 100'000, 7'680'000}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(Floor)->Apply(zooms)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(LiveLanes)->Arg(1)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(200);

// With WAVEFORM_BENCH_RENDERS=<folder>, writes one warm whole-canvas render per zoom at device pixel
// ratios 1 and 2 as PNG files and runs no benchmark: two builds' renders are compared pixel by pixel.
static int writeRenders(const QString& folder) {
    Rig& r = rig();
    for (const std::int64_t z : {5LL, 100LL, 1'000LL, 100'000LL, 7'680'000LL})
        for (const double dpr : {1.0, 2.0}) {
            r.ratio(dpr);
            r.zoom(static_cast<double>(z) / 10);
            r.warm(dpr);
            if (!r.frame(dpr).save(QStringLiteral("%1/zoom%2-dpr%3.png").arg(folder).arg(z).arg(dpr)))
                return 1;
        }
    return 0;
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const QString folder = qEnvironmentVariable("WAVEFORM_BENCH_RENDERS"); !folder.isEmpty()) {
        const int failed = writeRenders(folder);
        rigSlot().reset();
        return failed;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    rigSlot().reset();
    benchmark::Shutdown();
    return 0;
}
