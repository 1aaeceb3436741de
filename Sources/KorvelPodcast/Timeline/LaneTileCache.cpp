#include "KorvelPodcast/Timeline/LaneTileCache.hpp"
#include "PodcastDSP/SideBySide.hpp"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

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

// Pictures of dropped tiles, kept for the next tiles of their size: a new image costs a page fault a page
// on the painter and its release an unmapping on this thread, as much as a thin tile's painting. Only the
// GUI thread drops and takes them.
struct Spares {
    static constexpr std::int64_t limit = 32 << 20;
    std::vector<QImage> images;
    std::int64_t bytes = 0;
};

Spares& spares() {
    static Spares s;
    return s;
}

void recycle(QImage&& image) {
    Spares& s = spares();
    if (image.isNull() || !image.isDetached())
        return;
    if (!s.images.empty() && s.images.front().size() != image.size()) {
        s.images.clear();
        s.bytes = 0;
    }
    if (s.bytes + image.sizeInBytes() > Spares::limit)
        return;
    s.bytes += image.sizeInBytes();
    s.images.push_back(std::move(image));
}

QImage spareOf(const QSize& size) {
    Spares& s = spares();
    if (s.images.empty() || s.images.back().size() != size)
        return {};
    QImage image = std::move(s.images.back());
    s.images.pop_back();
    s.bytes -= image.sizeInBytes();
    return image;
}

// The document points a paint of `exposed` shows, a point to spare either side.
LaneTileCache::Span shownSpan(double offset, const QRect& exposed) {
    return {offset + exposed.left() - 1, offset + exposed.left() + exposed.width() + 1};
}

// The rows of a blit of tiles (or a fill) into an image, shared by the threads that blit them.
struct BlitRows {
    struct Tile {
        const uchar* bits = nullptr;
        QSize size;
        qsizetype stride = 0;
        QImage::Format format = QImage::Format_Invalid;
        QPoint at; // device pixels of the target
    };
    uchar* bits = nullptr;
    QSize size;
    qsizetype stride = 0;
    QImage::Format format = QImage::Format_Invalid;
    QRegion clip; // device pixels of the target
    std::vector<Tile> tiles;
    QRect fill; // device pixels of the target, filled before the tiles
    QColor colour;
    std::vector<std::pair<int, int>> stripes; // [first row, end row)

    std::mutex lock;
    std::condition_variable finished;
    std::size_t next = 0;
    std::size_t done = 0;

    void blit(const std::pair<int, int>& rows) const {
        QImage part(bits + rows.first * stride, size.width(), rows.second - rows.first, stride, format);
        QPainter p(&part);
        p.setClipRegion(clip.translated(0, -rows.first) & QRect(QPoint(0, 0), part.size()));
        if (!fill.isEmpty())
            p.fillRect(fill.translated(0, -rows.first), colour);
        for (const Tile& t : tiles)
            p.drawImage(t.at - QPoint(0, rows.first),
                        QImage(t.bits, t.size.width(), t.size.height(), t.stride, t.format));
    }
    // Blits stripes until none is left to take.
    void take() {
        std::unique_lock held(lock);
        while (next < stripes.size()) {
            const auto rows = stripes[next++];
            held.unlock();
            blit(rows);
            held.lock();
            if (++done == stripes.size())
                finished.notify_all();
        }
    }
};

// The rows of the painter's target when it is a raster image painted as a plain one (no clip of the
// painter's own, opaque, source over, scaled evenly onto whole device pixels); none otherwise.
std::shared_ptr<BlitRows> rowsOf(const QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    if (LaneTileCache::painters() <= 1 || !engine || engine->type() != QPaintEngine::Raster ||
        painter.hasClipping() || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    const auto* target = static_cast<const QImage*>(device);
    if (target->format() != QImage::Format_ARGB32_Premultiplied && target->format() != QImage::Format_RGB32)
        return nullptr;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || std::abs(t.m11() - t.m22()) > 1e-9 || !whole(t.dx()) ||
        !whole(t.dy()))
        return nullptr;
    auto rows = std::make_shared<BlitRows>();
    const QRect bounds(QPoint(0, 0), target->size());
    rows->clip = engine->systemClip().isEmpty() ? QRegion(bounds) : engine->systemClip() & bounds;
    // The engine's own pointer to the pixels, which a non-const look would detach from.
    rows->bits = const_cast<uchar*>(target->constBits());
    rows->size = target->size();
    rows->stride = target->bytesPerLine();
    rows->format = target->format();
    return rows;
}

