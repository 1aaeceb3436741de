// The lanes' cached tiles against direct drawing. With the tiles warm, each input of a tile changes in
// turn (peaks arriving, a clip moved, trimmed, faded, recoloured, selected, hovered, undo, zoom, device
// pixel ratio, a track's height, editing refused, a scroll by a fraction of a pixel); the canvas rendered
// through the tiles must equal a render with the cache switched off within 3/255 per channel, at device
// pixel ratio 1 and 2, with the tiles painted in turn and side by side on several threads; scrolled deep
// inside one long card, it must also equal a new canvas opened there. Real store, real media written with
// libsndfile, the real peak cache.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/AssetWaveformView.hpp"
#include "KorvelPodcast/Timeline/ClipFades.hpp"
#include "KorvelPodcast/Timeline/ClipSegmentShape.hpp"
#include "KorvelPodcast/Timeline/LaneTileCache.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcastTests/Support/ImageDifference.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Support/FixedUUID.hpp"

#include <sndfile.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <vector>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::Clip;
using PodcastCore::Session;
using PodcastCore::Track;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t second = 48'000;

PodcastCore::AudioAsset writeStereo(const std::string& root) {
    PodcastCore::AudioAsset asset;
    asset.id = TestSupport::fixedID(1, 0xA8);
    asset.filename = asset.id.text() + ".f32";
    asset.name = "Sinus";
    asset.frames = 12 * second;
    asset.channels = 2;
    fs::create_directories(fs::path(root) / "Media");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    const std::string path = root + "/Media/" + asset.filename;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<std::size_t>(asset.frames) * 2);
    for (std::int64_t i = 0; i < asset.frames; ++i) {
        // A rising and falling envelope, so the bars differ along the card.
        const double t = static_cast<double>(i) / 48000;
        const double envelope = 0.2 + 0.7 * std::abs(std::sin(t * 1.7));
        samples[static_cast<std::size_t>(i) * 2] =
            static_cast<float>(envelope * std::sin(t * 2 * M_PI * 220));
        samples[static_cast<std::size_t>(i) * 2 + 1] =
            static_cast<float>(0.5 * envelope * std::sin(t * 2 * M_PI * 330));
    }
    EXPECT_EQ(sf_writef_float(file, samples.data(), asset.frames), asset.frames);
    sf_close(file);
    return asset;
}

Base::UUID card(std::uint8_t n) {
    return TestSupport::fixedID(n, 0xC8);
}

Track track(std::uint8_t n, std::int64_t channels, std::int64_t color) {
    Track t = Track::make(TestSupport::fixedID(n, 0x78), "Spur " + std::to_string(n), color, channels, 0, 0,
                          0, false, false, false, 0);
    t.displayHeight = 140;
    return t;
}

class LaneTiles : public StoreTest {
  protected:
    void SetUp() override {
        AssetWaveformView::clearRecent();
        // Reads wait until the test lets them run: the tiles are warm before the peaks arrive.
        previous = AssetWaveformView::setLoading(
            {nullptr, [this](std::function<void()> read) { pending.push_back(std::move(read)); }});
    }
    void TearDown() override {
        LaneTileCache::setEnabled(true);
        LaneTileCache::setPainters(0);
        canvas.reset();
        AssetWaveformView::waitForReads();
        QCoreApplication::sendPostedEvents();
        AssetWaveformView::setLoading(previous);
        AssetWaveformView::clearRecent();
        StoreTest::TearDown();
    }

    StudioStore& open() {
        StudioStore& s = makeStore();
        const auto asset = writeStereo(s.workRoot());
        Session session = Session::podcast();
        session.tracks = {track(1, 2, 0), track(2, 2, 4)};
        session.assets.push_back(asset);
        session.tracks[0].clips = {
            Clip::make(card(1), asset.id, "Interview", second / 2, 0, 2 * second, second / 5, 0, 0),
            Clip::make(card(2), asset.id, "Antwort", 3 * second, second, 3 * second, 0, second / 2, 2),
            Clip::make(card(3), asset.id, "Kurz", 7 * second, 2 * second, second / 40, 0, 0, 5)};
        session.tracks[1].clips = {
            Clip::make(card(4), asset.id, "Zweite Spur", second, 3 * second, 5 * second, 0, 0, 0)};
        s.setSession(std::move(session));
        timelineState(s).setZoom(100);
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        canvas->resize(1218, 600);
        canvas->show();
        QApplication::processEvents();
        return s;
    }

