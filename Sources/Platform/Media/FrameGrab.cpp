/*
 * Decodes one picture of a movie at preview size and turns it upright when the track's display
 * matrix asks for it. The fitted scale is worked out on the upright extent but applied to the
 * stored one, so the reader delivers a small picture and only that is redrawn.
 */
#include "Platform/Media/FrameGrab.hpp"

#include "Platform/Media/ImageOps.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieFrameReader.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace Platform::Media {

namespace {
// Passed as the error code when the track or the box cannot yield a picture, although no FFmpeg
// call has failed.
constexpr int invalidData = -1094995529; // AVERROR_INVALIDDATA
}

VideoFrame grabFrame(const MovieAsset& asset, MovieFrameReader& reader, MediaTime t, int maxWidth,
                     int maxHeight) {
    const std::optional<MovieTrack>& track = asset.videoTrack();
    if (!track || track->width <= 0 || track->height <= 0 || maxWidth < 1 || maxHeight < 1)
        throw MediaError::ffmpeg(invalidData, "Bild lesen");
    const auto& m = track->displayMatrix;
    const Affine preferred{m[0], m[1], m[2], m[3], m[4], m[5]};
    const double w = double(track->width), h = double(track->height);
    const Rect upright = Rect{0, 0, w, h}.mapped(preferred);
    if (!(upright.width > 0) || !(upright.height > 0))
        throw MediaError::ffmpeg(invalidData, "Bild lesen");
    // A 1920×1080 track turned by 90° is 1080×1920 upright; in a 270×480 box s is 0.25, so the
    // reader delivers 480×270 and the result is 270×480.
    const double s = std::min({1.0, maxWidth / upright.width, maxHeight / upright.height});
    // Decoded already at the fitted scale, in the stored orientation.
    const int sw = std::max(1, int(std::lround(w * s))), sh = std::max(1, int(std::lround(h * s)));
    // This stays set on the reader, so code sharing it has to set its own size again. The lower
    // bound of 1 above matters for extreme shapes: 4000×10 in a 100×100 box would round to a
    // height of 0.
    reader.setOutputSize(sw, sh);
    VideoFrame picture = reader.frame(t);
    // The translation is ignored here, because a matrix that merely shifts leaves the picture
    // upright.
    const bool turned = !(preferred.a == 1 && preferred.b == 0 && preferred.c == 0 && preferred.d == 1);
    if (!turned)
        return picture;
    const int ow = std::max(1, int(std::lround(upright.width * s)));
    const int oh = std::max(1, int(std::lround(upright.height * s)));
    // In layer coordinates: back to the stored size, the display matrix, to the origin, down to the box.
    const Affine layer = Affine::scaling(w / sw, h / sh)
                             .then(preferred)
                             .then(Affine::translation(-upright.x, -upright.y))
                             .then(Affine::scaling(ow / upright.width, oh / upright.height));
    VideoFrame out = VideoFrame::make(ow, oh);
    PictureLayer drawn;
    drawn.source = &picture;
    // The heights are those of the decoded picture and the output, as layerPlacement flips y
    // within each.
    drawn.placement = layerPlacement(layer, sh, oh);
    drawOver(out, drawn);
    out.time = picture.time;
    out.duration = picture.duration;
    out.opaque = picture.opaque;
    return out;
}

} // namespace Platform::Media
