/*
 * Writes a window of 48 kHz mono audio as a 16-bit WAV file, reads such files back and brings
 * their samples to 16 kHz. Both write overloads go through writeKept, which checks and scales the
 * window, cuts long quiet runs when the caller asks for the list of kept stretches, and creates
 * the file. Times heard in a shortened file must be mapped back through that list. read reports
 * the sample rate without judging it, while decimated assumes 48 kHz.
 */
#include "Platform/Speech/LocalSpeechEngine.hpp"

#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/SpeechAnalysis.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <system_error>
#include <unistd.h>

namespace Platform::SpeechChunkFile {

using AutopilotCore::FloatAudio;
using AutopilotCore::PipelineCancellation;
using AutopilotCore::SpeechAudioWindow;
using PodcastCore::PodcastError;

namespace {

constexpr std::int64_t longestWindow = 1'392'000; // 29 s: a chunk with its context on both sides
constexpr std::uint32_t rate = 48'000;

// Bytes go out lowest first whatever the machine's order: 0x12345678 becomes 78 56 34 12.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
// The top byte is made unsigned first, because shifting an int of 0x80 or more by 24 would reach
// the sign bit.
std::uint32_t get32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

// Finds quiet runs of 75 blocks or more and returns what is left around their middles, in order,
// each stretch with its place in the file, its place in the window and its length. A single
// stretch over the whole window means nothing is cut.
std::vector<Stretch> heardStretches(const float* samples, std::int64_t count) {
    constexpr std::int64_t block = 960;              // 20 ms
    constexpr std::int64_t longest = 75;             // blocks: 1.5 s of quiet is heard whole
    constexpr std::int64_t edge = quietEdgeFrames / block; // blocks kept at either end of a longer one
    static_assert(edge * block == quietEdgeFrames);
    const std::vector<Stretch> whole{{0, 0, std::max<std::int64_t>(count, 0)}};
    // Too short to hold such a run. This also catches a count of zero or less, so levels is never
    // empty below.
    if (count < longest * block)
        return whole;
    std::vector<double> levels;
    for (std::int64_t from = 0; from < count; from += block) {
        const std::int64_t to = std::min(from + block, count);
        double sum = 0;
        for (std::int64_t i = from; i < to; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / static_cast<double>(to - from)));
    }
    std::vector<double> sorted = levels;
    // For 100 levels this is index 90. A short click cannot raise it as it would a maximum.
    // nth_element reorders, hence the copy.
    const auto p90 = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 9 / 10);
    std::nth_element(sorted.begin(), p90, sorted.end());
    // Quiet is 20 dB below that level: 0.2 gives 0.02. At zero, as in digital silence, no block
    // could count as quiet and the window stays whole.
    const double quiet = 0.1 * *p90;
    if (!(quiet > 0))
        return whole;
    std::vector<Stretch> kept;
    std::int64_t keptFrom = 0, written = 0; // window frames, file frames
    const auto n = static_cast<std::int64_t>(levels.size());
    for (std::int64_t b = 0; b < n;) {
        if (levels[static_cast<size_t>(b)] >= quiet) {
            ++b;
            continue;
        }
        std::int64_t e = b;
        while (e < n && levels[static_cast<size_t>(e)] < quiet)
            ++e;
        // Of quiet blocks 100 to 199, the first and last `edge` blocks stay and those between are
        // dropped. written grows only by what is kept, so it is the next stretch's place in the
        // file.
        if (e - b >= longest) {
            const std::int64_t cutFrom = (b + edge) * block, cutTo = std::min((e - edge) * block, count);
            kept.push_back({written, keptFrom, cutFrom - keptFrom});
            written += cutFrom - keptFrom;
            keptFrom = cutTo;
        }
        b = e;
    }
    if (kept.empty())
        return whole;
    kept.push_back({written, keptFrom, count - keptFrom});
    return kept;
}