    // Lets the held reads run and their results land.
    void arrive() {
        for (int round = 0; round < 20 && !pending.empty(); ++round) {
            auto now = std::move(pending);
            pending.clear();
            for (auto& read : now)
                read();
            AssetWaveformView::waitForReads();
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }

    QImage render(double dpr, TimelineCanvas* other = nullptr) {
        TimelineCanvas& shown = other ? *other : *canvas;
        QImage image(shown.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::black);
        shown.render(&image);
        return image;
    }

    // The canvas through the tiles, then drawn directly, compared.
    void expectTilesMatchDirect(const std::string& step, double dpr, int tolerance = 3) {
        QApplication::processEvents();
        const QImage cached = render(dpr);
        LaneTileCache::setEnabled(false);
        const QImage direct = render(dpr);
        LaneTileCache::setEnabled(true);
        QPoint at;
        const int difference = AppTest::largestDifference(cached, direct, &at);
        EXPECT_GE(difference, 0) << step;
        EXPECT_LE(difference, tolerance)
            << step << " at dpr " << dpr << ", first worst pixel " << at.x() << ", " << at.y();
    }

    static Session edited(StudioStore& s, const std::function<void(Clip&)>& change, const Base::UUID& id) {
        Session next = s.session();
        for (auto& t : next.tracks)
            for (auto& c : t.clips)
                if (c.id == id)
                    change(c);
        return next;
    }

    std::vector<std::function<void()>> pending;
    WaveformLoading previous;
    std::unique_ptr<TimelineCanvas> canvas;
};

// One painter paints every missing tile in turn; four paint them side by side, each tile into its own
// picture, the missing tiles of both lanes at once. Cards cross tile edges: "Antwort" (300 to 600 points)
// and "Zweite Spur" (100 to 600 points) are painted into two and three tiles.
TEST_F(LaneTiles, EveryInputOfATileRedrawsItAsDirectDrawingWould) {
    for (const auto& [painters, dpr] : {std::pair{1, 1.0}, {1, 2.0}, {4, 1.0}, {4, 2.0}}) {
        SCOPED_TRACE(testing::Message() << painters << " painters, dpr " << dpr);
        LaneTileCache::setPainters(painters);
        const std::int64_t asideBefore = LaneTileCache::paintedAside();
        StudioStore& s = open();
        canvas->scrollTo(20.25, 0);
        QApplication::processEvents();
        // Warm: the cards show "Wellenform wird geladen …" in their tiles, which must go with the peaks.
        render(dpr);
        AudioLane& first = *canvas->lanes().at(0);
        ASSERT_GT(first.tiles().tileCount(), 0U) << "the canvas render goes through the tiles";
        ASSERT_EQ(first.tiles().key().devicePixelRatio, dpr) << "the tiles are those of this render";
        const int painted = first.tiles().painted();
        render(dpr);
        EXPECT_EQ(first.tiles().painted(), painted) << "an unchanged lane is blitted, not painted";
        arrive();
        expectTilesMatchDirect("peaks arrived", dpr);
        ASSERT_NE(clipWaveformView(first, card(1)), nullptr);
        ASSERT_NE(clipWaveformView(first, card(1))->shown(), nullptr);

        const auto commit = [&](Session next) {
            ASSERT_TRUE(s.commit(std::move(next), StudioStore::CommitOptions::edit("Test")));
        };
        const struct {
            const char* name;
            std::function<void()> change;
        } steps[] = {
            {"clip moved",
             [&] {
                 commit(edited(
                     s, [](Clip& c) { c.start += second / 3; }, card(1)));
             }},
            {"clip trimmed",
             [&] {
                 commit(edited(
                     s, [](Clip& c) { c.length -= second / 2; }, card(2)));
             }},
            {"clip faded",
             [&] {
                 commit(edited(
                     s, [](Clip& c) { c.fadeOut = second / 3; }, card(1)));
             }},
            {"clip recoloured",
             [&] {
                 commit(edited(
                     s, [](Clip& c) { c.color = 7; }, card(4)));
             }},
            {"clip selected", [&] { s.selection().setSelectedTimelineClips({card(2)}); }},
            {"card hovered",
             [&] {
                 const QRectF r = *first.cardRect(card(2));
                 const QPointF at(first.widgetX(r.left() + 4), r.top() + 6);
                 QMouseEvent move(QEvent::MouseMove, at, first.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                  Qt::NoModifier);
                 QApplication::sendEvent(&first, &move);
             }},
            {"undo", [&] { s.undo(); }},
            {"zoomed", [&] { timelineState(s).setZoom(250); }},
            {"scrolled by a fraction", [&] { canvas->scrollTo(canvas->offset() + 40.5, 0); }},
            {"scrolled by whole points", [&] { canvas->scrollTo(canvas->offset() + 40, 0); }},
            {"scrolled into a new draw window", [&] { canvas->scrollTo(canvas->offset() + 300, 0); }},
            {"scrolled back", [&] { canvas->scrollTo(canvas->offset() - 300, 0); }},
            {"track height", [&] { Editing::setTrackHeight(s, first.trackID(), 200); }},
            {"editing refused", [&] { s.setIsBusy(true); }},
            {"editing allowed", [&] { s.setIsBusy(false); }},
        };
        for (const auto& step : steps) {
            render(dpr); // the tiles are warm before each change
            step.change();
            QApplication::processEvents();
            render(dpr); // may start reads for a new key
            arrive();
            expectTilesMatchDirect(step.name, dpr);
        }
        // Over all the renders, not one: a painter the pool has not started when this thread has painted the
        // rest is not waited for, which on a loaded machine can happen to every painter of one render, and
        // even of the whole pass. So fresh tiles (another zoom each) are rendered until a painter of the pool
        // has painted one, a bounded number of times.
        if (painters > 1) {
            for (int more = 1; more <= 200 && LaneTileCache::paintedAside() == asideBefore; ++more) {
                timelineState(s).setZoom(250 + more);
                QApplication::processEvents();
                render(dpr);
            }
            timelineState(s).setZoom(250);
            QApplication::processEvents();
            EXPECT_GT(LaneTileCache::paintedAside(), asideBefore) << "tiles were painted on other threads";
        } else {
            EXPECT_EQ(LaneTileCache::paintedAside(), asideBefore);
        }
        // Another device pixel ratio is another key.
        render(dpr);
        const double other = dpr == 1 ? 2 : 1;
        render(other);
        EXPECT_EQ(first.tiles().key().devicePixelRatio, other);
        arrive();
        expectTilesMatchDirect("device pixel ratio", other);

        canvas.reset();
        AssetWaveformView::waitForReads();
        QCoreApplication::sendPostedEvents();
        pending.clear();
    }
    LaneTileCache::setPainters(0);
}

// A card whose numbers stay skips its view cheaply, yet what else its input holds still reaches the view
// when the lane prepares its tiles again: the ink of a recoloured track, an asset relinked to another
// file, a clip put on a second asset, another work root (then two assets' cards change in one pass).
// After each change every view holds the key a new canvas gives the card, and the canvas paints as the
// new one does.
TEST_F(LaneTiles, ACardWithTheSameNumbersStillTakesANewSourceOrInk) {
    StudioStore& s = open();
    const std::string otherRoot =
        (fs::temp_directory_path() / ("lane-root-" + Base::UUID::random().text())).string();
    const auto dropTiles = [&] {
        for (auto* lane : canvas->lanes())
            lane->waveformsChanged();
    };
    const struct {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"track recoloured",
         [&] {
             Session next = s.session();
             next.tracks[0].color = 6; // the cards of the first track have no colour of their own
             ASSERT_TRUE(s.commit(std::move(next), StudioStore::CommitOptions::edit("Test")));
         }},
        {"asset relinked to another file",
         [&] {
             // The same audio at a quarter of its level under another name.
             Session next = s.session();
             auto& asset = next.assets.at(0);
             const std::string media = s.workRoot() + "/Media/";
             std::ifstream in(media + asset.filename, std::ios::binary);
             std::vector<float> samples(static_cast<std::size_t>(asset.frames * asset.channels));
             in.read(reinterpret_cast<char*>(samples.data()),
                     static_cast<std::streamsize>(samples.size() * sizeof(float)));
             for (float& v : samples)
                 v *= 0.25f;
             asset.filename = "Leiser.f32";
             std::ofstream(media + asset.filename, std::ios::binary)
                 .write(reinterpret_cast<const char*>(samples.data()),
                        static_cast<std::streamsize>(samples.size() * sizeof(float)));
             ASSERT_TRUE(s.commit(std::move(next), StudioStore::CommitOptions::edit("Test")));
             dropTiles(); // an asset is not part of a lane's snapshot
         }},
        {"a clip of the lane on a second asset",
         [&] {
             // Then the lane holds two assets' cards, which the root's move below changes in one pass.
             Session next = s.session();
             PodcastCore::AudioAsset second = next.assets.at(0);
             second.id = TestSupport::fixedID(2, 0xA8);
             second.filename = second.id.text() + ".f32";
             const std::string media = s.workRoot() + "/Media/";
             fs::copy_file(media + next.assets.at(0).filename, media + second.filename);
             next.assets.push_back(second);
             next.tracks[0].clips.at(1).assetID = second.id;
             ASSERT_TRUE(s.commit(std::move(next), StudioStore::CommitOptions::edit("Test")));
         }},
        {"work root moved",
         [&] {
             fs::copy(s.workRoot(), otherRoot, fs::copy_options::recursive);
             s.setWorkRoot(otherRoot);
             dropTiles();
         }},
    };
    render(1);
    arrive();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        render(1);
        step.change();
        QApplication::processEvents();
        render(1);
        arrive();
        const QImage shown = render(1);
        TimelineCanvas fresh(s, nullptr);
        fresh.resize(canvas->size());
        fresh.show();
        QApplication::processEvents();
        fresh.scrollTo(canvas->offset(), 0);
        QApplication::processEvents();
        render(1, &fresh);
        arrive();
        for (std::size_t l = 0; l < canvas->lanes().size(); ++l)
            for (const auto& item : canvas->lanes()[l]->snapshot().cards) {
                const auto* view = clipWaveformView(*canvas->lanes()[l], item.clip.id);
                const auto* expected = clipWaveformView(*fresh.lanes().at(l), item.clip.id);
                ASSERT_TRUE(view && expected) << item.clip.name;
                const auto& key = view->key().asset;
                EXPECT_TRUE(view->key() == expected->key())
                    << item.clip.name << " shows " << key.root.string() << "/Media/" << key.filename
                    << ", a new canvas " << expected->key().asset.root.string() << "/Media/"
                    << expected->key().asset.filename;
            }
        QPoint at;
        EXPECT_EQ(AppTest::largestDifference(shown, render(1, &fresh), &at), 0)
            << "at " << at.x() << ", " << at.y();
    }
    canvas.reset();
    fs::remove_all(otherRoot);
}

