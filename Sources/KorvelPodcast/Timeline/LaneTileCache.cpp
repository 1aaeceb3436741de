#include "KorvelPodcast/Timeline/LaneTileCache.hpp"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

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
    for (std::int64_t k = first; k <= last; ++k) {
        const double left = static_cast<double>(k * span - base) / dpr;
        auto it = tiles_.find(k);
        if (it == tiles_.end()) {
            QImage tile(static_cast<int>(span), deviceHeight, QImage::Format_ARGB32_Premultiplied);
            // Painted as the widget would be, at its own ratio with the render's scale on top.
            tile.setDevicePixelRatio(deviceRatio);
            tile.fill(Qt::transparent);
            {
                QPainter p(&tile);
                p.setFont(painter.font());
                p.scale(dpr / deviceRatio, dpr / deviceRatio);
                p.translate(-left, 0);
                paint(p, QRectF(left, 0, static_cast<double>(span) / dpr, lane.height()));
            }
            tile.setDevicePixelRatio(dpr);
            ++painted_;
            it = tiles_.emplace(k, std::move(tile)).first;
        }
        painter.drawImage(QPointF(left, 0), it->second);
    }
    // About 1.5 screens either side of the lane's view stay; the rest goes.
    const std::int64_t viewFirst = tileAt(0);
    const std::int64_t viewLast = tileAt(std::max(0, lane.width() - 1));
    const std::int64_t margin = (viewLast - viewFirst + 1) * 3 / 2;
    for (auto it = tiles_.begin(); it != tiles_.end();)
        it = it->first < viewFirst - margin || it->first > viewLast + margin ? tiles_.erase(it)
                                                                             : std::next(it);
}

} // namespace KorvelPodcast
