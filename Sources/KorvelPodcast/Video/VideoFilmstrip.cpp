/*
 * Turns a strip's width into tiles, finds the poster under each tile's centre and paints the
 * posters side by side, scaled to the tile. draw takes its indices from tiles, which takes the
 * number of tiles from tileCount, and fetches the scaled pixmaps from one cache shared by all
 * strips. The view repaints only for a strip that differs from the one it holds, judged by the
 * image keys the constructor collects as well as the timing.
 */
#include "KorvelPodcast/Video/VideoFilmstrip.hpp"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <tuple>

namespace KorvelPodcast {

namespace {

// Scaled posters by image, width and height; the oldest go first beyond the limit.
class TileCache {
  public:
    // The reference points into the map and holds until that entry is evicted, so use it before
    // asking for further tiles. A new entry sits at the front of the order and is not evicted by
    // its own insertion.
    const QPixmap& pixmap(const QImage& image, int width, int height) {
        const Key key{image.cacheKey(), width, height};
        if (auto found = entries_.find(key); found != entries_.end()) {
            // splice moves the list node without copying it, so the iterator kept in the entry
            // stays valid.
            order_.splice(order_.begin(), order_, found->second.second);
            return found->second.first;
        }
        order_.push_front(key);
        auto [at, inserted] = entries_.emplace(
            key, std::make_pair(QPixmap::fromImage(image.scaled(width, height, Qt::IgnoreAspectRatio,
                                                                Qt::SmoothTransformation)),
                                order_.begin()));
        while (entries_.size() > limit) {
            entries_.erase(order_.back());
            order_.pop_back();
        }
        return at->second.first;
    }

  private:
    using Key = std::tuple<qint64, int, int>;
    static constexpr std::size_t limit = 512;
    std::list<Key> order_;
    std::map<Key, std::pair<QPixmap, std::list<Key>::iterator>> entries_;
};

TileCache& cache() {
    static TileCache tiles;
    return tiles;
}

} // namespace

VideoFilmstrip::VideoFilmstrip(std::vector<QImage> list, std::int64_t duration_, std::int64_t offset_,
                               double localOrigin_, double scale_)
    : images(std::move(list)), duration(duration_), offset(offset_), localOrigin(localOrigin_),
      scale(scale_) {
    imageIDs.reserve(images.size());
    for (const QImage& image : images)
        imageIDs.push_back(image.cacheKey());
}

int VideoFilmstrip::tileCount(double width) {
    if (!std::isfinite(width))
        return 0;
    // A width of 300 gives ceil(300 / 128) = 3 tiles; a width of 0 or less still gives 1, and
    // anything above 8064 gives 64.
    const double count = std::ceil(std::max(width, 0.0) / tileWidth);
    return static_cast<int>(std::clamp(count, 1.0, double(maximumTiles)));
}

std::vector<int> VideoFilmstrip::tiles(double width) const {
    const auto n = static_cast<double>(images.size());
    if (images.empty() || duration <= 0 || !(scale > 0) || !std::isfinite(scale) ||
        !std::isfinite(localOrigin))
        return {};
    const int count = tileCount(width);
    if (count == 0)
        return {};
    const double w = std::max(width, 0.0) / count;
    std::vector<int> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // With 5 posters over 480000 samples, 50 pixels per second, no offset or origin and a
        // width of 256, the two centres are 64 and 192. They map to samples 61440 and 184320, then
        // to 0.64 and 1.92, so posters 0 and 1.
        const double x = (i + 0.5) * w;
        // Kept inside the 64-bit range before anything becomes an integer.
        const double t = std::clamp((x + localOrigin) / scale * 48000 + double(offset), -9e18, 9e18);
        const double k = std::clamp(std::trunc(t / double(duration) * n), 0.0, n - 1);
        result.push_back(static_cast<int>(k));
    }
    return result;
}

void VideoFilmstrip::draw(QPainter& painter, double width, double height) const {
    const std::vector<int> indices = tiles(width);
    if (indices.empty() || !(height > 0))
        return;
    // The tile width stays fractional so that the row fills the width exactly, while the pixmap is
    // rounded up to whole pixels: 301 pixels give 3 tiles of about 100.3, drawn from pixmaps 101
    // wide.
    const double w = width / static_cast<double>(indices.size());
    const int tileW = std::max(1, static_cast<int>(std::ceil(w)));
    const int tileH = std::max(1, static_cast<int>(std::ceil(height)));
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const QImage& image = images[static_cast<std::size_t>(indices[i])];
        if (image.isNull())
            continue;
        painter.drawPixmap(QRectF(double(i) * w, 0, w, height), cache().pixmap(image, tileW, tileH),
                           QRectF(0, 0, tileW, tileH));
    }
}

VideoFilmstripView::VideoFilmstripView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool VideoFilmstripView::setStrip(VideoFilmstrip strip) {
    if (strip == strip_)
        return false;
    strip_ = std::move(strip);
    update();
    return true;
}

void VideoFilmstripView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    strip_.draw(painter, width(), height());
}

} // namespace KorvelPodcast
