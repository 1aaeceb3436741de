/*
 * Turns a media asset into a PNG still, draws that still with a track's look onto a small canvas,
 * and measures how far its brightness lies from a target. frame checks the path and then branches:
 * graphics go to the thumbnail importer, movies through moviePicture and a PNG encoder. render and
 * exposure take the PNG bytes instead of the asset, so one extracted still can serve repeated
 * calls without opening the movie again. The functions keep no state between calls; frame throws
 * on failure, while bytes that do not decode give a null image or 0.
 */
#include "KorvelPodcast/Video/NativeImageInspector.hpp"

#include "KorvelPodcast/Media/NativeGraphicImport.hpp"
#include "KorvelPodcast/Media/NativePCMReadWindow.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "Platform/Media/FrameGrab.hpp"
#include "Platform/Media/ImageOps.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieFrameReader.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QBuffer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace KorvelPodcast::NativeImageInspector {

namespace {

using namespace Platform::Media;

// sRGB value in 0...1 to linear light, with encoded as its inverse; 0.5 becomes about 0.214.
double linear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double encoded(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Copies row by row because the two buffers may pad their rows differently. The result owns its
// pixels and outlives the frame.
QImage toImage(const VideoFrame& frame) {
    QImage image(frame.width, frame.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(image.scanLine(y), frame.row(y), std::size_t(frame.width) * 4);
    return image;
}

QImage decoded(const std::string& png) {
    return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "png");
}

} // namespace

QSize canvasSize(PodcastCore::VideoCanvasFormat format) {
    switch (format) {
    case PodcastCore::VideoCanvasFormat::vertical:
        return {360, 640};
    case PodcastCore::VideoCanvasFormat::square:
        return {360, 360};
    case PodcastCore::VideoCanvasFormat::landscape:
        break;
    }
    return {640, 360};
}

std::string checkedMediaPath(const PodcastCore::VideoAsset& asset, const std::string& root) {
    const std::string& name = asset.filename;
    const std::string operation = asset.isStillImage() ? "Grafik öffnen" : "Film öffnen";
    if (!MediaNames::isPlain(name))
        throw MediaError::file(ENOENT, operation, name);
    const std::string path = root + "/Video/" + name;
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link fails the regular-file test below
    // instead of being followed.
    if (::lstat(path.c_str(), &st) != 0)
        throw MediaError::file(errno, operation, name);
    if (!S_ISREG(st.st_mode))
        throw MediaError::file(EINVAL, operation, name);
    return path;
}

QImage moviePicture(const std::string& path, std::int64_t offset, int maxWidth, int maxHeight) {
    MovieAsset movie = MovieAsset::open(path);
    if (!movie.videoTrack())
        throw MediaError::ffmpeg(-1094995529, "Bild lesen"); // AVERROR_INVALIDDATA
    MovieFrameReader reader(movie);
    // The offset counts from the start of the video track, which need not be zero: 96000 means 2 s
    // into the track. Negative offsets read the first picture.
    const MediaTime at =
        movie.videoTrack()->timeRange.start + MediaTime{std::max<std::int64_t>(offset, 0), 48000};
    return toImage(grabFrame(movie, reader, at, maxWidth, maxHeight));
}

std::string frame(const PodcastCore::VideoAsset& asset, std::int64_t offset, const std::string& root) {
    const std::string path = checkedMediaPath(asset, root);
    // A graphic has no time axis, so the offset is ignored here.
    if (asset.isStillImage())
        return NativeGraphicImport::thumbnail(path, 960);
    const QImage image = moviePicture(path, offset, 960, 540);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw PodcastCore::PodcastError("Vorschaubild konnte nicht erzeugt werden.");
    if (!image.save(&buffer, "PNG"))
        throw PodcastCore::PodcastError("Vorschaubild konnte nicht kodiert werden.");
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

QImage render(const std::string& png, const PodcastCore::VideoTrack& track,
              PodcastCore::VideoCanvasFormat format) {
    const QImage image = decoded(png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    const QSize canvas = canvasSize(format);
    VideoFrame source = VideoFrame::make(image.width(), image.height(), false);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(source.row(y), image.constScanLine(y), std::size_t(image.width()) * 4);
    const double w = image.width(), h = image.height();
    // The smaller ratio keeps the whole picture visible. A 960 × 540 still on the 360 × 360 canvas
    // gets s = 0.375, becomes 360 × 202.5 and moves down by 78.75.
    const double s = std::min(canvas.width() / w, canvas.height() / h);
    const Affine fit = Affine::scaling(s, s).then(
        Affine::translation((canvas.width() - w * s) / 2, (canvas.height() - h * s) / 2));
    return toImage(VideoColorCompositor::image(source, fit, track.whiteBalance, track.transform,
                                               track.colorCorrection, canvas.width(), canvas.height(),
                                               false));
}

double exposure(const std::string& png) {
    // Not premultiplied, unlike in render: the sums need the plain colour values. Alpha is not
    // weighed in.
    const QImage image = decoded(png).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return 0;
    // Averaged in linear light, then encoded: a half-black, half-white frame reads 0.735, not 0.5.
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            sum[0] += linear(qRed(row[x]) / 255.0);
            sum[1] += linear(qGreen(row[x]) / 255.0);
            sum[2] += linear(qBlue(row[x]) / 255.0);
        }
    }
    const double n = double(image.width()) * image.height();
    const double l =
        0.2126 * encoded(sum[0] / n) + 0.7152 * encoded(sum[1] / n) + 0.0722 * encoded(sum[2] / n);
    // Near-black frames would otherwise ask for the full brightening, and a non-finite value would
    // reach the caller.
    if (!std::isfinite(l) || l <= 0.01)
        return 0;
    // In stops: 0.7 gives -1, while 0.05 gives about 2.8 and is held at 2.
    return std::clamp(std::log2(0.35 / l), -2.0, 2.0);
}

} // namespace KorvelPodcast::NativeImageInspector