namespace {

// With null stretches the window is written whole; otherwise the list is filled before the file is
// created.
void writeKept(const FloatAudio& audio, const SpeechAudioWindow& window, const std::filesystem::path& to,
               const PipelineCancellation& cancel, std::vector<Stretch>* stretches) {
    cancel.check();
    if (!(window.first >= 0 && window.first < window.last && audio.channels() == 1 &&
          audio.frames() >= window.last && window.last - window.first <= longestWindow))
        throw PodcastError("Sprachsegment kann nicht erstellt werden.");
    const auto count = static_cast<std::uint64_t>(window.last - window.first);
    std::vector<float> scaled(count);
    if (!ZBSpeechCopyNormalized(audio.samples() + window.first, count, scaled.data(), cancel.handle(),
                                window.gain)) {
        // The copy may also have stopped for a cancellation, which is reported as such before the
        // values are blamed.
        cancel.check();
        throw PodcastError("Sprachsegment enthält ungültige Audio- oder Pegelwerte.");
    }
    if (stretches) {
        *stretches = heardStretches(scaled.data(), static_cast<std::int64_t>(count));
        if (stretches->size() > 1) {
            std::vector<float> heard;
            for (const Stretch& s : *stretches)
                heard.insert(heard.end(), scaled.begin() + s.first, scaled.begin() + s.first + s.length);
            scaled = std::move(heard);
        }
    }
    // Two bytes a frame; longestWindow bounds this at 2,784,000, so the 32-bit sizes cannot
    // overflow.
    const auto dataBytes = static_cast<std::uint32_t>(scaled.size() * 2);
    std::string bytes;
    bytes.reserve(44 + dataBytes);
    bytes += "RIFF";
    // The 36 bytes are WAVE (4), the fmt chunk (24) and the data chunk's header (8).
    put32(bytes, 36 + dataBytes);
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    put16(bytes, 1); // linear PCM
    put16(bytes, 1);
    put32(bytes, rate);
    put32(bytes, rate * 2);
    put16(bytes, 2);
    put16(bytes, 16);
    bytes += "data";
    put32(bytes, dataBytes);
    for (float x : scaled) {
        // 1.0 is written as 32767, and read, which divides by 32768, returns just under 1.
        const auto v = static_cast<std::int16_t>(std::lround(static_cast<double>(x) * 32767.0));
        put16(bytes, static_cast<std::uint16_t>(v));
    }
    // Speech audio of the user's sessions: a new file only its owner can read.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL makes an existing file fail here instead of being overwritten.
    if (fd < 0)
        throw Base::FileIO::SystemError(errno, "Sprachsegment " + to.string());
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first, since close and unlink may change errno.
            const int error = errno;
            ::close(fd);
            ::unlink(to.c_str());
            throw Base::FileIO::SystemError(error, "Sprachsegment " + to.string());
        }
        done += static_cast<size_t>(n);
    }
    // close can be the first to report a failed write, so its result counts and the file is
    // removed.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        throw Base::FileIO::SystemError(error, "Sprachsegment " + to.string());
    }
    cancel.check();
}

} // namespace

void write(const FloatAudio& audio, const SpeechAudioWindow& window, const std::filesystem::path& to,
           const PipelineCancellation& cancel) {
    writeKept(audio, window, to, cancel, nullptr);
}

void write(const FloatAudio& audio, const SpeechAudioWindow& window, const std::filesystem::path& to,
           const PipelineCancellation& cancel, std::vector<Stretch>& kept) {
    writeKept(audio, window, to, cancel, &kept);
}