// The tiles of a render are blitted into the image in rows side by side: the picture is the one a single
// thread's blit gives, pixel for pixel, under the whole canvas and under a region of two separate parts
// (across the lanes' rows and tiles), at both ratios.
TEST_F(LaneTiles, TilesBlittedSideBySideEqualOneThreadsBlit) {
    open();
    canvas->scrollTo(20.25, 0);
    QApplication::processEvents();
    arrive();
    const QRegion parts = QRegion(300, 40, 500, 190) + QRegion(520, 260, 300, 230);
    for (const double dpr : {1.0, 2.0})
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(testing::Message() << "dpr " << dpr << (whole ? ", whole canvas" : ", two parts"));
            QImage shown[2];
            for (const int painters : {1, 4}) {
                LaneTileCache::setPainters(painters);
                QImage& image = shown[painters == 1 ? 0 : 1];
                image = QImage(canvas->size() * dpr, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                image.fill(QColor(20, 90, 200, 128));
                for (auto* lane : canvas->lanes())
                    lane->waveformsChanged();
                canvas->render(&image, QPoint(), whole ? QRegion(canvas->rect()) : parts);
                canvas->render(&image, QPoint(), whole ? QRegion(canvas->rect()) : parts); // warm: blits only
            }
            QPoint at;
            EXPECT_EQ(AppTest::largestDifference(shown[0], shown[1], &at), 0)
                << "at " << at.x() << ", " << at.y();
        }
}

