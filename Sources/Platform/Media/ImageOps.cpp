/*
 * Provides the geometry, colour tables and row-parallel drawing with which pictures are laid over
 * a canvas. drawOver works backwards: it inverts the layer's maps, walks the canvas pixels the
 * layer can reach, looks up the source position of each and blends the sample, coloured by the
 * layer's ColorLUT if it has one. Whole-pixel shifts take a path that copies or shades pixels
 * without sampling. Rows are split into bands and shared between the calling thread and a
 * process-wide pool, whose jobs run one after another. Pixels are four bytes in the order blue,
 * green, red, alpha, with colour premultiplied by alpha.
 */
#include "Platform/Media/ImageOps.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <immintrin.h>
#include <mutex>
#include <thread>

namespace Platform::Media {

// With cosine 0 and sine 1 the matrix is {0, 1, -1, 0, 0, 0}, which sends (x, y) to (-y, x).
Affine Affine::rotation(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    return {c, s, -s, c, 0, 0};
}

// This map is applied first and n second, and the order matters: scaling by 2, then shifting by 10
// takes x = 3 to 16, while the reverse gives 26.
Affine Affine::then(const Affine& n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
            c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

// A map that flattens the plane, such as a scale of 0, has no inverse and gives nullopt; a
// determinant that is not finite does too. For scale 2 and shift 10 the inverse is scale 0.5 and
// shift -5, taking 16 back to 3.
std::optional<Affine> Affine::inverted() const {
    const double det = a * d - b * c;
    if (!std::isfinite(det) || std::abs(det) < 1e-12)
        return std::nullopt;
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    return Affine{ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
}

// Converts a map in y-down layer coordinates to one in y-up picture coordinates by flipping y
// before and after it. With an identity layer, source height 100 and canvas height 200, the
// picture's top at y = 100 goes to 0 and then to 200, the canvas top.
Affine layerPlacement(const Affine& layer, double sourceHeight, double canvasHeight) {
    return Affine{1, 0, 0, -1, 0, sourceHeight}.then(layer).then(Affine{1, 0, 0, -1, 0, canvasHeight});
}

// Gives the upright bounding box of the four mapped corners, which is larger than the mapped shape
// itself when that is rotated or skewed.
Rect Rect::mapped(const Affine& m) const {
    const std::array<std::array<double, 2>, 4> corners = {
        m.apply(x, y), m.apply(x + width, y), m.apply(x, y + height), m.apply(x + width, y + height)};
    double x0 = corners[0][0], x1 = x0, y0 = corners[0][1], y1 = y0;
    for (const auto& p : corners) {
        x0 = std::min(x0, p[0]);
        x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]);
        y1 = std::max(y1, p[1]);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Each corner pair gives two linear equations in eight unknowns, with the ninth coefficient fixed
// at 1, and Gauss-Jordan elimination solves them. `to` must list the corners in the order used for
// `from`: around the rectangle, starting at (x, y).
std::optional<Homography> Homography::fromRect(const Rect& from,
                                               const std::array<std::array<double, 2>, 4>& to) {
    const std::array<std::array<double, 2>, 4> src = {std::array<double, 2>{from.x, from.y},
                                                      {from.x + from.width, from.y},
                                                      {from.x + from.width, from.y + from.height},
                                                      {from.x, from.y + from.height}};
    double m[8][9] = {};
    for (int k = 0; k < 4; ++k) {
        const double x = src[k][0], y = src[k][1], X = to[k][0], Y = to[k][1];
        double* r = m[2 * k];
        // This is X · (h6·x + h7·y + 1) = h0·x + h1·y + h2 with the unknowns moved to the left;
        // the second row does the same for Y.
        r[0] = x, r[1] = y, r[2] = 1, r[6] = -x * X, r[7] = -y * X, r[8] = X;
        r = m[2 * k + 1];
        r[3] = x, r[4] = y, r[5] = 1, r[6] = -x * Y, r[7] = -y * Y, r[8] = Y;
    }
    for (int col = 0; col < 8; ++col) {
        // The row with the largest entry becomes the pivot. This is needed for ordinary input: a
        // rectangle starting at the origin has 0 in the very first cell, and dividing by it would
        // fail.
        int pivot = col;
        for (int r = col + 1; r < 8; ++r)
            if (std::abs(m[r][col]) > std::abs(m[pivot][col]))
                pivot = r;
        // Written as a negation so that NaN is rejected as well. Corners that fix no unique map,
        // such as four equal ones, end here.
        if (!(std::abs(m[pivot][col]) > 1e-12))
            return std::nullopt;
        std::swap(m[pivot], m[col]);
        for (int r = 0; r < 8; ++r) {
            if (r == col)
                continue;
            const double f = m[r][col] / m[col][col];
            // Starting at `col` is enough, because the pivot row already holds zeros in the
            // columns before it.
            for (int k = col; k < 9; ++k)
                m[r][k] -= f * m[col][k];
        }
    }
    Homography h;
    // Elimination has left a diagonal matrix, so each unknown is its right-hand side divided by
    // its diagonal entry.
    for (int i = 0; i < 8; ++i)
        h.m[i] = m[i][8] / m[i][i];
    h.m[8] = 1;
    for (double v : h.m)
        if (!std::isfinite(v))
            return std::nullopt;
    return h;
}

// Adjugate divided by determinant. The division also keeps the sign: the inverse's third
// coordinate is one over the forward one, and drawOver rejects points where it is not positive.
std::optional<Homography> Homography::inverted() const {
    const auto& a = m;
    const double c0 = a[4] * a[8] - a[5] * a[7], c1 = a[5] * a[6] - a[3] * a[8],
                 c2 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    if (!std::isfinite(det) || std::abs(det) < 1e-15)
        return std::nullopt;
    Homography r;
    r.m = {c0 / det, (a[2] * a[7] - a[1] * a[8]) / det, (a[1] * a[5] - a[2] * a[4]) / det,
           c1 / det, (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
           c2 / det, (a[1] * a[6] - a[0] * a[7]) / det, (a[0] * a[4] - a[1] * a[3]) / det};
    return r;
}

// Samples f on a grid with `side` points per channel, red outermost and blue innermost, the order
// in which apply computes its indexes. f gets a colour in 0 … 1 and changes it in place; results
// are stored in 0 … 255, with values that are not finite stored as 0.
std::shared_ptr<const ColorLUT> ColorLUT::build(const std::function<void(float rgb[3])>& f) {
    auto lut = std::make_shared<ColorLUT>();
    lut->table_.resize(side * side * side * 3);
    float* out = lut->table_.data();
    for (int r = 0; r < side; ++r)
        for (int g = 0; g < side; ++g)
            for (int b = 0; b < side; ++b, out += 3) {
                float rgb[3] = {r / float(side - 1), g / float(side - 1), b / float(side - 1)};
                f(rgb);
                for (int c = 0; c < 3; ++c)
                    out[c] = std::isfinite(rgb[c]) ? std::clamp(rgb[c], 0.0f, 1.0f) * 255.0f : 0.0f;
            }
    return lut;
}

// Trilinear lookup for channels in 0 … 255: it interpolates along blue, then green, then red
// between the eight surrounding grid points.
void ColorLUT::apply(float r, float g, float b, float out[3]) const {
    if (isLinear()) {
        applyLinear(r, g, b, out);
        return;
    }
    constexpr float scale = (side - 1) / 255.0f;
    const float pr = std::clamp(r * scale, 0.0f, side - 1.0f), pg = std::clamp(g * scale, 0.0f, side - 1.0f),
                pb = std::clamp(b * scale, 0.0f, side - 1.0f);
    // Capping the cell at side - 2 keeps the neighbour at +1 inside the table. An input of 255
    // lies on the last grid point and is reached with a fraction of 1.
    const int r0 = std::min(int(pr), side - 2), g0 = std::min(int(pg), side - 2),
              b0 = std::min(int(pb), side - 2);
    const float fr = pr - r0, fg = pg - g0, fb = pb - b0;
    const float* t = table_.data();
    const auto at = [&](int i, int j, int k) { return t + ((i * side + j) * side + k) * 3; };
    for (int c = 0; c < 3; ++c) {
        const float c00 = at(r0, g0, b0)[c] + (at(r0, g0, b0 + 1)[c] - at(r0, g0, b0)[c]) * fb;
        const float c01 = at(r0, g0 + 1, b0)[c] + (at(r0, g0 + 1, b0 + 1)[c] - at(r0, g0 + 1, b0)[c]) * fb;
        const float c10 = at(r0 + 1, g0, b0)[c] + (at(r0 + 1, g0, b0 + 1)[c] - at(r0 + 1, g0, b0)[c]) * fb;
        const float c11 =
            at(r0 + 1, g0 + 1, b0)[c] + (at(r0 + 1, g0 + 1, b0 + 1)[c] - at(r0 + 1, g0 + 1, b0)[c]) * fb;
        const float c0 = c00 + (c01 - c00) * fg, c1 = c10 + (c11 - c10) * fg;
        out[c] = c0 + (c1 - c0) * fr;
    }
}

namespace {

// The sRGB curve for values in 0 … 1: a straight piece near black, a power curve above it.
// encodeSRGB is its inverse.
double decodeSRGB(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double encodeSRGB(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

} // namespace

// Prepares a matrix, given row by row, that works on linear light, with tables in place of the
// sRGB curves. One coefficient that is not finite zeroes the whole matrix, so the result is black
// and no NaN reaches the pixels.
std::shared_ptr<const ColorLUT> ColorLUT::linear(const std::array<double, 9>& m) {
    auto lut = std::make_shared<ColorLUT>();
    const bool finite = std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
    for (int i = 0; i < 9; ++i)
        lut->matrix_[i] = finite ? static_cast<float>(m[i]) : 0.0f;
    // One entry more than the 256 code values: entry 256 repeats 255, so interpolating at exactly
    // 255 can read its right neighbour. The encoding table has the same spare entry for an input
    // of 1.
    lut->decode_.resize(257);
    for (int v = 0; v <= 256; ++v)
        lut->decode_[v] = static_cast<float>(decodeSRGB(std::min(v, 255) / 255.0));
    lut->encode_.resize(encodeSteps + 2);
    for (int i = 0; i <= encodeSteps + 1; ++i)
        lut->encode_[i] =
            static_cast<float>(encodeSRGB(std::min(i, encodeSteps) / double(encodeSteps)) * 255);
    return lut;
}

// The encoding curve is steep only near black, where it is a straight line, so 4,096 steps read linearly stay
// within a hundredth of a code value of the curve.
inline float ColorLUT::encoded(float v) const {
    // Light outside 0 … 1 is clipped here, after the matrix, which may push a channel past either
    // end.
    const float p = std::clamp(v, 0.0f, 1.0f) * encodeSteps;
    const int i = static_cast<int>(p);
    return encode_[i] + (encode_[i + 1] - encode_[i]) * (p - i);
}

// Accepts fractional code values, as un-premultiplied colours produce them, and therefore
// interpolates the decoding table too.
inline void ColorLUT::applyLinear(float r, float g, float b, float out[3]) const {
    const auto decoded = [&](float v) {
        const float p = std::clamp(v, 0.0f, 255.0f);
        const int i = static_cast<int>(p);
        return decode_[i] + (decode_[i + 1] - decode_[i]) * (p - i);
    };
    const float lr = decoded(r), lg = decoded(g), lb = decoded(b);
    const float* m = matrix_.data();
    out[0] = encoded(m[0] * lr + m[1] * lg + m[2] * lb);
    out[1] = encoded(m[3] * lr + m[4] * lg + m[5] * lb);
    out[2] = encoded(m[6] * lr + m[7] * lg + m[8] * lb);
}

// Whole code values index the decoding table directly, which saves the three interpolations of the
// float version.
void ColorLUT::apply(std::uint8_t r, std::uint8_t g, std::uint8_t b, float out[3]) const {
    if (!isLinear()) {
        apply(float(r), float(g), float(b), out);
        return;
    }
    const float lr = decode_[r], lg = decode_[g], lb = decode_[b];
    const float* m = matrix_.data();
    out[0] = encoded(m[0] * lr + m[1] * lg + m[2] * lb);
    out[1] = encoded(m[3] * lr + m[4] * lg + m[5] * lb);
    out[2] = encoded(m[6] * lr + m[7] * lg + m[8] * lb);
}

namespace {

// Adds one half so that the cast rounds to nearest, and clamps first because casting a float
// outside the byte range is undefined: 254.6 becomes 255.1, is clamped to 255 and stays 255.
inline std::uint8_t byte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// Has to be asked before shadeLinearWide is called, since a processor without AVX2 and FMA cannot
// execute it. The answer is computed once.
bool wideAvailable() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}

// Linear light (clamped to 0 … 1) to whole code values through the encoding table, as ColorLUT::encoded and
// byte do it for one value.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256i encodeWide(__m256 v, const float* table,
                                                                          int steps) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 p =
        _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(v, zero), _mm256_set1_ps(1)), _mm256_set1_ps(float(steps)));
    // The values are not negative after clamping, so truncation is the floor and f lies in 0 … 1.
    // The second gather reads one entry further, where a lane at 1 meets the spare table entry.
    const __m256i i = _mm256_cvttps_epi32(p);
    const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(i));
    const __m256 e0 = _mm256_i32gather_ps(table, i, 4), e1 = _mm256_i32gather_ps(table + 1, i, 4);
    const __m256 c = _mm256_add_ps(_mm256_fmadd_ps(_mm256_sub_ps(e1, e0), f, e0), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(c, zero), _mm256_set1_ps(255)));
}

} // namespace

