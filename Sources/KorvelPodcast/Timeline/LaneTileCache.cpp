#include "KorvelPodcast/Timeline/LaneTileCache.hpp"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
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

} // namespace

bool LaneTileCache::enabled() {
    return switchedOn();
}

void LaneTileCache::setEnabled(bool on) {
    switchedOn() = on;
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

void LaneTileCache::draw(QPainter& painter, double zoom, const QSize& lane, double offset,
                         const QRect& exposed, const Paint& paint) {
    // Device pixels per point as drawn (a render into a finer image scales past the widget's own ratio),
    // and the ratio of the widget the painting code reads.
    const double dpr = painter.deviceTransform().m11();
    const double deviceRatio = painter.device()->devicePixelRatioF();
    // Document device pixels: tile k starts at k·span + the offset's fraction, which lands every tile on
    // a whole device pixel of the lane at any offset with the same fraction.
    const double deviceOffset = offset * dpr;
    double floor = std::floor(deviceOffset);
    auto phase = static_cast<std::int64_t>(std::llround((deviceOffset - floor) * 256));
    if (phase == 256) {
        phase = 0;
        floor += 1;
    }
    const Key key{zoom, dpr, deviceRatio, lane.height(), phase};
    if (!(key == key_)) {
        tiles_.clear();
        key_ = key;
    }
    const auto span = static_cast<std::int64_t>(std::ceil(tileWidth * dpr));
    const auto deviceHeight = static_cast<int>(std::ceil(lane.height() * dpr));
    const auto base = static_cast<std::int64_t>(floor);
    auto tileAt = [&](double widgetX) {
        const auto x = static_cast<std::int64_t>(std::floor(widgetX * dpr)) + base;
        return x >= 0 ? x / span : -((-x + span - 1) / span);
    };
    const std::int64_t first = tileAt(exposed.left());
    const std::int64_t last = tileAt(exposed.left() + exposed.width() - 1e-3);
    auto leftOf = [&](std::int64_t k) { return static_cast<double>(k * span - base) / dpr; };
    // Each run of missing tiles is painted in one pass (a card across tiles is laid out once) and cut.
    for (std::int64_t k = first; k <= last;) {
        if (tiles_.count(k)) {
            ++k;
            continue;
        }
        std::int64_t end = k;
        while (end + 1 <= last && !tiles_.count(end + 1))
            ++end;
        const auto count = static_cast<int>(end - k + 1);
        const double left = leftOf(k);
        QImage run(static_cast<int>(span) * count, deviceHeight, QImage::Format_ARGB32_Premultiplied);
        // Painted as the widget would be, at its own ratio with the render's scale on top.
        run.setDevicePixelRatio(deviceRatio);
        run.fill(Qt::transparent);
        {
            QPainter p(&run);
            p.setFont(painter.font());
            p.scale(dpr / deviceRatio, dpr / deviceRatio);
            p.translate(-left, 0);
            paint(p, QRectF(left, 0, static_cast<double>(span) * count / dpr, lane.height()));
        }
        for (int i = 0; i < count; ++i) {
            QImage tile = count == 1
                              ? run
                              : run.copy(static_cast<int>(span) * i, 0, static_cast<int>(span), deviceHeight);
            tile.setDevicePixelRatio(dpr);
            tiles_.emplace(k + i, std::move(tile));
            ++painted_;
        }
        k = end + 1;
    }
    for (std::int64_t k = first; k <= last; ++k)
        painter.drawImage(QPointF(leftOf(k), 0), tiles_.at(k));
    // About 1.5 screens either side of the lane's view stay; the rest goes.
    const std::int64_t viewFirst = tileAt(0);
    const std::int64_t viewLast = tileAt(std::max(0, lane.width() - 1));
    const std::int64_t margin = (viewLast - viewFirst + 1) * 3 / 2;
    for (auto it = tiles_.begin(); it != tiles_.end();)
        it = it->first < viewFirst - margin || it->first > viewLast + margin ? tiles_.erase(it)
                                                                             : std::next(it);
}

} // namespace KorvelPodcast