// A scroll step moves the pixels on screen and paints only the strip it uncovers: after steps across draw
// windows, by a fraction of a point and past the playhead, the window's backing store equals a fresh
// render of the canvas.
TEST_F(LaneTiles, ScrolledScreenEqualsAFreshRender) {
    StudioStore& s = open();
    timelineState(s).setZoom(250);
    s.transport().setPosition(3 * second + second / 3); // the playhead over the lanes
    QApplication::processEvents();
    arrive();
    auto screen = [&] {
        QApplication::processEvents();
        arrive();
        QApplication::processEvents();
        return canvas->screen()->grabWindow(canvas->winId()).toImage();
    };
    ASSERT_FALSE(screen().isNull());
    const int paintedBefore = canvas->lanes().at(0)->tiles().painted();
    for (const double step : {40.0, 40.0, 40.0, 200.0, -40.0, 40.5, -0.5, 40.0, -300.0, 64.0}) {
        canvas->scrollTo(canvas->offset() + step, 0);
        const QImage shown = screen();
        // In the screen's own format: text is blended differently onto an opaque target.
        QImage fresh(canvas->size(), shown.format());
        fresh.fill(Qt::black);
        LaneTileCache::setEnabled(false);
        canvas->render(&fresh);
        LaneTileCache::setEnabled(true);
        QPoint at;
        EXPECT_LE(AppTest::largestDifference(shown, fresh, &at), 3)
            << "after a step of " << step << " to " << canvas->offset() << ", at " << at.x() << ", "
            << at.y();
    }
    EXPECT_GT(canvas->lanes().at(0)->tiles().painted(), paintedBefore) << "the uncovered strips are painted";
}