// Eight pixels at a time: the channels gathered through the decoding table, the matrix, the encoding table
// read linearly, as applyLinear does one pixel.
[[gnu::target("avx2,fma")]] void ColorLUT::shadeLinearWide(const std::uint8_t* in, std::uint8_t* out,
                                                           int count) const {
    const __m256 m0 = _mm256_set1_ps(matrix_[0]), m1 = _mm256_set1_ps(matrix_[1]),
                 m2 = _mm256_set1_ps(matrix_[2]), m3 = _mm256_set1_ps(matrix_[3]),
                 m4 = _mm256_set1_ps(matrix_[4]), m5 = _mm256_set1_ps(matrix_[5]),
                 m6 = _mm256_set1_ps(matrix_[6]), m7 = _mm256_set1_ps(matrix_[7]),
                 m8 = _mm256_set1_ps(matrix_[8]);
    // Read as a little-endian 32-bit number, a pixel has blue in its low byte, then green, red and
    // alpha. The alpha read is ignored and 255 is written, so the input has to be opaque.
    const __m256i low = _mm256_set1_epi32(0xff), alpha = _mm256_set1_epi32(int(0xff000000u));
    const float* dec = decode_.data();
    const float* enc = encode_.data();
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * k));
        const __m256 lb = _mm256_i32gather_ps(dec, _mm256_and_si256(px, low), 4);
        const __m256 lg = _mm256_i32gather_ps(dec, _mm256_and_si256(_mm256_srli_epi32(px, 8), low), 4);
        const __m256 lr = _mm256_i32gather_ps(dec, _mm256_and_si256(_mm256_srli_epi32(px, 16), low), 4);
        const __m256i r = encodeWide(_mm256_fmadd_ps(m0, lr, _mm256_fmadd_ps(m1, lg, _mm256_mul_ps(m2, lb))),
                                     enc, encodeSteps);
        const __m256i g = encodeWide(_mm256_fmadd_ps(m3, lr, _mm256_fmadd_ps(m4, lg, _mm256_mul_ps(m5, lb))),
                                     enc, encodeSteps);
        const __m256i b = encodeWide(_mm256_fmadd_ps(m6, lr, _mm256_fmadd_ps(m7, lg, _mm256_mul_ps(m8, lb))),
                                     enc, encodeSteps);
        const __m256i bgra = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                                             _mm256_or_si256(_mm256_slli_epi32(r, 16), alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * k), bgra);
    }
    // The remaining pixels, at most seven, go through the scalar path, so nothing past `count` is
    // read or written: 1,919 pixels are 239 groups of eight and 7 single ones.
    for (; k < count; ++k) {
        float c[3];
        apply(in[4 * k + 2], in[4 * k + 1], in[4 * k], c);
        std::uint8_t* o = out + 4 * k;
        o[0] = byte(c[2]), o[1] = byte(c[1]), o[2] = byte(c[0]), o[3] = 255;
    }
}

