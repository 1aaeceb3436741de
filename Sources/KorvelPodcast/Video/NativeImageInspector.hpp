#pragma once

// The image inspector's still: one frame of a track's camera as PNG (at most 960 × 540, a still's thumbnail
// at most 960), rendered again on every redraw through the colour compositor's picture chain with the
// track's white balance, geometry and colour onto a small canvas of the session's format; and the exposure
// a frame needs for the automatic improvement.
//
// checkedMediaPath is the picture tools' checked join; render fits onto a landscape, portrait or square canvas, then
// VideoColorCompositor::image; exposure is the linear mean in sRGB, log2 of a target over it, clamped.

#include "PodcastCore/Video/VideoFormats.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <string>

namespace KorvelPodcast::NativeImageInspector {

// <root>/Video/<filename> once the name is one plain component of a regular file (no way out of the folder,
// no link, FIFO or device); throws MediaError otherwise.
std::string checkedMediaPath(const PodcastCore::VideoAsset& asset, const std::string& root);
// The movie's picture at `offset` (samples), upright, within maxWidth × maxHeight. Any thread; throws.
QImage moviePicture(const std::string& path, std::int64_t offset, int maxWidth, int maxHeight);
// 640 × 360, 360 × 640 or 360 × 360.
QSize canvasSize(PodcastCore::VideoCanvasFormat format);
// PNG of the frame at `offset` (samples) of the asset's file in <root>/Video: one plain name of a regular
// file. Any thread; throws with the reason.
std::string frame(const PodcastCore::VideoAsset& asset, std::int64_t offset, const std::string& root);
// The canvas picture: the still fitted and centred, then the track's look and geometry. Null for data
// that is no image.
QImage render(const std::string& png, const PodcastCore::VideoTrack& track,
              PodcastCore::VideoCanvasFormat format);
// log2(0.35 / L) within ±2 of the luminance of the frame's average taken in linear light and encoded to
// sRGB; 0 for data that is no image and for L ≤ 0.01.
double exposure(const std::string& png);

} // namespace KorvelPodcast::NativeImageInspector