// Deep in one long stereo card (zoom 10,000 and 768,000, a name longer than the overscan), steps across
// draw windows and the card's read grid keep the tiles they only move past: a step paints the strip it
// uncovers, and the canvas equals both a direct render and a new canvas opened at the same place.
TEST_F(LaneTiles, ScrollingInsideALongCardKeepsItsWaveformTiles) {
    for (const double zoom : {10'000.0, 768'000.0})
        for (const double dpr : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", dpr " << dpr);
            StudioStore& s = open();
            ASSERT_TRUE(s.commit(edited(
                                     s,
                                     [](Clip& c) {
                                         c.name = "Interview mit der Gästin über das neue Buch, Teil eins "
                                                  "bis drei, ungekürzt und ohne Pause";
                                     },
                                     card(1)),
                                 StudioStore::CommitOptions::edit("Test")));
            timelineState(s).setZoom(zoom);
            // The offscreen screen's own repaints at ratio 1 would make every tile of a finer render anew.
            if (dpr != canvas->devicePixelRatioF())
                canvas->hide();
            AudioLane& first = *canvas->lanes().at(0);
            const double cardStart = first.cardRect(card(1))->x();
            // Just left of a draw window's step (the window moves at offsets 256·k).
            const double base = std::floor((cardStart + 2'500) / 256) * 256 - 20;
            const auto settle = [&](double at) {
                canvas->scrollTo(at, 0);
                QApplication::processEvents();
                render(dpr);
                arrive();
                return render(dpr);
            };
            settle(base);
            const PodcastCore::TimelineDrawWindow window = first.snapshot().window;
            const int painted = first.tiles().painted();
            const QImage stepped = settle(base + 40);
            ASSERT_NE(first.snapshot().window, window) << "the step reaches a new draw window";
            EXPECT_LE(first.tiles().painted() - painted, 2) << "only the uncovered strip is painted";

            for (const double step : {0.0, 300.0, 700.0, -1'500.0, -2'400.0, 64.0}) {
                const QImage shown = step == 0 ? stepped : settle(canvas->offset() + step);
                expectTilesMatchDirect("step " + std::to_string(step), dpr);
                TimelineCanvas fresh(s, nullptr);
                fresh.resize(canvas->size());
                fresh.show();
                QApplication::processEvents();
                fresh.scrollTo(canvas->offset(), 0);
                QApplication::processEvents();
                ASSERT_EQ(fresh.offset(), canvas->offset());
                render(dpr, &fresh);
                arrive();
                QPoint at;
                EXPECT_LE(AppTest::largestDifference(shown, render(dpr, &fresh), &at), 3)
                    << "a new canvas at " << canvas->offset() << " differs at " << at.x() << ", " << at.y();
            }
            canvas.reset();
            AssetWaveformView::waitForReads();
            QCoreApplication::sendPostedEvents();
            pending.clear();
        }
}

// A move drag keeps the lanes on their tiles: each step repaints the carried cards' columns where they
// were and where they are, the canvas equals direct drawing at every step (a carried card passing under a
// later one, a fraction of a point, the drop), and a lane that carries nothing paints no tile meanwhile.
TEST_F(LaneTiles, AMoveDragRepaintsTheCarriedCardsThroughTheTiles) {
    for (const auto& [painters, dpr] : {std::pair{1, 1.0}, {4, 1.0}, {4, 2.0}}) {
        SCOPED_TRACE(testing::Message() << painters << " painters, dpr " << dpr);
        LaneTileCache::setPainters(painters);
        StudioStore& s = open();
        if (dpr != canvas->devicePixelRatioF())
            canvas->hide();
        render(dpr);
        arrive();
        render(dpr);
        AudioLane& first = *canvas->lanes().at(0);
        AudioLane& second = *canvas->lanes().at(1);
        s.selection().setSelectedTimelineClips({card(1), card(3)});
        QApplication::processEvents();
        render(dpr);
        const QRectF r = *first.cardRect(card(1));
        const QPointF press(first.widgetX(r.center().x()), r.top() + r.height() * 0.75);
        const auto send = [&](QEvent::Type type, QPointF at) {
            QMouseEvent event(
                type, at, first.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&first, &event);
        };
        send(QEvent::MouseButtonPress, press);
        const int firstBefore = first.tiles().painted();
        const int secondBefore = second.tiles().painted();
        for (const double dx : {1.0, 40.0, 137.5, 180.0, 120.0}) {
            send(QEvent::MouseMove, press + QPointF(dx, 0));
            ASSERT_EQ(s.timelineMove().ids().size(), 2U);
            render(dpr);
            arrive();
            EXPECT_FALSE(first.drawsDirectly());
            EXPECT_GT(first.tiles().tileCount(), 0U) << "the carrying lane keeps its tiles";
            expectTilesMatchDirect("moved by " + std::to_string(dx), dpr, 1);
        }
        EXPECT_GT(first.tiles().painted(), firstBefore) << "the carried columns are painted again";
        EXPECT_EQ(second.tiles().painted(), secondBefore) << "a lane that carries nothing is only blitted";
        send(QEvent::MouseButtonRelease, press + QPointF(120, 0));
        QApplication::processEvents();
        EXPECT_TRUE(s.timelineMove().ids().empty());
        ASSERT_GT(first.cardRect(card(1))->x(), r.x() + 100) << "the drop moved the selection";
        render(dpr);
        arrive();
        expectTilesMatchDirect("dropped", dpr, 1);

        canvas.reset();
        AssetWaveformView::waitForReads();
        QCoreApplication::sendPostedEvents();
        pending.clear();
    }
    LaneTileCache::setPainters(0);
}

// Translucent ramps and borders drawn opaque into a scratch image and blitted at their alpha cover each
// pixel as the translucent shape drawn in place does, also on a dimmed card and across a clip.
TEST(PaintTranslucent, CoversEveryPixelAsTheShapeDrawnInPlace) {
    using Draw = std::function<void(QPainter&, const QColor&)>;
    const struct {
        const char* name;
        QColor colour;
        Draw draw;
        QRectF bounds;
    } shapes[] = {
        {"steep ramp line", QColor::fromRgbF(1, 1, 1, 0.95f),
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.8));
             p.drawLine(QPointF(10.3, 95.2), QPointF(14.7, 8.6));
         },
         QRectF(QPointF(10.3, 8.6), QPointF(14.7, 95.2)).adjusted(-1.8, -1.8, 1.8, 1.8)},
        {"shallow ramp line", QColor::fromRgbF(1, 1, 1, 0.95f),
         [](QPainter& p, const QColor& c) {
             p.setPen(QPen(c, 1.8));
             p.drawLine(QPointF(-400.6, 90.2), QPointF(520.3, 30.45));
         },
         QRectF(QPointF(-400.6, 30.45), QPointF(520.3, 90.2)).adjusted(-1.8, -1.8, 1.8, 1.8)},
        {"shade polygon", QColor::fromRgbF(0, 0, 0, 0.23f),
         [](QPainter& p, const QColor& c) {
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPolygon(
                 QPolygonF{QPointF(20.25, 8.5), QPointF(61.6, 8.5), QPointF(61.6, 12), QPointF(20.25, 95)});
         },
         QRectF(20.25, 8.5, 41.35, 86.5)},
    };
    for (const double dpr : {1.0, 2.0})
        for (const double opacity : {1.0, 0.5})
            for (const auto& shape : shapes) {
                SCOPED_TRACE(shape.name);
                auto paint = [&](bool blitted) {
                    QImage image(QSize(128, 104) * dpr, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(dpr);
                    image.fill(QColor(70, 90, 140));
                    QPainter p(&image);
                    p.setRenderHint(QPainter::Antialiasing, true);
                    p.setClipRect(QRectF(2, 3, 122, 99));
                    p.setOpacity(opacity);
                    if (blitted)
                        paintTranslucent(p, shape.bounds, shape.colour, shape.draw);
                    else
                        shape.draw(p, shape.colour);
                    return image;
                };
                QPoint at;
                EXPECT_LE(AppTest::largestDifference(paint(true), paint(false), &at), 3)
                    << "at dpr " << dpr << ", opacity " << opacity << ", " << at.x() << ", " << at.y();
            }
}