// For runs of opaque pixels: the colour is looked up without un-premultiplying and the output
// alpha is set to 255 whatever the input holds.
void ColorLUT::shadeOpaque(const std::uint8_t* in, std::uint8_t* out, int count) const {
    if (isLinear() && wideAvailable()) {
        shadeLinearWide(in, out, count);
        return;
    }
    for (int k = 0; k < count; ++k, in += 4, out += 4) {
        float c[3];
        apply(in[2], in[1], in[0], c);
        out[0] = byte(c[2]), out[1] = byte(c[1]), out[2] = byte(c[0]), out[3] = 255;
    }
}

namespace {

// A few workers that take row bands of one job at a time; callers queue behind each other. Each job is its
// own record, so a worker that wakes late can only take bands of the job it holds.
class RowPool {
  public:
    static RowPool& shared() {
        static RowPool pool;
        return pool;
    }

    // Returns once all rows are done, which is why the job may hold a bare pointer to the caller's
    // body. The body must not start another multi-band run, as that would wait for callers_, which
    // this run holds, and it must not throw, because an exception leaving a worker thread ends the
    // process.
    void run(int rows, const std::function<void(int, int)>& body) {
        // Four bands per thread let a quick thread take more when rows differ in cost. With 15
        // workers and the caller, 1,080 rows become 64 bands of 16 or 17 rows.
        const int bands = std::min(rows, static_cast<int>(workers_.size() + 1) * 4);
        if (bands <= 1 || workers_.empty()) {
            body(0, rows);
            return;
        }
        std::lock_guard serial(callers_);
        auto job = std::make_shared<Job>();
        job->body = &body;
        job->rows = rows;
        job->bands = bands;
        job->id = ++jobs_;
        {
            std::lock_guard lock(mutex_);
            job_ = job;
        }
        wake_.notify_all();
        // The caller works on the bands too and then waits for those still being drawn by workers.
        work(*job);
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done == job->bands; });
        // Job mutex first, then mutex_; nothing in the pool takes the two in the opposite order.
        // Clearing job_ leaves no finished job for workers that wake late, while those already
        // holding it share its ownership.
        std::lock_guard clear(mutex_);
        job_.reset();
    }

    // The flag is set under the mutex, so a worker about to sleep cannot miss it.
    ~RowPool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : workers_)
            t.join();
    }

  private:
    struct Job {
        const std::function<void(int, int)>* body = nullptr;
        int rows = 0, bands = 0;
        std::uint64_t id = 0;
        std::atomic<int> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        int done = 0;
    };

    RowPool() {
        // hardware_concurrency may report 0; the clamp turns that into 1, which leaves no workers,
        // and run then calls the body directly. The pool has at most 15 threads besides the
        // caller.
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 16u) - 1;
        for (unsigned i = 0; i < n; ++i)
            workers_.emplace_back([this] { loop(); });
    }

    static void work(Job& job) {
        for (;;) {
            // The counter hands out each band once. A late worker gets a number past the end and
            // returns without touching the body, which may be gone by then.
            const int band = job.next.fetch_add(1);
            if (band >= job.bands)
                return;
            // A band ends where the next one begins, so together they cover the rows without gap
            // or overlap even when the division leaves a remainder.
            const int first = static_cast<int>(static_cast<long>(job.rows) * band / job.bands);
            const int last = static_cast<int>(static_cast<long>(job.rows) * (band + 1) / job.bands);
            (*job.body)(first, last);
            // Counting under the job's mutex also makes the finished rows visible to the caller
            // waiting on it.
            std::lock_guard lock(job.mutex);
            if (++job.done == job.bands)
                job.finished.notify_all();
        }
    }

    void loop() {
        // Job ids start at 1, so 0 matches none. Remembering the last id keeps a worker from
        // picking up the same job again while it is still published.
        std::uint64_t seen = 0;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || (job_ && job_->id != seen); });
                if (stop_)
                    return;
                job = job_;
                seen = job->id;
            }
            work(*job);
        }
    }

    std::vector<std::thread> workers_;
    std::mutex callers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Job> job_;
    std::uint64_t jobs_ = 0; // under callers_
    bool stop_ = false;
};

