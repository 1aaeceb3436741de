/*
 * Paints audio peaks as filled bars or, in the detailed plot at one frame per peak, as a line
 * through the samples. Both draw methods take their lanes from WaveformLanes and paint in the same
 * order: guides, waveform, then the labels on top. For bars, each lane feeds its peaks left to
 * right into a BarOutline, which yields one path of merged bars; the detailed plot hands that path
 * and its rectangles to fillBars, while the channel plot fills the path directly. An optional
 * reach limits the work to the part being painted.
 */
#include "KorvelPodcast/Timeline/WaveformPlots.hpp"

#include "PodcastCore/Editing/EditDisplayMath.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace KorvelPodcast {

using PodcastCore::TrackHeight::waveformBottom;
using PodcastCore::TrackHeight::waveformTop;
using WaveformSupport::WaveformPeak;

namespace {

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0) * c.alphaF()));
    return c;
}

// Divider, centre lines and labels: everything but the peaks.
void drawGuides(QPainter& p, const QRectF& b, const WaveformLanes& lanes, double lineWidth) {
    if (lanes.count == 2) {
        p.setPen(QPen(QColor(255, 255, 255, 36), lineWidth));
        const double y = b.y() + (lanes.top + lanes.bottom) / 2;
        p.drawLine(QPointF(b.x(), y), QPointF(b.right(), y));
    }
    for (int k = 0; k < lanes.count; ++k) {
        p.setPen(QPen(QColor(255, 255, 255, 51), lineWidth));
        const double y = b.y() + lanes.centre(k);
        p.drawLine(QPointF(b.x(), y), QPointF(b.right(), y));
    }
}

void drawLabels(QPainter& p, const QRectF& b, const WaveformLanes& lanes) {
    if (lanes.count != 2 || b.width() <= 24)
        return;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(8);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 166));
    for (int k = 0; k < 2; ++k)
        p.drawText(QRectF(b.x() + 6, b.y() + lanes.laneTop(k) + 2, 12, 12), Qt::AlignLeft | Qt::AlignTop,
                   k == 0 ? QStringLiteral("L") : QStringLiteral("R"));
}

// The union of a lane's bars, left to right, as one outline per run of touching bars: the rasteriser fills
// one polygon far faster than hundreds of overlapping rectangles, with the same covered area.
class BarOutline {
  public:
    // Bars narrower than `minimum` merge with the next ones into one bar over their extremes.
    explicit BarOutline(double minimum) : minimum_(minimum) {}

    // Bars must come in order of x0, since each one is compared only with the last. A gap closes
    // the run. With a minimum of 1, a bar from 0 to 0.4 absorbs the next up to 0.9 and, still too
    // narrow, the one after it too.
    void add(double x0, double x1, double top, double bottom) {
        if (!bars_.empty() && x0 > bars_.back().x1 + 1e-9)
            flush();
        if (!bars_.empty()) {
            Bar& last = bars_.back();
            if (last.x1 - last.x0 < minimum_ - 1e-9) {
                last.x1 = std::max(last.x1, x1);
                last.top = std::min(last.top, top);
                last.bottom = std::max(last.bottom, bottom);
                return;
            }
            // Starts where the last bar ends, so the bars of a run share no area that fillBars
            // would count twice; a bar wholly inside the last one shrinks to zero width.
            x0 = std::max(x0, last.x1);
        }
        bars_.push_back({x0, std::max(x1, x0), top, bottom});
    }
    // Closes the last run and moves the path out, so call it once per lane, and before flushed(),
    // which lacks the open run until then.
    QPainterPath finish() {
        flush();
        return std::move(path_);
    }
    // The bars of every run as flushed (non-overlapping, left to right).
    const std::vector<QRectF>& flushed() const { return flushed_; }

  private:
    struct Bar {
        double x0, x1, top, bottom;
    };
    void flush() {
        if (bars_.empty())
            return;
        // Only the last bar of a run can still be below the minimum, as add() widens the others by
        // merging.
        bars_.back().x1 = std::max(bars_.back().x1, bars_.back().x0 + minimum_);
        QPolygonF outline;
        outline.reserve(static_cast<qsizetype>(bars_.size() * 4));
        for (const Bar& b : bars_) {
            outline << QPointF(b.x0, b.top) << QPointF(b.x1, b.top);
        }
        for (auto it = bars_.rbegin(); it != bars_.rend(); ++it)
            outline << QPointF(it->x1, it->bottom) << QPointF(it->x0, it->bottom);
        for (const Bar& b : bars_)
            flushed_.emplace_back(QPointF(b.x0, b.top), QPointF(b.x1, b.bottom));
        path_.addPolygon(outline);
        path_.closeSubpath();
        bars_.clear();
    }
    double minimum_;
    std::vector<Bar> bars_;
    std::vector<QRectF> flushed_;
    QPainterPath path_;
};