// Blits the rows under `covered` (device pixels) in stripes on the painters; false: too few to share.
bool blitStripes(const std::shared_ptr<BlitRows>& rows, QRect covered, std::int64_t fewestPixels) {
    constexpr int rowsPerStripe = 64;
    covered &= rows->clip.boundingRect();
    if (covered.height() < 2 * rowsPerStripe ||
        static_cast<std::int64_t>(covered.width()) * covered.height() < fewestPixels)
        return false;
    const int count = std::min(LaneTileCache::painters(), covered.height() / rowsPerStripe);
    for (int i = 0; i < count; ++i)
        rows->stripes.emplace_back(covered.top() + covered.height() * i / count,
                                   covered.top() + covered.height() * (i + 1) / count);
    QThreadPool& pool = *QThreadPool::globalInstance();
    for (int i = 1; i < count; ++i)
        pool.start([rows] { rows->take(); });
    // Stripes a busy pool has not started are blitted here.
    rows->take();
    std::unique_lock held(rows->lock);
    rows->finished.wait(held, [&] { return rows->done == rows->stripes.size(); });
    return true;
}

} // namespace

// A blit of a lane's tiles is a screen's worth of pixels at a high ratio: into a raster image, its rows go
// to the painters side by side, each blending its stripe as the painter would (same clip, same blend).
bool LaneTileCache::blitSideBySide(QPainter& painter, const std::vector<Placed>& tiles) {
    // Below a megabyte of pixels, starting the painters costs about what the blit does.
    constexpr std::int64_t fewestPixels = 1 << 18;
    auto rows = tiles.empty() ? nullptr : rowsOf(painter);
    if (!rows)
        return false;
    const QTransform t = painter.deviceTransform();
    QRect covered;
    for (const auto& [at, tile] : tiles) {
        // Only a tile drawn 1:1 onto whole device pixels.
        if (std::abs(tile->devicePixelRatio() - t.m11()) > 1e-9)
            return false;
        const QPointF d = t.map(at);
        if (!whole(d.x()) || !whole(d.y()))
            return false;
        const QPoint corner(static_cast<int>(std::lround(d.x())), static_cast<int>(std::lround(d.y())));
        rows->tiles.push_back(
            {tile->constBits(), tile->size(), tile->bytesPerLine(), tile->format(), corner});
        covered |= QRect(corner, tile->size());
    }
    return blitStripes(rows, covered, fewestPixels);
}

bool LaneTileCache::fillSideBySide(QPainter& painter, const QRect& rect, const QColor& colour) {
    // A fill is a plain store: worth sharing from a header's size at ratio 2.
    constexpr std::int64_t fewestPixels = 1 << 16;
    auto rows = rect.isEmpty() ? nullptr : rowsOf(painter);
    if (!rows)
        return false;
    const QRectF d = painter.deviceTransform().mapRect(QRectF(rect));
    if (!whole(d.left()) || !whole(d.top()) || !whole(d.right()) || !whole(d.bottom()))
        return false;
    rows->fill = d.toRect();
    rows->colour = colour;
    return blitStripes(rows, rows->fill, fewestPixels);
}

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
    release(tiles_.begin(), tiles_.end());
}

std::map<std::int64_t, QImage>::iterator LaneTileCache::release(std::map<std::int64_t, QImage>::iterator from,
                                                                std::map<std::int64_t, QImage>::iterator to) {
    for (auto it = from; it != to; ++it) {
        stale_.erase(it->first);
        recycle(std::move(it->second));
    }
    return tiles_.erase(from, to);
}