// Premultiplied bilinear sample at pixel position (u, v): transparent outside the picture's extent (its pixel
// edges), the border pixels repeated within it, so a placed picture has the hard edge of scale and pad.
[[gnu::always_inline]] inline bool sample(const VideoFrame& f, double u, double v, float out[4]) {
    // Pixel centres sit at whole numbers, so a picture 100 wide covers -0.5 up to but not
    // including 99.5. The negated form rejects NaN too.
    if (!(u >= -0.5 && v >= -0.5 && u < f.width - 0.5 && v < f.height - 0.5))
        return false;
    // u, v > −1 here, so truncating u + 1 is the floor.
    const int u0 = static_cast<int>(u + 1) - 1, v0 = static_cast<int>(v + 1) - 1;
    const float fu = static_cast<float>(u - u0), fv = static_cast<float>(v - v0);
    // At u = -0.25, u0 is -1 and both columns become 0, so the border pixel is blended with itself
    // and the edge does not fade.
    const int x0 = u0 < 0 ? 0 : u0, x1 = u0 + 1 < f.width ? u0 + 1 : f.width - 1;
    const int y0 = v0 < 0 ? 0 : v0, y1 = v0 + 1 < f.height ? v0 + 1 : f.height - 1;
    const std::uint8_t* a = f.row(y0) + 4 * x0;
    const std::uint8_t* b = f.row(y0) + 4 * x1;
    const std::uint8_t* c = f.row(y1) + 4 * x0;
    const std::uint8_t* d = f.row(y1) + 4 * x1;
    const float w00 = (1 - fu) * (1 - fv), w01 = fu * (1 - fv), w10 = (1 - fu) * fv, w11 = fu * fv;
    for (int k = 0; k < 4; ++k)
        out[k] = w00 * a[k] + w01 * b[k] + w10 * c[k] + w11 * d[k];
    // Almost transparent samples count as missing, which also keeps the later division by alpha
    // away from zero.
    return out[3] > 0.25f;
}

