/*
 * Turns a white balance and a colour correction into lookup tables, paints pictures through them
 * onto a canvas, and estimates a balance from a picture. A look is computed once per distinct set
 * of values, cached for the whole process and shared by the instructions that use it. A rendering
 * request is queued to the compositor's own thread, which draws the source frame first and the
 * overlays on top, then answers the request. Cancelling advances a counter that each job compares
 * with the value it was queued under. The estimate runs the same white point model backwards, so
 * its result feeds straight into the balance.
 */
#include "KorvelPodcast/Video/NativeVideoColor.hpp"

#include "KorvelPodcast/Media/NativeGraphicImport.hpp"
#include "KorvelPodcast/Media/NativePCMReadWindow.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieFrameReader.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QImage>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>

namespace KorvelPodcast {

using namespace Platform::Media;
using PodcastCore::VideoColorCorrection;
using PodcastCore::VideoTransform;
using PodcastCore::VideoWhiteBalance;

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;

Vec3 times(const Mat3& m, const Vec3& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Row-major product; applied to a vector, b acts first and a second.
Mat3 times(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return r;
}

// Cofactors over the determinant, with no test for a singular matrix. The callers pass just the
// two constant matrices of this file, which can be inverted.
Mat3 inverse(const Mat3& m) {
    const double c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8],
                 c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    return {c0 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
            c1 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            c2 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

// Linear sRGB (D65) to XYZ, and the Bradford cone response.
constexpr Mat3 sRGBToXYZ = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                            0.0721750, 0.0193339, 0.1191920, 0.9503041};
constexpr Mat3 bradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
constexpr double d65x = 0.31271, d65y = 0.32902;
// How far one unit of tint moves the white off the Planckian locus (CIE xy, towards green).
constexpr double tintStep = 0.0004;

// sRGB value to linear light. Negative input takes the straight branch, so the power never sees a
// negative base.
double decode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// Linear light to sRGB. Negative light becomes 0, but values above 1 pass through, so callers clip
// the top themselves.
double encode(double v) {
    v = std::max(v, 0.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The Planckian locus (Kim et al. cubic splines), 1667 … 25000 K.
std::array<double, 2> planck(double kelvin) {
    // The splines hold only in this range. Temperatures beyond it give the end point, so 1000 K
    // and 1667 K share one white.
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double x = t <= 4000
                         ? -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910
                         : -3.0258469e9 / (t * t * t) + 2.1070379e6 / (t * t) + 0.2226347e3 / t + 0.240390;
    double y;
    if (t <= 2222)
        y = -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
    return {x, y};
}

// The white of (temperature, tint): the locus point, moved off it along its normal by the tint, and shifted
// as a whole so that (6500, 0) is exactly D65, the white of sRGB.
std::array<double, 2> whiteXY(double kelvin, double tint) {
    const auto p = planck(kelvin);
    // Points 0.1 % to either side give the direction of the locus, 6493.5 and 6506.5 K for 6500.
    // Turning that by a right angle gives the normal.
    const auto a = planck(kelvin * 0.999), b = planck(kelvin * 1.001);
    double nx = -(b[1] - a[1]), ny = b[0] - a[0];
    const double length = std::hypot(nx, ny);
    // Well outside the splines' range both neighbours clamp to the same point and the length is 0.
    // The normal then stays zero, so tint has no effect there, where a division would give NaN.
    if (length > 0)
        nx /= length, ny /= length;
    // Of the two normals, the one with rising y is used, so that a positive tint means the same
    // side at every temperature.
    if (ny < 0)
        nx = -nx, ny = -ny;
    const auto reference = planck(6500);
    return {p[0] + nx * tint * tintStep + d65x - reference[0],
            p[1] + ny * tint * tintStep + d65y - reference[1]};
}

// XYZ at luminance 1, so two whites compared through it differ in colour and not in brightness.
// The y coordinate must not be 0.
Vec3 xyzOf(const std::array<double, 2>& xy) {
    return {xy[0] / xy[1], 1.0, (1 - xy[0] - xy[1]) / xy[1]};
}

// Linear sRGB → linear sRGB: what looks white under (temperature, tint) becomes white.
Mat3 adaptation(double kelvin, double tint) {
    // Each gain is the D65 cone response over that of the stated white. At 3200 K that white is
    // redder than D65, so the blue gain exceeds 1 and the picture turns cooler.
    const Vec3 from = times(bradford, xyzOf(whiteXY(kelvin, tint)));
    const Vec3 to = times(bradford, xyzOf({d65x, d65y}));
    const Mat3 gains = {to[0] / from[0], 0, 0, 0, to[1] / from[1], 0, 0, 0, to[2] / from[2]};
    // Reads from right to left: linear sRGB to XYZ, to cone responses, the gains, then back the
    // same way.
    const Mat3 cone = times(inverse(bradford), times(gains, bradford));
    return times(inverse(sRGBToXYZ), times(cone, sRGBToXYZ));
}

double finiteOr(double v, double neutral) {
    return std::isfinite(v) ? v : neutral;
}

// The whole balance in linear light: the picked white's gain per channel (it becomes white), then the
// adaptation from (temperature, tint) to D65.
Mat3 balanceMatrix(const VideoWhiteBalance& b) {
    Mat3 m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (b.sampledWhite) {
        const double w[3] = {b.sampledWhite->red, b.sampledWhite->green, b.sampledWhite->blue};
        // Index 4 * i walks the diagonal. A picked red of 0.5 decodes to about 0.214, giving a
        // gain of about 4.67. The lower limit of 0.01 keeps a black pick from dividing by zero,
        // and the upper limit keeps gains at 1 or more.
        for (int i = 0; i < 3; ++i)
            m[4 * i] = 1 / decode(std::clamp(finiteOr(w[i], 1), 0.01, 1.0));
    }
    const double kelvin = std::clamp(finiteOr(b.temperature, 6500), 1000.0, 40000.0);
    const double tint = std::clamp(finiteOr(b.tint, 0), -200.0, 200.0);
    // An exact comparison, so a neutral setting skips the adaptation and its rounding. Otherwise
    // the picked white's gains act first and the adaptation second.
    if (kelvin != 6500 || tint != 0)
        m = times(adaptation(kelvin, tint), m);
    return m;
}

// Replaces NaN and infinite values with the neutral ones, as a single one would spread through the
// whole matrix. Finite values stay as they are, however large.
VideoTransform sanitized(VideoTransform g) {
    const VideoTransform d;
    g.scaleX = finiteOr(g.scaleX, d.scaleX);
    g.scaleY = finiteOr(g.scaleY, d.scaleY);
    g.positionX = finiteOr(g.positionX, 0);
    g.positionY = finiteOr(g.positionY, 0);
    g.rotation = finiteOr(g.rotation, 0);
    g.cropLeft = finiteOr(g.cropLeft, 0);
    g.cropRight = finiteOr(g.cropRight, 0);
    g.cropTop = finiteOr(g.cropTop, 0);
    g.cropBottom = finiteOr(g.cropBottom, 0);
    // Both arrays must list the corners in the same order, since they are paired by index.
    PodcastCore::VideoCorner* corners[4] = {&g.topLeft, &g.topRight, &g.bottomRight, &g.bottomLeft};
    const PodcastCore::VideoCorner defaults[4] = {d.topLeft, d.topRight, d.bottomRight, d.bottomLeft};
    for (int i = 0; i < 4; ++i) {
        corners[i]->x = finiteOr(corners[i]->x, defaults[i].x);
        corners[i]->y = finiteOr(corners[i]->y, defaults[i].y);
    }
    return g;
}

void setThreadName(const char* label) {
    // Linux takes at most 15 characters and a terminator and refuses longer names. The label is
    // cut to fit, and the zeroed array supplies the terminator.
    char name[16] = {};
    std::memcpy(name, label, std::min<std::size_t>(std::strlen(label), sizeof name - 1));
    pthread_setname_np(pthread_self(), name);
}

// Draws the picture of `source` over `onto`: placement, then (geometry) crop, move and corners.
void paint(VideoFrame& onto, const VideoFrame& source, const Affine& transform,
           const std::optional<VideoTransform>& geometry, const ColorLUT* table) {
    const double W = onto.width, H = onto.height;
    PictureLayer layer;
    // The layer only points at the source and the table, so both must outlive the drawing call.
    layer.source = &source;
    layer.placement = layerPlacement(transform, source.height, H);
    layer.lut = table;
    if (!geometry || geometry->isIdentity()) {
        drawOver(onto, layer);
        return;
    }
    const VideoTransform g = sanitized(*geometry);
    // The crop is measured in fractions of the placed picture, with y running upwards. A picture
    // filling 1920 × 1080 with cropLeft 0.25 and cropBottom 0.1 keeps the rectangle from (480,
    // 108), 1440 wide and 972 high.
    const Rect placed = Rect{0, 0, double(source.width), double(source.height)}.mapped(layer.placement);
    layer.crop =
        Rect{placed.x + g.cropLeft * placed.width, placed.y + g.cropBottom * placed.height,
             placed.width * (1 - g.cropLeft - g.cropRight), placed.height * (1 - g.cropTop - g.cropBottom)};
    // The canvas centre moves to the origin first, so scaling and rotation turn about the centre
    // of the canvas and not of the picture. On 1920 × 1080, positionX 0.25 shifts 480 pixels right
    // and positionY 0.1 shifts 108 down.
    layer.geometry = Affine::translation(-W / 2, -H / 2)
                         .then(Affine::scaling(g.scaleX, g.scaleY))
                         .then(Affine::rotation(-g.rotation * M_PI / 180))
                         .then(Affine::translation(W / 2 + W * g.positionX, H / 2 - H * g.positionY));
    if (!g.isDistorted()) {
        drawOver(onto, layer);
        return;
    }
    // The corners warp the whole canvas, its background included: the background is one colour under the
    // picture, so sampling the picture through the warp gives the same canvas in one pass.
    const auto corner = [&](const PodcastCore::VideoCorner& c) {
        // Corners are fractions with y counted from the top, while drawing counts from the bottom,
        // hence 1 - y.
        return std::array<double, 2>{c.x * W, (1 - c.y) * H};
    };
    layer.perspective = Homography::fromRect(
        {0, 0, W, H}, {corner(g.bottomLeft), corner(g.bottomRight), corner(g.topRight), corner(g.topLeft)});
    // Corners that yield no homography leave the canvas as it was: the layer is not drawn.
    if (layer.perspective)
        drawOver(onto, layer);
}

} // namespace

ColorVideoInstruction::ColorVideoInstruction(MediaTimeRange range, std::int32_t source, Affine transform,
                                             std::optional<VideoWhiteBalance> balance,
                                             std::optional<VideoTransform> geometry,
                                             std::optional<VideoColorCorrection> color,
                                             std::vector<VideoOverlayLayer> overlays,
                                             std::vector<std::int32_t> warmSources)
    : overlays_(std::move(overlays)), timeRange_(range), sourceID_(source), transform_(transform),
      balance_(std::move(balance)), geometry_(std::move(geometry)), color_(std::move(color)) {
    // The tracks whose frames must be delivered: the source and the warm ones, sorted and without
    // repeats. Source 3 with warm {5, 3} gives {3, 5}.
    required_ = std::move(warmSources);
    required_.push_back(source);
    std::sort(required_.begin(), required_.end());
    required_.erase(std::unique(required_.begin(), required_.end()), required_.end());
    // Built from the members, because the parameters have been moved from. Each overlay gets one
    // entry, null without a look, so that overlayTables_ and overlays_ share their indexes.
    table_ = VideoColorCompositor::table(balance_, color_);
    for (const auto& layer : overlays_)
        overlayTables_.push_back(
            VideoColorCompositor::table(layer.track.whiteBalance, layer.track.colorCorrection));
}

// A switched-off balance counts as none, even when it still holds values.
bool VideoColorCompositor::balances(const std::optional<VideoWhiteBalance>& b) {
    return b && b->enabled && !b->isIdentity();
}

bool VideoColorCompositor::corrects(const std::optional<VideoColorCorrection>& c) {
    return c && !c->isIdentity();
}

// Defines the look for one encoded colour, changed in place; table() samples it to fill the cube.
// The order matters: balance and exposure work in linear light, the later steps on encoded values.
void VideoColorCompositor::look(float rgb[3], const std::optional<VideoWhiteBalance>& b,
                                const std::optional<VideoColorCorrection>& c) {
    double v[3] = {rgb[0], rgb[1], rgb[2]};
    if (balances(b)) {
        const Vec3 linear = times(balanceMatrix(*b), Vec3{decode(v[0]), decode(v[1]), decode(v[2])});
        for (int i = 0; i < 3; ++i)
            v[i] = encode(std::min(linear[i], 1.0));
    }
    if (corrects(c)) {
        const double exposure = finiteOr(c->exposure, 0), brightness = finiteOr(c->brightness, 0),
                     contrast = finiteOr(c->contrast, 1), saturation = finiteOr(c->saturation, 1),
                     shadows = finiteOr(c->shadows, 0), highlights = finiteOr(c->highlights, 1);
        const double gain = std::exp2(exposure);
        // One unit of exposure doubles the light: at exposure 1, an encoded 0.5 is 0.214 in linear
        // light, becomes 0.428 and encodes to about 0.69.
        for (double& x : v)
            x = encode(decode(std::clamp(x, 0.0, 1.0)) * gain);
        // Taken once before the loop, so all three channels move around the same grey.
        const double luma = 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
        for (double& x : v) {
            // Saturation 0 leaves the grey alone. Brightness comes before contrast and is scaled
            // by it: with brightness 0.1 and contrast 1.5, a grey of 0.5 goes to 0.6 and then
            // 0.65.
            x = luma + (x - luma) * saturation;
            x += brightness;
            x = (x - 0.5) * contrast + 0.5;
        }
        if (shadows != 0 || highlights != 1) {
            const double l = std::clamp(0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2], 0.0, 1.0);
            // The shadow terms fade out towards white and the highlight term towards black. With
            // shadows 1 and highlights 1, 0.25 rises to about 0.348; with shadows 0 and highlights
            // 0, white falls to 0.6.
            const double lifted = l + 0.4 * shadows * l * (1 - l) * (1 - l) +
                                  0.1 * shadows * (1 - l) * (1 - l) * (1 - l) -
                                  0.4 * (1 - highlights) * l * l * l;
            // Scaling by the ratio keeps the proportions between the channels. Near black the
            // ratio would divide by almost nothing, so the lift is added instead, and black with
            // shadows 1 becomes 0.1.
            if (l > 1e-6)
                for (double& x : v)
                    x *= lifted / l;
            else
                for (double& x : v)
                    x += lifted;
        }
    }
    for (int i = 0; i < 3; ++i)
        rgb[i] = static_cast<float>(std::clamp(v[i], 0.0, 1.0));
}

// Null means there is nothing to change. A caller must hold the returned pointer while drawing, as
// the cache may drop its own.
std::shared_ptr<const ColorLUT>
VideoColorCompositor::table(const std::optional<VideoWhiteBalance>& balance,
                            const std::optional<VideoColorCorrection>& color) {
    if (!balances(balance) && !corrects(color))
        return nullptr;
    // Every stretch of a track carries the same look; the table is built once per look, not per stretch.
    std::vector<double> key;
    // The key holds only what is in effect. A balance of 5000 K and tint 10 alone gives {1, 5000,
    // 10, -1}; the -1 separates balance from correction.
    if (balances(balance)) {
        key = {1, balance->temperature, balance->tint};
        if (balance->sampledWhite)
            key.insert(key.end(), {balance->sampledWhite->red, balance->sampledWhite->green,
                                   balance->sampledWhite->blue});
    }
    key.push_back(-1);
    if (corrects(color))
        key.insert(key.end(), {color->exposure, color->brightness, color->contrast, color->saturation,
                               color->shadows, color->highlights});
    static std::mutex guard;
    static std::map<std::vector<std::uint64_t>, std::shared_ptr<const ColorLUT>> built;
    std::vector<std::uint64_t> bits; // by bit pattern, so that NaN keys compare
    for (const double v : key)
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    {
        // The lock is not held while a table is built, so a slow build does not hold up other
        // lookups. Two threads may then build the same look; the first entry stays in the cache
        // and each thread uses its own equal table.
        std::lock_guard lock(guard);
        if (const auto it = built.find(bits); it != built.end())
            return it->second;
    }
    // A balance alone is one matrix in linear light, applied exactly without the cube.
    auto table = corrects(color) ? ColorLUT::build([&](float rgb[3]) { look(rgb, balance, color); })
                                 : ColorLUT::linear(balanceMatrix(*balance));
    std::lock_guard lock(guard);
    // A plain bound on memory: at 64 looks the cache starts again. Instructions keep their tables
    // through their shared pointers.
    if (built.size() >= 64)
        built.clear();
    built.emplace(std::move(bits), table);
    return table;
}

// Applies the balance alone, at the picture's own size. Without an effective balance the picture
// is returned unchanged.
VideoFrame VideoColorCompositor::correct(const VideoFrame& image,
                                         const std::optional<VideoWhiteBalance>& balance) {
    const auto lut = table(balance, std::nullopt);
    if (!lut)
        return image;
    VideoFrame out = VideoFrame::make(image.width, image.height);
    PictureLayer layer;
    layer.source = &image;
    layer.lut = lut.get();
    drawOver(out, layer);
    return out;
}

VideoFrame VideoColorCompositor::image(const VideoFrame& source, const Affine& transform,
                                       const std::optional<VideoWhiteBalance>& balance,
                                       const std::optional<VideoTransform>& geometry,
                                       const std::optional<VideoColorCorrection>& color, int width,
                                       int height, bool transparent, const ColorLUT* prepared) {
    VideoFrame canvas = VideoFrame::make(width, height, transparent);
    // Wherever the picture does not reach, an opaque canvas stays black.
    if (!transparent)
        canvas.fill(0, 0, 0, 255);
    // Keeps a table looked up here alive until painting ends. A prepared table is used as it is,
    // and balance and color are then not consulted.
    std::shared_ptr<const ColorLUT> own;
    if (!prepared) {
        own = table(balance, color);
        prepared = own.get();
    }
    paint(canvas, source, transform, geometry, prepared);
    return canvas;
}

// Paints in list order, so later overlays cover earlier ones. A null entry in the tables means no
// look; only overlays beyond the end of the list have theirs looked up.
void VideoColorCompositor::composite(const std::vector<VideoOverlayLayer>& overlays, VideoFrame& base,
                                     const std::vector<const ColorLUT*>& tables) {
    for (std::size_t i = 0; i < overlays.size(); ++i) {
        const auto& layer = overlays[i];
        // An overlay without a picture is skipped, but its index still counts, which keeps the
        // tables aligned.
        if (!layer.image || layer.image->empty())
            continue;
        std::shared_ptr<const ColorLUT> own;
        const ColorLUT* lut = i < tables.size() ? tables[i] : nullptr;
        if (i >= tables.size()) {
            own = table(layer.track.whiteBalance, layer.track.colorCorrection);
            lut = own.get();
        }
        paint(base, *layer.image, layer.transform, layer.track.transform, lut);
    }
}

// The thread enters loop() during construction and uses the mutex, queue and flag at once, so
// those members have to be declared before thread_.
VideoColorCompositor::VideoColorCompositor() : thread_([this] { loop(); }) {}

// Queued jobs still run before the thread ends, so their requests get an answer. Joining here
// keeps the members alive for jobs that captured this.
VideoColorCompositor::~VideoColorCompositor() {
    {
        std::lock_guard guard(queueMutex_);
        stopping_ = true;
    }
    queueWake_.notify_all();
    thread_.join();
}

void VideoColorCompositor::loop() {
    setThreadName(queueLabel);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(queueMutex_);
            queueWake_.wait(guard, [&] { return stopping_ || !work_.empty(); });
            // Reached only when stopping, and only once the queue is empty.
            if (work_.empty())
                return;
            job = std::move(work_.front());
            work_.pop_front();
        }
        // Runs without the queue lock, so that post() does not wait for a picture to be drawn.
        job();
    }
}