// Fills the union of `bars` (non-overlapping in x) with antialiasing as the path fill does: each device
// pixel gets the area the bars cover in it. The raster engine's fill of a jagged outline of a thousand
// bars costs tens of milliseconds; this costs the covered pixels. Falls back to the path where the
// painter is not a plain raster one with an axis-aligned transform.
void fillBars(QPainter& p, const QPainterPath& path, const std::vector<QRectF>& bars, const QColor& color) {
    const QTransform t = p.deviceTransform();
    if (bars.empty())
        return;
    // The coverage buffer is aligned to device pixels, so rotation, shear, mirroring or a NaN
    // scale goes to the path. A clip is required because clipBoundingRect() is empty without one,
    // and then nothing would be drawn.
    if (!p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster ||
        t.type() > QTransform::TxScale || !(t.m11() > 0) || !(t.m22() > 0) || !p.hasClipping() ||
        !p.testRenderHint(QPainter::Antialiasing)) {
        p.fillPath(path, color);
        return;
    }
    QRectF extent;
    for (const QRectF& b : bars)
        extent |= b;
    extent &= p.clipBoundingRect();
    if (extent.isEmpty())
        return;
    const QRectF device = t.mapRect(extent);
    const int left = static_cast<int>(std::floor(device.left()));
    const int top = static_cast<int>(std::floor(device.top()));
    const int width = static_cast<int>(std::ceil(device.right())) - left;
    const int height = static_cast<int>(std::ceil(device.bottom())) - top;
    // The product is taken in 64 bits so it cannot overflow, and the limit holds the float buffer
    // to 64 MB.
    if (width <= 0 || height <= 0 || static_cast<qint64>(width) * height > 16'000'000) {
        p.fillPath(path, color);
        return;
    }
    std::vector<float> cover(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.f);
    for (const QRectF& logical : bars) {
        const QRectF b = t.mapRect(logical);
        const double x0 = std::max(b.left(), static_cast<double>(left));
        const double x1 = std::min(b.right(), static_cast<double>(left + width));
        const double y0 = std::max(b.top(), static_cast<double>(top));
        const double y1 = std::min(b.bottom(), static_cast<double>(top + height));
        if (!(x1 > x0) || !(y1 > y0))
            continue;
        // A pixel's share is its covered width times its covered height. A bar from x 10.25 to
        // 12.5 gives columns 10, 11 and 12 the widths 0.75, 1 and 0.5; bars meeting inside a pixel
        // add up.
        for (int c = static_cast<int>(std::floor(x0)); c < x1; ++c) {
            const double wx = std::min(x1, c + 1.0) - std::max(x0, static_cast<double>(c));
            if (wx <= 0)
                continue;
            for (int r = static_cast<int>(std::floor(y0)); r < y1; ++r) {
                const double wy = std::min(y1, r + 1.0) - std::max(y0, static_cast<double>(r));
                if (wy > 0)
                    cover[static_cast<std::size_t>(r - top) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(c - left)] += static_cast<float>(wx * wy);
            }
        }
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    const QRgb rgba = color.rgba();
    const double alpha = qAlpha(rgba) / 255.0;
    for (int r = 0; r < height; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        const float* row = cover.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        for (int c = 0; c < width; ++c) {
            // Sums of several bars can pass 1, so they are capped before the premultiplied
            // channels are computed; opaque white at half cover gives 128 in all four.
            const double a = std::min(1.0f, row[c]) * alpha;
            line[c] =
                qRgba(static_cast<int>(std::lround(qRed(rgba) * a)),
                      static_cast<int>(std::lround(qGreen(rgba) * a)),
                      static_cast<int>(std::lround(qBlue(rgba) * a)), static_cast<int>(std::lround(255 * a)));
        }
    }
    // Drawn 1:1 onto the device pixels it was made for.
    image.setDevicePixelRatio(t.m11());
    const QTransform back = t.inverted();
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // With equal scales the device pixel ratio alone gives the image its right size; with unequal
    // ones the target rectangle must set both.
    if (t.m11() == t.m22())
        p.drawImage(back.map(QPointF(left, top)), image);
    else
        p.drawImage(back.mapRect(QRectF(left, top, width, height)), image);
    p.restore();
}

// The x range of `b` (in its own x, 0 … width) inside `reach`: bars beyond it are not built.
std::pair<double, double> reachable(const std::optional<QRectF>& reach, const QRectF& b) {
    if (!reach)
        return {-1, b.width() + 1};
    // No overlap gives an empty range. Otherwise the reach is moved into b's own x with one point
    // to spare on each side: 150 to 250 on a card starting at 100 becomes 49 to 151.
    if (reach->right() < b.left() || reach->left() > b.right())
        return {0, 0};
    return {reach->left() - b.x() - 1, reach->right() - b.x() + 1};
}

float lower(const WaveformPeak& peak, int lane) {
    return lane == 0 ? peak.leftMin : peak.rightMin;
}
float upper(const WaveformPeak& peak, int lane) {
    return lane == 0 ? peak.leftMax : peak.rightMax;
}

} // namespace