// Premultiplied source-over, alpha included: a channel of 127.5 with alpha 127.5 over 200 keeps
// half of the 200, giving 227.5, stored as 228.
inline void over(std::uint8_t* d, const float s[4]) {
    const float keep = 1.0f - s[3] / 255.0f;
    for (int c = 0; c < 4; ++c)
        d[c] = byte(s[c] + d[c] * keep);
}

// Canvas pixel (i, j) (row j from the top) to picture coordinates of its centre.
Affine pixelToPicture(int height) {
    return {1, 0, 0, -1, 0.5, height - 0.5};
}
// Picture coordinates of a frame to its pixel positions.
Affine pictureToPixel(int height) {
    return {1, 0, 0, -1, -0.5, height - 0.5};
}

} // namespace

// The body receives half-open row ranges and may run on several threads at once, so it should
// write to its own rows only. With no rows it is not called.
void parallelRows(int rows, const std::function<void(int, int)>& body) {
    if (rows <= 0)
        return;
    RowPool::shared().run(rows, body);
}

void drawOver(VideoFrame& canvas, const PictureLayer& layer) {
    if (!layer.source || layer.source->empty())
        return;
    const auto placementInverse = layer.placement.inverted();
    const auto geometryInverse = layer.geometry.inverted();
    if (!placementInverse || !geometryInverse)
        return; // a zero scale draws nothing
    // Leads from a canvas pixel back to the placed picture, before geometry is applied. The crop
    // is given in these coordinates, so it moves and turns with the geometry. toSource continues
    // to a pixel position in the source.
    const Affine toPlaced = pixelToPicture(canvas.height).then(*geometryInverse);
    const Affine toSource = toPlaced.then(*placementInverse).then(pictureToPixel(layer.source->height));
    const VideoFrame& source = *layer.source;
    const ColorLUT* lut = layer.lut;
    const std::optional<Rect> crop = layer.crop;
    const auto shade = [lut](float s[4]) {
        if (!lut)
            return;
        // The look expects plain colour, so the premultiplied sample is divided by its alpha first
        // and multiplied again afterwards: blue 51 at alpha 127.5 is looked up as 102. Alpha must
        // not be 0; callers skip such pixels beforehand.
        const float k = 255.0f / s[3];
        float c[3];
        lut->apply(s[2] * k, s[1] * k, s[0] * k, c);
        const float a = s[3] / 255.0f;
        s[0] = c[2] * a, s[1] = c[1] * a, s[2] = c[0] * a;
    };
    // The perspective comes last in the forward direction, after placement and geometry, so it is
    // undone first. Its division by z differs from pixel to pixel, which rules out the fixed steps
    // used further down.
    if (layer.perspective) {
        const auto inverse = layer.perspective->inverted();
        if (!inverse)
            return;
        const auto& m = inverse->m;
        const Affine fromPlaced = placementInverse->then(pictureToPixel(source.height));
        const double W = canvas.width, H = canvas.height;
        parallelRows(canvas.height, [&](int first, int last) {
            for (int j = first; j < last; ++j) {
                std::uint8_t* d = canvas.row(j);
                const double y = H - j - 0.5;
                for (int i = 0; i < canvas.width; ++i, d += 4) {
                    const double x = i + 0.5;
                    const double z = m[6] * x + m[7] * y + m[8];
                    // Points on or beyond the horizon of the perspective have no position in the
                    // flat picture.
                    if (!(z > 1e-12))
                        continue;
                    const double rx = (m[0] * x + m[1] * y + m[2]) / z, ry = (m[3] * x + m[4] * y + m[5]) / z;
                    // Content lying outside the canvas before the warp stays cut off, even if the
                    // perspective would bring it into view.
                    if (!(rx >= 0 && ry >= 0 && rx < W && ry < H))
                        continue;
                    const auto placed = geometryInverse->apply(rx, ry);
                    if (crop && !crop->contains(placed[0], placed[1]))
                        continue;
                    const auto at = fromPlaced.apply(placed[0], placed[1]);
                    float s[4];
                    if (!sample(source, at[0], at[1], s))
                        continue;
                    shade(s);
                    over(d, s);
                }
            }
        });
        return;
    }
    // Only the canvas pixels the picture can reach: its extent, cut by the crop, mapped onto the canvas.
    Rect reach = Rect{0, 0, double(source.width), double(source.height)}.mapped(layer.placement);
    // Crop and extent are intersected before geometry is applied, as both are in placed
    // coordinates at this point.
    if (crop) {
        const double x0 = std::max(reach.x, crop->x), y0 = std::max(reach.y, crop->y);
        const double x1 = std::min(reach.x + reach.width, crop->x + crop->width);
        const double y1 = std::min(reach.y + reach.height, crop->y + crop->height);
        if (!(x1 > x0 && y1 > y0))
            return;
        reach = {x0, y0, x1 - x0, y1 - y0};
    }
    reach = reach.mapped(layer.geometry);
    // Converting an infinite or NaN double to int is undefined, so such an extent is turned away
    // before the casts.
    if (!std::isfinite(reach.x) || !std::isfinite(reach.y) || !std::isfinite(reach.width) ||
        !std::isfinite(reach.height))
        return;
    // One pixel of margin on each side absorbs rounding; the loops still test each pixel exactly,
    // so a box that is too large costs time but paints nothing extra.
    const int firstColumn = std::clamp(static_cast<int>(std::floor(reach.x - 1)), 0, canvas.width);
    const int lastColumn =
        std::clamp(static_cast<int>(std::ceil(reach.x + reach.width + 1)), 0, canvas.width);
    // Rows count from the top and y from the bottom: on a canvas 1,080 high, an extent from y =
    // 100 to 300 covers rows 779 up to, but not including, 981.
    const int firstRow = std::clamp(static_cast<int>(std::floor(canvas.height - reach.y - reach.height - 1)),
                                    0, canvas.height);
    const int lastRow =
        std::clamp(static_cast<int>(std::ceil(canvas.height - reach.y + 1)), 0, canvas.height);
    if (firstColumn >= lastColumn || firstRow >= lastRow)
        return;
    // A whole-pixel shift at scale 1 reads pixels as they are: rows are copied or blended without sampling,
    // cropped or not (a cropped camera went through the bilinear sampler, twice an encoder's cost).
    const bool whole = toSource.a == 1 && toSource.b == 0 && toSource.c == 0 && toSource.d == 1 &&
                       std::abs(toSource.tx - std::round(toSource.tx)) < 1e-9 &&
                       std::abs(toSource.ty - std::round(toSource.ty)) < 1e-9;
    if (whole) {
        const int dx = static_cast<int>(std::round(toSource.tx)),
                  dy = static_cast<int>(std::round(toSource.ty));
        // Canvas column i reads source column i + dx. A picture shifted right by 100 has dx =
        // -100, so columns start at 100 at the earliest, and the upper limit keeps i + dx below
        // the source width.
        const int i0 = std::max(firstColumn, -dx), i1 = std::min(lastColumn, source.width - dx);
        const int j0 = std::max(firstRow, -dy), j1 = std::min(lastRow, source.height - dy);
        if (i0 >= i1 || j0 >= j1)
            return;
        // An opaque picture whose placed x steps by one along a row and whose y stays: the crop leaves one
        // run of columns a row, copied or shaded as a whole.
        const bool runs = source.opaque && (!crop || (toPlaced.a == 1 && toPlaced.b == 0 &&
                                                      std::isfinite(crop->x) && std::isfinite(crop->width)));
        parallelRows(j1 - j0, [&](int first, int last) {
            for (int j = first + j0; j < last + j0; ++j) {
                std::uint8_t* d = canvas.row(j) + 4 * i0;
                const std::uint8_t* p = source.row(j + dy) + 4 * (i0 + dx);
                double px = toPlaced.a * i0 + toPlaced.c * j + toPlaced.tx,
                       py = toPlaced.b * i0 + toPlaced.d * j + toPlaced.ty;
                if (runs) {
                    int from = i0, to = i1;
                    if (crop) {
                        // y is the same along the whole row in this case, so one test decides for
                        // all its columns.
                        if (!(py >= crop->y && py < crop->y + crop->height))
                            continue;
                        // The first column whose placed x reaches the edge.
                        const auto column = [&](double edge) {
                            // The estimate may be off by a column through rounding; the two loops
                            // move it until it agrees with a per-pixel comparison. With i0 = 0, px
                            // = 0.5 and an edge at 10 it gives ceil(9.5) = 10, whose centre at
                            // 10.5 is the first inside.
                            int i =
                                i0 + static_cast<int>(std::clamp(std::ceil(edge - px), 0.0, double(i1 - i0)));
                            while (i > i0 && px + (i - 1 - i0) >= edge)
                                --i;
                            while (i < i1 && px + (i - i0) < edge)
                                ++i;
                            return i;
                        };
                        from = column(crop->x);
                        // The far edge uses the same rule and is exclusive: a crop from 10 to 20
                        // yields columns 10 to 19.
                        to = column(crop->x + crop->width);
                    }
                    if (from >= to)
                        continue;
                    d = canvas.row(j) + 4 * from;
                    p = source.row(j + dy) + 4 * (from + dx);
                    if (lut)
                        lut->shadeOpaque(p, d, to - from);
                    else
                        std::memcpy(d, p, 4 * std::size_t(to - from));
                    continue;
                }
                for (int i = i0; i < i1; ++i, d += 4, p += 4, px += toPlaced.a, py += toPlaced.b) {
                    // With a rotated geometry the crop edge runs diagonally through the pixels, so
                    // each centre is tested by itself.
                    if (crop && !crop->contains(px, py))
                        continue;
                    if (p[3] == 255 && !lut) {
                        std::memcpy(d, p, 4);
                        continue;
                    }
                    // Has to come before shade, which divides by alpha.
                    if (p[3] == 0)
                        continue;
                    if (p[3] == 255) {
                        // Opaque: the look's colour is the pixel, no blending.
                        float c[3];
                        lut->apply(p[2], p[1], p[0], c);
                        d[0] = byte(c[2]), d[1] = byte(c[1]), d[2] = byte(c[0]), d[3] = 255;
                        continue;
                    }
                    // Partly transparent pixels need the look on plain colour and then a real
                    // blend with the canvas.
                    float f[4] = {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
                    shade(f);
                    over(d, f);
                }
            }
        });
        return;
    }
    parallelRows(lastRow - firstRow, [&](int first, int last) {
        for (int j = first + firstRow; j < last + firstRow; ++j) {
            std::uint8_t* d = canvas.row(j) + 4 * firstColumn;
            const int i0 = firstColumn;
            // Each row computes its start afresh and then adds a constant step per column, so
            // rounding errors do not carry over from row to row and the result does not depend on
            // how rows are split into bands.
            double u = toSource.a * i0 + toSource.c * j + toSource.tx,
                   v = toSource.b * i0 + toSource.d * j + toSource.ty;
            double px = toPlaced.a * i0 + toPlaced.c * j + toPlaced.tx,
                   py = toPlaced.b * i0 + toPlaced.d * j + toPlaced.ty;
            for (int i = i0; i < lastColumn;
                 ++i, d += 4, u += toSource.a, v += toSource.b, px += toPlaced.a, py += toPlaced.b) {
                // The crop is tested before sampling, which spares the cost of pixels that would
                // be thrown away.
                if (crop && !crop->contains(px, py))
                    continue;
                float s[4];
                if (!sample(source, u, v, s))
                    continue;
                shade(s);
                over(d, s);
            }
        }
    });
}

} // namespace Platform::Media