LaneTileCache::Span LaneTileCache::extent(std::int64_t index) const {
    const double dpr = key_.devicePixelRatio > 0 ? key_.devicePixelRatio : 1;
    const auto span = static_cast<double>(std::ceil(tileWidth * dpr));
    return {static_cast<double>(index) * span / dpr - 1, static_cast<double>(index + 1) * span / dpr + 1};
}

void LaneTileCache::keepOnly(const Span& inside, const std::vector<Span>& changed) {
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        const Span e = extent(it->first);
        if (!(e.first >= inside.first && e.second <= inside.second)) {
            it = release(it, std::next(it));
            continue;
        }
        for (const Span& c : changed)
            if (!(c.second < e.first || c.first > e.second))
                stale_[it->first].push_back({std::max(c.first, e.first), std::min(c.second, e.second)});
        ++it;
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
        release(tiles_.begin(), tiles_.end());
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
    const Span shown = shownSpan(offset, exposed);
    for (std::int64_t k = g.tileAt(exposed.left()); k <= last; ++k) {
        if (!tiles_.count(k))
            return false;
        if (auto stale = stale_.find(k); stale != stale_.end())
            for (const Span& span : stale->second)
                if (span.second > shown.first && span.first < shown.second)
                    return false;
    }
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
    const auto paintOnce = [&] {
        if (!shared) {
            paints_.push_back(paint);
            shared = &paints_.back();
        }
        return shared;
    };
    const double tilePoints = static_cast<double>(g.span) / g.dpr;
    const Span shown = shownSpan(offset, exposed);
    std::vector<Piece> made;
    for (std::int64_t k = first; k <= last;) {
        if (auto tile = cache.tiles_.find(k); tile != cache.tiles_.end()) {
            if (auto stale = cache.stale_.find(k); stale != cache.stale_.end()) {
                // Only the device columns under what changed are painted again, over the same picture.
                const double left = g.leftOf(k);
                const auto column = [&](double documentX, bool up) {
                    const double x = (documentX - offset - left) * g.dpr;
                    return static_cast<int>(
                        std::clamp(up ? std::ceil(x) : std::floor(x), 0.0, static_cast<double>(g.span)));
                };
                // Only what this paint shows: the rest stays stale (the unexposed part of a new tile).
                int from = static_cast<int>(g.span);
                int to = 0;
                std::vector<Span> rest;
                for (const Span& span : stale->second) {
                    if (span.first < shown.first)
                        rest.push_back({span.first, std::min(span.second, shown.first)});
                    if (span.second > shown.second)
                        rest.push_back({std::max(span.first, shown.second), span.second});
                    const double a = std::max(span.first, shown.first);
                    const double b = std::min(span.second, shown.second);
                    if (b > a) {
                        from = std::min(from, column(a, false));
                        to = std::max(to, column(b, true));
                    }
                }
                cache.stale_.erase(stale);
                if (!(to > from) && !rest.empty())
                    cache.stale_.emplace(k, std::move(rest));
                if (to > from) {
                    Piece piece;
                    piece.unpainted = std::move(rest);
                    piece.cache = &cache;
                    piece.index = k;
                    piece.paint = paintOnce();
                    piece.font = target.font;
                    piece.area = QRectF(left + from / g.dpr, 0, (to - from) / g.dpr, lane.height());
                    piece.size = QSize(static_cast<int>(g.span), g.deviceHeight);
                    piece.part = QRect(from, 0, to - from, g.deviceHeight);
                    piece.scale = g.dpr / target.widgetRatio;
                    piece.widgetRatio = target.widgetRatio;
                    piece.devicePixelRatio = g.dpr;
                    prepare(piece.area, target.widgetRatio);
                    piece.image = std::move(tile->second);
                    cache.tiles_.erase(tile);
                    made.push_back(std::move(piece));
                }
            }
            ++k;
            continue;
        }
        std::int64_t end = k;
        while (end + 1 <= last && !cache.tiles_.count(end + 1))
            ++end;
        // A new tile at either end of the exposed part is painted only as far as it is shown (a point to
        // spare): the rest is left stale for the paint that shows it, so a new frame or zoom step paints
        // the lane's width and not up to a tile more.
        const auto shownColumn = [&](std::int64_t index, double documentX, bool up) {
            const double x = (documentX - offset - g.leftOf(index)) * g.dpr;
            return static_cast<int>(
                std::clamp(up ? std::ceil(x) : std::floor(x), 0.0, static_cast<double>(g.span)));
        };
        const int firstFrom = shownColumn(k, shown.first, false);
        const int lastTo = shownColumn(end, shown.second, true);
        const double paintedLeft = g.leftOf(k) + firstFrom / g.dpr;
        const double paintedRight = g.leftOf(end) + lastTo / g.dpr;
        // What the run's painting reads lazily is filled once, here, for all of its tiles.
        prepare(QRectF(paintedLeft, 0, paintedRight - paintedLeft, lane.height()), target.widgetRatio);
        for (std::int64_t i = k; i <= end; ++i) {
            Piece piece;
            piece.cache = &cache;
            piece.index = i;
            piece.paint = paintOnce();
            piece.font = target.font;
            piece.area = QRectF(g.leftOf(i), 0, tilePoints, lane.height());
            piece.size = QSize(static_cast<int>(g.span), g.deviceHeight);
            piece.scale = g.dpr / target.widgetRatio;
            piece.widgetRatio = target.widgetRatio;
            piece.devicePixelRatio = g.dpr;
            piece.image = spareOf(piece.size);
            const int from = i == k ? firstFrom : 0;
            const int to = i == end ? lastTo : static_cast<int>(g.span);
            if (from > 0 || to < g.span) {
                const double left = offset + g.leftOf(i);
                piece.area = QRectF(g.leftOf(i) + from / g.dpr, 0, (to - from) / g.dpr, lane.height());
                piece.part = QRect(from, 0, to - from, g.deviceHeight);
                piece.fresh = true;
                if (from > 0)
                    piece.unpainted.push_back({left - 1, left + from / g.dpr});
                if (to < g.span)
                    piece.unpainted.push_back({left + to / g.dpr, left + tilePoints + 1});
            }
            made.push_back(std::move(piece));
        }
        k = end + 1;
    }
    publish(std::move(made));
}

