#pragma once

// The picture arithmetic of the compositor, on the CPU: affine maps and homographies in picture coordinates
// (origin bottom left, y up, one unit a pixel), a 33³ colour table that carries every per-pixel filter of
// one look, and one inverse-mapped bilinear pass that places, crops, moves and warps a picture, source-over.
// Rows are shared out over a small pool of threads.

#include "Platform/Media/VideoFrame.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::Media {

// (x, y) → (a·x + c·y + tx, b·x + d·y + ty); then(B) applies this map first, B second.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
    static Affine rotation(double radians);
    Affine then(const Affine& next) const;
    // Nothing for a map that has no inverse (a zero scale).
    std::optional<Affine> inverted() const;
    std::array<double, 2> apply(double x, double y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
    bool operator==(const Affine&) const = default;
};

// A placement given in layer coordinates (origin top left, y down) as a map of picture coordinates: from a
// source `sourceHeight` high onto a canvas `canvasHeight` high.
Affine layerPlacement(const Affine& layer, double sourceHeight, double canvasHeight);

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool contains(double px, double py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    // The bounding box of this rectangle mapped by m.
    Rect mapped(const Affine& m) const;
};

// A projective map of the plane, row-major 3 × 3.
struct Homography {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The map that takes the corners of `from` (bottom left, bottom right, top right, top left) to the four
    // points given in the same order; nothing when they are degenerate.
    static std::optional<Homography> fromRect(const Rect& from,
                                              const std::array<std::array<double, 2>, 4>& to);
    std::optional<Homography> inverted() const;
};

// A colour table over unpremultiplied 8-bit channels, 33 points a side, read trilinearly; or, for a look that
// is one 3 × 3 matrix in linear light (a white balance), that matrix between the sRGB curves, read through
// 1-D tables, which is exact where the cube only interpolates and costs a fraction of it.
class ColorLUT {
  public:
    static constexpr int side = 33;
    // f maps one colour (red, green, blue in 0 … 1, sRGB-encoded) in place.
    static std::shared_ptr<const ColorLUT> build(const std::function<void(float rgb[3])>& f);
    // sRGB-encoded in, decoded, m (row-major, on (red, green, blue)), clamped to 0 … 1, encoded. A matrix
    // with a non-finite entry gives black, as a cube of such a look would.
    static std::shared_ptr<const ColorLUT> linear(const std::array<double, 9>& m);
    // One colour through the table, channels 0 … 255 in, 0 … 255 out.
    void apply(float r, float g, float b, float out[3]) const;
    // The same for whole code values, without interpolating the decoding curve.
    void apply(std::uint8_t r, std::uint8_t g, std::uint8_t b, float out[3]) const;
    bool isLinear() const { return !decode_.empty(); }
    // `count` opaque BGRA pixels through the look into `out`, opaque as well (AVX2 where the processor has
    // it, for the linear form).
    void shadeOpaque(const std::uint8_t* in, std::uint8_t* out, int count) const;

  private:
    static constexpr int encodeSteps = 4096;
    void applyLinear(float r, float g, float b, float out[3]) const;
    void shadeLinearWide(const std::uint8_t* in, std::uint8_t* out, int count) const;
    float encoded(float linear) const;
    std::vector<float> table_; // (r · side + g) · side + b, three values each
    std::array<float, 9> matrix_{};
    std::vector<float> decode_; // code value 0 … 256 (the last repeats 255) to linear light
    std::vector<float> encode_; // linear light in encodeSteps steps (one more at the end) to code values
};

// One picture drawn onto a canvas: source pixels go through `lut`, `placement` takes the source into the
// placed space, where `crop` (if any) cuts it, and `geometry` takes it onto the canvas.
struct PictureLayer {
    const VideoFrame* source = nullptr;
    Affine placement;
    std::optional<Rect> crop;
    Affine geometry;
    // Corners last: the canvas (0, 0, canvas size) warped by this map; the picture is sampled through it
    // directly, so the warp costs no second pass.
    std::optional<Homography> perspective;
    const ColorLUT* lut = nullptr;
};

// Runs body(first, last) over row bands of 0 … rows on the pool and the calling thread; returns when all ran.
void parallelRows(int rows, const std::function<void(int first, int last)>& body);

// Draws the layer over the canvas (source-over, bilinear, transparent outside the source).
void drawOver(VideoFrame& canvas, const PictureLayer& layer);

} // namespace Platform::Media
