// The timeline canvas under load, offscreen on the software rasteriser, on the GUI thread.
// A session of 28 tracks (eight mono and four stereo tracks with clips, sixteen camera sound tracks
// beside video tracks, which the timeline does not show while video is off) and 10,000 clips of 10 s,
// one every 12 s per track, at zooms 0.5, 10, 100, 1,000 and 768,000, the view in the session's middle
// (12 rows of 100 points in a canvas of 1,218 × 1,300):
// - Frame: one full frame of the whole canvas widget (strip, ruler row, headers, lanes, cards) rendered
//   into an image. Target: within 16.7 ms.
// - FrameFloor: a plain QPainter loop filling the same visible clip rectangles into an image of the same
//   size, in the same run, at device pixel ratio 1 and 2.
// - ScrollStep: one 40-point scroll step, the events it causes and a whole frame after it, as Frame
//   renders it: the step's cost beside a whole frame's, which the screen does not paint for a step.
//   Reports lane rebuilds per 256 points scrolled (target: at most 1).
// - ScrollRepaint: the same step as the screen gets it: the events and the repaint of the window's
//   backing store, where the moved pixels stay and only what the step uncovers is painted. Target:
//   within 8 ms. Reports the tiles painted per step (all lanes). Run with QT_NO_FAST_SCROLL=1 for the
//   figure of a full repaint of the lanes.
// - ColdFrame: the same frame with every lane's cached tiles dropped first (what a new window or zoom costs),
//   into an image of device pixel ratio 1 and 2. Target on 4 cores: within 16.7 ms at ratio 1 and 25 ms at
//   ratio 2, at every zoom.
// - ZoomRepaint: one zoom step in to the zoom from twice it (from half of it at 768,000), about a clip's
//   start in view, as the screen gets it: the events and the backing store's repaint, every lane's tiles
//   new. The step out before it is untimed. Target: within 16.7 ms, as Frame. Reports the tiles painted
//   per step (all lanes).
// - ClipChange: a whole frame after one clip's colour changed through the store, the commit itself
//   untimed. Reports the tiles painted per change (all lanes). ClipChangeRepaint: the same change as the
//   screen gets it, the events (the lanes' new snapshots) and the backing store's repaint of what changed,
//   without a whole frame. Target: within 4 ms.
// Frame also reports the bytes of the lanes' tiles and the process's resident memory.
// - MoveDrag: one pointer event of a move drag that carries 1,000 selected clips, alone (`event_us`) and
//   with the frame of the lane stack after it (the lanes' tiles blitted, the carried cards' old and new
//   columns painted again). Target: under 2 ms per pointer event, the step within 16.7 ms on 4 cores.
// Each reports the one-minute load average. Frame, ScrollStep, ScrollRepaint, ClipChange, ClipChangeRepaint
// and MoveDrag draw at the screen's ratio: run with QT_SCALE_FACTOR=2 for their figures at ratio 2.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"

#include "KorvelPodcast/Timeline/AssetWaveformView.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

constexpr std::int64_t second = 48'000;
constexpr std::int64_t clipLength = 10 * second;
constexpr std::int64_t clipSpacing = 12 * second;
const double zooms[] = {0.5, 10, 100, 1'000, 768'000};

Session largeSession() {
    Session s = Session::podcast();
    PodcastCore::AudioAsset mono;
    mono.id = numbered(1, 1);
    mono.filename = mono.id.text() + ".f32";
    mono.name = "Aufnahme";
    mono.frames = second * 3 * 3600;
    mono.channels = 1;
    PodcastCore::AudioAsset stereo = mono;
    stereo.id = numbered(1, 2);
    stereo.filename = stereo.id.text() + ".f32";
    stereo.channels = 2;
    s.assets = std::vector<PodcastCore::AudioAsset>{mono, stereo};
    for (std::uint32_t m = 0; m < 4; ++m) {
        PodcastCore::Track extra = s.tracks[0];
        extra.id = numbered(6, m);
        extra.name = "Mono " + std::to_string(m + 5);
        s.tracks.push_back(extra);
    }
    const std::size_t ordinary = s.tracks.size();
    std::vector<PodcastCore::VideoTrack> videoTracks;
    for (std::int64_t v = 1; s.tracks.size() < 28; ++v) {
        videoTracks.push_back(PodcastCore::VideoTrack::make(v));
        PodcastCore::Track camera = s.tracks[ordinary - 1];
        camera.id = numbered(2, static_cast<std::uint32_t>(v));
        camera.name = "Kamera " + std::to_string(v);
        camera.channels = 2;
        camera.armed = false;
        camera.videoTrackID = v;
        s.tracks.push_back(camera);
    }
    s.video.tracks = videoTracks;
    std::vector<std::vector<PodcastCore::Clip>> clips(ordinary);
    for (std::uint32_t n = 0; n < 10'000; ++n) {
        const std::size_t t = n % ordinary;
        const auto& asset = s.tracks[t].channels == 1 ? mono : stereo;
        const std::int64_t i = n / static_cast<std::int64_t>(ordinary);
        clips[t].push_back(PodcastCore::Clip::make(numbered(3, n), asset.id, "Clip " + std::to_string(n),
                                                   i * clipSpacing, 0, clipLength, 2400, 2400,
                                                   static_cast<std::int64_t>(n % 9)));
    }
    for (std::size_t t = 0; t < ordinary; ++t) {
        s.tracks[t].clips = clips[t];
        s.tracks[t].displayHeight = 100; // all twelve rows in view
    }
    s.validate();
    return s;
}