void LaneTileCache::Batch::paintPiece(Piece& piece) {
    if (!piece.part.isEmpty()) {
        // The tile's own pixels under the part, cleared and painted as the whole tile would be there: the
        // same device transform less whole columns.
        QImage& tile = piece.image;
        if (piece.fresh) {
            if (tile.size() != piece.size)
                tile = QImage(piece.size, QImage::Format_ARGB32_Premultiplied);
            tile.setDevicePixelRatio(piece.devicePixelRatio);
        }
        const qsizetype stride = tile.bytesPerLine();
        uchar* bits = tile.bits() + piece.part.left() * 4;
        for (int y = 0; y < tile.height(); ++y)
            std::memset(bits + y * stride, 0, static_cast<std::size_t>(piece.part.width()) * 4);
        QImage part(bits, piece.part.width(), tile.height(), stride, QImage::Format_ARGB32_Premultiplied);
        part.setDevicePixelRatio(piece.widgetRatio);
        QPainter p(&part);
        p.setFont(piece.font);
        p.scale(piece.scale, piece.scale);
        p.translate(-piece.area.left(), 0);
        (*piece.paint)(p, piece.area);
        return;
    }
    QImage image = std::move(piece.image);
    if (image.size() != piece.size)
        image = QImage(piece.size, QImage::Format_ARGB32_Premultiplied);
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

struct LaneTileCache::Batch::Queue {
    std::mutex lock;
    std::condition_variable more;        // a lane's pieces handed over, or no more to come
    std::condition_variable idle;        // a painter left
    std::deque<Piece>* pieces = nullptr; // read only while not closed
    std::size_t next = 0;
    bool adding = true;
    bool closed = false;
    int active = 0;
    std::int64_t aside = 0;
};

// Qt's own pool: the raster engine hands large fills of other threads to it and waits, but does them in
// place on its own threads. The pool also runs long jobs (clip processing, plug-in scans), so a painter that
// has not started when the batch's thread has painted the rest is not waited for: it finds the batch
// closed and leaves without touching it.
void LaneTileCache::Batch::help(const std::shared_ptr<Queue>& queue) {
    std::unique_lock held(queue->lock);
    if (queue->closed)
        return;
    ++queue->active;
    for (;;) {
        if (queue->next < queue->pieces->size()) {
            Piece& piece = (*queue->pieces)[queue->next++];
            held.unlock();
            paintPiece(piece);
            held.lock();
            ++queue->aside;
        } else if (queue->adding) {
            queue->more.wait(held);
        } else {
            break;
        }
    }
    --queue->active;
    queue->idle.notify_all();
}

void LaneTileCache::Batch::publish(std::vector<Piece>&& made) {
    if (made.empty())
        return;
    const int painters = LaneTileCache::painters();
    if (!queue_ && painters > 1 && pieces_.size() + made.size() > 1) {
        queue_ = std::make_shared<Queue>();
        queue_->pieces = &pieces_;
    }
    if (!queue_) {
        for (Piece& piece : made)
            pieces_.push_back(std::move(piece));
        return;
    }
    {
        const std::lock_guard held(queue_->lock);
        for (Piece& piece : made)
            pieces_.push_back(std::move(piece));
    }
    queue_->more.notify_all();
    // As many painters as cores: this thread prepares the next lanes meanwhile and then only waits, unless
    // some of them have not started.
    const int wanted =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(painters), pieces_.size()));
    QThreadPool& pool = *QThreadPool::globalInstance();
    for (; helpers_ < wanted; ++helpers_)
        pool.start([queue = queue_] { help(queue); });
}

