#pragma once

// Pictures of one lane's card layer (background, grid, cards and their waveforms) in tiles of
// `tileWidth` points along the document, so an unchanged lane paints as a few image blits and a scroll
// step paints only the tiles it uncovers.
//
// Invalidation: a tile is valid for one key (zoom, device pixel ratio, the lane's height and the
// sub-pixel phase of the scroll offset; a different key drops every tile) and until `invalidate()`,
// which the lane calls when a snapshot differs in more than its cards and draw window (the track's own
// values, its row, the edit range, a card added or removed), when its tiles are of another zoom (they go
// anyway) and on a font, palette or style change.
// Tiles sit at absolute document positions. A new draw window drops the tiles outside both windows
// (`keepOnly`). What changes in place goes stale column by column: a card changed in place (an edit,
// colour, selection, tool, editing refused) before and after, both ends of the slices a new window cuts
// differently (where the name and the labels follow the cut; waveform requests and bar groups do not
// follow the window) (`keepOnly`), a waveform result under its card (`drop`) and the cards a move carries
// where they were and where they are (the lane's `keepOnly`). A stale part is cleared and painted again
// into the tile's own picture at the next paint that shows it. A new tile at either end of a paint is
// painted only as far as the paint shows it; the rest stays stale. What is painted over the tiles
// (crossfades, recording, range and marker overlays) is never cached, and a lane in a trim or fade drag
// draws directly. Tiles farther than about 1.5 screens from the view are dropped, so a
// lane holds at most 4 screens of tiles; the pictures of dropped tiles, up to 32 MiB in the process, are
// kept for the next tiles of their size.
//
// Missing tiles are painted one tile a picture, side by side on a few threads of the pool (the calling one
// only while none of them has started), and a `Batch` takes the missing tiles of several lanes at once,
// handing each lane's to the painters while the calling thread prepares the next lane's. A card across
// tiles is painted into each. A large blit into a raster image goes to the painters in stripes of rows.
//
// The main thread paints tiles only until a painter starts (the pool also runs long jobs); large blits and header
// fills go to the painters in row stripes (blitSideBySide, fillSideBySide), one stripe on the main thread.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QPainter;

namespace KorvelPodcast {

class LaneTileCache {
  public:
    static constexpr int tileWidth = 256;

    struct Key {
        double zoom = 0;
        double devicePixelRatio = 1; // device pixels per point as drawn
        double widgetRatio = 1;      // the widget's own, which the waveforms' resolution follows
        int height = 0;
        std::int64_t phase = 0; // the offset's fraction of a device pixel, in 1/256

        bool operator==(const Key&) const = default;
    };

    // Document ranges in points, [first, second].
    using Span = std::pair<double, double>;

    // Paints the card layer of the lane's widget rectangle `area` with the painter in lane widget
    // coordinates of the current offset. Runs on several threads at once, each with its own painter, while
    // the thread that asked for the tiles waits: it reads and writes nothing shared.
    using Paint = std::function<void(QPainter&, const QRectF& area)>;
    // Fills what painting the card layer of `area` reads, on the calling thread before the tiles under it
    // are painted into a device of `deviceRatio`.
    using Prepare = std::function<void(const QRectF& area, double deviceRatio)>;

    // What tiles are painted for: device pixels per point as drawn (a render into a finer image scales
    // past the widget's own ratio), the device's own ratio (which the waveforms' resolution follows) and
    // the lane's font.
    struct Target {
        double devicePixelRatio = 1;
        double widgetRatio = 1;
        QFont font;

        static Target of(const QPainter& painter);
    };

    // The missing tiles of one or more lanes, painted side by side and handed to their caches. The tiles
    // of each `add` go to the painters as it returns, while this thread prepares the next lane's; a lane's
    // are handed over only after all of its preparing, which they read.
    class Batch {
      public:
        Batch() = default;
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Not run: waits for the tiles the painters have taken, and paints no more.
        ~Batch();

        // Takes the tiles of `cache` under `exposed` that are missing; a new key drops every tile first.
        void add(LaneTileCache& cache, const Target& target, double zoom, const QSize& lane, double offset,
                 const QRect& exposed, const Prepare& prepare, const Paint& paint);
        // Paints what the painters have not taken, here beside them, and hands every tile to its cache.
        void run();