void loadCounter(benchmark::State& state) {
    double load[1] = {0};
    ::getloadavg(load, 1);
    state.counters["load1"] = load[0];
}

// The resident set of this process in MiB.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double micros(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

struct Rig {
    BenchmarkStore::StoreRig store;
    std::unique_ptr<TimelineCanvas> canvas;

    Rig(const char* folder, double zoom) : store(folder, largeSession()) {
        timelineState(*store.store).setZoom(zoom);
        canvas = std::make_unique<TimelineCanvas>(*store.store, nullptr);
        canvas->resize(1218, 1300);
        canvas->show();
        QCoreApplication::processEvents();
        // The middle of the session, 100 points before a clip's start, through the scroll bridge's report.
        const double middle = PodcastCore::TimelineZoom::x(416 * clipSpacing, zoom) - 100;
        canvas->scrollTo(middle, 0);
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The waveform reads the first paint asked for end and their results are drawn before anything is
    // timed: they would otherwise land in whichever timed step they meet.
    void finishReads() {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20) // past the reads' debounce
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        AssetWaveformView::waitForReads();
        settle();
    }
    // Tiles painted by all lanes since they were made.
    int tilesPainted() const {
        int n = 0;
        for (auto* lane : canvas->lanes())
            n += lane->tiles().painted();
        return n;
    }
    // A clip in the view's middle on the first track.
    Base::UUID middleClip() const {
        AudioLane* lane = canvas->lanes().front();
        const double centre = canvas->offset() + canvas->visibleWidth() / 2;
        Base::UUID id;
        for (const auto& item : lane->snapshot().cards)
            if (auto r = lane->cardRect(item.clip.id);
                r && r->left() <= centre + 40 && r->right() >= centre - 40)
                id = item.clip.id;
        return id;
    }
    // Commits the clip's next colour through the store.
    void recolour(const Base::UUID& id, std::int64_t& colour) {
        PodcastCore::Session next = store.store->session();
        for (auto& c : next.tracks[0].clips)
            if (c.id == id)
                c.color = colour;
        colour = colour % 8 + 1;
        store.store->commit(std::move(next), StudioStore::CommitOptions::edit("Farbe"));
    }
    // An image of the canvas at the screen's ratio, which the lanes' tiles are kept for.
    QImage screenImage() const {
        const double ratio = canvas->devicePixelRatioF();
        QImage image(canvas->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        return image;
    }
    int rebuilds() const {
        int n = 0;
        for (auto* lane : canvas->lanes())
            n += lane->rebuilds();
        return n;
    }
    // The visible card rectangles in canvas coordinates.
    std::vector<QRectF> visibleCards() const {
        std::vector<QRectF> out;
        auto* stack = canvas->findChild<QWidget*>(QStringLiteral("timelineLanes"));
        for (auto* lane : canvas->lanes()) {
            const QPoint origin = lane->mapTo(canvas.get(), QPoint(0, 0));
            for (const auto& item : lane->snapshot().cards) {
                auto rect = lane->cardRect(item.clip.id);
                if (!rect)
                    continue;
                const QRectF r(lane->widgetX(rect->x()) + origin.x(), rect->y() + origin.y(), rect->width(),
                               rect->height());
                const QRectF view(stack->mapTo(canvas.get(), QPoint(0, 0)), stack->size());
                if (r.intersects(view))
                    out.push_back(r.intersected(view));
            }
        }
        return out;
    }
};

void Frame(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    Rig rig("timeline-frame-bench", zoom);
    QImage image = rig.screenImage();
    for (auto _ : state) {
        rig.canvas->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["zoom"] = zoom;
    state.counters["cards"] = static_cast<double>(rig.visibleCards().size());
    double bytes = 0;
    for (auto* lane : rig.canvas->lanes())
        bytes += static_cast<double>(lane->tiles().bytes());
    state.counters["tile_MiB"] = bytes / (1 << 20);
    state.counters["rss_MiB"] = residentMiB();
    loadCounter(state);
}

void ColdFrame(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    const double dpr = static_cast<double>(state.range(1));
    Rig rig("timeline-cold-bench", zoom);
    QImage image(rig.canvas->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    for (auto _ : state) {
        for (auto* lane : rig.canvas->lanes())
            lane->waveformsChanged(); // drops the lane's tiles
        rig.canvas->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["zoom"] = zoom;
    state.counters["ratio"] = dpr;
    loadCounter(state);
}

void ClipChange(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    Rig rig("timeline-change-bench", zoom);
    QImage image = rig.screenImage();
    rig.canvas->render(&image);
    rig.finishReads();
    const Base::UUID id = rig.middleClip();
    std::int64_t colour = 1;
    const int paintedBefore = rig.tilesPainted();
    for (auto _ : state) {
        state.PauseTiming();
        rig.recolour(id, colour);
        state.ResumeTiming();
        rig.settle();
        rig.canvas->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["tiles_per_change"] =
        static_cast<double>(rig.tilesPainted() - paintedBefore) / static_cast<double>(state.iterations());
    state.counters["zoom"] = zoom;
    loadCounter(state);
}

void ClipChangeRepaint(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    Rig rig("timeline-change-repaint-bench", zoom);
    rig.canvas->repaint();
    rig.finishReads();
    const Base::UUID id = rig.middleClip();
    std::int64_t colour = 1;
    for (auto _ : state) {
        state.PauseTiming();
        rig.recolour(id, colour);
        state.ResumeTiming();
        rig.settle();
    }
    state.counters["zoom"] = zoom;
    loadCounter(state);
}

void ZoomRepaint(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    Rig rig("timeline-zoom-repaint-bench", zoom);
    rig.canvas->repaint();
    rig.finishReads();
    const double other = zoom < 768'000 ? zoom * 2 : zoom / 2;
    const std::int64_t anchor = 416 * clipSpacing;
    int painted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Editing::setZoom(*rig.store.store, other, anchor);
        rig.settle();
        const int before = rig.tilesPainted();
        state.ResumeTiming();
        Editing::setZoom(*rig.store.store, zoom, anchor);
        rig.settle();
        state.PauseTiming();
        painted += rig.tilesPainted() - before;
        state.ResumeTiming();
    }
    state.counters["zoom"] = zoom;
    state.counters["tiles_per_step"] = static_cast<double>(painted) / static_cast<double>(state.iterations());
    loadCounter(state);
}

void FrameFloor(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    const double dpr = static_cast<double>(state.range(1));
    Rig rig("timeline-floor-bench", zoom);
    const auto rects = rig.visibleCards();
    QImage image(rig.canvas->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    const QColor fill(90, 120, 200);
    for (auto _ : state) {
        QPainter painter(&image);
        for (const auto& r : rects)
            painter.fillRect(r, fill);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["zoom"] = zoom;
    state.counters["ratio"] = dpr;
    state.counters["cards"] = static_cast<double>(rects.size());
    loadCounter(state);
}

void ScrollStep(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    Rig rig("timeline-scroll-bench", zoom);
    QImage image = rig.screenImage();
    const int before = rig.rebuilds();
    double travelled = 0;
    double direction = 40;
    for (auto _ : state) {
        const double from = rig.canvas->offset();
        if (from + direction < 0 ||
            from + direction + rig.canvas->visibleWidth() > rig.canvas->documentPoints())
            direction = -direction;
        rig.canvas->scrollTo(from + direction, 0);
        rig.settle(); // the bridge reports the new rectangle one turn later
        rig.canvas->render(&image);
        travelled += std::abs(rig.canvas->offset() - from);
    }
    const double lanes = static_cast<double>(rig.canvas->lanes().size());
    state.counters["zoom"] = zoom;
    state.counters["rebuilds_per_256pt"] =
        travelled > 0 ? (rig.rebuilds() - before) / lanes / (travelled / 256) : 0;
    loadCounter(state);
}

void ScrollRepaint(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    Rig rig("timeline-repaint-bench", zoom);
    rig.canvas->repaint(); // the backing store holds a whole frame
    rig.finishReads();
    rig.settle();
    const int before = rig.tilesPainted();
    double direction = 40;
    for (auto _ : state) {
        const double from = rig.canvas->offset();
        if (from + direction < 0 ||
            from + direction + rig.canvas->visibleWidth() > rig.canvas->documentPoints())
            direction = -direction;
        rig.canvas->scrollTo(from + direction, 0);
        rig.settle();
    }
    state.counters["zoom"] = zoom;
    state.counters["tiles_per_step"] =
        static_cast<double>(rig.tilesPainted() - before) / static_cast<double>(state.iterations());
    loadCounter(state);
}

void MoveDrag(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    Rig rig("timeline-move-bench", zoom);
    StudioStore& s = *rig.store.store;
    // 1,000 selected clips around the view's middle, the dragged one among them.
    AudioLane* lane = rig.canvas->lanes().front();
    std::optional<std::size_t> picked;
    const double centre = rig.canvas->offset() + rig.canvas->visibleWidth() / 2;
    for (std::size_t i = 0; i < lane->snapshot().cards.size(); ++i) {
        auto rect = lane->cardRect(lane->snapshot().cards[i].clip.id);
        if (rect && rect->left() <= centre && rect->right() >= centre)
            picked = i;
    }
    if (!picked) {
        state.SkipWithError("no card in the middle of the view");
        return;
    }
    std::set<Base::UUID> selection{lane->snapshot().cards[*picked].clip.id};
    for (std::uint32_t n = 0; selection.size() < 1'000; ++n)
        selection.insert(numbered(3, (5'000 + n) % 10'000));
    s.selection().setSelectedTimelineClips(selection);
    rig.settle();
    const auto rect = *lane->cardRect(lane->snapshot().cards[*picked].clip.id);
    // The middle of the card's visible part, low: the move zone of the smart tool even on a 5-point card.
    const double left = std::max(rect.left(), rig.canvas->offset());
    const double right = std::min(rect.right(), rig.canvas->offset() + rig.canvas->visibleWidth());
    const QPointF press(lane->widgetX((left + right) / 2), rect.y() + rect.height() * 0.75);
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, lane->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(lane, &event);
    };
    auto* stack = rig.canvas->findChild<QWidget*>(QStringLiteral("timelineLanes"));
    QImage image(stack->size() * stack->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(stack->devicePixelRatioF());
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    send(QEvent::MouseMove, press + QPointF(1, 0), Qt::LeftButton); // decides the move
    std::vector<double> events;
    int step = 0;
    for (auto _ : state) {
        const QPointF at = press + QPointF(2 + step++ % 200, 0);
        const auto start = std::chrono::steady_clock::now();
        send(QEvent::MouseMove, at, Qt::LeftButton);
        events.push_back(micros(std::chrono::steady_clock::now() - start));
        stack->render(&image);
    }
    if (s.timelineMove().ids().size() < 1'000)
        state.SkipWithError("the drag does not carry the selection");
    state.counters["carried"] = static_cast<double>(s.timelineMove().ids().size());
    send(QEvent::MouseButtonRelease, press, Qt::NoButton);
    std::sort(events.begin(), events.end());
    state.counters["event_us_p50"] = events[events.size() / 2];
    state.counters["event_us_max"] = events.back();
    state.counters["zoom"] = zoom;
    loadCounter(state);
}

} // namespace

BENCHMARK(Frame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(FrameFloor)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(ColdFrame)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(ZoomRepaint)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ClipChange)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ClipChangeRepaint)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ScrollStep)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(ScrollRepaint)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(MoveDrag)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(200);

// With TIMELINE_BENCH_RENDERS=<folder>, writes one cold and one warm (tiled) whole-canvas render per zoom at
// device pixel ratios 1 and 2 as PNG files and runs no benchmark: two builds' renders are compared pixel by
// pixel.
static int writeRenders(const QString& folder) {
    for (std::size_t z = 0; z < std::size(zooms); ++z) {
        Rig rig("timeline-render-bench", zooms[z]);
        for (const double dpr : {1.0, 2.0}) {
            QImage image(rig.canvas->size() * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            for (auto* lane : rig.canvas->lanes())
                lane->waveformsChanged();
            rig.canvas->render(&image);
            const QString name = QStringLiteral("%1/zoom%2-dpr%3").arg(folder).arg(z).arg(dpr);
            if (!image.save(name + QStringLiteral("-cold.png")))
                return 1;
            rig.canvas->render(&image);
            if (!image.save(name + QStringLiteral("-warm.png")))
                return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const QString folder = qEnvironmentVariable("TIMELINE_BENCH_RENDERS"); !folder.isEmpty())
        return writeRenders(folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