void VideoColorCompositor::post(std::function<void()> work) {
    {
        std::lock_guard guard(queueMutex_);
        work_.push_back(std::move(work));
    }
    queueWake_.notify_one();
}

std::uint64_t VideoColorCompositor::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

// Removes nothing from the queue. Jobs posted under an older number notice the change and answer
// as cancelled.
void VideoColorCompositor::cancelAllPendingRequests() {
    std::lock_guard guard(lock_);
    ++generation_;
}

void VideoColorCompositor::startRequest(std::shared_ptr<CompositionRequest> request) {
    // Read on the caller's thread, before queueing. If it is 4 here and a cancellation makes it 5,
    // this request is cancelled while later ones go ahead. Each path through the job answers the
    // request once.
    const std::uint64_t g = generation();
    post([this, g, request] {
        if (generation() != g) {
            request->finishCancelled();
            return;
        }
        const auto* instruction = dynamic_cast<const ColorVideoInstruction*>(&request->instruction());
        const VideoFrame* source = instruction ? request->sourceFrame(instruction->sourceID()) : nullptr;
        // An instruction of another type, a missing source frame or an empty size ends in an error
        // and not in a black picture.
        if (!instruction || !source || request->width() <= 0 || request->height() <= 0) {
            request->finishWithError("Videobild für Bildkorrektur nicht verfügbar.");
            return;
        }
        VideoFrame out =
            image(*source, instruction->transform(), instruction->balance(), instruction->geometry(),
                  instruction->color(), request->width(), request->height(), false, instruction->table());
        std::vector<const ColorLUT*> tables;
        for (std::size_t i = 0; i < instruction->overlays().size(); ++i)
            tables.push_back(instruction->overlayTable(i));
        composite(instruction->overlays(), out, tables);
        // Checked again, because a cancellation may have arrived during drawing; the finished
        // picture is then dropped.
        if (generation() == g)
            request->finish(std::move(out));
        else
            request->finishCancelled();
    });
}