// Returns the first data chunk that follows a fmt chunk. A file that cannot be opened reads as
// empty and gets the same error as a damaged one.
std::vector<float> read(const std::filesystem::path& file, int* rateOut) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto bad = [] { return PodcastError("Sprachsegment ist keine lesbare WAV-Datei."); };
    if (bytes.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        throw bad();
    size_t at = 12;
    bool format = false;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = get32(p + at + 4);
        const size_t body = at + 8;
        // The loop condition keeps body within the file, so the subtraction cannot wrap.
        if (size > bytes.size() - body)
            throw bad();
        if (std::memcmp(p + at, "fmt ", 4) == 0) {
            if (size < 16 || get16(p + body) != 1 || get16(p + body + 2) != 1 || get16(p + body + 14) != 16)
                throw bad();
            if (rateOut)
                *rateOut = static_cast<int>(get32(p + body + 4));
            format = true;
        } else if (std::memcmp(p + at, "data", 4) == 0 && format) {
            std::vector<float> out(size / 2);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = static_cast<float>(static_cast<std::int16_t>(get16(p + body + 2 * i))) / 32768.0f;
            return out;
        }
        // Chunks are padded to even length: after one of 5 bytes, the next header starts 6 bytes
        // past its body's start.
        at = body + size + (size & 1);
    }
    throw bad();
}

namespace {

// Normalised to unity gain at 0 Hz; window(i, half) weighs tap i of 2 * half + 1.
std::vector<double> lowPass(int taps, double cutoff, const std::function<double(int, int)>& window) {
    // taps must be odd, so that the filter is symmetric about a middle tap.
    const int half = taps / 2;
    std::vector<double> k(static_cast<size_t>(taps));
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        const double n = i - half, fc = cutoff / 48000.0;
        // At the middle tap the quotient would be 0/0; its limit is 2 * fc.
        const double sinc = n == 0 ? 2 * fc : std::sin(2 * M_PI * fc * n) / (M_PI * n);
        sum += k[static_cast<size_t>(i)] = sinc * window(i, half);
    }
    for (auto& v : k)
        v /= sum;
    return k;
}

} // namespace

// full: a 241-tap Kaiser (beta 8) low-pass with its half-amplitude point at 7.8 kHz, flat to 7.3 kHz and over
// 70 dB down from 8.3 kHz. narrow: a 97-tap Blackman at 7.2 kHz, 3.6 dB down at 7 kHz and 11.6 dB at 7.5 kHz,
// which cost whisper-base six points of German word errors against the same windows brought to 16 kHz by sox.
// Then every third sample.
std::vector<double> decimated(const std::vector<float>& in, Band band) {
    // Each filter is computed once, at the first call, and shared by later ones.
    static const std::vector<double> full = lowPass(241, 7800, [](int i, int half) {
        const double r = static_cast<double>(i - half) / half, beta = 8;
        return std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1 - r * r))) /
               std::cyl_bessel_i(0.0, beta);
    });
    static const std::vector<double> narrow = lowPass(97, 7200, [](int i, int half) {
        return 0.42 - 0.5 * std::cos(2 * M_PI * i / (2 * half)) + 0.08 * std::cos(4 * M_PI * i / (2 * half));
    });
    const auto& h = band == Band::full ? full : narrow;
    const int taps = static_cast<int>(h.size()), half = taps / 2;
    const auto count = static_cast<std::int64_t>(in.size());
    std::vector<double> out(static_cast<size_t>(count / 3));
    for (std::int64_t o = 0; o < static_cast<std::int64_t>(out.size()); ++o) {
        double acc = 0;
        // Centring on input o * 3 adds no delay, so times stay true: output 16,000 is input
        // 48,000, both at 1 s.
        const std::int64_t centre = o * 3;
        for (int k = 0; k < taps; ++k) {
            const std::int64_t i = centre + k - half;
            if (i >= 0 && i < count)
                acc += h[static_cast<size_t>(k)] * in[static_cast<size_t>(i)];
        }
        // The filter can overshoot full scale, and the pocketsphinx recogniser's cast to 16 bits
        // relies on this limit.
        out[static_cast<size_t>(o)] = std::clamp(acc, -1.0, 1.0);
    }
    return out;
}

} // namespace Platform::SpeechChunkFile
