// The min/max bars are filled by their own coverage rasteriser; it must paint what the raster engine's
// antialiased fill of the same outline paints. The reference goes through a QPicture, whose recording
// engine takes the plain path fill.

#include "KorvelPodcast/Timeline/WaveformPlots.hpp"

#include <QImage>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace KorvelPodcast;
using WaveformSupport::DetailedWaveform;

namespace {

// A jagged stereo band: every bar another height, narrower and wider than a device pixel.
DetailedWaveform jagged(std::int64_t framesPerPeak) {
    DetailedWaveform w;
    w.framesPerPeak = framesPerPeak;
    w.channels = 2;
    w.requestedStart = 0;
    w.requestedEnd = framesPerPeak * 900;
    for (int i = 0; i < 900; ++i) {
        const auto v = static_cast<float>(0.9 * std::abs(std::sin(i * 0.53)));
        w.peaks.push_back({-v, v * 0.7f, -v * 0.2f, v});
    }
    return w;
}

QImage painted(const DetailedWaveformPlot& plot, double dpr, QPointF at, bool throughPicture) {
    QImage image((QSize(420, 110) * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(QColor(61, 61, 64));
    const QRectF bounds(at, QSizeF(380, 90));
    if (throughPicture) {
        QPicture picture;
        {
            QPainter p(&picture);
            plot.draw(p, bounds);
        }
        QPainter p(&image);
        p.drawPicture(0, 0, picture);
    } else {
        QPainter p(&image);
        plot.draw(p, bounds);
    }
    return image;
}

} // namespace

TEST(WaveformBarFill, PaintsTheSamePixelsAsTheEnginesOutlineFill) {
    struct Case {
        std::int64_t framesPerPeak;
        double scale; // points per second
        double displayStart;
        double dpr;
        QPointF at;
    };
    const Case cases[] = {
        {4, 10'000, 0, 1, {10, 8}},         // bars below a pixel merge
        {4, 10'000, 1.37, 2, {10.25, 8.5}}, // fractional origin at twice the density
        {96, 1'000, 13.5, 1, {7.5, 10.3}},  // one bar about two pixels wide
        {96, 1'000, 0.25, 2, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "framesPerPeak " << c.framesPerPeak << " dpr " << c.dpr);
        const DetailedWaveform w = jagged(c.framesPerPeak);
        DetailedWaveformPlot plot;
        plot.channels = 2;
        plot.waveform = &w;
        plot.scale = c.scale;
        plot.displayStart = c.displayStart;
        plot.displayScale = c.dpr;
        plot.ink = QColor(200, 230, 255);
        const QImage fast = painted(plot, c.dpr, c.at, false);
        const QImage reference = painted(plot, c.dpr, c.at, true);
        int worst = 0;
        int inked = 0;
        // Right of the "L"/"R" labels: text replayed from a picture is placed a little differently.
        const int labelsEnd = static_cast<int>((c.at.x() + 20) * c.dpr);
        for (int y = 0; y < fast.height(); ++y)
            for (int x = labelsEnd; x < fast.width(); ++x) {
                const QRgb a = fast.pixel(x, y);
                const QRgb b = reference.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
                inked += qRed(b) > 150;
            }
        EXPECT_GT(inked, 1'000);
        EXPECT_LE(worst, 3);
    }
}