namespace NativeWhiteBalance {

// The result is always enabled. 15000 K is limited to 12000, and if either number is not finite,
// both keep the type's defaults.
VideoWhiteBalance fromNeutral(double temperature, double tint) {
    VideoWhiteBalance result;
    result.enabled = true;
    if (std::isfinite(temperature) && std::isfinite(tint)) {
        result.temperature = std::clamp(temperature, 2000.0, 12000.0);
        result.tint = std::clamp(tint, -100.0, 100.0);
    }
    return result;
}

VideoWhiteBalance estimate(const VideoFrame& image) {
    // Grey world over pixels that are neither near black nor clipped, in linear light.
    double sum[3] = {0, 0, 0};
    std::int64_t count = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width; ++x, p += 4) {
            if (p[3] < 250)
                continue;
            const int lo = std::min({p[0], p[1], p[2]}), hi = std::max({p[0], p[1], p[2]});
            // Leaves out near-black and clipped pixels, and those with a channel close to nothing:
            // a colour of 0, 90, 200 says little about the light.
            if (hi < 13 || hi > 250 || lo < 2)
                continue;
            // Pixels are stored blue, green, red, alpha, so index 2 goes into the red sum.
            sum[0] += decode(p[2] / 255.0);
            sum[1] += decode(p[1] / 255.0);
            sum[2] += decode(p[0] / 255.0);
            ++count;
        }
    }
    // Too few usable pixels give the neutral balance and not a guess from a handful.
    if (count < 16)
        return fromNeutral(6500, 0);
    // The chromaticity of the average, and the (temperature, tint) whose white it is (Newton's method).
    const Vec3 xyz = times(sRGBToXYZ, Vec3{sum[0], sum[1], sum[2]});
    const double total = xyz[0] + xyz[1] + xyz[2];
    if (!(total > 0))
        return fromNeutral(6500, 0);
    const double tx = xyz[0] / total, ty = xyz[1] / total;
    // The search runs in mireds, a million over kelvin, where equal steps change the white more
    // evenly. It starts at 6500 K, about 153.8.
    double mired = 1e6 / 6500, tint = 0;
    for (int i = 0; i < 40; ++i) {
        const auto at = [&](double m, double t) { return whiteXY(1e6 / m, t); };
        const auto w = at(mired, tint);
        const double ex = w[0] - tx, ey = w[1] - ty;
        if (std::hypot(ex, ey) < 1e-9)
            break;
        // Half a unit of each variable gives the slopes of x and y by forward difference.
        const auto dm = at(mired + 0.5, tint), dt = at(mired, tint + 0.5);
        const double j00 = (dm[0] - w[0]) / 0.5, j10 = (dm[1] - w[1]) / 0.5, j01 = (dt[0] - w[0]) / 0.5,
                     j11 = (dt[1] - w[1]) / 0.5;
        const double det = j00 * j11 - j01 * j10;
        // Where the temperature is clamped the white no longer moves and the determinant vanishes.
        // The last estimate then stands.
        if (!(std::abs(det) > 1e-15))
            break;
        // Solves the two linear equations for the step that would cancel the error.
        mired -= (j11 * ex - j01 * ey) / det;
        tint -= (-j10 * ex + j00 * ey) / det;
        // Keeps the temperature between 1000 and 40000 K, so mired stays above zero. The tint may
        // go beyond its final ±100 on the way, and fromNeutral narrows both at the end.
        mired = std::clamp(mired, 1e6 / 40000, 1e6 / 1000);
        tint = std::clamp(tint, -400.0, 400.0);
    }
    return fromNeutral(1e6 / mired, tint);
}