// Splits the height into lanes. A compact plot of height 60 with two channels has top 3, bottom 57
// and gap 3, which leaves 25.5 per lane. Channel counts other than two, 0 and 6 included, get a
// single lane.
WaveformLanes::WaveformLanes(double h, std::int64_t channels, bool compact) {
    if (!std::isfinite(h) || h < 0)
        h = 0;
    if (compact) {
        top = 3;
        // Stays at least one below top, so the lanes keep a positive height however low the card.
        bottom = std::max(h - 3, top + 1);
    } else {
        top = waveformTop(h);
        bottom = waveformBottom(h);
    }
    count = channels == 2 ? 2 : 1;
    gap = count == 2 ? std::min(0.05 * h, 8.0) : 0;
    laneHeight = (bottom - top - gap) / count;
}

void DetailedWaveformPlot::draw(QPainter& p, const QRectF& b) const {
    const WaveformLanes lanes(b.height(), channels, compact);
    // One device pixel in points: 0.5 at a display scale of 2. A scale below 1, infinite or NaN
    // counts as 1.
    const double pixel = displayScale >= 1 && std::isfinite(displayScale) ? 1 / displayScale : 1;
    p.save();
    // Also lets fillBars take its quick way, which needs a clip.
    p.setClipRect(b, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, true);
    drawGuides(p, b, lanes, pixel);
    // Points per frame at 48,000 frames a second: a scale of 96 gives 0.002.
    const double perFrame = scale / 48'000;
    const auto [from, to] = reachable(reach, b);
    if (waveform && !waveform->peaks.empty() && std::isfinite(perFrame) && perFrame > 0 &&
        std::isfinite(displayStart)) {
        const auto& w = *waveform;
        for (int k = 0; k < lanes.count; ++k) {
            auto y = [&](float v) {
                return b.y() + lanes.y(k, PodcastCore::EditDisplayMath::waveformSample(v, gainDB));
            };
            if (w.framesPerPeak > 1) {
                // Peaks narrower than a device pixel merge in groups that start at whole multiples of the
                // group's frames in the source: any part of a card, painted alone or from another read
                // window, groups its bars as the whole card does.
                const auto fpp = static_cast<double>(w.framesPerPeak);
                const double peakWidth = fpp * perFrame;
                // Peaks 0.256 points wide on a 0.5 pixel need 1.95, so 2 to a group. The small
                // subtraction stops a ratio of 2 that rounding pushed slightly up from becoming 3.
                const auto group = static_cast<std::int64_t>(
                    peakWidth >= pixel ? 1 : std::min(std::ceil(pixel / peakWidth - 1e-6), 65'536.0));
                const std::int64_t firstPeak = w.firstFrame / w.framesPerPeak;
                const auto count = static_cast<std::int64_t>(w.peaks.size());
                // Whole groups reaching into the drawn part, with a margin for the merging of a narrow one.
                const auto peakAt = [&](double x) {
                    const double frame = displayStart + x / perFrame;
                    // Clamped while still a double, so the integer casts below stay in range for
                    // an x far outside the peaks.
                    return std::clamp(std::floor(frame / fpp), static_cast<double>(firstPeak),
                                      static_cast<double>(firstPeak + count));
                };
                auto first = static_cast<std::int64_t>(peakAt(std::max(from, 0.0) - 3));
                // Steps back to the start of the group, for negative indices too: with groups of
                // 4, -3 gives remainder 1 and moves to -4.
                first -= ((first % group) + group) % group;
                const auto last = static_cast<std::int64_t>(peakAt(std::min(to, b.width()) + 3)) + group;
                const std::int64_t begin = std::max<std::int64_t>(first - firstPeak, 0);
                const std::int64_t end = std::min(last - firstPeak, count);
                BarOutline bars(pixel);
                std::int64_t current = std::numeric_limits<std::int64_t>::min();
                double groupStart = 0, groupEnd = 0, top = 0, bottom = 0;
                bool open = false;
                // Turns the finished group into one bar; runs on each group change and once after
                // the loop, or the last group would be lost.
                const auto endGroup = [&] {
                    if (!open)
                        return;
                    open = false;
                    const double x0 = std::max((groupStart - displayStart) * perFrame, 0.0);
                    const double x1 = std::min((groupEnd - displayStart) * perFrame, b.width());
                    if (x1 > x0)
                        bars.add(b.x() + x0, b.x() + x1, top, bottom);
                };
                for (std::int64_t i = begin; i < end; ++i) {
                    const std::int64_t peak = firstPeak + i;
                    const double firstFrame = static_cast<double>(peak) * fpp;
                    // Peaks at the window's ends are cut to the requested frames: with 256 frames
                    // per peak and a request from 1000, peak 3 starts at 1000 instead of 768.
                    const double start = std::max(firstFrame, static_cast<double>(w.requestedStart));
                    const double stop = std::min(firstFrame + fpp, static_cast<double>(w.requestedEnd));
                    if (!(stop > start))
                        continue;
                    const auto& value = w.peaks[static_cast<std::size_t>(i)];
                    double t = y(upper(value, k));
                    double bt = y(lower(value, k));
                    // Silence and very quiet peaks would be too thin to see, so they grow to one
                    // device pixel around their middle.
                    if (bt - t < pixel) {
                        const double mid = (t + bt) / 2;
                        t = mid - pixel / 2;
                        bt = mid + pixel / 2;
                    }
                    // Division that rounds down: with groups of 4, peak -1 belongs to group -1.
                    // Plain division would round it to 0 and join it to peaks 0 to 3.
                    const std::int64_t g = peak >= 0 ? peak / group : -((-peak + group - 1) / group);
                    if (g != current || !open) {
                        endGroup();
                        current = g;
                        open = true;
                        groupStart = start;
                        groupEnd = stop;
                        top = t;
                        bottom = bt;
                    } else {
                        groupEnd = stop;
                        top = std::min(top, t);
                        bottom = std::max(bottom, bt);
                    }
                }
                endGroup();
                QPainterPath path = bars.finish();
                // Where outlines overlap, the default odd-even rule would leave holes.
                path.setFillRule(Qt::WindingFill);
                fillBars(p, path, bars.flushed(), withAlpha(ink, 0.9));
            } else {
                // Each entry counts as one frame here, with its lower value drawn as the sample.
                // Dots join the line from 3 points per frame (scale 144,000) and stems from 8
                // (384,000).
                QPainterPath line;
                QPainterPath dots;
                QPainterPath stems;
                const double centre = b.y() + lanes.centre(k);
                bool started = false;
                for (std::size_t i = 0; i < w.peaks.size(); ++i) {
                    const double local =
                        (static_cast<double>(w.firstFrame) + static_cast<double>(i) - displayStart) *
                        perFrame;
                    // One sample beyond each reachable end keeps the line running to the edge.
                    if (local < from - perFrame || local > to + perFrame)
                        continue;
                    const double x = b.x() + local;
                    const double v = y(lower(w.peaks[i], k));
                    if (!started)
                        line.moveTo(x, v);
                    else
                        line.lineTo(x, v);
                    started = true;
                    if (perFrame >= 3)
                        dots.addEllipse(QPointF(x, v), 1.25, 1.25);
                    if (perFrame >= 8) {
                        stems.moveTo(x, centre);
                        stems.lineTo(x, v);
                    }
                }
                p.setBrush(Qt::NoBrush);
                if (!stems.isEmpty()) {
                    p.setPen(QPen(QColor(255, 255, 255, 46), pixel));
                    p.drawPath(stems);
                }
                p.setPen(QPen(withAlpha(ink, 0.9), std::max(0.8, pixel)));
                p.drawPath(line);
                if (!dots.isEmpty())
                    p.fillPath(dots, withAlpha(ink, 0.95));
            }
        }
    }
    drawLabels(p, b, lanes);
    p.restore();
}

// Draws stored peaks in white and sets no clip of its own, so each bar's x is clamped to the width
// of b before it is added.
void ChannelWaveformPlot::draw(QPainter& p, const QRectF& b) const {
    const WaveformLanes lanes(b.height(), channels, false);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    drawGuides(p, b, lanes, 0.5);
    const auto [from, to] = reachable(reach, b);
    // These checks come before the divisions and integer casts below, which zero, negative or
    // infinite values would break.
    const bool drawable = peaks && framesPerPeak > 0 && sampleRate > 0 && scale > 0 &&
                          std::isfinite(framesPerPeak) && std::isfinite(sampleRate) && std::isfinite(scale) &&
                          std::isfinite(offset) && std::isfinite(length);
    if (drawable) {
        const auto count = static_cast<double>(peaks->size());
        // In frames; `from` and `to` stay in points for the bar clamp.
        const double firstFrame = std::max(offset, 0.0);
        const auto first =
            static_cast<std::size_t>(std::clamp(std::floor(firstFrame / framesPerPeak), 0.0, count));
        // Whichever is shorter, the card or the clip: 300 points at scale 100 and 48,000 frames a
        // second hold 144,000 frames, so a length of 96,000 wins.
        const double visibleFrames = std::min(b.width() / scale * sampleRate, std::max(length, 0.0));
        const auto end = static_cast<std::size_t>(std::clamp(
            std::ceil((visibleFrames + firstFrame) / framesPerPeak), static_cast<double>(first), count));
        const double pointsPerPeak = std::max(framesPerPeak / sampleRate * scale, 0.000001);
        // As many peaks as fit in one point: at 0.25 points per peak, 4 go into a bucket. The
        // lower bound on pointsPerPeak avoids a division by zero and limits a bucket to about a
        // million.
        const auto bucket = static_cast<std::size_t>(std::max(std::floor(1 / pointsPerPeak), 1.0));
        auto x = [&](std::size_t index) {
            // Uses the raw offset, not firstFrame: a negative one moves the start to the right, so
            // -4,800 at 48,000 frames a second and scale 100 puts peak 0 at x 10.
            return (static_cast<double>(index) * framesPerPeak - offset) / sampleRate * scale;
        };
        for (int k = 0; k < lanes.count; ++k) {
            BarOutline bars(0.5);
            for (std::size_t i = first; i < end; i += bucket) {
                const std::size_t stop = std::min(i + bucket, end);
                float lo = lower((*peaks)[i], k);
                float hi = upper((*peaks)[i], k);
                for (std::size_t j = i + 1; j < stop; ++j) {
                    lo = std::min(lo, lower((*peaks)[j], k));
                    hi = std::max(hi, upper((*peaks)[j], k));
                }
                // A bucket of pure zeros adds no bar and splits the run; only the centre line
                // shows there.
                if (lo == 0 && hi == 0)
                    continue;
                const double x0 = std::max({x(i), 0.0, from});
                const double x1 = std::min({x(stop), b.width(), to});
                if (!(x1 > x0))
                    continue;
                // A clamp would pass NaN through, so non-finite values become 0 instead.
                const double clampedHi =
                    std::isfinite(hi) ? std::clamp(static_cast<double>(hi), -1.0, 1.0) : 0;
                const double clampedLo =
                    std::isfinite(lo) ? std::clamp(static_cast<double>(lo), -1.0, 1.0) : 0;
                double top = lanes.y(k, clampedHi);
                double bottom = lanes.y(k, clampedLo);
                if (bottom - top < 0.75) {
                    const double mid = (top + bottom) / 2;
                    top = mid - 0.375;
                    bottom = mid + 0.375;
                }
                bars.add(b.x() + x0, b.x() + x1, b.y() + top, b.y() + bottom);
            }
            QPainterPath path = bars.finish();
            path.setFillRule(Qt::WindingFill);
            p.fillPath(path, QColor::fromRgbF(1, 1, 1, static_cast<float>(std::clamp(opacity, 0.0, 1.0))));
        }
    }
    drawLabels(p, b, lanes);
    p.restore();
}

} // namespace KorvelPodcast