// Lets the painters take no more pieces; this thread paints what is left (or leaves it) while no painter
// paints, then waits for the painters still painting.
void LaneTileCache::Batch::close(bool paintRest) {
    std::unique_lock held(queue_->lock);
    queue_->adding = false;
    queue_->more.notify_all();
    if (!paintRest)
        queue_->next = pieces_.size();
    while (queue_->next < pieces_.size()) {
        // The pool also runs long jobs: while no painter has started, this thread paints.
        if (queue_->active > 0) {
            queue_->idle.wait(held);
            continue;
        }
        Piece& piece = pieces_[queue_->next++];
        held.unlock();
        paintPiece(piece);
        held.lock();
    }
    queue_->closed = true;
    queue_->idle.wait(held, [&] { return queue_->active == 0; });
    asideCount += queue_->aside;
}

LaneTileCache::Batch::~Batch() {
    if (queue_)
        close(false);
}

void LaneTileCache::Batch::run() {
    if (queue_) {
        close(true);
        queue_.reset();
        helpers_ = 0;
    } else {
        for (Piece& piece : pieces_)
            paintPiece(piece);
    }
    for (Piece& piece : pieces_) {
        if (auto it = piece.cache->tiles_.find(piece.index); it != piece.cache->tiles_.end())
            recycle(std::move(it->second));
        piece.cache->tiles_.insert_or_assign(piece.index, std::move(piece.image));
        if (!piece.unpainted.empty())
            piece.cache->stale_[piece.index] = std::move(piece.unpainted);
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
    std::vector<Placed> shown;
    for (std::int64_t k = first; k <= last; ++k)
        shown.emplace_back(QPointF(g.leftOf(k), 0), &tiles_.at(k));
    if (!blitSideBySide(painter, shown))
        for (const auto& [at, tile] : shown)
            painter.drawImage(at, *tile);
    // About 1.5 screens either side of the lane's view stay; the rest goes.
    const std::int64_t viewFirst = g.tileAt(0);
    const std::int64_t viewLast = g.tileAt(std::max(0, lane.width() - 1));
    const std::int64_t margin = (viewLast - viewFirst + 1) * 3 / 2;
    for (auto it = tiles_.begin(); it != tiles_.end();)
        it = it->first < viewFirst - margin || it->first > viewLast + margin ? release(it, std::next(it))
                                                                             : std::next(it);
}

} // namespace KorvelPodcast