// The offset counts samples at 48,000 per second from the start of the movie's video track; a
// still ignores it.
VideoWhiteBalance estimate(const PodcastCore::VideoAsset& asset, std::int64_t offset,
                           const std::string& root) {
    // Checked before the name becomes part of a path, so that only files directly in the Video
    // folder are opened.
    if (!MediaNames::isPlain(asset.filename))
        throw MediaError::file(ENOENT, asset.isStillImage() ? "Grafik öffnen" : "Film öffnen",
                               asset.filename);
    if (asset.isStillImage()) {
        // The graphic's 640-pixel preview, which is all a grey-world average needs.
        const std::string png = NativeGraphicImport::thumbnail(root + "/Video/" + asset.filename, 640);
        const QImage image =
            QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "png")
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            throw PodcastCore::PodcastError("Grafikvorschau nicht lesbar.");
        VideoFrame frame = VideoFrame::make(image.width(), image.height(), false);
        // Copied row by row, since the image and the frame may pad their rows differently.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(frame.row(y), image.constScanLine(y), std::size_t(image.width()) * 4);
        return estimate(frame);
    }
    MovieAsset movie = MovieAsset::open(root + "/Video/" + asset.filename);
    if (!movie.videoTrack())
        throw MediaError::ffmpeg(-1094995529, "Bild lesen"); // AVERROR_INVALIDDATA
    MovieFrameReader reader(movie);
    // At most 640 × 360, the stored aspect kept; the tolerance of a tenth of a second is the nearest picture.
    const double w = movie.videoTrack()->width, h = movie.videoTrack()->height;
    // The 1.0 prevents enlarging. 1920 × 1080 becomes 640 × 360, and an upright 1080 × 1920
    // becomes 203 × 360. Very flat pictures could round to 0, so each side is at least 1.
    const double s = std::min({1.0, 640 / w, 360 / h});
    reader.setOutputSize(std::max(1, int(std::lround(w * s))), std::max(1, int(std::lround(h * s))));
    // The track may not begin at zero, so the offset is added to its start. 48000 means one second
    // in, and a negative offset counts as 0.
    const MediaTime at =
        movie.videoTrack()->timeRange.start + MediaTime{std::max<std::int64_t>(offset, 0), 48000};
    return estimate(reader.frame(at));
}

} // namespace NativeWhiteBalance

} // namespace KorvelPodcast
