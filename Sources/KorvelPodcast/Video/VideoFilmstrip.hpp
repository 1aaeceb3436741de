#pragma once

// The filmstrip of a video clip card: a row of at most 64 tiles, one per started 128 pixels, each showing
// the poster whose share of the asset holds the source time under the tile's centre. It only draws images
// already in memory; each is scaled once per tile size and kept. Two strips are equal when their timing
// and the identities of their images are, so an unchanged poster list draws nothing again. Main thread.
//
// Tile maths in double, clamped before conversion; a pixmap is cached per image by cacheKey and tile size.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace KorvelPodcast {

struct VideoFilmstrip {
    std::vector<QImage> images;
    std::int64_t duration = 0; // the asset's, in samples
    std::int64_t offset = 0;   // the clip's start in the asset
    double localOrigin = 0;    // the strip's left edge within the card, pixels
    double scale = 0;          // pixels per second
    std::vector<qint64> imageIDs;

    VideoFilmstrip() = default;
    VideoFilmstrip(std::vector<QImage> images, std::int64_t duration, std::int64_t offset, double localOrigin,
                   double scale);

    bool operator==(const VideoFilmstrip& other) const {
        return duration == other.duration && offset == other.offset && localOrigin == other.localOrigin &&
               scale == other.scale && imageIDs == other.imageIDs;
    }

    static constexpr int tileWidth = 128;
    static constexpr int maximumTiles = 64;
    // Tiles of a strip this wide: one per started 128 pixels, 1 … 64; none for a width that is no number.
    static int tileCount(double width);
    // The image index of every tile, or nothing to draw (no images, no duration, a scale that is not a
    // positive number).
    std::vector<int> tiles(double width) const;
    void draw(QPainter& painter, double width, double height) const;
};

// The strip as a widget of the card: redrawn only when an unequal strip is set.
class VideoFilmstripView final : public QWidget {
  public:
    explicit VideoFilmstripView(QWidget* parent = nullptr);
    // Whether it asked for a redraw.
    bool setStrip(VideoFilmstrip strip);
    const VideoFilmstrip& strip() const { return strip_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VideoFilmstrip strip_;
};

} // namespace KorvelPodcast