namespace {

// A 128 × 104 point image at `dpr` that `draw` paints antialiased, at `opacity`, clipped one point
// beyond the card's `area` as a lane clips a card.
QImage paintedCard(double dpr, const QRectF& area, double opacity,
                   const std::function<void(QPainter&)>& draw) {
    QImage image(QSize(128, 104) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(70, 90, 140));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipRect(area.adjusted(-1, -1, 1, 1));
    p.setOpacity(opacity);
    draw(p);
    return image;
}

} // namespace

// A card's body, its middle rows filled as pixel bands, looks as its outline filled in place.
TEST(PaintTranslucent, CardBodyLooksAsTheOutlineFilledInPlace) {
    const struct { bool left, right; } ends[] = {{true, true}, {false, true}, {false, false}};
    const QColor colour(200, 120, 40);
    for (const double dpr : {1.0, 1.5, 2.0})
        for (const double opacity : {1.0, 0.5})
            for (const auto end : ends)
                for (const QRectF area :
                     {QRectF(10.5, 6.25, 47.7, 91.5), QRectF(-30.2, 8, 140.4, 80.6),
                      QRectF(40.3, 7.5, 3, 88.25), QRectF(20, 8, 5, 88), QRectF(60.7, 40.2, 30, 4.5)}) {
                    const QImage banded = paintedCard(dpr, area, opacity, [&](QPainter& p) {
                        fillClipSegment(p, area, end.left, end.right, colour);
                    });
                    const QImage filled = paintedCard(dpr, area, opacity, [&](QPainter& p) {
                        p.fillPath(clipSegmentPath(area, end.left, end.right), colour);
                    });
                    QPoint at;
                    EXPECT_LE(AppTest::largestDifference(banded, filled, &at), 3)
                        << "at dpr " << dpr << ", opacity " << opacity << ", ends " << end.left << end.right
                        << ", " << at.x() << ", " << at.y();
                }
}

// A card's edges, each line filled or blitted on its own, look as the edge path stroked in place.
TEST(PaintTranslucent, CardEdgesLookAsTheEdgePathStrokedInPlace) {
    const struct { bool left, right; } ends[] = {{true, true}, {true, false}, {false, false}};
    for (const double dpr : {1.0, 1.5, 2.0})
        for (const bool highlighted : {false, true})
            for (const double opacity : {1.0, 0.5})
                for (const auto end : ends)
                    for (const QRectF area : {QRectF(10.5, 6.25, 47.7, 91.5), QRectF(-30.2, 8, 140.4, 80.6),
                                              QRectF(40.3, 7.5, 3, 88.25), QRectF(20, 8, 5, 88)}) {
                        const QColor colour = highlighted ? QColor(230, 230, 235) : QColor(255, 255, 255, 38);
                        const double width = highlighted ? 1.5 : 0.5;
                        const QImage edges = paintedCard(dpr, area, opacity, [&](QPainter& p) {
                            paintClipEdges(p, area, end.left, end.right, colour, width);
                        });
                        const QImage stroked = paintedCard(dpr, area, opacity, [&](QPainter& p) {
                            QPainterPath border;
                            border.moveTo(area.topLeft());
                            border.lineTo(area.topRight());
                            border.moveTo(area.bottomLeft());
                            border.lineTo(area.bottomRight());
                            if (end.left) {
                                border.moveTo(area.topLeft());
                                border.lineTo(area.bottomLeft());
                            }
                            if (end.right) {
                                border.moveTo(area.topRight());
                                border.lineTo(area.bottomRight());
                            }
                            p.setBrush(Qt::NoBrush);
                            p.setPen(QPen(colour, width));
                            p.drawPath(border);
                        });
                        QPoint at;
                        EXPECT_LE(AppTest::largestDifference(edges, stroked, &at), 3)
                            << "at dpr " << dpr << ", highlighted " << highlighted << ", opacity " << opacity
                            << ", ends " << end.left << end.right << ", " << at.x() << ", " << at.y();
                    }
}