      private:
        struct Piece {
            LaneTileCache* cache = nullptr;
            std::int64_t index = 0;
            const Paint* paint = nullptr;
            QFont font;         // a copy of its own: fonts are not shared across threads
            QRectF area;        // lane widget coordinates
            QSize size;         // device pixels
            QRect part;         // the device columns painted again over the tile's picture; empty: all of it
            bool fresh = false; // a new tile painted only under `part`
            std::vector<Span> unpainted; // what of a fresh tile stays stale, in document points
            double scale = 1;
            double widgetRatio = 1;
            double devicePixelRatio = 1;
            QImage image;
        };
        // What this thread and the painters share: the next piece to take, and whether more will come.
        struct Queue;
        static void paintPiece(Piece& piece);
        static void help(const std::shared_ptr<Queue>& queue);
        void publish(std::vector<Piece>&& made);
        void close(bool paintRest);

        std::deque<Piece> pieces_; // stays where the painters hold them; grown only under the queue's lock
        std::deque<Paint> paints_; // stays where the pieces point
        std::shared_ptr<Queue> queue_; // none: no painter asked for yet
        int helpers_ = 0;
    };

    // Fills `rect` (the painter's coordinates) with `colour` as the painter would, in stripes on the
    // painters when the target allows it and the fill is large; false: the caller fills.
    static bool fillSideBySide(QPainter& painter, const QRect& rect, const QColor& colour);

    // Whether tiles can stand in for direct drawing on this painter: a raster target at a whole
    // device pixel, scaled evenly and translated only.
    static bool usable(const QPainter& painter);

    // Blits the tiles under `exposed` (lane widget coordinates) at `offset`, painting the missing ones.
    // `lane` is the lane widget's size: tiles far from its view are dropped.
    void draw(QPainter& painter, double zoom, const QSize& lane, double offset, const QRect& exposed,
              const Prepare& prepare, const Paint& paint);
    void invalidate();
    // Keeps only the tiles wholly inside `inside`; their device columns under `changed` go stale.
    void keepOnly(const Span& inside, const std::vector<Span>& changed);
    // The device columns of the tiles under `range` go stale.
    void drop(const Span& range);

    // Whether every tile under `exposed` is there for this paint.
    bool complete(const Target& target, double zoom, const QSize& lane, double offset,
                  const QRect& exposed) const;
    const Key& key() const { return key_; }
    std::size_t tileCount() const { return tiles_.size(); }
    std::int64_t bytes() const;
    // Tiles painted since the lane was made: tests see a cache hit as no new tile.
    int painted() const { return painted_; }

    // Switched off, lanes draw directly (the reference a test compares tiles with).
    static bool enabled();
    static void setEnabled(bool on);

    // Threads that paint tiles side by side: the usable cores, at most 8; 1: the calling thread alone.
    // Tests set their own (0: the cores again).
    static int painters();
    static void setPainters(int count);
    // Tiles painted by threads other than the one that asked for them, in this process.
    static std::int64_t paintedAside();

  private:
    // Where tiles of the current key sit on the lane at an offset.
    struct Grid {
        std::int64_t span = 0; // device pixels a tile
        int deviceHeight = 0;
        std::int64_t base = 0; // the lane's left edge in document device pixels
        double dpr = 1;

        std::int64_t tileAt(double widgetX) const;
        double leftOf(std::int64_t index) const;
    };
    // A tile and where it goes, in lane widget coordinates.
    using Placed = std::pair<QPointF, const QImage*>;
    // Blits the tiles side by side when the painter's target allows it.
    static bool blitSideBySide(QPainter& painter, const std::vector<Placed>& tiles);
    static std::pair<Key, Grid> place(const Target& target, double zoom, const QSize& lane, double offset);
    // Takes the key of a paint (dropping every tile when it is new) and returns its grid.
    Grid grid(const Target& target, double zoom, const QSize& lane, double offset);
    // The document range a tile may have painted, with a point to spare for the phase and rounding.
    Span extent(std::int64_t index) const;
    // Erases tiles, keeping their pictures for the next tiles painted.
    std::map<std::int64_t, QImage>::iterator release(std::map<std::int64_t, QImage>::iterator from,
                                                     std::map<std::int64_t, QImage>::iterator to);

    Key key_;
    std::map<std::int64_t, QImage> tiles_;            // by tile index along the document
    std::map<std::int64_t, std::vector<Span>> stale_; // the parts of kept tiles that changed
    int painted_ = 0;
};

} // namespace KorvelPodcast
