#pragma once

// Decoded pictures of a movie's picture track as premultiplied BGRA (libswscale, with the matrix and range
// the picture is tagged with; the primaries are taken as the working space's, as ffmpeg does). Reads go
// on sequentially while the asked times move forward; a time behind the last picture, or far ahead of it,
// seeks back to the keyframe before it, flushes the decoder and decodes up to the picture whose
// [pts, pts + duration) holds the time. The reader belongs to one thread, like its asset.

#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/VideoFrame.hpp"

#include <memory>
#include <optional>

namespace Platform::Media {

class MovieAsset;

// How a picture was coded: AVColorSpace of its matrix, its range, and its AVColorPrimaries and
// AVColorTransferCharacteristic as tagged (2: unspecified).
struct PictureColour {
    int matrix = 1;
    bool fullRange = false;
    int primaries = 2;
    int transfer = 2;
};

// When the picture decoder opens: at once, so that a picture it refuses fails the construction, or at the
// track's first packet, so that a movie without one (a damaged index) costs no decoder, whose contexts are
// large; its refusal then fails the first read with the same error.
enum class DecoderOpening { atOnce, atFirstPacket };

class MovieFrameReader {
  public:
    // Readies the asset's picture track; throws MediaError. The asset must outlive the reader.
    explicit MovieFrameReader(MovieAsset& asset, DecoderOpening opening = DecoderOpening::atOnce);
    ~MovieFrameReader();
    MovieFrameReader(const MovieFrameReader&) = delete;
    MovieFrameReader& operator=(const MovieFrameReader&) = delete;

    // The picture decoder's threads for readers opened from now on (0, the default: libav's choice for the
    // machine). A process that opens many tiny movies one after another (a fuzzer) asks for 1.
    static void setDecoderThreads(int threads);

    // Pictures come out at this size (0 × 0: the stored size).
    void setOutputSize(int width, int height);

    // The picture shown at `t` (a time of the movie): the last one once t lies past the end, the first
    // before the start. Throws MediaError when nothing can be decoded.
    VideoFrame frame(MediaTime t);
    // The next picture in presentation order, or nothing at the end.
    std::optional<VideoFrame> next();
    // The coding of the picture last handed out.
    PictureColour colour() const;

  private:
    struct Codec;
    std::unique_ptr<Codec> codec_;
};

} // namespace Platform::Media