// On narrow cards both fades share one pass per kind: each card must still look as its shades and ramps
// drawn one by one, in order (the fade-in's shade and ramp, then the fade-out's), with every width,
// sub-pixel phase, fade length, opacity and device pixel ratio the table holds.
TEST(PaintClipFades, NarrowCardLooksAsEachShadeAndRampDrawnInTurn) {
    const std::int64_t length = 10 * second;
    const struct {
        double width;
        std::int64_t fadeIn, fadeOut;
        bool includeOut;
        double visible = 0; // the card's visible part from its start; 0: all of it
    } cards[] = {
        {3, 2400, 2400, true},             // the narrowest card
        {6, 5 * second, 5 * second, true}, // ramps meeting in the middle
        {5, 2400, 2400, true},             // zoom 0.5: sub-pixel shades
        {7.3, second / 2, second, true},   // shades of a few pixels
        {14, 2400, 3 * second, true},      // with handles
        {5, 2400, 0, true},                // one fade only
        {9, second, second, false},        // the end joined to a crossfade
        {5, second / 3, 2400, true, 0.05}, // a tile's edge inside the fade-in: the ramp short of the top
    };
    for (const double dpr : {1.0, 1.5, 2.0, 3.0})
        for (const double opacity : {1.0, 0.5})
            for (const double left : {10.0, 10.3, 10.77})
                for (const auto& c : cards) {
                    const Clip clip = Clip::make(card(9), TestSupport::fixedID(1, 0xA8), "Schmal", 0, 0,
                                                 length, c.fadeIn, c.fadeOut, 0);
                    const double height = 86;
                    const QPointF origin(left, 7.25);
                    const double visible = c.visible > 0 ? c.visible : c.width;
                    auto paint = [&](bool merged) {
                        QImage image(QSize(40, 104) * dpr, QImage::Format_ARGB32_Premultiplied);
                        image.setDevicePixelRatio(dpr);
                        image.fill(QColor(70, 90, 140));
                        QPainter p(&image);
                        p.setRenderHint(QPainter::Antialiasing, true);
                        p.setClipRect(QRectF(origin, QSizeF(c.width, height)).adjusted(-1, -1, 1, 1));
                        p.setOpacity(opacity);
                        const ClipFadeOverlay overlay{clip, c.width, 0, visible, height, true, c.includeOut};
                        if (merged) {
                            paintClipFades(p, overlay, origin);
                            return image;
                        }
                        const PodcastCore::ClipFadeGeometry geometry(clip, c.width, height);
                        std::optional<PodcastCore::VisibleFadeRamp> ramps[2] = {
                            PodcastCore::VisibleFadeRamp::make(0, geometry.fadeInX, 0, visible, true),
                            c.includeOut && c.fadeOut > 0 ? PodcastCore::VisibleFadeRamp::make(
                                                                geometry.fadeOutX, c.width, 0, visible, false)
                                                          : std::nullopt};
                        const double top = FadeDrawing::top(height);
                        const double bottom = FadeDrawing::bottom(height);
                        for (const auto& ramp : ramps) {
                            if (!ramp)
                                continue;
                            const QPolygonF shade{
                                origin + QPointF(ramp->first, top), origin + QPointF(ramp->last, top),
                                origin + QPointF(ramp->last, bottom - ramp->lastGain * (bottom - top)),
                                origin + QPointF(ramp->first, bottom - ramp->firstGain * (bottom - top))};
                            paintTranslucent(p, shade.boundingRect(), QColor::fromRgbF(0, 0, 0, 0.23f),
                                             [&](QPainter& q, const QColor& colour) {
                                                 q.setPen(Qt::NoPen);
                                                 q.setBrush(colour);
                                                 q.drawPolygon(shade);
                                             });
                            FadeDrawing::strokeRamp(p, *ramp, height, origin);
                        }
                        if (c.width >= 12)
                            for (bool start : {true, false})
                                if (start || c.includeOut)
                                    FadeDrawing::handle(p,
                                                        QRectF(origin.x() + geometry.handleX(start) - 3.5,
                                                               origin.y() + geometry.handleY - 3.5, 7, 7),
                                                        (start ? c.fadeIn : c.fadeOut) >= 1);
                        return image;
                    };
                    QPoint at;
                    EXPECT_LE(AppTest::largestDifference(paint(true), paint(false), &at), 3)
                        << "width " << c.width << " at " << left << ", dpr " << dpr << ", opacity " << opacity
                        << ", pixel " << at.x() << ", " << at.y();
                }
}

// A fade narrower than a device pixel or two is blitted from its drawing at the same phase: cards at phases
// a hair apart (the second and later of each group take the first one's picture) and a whole pixel apart
// look within 1/255 as their ramps stroked through the scratch in place, at ratios 1 and 2.
TEST(PaintClipFades, NarrowRampBlittedForItsPhaseLooksAsStrokedInPlace) {
    const std::int64_t length = 10 * second;
    const Clip clip =
        Clip::make(card(9), TestSupport::fixedID(1, 0xA8), "Schmal", 0, 0, length, 2400, 4800, 0);
    const double height = 86;
    for (const double dpr : {1.0, 2.0})
        for (const double opacity : {1.0, 0.5})
            for (const double base : {10.0, 10.41, 10.77})
                for (const double step : {0.0, 0.0003, 0.0009, 1.0, 6.0004})
                    for (const double width : {5.0, 3.0}) {
                        const QPointF origin(base + step, 7.25);
                        auto paint = [&](bool blitted) {
                            QImage image(QSize(40, 104) * dpr, QImage::Format_ARGB32_Premultiplied);
                            image.setDevicePixelRatio(dpr);
                            image.fill(QColor(70, 90, 140));
                            QPainter p(&image);
                            p.setRenderHint(QPainter::Antialiasing, true);
                            p.setClipRect(QRectF(origin, QSizeF(width, height)).adjusted(-1, -1, 1, 1));
                            p.setOpacity(opacity);
                            if (blitted) {
                                paintClipFades(p, {clip, width, 0, width, height, true, true}, origin);
                                return image;
                            }
                            // The shades move no pixel by more than 1.5/255: only the ramps, in turn.
                            const PodcastCore::ClipFadeGeometry geometry(clip, width, height);
                            for (const auto& ramp :
                                 {PodcastCore::VisibleFadeRamp::make(0, geometry.fadeInX, 0, width, true),
                                  PodcastCore::VisibleFadeRamp::make(geometry.fadeOutX, width, 0, width,
                                                                     false)})
                                if (ramp)
                                    FadeDrawing::strokeRamp(p, *ramp, height, origin);
                            return image;
                        };
                        QPoint at;
                        EXPECT_LE(AppTest::largestDifference(paint(true), paint(false), &at), 1)
                            << "at " << origin.x() << ", width " << width << ", dpr " << dpr << ", opacity "
                            << opacity << ", pixel " << at.x() << ", " << at.y();
                    }
}

