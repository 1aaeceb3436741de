#include "KorvelPodcast/Timeline/LaneTileCache.hpp"
#include "PodcastDSP/SideBySide.hpp"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cmath>
#include <limits>

namespace KorvelPodcast {

namespace {

bool& switchedOn() {
    static bool on = true;
    return on;
}

bool whole(double v) {
    return std::abs(v - std::round(v)) < 1e-6;
}

std::atomic<int>& paintersSet() {
    static std::atomic<int> count{0};
    return count;
}

std::atomic<std::int64_t> asideCount{0}; // tiles painted by helper threads

} // namespace

bool LaneTileCache::enabled() {
    return switchedOn();
}

void LaneTileCache::setEnabled(bool on) {
    switchedOn() = on;
}

int LaneTileCache::painters() {
    if (const int set = paintersSet().load(); set > 0)
        return set;
    static const int cores = static_cast<int>(std::min(PodcastDSP::usableCores(), 8u));
    return cores;
}

void LaneTileCache::setPainters(int count) {
    paintersSet() = std::max(0, count);
}

std::int64_t LaneTileCache::paintedAside() {
    return asideCount.load();
}

bool LaneTileCache::usable(const QPainter& painter) {
    if (!switchedOn() || !painter.device() || !painter.paintEngine() ||
        painter.paintEngine()->type() != QPaintEngine::Raster || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform t = painter.deviceTransform();
    return t.type() <= QTransform::TxScale && t.m11() > 0 && std::abs(t.m11() - t.m22()) < 1e-9 &&
           whole(t.dx()) && whole(t.dy());
}

void LaneTileCache::invalidate() {
    tiles_.clear();
}

LaneTileCache::Span LaneTileCache::extent(std::int64_t index) const {
    const double dpr = key_.devicePixelRatio > 0 ? key_.devicePixelRatio : 1;
    const auto span = static_cast<double>(std::ceil(tileWidth * dpr));
    return {static_cast<double>(index) * span / dpr - 1, static_cast<double>(index + 1) * span / dpr + 1};
}

void LaneTileCache::keepOnly(const Span& inside, const std::vector<Span>& changed) {
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        const Span e = extent(it->first);
        bool keep = e.first >= inside.first && e.second <= inside.second;
        for (const Span& c : changed)
            keep = keep && (c.second < e.first || c.first > e.second);
        it = keep ? std::next(it) : tiles_.erase(it);
    }
}

void LaneTileCache::drop(const Span& range) {
    keepOnly({-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}, {range});
}

std::int64_t LaneTileCache::bytes() const {
    std::int64_t total = 0;
    for (const auto& [index, tile] : tiles_)
        total += tile.sizeInBytes();
    return total;
}

LaneTileCache::Target LaneTileCache::Target::of(const QPainter& painter) {
    return {painter.deviceTransform().m11(), painter.device()->devicePixelRatioF(), painter.font()};
}

std::int64_t LaneTileCache::Grid::tileAt(double widgetX) const {
    const auto x = static_cast<std::int64_t>(std::floor(widgetX * dpr)) + base;
    return x >= 0 ? x / span : -((-x + span - 1) / span);
}

double LaneTileCache::Grid::leftOf(std::int64_t index) const {
    return static_cast<double>(index * span - base) / dpr;
}

std::pair<LaneTileCache::Key, LaneTileCache::Grid> LaneTileCache::place(const Target& target, double zoom,
                                                                        const QSize& lane, double offset) {
    const double dpr = target.devicePixelRatio;
    // Document device pixels: tile k starts at k·span + the offset's fraction, which lands every tile on
    // a whole device pixel of the lane at any offset with the same fraction.
    const double deviceOffset = offset * dpr;
    double floor = std::floor(deviceOffset);
    auto phase = static_cast<std::int64_t>(std::llround((deviceOffset - floor) * 256));
    if (phase == 256) {
        phase = 0;
        floor += 1;
    }
    return {Key{zoom, dpr, target.widgetRatio, lane.height(), phase},
            Grid{static_cast<std::int64_t>(std::ceil(tileWidth * dpr)),
                 static_cast<int>(std::ceil(lane.height() * dpr)), static_cast<std::int64_t>(floor), dpr}};
}

LaneTileCache::Grid LaneTileCache::grid(const Target& target, double zoom, const QSize& lane, double offset) {
    const auto [key, g] = place(target, zoom, lane, offset);
    if (!(key == key_)) {
        tiles_.clear();
        key_ = key;
    }
    return g;
}

bool LaneTileCache::complete(const Target& target, double zoom, const QSize& lane, double offset,
                             const QRect& exposed) const {
    const auto [key, g] = place(target, zoom, lane, offset);
    if (exposed.isEmpty())
        return true;
    if (!(key == key_))
        return false;
    const std::int64_t last = g.tileAt(exposed.left() + exposed.width() - 1e-3);
    for (std::int64_t k = g.tileAt(exposed.left()); k <= last; ++k)
        if (!tiles_.count(k))
            return false;
    return true;
}

void LaneTileCache::Batch::add(LaneTileCache& cache, const Target& target, double zoom, const QSize& lane,
                               double offset, const QRect& exposed, const Prepare& prepare,
                               const Paint& paint) {
    if (exposed.isEmpty())
        return;
    const Grid g = cache.grid(target, zoom, lane, offset);
    const std::int64_t first = g.tileAt(exposed.left());
    const std::int64_t last = g.tileAt(exposed.left() + exposed.width() - 1e-3);
    const Paint* shared = nullptr;
    for (std::int64_t k = first; k <= last;) {
        if (cache.tiles_.count(k)) {
            ++k;
            continue;
        }
        std::int64_t end = k;
        while (end + 1 <= last && !cache.tiles_.count(end + 1))
            ++end;
        const double tilePoints = static_cast<double>(g.span) / g.dpr;
        // What the run's painting reads lazily is filled once, here, for all of its tiles.
        prepare(QRectF(g.leftOf(k), 0, tilePoints * static_cast<double>(end - k + 1), lane.height()),
                target.widgetRatio);
        if (!shared) {
            paints_.push_back(paint);
            shared = &paints_.back();
        }
        for (std::int64_t i = k; i <= end; ++i) {
            Piece piece;
            piece.cache = &cache;
            piece.index = i;
            piece.paint = shared;
            piece.font = target.font;
            piece.area = QRectF(g.leftOf(i), 0, tilePoints, lane.height());
            piece.size = QSize(static_cast<int>(g.span), g.deviceHeight);
            piece.scale = g.dpr / target.widgetRatio;
            piece.widgetRatio = target.widgetRatio;
            piece.devicePixelRatio = g.dpr;
            pieces_.push_back(std::move(piece));
        }
        k = end + 1;
    }
}

void LaneTileCache::Batch::paintPiece(Piece& piece) {
    QImage image(piece.size, QImage::Format_ARGB32_Premultiplied);
    // Painted as the widget would be, at its own ratio with the render's scale on top.
    image.setDevicePixelRatio(piece.widgetRatio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setFont(piece.font);
        p.scale(piece.scale, piece.scale);
        p.translate(-piece.area.left(), 0);
        (*piece.paint)(p, piece.area);
    }
    image.setDevicePixelRatio(piece.devicePixelRatio);
    piece.image = std::move(image);
}

void LaneTileCache::Batch::run() {
    if (pieces_.empty())
        return;
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> aside{0};
    const auto work = [&](bool helper) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pieces_.size();) {
            paintPiece(pieces_[i]);
            if (helper)
                aside.fetch_add(1, std::memory_order_relaxed);
        }
    };
    const int helpers =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(painters() - 1), pieces_.size() - 1));
    if (helpers > 0) {
        // Qt's own pool: the raster engine hands large fills of other threads to it and waits, but does
        // them in place on its own threads. The pool also runs long jobs (clip processing, plug-in scans),
        // so a helper that has not started when this thread has painted the rest is not waited for: it
        // finds the batch closed and leaves without touching it.
        struct Helpers {
            std::mutex lock;
            std::condition_variable idle;
            int active = 0;
            bool closed = false;
        };
        const auto state = std::make_shared<Helpers>();
        QThreadPool& pool = *QThreadPool::globalInstance();
        for (int h = 0; h < helpers; ++h)
            pool.start([state, &work] {
                {
                    const std::lock_guard held(state->lock);
                    if (state->closed)
                        return;
                    ++state->active;
                }
                work(true);
                const std::lock_guard held(state->lock);
                if (--state->active == 0)
                    state->idle.notify_all();
            });
        work(false);
        std::unique_lock held(state->lock);
        state->closed = true;
        state->idle.wait(held, [&] { return state->active == 0; });
    } else {
        work(false);
    }
    asideCount += aside.load();
    for (Piece& piece : pieces_) {
        piece.cache->tiles_.insert_or_assign(piece.index, std::move(piece.image));
        ++piece.cache->painted_;
    }
    pieces_.clear();
    paints_.clear();
}

void LaneTileCache::draw(QPainter& painter, double zoom, const QSize& lane, double offset,
                         const QRect& exposed, const Prepare& prepare, const Paint& paint) {
    const Target target = Target::of(painter);
    Batch missing;
    missing.add(*this, target, zoom, lane, offset, exposed, prepare, paint);
    missing.run();
    const Grid g = grid(target, zoom, lane, offset);
    const std::int64_t first = g.tileAt(exposed.left());
    const std::int64_t last = g.tileAt(exposed.left() + exposed.width() - 1e-3);
    for (std::int64_t k = first; k <= last; ++k)
        painter.drawImage(QPointF(g.leftOf(k), 0), tiles_.at(k));
    // About 1.5 screens either side of the lane's view stay; the rest goes.
    const std::int64_t viewFirst = g.tileAt(0);
    const std::int64_t viewLast = g.tileAt(std::max(0, lane.width() - 1));
    const std::int64_t margin = (viewLast - viewFirst + 1) * 3 / 2;
    for (auto it = tiles_.begin(); it != tiles_.end();)
        it = it->first < viewFirst - margin || it->first > viewLast + margin ? tiles_.erase(it)
                                                                             : std::next(it);
}

} // namespace KorvelPodcast
