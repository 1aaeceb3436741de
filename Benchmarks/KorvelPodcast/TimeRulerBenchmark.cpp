// The time ruler's paint, offscreen on the GUI thread, at zooms 0.5, 10, 1,000 and 768,000 points per
// second: a 1,172-point ruler (the timeline's width in the 1,390-point window) half an hour into a session
// of 10,000 clips with 300 chapters, 200 pause bars and 500 proposed camera cuts.
//   RulerScene: building the drawing list alone (ticks, labels, rectangles, flags).
//   RulerPaint: one whole paint of the ruler widget into an image (scene plus painting).
//   PlainPainterFloor: the peer, a plain QPainter loop drawing the same tick lines and label texts into
//   the same image, without the scene.
// Target: RulerPaint under 1 ms at every zoom. Each reports the one-minute load average.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Displays/PreviewMarkers.hpp"

#include "KorvelPodcast/Timeline/TimelineScroll.hpp"
#include "KorvelPodcast/Timeline/TimeRuler.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;

namespace {

constexpr int rulerWidth = 1'172;
const double zooms[] = {0.5, 10, 1'000, 768'000};

struct Rig {
    std::unique_ptr<BenchmarkStore::StoreRig> store;
    TimelineViewportState viewport;
    std::unique_ptr<TimeRuler> ruler;
    QImage image{rulerWidth, 36, QImage::Format_ARGB32_Premultiplied};

    explicit Rig(double zoom) {
        PodcastCore::Session s = BenchmarkStore::sessionWithClips();
        for (std::uint32_t c = 0; c < 300; ++c)
            s.chapters.push_back(PodcastCore::Chapter::make(numbered(4, c), "Kapitel " + std::to_string(c),
                                                            c * 48'000LL * 12 + 1'000));
        s.validate();
        store = std::make_unique<BenchmarkStore::StoreRig>("time-ruler-bench", s);
        StudioStore& st = *store->store;
        std::vector<PauseMarkerBar> bars;
        for (std::int64_t i = 0; i < 200; ++i)
            bars.push_back(
                {PodcastCore::EditRange(i * 864'000, i * 864'000 + 48'000),
                 i % 2 ? std::optional(PodcastCore::EditRange(i * 864'000 + 12'000, i * 864'000 + 36'000))
                       : std::nullopt});
        pauseMarkers(st).setBars(bars);
        std::vector<CameraCutMark> marks;
        const PodcastCore::SpeakerCutReason reasons[] = {
            PodcastCore::SpeakerCutReason::speaker, PodcastCore::SpeakerCutReason::silence,
            PodcastCore::SpeakerCutReason::overlap, PodcastCore::SpeakerCutReason::manual};
        for (std::int64_t i = 0; i < 500; ++i)
            marks.push_back({i * 345'600, (i + 1) * 345'600, reasons[i % 4]});
        cameraCutMarkers(st).setMarks(marks);
        timelineState(st).setZoom(zoom);
        // Half an hour in.
        const double origin = PodcastCore::TimelineZoom::x(48'000LL * 1'800, zoom);
        viewport.setVisibleRect(QRectF(origin, 0, rulerWidth, 400));
        ruler = std::make_unique<TimeRuler>(st, viewport, nullptr, nullptr);
        ruler->resize(rulerWidth, 36);
    }
};

void loadCounter(benchmark::State& state) {
    double load[1] = {0};
    ::getloadavg(load, 1);
    state.counters["load1"] = load[0];
}

void RulerScene(benchmark::State& state) {
    Rig rig(zooms[state.range(0)]);
    std::size_t items = 0;
    for (auto _ : state) {
        KorvelPodcast::RulerScene scene = rig.ruler->scene();
        items = scene.marks.size() + scene.labels.size();
        benchmark::DoNotOptimize(scene);
    }
    state.counters["zoom"] = zooms[state.range(0)];
    state.counters["items"] = static_cast<double>(items);
    loadCounter(state);
}

void RulerPaint(benchmark::State& state) {
    Rig rig(zooms[state.range(0)]);
    const KorvelPodcast::RulerScene scene = rig.ruler->scene();
    for (auto _ : state) {
        rig.image.fill(Qt::black);
        rig.ruler->render(&rig.image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    state.counters["zoom"] = zooms[state.range(0)];
    state.counters["ticks"] = static_cast<double>(scene.ticks.size());
    state.counters["marks"] = static_cast<double>(scene.marks.size());
    state.counters["flags"] = static_cast<double>(scene.flags.size());
    loadCounter(state);
}

void PlainPainterFloor(benchmark::State& state) {
    Rig rig(zooms[state.range(0)]);
    const KorvelPodcast::RulerScene scene = rig.ruler->scene();
    QFont font;
    font.setPixelSize(9);
    font.setFamily(QStringLiteral("monospace"));
    for (auto _ : state) {
        rig.image.fill(Qt::black);
        QPainter painter(&rig.image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        for (const auto& mark : scene.marks)
            painter.drawLine(QPointF(mark.rect.x(), 23), QPointF(mark.rect.x(), 36));
        for (const auto& label : scene.labels)
            painter.drawText(QPointF(label.anchor.x(), 16), label.text);
    }
    state.counters["zoom"] = zooms[state.range(0)];
    loadCounter(state);
}

BENCHMARK(RulerScene)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(RulerPaint)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainPainterFloor)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