// The fade handle blitted from its drawing at the same device-pixel phase looks as the path drawn in place.
TEST(FadeHandle, BlittedHandleLooksAsThePathDrawnInPlace) {
    for (const double dpr : {1.0, 2.0})
        for (const bool faded : {false, true})
            for (const QPointF at :
                 {QPointF(10, 12), QPointF(10.3, 12.5), QPointF(17.5, 9.77), QPointF(3.21, 4.04)}) {
                auto paint = [&](bool blitted) {
                    QImage image(QSize(32, 28) * dpr, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(dpr);
                    image.fill(QColor(70, 90, 140));
                    QPainter p(&image);
                    p.setRenderHint(QPainter::Antialiasing, true);
                    const QRectF square(at, QSizeF(7, 7));
                    if (blitted) {
                        FadeDrawing::handle(p, square, faded);
                    } else {
                        QPainterPath path;
                        path.addRoundedRect(square, 1, 1);
                        p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.7f), 1));
                        p.setBrush(faded ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, 0.55f));
                        p.drawPath(path);
                    }
                    return image;
                };
                QPoint where;
                EXPECT_LE(AppTest::largestDifference(paint(true), paint(false), &where), 3)
                    << "at " << at.x() << ", " << at.y() << ", dpr " << dpr << ", faded " << faded
                    << ", pixel " << where.x() << ", " << where.y();
            }
}

// Qt's global pool also runs long jobs (clip processing, plug-in scans). A paint whose helpers cannot start
// because every pool thread is busy paints its tiles and blits its rows itself and returns; it does not wait
// for the helpers.
// Each tile here is 40 rows high, too few for the raster engine to hand its fills to the pool.
TEST(LaneTileBatch, ABusyPoolDoesNotHoldUpThePaint) {
    LaneTileCache::setPainters(4);
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    std::mutex lock;
    std::condition_variable changed;
    int busy = 0;
    bool released = false, lateRelease = false;
    for (int i = 0; i < threads; ++i)
        pool.start([&] {
            std::unique_lock held(lock);
            ++busy;
            changed.notify_all();
            // Let go when told, or on its own after a while, which the check below sees as the paint
            // having waited for the pool.
            if (!changed.wait_for(held, std::chrono::seconds(10), [&] { return released; }))
                lateRelease = true;
        });
    {
        std::unique_lock held(lock);
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(10), [&] { return busy == threads; }));
    }
    LaneTileCache cache;
    QImage target(1024, 40, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    int prepared = 0;
    {
        QPainter p(&target);
        cache.draw(
            p, 100, QSize(1024, 40), 0, QRect(0, 0, 1024, 40), [&](const QRectF&, double) { ++prepared; },
            [](QPainter& painter, const QRectF& area) { painter.fillRect(area, QColor(200, 40, 40)); });
    }
    // A blit large enough to go to the painters in rows (256 K pixels) is blitted here while none can
    // start; its tiles are filled in bands of 32 rows, below the raster engine's threshold.
    LaneTileCache tall;
    QImage high(1024, 256, QImage::Format_ARGB32_Premultiplied);
    high.fill(Qt::black);
    {
        QPainter p(&high);
        tall.draw(p, 100, QSize(1024, 256), 0, QRect(0, 0, 1024, 256), [](const QRectF&, double) {},
                  [](QPainter& painter, const QRectF& area) {
                      for (double y = area.top(); y < area.bottom(); y += 32)
                          painter.fillRect(QRectF(area.left(), y, area.width(), 32), QColor(40, 200, 40));
                  });
    }
    bool stillBusy = false;
    {
        const std::lock_guard held(lock);
        stillBusy = !lateRelease;
        released = true;
        changed.notify_all();
    }
    pool.waitForDone();
    LaneTileCache::setPainters(0);
    EXPECT_TRUE(stillBusy) << "the paint waited until the pool's jobs ended";
    EXPECT_EQ(cache.tileCount(), 4U);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(target.pixel(0, 0), qRgb(200, 40, 40));
    EXPECT_EQ(target.pixel(1023, 39), qRgb(200, 40, 40));
    EXPECT_EQ(high.pixel(0, 0), qRgb(40, 200, 40));
    EXPECT_EQ(high.pixel(1023, 255), qRgb(40, 200, 40));
}

} // namespace
